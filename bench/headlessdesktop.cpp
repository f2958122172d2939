// The benchmark driver's desktop.
#include "headlessdesktop.h"

#include <cstdio>

// Records each box for the driver's exit code and answers it without waiting. A style other than
// Information and CriticalYesNoDefaultNo counts as a failure; only the latter gets Yes.
int HeadlessDesktop::MsgBox(const QString &prompt, int style, const QString &title)
{
    const QString shownTitle = title.isEmpty() ? kApplicationTitle : title;
    std::fprintf(stderr, "box %d \"%s\": %s\n", style, qPrintable(shownTitle), qPrintable(prompt));
    if (style != MsgStyle::Information && style != MsgStyle::CriticalYesNoDefaultNo)
        ++failures_;
    lastPrompt_ = prompt;
    lastStyle_ = style;
    return style == MsgStyle::CriticalYesNoDefaultNo ? MsgAnswer::Yes : MsgAnswer::Ok;
}
