// Dropping a file on the PC file box, or on the window around it.
#include "pathdrop.h"

#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

PathDrop::PathDrop(QLineEdit *target) : QObject(target), target_(target)
{
    watch(target);
}

void PathDrop::watch(QWidget *watched)
{
    watched->setAcceptDrops(true);
    watched->installEventFilter(this);
}

QString PathDrop::localPath(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls())
        return QString();
    const QList<QUrl> urls = mime->urls();
    return urls.first().isLocalFile() ? urls.first().toLocalFile() : QString();
}

bool PathDrop::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        // Text that is no URL list is the line edit's own to take.
        if (!drop->mimeData()->hasUrls())
            return watched == target_ ? false : (event->ignore(), true);
        const QString path = localPath(drop->mimeData());
        if (path.isEmpty()) {
            event->ignore();
            return true;
        }
        drop->acceptProposedAction();
        if (event->type() == QEvent::Drop)
            target_->setText(path);
        return true;
    }
    default:
        return false;
    }
}
