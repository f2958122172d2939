// The host system list: one row per configured host system, one selectable
// at a time; the transfers read the user's choice from it.
#pragma once

#include "hostsystems.h"

#include <QListWidget>

#include <cstdint>
#include <vector>

namespace keldor {

class hlxSystemListBox : public QListWidget {
    Q_OBJECT

public:
    explicit hlxSystemListBox(QWidget *parent = nullptr);

    // Refills the list from HostSystems::load(); when that fails the one
    // row is the reason, and it cannot be selected.
    void reload();

    int16_t SelectedIndex() const;            // member 5; -1 when no row is selected
    QString SystemName(int32_t index) const;  // member 8; empty for a row that is no system

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::vector<HostSystem> systems_;
};

}  // namespace keldor
