// Esc and the Stop button during a transfer; the rest of the input waits.
#include "transferstop.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QStatusBar>

namespace {
constexpr qint64 kPollMilliseconds = 40;
}

TransferStop::~TransferStop()
{
    end();
}

void TransferStop::placeIn(QStatusBar *statusBar)
{
    button_ = new QPushButton(tr("Stop"), statusBar);
    button_->setObjectName("Stop");
    button_->setToolTip(tr("Stop the transfer at its next block or row (Esc)"));
    button_->setFocusPolicy(Qt::NoFocus);
    button_->setAutoDefault(false);
    statusBar->addPermanentWidget(button_);
    button_->hide();
    connect(button_, &QPushButton::clicked, this, [this] { requested_ = running_; });
}

void TransferStop::begin()
{
    requested_ = false;
    running_ = true;
    polled_.invalidate();
    qApp->installEventFilter(this);
    if (button_)
        button_->show();
}

void TransferStop::end()
{
    if (!running_)
        return;
    running_ = false;
    qApp->removeEventFilter(this);
    if (button_)
        button_->hide();
}

bool TransferStop::requested()
{
    if (running_ && (!polled_.isValid() || polled_.elapsed() >= kPollMilliseconds)) {
        polled_.start();
        QCoreApplication::processEvents();
    }
    return requested_;
}

bool TransferStop::isStopButton(QObject *watched) const
{
    for (QObject *object = watched; object; object = object->parent()) {
        if (object == button_)
            return true;
    }
    return false;
}

bool TransferStop::eventFilter(QObject *watched, QEvent *event)
{
    // A box or password dialog of the transfer answers as any modal window.
    if (QApplication::activeModalWidget())
        return false;
    // A menu item's shortcut reaches its action, which is no widget.
    if (event->type() == QEvent::Shortcut)
        return true;
    // Input reaches a window first and then its widget: the widget decides.
    if (!watched->isWidgetType())
        return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Taken, so that no menu shortcut runs; the key itself comes next.
        event->accept();
        return true;
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            requested_ = true;
        return true;
    case QEvent::Close:
        // Neither the main window nor the results window goes while rows move.
        if (!static_cast<QWidget *>(watched)->isWindow())
            return false;
        event->ignore();
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return !isStopButton(watched);
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}
