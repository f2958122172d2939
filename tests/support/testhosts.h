// Fresh host systems of any kind for the suites that run against them all:
// an embedded SQLite host in a temporary directory, schemas of their own on
// the test run's PostgreSQL server (through libpq or its ODBC driver), or
// databases of their own on the test run's MariaDB server (through its ODBC
// driver). Each names itself as system TEST in a systems.conf of its own. What differs between the hosts
// (their SQL, the codes and texts they fail with) lives here, not in the tests.
#pragma once

#include "systemsfile.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

// Texts print as text in failure messages.
void PrintTo(const QString &text, std::ostream *os);

class TestHost;

// Makes fresh hosts of one kind: the parameter of the suites that run on
// several, so that their bodies never ask which host they have.
class TestHostFactory {
public:
    static TestHostFactory sqlite();
    static TestHostFactory postgresql();
    // The same PostgreSQL server through its ODBC driver.
    static TestHostFactory postgresqlOdbc();
    static TestHostFactory mariadb();

    std::string name() const;
    std::unique_ptr<TestHost> make() const;

private:
    friend class TestHost;
    enum class Kind { SQLite, PostgreSQL, PostgreSQLOdbc, MariaDB };
    explicit TestHostFactory(Kind kind) : kind_(kind) {}

    Kind kind_;
};

void PrintTo(const TestHostFactory &factory, std::ostream *os);

// The SQLite host and PostgreSQL through libpq, for the cases that hold on
// them alone (a setting of their own drivers, say); each use says why.
inline auto bothHosts()
{
    return ::testing::Values(TestHostFactory::sqlite(), TestHostFactory::postgresql());
}

inline auto allHosts()
{
    return ::testing::Values(TestHostFactory::sqlite(), TestHostFactory::postgresql(),
                             TestHostFactory::postgresqlOdbc(), TestHostFactory::mariadb());
}

inline std::string hostParamName(const ::testing::TestParamInfo<TestHostFactory> &info)
{
    return info.param.name();
}

// Names a case of a suite over hosts and a table of cases: HOST_CASE.
template <typename Case>
std::string hostCaseName(const ::testing::TestParamInfo<std::tuple<TestHostFactory, Case>> &info)
{
    return std::get<0>(info.param).name() + "_" + std::get<1>(info.param).name;
}

// What differs between the hosts: a type name, a statement, an expected state.
// PostgreSQL's choice holds on either of its drivers, and on MariaDB, where
// those have none of their own.
template <typename T> struct PerHost {
    T sqlite;
    T postgresql;
    std::optional<T> mariadb = std::nullopt;
    std::optional<T> postgresqlOdbc = std::nullopt;
};

// MariaDB's TIMESTAMP keeps whole seconds of 1970 to 2038 only.
inline const PerHost<std::string> kTimestampType{"TIMESTAMP", "TIMESTAMP", "DATETIME(6)"};

// Text values of one row; nullopt is NULL.
using TextRow = std::vector<std::optional<std::string>>;

// A job of the test's own on a library of the host, straight through sqlite3,
// libpq or the mariadb client rather than the client under test: it makes the files, checks
// what reached them and holds locks. Each call returns false with why set.
class HostJob {
public:
    virtual ~HostJob() = default;
    // One or more statements.
    virtual bool execute(const std::string &sql, std::string &why) = 0;
    // The first value of the first row; "" for NULL or no row.
    virtual bool scalar(const std::string &sql, std::string &value, std::string &why) = 0;
    // The rows, their values bound as text, in one transaction.
    virtual bool insert(const std::string &table, const std::vector<TextRow> &rows, std::string &why) = 0;
};

// A failure the host reports. The SQLite host's code and state are known
// exactly; a PostgreSQL server's code is negative and its state of the same
// class, or postgresState where the server's class is another.
struct HostFailure {
    int32_t sqliteCode;
    const char *sqliteState;
    const char *postgresState = nullptr;
};

// A job on one SQLite library file; one on a PostgreSQL server, outside any schema.
std::unique_ptr<HostJob> sqliteJob(const QString &file);
std::unique_ptr<HostJob> postgresJob(const std::string &conninfo);

