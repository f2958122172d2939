// The host systems dialog. Every change goes through the file editor, which
// refuses what the file's own rules refuse; the list is the file read again,
// also after changes made elsewhere (the editor Open File starts).
#include "systemsdialog.h"

#include "hostdrivers.h"
#include "systemcheck.h"
#include "systementrydialog.h"
#include "webapis.h"

#include <QApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The state before where it points, which may be long and is cut to fit.
enum Column { NameColumn, DriverColumn, StateColumn, WhereColumn };

// Where a usable system points: the values of its driver's required keys
// (a folder, a conninfo, a data source or a connection). Those hold no
// password, which the file refuses; a faulty section's values are not shown.
QString whereItPoints(const keldor::HostSystem &system)
{
    // An unusable system or one whose driver is not in the table gives an empty cell.
    const keldor::HostDriver *driver = keldor::findHostDriver(system.driver);
    if (!system.usable() || !driver)
        return {};
    QStringList values;
    for (const keldor::HostDriverKey &key : driver->keys) {
        const QString value = system.value(QLatin1String(key.name));
        // Optional and empty values drop out: with required values a and b the cell reads "a; b".
        if (!key.optional && !value.isEmpty())
            values << value;
    }
    return values.join(QStringLiteral("; "));
}

// In a dialog a push button is auto-default unless told otherwise, and Enter could then press one
// of these, Remove included.
QPushButton *button(const QString &name, const QString &caption, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// An empty open falls back to WebApis::ShellExecuteOpen, so open_ can be called without a check.
// The constructor ends with a first reload, which fills the table and sets up the watches.
SystemsDialog::SystemsDialog(std::shared_ptr<keldor::PasswordPrompt> prompt, QWidget *parent, Opener open)
    : QDialog(parent), prompt_(std::move(prompt)), open_(open ? std::move(open) : WebApis::ShellExecuteOpen),
      editor_(keldor::HostSystems::configPath()), watcher_(new QFileSystemWatcher(this)),
      table_(new QTableWidget(0, 4, this)), add_(button("add", tr("&Add..."), this)),
      edit_(button("edit", tr("&Edit..."), this)), remove_(button("remove", tr("&Remove"), this)),
      test_(button("test", tr("&Test"), this)), openFile_(button("openFile", tr("&Open File"), this)),
      result_(new QLabel(this))
{
    setWindowTitle(tr("Host Systems"));
    table_->setObjectName("systems");
    table_->setHorizontalHeaderLabels({tr("System"), tr("Driver"), tr("State"), tr("Where")});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    QHeaderView *header = table_->horizontalHeader();
    for (const int column : {NameColumn, DriverColumn, StateColumn})
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(WhereColumn, QHeaderView::Stretch);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideMiddle);
    connect(table_, &QTableWidget::itemSelectionChanged, this, &SystemsDialog::selectionChanged);
    // A double click follows the Edit button's state, so a row that cannot be edited does nothing.
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this] {
        if (edit_->isEnabled())
            editSystem();
    });

    result_->setObjectName("testResult");
    result_->setWordWrap(true);
    result_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *close = button("close", tr("Close"), this);
    connect(add_, &QPushButton::clicked, this, &SystemsDialog::addSystem);
    connect(edit_, &QPushButton::clicked, this, &SystemsDialog::editSystem);
    connect(remove_, &QPushButton::clicked, this, &SystemsDialog::removeSystem);
    connect(test_, &QPushButton::clicked, this, &SystemsDialog::testSystem);
    connect(openFile_, &QPushButton::clicked, this, &SystemsDialog::openFile);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto *buttons = new QVBoxLayout;
    for (QPushButton *b : {add_, edit_, remove_, test_, openFile_})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(close);
    auto *top = new QHBoxLayout;
    top->addWidget(table_, 1);
    top->addLayout(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(result_);
    resize(800, 320);

    // The editor's and the dialog's own saves replace the file, which ends
    // a watch on it: the folder is watched too.
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, &SystemsDialog::reload);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &SystemsDialog::reload);
    reload();
}

// Rebuilds table and systems_ together, and runs both on watcher signals and after the dialog's
// own changes. The selected name is read first, because clearing the table loses the selection.
void SystemsDialog::reload()
{
    const QString chosen = selectedName();
    const QString path = editor_.path();
    // A replaced file has dropped out of the watcher's list and is added again here; a file that
    // does not exist yet waits for a later reload.
    if (!watcher_->files().contains(path) && QFileInfo::exists(path))
        watcher_->addPath(path);
    const QString folder = QFileInfo(path).absolutePath();
    // One folder watch is enough. While the folder is missing none is set, and the next reload
    // tries again.
    if (watcher_->directories().isEmpty() && QFileInfo(folder).isDir())
        watcher_->addPath(folder);

    QString error;
    systems_.clear();
    table_->setRowCount(0);
    // A failed load shows its error as a single row. With systems_ empty that row has no name,
    // which keeps Edit, Remove and Test disabled.
    if (!keldor::HostSystems::load(systems_, error)) {
        systems_.clear();
        table_->setRowCount(1);
        auto *state = new QTableWidgetItem(error);
        state->setToolTip(error);
        table_->setItem(0, StateColumn, state);
    }
    // Keeps the error row: after a failure this is max(1, 0) = 1, otherwise max(0, n) = n.
    table_->setRowCount(std::max<int>(table_->rowCount(), int(systems_.size())));
    for (int row = 0; row < int(systems_.size()); ++row) {
        const keldor::HostSystem &system = systems_[size_t(row)];
        // The texts stand in the order of the Column enum, as the loop index is used as the column
        // number.
        const QStringList texts{system.name, system.driver, system.usable() ? tr("usable") : system.faultRow,
                                whereItPoints(system)};
        for (int column = 0; column < texts.size(); ++column) {
            auto *item = new QTableWidgetItem(texts[column]);
            // A usable row's tooltip gives the whole text of a cell that may be cut; a faulty row
            // shows its full fault in each cell.
            item->setToolTip(system.usable() ? texts[column] : system.fault);
            if (!system.usable())
                item->setForeground(palette().brush(QPalette::Disabled, QPalette::Text));
            table_->setItem(row, column, item);
        }
        // The selection follows the name, not the row number, since systems may have been added or
        // removed above it.
        if (!chosen.isEmpty() && system.name == chosen)
            table_->selectRow(row);
    }
    // Called directly because the buttons must also be right when no row was selected again, as on
    // the first fill.
    selectionChanged();
}

