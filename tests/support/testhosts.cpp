// Fresh SQLite, PostgreSQL and MariaDB hosts for tests. The PostgreSQL server
// is the one TARNWELL_PG_CONNINFO names, else the one whose conninfo the test
// run's scripts/pgserver left in TARNWELL_PG_DIR; the MariaDB server likewise
// TARNWELL_MARIADB_CONNECTION's or scripts/mariadbserver's in TARNWELL_MARIADB_DIR.
#include "testhosts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>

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
    // Outside a running test, as in a suite's set-up, GoogleTest has no current test and the tag
    // becomes t_none.
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string full = info ? std::string(info->test_suite_name()) + "." + info->name() : "none";
    std::string tag;
    for (const char c : full)
        tag += std::isalnum(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : '_';
    if (tag.size() > 32) {
        // A long name keeps 23 characters, an underscore and 8 digits of its hash, 32 in all, or
        // 34 with the prefix. The hash covers the full name, so tests that begin alike still get
        // different tags.
        const QByteArray hash =
            QCryptographicHash::hash(QByteArray::fromStdString(full), QCryptographicHash::Md5);
        tag = tag.substr(0, 23) + "_" + hash.toHex().left(8).toStdString();
    }
    return "t_" + tag;
}

// Quotes a value for a conninfo, where a quote or backslash inside needs a backslash before it.
// Without the quotes a value would end at its first space.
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
    // Schemas t_a and t_b give -csearch_path=t_a,t_b, a setting the server applies as the session
    // starts. The first element, told by its address in the set, gets no comma.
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
        // A keyword given twice keeps its last value in libpq, so the search path is joined to
        // options the conninfo already has; a second options would replace them.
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

// Keeps one connection for its whole life, so a transaction begun by one execute() lasts until a
// later one ends it. A failed open is remembered in failure_, which usable() reports before a
// statement is tried.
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
        // Reads the first column of the first row. The text belongs to the statement, so it is
        // copied before sqlite3_finalize. No row and a null both give an empty string.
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
        // The first row sets the number of placeholders, two values giving VALUES(?,?), so every
        // row must have as many values as the first.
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
                // SQLite counts parameters from 1. An empty optional is stored as a null, an empty
                // string as an empty text.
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
            // A statement that has run must be reset before it takes new bindings.
            sqlite3_reset(statement);
        }
        sqlite3_finalize(statement);
        std::string ignored;
        // execute() first overwrites why through usable(), so the rollback gets a string of its
        // own; otherwise the message of the failing row would be lost.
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
        // Silences the server's notices, such as the one for dropping a schema that does not
        // exist, which libpq would print on standard error.
        PQsetNoticeProcessor(
            conn_, [](void *, const char *) {}, nullptr);
        // The encoding and date style make values read back alike whatever the server's defaults.
        // The lock timeout turns a wait on another session's lock into an error after 20 seconds.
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
            // A null pointer is libpq's way to send a null. The other pointers lead into row,
            // which outlives the call. No types are given, so the server infers them from the
            // table's columns.
            std::vector<const char *> values;
            for (const std::optional<std::string> &value : row)
                values.push_back(value ? value->c_str() : nullptr);
            if (!checked(PQexecParams(conn_, sql.c_str(), int(values.size()), nullptr, values.data(), nullptr,
                                      nullptr, 0),
                         sql, why, nullptr)) {
                // A failed insert aborts the transaction, and the session refuses further work
                // until the rollback. The separate string keeps the insert's message in why even
                // if the rollback fails too.
                std::string ignored;
                execute("ROLLBACK", ignored);
                return false;
            }
        }
        return execute("COMMIT", why);
    }

private:
    // Takes ownership of result and frees it on either outcome. On a connection that never opened
    // PQexec gives a null result, which libpq reads as a fatal error with an empty message, so the
    // text kept in failure_ is used. value is written just for a first field that is not null,
    // which is why scalar() clears it beforehand.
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

