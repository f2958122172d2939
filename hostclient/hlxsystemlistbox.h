// The host system list: one row per configured host system, one selectable
// at a time; the transfers read the user's choice from it.
#pragma once

#include "hostsystems.h"

#include <QListWidget>

#include <cstdint>
#include <vector>

class QFileSystemWatcher;

namespace keldor {

class hlxSystemListBox : public QListWidget {
    Q_OBJECT

public:
    explicit hlxSystemListBox(QWidget *parent = nullptr);

    // Refills the list from HostSystems::load(), keeping the selected system
    // where it is still listed. A faulty section is a row of its own that
    // cannot be selected; when the file cannot be read at all the one row is
    // the reason.
    void reload();

    // While held (a transfer runs) a change of systems.conf waits; the
    // release reloads when one came meanwhile.
    void holdReloads();
    void releaseReloads();

    // Rows are the indexes: a reason row is no system.
    int16_t SelectedIndex() const;            // member 5; -1 when no system is selected
    QString SystemName(int32_t index) const;  // member 8; empty for a row that is no system

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // A row that is no system: text, the whole of it as tooltip, greyed.
    void addReasonRow(const QString &text, const QString &whole);
    void greyReasonRow(QListWidgetItem &row) const;
    void fileChanged();
    void watch();
    // What tells an edit of systems.conf from other changes in its folder.
    static QString stamp();

    std::vector<HostSystem> systems_;  // one a row; empty when the reason row stands alone
    QFileSystemWatcher *watcher_ = nullptr;
    int holds_ = 0;
    bool changed_ = false;
    QString stamp_;  // of the file as last read
};

}  // namespace keldor
