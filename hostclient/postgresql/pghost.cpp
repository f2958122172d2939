// The PostgreSQL host driver: library = schema, file = table, over libpq.
#include "pghost.h"

#include "pgcatalog.h"
#include "pgconnection.h"
#include "pgquery.h"
#include "pgstatement.h"

namespace keldor {

namespace {

// Keeps one PostgreSQL connection behind the host session interface and shares it with the queries
// and statements it prepares. Nothing can run before connect, which uses the conninfo and password
// callback kept since construction. Statement text passes the NUL check first and then goes to
// PgQuery or PgStatement, while catalog questions go to a PgCatalog made for the one call.
// Settings, commit and the transaction belong to the shared connection, so they affect all work
// prepared here.
class PgSession : public HostSession {
public:
    PgSession(std::string conninfo, int32_t textWidth, PasswordAsk ask)
        : conninfo_(std::move(conninfo)), ask_(std::move(ask)), connection_(std::make_shared<PgConnection>())
    {
        // Set before any query is prepared, because PgQuery::prepare reads the width from the
        // connection when it describes the columns.
        connection_->setTextWidth(textWidth);
    }
    // Queries, cursors and statements may outlive the session; closing
    // here rolls back what was not committed and leaves them failing.
    ~PgSession() override { connection_->close(); }

    bool connect(HostStatus &status) override { return connection_->connect(conninfo_, ask_, status); }
    void setOneTransaction(bool on) override { connection_->setOneTransaction(on); }
    void setLockWaitSeconds(int seconds) override { connection_->setLockWaitSeconds(seconds); }
    // A PgCursor asks the connection for the code page at each row, so a change also reaches a
    // cursor already open; a split copy is given it when opened.
    void setImageCodePage(const CodePage *codePage) override { connection_->setImageCodePage(codePage); }

    std::unique_ptr<HostQuery> prepareQuery(const std::string &sql, HostStatus &status) override
    {
        if (!wholeText(sql, status))
            return nullptr;
        // The query takes its own share of the connection object, which therefore stays valid
        // after the session is gone.
        return PgQuery::prepare(connection_, sql, status);
    }
    std::unique_ptr<HostStatement> prepareStatement(const std::string &sql, HostStatus &status) override
    {
        if (!wholeText(sql, status))
            return nullptr;
        return PgStatement::prepare(connection_, sql, status);
    }
    bool queryMembers(const std::string &library, const std::string &file, std::vector<MemberRow> &rows,
                      HostStatus &status) override
    {
        return PgCatalog(*connection_).members(library, file, rows, status);
    }
    bool queryFields(const std::string &library, const std::string &file,
                     std::vector<FieldDescription> &fields, HostStatus &status) override
    {
        return PgCatalog(*connection_).fields(library, file, fields, status);
    }
    bool clearMember(const std::string &library, const std::string &file, const std::string &member,
                     HostStatus &status) override
    {
        return PgCatalog(*connection_).clearMember(library, file, member, status);
    }
    bool listNames(const std::string &library, std::vector<std::string> &names, HostStatus &status) override
    {
        return PgCatalog(*connection_).names(library, names, status);
    }
    bool commit(HostStatus &status) override { return connection_->commit(status); }
    std::string hostVersion() const override
    {
        // 150008 is 15.8; before 10, 90624 is 9.6.24.
        const int version = connection_->serverVersion();
        // From 10 on there are two parts: 150008 / 10000 = 15 and 150008 % 10000 = 8. Before that
        // there are three: 90624 / 10000 = 9, 90624 / 100 % 100 = 6 and 90624 % 100 = 24.
        const std::string number =
            version >= 100000 ? std::to_string(version / 10000) + "." + std::to_string(version % 10000)
                              : std::to_string(version / 10000) + "." + std::to_string(version / 100 % 100)
                                    + "." + std::to_string(version % 100);
        return "PostgreSQL " + number;
    }
    // Its libraries are the server's, kept in no file the client names.
    bool holdsFile(const std::string &) const override { return false; }

private:
    // libpq sends a statement up to its first NUL: the server would run less
    // than the text says, and nobody would see what was dropped.
    static bool wholeText(const std::string &sql, HostStatus &status)
    {
        if (sql.find('\0') == std::string::npos)
            return true;
        // pgFaultOf sorts 42601 by its class 42 as Refused, like a syntax error the server reports
        // itself.
        status.fail(kPgServerError, "42601", "the statement holds a NUL character");
        return false;
    }

    std::string conninfo_;
    PasswordAsk ask_;
    std::shared_ptr<PgConnection> connection_;
};

}  // namespace

std::unique_ptr<HostSession> openPostgresSession(const HostSystem &system, const PasswordAsk &ask,
                                                 HostStatus &)
{
    // The status stays untouched here: a bad conninfo or an unreachable server shows only at
    // connect.
    return std::make_unique<PgSession>(system.value(QStringLiteral("conninfo")).toStdString(),
                                       system.textWidth(), ask);
}

}  // namespace keldor
