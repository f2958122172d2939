// An ODBC host that refuses a login without a password (MariaDB, a user of
// the test's own with a password): the host client asks its PasswordPrompt
// once and logs in with the answer added to the connection text in memory,
// braces and semicolons in it kept as typed; a wrong or cancelled one fails
// as a connection failure, the password in no message.
#include "hostcomponent.h"
#include "odbcini.h"
#include "systemsfile.h"
#include "testhosts.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace keldor;

namespace {

// Answers each password question with the one text it was built with, or refuses if it was built
// without one, and records how often and for whom it was asked.
class GivingPrompt : public PasswordPrompt {
public:
    explicit GivingPrompt(std::optional<std::string> password) : password_(std::move(password)) {}
    bool askPassword(const QString &system, const QString &user, Secret &password, QString &why) override
    {
        ++asked;
        askedFor = system + u' ' + user;
        // No password plays the part of a user who cancels. The reason set here is looked for
        // later in the connection's error message.
        if (!password_) {
            why = QStringLiteral("the password was not given");
            return false;
        }
        // Passes the length along, so the password is taken by its size and not up to a
        // terminator.
        password.assign(password_->data(), password_->size());
        return true;
    }
    // Counts refused questions too, as it goes up before the answer is chosen.
    int asked = 0;
    QString askedFor;  // system and user

private:
    std::optional<std::string> password_;
};

// Returns count characters, each drawn at random from chars, which must not be empty.
std::string madeUp(const char *chars, int count)
{
    std::random_device random;
    // Both bounds of the distribution are inclusive, hence the length less one.
    std::uniform_int_distribution<size_t> pick(0, std::char_traits<char>::length(chars) - 1);
    std::string text;
    for (int i = 0; i < count; ++i)
        text += chars[pick(random)];
    return text;
}

// connection with the value of attribute key (there, unbraced) replaced.
std::string withValue(const std::string &connection, const std::string &key, const std::string &value)
{
    // Takes the first match and appends the attribute if there is none. The value is put in
    // without braces, so it must not contain a semicolon itself.
    const size_t start = connection.find(key + "=");
    if (start == std::string::npos)
        return connection + ";" + key + "=" + value;
    // The rest is copied from the semicolon on: UID set to x in "A=1;UID=y;B=2" gives
    // "A=1;UID=x;B=2".
    const size_t end = connection.find(';', start);
    return connection.substr(0, start) + key + "=" + value
           + (end == std::string::npos ? std::string() : connection.substr(end));
}

class OdbcPasswordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        connection_ = sharedMariadbConnection();
        const std::string &connection = connection_;
        requireServer(connection.empty() ? "no MariaDB server of the test run" : "");
        if (IsSkipped() || HasFatalFailure())
            return;
        name_ = "pw_" + madeUp("abcdefghijklmnopqrstuvwxyz", 10);
        // Braces and a semicolon: the connection text must carry them as typed.
        password_ = "Pw" + madeUp("abcdefghijkmnpqrstuvwxyz23456789", 16) + "}{;= x}";
        job_ = mariadbJob(connection, "");
        std::string why;
        ASSERT_TRUE(job_->execute("create database " + name_ + "; create table " + name_
                                      + ".items (id integer primary key); create user '" + name_
                                      + "'@'localhost' identified by '" + password_ + "'; grant select on "
                                      + name_ + ".* to '" + name_ + "'@'localhost'",
                                  why))
            << why;
        // The shared connection with the database and the user of the test.
        systems_.write(
            "[ODPW]\ndriver = odbc\nconnection = "
            + QByteArray::fromStdString(withValue(withValue(connection, "DATABASE", name_), "UID", name_))
            + "\n");
    }
    void TearDown() override
    {
        if (!job_)
            return;
        std::string why;
        EXPECT_TRUE(job_->execute("drop user '" + name_ + "'@'localhost'; drop database " + name_, why))
            << why;
    }

    // Opens, connects and disconnects system ODPW through the host component and returns the first
    // code that is not zero. Each step runs only if the one before succeeded, while the messages
    // are collected in either case.
    int32_t connect(const std::shared_ptr<PasswordPrompt> &prompt, QStringList &messages)
    {
        HostComponent component(prompt);
        const auto errors = component.newErrorList();
        errors->Setup();
        const auto connection = component.newConnection();
        QString name = QStringLiteral("ODPW");
        int32_t rc = connection->Open(name, *errors);
        if (rc == 0)
            rc = connection->Connect(*errors);
        if (rc == 0)
            rc = connection->Disconnect(*errors);
        // Message slots count from 1, and the first call that does not return 0 ends the list.
        int32_t slot = 1;
        QString text;
        while (errors->GetMessage(slot, text) == 0) {
            messages.append(text);
            ++slot;
        }
        return rc;
    }

    std::string connection_;
    // Name of both the database and the user.
    std::string name_;
    std::string password_;
    // Stays open for the whole test, because the test's own user may only select and could not
    // drop anything.
    std::unique_ptr<HostJob> job_;
    QTemporaryDir dir_;
    // Must be declared after dir_: members are initialised in the order of their declaration, and
    // this one takes its path from dir_.
    SystemsFile systems_{dir_.filePath(QStringLiteral("systems.conf"))};
};

