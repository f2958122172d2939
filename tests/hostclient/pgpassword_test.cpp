// A PostgreSQL server that asks for a password no file on the PC holds: the
// host client asks its PasswordPrompt once, with the system and the user, and
// connects with the answer; a wrong one, a cancelled prompt or no prompt at
// all fail as a connection failure, and the password is in no message.
#include "errormessages.h"
#include "hostcomponent.h"
#include "passwordserver.h"
#include "systemsfile.h"
#include "testhosts.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

using namespace keldor;

namespace {

// Answers as the test sets, and remembers whom it was asked for.
class AnsweringPrompt : public PasswordPrompt {
public:
    enum class Answer { Given, Cancelled };
    AnsweringPrompt(Answer answer, std::string password) : answer_(answer), password_(std::move(password)) {}

    bool askPassword(const QString &system, const QString &user, Secret &password, QString &why) override
    {
        ++asked;
        askedSystem = system;
        askedUser = user;
        if (answer_ == Answer::Cancelled) {
            why = QStringLiteral("the password for user %1 was not given").arg(user);
            return false;
        }
        password.assign(password_.data(), password_.size());
        return true;
    }

    int asked = 0;
    QString askedSystem;
    QString askedUser;

private:
    Answer answer_;
    std::string password_;
};

class PgPasswordTest : public PasswordServerTest {
protected:
    // Open and Connect of system PGPW through component: Connect's code, every message in messages.
    int32_t connect(HostComponent &component, QStringList &messages)
    {
        const auto errors = component.newErrorList();
        errors->Setup();
        const auto connection = component.newConnection();
        QString name = QStringLiteral("PGPW");
        int32_t rc = connection->Open(name, *errors);
        if (rc == 0)
            rc = connection->Connect(*errors);
        if (rc == 0)
            rc = connection->Disconnect(*errors);
        messages = messagesOf(*errors);
        return rc;
    }
};

struct PromptCase {
    std::string name;
    AnsweringPrompt::Answer answer;
    bool rightPassword;
    int32_t rc;
    QString within;  // in the one message of a failure
};

class PgPasswordCaseTest : public PgPasswordTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(PgPasswordCaseTest, AsksOnceAndConnectsOnlyWithTheRightPassword)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    const PromptCase &c = GetParam();
    const std::string password = c.rightPassword ? server_->password() : server_->password() + "x";
    const auto prompt = std::make_shared<AnsweringPrompt>(c.answer, password);
    HostComponent component(prompt);
    QStringList messages;
    EXPECT_EQ(connect(component, messages), c.rc) << messages.join(u'\n').toStdString();
    EXPECT_EQ(prompt->asked, 1);
    EXPECT_EQ(prompt->askedSystem, QStringLiteral("PGPW"));
    EXPECT_EQ(prompt->askedUser, QStringLiteral("clerk"));
    if (c.rc == 0) {
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
        return;
    }
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("KLD0102 "))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(c.within)) << messages[0].toStdString();
    EXPECT_FALSE(messages[0].contains(QString::fromStdString(server_->password())))
        << "the password is shown";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PgPasswordCaseTest,
    ::testing::Values(PromptCase{"Right", AnsweringPrompt::Answer::Given, true, 0, {}},
                      PromptCase{"Wrong", AnsweringPrompt::Answer::Given, false, -102,
                                 QStringLiteral("password authentication failed for user \"clerk\"")},
                      PromptCase{"Cancelled", AnsweringPrompt::Answer::Cancelled, true, -102,
                                 QStringLiteral("the password for user clerk was not given")}),
    [](const ::testing::TestParamInfo<PromptCase> &info) { return info.param.name; });

TEST_F(PgPasswordTest, WithoutAPromptTheServersReasonStands)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    HostComponent component;
    QStringList messages;
    EXPECT_EQ(connect(component, messages), -102);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("no password supplied"))) << messages[0].toStdString();
}

TEST_F(PgPasswordTest, APasswordFileThatHoldsItIsUsedWithoutAsking)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    QFile passFile(dir_.filePath(QStringLiteral("pgpass")));
    ASSERT_TRUE(passFile.open(QIODevice::WriteOnly));
    std::string escaped;
    for (const char c : server_->password()) {
        if (c == ':' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    passFile.write(QByteArray::fromStdString("*:*:*:clerk:" + escaped + "\n"));
    passFile.close();
    passFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray saved = qgetenv("PGPASSFILE");
    qputenv("PGPASSFILE", QFile::encodeName(passFile.fileName()));
    const auto prompt = std::make_shared<AnsweringPrompt>(AnsweringPrompt::Answer::Cancelled, std::string());
    HostComponent component(prompt);
    QStringList messages;
    EXPECT_EQ(connect(component, messages), 0) << messages.join(u'\n').toStdString();
    qputenv("PGPASSFILE", saved);
    EXPECT_EQ(prompt->asked, 0);
}

TEST(Secret, HoldsItsTextUntilWipedAndThenNothing)
{
    Secret secret;
    EXPECT_STREQ(secret.c_str(), "");
    secret.assign("a\0b", 3);
    EXPECT_EQ(secret.size(), 3u);
    EXPECT_EQ(std::string(secret.c_str(), secret.size()), std::string("a\0b", 3));
    secret.assign("new", 3);
    EXPECT_STREQ(secret.c_str(), "new");
    secret.wipe();
    EXPECT_EQ(secret.size(), 0u);
    EXPECT_STREQ(secret.c_str(), "");
}

}  // namespace
