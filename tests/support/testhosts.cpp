// Fresh SQLite and PostgreSQL hosts for tests. The PostgreSQL server is the
// one TARNWELL_PG_CONNINFO names, else the one whose conninfo the test run's
// scripts/pgserver left in TARNWELL_PG_DIR.
#include "testhosts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cctype>

namespace {

// The helpers' own waits on a lock that the client under test holds end
// in a failure, not a hung test.
constexpr int kLockWaitSeconds = 20;

// The running test as a lower-case identifier, short enough that a library
// name after it stays within PostgreSQL's 63 bytes.
std::string testTag()
{
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string full = info ? std::string(info->test_suite_name()) + "." + info->name() : "none";
    std::string tag;
    for (const char c : full)
        tag += std::isalnum(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : '_';
    if (tag.size() > 32) {
        const QByteArray hash =
            QCryptographicHash::hash(QByteArray::fromStdString(full), QCryptographicHash::Md5);
        tag = tag.substr(0, 23) + "_" + hash.toHex().left(8).toStdString();
    }
    return "t_" + tag;
}

std::string conninfoValue(const std::string &value)
{
    std::string text = "'";
    for (const char c : value) {
        if (c == '\'' || c == '\\')
            text += '\\';
        text += c;
    }
    return text + "'";
}

// conninfo with the schemas as the search_path of its sessions.
std::string withSearchPath(const std::string &conninfo, const std::set<std::string> &schemas)
{
    if (schemas.empty())
        return conninfo;
    std::string searchPath = "-csearch_path=";
    for (const std::string &schema : schemas)
        searchPath += (&schema == &*schemas.begin() ? "" : ",") + schema;
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(conninfo.c_str(), &error);
    PQfreemem(error);
    if (!options)
        return conninfo;  // the driver will say what is wrong with it
    std::string result;
    bool hadOptions = false;
    for (const PQconninfoOption *option = options; option->keyword; ++option) {
        if (!option->val)
            continue;
        std::string value = option->val;
        if (std::string(option->keyword) == "options") {
            value += " " + searchPath;
            hadOptions = true;
        }
        result += std::string(option->keyword) + "=" + conninfoValue(value) + " ";
    }
    PQconninfoFree(options);
    return result + (hadOptions ? "" : "options=" + conninfoValue(searchPath));
}

class SqliteJob : public HostJob {
public:
    explicit SqliteJob(const QString &file)
    {
        if (sqlite3_open(QFile::encodeName(file).constData(), &db_) != SQLITE_OK)
            failure_ = file.toStdString() + ": " + sqlite3_errmsg(db_);
        else
            sqlite3_busy_timeout(db_, kLockWaitSeconds * 1000);
    }
    ~SqliteJob() override { sqlite3_close(db_); }

    bool execute(const std::string &sql, std::string &why) override
    {
        if (!usable(why))
            return false;
        char *error = nullptr;
        const bool done = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
        if (!done)
            why = sql + ": " + (error ? error : "failed");
        sqlite3_free(error);
        return done;
    }

    bool scalar(const std::string &sql, std::string &value, std::string &why) override
    {
        sqlite3_stmt *statement = nullptr;
        if (!usable(why) || !prepared(sql, &statement, why))
            return false;
        const int step = sqlite3_step(statement);
        value = step == SQLITE_ROW && sqlite3_column_text(statement, 0)
                    ? reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))
                    : "";
        if (step != SQLITE_ROW && step != SQLITE_DONE)
            why = sql + ": " + sqlite3_errmsg(db_);
        sqlite3_finalize(statement);
        return step == SQLITE_ROW || step == SQLITE_DONE;
    }

    bool insert(const std::string &table, const std::vector<TextRow> &rows, std::string &why) override
    {
        if (rows.empty())
            return true;
        std::string sql = "INSERT INTO " + table + " VALUES(";
        for (size_t i = 0; i < rows[0].size(); ++i)
            sql += i == 0 ? "?" : ",?";
        sql += ")";
        sqlite3_stmt *statement = nullptr;
        if (!execute("BEGIN", why) || !prepared(sql, &statement, why))
            return false;
        bool done = true;
        for (const TextRow &row : rows) {
            for (size_t i = 0; i < row.size(); ++i) {
                if (row[i])
                    sqlite3_bind_text(statement, int(i + 1), row[i]->data(), int(row[i]->size()),
                                      SQLITE_TRANSIENT);
                else
                    sqlite3_bind_null(statement, int(i + 1));
            }
            if (sqlite3_step(statement) != SQLITE_DONE) {
                why = sql + ": " + sqlite3_errmsg(db_);
                done = false;
                break;
            }
            sqlite3_reset(statement);
        }
        sqlite3_finalize(statement);
        std::string ignored;
        return execute(done ? "COMMIT" : "ROLLBACK", done ? why : ignored) && done;
    }

private:
    bool usable(std::string &why) const
    {
        why = failure_;
        return failure_.empty();
    }

