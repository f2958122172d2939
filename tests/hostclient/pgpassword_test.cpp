// A PostgreSQL server that asks for a password no file on the PC holds: the
// host client asks its PasswordPrompt once, with the system and the user, and
// connects with the answer; a wrong one, a cancelled prompt or no prompt at
// all fail as a connection failure, and the password is in no message.
#include "errormessages.h"
#include "hostcomponent.h"
#include "hostsystems.h"
#include "passwordserver.h"
#include "postgresql/pghost.h"
#include "systemsfile.h"
#include "testhosts.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using namespace keldor;

namespace {

// Answers as the test sets, and remembers whom it was asked for.
class AnsweringPrompt : public PasswordPrompt {
public:
    enum class Answer { Given, Cancelled };
    AnsweringPrompt(Answer answer, std::string password) : answer_(answer), password_(std::move(password)) {}

    // The call is counted and its names kept before the answer is chosen, so a cancelled prompt
    // counts too. A cancelled one sets why and leaves password untouched; a given one fills
    // password and leaves why alone.
    bool askPassword(const QString &system, const QString &user, Secret &password, QString &why) override
    {
        ++asked;
        askedSystem = system;
        askedUser = user;
        if (answer_ == Answer::Cancelled) {
            // For clerk this reads "the password for user clerk was not given", the text that the
            // Cancelled case looks for in the message.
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
        // One list serves Open, Connect and Disconnect, so messages holds what the whole run left
        // behind, a success included.
        const auto errors = component.newErrorList();
        errors->Setup();
        const auto connection = component.newConnection();
        QString name = QStringLiteral("PGPW");
        int32_t rc = connection->Open(name, *errors);
        // Each call runs only while rc is 0, so the first failure's code is kept and no later call
        // overwrites it. A result of 0 means that Disconnect succeeded as well.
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
    // Matters for Given alone: a cancelled prompt returns before it hands out its password.
    bool rightPassword;
    int32_t rc;
    // Left empty for a case with rc 0, where the test returns before reading it.
    QString within;  // in the one message of a failure
};

// WithParamInterface adds just GetParam to the fixture. TestWithParam would bring in a second
// ::testing::Test base beside the one of PasswordServerTest.
class PgPasswordCaseTest : public PgPasswordTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(PgPasswordCaseTest, AsksOnceAndConnectsOnlyWithTheRightPassword)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    const PromptCase &c = GetParam();
    // The wrong password is the right one with an x after it. A message that quoted the wrong one
    // would therefore still contain the right one, and the last check below would find it.
    const std::string password = c.rightPassword ? server_->password() : server_->password() + "x";
    // The test shares ownership with the component, so the counter and names can be read after the
    // connection is gone.
    const auto prompt = std::make_shared<AnsweringPrompt>(c.answer, password);
    HostComponent component(prompt);
    QStringList messages;
    EXPECT_EQ(connect(component, messages), c.rc) << messages.join(u'\n').toStdString();
    // Exactly one: a second try after a refused password would make it 2, and a connection that
    // never asked would leave 0.
    EXPECT_EQ(prompt->asked, 1);
    EXPECT_EQ(prompt->askedSystem, QStringLiteral("PGPW"));
    EXPECT_EQ(prompt->askedUser, QStringLiteral("clerk"));
    if (c.rc == 0) {
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
        return;
    }
    // An ASSERT, since the lines below index messages[0].
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("KLD0102 "))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(c.within)) << messages[0].toStdString();
    EXPECT_FALSE(messages[0].contains(QString::fromStdString(server_->password())))
        << "the password is shown";
}

// The lambda makes PromptCase::name the end of each test's name, so names must be unique here and
// hold only letters, digits and underscores.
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
    // Made without a prompt, so nobody can be asked, and the reason for the missing password has
    // to reach the message unchanged.
    HostComponent component;
    QStringList messages;
    EXPECT_EQ(connect(component, messages), -102);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("no password supplied"))) << messages[0].toStdString();
}

// libpq's password file, holding clerk's password, in use while it lives.
class PassFileInUse {
public:
    // The old value is saved in the initializer, before the body replaces it. A line of the file
    // reads host:port:database:user:password, so the three stars match every server and database,
    // but only for clerk.
    PassFileInUse(const QString &path, const std::string &password) : saved_(qgetenv("PGPASSFILE"))
    {
        QFile passFile(path);
        EXPECT_TRUE(passFile.open(QIODevice::WriteOnly));
        std::string escaped;
        for (const char c : password) {
            // A colon separates fields and a backslash escapes, so both need a backslash before
            // them: a:b\c is written as a\:b\\c.
            if (c == ':' || c == '\\')
                escaped += '\\';
            escaped += c;
        }
        passFile.write(QByteArray::fromStdString("*:*:*:clerk:" + escaped + "\n"));
        passFile.close();
        // On Unix libpq ignores a password file that the group or others can access.
        passFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        qputenv("PGPASSFILE", QFile::encodeName(path));
    }
    ~PassFileInUse() { qputenv("PGPASSFILE", saved_); }
    // A copy would put the old value back a second time, perhaps while the other object still
    // needs the file.
    PassFileInUse(const PassFileInUse &) = delete;
    PassFileInUse &operator=(const PassFileInUse &) = delete;

private:
    QByteArray saved_;
};

