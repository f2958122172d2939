// What the main window offers as the user types or drops: LIBRARY.FILE names
// from the selected system's catalog on every host, PC file paths from the
// file system, and the path of a file dropped from a file manager.
#include "tarnwellmain.h"

#include "hlxsystemlistbox.h"
#include "hostcomponent.h"
#include "hostfilecompleter.h"
#include "recordingdesktop.h"
#include "scriptedcomponent.h"
#include "systemsfile.h"
#include "testhosts.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Runs the event loop until done() holds; false if it never does.
bool eventually(const std::function<bool()> &done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 20000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Keys typed into the box that has the focus, as the keyboard sends them.
void type(QWidget *box, const QString &text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(box, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(box, &release);
    }
}

QStringList offered(QCompleter *completer)
{
    QStringList entries;
    QAbstractItemModel *model = completer->completionModel();
    for (int row = 0; row < model->rowCount(); ++row)
        entries.append(model->index(row, 0).data().toString());
    return entries;
}

// The real window on a real host: the system list holds TEST only.
class Completion : public ::testing::TestWithParam<TestHostFactory> {
protected:
    void SetUp() override
    {
        host = GetParam().make();
        requireHost(*host);
        if (IsSkipped() || HasFatalFailure())
            return;
        host->execute("LIB", "CREATE TABLE ORDERS (C CHAR(4)); CREATE TABLE CUSTOMERS (C CHAR(4))");
        window = std::make_unique<TarnwellMain>(component, desktop);
        window->show();
        window->activateWindow();
        fileName = window->findChild<QLineEdit *>("FileName");
        ASSERT_NE(fileName, nullptr);
        fileName->setFocus();
        // The box has the focus once the platform has made the window active,
        // which a loaded machine may do after the first keys.
        ASSERT_TRUE(eventually([&] { return fileName->hasFocus(); }));
    }

    void select(int row) { window->findChild<keldor::hlxSystemListBox *>()->setCurrentRow(row); }

    // Types text and waits for the names it asks for.
    QStringList typed(const QString &text)
    {
        int shown = 0;
        auto *completer = window->findChild<HostFileCompleter *>();
        QObject::connect(completer, &HostFileCompleter::namesShown, fileName, [&] { ++shown; });
        type(fileName, text);
        EXPECT_TRUE(eventually([&] { return shown > 0; }));
        QObject::disconnect(completer, &HostFileCompleter::namesShown, fileName, nullptr);
        return offered(fileName->completer());
    }

    std::unique_ptr<TestHost> host;
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    keldor::HostComponent component;
    RecordingDesktop desktop{log};
    std::unique_ptr<TarnwellMain> window;
    QLineEdit *fileName = nullptr;
};

TEST_P(Completion, LibrariesFirstThenTheFilesOfTheTypedLibrary)
{
    select(0);
    const QString library = host->library("LIB");
    const QStringList libraries = typed(library.left(3));
    EXPECT_TRUE(libraries.contains(library + u'.')) << libraries.join(' ').toStdString();
    for (const QString &entry : libraries)
        EXPECT_TRUE(entry.startsWith(library.left(3), Qt::CaseInsensitive)) << entry.toStdString();
    EXPECT_TRUE(fileName->completer()->popup()->isVisible());

    const QStringList files = typed(library.mid(3) + u'.');
    EXPECT_EQ(files, (QStringList{library + u'.' + host->folded("CUSTOMERS"),
                                  library + u'.' + host->folded("ORDERS")}));
    EXPECT_TRUE(log->calls.isEmpty());
}

TEST_P(Completion, NothingWithoutASelectedSystemAndNothingKeptAcrossSystems)
{
    const QString library = host->library("LIB");
    type(fileName, library + u'.');
    QApplication::processEvents();
    EXPECT_TRUE(offered(fileName->completer()).isEmpty());

    fileName->clear();
    select(0);
    EXPECT_EQ(typed(library + u'.').size(), 2);
    window->findChild<keldor::hlxSystemListBox *>()->clearSelection();
    type(fileName, "O");
    QApplication::processEvents();
    EXPECT_TRUE(offered(fileName->completer()).isEmpty());
}

TEST_P(Completion, UnreachableSystemIsSilent)
{
    host->writeSystem(GetParam().name() == "SQLite"
                          ? "driver = sqlite\npath = /nonexistent/tarnwell-host\n"
                          : "driver = postgresql\nconninfo = host=/nonexistent/socket dbname=none\n");
    window->findChild<keldor::hlxSystemListBox *>()->reload();
    select(0);
    EXPECT_TRUE(typed("LI").isEmpty());
    EXPECT_TRUE(log->calls.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Hosts, Completion, allHosts(), hostParamName);

// A new user's first look: the embedded LOCAL host, not made until now,
// offers its sample library and files.
TEST(LocalCompletion, TheSampleHostIsMadeAndOffered)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    SystemsFile none(data.filePath("none.conf"));
    none.write("");
    {
        std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
        keldor::HostComponent component;
        RecordingDesktop desktop{log};
        TarnwellMain window(component, desktop);
        window.show();
        window.activateWindow();
        auto *fileName = window.findChild<QLineEdit *>("FileName");
        ASSERT_NE(fileName, nullptr);
        fileName->setFocus();
        ASSERT_TRUE(eventually([&] { return fileName->hasFocus(); }));
        window.findChild<keldor::hlxSystemListBox *>()->setCurrentRow(0);
        auto *completer = window.findChild<HostFileCompleter *>();
        int shown = 0;
        QObject::connect(completer, &HostFileCompleter::namesShown, fileName, [&] { ++shown; });
        type(fileName, "SAM");
        ASSERT_TRUE(eventually([&] { return shown == 1; }));
        EXPECT_EQ(offered(fileName->completer()), QStringList{"SAMPLE."});
        type(fileName, "PLE.");
        ASSERT_TRUE(eventually([&] { return shown == 2; }));
        EXPECT_EQ(offered(fileName->completer()), (QStringList{"SAMPLE.CUSTOMERS", "SAMPLE.ORDERS"}));
        // Once the text is the one name left, the popup goes, so that the
        // next click reaches the box it is meant for.
        type(fileName, "ORDERS");
        QApplication::processEvents();
        EXPECT_FALSE(fileName->completer()->popup()->isVisible());
        EXPECT_TRUE(log->calls.isEmpty());
    }
    if (savedData.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", savedData);
}

class PcFileBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        for (const char *name : {"alpha.txt", "alps.txt", "beta.txt"}) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        window.show();
        window.activateWindow();
        pcFile = window.findChild<QLineEdit *>("PCfile");
        ASSERT_NE(pcFile, nullptr);
        pcFile->setFocus();
        ASSERT_TRUE(eventually([&] { return pcFile->hasFocus(); }));
    }

    // A drop of uri-list data on target, as a file manager sends it.
    bool drop(QWidget *target, const QList<QUrl> &urls)
    {
        QMimeData mime;
        mime.setUrls(urls);
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        return dropped.isAccepted();
    }

    QTemporaryDir folder;
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    keldor::HostComponent component;
    RecordingDesktop desktop{log};
    TarnwellMain window{component, desktop};
    QLineEdit *pcFile = nullptr;
};

