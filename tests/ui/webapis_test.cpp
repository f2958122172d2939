// Starting the browser: xdg-open's outcome as a shell code, and the message
// DisplayURL makes of each code.
#include "tarnwellmain.h"
#include "webapis.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A stand-in xdg-open first on PATH, which notes its arguments and then runs
// the body given.
class FakeXdgOpen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        savedPath = qgetenv("PATH");
        // PATH holds only this folder, so no real xdg-open can be found, and until install() is
        // called there is none at all.
        qputenv("PATH", folder.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("PATH", savedPath); }

    void install(const QByteArray &body,
                 QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
    {
        QFile script(folder.filePath("xdg-open"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // printf repeats its format, which puts the number of arguments on one line and the first
        // argument on the next. The number would give away an address that was split up.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + argumentsPath().toLocal8Bit() + "'\n"
                     + body + "\n");
        script.close();
        ASSERT_TRUE(script.setPermissions(permissions));
    }
    QString argumentsPath() const { return folder.filePath("arguments"); }
    QByteArray arguments() const
    {
        QFile file(argumentsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir folder;
    QByteArray savedPath;
};

struct Outcome {
    const char *body;
    int32_t rc;
};

// gtest finds this through the type's namespace and prints the case readably instead of as raw
// bytes.
void PrintTo(const Outcome &outcome, std::ostream *out)
{
    *out << "xdg-open \"" << outcome.body << "\" gives " << outcome.rc;
}

class XdgOpenOutcome : public FakeXdgOpen, public ::testing::WithParamInterface<Outcome> {};

TEST_P(XdgOpenOutcome, MapsToShellCode)
{
    install(GetParam().body);
    EXPECT_EQ(WebApis::ShellExecuteOpen("http://www.example.com/keldor"), GetParam().rc);
}

// To DisplayURLMessage 33 is a success and 0 is too little memory. So exit 0 cannot be passed on
// as it is, and exits 33 and 255 must become a failure instead of looking like a start, while 1, 4
// and 32 pass unchanged. kill -9 ends the script without an exit code.
INSTANTIATE_TEST_SUITE_P(Exits, XdgOpenOutcome,
                         ::testing::Values(Outcome{"exit 0", WebApis::kStarted}, Outcome{"exit 1", 1},
                                           Outcome{"exit 2", WebApis::kFileNotFound},
                                           Outcome{"exit 3", WebApis::kNoAssociation}, Outcome{"exit 4", 4},
                                           Outcome{"exit 32", 32},
                                           Outcome{"exit 33", WebApis::kGeneralFailure},
                                           Outcome{"exit 255", WebApis::kGeneralFailure},
                                           Outcome{"kill -9 $$", WebApis::kGeneralFailure},
                                           // A browser xdg-open stays with counts as started.
                                           Outcome{"/bin/sleep 3", WebApis::kStarted}));

TEST_F(FakeXdgOpen, PassesTheAddressAsItsOneArgumentWithoutAShell)
{
    install("exit 0");
    // A shell would split this text or run parts of it; the count of 1 and the unchanged address
    // show that none reads it.
    const QString address = "http://host/a b;c|d $(echo x) `echo y` 'q' &e=1";
    EXPECT_EQ(WebApis::ShellExecuteOpen(address), WebApis::kStarted);
    EXPECT_EQ(arguments(), "1\n" + address.toLocal8Bit() + "\n");
}

TEST_F(FakeXdgOpen, EmptyAddressIsPassedUnchanged)
{
    install("exit 1");
    EXPECT_EQ(WebApis::ShellExecuteOpen(QString()), 1);
    // The count is 1 and an empty line follows: an empty address still arrives as an argument.
    EXPECT_EQ(arguments(), "1\n\n");
}

TEST_F(FakeXdgOpen, NoXdgOpenIsNoBrowser)
{
    // install() is not called, so the start itself fails and there is no exit code to map.
    EXPECT_EQ(WebApis::ShellExecuteOpen("http://www.example.com/keldor"), WebApis::kNoAssociation);
}

TEST_F(FakeXdgOpen, XdgOpenThatCannotRunIsAFailure)
{
    // The file is there but lacks the execute bit, which must be told apart from having no file.
    install("exit 0", QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(WebApis::ShellExecuteOpen("http://www.example.com/keldor"), WebApis::kGeneralFailure);
}

struct Message {
    int32_t rc;
    const char *text;
};

void PrintTo(const Message &message, std::ostream *out)
{
    *out << "rc " << message.rc;
}

class DisplayURLMessage : public ::testing::TestWithParam<Message> {};

TEST_P(DisplayURLMessage, FollowsTheShellConvention)
{
    EXPECT_EQ(TarnwellMain::DisplayURLMessage(GetParam().rc), QString::fromLatin1(GetParam().text));
}

// 32 is still a failure and 33 a success with an empty text. 0, 2 and 31 have texts of their own;
// the other failures show the number after a space and a sign place, hence two spaces before 5 but
// one before -7.
INSTANTIATE_TEST_SUITE_P(
    Codes, DisplayURLMessage,
    ::testing::Values(Message{0, "Not enough memory to load web browser"},
                      Message{2, "Unable to locate URL shortcut"},
                      Message{31, "Unable to locate web browser."}, Message{33, ""}, Message{42, ""},
                      Message{32, "Error attempting to start web browser.  Return Code:  32"},
                      Message{5, "Error attempting to start web browser.  Return Code:  5"},
                      Message{1, "Error attempting to start web browser.  Return Code:  1"},
                      Message{3, "Error attempting to start web browser.  Return Code:  3"},
                      Message{30, "Error attempting to start web browser.  Return Code:  30"},
                      Message{-7, "Error attempting to start web browser.  Return Code: -7"}));

}  // namespace
