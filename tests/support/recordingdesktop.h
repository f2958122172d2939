// A desktop that records boxes, beeps, pointer changes and the results
// window into the CallLog shared with the scripted component, and answers
// boxes from a script.
#pragma once

#include "desktop.h"
#include "grid.h"
#include "scriptedcomponent.h"

#include <deque>
#include <memory>
#include <vector>

class RecordingDesktop : public Desktop {
public:
    explicit RecordingDesktop(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

    // Answers for the next boxes; with none left a Yes/No box gets Yes and
    // any other OK.
    std::deque<int> answers;
    bool resultsShown = false;
    // Every progress shown, in order; kept out of the call log.
    std::vector<qint64> progress;
    // Shows messages whole, as the command line does, for a test that reads
    // the place after a host's text longer than the window's box shows.
    bool wholeMessages = false;

    // Logged as: MsgBox "prompt" style "title"
    int MsgBox(const QString &prompt, int style, const QString &title = QString()) override;
    bool ShowsWholeMessages() const override { return wholeMessages; }
    void Beep() override { log_->add("Beep"); }
    void SetPointer(Pointer pointer) override
    {
        log_->add(pointer == Pointer::Hourglass ? "Pointer(Hourglass)" : "Pointer(Normal)");
    }
    Grid &ResultsGrid() override;
    void ShowResults() override
    {
        log_->add("ShowResults");
        resultsShown = true;
    }
    void ShowProgress(qint64 rows) override { progress.push_back(rows); }
    // The ask for a stop that is answered yes, counted from 1, and every one
    // after it; 0 answers no. Kept out of the call log.
    int stopAt = 0;
    int stopAsks = 0;
    bool StopRequested() override { return stopAt > 0 && ++stopAsks >= stopAt; }
    // The loaded grid, nullptr before the first ResultsGrid().
    Grid *grid() const { return grid_.get(); }

    static QString box(const QString &prompt, int style, const QString &title = QString())
    {
        return QString("MsgBox \"%1\" %2 \"%3\"").arg(prompt).arg(style).arg(title);
    }

private:
    std::shared_ptr<CallLog> log_;
    std::unique_ptr<Grid> grid_;
};
