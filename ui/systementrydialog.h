// The form of one host system for the systems dialog's Add and Edit: its
// name, its driver, that driver's keys from the driver table, code page and
// the rest. Saving goes through a check that may refuse; the form then shows
// why and stays open.
#pragma once

#include "systemsfileeditor.h"

#include <QDialog>

#include <functional>
#include <utility>
#include <vector>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;

class SystemEntryDialog : public QDialog {
    Q_OBJECT

public:
    // false with error set when the entry is refused.
    using Save = std::function<bool(const keldor::SystemsEntry &entry, QString &error)>;

    SystemEntryDialog(const QString &title, const keldor::SystemsEntry &initial, Save save,
                      QWidget *parent = nullptr);

    // What the form holds: the selected driver's keys alone.
    keldor::SystemsEntry entry() const;

public slots:
    void accept() override;

private:
    void showDriverKeys();

    Save save_;
    QFormLayout *form_;
    QLineEdit *name_;
    QComboBox *driver_;
    std::vector<std::pair<QString, QLineEdit *>> keys_;  // every driver's, each key once
    QLineEdit *codePage_;
    QLabel *refusal_;
};
