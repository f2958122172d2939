// The form of one host system, its key rows those of the driver chosen.
#include "systementrydialog.h"

#include "hostdrivers.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Whether driver takes key.
bool takes(const keldor::HostDriver &driver, const QString &key)
{
    // The comparison is exact, so a key that differs only in case does not count as taken.
    return std::any_of(driver.keys.begin(), driver.keys.end(),
                       [&](const keldor::HostDriverKey &k) { return key == QLatin1String(k.name); });
}

}  // namespace

// Builds an edit for the keys of all drivers at once; changing the driver later only shows or
// hides rows, and no widget is created or deleted after this.
SystemEntryDialog::SystemEntryDialog(const QString &title, const keldor::SystemsEntry &initial, Save save,
                                     QWidget *parent)
    : QDialog(parent), save_(std::move(save)), form_(new QFormLayout),
      name_(new QLineEdit(initial.name, this)), driver_(new QComboBox(this)),
      codePage_(new QLineEdit(initial.codePage, this)), refusal_(new QLabel(this))
{
    setWindowTitle(title);
    name_->setObjectName("systemName");
    driver_->setObjectName("driver");
    codePage_->setObjectName("codepage");
    codePage_->setPlaceholderText(QStringLiteral("WINDOWS-1252"));
    form_->addRow(tr("&Name:"), name_);
    form_->addRow(tr("&Driver:"), driver_);

    for (const keldor::HostDriver &driver : keldor::hostDrivers())
        driver_->addItem(QLatin1String(driver.name));
    // Required keys before optional ones, each once, in the table's order.
    for (const bool optional : {false, true}) {
        for (const keldor::HostDriver &driver : keldor::hostDrivers()) {
            for (const keldor::HostDriverKey &key : driver.keys) {
                const QString name = QLatin1String(key.name);
                // A key that one driver requires and another has as optional gets its row in the
                // first pass; the second pass finds it in keys_ and skips it.
                if (key.optional != optional || std::any_of(keys_.begin(), keys_.end(), [&](const auto &k) {
                        return k.first == name;
                    }))
                    continue;
                // Filled for drivers that are not chosen too, so a value the entry already holds
                // appears once its driver is selected.
                auto *edit = new QLineEdit(initial.value(name), this);
                edit->setObjectName("key_" + name);
                keys_.emplace_back(name, edit);
                form_->addRow(name + QStringLiteral(":"), edit);
            }
        }
    }
    form_->addRow(tr("&Code page:"), codePage_);

    // findText gives -1 for a name the table lacks. An empty driver then adds nothing, and the box
    // stays on its first item.
    const int known = driver_->findText(initial.driver.toLower());
    if (known >= 0) {
        driver_->setCurrentIndex(known);
    } else if (!initial.driver.isEmpty()) {
        driver_->addItem(initial.driver);  // as the file has it, so that saving says what is wrong
        driver_->setCurrentIndex(driver_->count() - 1);
    }
    // Connected after the initial choice, so setting that choice does not run the slot; the call
    // at the end of the constructor sets the rows once everything exists.
    connect(driver_, &QComboBox::currentIndexChanged, this, &SystemEntryDialog::showDriverKeys);

    refusal_->setObjectName("refusal");
    refusal_->setWordWrap(true);
    refusal_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    refusal_->hide();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("buttons");
    // Leads to the override below, so Save closes the form only when save_ agrees.
    connect(buttons, &QDialogButtonBox::accepted, this, &SystemEntryDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SystemEntryDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form_);
    layout->addWidget(refusal_);
    layout->addWidget(buttons);
    setMinimumWidth(480);
    showDriverKeys();
}

// Hides label and edit together. A hidden edit keeps its text, so switching to another driver and
// back brings the typed values back. A driver the table does not know hides all key rows.
void SystemEntryDialog::showDriverKeys()
{
    const keldor::HostDriver *driver = keldor::findHostDriver(driver_->currentText());
    for (const auto &[name, edit] : keys_)
        form_->setRowVisible(edit, driver && takes(*driver, name));
}

keldor::SystemsEntry SystemEntryDialog::entry() const
{
    // Name and code page are passed on as typed, untrimmed. Keys follow the order of the rows, and
    // an edit left empty is still passed on with its empty value; an unknown driver yields no
    // keys.
    keldor::SystemsEntry entry{name_->text(), driver_->currentText(), codePage_->text(), {}};
    const keldor::HostDriver *driver = keldor::findHostDriver(entry.driver);
    for (const auto &[name, edit] : keys_) {
        if (driver && takes(*driver, name))
            entry.keys.emplace_back(name, edit->text());
    }
    return entry;
}

// The base accept, which closes the dialog, runs only after save_ returned true. On a refusal the
// fields stay as they are, so the user can correct them and save again.
void SystemEntryDialog::accept()
{
    QString error;
    if (save_(entry(), error)) {
        QDialog::accept();
        return;
    }
    refusal_->setText(error);
    refusal_->show();
}
