// Fresh host systems of either kind for the suites that run against both: an
// embedded SQLite host in a temporary directory, or schemas of their own on
// the test run's PostgreSQL server. Each writes a systems.conf naming it as
// system TEST and points KELDOR_SYSTEMS at it while it lives.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

// Texts print as text in failure messages.
void PrintTo(const QString &text, std::ostream *os);

enum class HostKind { SQLite, PostgreSQL };

std::string hostName(HostKind kind);
void PrintTo(HostKind kind, std::ostream *os);

inline auto bothHosts()
{
    return ::testing::Values(HostKind::SQLite, HostKind::PostgreSQL);
}

inline std::string hostParamName(const ::testing::TestParamInfo<HostKind> &info)
{
    return hostName(info.param);
}

// What differs between the hosts: a type name, a statement, an expected state.
template <typename T>
struct PerHost {
    T sqlite;
    T postgresql;
};

// Text values of one row; nullopt is NULL.
using TextRow = std::vector<std::optional<std::string>>;

// A job of the test's own on a library of the host, straight through sqlite3
// or libpq rather than the client under test: it makes the files, checks
// what reached them and holds locks. Each call returns false with why set.
class HostJob {
public:
    virtual ~HostJob() = default;
    // One or more statements.
    virtual bool execute(const std::string &sql, std::string &why) = 0;
    // The first value of the first row; "" for NULL or no row.
    virtual bool scalar(const std::string &sql, std::string &value, std::string &why) = 0;
    // The rows, their values bound as text, in one transaction.
    virtual bool insert(const std::string &table, const std::vector<TextRow> &rows,
                        std::string &why) = 0;
};

class TestHost {
public:
    explicit TestHost(HostKind kind);
    ~TestHost();
    TestHost(const TestHost &) = delete;
    TestHost &operator=(const TestHost &) = delete;

    HostKind kind() const { return kind_; }
    // Why the host cannot be used; empty when it is ready.
    const std::string &unavailable() const { return unavailable_; }

    template <typename T>
    const T &pick(const PerHost<T> &choices) const
    {
        return kind_ == HostKind::SQLite ? choices.sqlite : choices.postgresql;
    }

    // The library base as SQL names it and the host keeps it: base itself on
    // SQLite, on PostgreSQL a schema named after the running test. Naming it
    // does not make it.
    QString library(const QString &base = QStringLiteral("LIB")) const;
    // An unquoted name as the host keeps it: PostgreSQL folds it to lower case.
    QString folded(const QString &name) const;

    // A job in the library, which it makes on first use (and PostgreSQL
    // then finds unqualified files there, libraries in order of their names).
    std::unique_ptr<HostJob> job(const QString &base);
    // One job's call, failing the test when it fails.
    void execute(const QString &base, const std::string &sql);
    std::string scalar(const QString &base, const std::string &sql);
    void insert(const QString &base, const std::string &table, const std::vector<TextRow> &rows);

    // systems.conf names this code page for the system from now on.
    void useCodePage(const QString &name);

    QString systemsFile() const;
    // The SQLite host's directory.
    QString directory() const;

private:
    void writeSystems();

    HostKind kind_;
    std::string tag_;  // the running test's, which names its schemas
    std::string unavailable_;
    QTemporaryDir temp_;
    std::string conninfo_;
    std::set<std::string> schemas_;
    QString codePage_;  // empty: the configuration's default
    std::optional<QByteArray> savedSystems_;
};

// Fails the test under CI=true, else skips it, when the host is unavailable;
// the caller returns when IsSkipped() or HasFatalFailure().
void requireHost(const TestHost &host);
