// The desktop seam over Qt: QMessageBox, QApplication::beep, the override
// cursor, and the one results window dataDisplay.
#pragma once

#include "desktop.h"

#include <QElapsedTimer>
#include <QPointer>

class dataDisplay;
class QStatusBar;

class QtDesktop : public Desktop {
public:
    QtDesktop() = default;
    ~QtDesktop() override;

    int MsgBox(const QString &prompt, int style, const QString &title = QString()) override;
    void Beep() override;
    void SetPointer(Pointer pointer) override;
    Grid &ResultsGrid() override;
    void ShowResults() override;
    // In the status bar, repainted at most four times a second.
    void ShowProgress(qint64 rows) override;

    void SetStatusBar(QStatusBar *statusBar) { statusBar_ = statusBar; }

    // The results window while it is loaded, else nullptr.
    dataDisplay *results() const { return results_; }

private:
    QPointer<dataDisplay> results_;
    QPointer<QStatusBar> statusBar_;
    QElapsedTimer progressShown_;
    bool hourglass_ = false;
};
