// The recording desktop.
#include "recordingdesktop.h"

int RecordingDesktop::MsgBox(const QString &prompt, int style, const QString &title)
{
    log_->add(box(prompt, style, title));
    if (!answers.empty()) {
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    return style == MsgStyle::CriticalYesNoDefaultNo ? MsgAnswer::Yes : MsgAnswer::Ok;
}

Grid &RecordingDesktop::ResultsGrid()
{
    log_->add("ResultsGrid");
    // Each call is logged, but the grid is made only once and kept, so references from earlier
    // calls stay valid while the desktop lives.
    if (!grid_)
        grid_ = std::make_unique<Grid>();
    return *grid_;
}