class TestHost {
public:
    explicit TestHost(const TestHostFactory &factory);
    ~TestHost();
    TestHost(const TestHost &) = delete;
    TestHost &operator=(const TestHost &) = delete;

    // Why the host cannot be used; empty when it is ready.
    const std::string &unavailable() const { return unavailable_; }

    template <typename T> const T &pick(const PerHost<T> &choices) const
    {
        if (kind_ == TestHostFactory::Kind::SQLite)
            return choices.sqlite;
        if (kind_ == TestHostFactory::Kind::MariaDB && choices.mariadb)
            return *choices.mariadb;
        if (kind_ == TestHostFactory::Kind::PostgreSQLOdbc && choices.postgresqlOdbc)
            return *choices.postgresqlOdbc;
        return choices.postgresql;
    }

    // Whether a failure's SqlCode is negative: SQLite's and libpq's are; an
    // ODBC driver gives the server's own number.
    bool negativeCodes() const
    {
        return kind_ == TestHostFactory::Kind::SQLite || kind_ == TestHostFactory::Kind::PostgreSQL;
    }
    void expectFailure(int32_t code, const QString &state, const HostFailure &expected) const;
    // A message that ends in the host's own text: known exactly for the SQLite host.
    void expectMessage(const QString &message, const QString &sqliteMessage) const;
    void expectWithinMessage(const QString &message, const QString &sqliteText) const;

    // The library base as SQL names it and the host keeps it: base itself on
    // SQLite, on PostgreSQL a schema and on MariaDB a database named after
    // the running test. Naming it does not make it.
    QString library(const QString &base = QStringLiteral("LIB")) const;
    // An unquoted name as the host keeps it: PostgreSQL folds it to lower
    // case; SQLite and MariaDB keep it as written.
    QString folded(const QString &name) const;

    // A job in the library, which it makes on first use (and PostgreSQL
    // then finds unqualified files there, libraries in order of their names;
    // MariaDB those of the library that TEST's connection names).
    std::unique_ptr<HostJob> job(const QString &base);
    // One job's call, failing the test when it fails. No statements (a
    // host's share of a PerHost that has none) is nothing to do.
    void execute(const QString &base, const std::string &sql);
    std::string scalar(const QString &base, const std::string &sql);
    void insert(const QString &base, const std::string &table, const std::vector<TextRow> &rows);

    // systems.conf gives TEST these lines instead, until the host next
    // writes its own.
    void writeSystem(const QByteArray &section);
    // systems.conf names this code page for the system from now on.
    void useCodePage(const QString &name);
    // systems.conf gives text without a length an image of width bytes from now on.
    void useTextWidth(int width);

    // The SQLite host's directory.
    QString directory() const;

private:
    void writeSystems();

    TestHostFactory::Kind kind_;
    std::string tag_;  // the running test's, which names its schemas
    std::string unavailable_;
    QTemporaryDir temp_;
    SystemsFile systems_{temp_.filePath(QStringLiteral("systems.conf"))};
    bool isPostgres() const;
    std::string conninfo_;           // the PostgreSQL server's, or MariaDB's ODBC connection
    std::set<std::string> schemas_;  // or databases
    QString codePage_;               // empty: the configuration's default
    int textWidth_ = 0;              // 0: none set
};

// Fails the test under CI=true, else skips it, when a server it needs is
// missing (why is not empty); the caller returns when IsSkipped() or
// HasFatalFailure().
void requireServer(const std::string &why);
inline void requireHost(const TestHost &host)
{
    requireServer(host.unavailable());
}

// The conninfo of the test run's PostgreSQL server: TARNWELL_PG_CONNINFO,
// else the one scripts/pgserver left in TARNWELL_PG_DIR; empty if none.
std::string sharedConninfo();
// The value of keyword in a libpq conninfo; "" where it has none.
std::string conninfoPart(const std::string &conninfo, const std::string &keyword);
// The ODBC connection of the test run's MariaDB server: TARNWELL_MARIADB_CONNECTION,
// else the one scripts/mariadbserver left in TARNWELL_MARIADB_DIR; empty if none.
std::string sharedMariadbConnection();
// A job on the MariaDB server of that connection, in database (none when empty).
std::unique_ptr<HostJob> mariadbJob(const std::string &connection, const std::string &database);
