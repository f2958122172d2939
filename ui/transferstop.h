// The stop of a transfer from the window. The transfer runs on the window's
// thread; while it runs, its checks for a stop hand the windows their
// pending events, and of the user's input only Esc and the Stop button in
// the status bar are answered: they ask the transfer to stop at its next
// block or row, as Ctrl+C does on the command line.
#pragma once

#include "desktop.h"

#include <QElapsedTimer>
#include <QObject>

class QPushButton;
class QStatusBar;

class TransferStop : public QObject {
    Q_OBJECT
public:
    TransferStop() = default;
    ~TransferStop() override;

    // The Stop button, hidden until a transfer runs.
    void placeIn(QStatusBar *statusBar);

    // From begin() to end() a transfer runs.
    void begin();
    void end();
    bool running() const { return running_; }

    // Whether the user asked the running transfer to stop; the windows get
    // their pending events first, every few hundredths of a second at most.
    bool requested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isStopButton(QObject *watched) const;

    QPushButton *button_ = nullptr;
    QElapsedTimer polled_;
    bool running_ = false;
    bool requested_ = false;
};

// The desktop the window's transfers see: the window's own, whose stop is
// also the window's.
class StoppableDesktop : public Desktop {
public:
    StoppableDesktop(Desktop &desktop, TransferStop &stop) : desktop_(desktop), stop_(stop) {}

    int MsgBox(const QString &prompt, int style, const QString &title = QString()) override
    {
        return desktop_.MsgBox(prompt, style, title);
    }
    void Beep() override { desktop_.Beep(); }
    void SetPointer(Pointer pointer) override { desktop_.SetPointer(pointer); }
    Grid &ResultsGrid() override { return desktop_.ResultsGrid(); }
    void ShowResults() override { desktop_.ShowResults(); }
    void ShowProgress(qint64 rows) override { desktop_.ShowProgress(rows); }
    bool StopRequested() override { return desktop_.StopRequested() || stop_.requested(); }

private:
    Desktop &desktop_;
    TransferStop &stop_;
};