    bool prepared(const std::string &sql, sqlite3_stmt **statement, std::string &why)
    {
        if (sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), statement, nullptr) == SQLITE_OK)
            return true;
        why = sql + ": " + sqlite3_errmsg(db_);
        return false;
    }

    sqlite3 *db_ = nullptr;
    std::string failure_;
};

class PgJob : public HostJob {
public:
    // In schema, or outside any when it is empty.
    PgJob(const std::string &conninfo, const std::string &schema)
    {
        conn_ = PQconnectdb(conninfo.c_str());
        if (PQstatus(conn_) != CONNECTION_OK) {
            failure_ = PQerrorMessage(conn_);
            return;
        }
        PQsetNoticeProcessor(
            conn_, [](void *, const char *) {}, nullptr);
        std::string setup = "SET client_encoding TO 'UTF8'; SET DateStyle TO ISO, YMD; SET lock_timeout TO '"
                            + std::to_string(kLockWaitSeconds) + "s'";
        if (!schema.empty())
            setup += "; SET search_path TO " + schema;
        if (!execute(setup, failure_) && failure_.empty())
            failure_ = "setup failed";
    }
    ~PgJob() override { PQfinish(conn_); }

    bool execute(const std::string &sql, std::string &why) override
    {
        return checked(PQexec(conn_, sql.c_str()), sql, why, nullptr);
    }

    bool scalar(const std::string &sql, std::string &value, std::string &why) override
    {
        value.clear();
        return checked(PQexec(conn_, sql.c_str()), sql, why, &value);
    }

    bool insert(const std::string &table, const std::vector<TextRow> &rows, std::string &why) override
    {
        if (rows.empty())
            return true;
        std::string sql = "INSERT INTO " + table + " VALUES(";
        for (size_t i = 0; i < rows[0].size(); ++i)
            sql += (i == 0 ? "$" : ",$") + std::to_string(i + 1);
        sql += ")";
        if (!execute("BEGIN", why))
            return false;
        for (const TextRow &row : rows) {
            std::vector<const char *> values;
            for (const std::optional<std::string> &value : row)
                values.push_back(value ? value->c_str() : nullptr);
            if (!checked(PQexecParams(conn_, sql.c_str(), int(values.size()), nullptr, values.data(), nullptr,
                                      nullptr, 0),
                         sql, why, nullptr)) {
                std::string ignored;
                execute("ROLLBACK", ignored);
                return false;
            }
        }
        return execute("COMMIT", why);
    }

private:
    bool checked(PGresult *result, const std::string &sql, std::string &why, std::string *value)
    {
        const ExecStatusType status = PQresultStatus(result);
        const bool done = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        if (!done)
            why = sql + ": " + (failure_.empty() ? PQresultErrorMessage(result) : failure_);
        else if (value && PQntuples(result) > 0 && !PQgetisnull(result, 0, 0))
            *value = PQgetvalue(result, 0, 0);
        PQclear(result);
        return done;
    }

    PGconn *conn_ = nullptr;
    std::string failure_;
};

}  // namespace

void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

std::string sharedConninfo()
{
    if (qEnvironmentVariableIsSet("TARNWELL_PG_CONNINFO"))
        return qgetenv("TARNWELL_PG_CONNINFO").toStdString();
#ifdef TARNWELL_PG_DIR
    QFile file(TARNWELL_PG_DIR "/conninfo");
    if (file.open(QIODevice::ReadOnly))
        return file.readLine().trimmed().toStdString();
#endif
    return {};
}

std::unique_ptr<HostJob> sqliteJob(const QString &file)
{
    return std::make_unique<SqliteJob>(file);
}

std::unique_ptr<HostJob> postgresJob(const std::string &conninfo)
{
    return std::make_unique<PgJob>(conninfo, std::string());
}

TestHostFactory TestHostFactory::sqlite()
{
    return TestHostFactory(Kind::SQLite);
}

TestHostFactory TestHostFactory::postgresql()
{
    return TestHostFactory(Kind::PostgreSQL);
}

std::string TestHostFactory::name() const
{
    return kind_ == Kind::SQLite ? "SQLite" : "PostgreSQL";
}

std::unique_ptr<TestHost> TestHostFactory::make() const
{
    return std::make_unique<TestHost>(*this);
}

void PrintTo(const TestHostFactory &factory, std::ostream *os)
{
    *os << factory.name();
}