// A value of a connection string attribute, "" if it has none.
std::string attribute(const std::string &connection, const std::string &name)
{
    for (const QString &part : QString::fromStdString(connection).split(';')) {
        // The name is compared without regard to case or spaces around it, and the first equals
        // sign ends it: "Uid = a=b" gives a=b for UID.
        const qsizetype equals = part.indexOf('=');
        if (equals > 0
            && part.left(equals).trimmed().compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
            return part.mid(equals + 1).trimmed().toStdString();
    }
    return {};
}

// The connection with attribute name set to value.
std::string withAttribute(const std::string &connection, const std::string &name, const std::string &value)
{
    QStringList parts;
    for (const QString &part : QString::fromStdString(connection).split(';', Qt::SkipEmptyParts)) {
        const qsizetype equals = part.indexOf('=');
        // Parts with another name, or without an equals sign, stay as they are; old settings of
        // this name go. UID=u;DATABASE=a with DATABASE set to t_x becomes UID=u;DATABASE=t_x.
        if (equals <= 0
            || part.left(equals).trimmed().compare(QString::fromStdString(name), Qt::CaseInsensitive) != 0)
            parts << part;
    }
    parts << QString::fromStdString(name + "=" + value);
    return parts.join(';').toStdString();
}

// The mariadb client as a subprocess, a script on its standard input: the
// test host needs no client library of its own.
class MariadbJob : public HostJob {
public:
    // Of the connection string just the socket and the user reach the client; a password in it has
    // no effect here. An empty database leaves the session without a default one, which is enough
    // to create and drop databases.
    MariadbJob(const std::string &connection, const std::string &database)
        : socket_(attribute(connection, "SOCKET")), user_(attribute(connection, "UID")), database_(database)
    {}

    // Each call is a client process and a session of its own, so an open transaction, a temporary
    // table or a SET does not reach the next call. Statements that depend on each other must go
    // into one sql text, as insert() does.
    bool execute(const std::string &sql, std::string &why) override
    {
        std::string output;
        return run(sql, output, why);
    }

    bool scalar(const std::string &sql, std::string &value, std::string &why) override
    {
        std::string output;
        value.clear();
        if (!run(sql, output, why))
            return false;
        // The client prints a row a line with tabs between columns, so the first field ends at the
        // first tab or line end. A null is printed as the word NULL, so a text of just that word
        // comes back empty too.
        const std::string line = output.substr(0, output.find('\n'));
        value = line.substr(0, line.find('\t'));
        if (value == "NULL")
            value.clear();
        return true;
    }

    bool insert(const std::string &table, const std::vector<TextRow> &rows, std::string &why) override
    {
        if (rows.empty())
            return true;
        // The client ends at the first failing statement, and the server
        // rolls back the transaction of the session it loses.
        std::string sql = "START TRANSACTION;\n";
        for (const TextRow &row : rows) {
            sql += "INSERT INTO " + table + " VALUES(";
            for (size_t i = 0; i < row.size(); ++i)
                sql += (i == 0 ? "" : ",") + (row[i] ? literal(*row[i]) : std::string("NULL"));
            sql += ");\n";
        }
        return execute(sql + "COMMIT;", why);
    }

private:
    // Quotes a value for the script: it's becomes 'it\'s', and a zero byte is written as a
    // backslash and a 0, so the script holds no raw one.
    static std::string literal(const std::string &value)
    {
        std::string text = "'";
        for (const char c : value) {
            if (c == '\'' || c == '\\')
                text += '\\';
            if (c == '\0')
                text += "\\0";
            else
                text += c;
        }
        return text + "'";
    }

    bool run(const std::string &sql, std::string &output, std::string &why)
    {
        // The client accepts --no-defaults as its first argument only; it keeps option files from
        // changing the session. --raw turns off the escaping of batch output, so scalar() gets
        // backslashes as they are stored.
        QStringList arguments{"--no-defaults",
                              "--batch",
                              "--raw",
                              "--skip-column-names",
                              "--default-character-set=utf8mb4",
                              "--socket=" + QString::fromStdString(socket_),
                              "--user=" + QString::fromStdString(user_)};
        if (!database_.empty())
            arguments << "--database=" + QString::fromStdString(database_);
        QProcess client;
        client.start("mariadb", arguments);
        if (!client.waitForStarted()) {
            why = "mariadb: " + client.errorString().toStdString();
            return false;
        }
        const std::string script =
            "SET SESSION innodb_lock_wait_timeout = " + std::to_string(kLockWaitSeconds)
            + ", SESSION lock_wait_timeout = " + std::to_string(kLockWaitSeconds) + ";\n" + sql + ";\n";
        client.write(script.data(), qint64(script.size()));
        // The client works through its input until it ends, so without this it would wait for more
        // and run into the time limit.
        client.closeWriteChannel();
        // The limit is 60 seconds against 20 for a lock, so a single blocked statement ends with
        // the server's own message before the client is killed.
        if (!client.waitForFinished((kLockWaitSeconds + 40) * 1000)) {
            client.kill();
            client.waitForFinished();
            why = sql + ": the mariadb client did not finish";
            return false;
        }
        output = client.readAllStandardOutput().toStdString();
        if (client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0)
            return true;
        // insert() sends all its rows in one text, so the message quotes no more than its first
        // 200 characters.
        why = sql.substr(0, 200) + ": " + client.readAllStandardError().toStdString();
        return false;
    }

    std::string socket_;
    std::string user_;
    std::string database_;
};

// A libpq conninfo as a connection of the PostgreSQL ODBC driver, schemas
// as the search_path of its sessions.
std::string pgOdbcConnection(const std::string &conninfo, const std::set<std::string> &schemas)
{
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(conninfo.c_str(), &error);
    PQfreemem(error);
    if (!options)
        return {};
    std::string connection = "DRIVER={PostgreSQL Unicode}";
    // Just these four keywords are carried over, so user=clerk becomes ;UID=clerk; anything else
    // in the conninfo, a password included, is left out.
    const std::vector<std::pair<std::string, std::string>> names{
        {"host", "SERVER"}, {"port", "PORT"}, {"dbname", "DATABASE"}, {"user", "UID"}};
    for (const PQconninfoOption *option = options; option->keyword; ++option) {
        for (const auto &[keyword, name] : names) {
            if (option->val && keyword == option->keyword)
                connection += ";" + name + "=" + option->val;
        }
    }
    PQconninfoFree(options);
    if (schemas.empty())
        return connection;
    std::string searchPath;
    for (const std::string &schema : schemas)
        searchPath += (searchPath.empty() ? "" : ",") + schema;
    // The driver runs ConnSettings as it connects, which gives its sessions the search path that
    // withSearchPath() gives those of libpq.
    return connection + ";ConnSettings={SET search_path TO " + searchPath + "}";
}

}  // namespace