TEST_F(OdbcPasswordTest, TheRightPasswordLogsIn)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    // The test keeps its own share of the prompt, so the counters can still be read after
    // connect() has destroyed the component.
    const auto prompt = std::make_shared<GivingPrompt>(password_);
    QStringList messages;
    EXPECT_EQ(connect(prompt, messages), 0) << messages.join(u'\n').toStdString();
    EXPECT_EQ(prompt->asked, 1);
    EXPECT_EQ(prompt->askedFor, QStringLiteral("ODPW ") + QString::fromStdString(name_));
}

TEST_F(OdbcPasswordTest, AWrongOrCancelledPasswordFailsAsAConnectionFailure)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    for (const std::optional<std::string> &answer :
         {std::optional<std::string>(password_ + "x"), std::optional<std::string>()}) {
        const auto prompt = std::make_shared<GivingPrompt>(answer);
        QStringList messages;
        EXPECT_EQ(connect(prompt, messages), -102);
        EXPECT_EQ(prompt->asked, 1);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith(QStringLiteral("KLD0102 "))) << messages[0].toStdString();
        EXPECT_FALSE(messages[0].contains(QString::fromStdString(password_))) << "the password is shown";
        // The host's own reason stays in the message.
        EXPECT_TRUE(messages[0].contains(QStringLiteral("Access denied for user")))
            << messages[0].toStdString();
        if (!answer)
            EXPECT_TRUE(messages[0].contains(QStringLiteral("the password was not given")))
                << messages[0].toStdString();
    }
}

// A system named by a data source of odbc.ini: a password there is given,
// and its login, right or wrong, is never asked again.
TEST_F(OdbcPasswordTest, APasswordInTheDataSourceIsNotAskedAgain)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    struct Case {
        const char *name;  // of the data source: unixODBC keeps what it read of one by name
        std::string line;  // of the data source
        int32_t rc;
        int asked;
        const char *within;  // of the one message, if any
    };
    const Case cases[] = {
        {"wrong password", "Password = " + password_ + "x", -102, 0, "(using password: YES)"},
        {"no password", "", 0, 1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OdbcIni ini;
        ini.write(
            QByteArray::fromStdString("[" + std::string(c.name) + "]\nDriver = MariaDB Unicode\nSOCKET = "
                                      + QString::fromStdString(connection_)
                                            .section(QStringLiteral("SOCKET="), 1)
                                            .section(u';', 0, 0)
                                            .toStdString()
                                      + "\nDATABASE = " + name_ + "\nUID = " + name_ + "\n" + c.line + "\n"));
        systems_.write("[ODPW]\ndriver = odbc\ndsn = " + QByteArray(c.name) + "\n");
        const auto prompt = std::make_shared<GivingPrompt>(password_);
        QStringList messages;
        EXPECT_EQ(connect(prompt, messages), c.rc) << messages.join(u'\n').toStdString();
        EXPECT_EQ(prompt->asked, c.asked);
        ASSERT_EQ(messages.size(), c.within ? 1 : 0) << messages.join(u'\n').toStdString();
        if (c.within) {
            EXPECT_TRUE(messages[0].startsWith(QStringLiteral("KLD0102 Access denied for user")))
                << messages[0].toStdString();
            EXPECT_TRUE(messages[0].contains(QLatin1String(c.within))) << messages[0].toStdString();
            EXPECT_FALSE(messages[0].contains(QString::fromStdString(password_))) << "the password is shown";
        }
    }
}

}  // namespace