TestHost::TestHost(const TestHostFactory &factory) : kind_(factory.kind_), tag_(testTag())
{
    if (!temp_.isValid()) {
        unavailable_ = "no temporary directory";
        return;
    }
    if (kind_ == TestHostFactory::Kind::SQLite) {
        QDir().mkpath(directory());
    } else {
        conninfo_ = sharedConninfo();
        std::string why;
        if (conninfo_.empty())
            unavailable_ = "no PostgreSQL server: TARNWELL_PG_CONNINFO is not set and the test run started"
                           " none (scripts/pgserver start DIR prints one)";
        else if (!PgJob(conninfo_, {}).execute("SELECT 1", why))
            unavailable_ = "no PostgreSQL server: " + why;
    }
    writeSystems();
}

TestHost::~TestHost()
{
    for (const std::string &schema : schemas_) {
        std::string why;
        EXPECT_TRUE(PgJob(conninfo_, {}).execute("DROP SCHEMA IF EXISTS " + schema + " CASCADE", why)) << why;
    }
}

QString TestHost::library(const QString &base) const
{
    if (kind_ == TestHostFactory::Kind::SQLite)
        return base;
    return QString::fromStdString(tag_) + "_" + base.toLower();
}

QString TestHost::folded(const QString &name) const
{
    return kind_ == TestHostFactory::Kind::SQLite ? name : name.toLower();
}

std::unique_ptr<HostJob> TestHost::job(const QString &base)
{
    if (kind_ == TestHostFactory::Kind::SQLite)
        return std::make_unique<SqliteJob>(QDir(directory()).filePath(base + ".db"));
    const std::string schema = library(base).toStdString();
    if (!schemas_.contains(schema)) {
        std::string why;
        EXPECT_TRUE(
            PgJob(conninfo_, {})
                .execute("DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema, why))
            << why;
        schemas_.insert(schema);
        writeSystems();
    }
    return std::make_unique<PgJob>(conninfo_, schema);
}

void TestHost::execute(const QString &base, const std::string &sql)
{
    if (sql.empty())
        return;
    std::string why;
    EXPECT_TRUE(job(base)->execute(sql, why)) << why;
}

std::string TestHost::scalar(const QString &base, const std::string &sql)
{
    std::string value, why;
    EXPECT_TRUE(job(base)->scalar(sql, value, why)) << why;
    return value;
}

void TestHost::insert(const QString &base, const std::string &table, const std::vector<TextRow> &rows)
{
    std::string why;
    EXPECT_TRUE(job(base)->insert(table, rows, why)) << why;
}

QString TestHost::directory() const
{
    return temp_.filePath(QStringLiteral("host"));
}

void TestHost::useCodePage(const QString &name)
{
    codePage_ = name;
    writeSystems();
}

void TestHost::useTextWidth(int width)
{
    textWidth_ = width;
    writeSystems();
}

void TestHost::writeSystem(const QByteArray &section)
{
    systems_.writeTest(section);
}

void TestHost::writeSystems()
{
    QByteArray section;
    if (kind_ == TestHostFactory::Kind::SQLite)
        section = "driver = sqlite\npath = " + QFile::encodeName(directory()) + "\n";
    else
        section = "driver = postgresql\nconninfo = "
                  + QByteArray::fromStdString(withSearchPath(conninfo_, schemas_)) + "\n";
    if (!codePage_.isEmpty())
        section += "codepage = " + codePage_.toUtf8() + "\n";
    if (textWidth_ > 0)
        section += "textwidth = " + QByteArray::number(textWidth_) + "\n";
    systems_.writeTest(section);
}

void TestHost::expectFailure(int32_t code, const QString &state, const HostFailure &expected) const
{
    if (kind_ == TestHostFactory::Kind::SQLite) {
        EXPECT_EQ(code, expected.sqliteCode);
        EXPECT_EQ(state, expected.sqliteState);
        return;
    }
    EXPECT_LT(code, 0);
    if (expected.postgresState) {
        EXPECT_EQ(state, expected.postgresState);
    } else {
        EXPECT_EQ(state.left(2), QString(expected.sqliteState).left(2)) << state.toStdString();
    }
}

void TestHost::expectMessage(const QString &message, const QString &sqliteMessage) const
{
    if (kind_ == TestHostFactory::Kind::SQLite) {
        EXPECT_EQ(message, sqliteMessage);
    }
}

void TestHost::expectWithinMessage(const QString &message, const QString &sqliteText) const
{
    if (kind_ == TestHostFactory::Kind::SQLite) {
        EXPECT_TRUE(message.contains(sqliteText)) << message.toStdString();
    }
}

void requireServer(const std::string &why)
{
    if (why.empty())
        return;
    if (qgetenv("CI") == "true")
        FAIL() << why;
    GTEST_SKIP() << why;
}