// GoogleTest finds this overload when a comparison fails and shows the QString as quoted text.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

std::string sharedConninfo()
{
    // The variable wins as soon as it is set, even to an empty value, which TestHost then takes as
    // no server.
    if (qEnvironmentVariableIsSet("TARNWELL_PG_CONNINFO"))
        return qgetenv("TARNWELL_PG_CONNINFO").toStdString();
#ifdef TARNWELL_PG_DIR
    QFile file(TARNWELL_PG_DIR "/conninfo");
    if (file.open(QIODevice::ReadOnly))
        return file.readLine().trimmed().toStdString();
#endif
    return {};
}

std::string conninfoPart(const std::string &conninfo, const std::string &keyword)
{
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(conninfo.c_str(), &error);
    PQfreemem(error);
    std::string value;
    // A conninfo that cannot be parsed gives a null list and so an empty result, the same as a
    // keyword that is not set.
    for (const PQconninfoOption *option = options; option && option->keyword; ++option) {
        if (option->val && keyword == option->keyword)
            value = option->val;
    }
    PQconninfoFree(options);
    return value;
}

std::string sharedMariadbConnection()
{
    if (qEnvironmentVariableIsSet("TARNWELL_MARIADB_CONNECTION"))
        return qgetenv("TARNWELL_MARIADB_CONNECTION").toStdString();
#ifdef TARNWELL_MARIADB_DIR
    QFile file(TARNWELL_MARIADB_DIR "/connection");
    if (file.open(QIODevice::ReadOnly))
        return file.readLine().trimmed().toStdString();
#endif
    return {};
}

std::unique_ptr<HostJob> mariadbJob(const std::string &connection, const std::string &database)
{
    return std::make_unique<MariadbJob>(connection, database);
}

std::unique_ptr<HostJob> sqliteJob(const QString &file)
{
    return std::make_unique<SqliteJob>(file);
}