TEST_F(PgPasswordTest, APasswordFileThatHoldsItIsUsedWithoutAsking)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    // Declared before the component, so it is destroyed after it and the file stays in use for the
    // whole connection.
    const PassFileInUse passFile(dir_.filePath(QStringLiteral("pgpass")), server_->password());
    // This prompt refuses, so a connection that did ask would fail: both the code 0 and the count
    // 0 show that the file was enough.
    const auto prompt = std::make_shared<AnsweringPrompt>(AnsweringPrompt::Answer::Cancelled, std::string());
    HostComponent component(prompt);
    QStringList messages;
    EXPECT_EQ(connect(component, messages), 0) << messages.join(u'\n').toStdString();
    EXPECT_EQ(prompt->asked, 0);
}

// The password file serves every connection of the user: a large table is
// read over TCP by two more, logged in as the session was.
TEST_F(PgPasswordTest, APasswordFileServesTheConnectionsOfASplitDownload)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    // With 200 characters of padding a row, this makes about 20 MB of text.
    constexpr int kRows = 100000;
    std::string why;
    ASSERT_TRUE(server_->execute("CREATE TABLE shop.big AS SELECT g AS id, repeat('x', 200) AS pad"
                                 " FROM generate_series(1, "
                                     + std::to_string(kRows) + ") g; GRANT SELECT ON shop.big TO clerk",
                                 why))
        << why;
    const PassFileInUse passFile(dir_.filePath(QStringLiteral("pgpass")), server_->password());
    const auto prompt = std::make_shared<AnsweringPrompt>(AnsweringPrompt::Answer::Cancelled, std::string());
    // The session is opened directly instead of through connect(), because the cursor has to stay
    // half read while the server's processes are counted.
    HostSystem system;
    system.name = QStringLiteral("PGPW");
    system.driver = QStringLiteral("postgresql");
    system.set(QStringLiteral("conninfo"), QString::fromStdString(server_->conninfo()));
    HostStatus status;
    std::unique_ptr<HostSession> session =
        openPostgresSession(system, PasswordAsk{prompt, system.name}, status);
    ASSERT_TRUE(session && session->connect(status)) << status.message;
    std::unique_ptr<HostQuery> query = session->prepareQuery("select * from shop.big", status);
    ASSERT_TRUE(query) << status.message;
    std::unique_ptr<HostCursor> cursor = query->open(status);
    ASSERT_TRUE(cursor) << status.message;
    std::string image;
    // The first row is fetched before counting, so that the download is under way; the rest stays
    // unread until the count is done.
    ASSERT_EQ(cursor->next(image, status), HostCursor::Step::Row) << status.message;

    // Seen by a session of its own each time, since a transaction keeps what
    // it saw first, until a server process has begun its statement.
    const auto partCopies = [&] {
        HostStatus seenStatus;
        // No prompt is given here, so this session depends on the password file too.
        std::unique_ptr<HostSession> look = openPostgresSession(system, PasswordAsk{}, seenStatus);
        if (!look || !look->connect(seenStatus))
            return -1;
        // The text of this query contains the pattern it searches for, so without the pid
        // condition it would count itself.
        std::unique_ptr<HostQuery> copies = look->prepareQuery(
            "SELECT 1 FROM pg_catalog.pg_stat_activity WHERE query LIKE '%COPY (SELECT * FROM shop.big%'"
            " AND pid <> pg_catalog.pg_backend_pid()",
            seenStatus);
        std::unique_ptr<HostCursor> seen = copies ? copies->open(seenStatus) : nullptr;
        int processes = 0;
        std::string row;
        while (seen && seen->next(row, seenStatus) == HostCursor::Step::Row)
            ++processes;
        return processes;
    };
    int processes = partCopies();
    // Up to 200 pauses of 20 ms, about 4 seconds besides the queries. A count of -1, from a look
    // that could not connect, is tried again as well.
    for (int tries = 0; tries < 200 && processes != 2; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        processes = partCopies();
    }
    EXPECT_EQ(processes, 2);

    // Starts at 1 for the row already read above.
    int rows = 1;
    while (cursor->next(image, status) == HostCursor::Step::Row)
        ++rows;
    // The loop ends on a failure as it does at the end of the rows; the status tells the two
    // apart.
    EXPECT_FALSE(status.failed()) << status.message;
    EXPECT_EQ(rows, kRows);
    EXPECT_EQ(prompt->asked, 0);
    // Closed before the DROP, which needs an exclusive lock and would wait for a transaction still
    // reading the table.
    cursor.reset();
    session.reset();
    EXPECT_TRUE(server_->execute("DROP TABLE shop.big", why)) << why;
}

TEST(Secret, HoldsItsTextUntilWipedAndThenNothing)
{
    Secret secret;
    EXPECT_STREQ(secret.c_str(), "");
    // The zero byte in the middle shows that the length counts, not the first zero. The comparison
    // below builds strings with their length for the same reason; EXPECT_STREQ would stop after
    // "a".
    secret.assign("a\0b", 3);
    EXPECT_EQ(secret.size(), 3u);
    EXPECT_EQ(std::string(secret.c_str(), secret.size()), std::string("a\0b", 3));
    // A second assign replaces the text and does not add to it.
    secret.assign("new", 3);
    EXPECT_STREQ(secret.c_str(), "new");
    secret.wipe();
    EXPECT_EQ(secret.size(), 0u);
    // After wiping, c_str() still gives an empty C string and not a null pointer, as before the
    // first assign.
    EXPECT_STREQ(secret.c_str(), "");
}

}  // namespace
