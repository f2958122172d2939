// The desktop of the benchmark driver: no window at all. Every box goes to
// stderr and is answered at once, Yes for a Yes/No box and OK for any other;
// the results window is a grid held in memory.
#pragma once

#include "desktop.h"
#include "grid.h"

#include <QString>

class HeadlessDesktop : public Desktop {
public:
    int MsgBox(const QString &prompt, int style, const QString &title = QString()) override;
    void Beep() override {}
    void SetPointer(Pointer) override {}
    Grid &ResultsGrid() override { return grid_; }
    void ShowResults() override {}

    // Boxes that report a failure: all but the information box and the
    // confirmation.
    int failures() const { return failures_; }
    QString lastPrompt() const { return lastPrompt_; }
    int lastStyle() const { return lastStyle_; }
    const Grid &grid() const { return grid_; }

private:
    Grid grid_;
    int failures_ = 0;
    QString lastPrompt_;
    int lastStyle_ = -1;
};
