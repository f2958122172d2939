// The password box, offscreen: masked, naming the system and the user, and
// answered by the test through its widgets while a download from the main
// window waits on a server that logs its user in only with a password.
#include "passworddialog.h"

#include "hlxsystemlistbox.h"
#include "hostcomponent.h"
#include "passwordserver.h"
#include "recordingdesktop.h"
#include "systemsfile.h"
#include "tarnwellmain.h"
#include "testhosts.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Types text into the box that comes up next and presses button on it.
void answerNextBox(const QString &text, QDialogButtonBox::StandardButton button, QString *shown = nullptr)
{
    // Must be called before the code that opens the box: that code blocks in the box's own event
    // loop, and the timer fires there. The arguments are copied because this function has returned
    // by then; the string behind shown must still exist.
    QTimer::singleShot(0, [=] {
        auto *dialog = qobject_cast<PasswordDialog *>(QApplication::activeModalWidget());
        // A fatal failure here leaves only the lambda, not the test that called answerNextBox.
        ASSERT_NE(dialog, nullptr) << "no password box";
        if (shown)
            *shown = dialog->findChild<QLabel *>("Prompt")->text();
        auto *edit = dialog->findChild<QLineEdit *>("Password");
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        // insert() adds to what the edit holds, so text already in the box would show up in the
        // password.
        edit->insert(text);
        dialog->findChild<QDialogButtonBox *>("Buttons")->button(button)->click();
    });
}

TEST(PasswordDialog, NamesTheUserAndSystemAndHandsOverWhatWasTyped)
{
    PasswordDialogPrompt prompt;
    QString shown;
    answerNextBox(QStringLiteral("s3cret {x}"), QDialogButtonBox::Ok, &shown);
    keldor::Secret password;
    QString why;
    ASSERT_TRUE(prompt.askPassword(QStringLiteral("SALES"), QStringLiteral("clerk"), password, why));
    // Built from pointer and length, so a password cut short or with extra bytes at its end fails
    // too. The space and braces must come through unchanged.
    EXPECT_EQ(std::string(password.c_str(), password.size()), "s3cret {x}");
    EXPECT_EQ(shown, QStringLiteral("Password of user clerk on host system SALES:"));
}

TEST(PasswordDialog, CancelGivesNoPasswordAndSaysSo)
{
    PasswordDialogPrompt prompt;
    // Text is typed before Cancel, so an empty password shows that the typed text was dropped, not
    // that there was none.
    answerNextBox(QStringLiteral("typed but cancelled"), QDialogButtonBox::Cancel);
    keldor::Secret password;
    QString why;
    EXPECT_FALSE(prompt.askPassword(QStringLiteral("SALES"), QStringLiteral("clerk"), password, why));
    EXPECT_EQ(password.size(), 0u);
    EXPECT_EQ(why, QStringLiteral("the password for user clerk was not given"));
}

class PasswordWindowTest : public PasswordServerTest {
protected:
    void SetUp() override
    {
        PasswordServerTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function only, so it has to
        // be asked for here before the server is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        window_ = std::make_unique<TarnwellMain>(component_, desktop_);
        auto *list = window_->findChild<keldor::hlxSystemListBox *>("hlxSystemListBox1");
        // Row 0 is selected by position, so its name is checked first: the download must go to the
        // password server.
        ASSERT_EQ(list->SystemName(0), "PGPW");
        list->setCurrentRow(0);
        window_->findChild<QLineEdit *>("FileName")->setText(QStringLiteral("SHOP.ITEMS"));
        window_->findChild<QLineEdit *>("PCfile")->setText(dir_.filePath(QStringLiteral("items.txt")));
    }

    QString calls() const { return log_->calls.join(u'\n'); }
    // A missing file and an empty one both give an empty array, so an empty result means that no
    // rows were written, not that no file was made.
    QByteArray downloaded() const
    {
        QFile file(dir_.filePath(QStringLiteral("items.txt")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The order matters: desktop_ is built from log_, and window_, built on component_ and
    // desktop_, comes last so that it is destroyed before them.
    std::shared_ptr<CallLog> log_ = std::make_shared<CallLog>();
    keldor::HostComponent component_{std::make_shared<PasswordDialogPrompt>()};
    RecordingDesktop desktop_{log_};
    std::unique_ptr<TarnwellMain> window_;
};

TEST_F(PasswordWindowTest, TheRightPasswordDownloadsTheRows)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    QString shown;
    // Queued before the click, since Download_Click does not return until the box is answered.
    answerNextBox(QString::fromStdString(server_->password()), QDialogButtonBox::Ok, &shown);
    window_->Download_Click();
    EXPECT_TRUE(log_->calls.contains(
        RecordingDesktop::box("Successfully Downloaded 2 rows", 64, "Keldor OLE Automation")))
        << calls().toStdString();
    EXPECT_EQ(shown, QStringLiteral("Password of user clerk on host system PGPW:"));
    // Each row is a sign with a zero-padded number, a space, the name padded to 10 characters, and
    // CR LF: APPLE gets five blanks, PEAR six.
    EXPECT_EQ(downloaded(), QByteArray("+00000000001 APPLE     \r\n+00000000002 PEAR      \r\n"));
    // The log holds the calls made to the desktop, so this covers the texts of the message boxes
    // as well.
    EXPECT_FALSE(calls().contains(QString::fromStdString(server_->password())));
}

// The name becomes the end of the test's name, so it may hold only letters, digits and
// underscores.
struct RefusedCase {
    const char *name;
    bool wrong;      // a wrong password given, else the box cancelled
    QString within;  // of the box, which shows 100 characters of the message
};

class PasswordRefusedTest : public PasswordWindowTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(PasswordRefusedTest, FailsAsAConnectionFailureWithoutThePassword)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    // The wrong password is the right one with an x added, so it still contains the right one: the
    // search for the password below finds a leak of the typed text in both cases. When cancelled,
    // the right password is typed and must go unused.
    const QString typed = QString::fromStdString(server_->password()) + (GetParam().wrong ? "x" : "");
    answerNextBox(typed, GetParam().wrong ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
    window_->Download_Click();
    const QString log = calls();
    EXPECT_TRUE(log.contains(QStringLiteral("KLD0102"))) << log.toStdString();
    EXPECT_TRUE(log.contains(GetParam().within)) << log.toStdString();
    EXPECT_FALSE(log.contains(QString::fromStdString(server_->password()))) << "the password is shown";
    EXPECT_FALSE(log.contains(QStringLiteral("Successfully Downloaded"))) << log.toStdString();
    EXPECT_TRUE(downloaded().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PasswordRefusedTest,
    ::testing::Values(
        RefusedCase{"Wrong", true, QStringLiteral("password authentication failed for user \"clerk\"")},
        RefusedCase{"Cancelled", false, QStringLiteral("the password for user clerk was not given")}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

}  // namespace