// Table row and systems_ index are the same number, so sorting the table by itself would pick the
// wrong system. The range check turns the error row into an empty name.
QString SystemsDialog::selectedName() const
{
    const QList<QTableWidgetItem *> items = table_->selectedItems();
    const int row = items.isEmpty() ? -1 : items.front()->row();
    return row >= 0 && row < int(systems_.size()) ? systems_[size_t(row)].name : QString();
}

// Asks the file rather than the list. A read error counts as no section, and its text is dropped
// here.
bool SystemsDialog::hasSection(const QString &name) const
{
    QString error;
    return !name.isEmpty() && editor_.entry(name, error).has_value();
}

// Edit and Remove need a section in the file to work on, while Test needs only a name.
void SystemsDialog::selectionChanged()
{
    const QString name = selectedName();
    const bool inFile = hasSection(name);
    edit_->setEnabled(inFile);
    remove_->setEnabled(inFile);
    test_->setEnabled(!name.isEmpty());
}

void SystemsDialog::say(const QString &text)
{
    result_->setText(text);
}

void SystemsDialog::addSystem()
{
    // Only the driver is preset, so the form opens with the key rows of sqlite.
    const keldor::SystemsEntry blank{{}, QStringLiteral("sqlite"), {}, {}};
    SystemEntryDialog form(
        tr("Add Host System"), blank,
        [this](const keldor::SystemsEntry &entry, QString &error) { return editor_.add(entry, error); },
        this);
    form.setObjectName("systemEntry");
    // The save already happened inside the form's accept. The reload comes first because the loop
    // looks for the new system in systems_.
    if (form.exec() == QDialog::Accepted) {
        reload();
        for (int row = 0; row < int(systems_.size()); ++row) {
            // Compared trimmed and without case, since the form returns the name as typed: " Abc "
            // still selects the row abc.
            if (systems_[size_t(row)].name.compare(form.entry().name.trimmed(), Qt::CaseInsensitive) == 0)
                table_->selectRow(row);
        }
    }
}

void SystemsDialog::editSystem()
{
    // Kept as a copy, because the watcher may reload the table and change the selection while the
    // form is open.
    const QString name = selectedName();
    QString error;
    std::optional<keldor::SystemsEntry> entry = editor_.entry(name, error);
    // The file may have changed since the buttons were set. An empty error means it was read but
    // holds no such section.
    if (!entry) {
        say(error.isEmpty() ? tr("%1 has no section in %2").arg(name, editor_.path()) : error);
        return;
    }
    // A value the driver refuses may be a password: the form starts without it.
    if (const keldor::HostDriver *driver = keldor::findHostDriver(entry->driver)) {
        // Clears values in this copy alone; the file keeps them until the form is saved. A key
        // without a check function is left as it is.
        for (auto &[key, value] : entry->keys) {
            for (const keldor::HostDriverKey &known : driver->keys) {
                QString why;
                if (key == QLatin1String(known.name) && known.check && !known.check(value, why))
                    value.clear();
            }
        }
    }
    SystemEntryDialog form(
        tr("Edit Host System"), *entry,
        [this, name](const keldor::SystemsEntry &changed, QString &error) {
            // Addressed by the name the section had when the form opened, as the form's own name
            // field may have been changed.
            return editor_.replace(name, changed, error);
        },
        this);
    form.setObjectName("systemEntry");
    if (form.exec() == QDialog::Accepted)
        reload();
}

void SystemsDialog::removeSystem()
{
    const QString name = selectedName();
    // No is the default button, so pressing Enter at once removes nothing.
    const auto answer = QMessageBox::question(this, tr("Remove Host System"),
                                              tr("Remove host system %1 from %2?").arg(name, editor_.path()),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    QString error;
    if (!editor_.remove(name, error))
        say(error);
    // Runs after a failure as well, so the list shows what the file holds now; the message stays,
    // since reload does not touch result_.
    reload();
}

void SystemsDialog::testSystem()
{
    const QString name = selectedName();
    say(tr("%1: connecting...").arg(name));
    // Override cursors stack, so this one needs exactly one restore; a return added between the
    // two would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const keldor::SystemCheck check = keldor::checkSystem(name, prompt_);
    QApplication::restoreOverrideCursor();
    // The check's text is shown whatever the outcome, and replaces the connecting message.
    say(QStringLiteral("%1: %2").arg(name, check.text));
}

void SystemsDialog::openFile()
{
    QString error;
    if (!editor_.ensureExists(error)) {
        say(error);
        return;
    }
    // ensureExists may just have made the file; reloading now puts a watch on it before the other
    // program saves to it.
    reload();
    const int32_t rc = open_(editor_.path());
    // The boundary code itself counts as a failure. Above it nothing is said, and later edits
    // arrive through the watcher.
    if (rc <= WebApis::kGeneralFailure)
        say(tr("no program to edit the file could be started (code %1): %2").arg(rc).arg(editor_.path()));
}
