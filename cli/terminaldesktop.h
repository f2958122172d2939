// The desktop of the command line: every box is one line on standard error,
// its title first and its message whole; the success box only with
// --verbose, the failure boxes and the SQLCA box always; the Yes/No box is a
// question on the terminal, or --yes; progress is one line updated in place
// when standard error is a terminal, with the share done and the time left
// where the whole is known.
#pragma once

#include "desktop.h"
#include "grid.h"

#include <QElapsedTimer>
#include <QString>

#include <optional>

class TerminalDesktop : public Desktop {
public:
    struct Options {
        bool yes = false;      // a Yes/No box is answered Yes without asking
        bool ask = false;      // else asked on the terminal of standard input
        bool quiet = false;    // no progress
        bool verbose = false;  // the success box, the question and progress lines in logs too
    };

    explicit TerminalDesktop(const Options &options);

    int MsgBox(const QString &prompt, int style, const QString &title = QString()) override;
    void Beep() override {}
    void SetPointer(Pointer pointer) override;
    // Never shown: the command line always writes a PC file.
    Grid &ResultsGrid() override { return grid_; }
    void ShowResults() override {}
    void ShowProgress(qint64 rows) override;
    void ShowProgressShare(qint64 rows, const ProgressShare &share) override;
    void PlanUpload(const UploadPlan &plan) override { plan_ = plan; }
    bool StopRequested() override;
    bool ShowsWholeMessages() const override { return true; }

    // Boxes that report a failure: all but the success box and the question.
    int failures() const { return failures_; }
    bool declined() const { return declined_; }
    int lastStyle() const { return lastStyle_; }

private:
    void printLine(const QString &line);
    void endProgress();
    bool askYes(const QString &question);

    // The question's plain line: what a Yes to it does.
    QString planLine() const;

    Options options_;
    std::optional<UploadPlan> plan_;
    bool progressOnTerminal_;
    Grid grid_;
    QElapsedTimer started_;
    QElapsedTimer progressShown_;
    bool progressLine_ = false;  // a progress line stands on the terminal
    int failures_ = 0;
    bool declined_ = false;
    int lastStyle_ = -1;
};
