// The ODBC host driver: library = schema or catalog, as the driver reports.
#include "odbchost.h"

#include "odbcattributes.h"
#include "odbccatalog.h"
#include "odbcconnection.h"
#include "odbcquery.h"
#include "odbcstatement.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace keldor {

namespace {

class OdbcSession : public HostSession {
public:
    OdbcSession(std::string connection, PasswordAsk ask)
        : connection_(std::move(connection)), ask_(std::move(ask)), odbc_(std::make_shared<OdbcConnection>())
    {}
    // Queries and statements may outlive the session; what was not committed is rolled back.
    ~OdbcSession() override { odbc_->rollBack(); }

    bool connect(HostStatus &status) override { return odbc_->connect(connection_, ask_, status); }
    void setOneTransaction(bool on) override { odbc_->setOneTransaction(on); }
    void setLockWaitSeconds(int seconds) override { odbc_->setLockWaitSeconds(seconds); }
    void setImageCodePage(const CodePage *codePage) override { odbc_->setImageCodePage(codePage); }

    std::unique_ptr<HostQuery> prepareQuery(const std::string &sql, HostStatus &status) override
    {
        return named(wholeText(sql, status) && oneStatement(sql, status)
                         ? OdbcQuery::prepare(odbc_, sql, status)
                         : nullptr,
                     status);
    }
    std::unique_ptr<HostStatement> prepareStatement(const std::string &sql, HostStatus &status) override
    {
        return named(wholeText(sql, status) && oneStatement(sql, status)
                         ? OdbcStatement::prepare(odbc_, sql, status)
                         : nullptr,
                     status);
    }
    bool queryMembers(const std::string &library, const std::string &file, std::vector<MemberRow> &rows,
                      HostStatus &status) override
    {
        return OdbcCatalog(*odbc_).members(library, file, rows, status);
    }
    bool queryFields(const std::string &library, const std::string &file,
                     std::vector<FieldDescription> &fields, HostStatus &status) override
    {
        return OdbcCatalog(*odbc_).fields(library, file, fields, status);
    }
    bool clearMember(const std::string &library, const std::string &file, const std::string &member,
                     HostStatus &status) override
    {
        return OdbcCatalog(*odbc_).clearMember(library, file, member, status);
    }
    bool commit(HostStatus &status) override { return odbc_->commit(status); }
    bool listNames(const std::string &library, std::vector<std::string> &names, HostStatus &status) override
    {
        return OdbcCatalog(*odbc_).names(library, names, status);
    }
    // Its libraries are the server's, kept in no file the client names.
    bool holdsFile(const std::string &) const override { return false; }

private:
    // A prepare that failed on a table not found says whether its library is missing.
    template <typename Prepared> Prepared named(Prepared prepared, HostStatus &status)
    {
        if (!prepared)
            OdbcCatalog(*odbc_).nameMissingLibrary(status);
        return prepared;
    }

    // A driver may end the text at a NUL and run less than it says.
    static bool wholeText(const std::string &sql, HostStatus &status)
    {
        if (sql.find('\0') == std::string::npos)
            return true;
        status.fail(kOdbcError, "42000", "the statement holds a NUL character");
        return false;
    }

    // A driver may split the text at its semicolons and run every part (psqlODBC does).
    static bool oneStatement(const std::string &sql, HostStatus &status)
    {
        if (!secondStatement(sql, false) && !secondStatement(sql, true))
            return true;
        status.fail(kOdbcError, "42000", "only one statement may be prepared");
        return false;
    }

    // Whether text follows a semicolon outside quotes and comments. Hosts
    // differ in what they quote and comment, so both readings are taken:
    // the standard one, and MariaDB's (backslash escapes, "-- " with its
    // blank, /*! text that runs).
    static bool secondStatement(const std::string &sql, bool mariadb)
    {
        for (size_t i = 0; i < sql.size(); ++i) {
            const char c = sql[i];
            const std::string_view rest = std::string_view(sql).substr(i);
            if (c == '\'' || c == '"' || c == '`') {
                for (++i; i < sql.size() && sql[i] != c; ++i) {
                    if (mariadb && sql[i] == '\\')
                        ++i;
                }
            } else if (rest.starts_with("--")
                       && (!mariadb || rest.size() == 2 || std::isspace(uchar(rest[2])))) {
                i = std::min(sql.find('\n', i), sql.size());
            } else if (rest.starts_with("/*") && !(mariadb && rest.starts_with("/*!"))) {
                const size_t end = sql.find("*/", i + 2);
                i = end == std::string::npos ? sql.size() : end + 1;
            } else if (c == ';') {
                return sql.find_first_not_of(" \t\r\n;", i) != std::string::npos;
            }
        }
        return false;
    }
    static unsigned char uchar(char c) { return static_cast<unsigned char>(c); }

    std::string connection_;
    PasswordAsk ask_;
    std::shared_ptr<OdbcConnection> odbc_;
};

// What ODBC keeps out of a data source name. Braces would let DSN= carry
// the others, but a driver may read them as part of the name (psqlODBC
// does), so a name of none of them goes as it is.
constexpr char16_t kNotInDataSourceNames[] = u"[]{}(),;?*=!@\\";

}  // namespace

std::unique_ptr<HostSession> openOdbcSession(const HostSystem &system, const PasswordAsk &ask, HostStatus &)
{
    const QString dsn = system.value(QStringLiteral("dsn"));
    const QString connection =
        dsn.isEmpty() ? system.value(QStringLiteral("connection")) : QStringLiteral("DSN=") + dsn;
    return std::make_unique<OdbcSession>(connection.toStdString(), ask);
}

bool checkOdbcConnection(const QString &connection, QString &why)
{
    switch (visitOdbcAttributes(connection, [](const QString &key, const QString &) {
        return key.compare(QStringLiteral("PWD"), Qt::CaseInsensitive) != 0
               && key.compare(QStringLiteral("PASSWORD"), Qt::CaseInsensitive) != 0;
    })) {
    case OdbcAttributesEnd::Stopped:
        why = QStringLiteral("a password in connection is refused; keep it in the data source of odbc.ini");
        return false;
    case OdbcAttributesEnd::OpenBrace:
        why = QStringLiteral("connection has a value in braces that does not end");
        return false;
    case OdbcAttributesEnd::All:
        break;
    }
    return true;
}

bool checkOdbcDsn(const QString &dsn, QString &why)
{
    if (dsn.contains(u'=')) {
        why = QStringLiteral("dsn names a data source of odbc.ini; a connection string goes in connection");
        return false;
    }
    for (const QChar c : dsn) {
        if (std::u16string_view(kNotInDataSourceNames).find(c.unicode()) != std::u16string_view::npos) {
            why = QStringLiteral("dsn %1 holds %2, which no data source name may hold").arg(dsn, c);
            return false;
        }
    }
    return true;
}

}  // namespace keldor