TEST_F(PcFileBox, PathsCompleteFromTheFileSystem)
{
    type(pcFile, folder.path() + "/al");
    QCompleter *completer = pcFile->completer();
    ASSERT_NE(completer, nullptr);
    const QStringList expected{folder.filePath("alpha.txt"), folder.filePath("alps.txt")};
    EXPECT_TRUE(eventually([&] {
        completer->setCompletionPrefix(pcFile->text());
        return offered(completer).size() == 2;
    })) << offered(completer).join(' ').toStdString();
    QStringList paths;
    for (const QString &entry : offered(completer))
        paths.append(QDir(folder.path()).filePath(QFileInfo(entry).fileName()));
    EXPECT_EQ(paths, expected);
}

// The window takes a relative PC file and one under ~ from the home folder:
// so does its completion, and the chosen path keeps the form typed.
TEST_F(PcFileBox, RelativeAndTildePathsCompleteFromTheHomeFolder)
{
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkpath("docs"));
    for (const char *name : {"docs/alpha.txt", "docs/alps.txt", "docs/beta.txt"}) {
        QFile file(QDir(home.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    struct HomeKept {
        QByteArray saved = qgetenv("HOME");
        ~HomeKept() { qputenv("HOME", saved); }
    } kept;
    qputenv("HOME", home.path().toUtf8());
    QCompleter *completer = pcFile->completer();
    ASSERT_NE(completer, nullptr);
    for (const QString &typed : {QStringLiteral("docs/al"), QStringLiteral("~/docs/al")}) {
        SCOPED_TRACE(typed.toStdString());
        pcFile->clear();
        type(pcFile, typed);
        EXPECT_TRUE(eventually([&] {
            completer->setCompletionPrefix(pcFile->text());
            return offered(completer).size() == 2;
        })) << offered(completer).join(' ').toStdString();
        EXPECT_EQ(offered(completer), (QStringList{"alpha.txt", "alps.txt"}));
        // The completer asks for the path of the entry's index in the file system model.
        auto *entries = qobject_cast<QAbstractProxyModel *>(completer->completionModel());
        ASSERT_NE(entries, nullptr);
        const QString chosen = completer->pathFromIndex(entries->mapToSource(entries->index(0, 0)));
        EXPECT_EQ(chosen, typed.chopped(2) + "alpha.txt");
        EXPECT_EQ(TarnwellMain::PcFilePath(chosen), QDir(home.path()).filePath("docs/alpha.txt"));
    }
}

TEST_F(PcFileBox, DroppedFileGivesItsLocalPath)
{
    const QString path = folder.filePath("beta.txt");
    for (QWidget *target : {static_cast<QWidget *>(pcFile), static_cast<QWidget *>(&window)}) {
        pcFile->setText("typed");
        EXPECT_TRUE(drop(target, {QUrl::fromLocalFile(path)}));
        EXPECT_EQ(pcFile->text(), path);
    }
}

TEST_F(PcFileBox, DropOfAnotherPlaceIsRefused)
{
    pcFile->setText("typed");
    for (const QUrl &url : {QUrl("https://example.com/orders.txt"), QUrl("sftp://host/orders.txt")}) {
        EXPECT_FALSE(drop(pcFile, {url}));
        EXPECT_FALSE(drop(&window, {url}));
    }
    EXPECT_EQ(pcFile->text(), "typed");
}

}  // namespace
