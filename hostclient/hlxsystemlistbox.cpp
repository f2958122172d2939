// The host system list, filled from the configured host systems.
#include "hlxsystemlistbox.h"

#include <QKeyEvent>

namespace keldor {

hlxSystemListBox::hlxSystemListBox(QWidget *parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    reload();
}

void hlxSystemListBox::reload()
{
    clear();
    systems_.clear();
    QString error;
    if (!HostSystems::load(systems_, error)) {
        systems_.clear();
        auto *reason = new QListWidgetItem(error, this);
        reason->setFlags(Qt::NoItemFlags);
        reason->setToolTip(error);
        return;
    }
    for (const HostSystem &system : systems_)
        addItem(system.name);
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
    if (selected.isEmpty() || selected.first().row() >= int(systems_.size())
        || selected.first().row() > INT16_MAX)
        return -1;
    return int16_t(selected.first().row());
}

QString hlxSystemListBox::SystemName(int32_t index) const
{
    if (index < 0 || size_t(index) >= systems_.size())
        return {};
    return systems_[size_t(index)].name;
}

}  // namespace keldor
