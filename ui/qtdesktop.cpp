// The desktop over Qt: message boxes numbered as the Windows ones, the beep,
// the hourglass and the one results window.
#include "qtdesktop.h"

#include "datadisplay.h"

#include <QApplication>
#include <QMessageBox>
#include <QStatusBar>

namespace {
constexpr int kButtonsMask = 0x0F;
constexpr int kYesNo = 4;
constexpr int kIconMask = 0xF0;
constexpr int kDefaultMask = 0xF00;
constexpr int kDefaultSecond = 256;
constexpr qint64 kProgressMilliseconds = 250;

QMessageBox::Icon iconOf(int style)
{
    switch (style & kIconMask) {
    case 16:
        return QMessageBox::Critical;
    case 32:
        return QMessageBox::Question;
    case 48:
        return QMessageBox::Warning;
    case 64:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}
}  // namespace

QtDesktop::~QtDesktop()
{
    delete results_;
    SetPointer(Pointer::Normal);
}

int QtDesktop::MsgBox(const QString &prompt, int style, const QString &title)
{
    // No parent: the box is application modal, like the Windows one.
    QMessageBox box(iconOf(style), title.isEmpty() ? kApplicationTitle : title, prompt);
    if ((style & kButtonsMask) == kYesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton((style & kDefaultMask) == kDefaultSecond ? QMessageBox::No : QMessageBox::Yes);
        // The close box answers No.
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? MsgAnswer::Yes : MsgAnswer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return MsgAnswer::Ok;
}

void QtDesktop::Beep()
{
    QApplication::beep();
}

void QtDesktop::SetPointer(Pointer pointer)
{
    if (pointer == Pointer::Hourglass && !hourglass_) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        hourglass_ = true;
    } else if (pointer == Pointer::Normal && hourglass_) {
        QApplication::restoreOverrideCursor();
        hourglass_ = false;
    }
    if (pointer == Pointer::Normal && statusBar_ && progressShown_.isValid()) {
        statusBar_->clearMessage();
        progressShown_.invalidate();
    }
}

void QtDesktop::ShowProgress(qint64 rows)
{
    if (!statusBar_ || (progressShown_.isValid() && progressShown_.elapsed() < kProgressMilliseconds))
        return;
    progressShown_.start();
    statusBar_->showMessage(QApplication::translate("QtDesktop", "%L1 rows so far").arg(rows));
    // Painted at once: the transfer hands no input to the windows until it ends.
    statusBar_->repaint();
}

Grid &QtDesktop::ResultsGrid()
{
    if (!results_ || results_->isDiscarded())
        results_ = new dataDisplay;
    return results_->grid();
}

void QtDesktop::ShowResults()
{
    ResultsGrid();
    results_->show();
    results_->raise();
}
