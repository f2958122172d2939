// File > Host Systems: the sections of systems.conf with their drivers,
// where they point and whether they can be used; Add, Edit and Remove of one
// system, Test of its connection, and Open File for the desktop's editor.
#pragma once

#include "hostsystems.h"
#include "passwordprompt.h"
#include "systemsfileeditor.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QFileSystemWatcher;
class QLabel;
class QPushButton;
class QTableWidget;

class SystemsDialog : public QDialog {
    Q_OBJECT

public:
    // Opens a file in the desktop's own program; a shell result code, above
    // 32 when it started.
    using Opener = std::function<int32_t(const QString &path)>;

    // A password a Test's host asks for is asked through prompt.
    explicit SystemsDialog(std::shared_ptr<keldor::PasswordPrompt> prompt, QWidget *parent = nullptr,
                           Opener open = {});

    // The file as it is now, the chosen system kept where it is still there.
    void reload();

public slots:
    void addSystem();
    void editSystem();
    void removeSystem();
    void testSystem();
    void openFile();

private:
    QString selectedName() const;
    bool hasSection(const QString &name) const;
    void selectionChanged();
    void say(const QString &text);

    std::shared_ptr<keldor::PasswordPrompt> prompt_;
    Opener open_;
    keldor::SystemsFileEditor editor_;
    std::vector<keldor::HostSystem> systems_;
    QFileSystemWatcher *watcher_;
    QTableWidget *table_;
    QPushButton *add_;
    QPushButton *edit_;
    QPushButton *remove_;
    QPushButton *test_;
    QPushButton *openFile_;
    QLabel *result_;
};
