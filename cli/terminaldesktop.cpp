// The command line's desktop.
#include "terminaldesktop.h"

#include "diagnostics.h"
#include "standardstreams.h"
#include "stopsignal.h"
#include "typedline.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>

#include <optional>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr qint64 kProgressMs = 250;      // four times a second at most
constexpr qint64 kLogProgressMs = 1000;  // progress lines of --verbose in a log

// Boxes may hold line breaks, and the host's messages come blank-padded.
QString oneLine(const QString &text)
{
    // Built once, on first use. A whole run of breaks becomes a single space, so "a\r\nb" turns
    // into "a b".
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n]+"));
    QString line = text;
    line.replace(breaks, QStringLiteral(" "));
    while (line.endsWith(u' '))
        line.chop(1);
    return line;
}

bool isLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

// The lines of the PC file at path, line ends as the upload reads them;
// nullopt when it cannot be read.
std::optional<qint64> countLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    qint64 lines = 0;
    char previous = '\n';  // a file starts as a line does
    char last = '\n';
    for (QByteArray block; !(block = file.read(1 << 16)).isEmpty();) {
        for (const char c : block) {
            if (c == '\r' || (c == '\n' && last != '\r'))
                ++lines;
            previous = last;
            last = c;
        }
    }
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    // A last line without a line end counts; the Ctrl+Z of a DOS tool after
    // the last line does not.
    if (!isLineEnd(last) && !(last == '\x1A' && isLineEnd(previous)))
        ++lines;
    return lines;
}

// The share done and the time left at the rate so far, "; 45% of 11.77 MiB
// read, 2.6 s left", or of the host's estimate of the rows; empty while no
// whole is known, or once the estimate is passed. Before 1% is done the rate
// is mostly the start's, and no time left is told.
QString shareText(const ProgressShare &share, double seconds)
{
    if (share.total <= 0 || share.done <= 0 || share.done >= share.total)
        return {};
    const double part = double(share.done) / double(share.total);
    const QString whole = share.estimated
                              ? QStringLiteral("about %1 rows (an estimate)").arg(share.total)
                              : QLocale::c().formattedDataSize(share.total) + QStringLiteral(" read");
    const QString done = QStringLiteral("; %1% of %2").arg(int(part * 100)).arg(whole);
    if (part < 0.01)
        return done;
    return done + QStringLiteral(", %1 s left").arg(seconds * (1 - part) / part, 0, 'f', 1);
}

}  // namespace

// Whether progress may be redrawn in place is settled once, for standard error, and --quiet rules
// it out. The clock starts here too, so that ShowProgress has a valid start time even before the
// first SetPointer.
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
        // Return to column one and erase to the end of the line, so that the next text does not
        // mix with the old progress. Flushing is left to the callers.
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
        // The box's text speaks of a replace even for an append: the line
        // before the question says what a yes does.
        if (plan_ && (options_.ask || options_.verbose))
            printLine(planLine());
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

QString TerminalDesktop::planLine() const
{
    // A file that cannot be read would have been refused before the question.
    QString lines = QStringLiteral("the lines of standard input");
    if (plan_->pcFilePath != kStandardStream) {
        const std::optional<qint64> count = countLines(plan_->pcFilePath);
        lines = count == 1 ? QStringLiteral("1 line") : QStringLiteral("%1 lines").arg(count.value_or(0));
    }
    if (plan_->replace)
        return QStringLiteral("empty member %1 and fill it with %2").arg(plan_->member, lines);
    return QStringLiteral("append %1 to member %2 of %3 on %4")
        .arg(lines, plan_->member, plan_->hostFile, plan_->system);
}

bool TerminalDesktop::askYes(const QString &question)
{
    endProgress();
    std::fputs(question.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    // Read directly, so that a stop signal ends the wait as No.
    std::string answer;
    // Only Stopped is No outright. After an end of input or a read error, the bytes read so far
    // are judged below: none means No, while "y" without a line end still means Yes.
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
        // The hourglass marks the start of a run: elapsed time counts from here, and the invalid
        // progressShown_ lets the first ShowProgress through without waiting for the interval.
        started_.start();
        progressShown_.invalidate();
    } else {
        endProgress();
        std::fflush(stderr);
    }
}

void TerminalDesktop::ShowProgress(qint64 rows)
{
    ShowProgressShare(rows, {});
}

void TerminalDesktop::ShowProgressShare(qint64 rows, const ProgressShare &share)
{
    if (!progressOnTerminal_ && !options_.verbose)
        return;
    const qint64 interval = progressOnTerminal_ ? kProgressMs : kLogProgressMs;
    if (progressShown_.isValid() && progressShown_.elapsed() < interval)
        return;
    progressShown_.start();
    const double seconds = double(started_.elapsed()) / 1000.0;
    const double rate = seconds > 0 ? double(rows) / seconds : 0.0;
    QString text =
        QStringLiteral("%1 rows so far, %2 rows/s, %3 s").arg(rows).arg(qint64(rate)).arg(seconds, 0, 'f', 1);
    if (progressOnTerminal_) {
        text += shareText(share, seconds);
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