std::unique_ptr<HostJob> postgresJob(const std::string &conninfo)
{
    // With an empty schema PgJob leaves the search path at the server's default, so sql must
    // qualify names in other schemas.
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

TestHostFactory TestHostFactory::postgresqlOdbc()
{
    return TestHostFactory(Kind::PostgreSQLOdbc);
}

TestHostFactory TestHostFactory::mariadb()
{
    return TestHostFactory(Kind::MariaDB);
}

std::string TestHostFactory::name() const
{
    switch (kind_) {
    case Kind::SQLite:
        return "SQLite";
    case Kind::PostgreSQL:
        return "PostgreSQL";
    case Kind::PostgreSQLOdbc:
        return "PostgreSQLOdbc";
    case Kind::MariaDB:
        return "MariaDB";
    }
    return {};
}

std::unique_ptr<TestHost> TestHostFactory::make() const
{
    return std::make_unique<TestHost>(*this);
}

void PrintTo(const TestHostFactory &factory, std::ostream *os)
{
    *os << factory.name();
}

// Prepares the host or notes in unavailable_ why it cannot be used, without failing the test
// itself. A server counts as available once SELECT 1 has succeeded on a connection of its own.
// Libraries are not made here but by the first job() for each.
TestHost::TestHost(const TestHostFactory &factory) : kind_(factory.kind_), tag_(testTag())
{
    if (!temp_.isValid()) {
        unavailable_ = "no temporary directory";
        return;
    }
    if (kind_ == TestHostFactory::Kind::SQLite) {
        // SQLite creates a database file on opening it, but not the folder it lies in.
        QDir().mkpath(directory());
    } else if (kind_ == TestHostFactory::Kind::MariaDB) {
        conninfo_ = sharedMariadbConnection();
        std::string why;
        if (conninfo_.empty())
            unavailable_ =
                "no MariaDB server: TARNWELL_MARIADB_CONNECTION is not set and the test run started"
                " none (scripts/mariadbserver start DIR prints one)";
        else if (!MariadbJob(conninfo_, {}).execute("SELECT 1", why))
            unavailable_ = "no MariaDB server: " + why;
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
    // Just the server kinds record schemas here. If a session still holds a lock on one, the drop
    // gives up after the lock wait and the test is marked as failed.
    for (const std::string &schema : schemas_) {
        std::string why;
        if (kind_ == TestHostFactory::Kind::MariaDB)
            EXPECT_TRUE(MariadbJob(conninfo_, {}).execute("DROP DATABASE IF EXISTS " + schema, why)) << why;
        else
            EXPECT_TRUE(PgJob(conninfo_, {}).execute("DROP SCHEMA IF EXISTS " + schema + " CASCADE", why))
                << why;
    }
}

bool TestHost::isPostgres() const
{
    return kind_ == TestHostFactory::Kind::PostgreSQL || kind_ == TestHostFactory::Kind::PostgreSQLOdbc;
}

QString TestHost::library(const QString &base) const
{
    if (kind_ == TestHostFactory::Kind::SQLite)
        return base;
    // Tests share the server, so the name carries the test's tag: SHOP in the test Foo.Bar becomes
    // t_foo_bar_shop.
    return QString::fromStdString(tag_) + "_" + base.toLower();
}

QString TestHost::folded(const QString &name) const
{
    // PostgreSQL turns unquoted names into lower case, so a name it reports back differs from the
    // one written in the sql.
    return isPostgres() ? name.toLower() : name;
}

// Opens a new connection to the library. The first call for a library on a server also creates it,
// dropping whatever an earlier run left under that name; later calls find it in schemas_ and keep
// its contents.
std::unique_ptr<HostJob> TestHost::job(const QString &base)
{
    if (kind_ == TestHostFactory::Kind::SQLite)
        return std::make_unique<SqliteJob>(QDir(directory()).filePath(base + ".db"));
    const std::string schema = library(base).toStdString();
    if (kind_ == TestHostFactory::Kind::MariaDB) {
        if (!schemas_.contains(schema)) {
            std::string why;
            EXPECT_TRUE(
                MariadbJob(conninfo_, {})
                    .execute("DROP DATABASE IF EXISTS " + schema + "; CREATE DATABASE " + schema, why))
                << why;
            // Recorded before writeSystems(), which reads schemas_ to name the library in the
            // program's connection. The destructor drops what is recorded here.
            schemas_.insert(schema);
            writeSystems();
        }
        return std::make_unique<MariadbJob>(conninfo_, schema);
    }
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
    // Returns before job(), so an empty sql does not create the library either.
    if (sql.empty())
        return;
    std::string why;
    EXPECT_TRUE(job(base)->execute(sql, why)) << why;
}

std::string TestHost::scalar(const QString &base, const std::string &sql)
{
    std::string value, why;
    // A failure is recorded, yet the test goes on with what value holds. The connection closes at
    // the end of this statement, so it leaves no lock behind for the program under test.
    EXPECT_TRUE(job(base)->scalar(sql, value, why)) << why;
    return value;
}

void TestHost::insert(const QString &base, const std::string &table, const std::vector<TextRow> &rows)
{
    std::string why;
    // job() runs even when rows is empty, so the library exists afterwards.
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
    // This lasts until the next writeSystems(), which useCodePage(), useTextWidth() and the first
    // job() for a library on a server call, so it has to come after those.
    systems_.writeTest(section);
}

void TestHost::writeSystems()
{
    // The section is built anew from the members each time, so changing one setting keeps the
    // others. PostgreSQL gets every schema in its search path; a MariaDB connection has one
    // default database, so of several libraries the first by name is taken, not the first created.
    QByteArray section;
    if (kind_ == TestHostFactory::Kind::SQLite)
        section = "driver = sqlite\npath = " + QFile::encodeName(directory()) + "\n";
    else if (kind_ == TestHostFactory::Kind::PostgreSQLOdbc)
        section = "driver = odbc\nconnection = "
                  + QByteArray::fromStdString(pgOdbcConnection(conninfo_, schemas_)) + "\n";
    else if (kind_ == TestHostFactory::Kind::MariaDB)
        section = "driver = odbc\nconnection = "
                  + QByteArray::fromStdString(
                      schemas_.empty() ? conninfo_ : withAttribute(conninfo_, "DATABASE", *schemas_.begin()))
                  + "\n";
    else
        section = "driver = postgresql\nconninfo = "
                  + QByteArray::fromStdString(withSearchPath(conninfo_, schemas_)) + "\n";
    if (!codePage_.isEmpty())
        section += "codepage = " + codePage_.toUtf8() + "\n";
    // A width of 0 or less leaves the line out, as an empty code page does for its own.
    if (textWidth_ > 0)
        section += "textwidth = " + QByteArray::number(textWidth_) + "\n";
    systems_.writeTest(section);
}

void TestHost::expectFailure(int32_t code, const QString &state, const HostFailure &expected) const
{
    // SQLite's code and state must match exactly. The servers have error numbers of their own, so
    // for them just the sign, or being other than 0, is checked.
    if (kind_ == TestHostFactory::Kind::SQLite) {
        EXPECT_EQ(code, expected.sqliteCode);
        EXPECT_EQ(state, expected.sqliteState);
        return;
    }
    // An ODBC driver gives the server's own error number.
    if (kind_ == TestHostFactory::Kind::PostgreSQL)
        EXPECT_LT(code, 0);
    else
        EXPECT_NE(code, 0);
    if (expected.postgresState && isPostgres()) {
        EXPECT_EQ(state, expected.postgresState);
    } else {
        // The first two characters of an SQLSTATE are its class: 23505 and 23000 differ in detail
        // but agree in 23. MariaDB is compared this way even where a PostgreSQL state is given.
        EXPECT_EQ(state.left(2), QString(expected.sqliteState).left(2)) << state.toStdString();
    }
}

void TestHost::expectMessage(const QString &message, const QString &sqliteMessage) const
{
    // The expected wording is SQLite's, so on a server this passes whatever the message says.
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
    // FAIL and GTEST_SKIP return from this function, not from its caller. Called in SetUp, either
    // one makes GoogleTest leave out the test body, but the rest of SetUp still runs unless it
    // checks for that.
    if (why.empty())
        return;
    if (qgetenv("CI") == "true")
        FAIL() << why;
    GTEST_SKIP() << why;
}
