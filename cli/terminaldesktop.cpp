// The command line's desktop.
#include "terminaldesktop.h"

#include "diagnostics.h"
#include "stopsignal.h"
#include "typedline.h"

#include <QRegularExpression>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr qint64 kProgressMs = 250;      // four times a second at most
constexpr qint64 kLogProgressMs = 1000;  // progress lines of --verbose in a log

// Boxes may hold line breaks, and the host's messages come blank-padded.
QString oneLine(const QString &text)
{
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n]+"));
    QString line = text;
    line.replace(breaks, QStringLiteral(" "));
    while (line.endsWith(u' '))
        line.chop(1);
    return line;
}

}  // namespace

TerminalDesktop::TerminalDesktop(const Options &options)
    : options_(options), progressOnTerminal_(!options.quiet && ::isatty(STDERR_FILENO) == 1)
{
    started_.start();
}

void TerminalDesktop::printLine(const QString &line)
{
    endProgress();
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

void TerminalDesktop::endProgress()
{
    if (progressLine_) {
        std::fputs("\r\033[K", stderr);
        progressLine_ = false;
    }
}

int TerminalDesktop::MsgBox(const QString &prompt, int style, const QString &title)
{
    lastStyle_ = style;
    const QString line =
        (title.isEmpty() ? kApplicationTitle : title) + QStringLiteral(": ") + oneLine(prompt);
    if (style == MsgStyle::CriticalYesNoDefaultNo) {
        if (options_.yes) {
            if (options_.verbose)
                printLine(line + QStringLiteral(" [y/N] y (--yes)"));
            return MsgAnswer::Yes;
        }
        if (options_.ask && askYes(line + QStringLiteral(" [y/N] ")))
            return MsgAnswer::Yes;
        if (!options_.ask)
            printLine(line + QStringLiteral(" [y/N] not confirmed: --yes is needed without a terminal"));
        declined_ = true;
        return MsgAnswer::No;
    }
    // The SQLCA box is information in the window's style, but tells of a failure.
    if (style == MsgStyle::Information && title != sqlcaTitle()) {
        if (options_.verbose)
            printLine(line);
        return MsgAnswer::Ok;
    }
    ++failures_;
    printLine(line);
    return MsgAnswer::Ok;
}

bool TerminalDesktop::askYes(const QString &question)
{
    endProgress();
    std::fputs(question.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    // Read directly, so that a stop signal ends the wait as No.
    std::string answer;
    if (readTypedLine(STDIN_FILENO, [&answer](char c) { answer.push_back(c); }) == TypedLine::Stopped) {
        std::fputs("\n", stderr);
        return false;
    }
    const QString text = QString::fromLocal8Bit(answer).trimmed().toLower();
    return text == QLatin1String("y") || text == QLatin1String("yes");
}

void TerminalDesktop::SetPointer(Pointer pointer)
{
    if (pointer == Pointer::Hourglass) {
        started_.start();
        progressShown_.invalidate();
    } else {
        endProgress();
        std::fflush(stderr);
    }
}

void TerminalDesktop::ShowProgress(qint64 rows)
{
    if (!progressOnTerminal_ && !options_.verbose)
        return;
    const qint64 interval = progressOnTerminal_ ? kProgressMs : kLogProgressMs;
    if (progressShown_.isValid() && progressShown_.elapsed() < interval)
        return;
    progressShown_.start();
    const double seconds = double(started_.elapsed()) / 1000.0;
    const double rate = seconds > 0 ? double(rows) / seconds : 0.0;
    const QString text =
        QStringLiteral("%1 rows so far, %2 rows/s, %3 s").arg(rows).arg(qint64(rate)).arg(seconds, 0, 'f', 1);
    if (progressOnTerminal_) {
        std::fprintf(stderr, "\r%s\033[K", text.toLocal8Bit().constData());
        std::fflush(stderr);
        progressLine_ = true;
    } else {
        printLine(text);
    }
}

bool TerminalDesktop::StopRequested()
{
    return StopSignal::received() != 0;
}
