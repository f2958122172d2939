// The host system list, filled from the configured host systems and filled
// again when systems.conf changes.
#include "hlxsystemlistbox.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QKeyEvent>

#include <utility>

namespace keldor {

hlxSystemListBox::hlxSystemListBox(QWidget *parent)
    : QListWidget(parent), watcher_(new QFileSystemWatcher(this))
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    // A reason is wrapped to the list's width rather than cut off.
    setWordWrap(true);
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, &hlxSystemListBox::fileChanged);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &hlxSystemListBox::fileChanged);
    reload();
}

void hlxSystemListBox::reload()
{
    const int16_t selected = SelectedIndex();
    const QString selectedName = selected < 0 ? QString() : SystemName(selected);
    clear();
    systems_.clear();
    watch();
    stamp_ = stamp();
    QString error;
    if (!HostSystems::load(systems_, error)) {
        systems_.clear();
        addReasonRow(error, error);
        return;
    }
    for (const HostSystem &system : systems_) {
        if (system.usable()) {
            addItem(system.name);
            continue;
        }
        addReasonRow(system.faultRow, system.fault);
    }
    for (size_t row = 0; row < systems_.size() && !selectedName.isEmpty(); ++row) {
        if (systems_[row].usable() && systems_[row].name == selectedName) {
            setCurrentRow(int(row));
            break;
        }
    }
}

void hlxSystemListBox::addReasonRow(const QString &text, const QString &whole)
{
    auto *reason = new QListWidgetItem(text, this);
    reason->setFlags(Qt::NoItemFlags);
    reason->setToolTip(whole);
    greyReasonRow(*reason);
}

// Not every style greys a row that cannot be chosen: its colour is set.
void hlxSystemListBox::greyReasonRow(QListWidgetItem &row) const
{
    row.setForeground(palette().brush(QPalette::Disabled, QPalette::Text));
}

void hlxSystemListBox::changeEvent(QEvent *event)
{
    QListWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    for (int i = 0; i < count(); ++i) {
        if (item(i)->flags() == Qt::NoItemFlags)
            greyReasonRow(*item(i));
    }
}

// Editors replace the file rather than write it, which drops it from the
// watcher: the folder is watched too, and both again at every change. Before
// the folder is made its nearest existing parent stands in.
void hlxSystemListBox::watch()
{
    if (!watcher_->files().isEmpty())
        watcher_->removePaths(watcher_->files());
    if (!watcher_->directories().isEmpty())
        watcher_->removePaths(watcher_->directories());
    const QFileInfo file(HostSystems::configPath());
    if (file.exists())
        watcher_->addPath(file.absoluteFilePath());
    QString folder = file.absolutePath();
    while (!QFileInfo(folder).isDir() && !QDir(folder).isRoot())
        folder = QFileInfo(folder).absolutePath();
    watcher_->addPath(folder);
}

QString hlxSystemListBox::stamp()
{
    const QFileInfo file(HostSystems::configPath());
    if (!file.exists())
        return {};
    return QStringLiteral("%1 %2 %3")
        .arg(QString::number(file.size()),
             file.fileTime(QFileDevice::FileModificationTime).toString(Qt::ISODateWithMs),
             file.fileTime(QFileDevice::FileMetadataChangeTime).toString(Qt::ISODateWithMs));
}

void hlxSystemListBox::fileChanged()
{
    if (stamp() == stamp_) {
        watch();  // a replaced file left the watcher even when it reads the same
        return;
    }
    if (holds_ > 0) {
        changed_ = true;
        return;
    }
    reload();
}

void hlxSystemListBox::holdReloads()
{
    ++holds_;
}

void hlxSystemListBox::releaseReloads()
{
    if (--holds_ > 0 || !std::exchange(changed_, false))
        return;
    reload();
}

// A key that leaves the current row where it is (Home on the first row, any
// arrow with one row) selects nothing in QListWidget; a list box selects it.
void hlxSystemListBox::keyPressEvent(QKeyEvent *event)
{
    QListWidget::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        break;
    default:
        return;
    }
    const QModelIndex current = currentIndex();
    if (current.isValid() && (current.flags() & Qt::ItemIsSelectable)
        && !selectionModel()->isSelected(current))
        selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
}

int16_t hlxSystemListBox::SelectedIndex() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    // A row the 16-bit index cannot name is no choice rather than another system.
    if (selected.isEmpty() || selected.first().row() > INT16_MAX
        || SystemName(selected.first().row()).isEmpty())
        return -1;
    return int16_t(selected.first().row());
}

QString hlxSystemListBox::SystemName(int32_t index) const
{
    if (index < 0 || size_t(index) >= systems_.size() || !systems_[size_t(index)].usable())
        return {};
    return systems_[size_t(index)].name;
}

}  // namespace keldor
