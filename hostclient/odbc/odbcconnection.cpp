// One ODBC connection as the ODBC driver uses it.
#include "odbcconnection.h"

#include "odbcattributes.h"

#include <QString>

#include <odbcinst.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

namespace keldor {

namespace {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t));

// The driver manager's own records when the driver left none.
constexpr char kNoDiagnostics[] = "the ODBC driver failed without saying why";

// "[unixODBC][Driver Manager]Data source name not found" as
// "Data source name not found [unixODBC][Driver Manager]": the reason
// first, the parts it passed through after it.
std::string reasonFirst(const std::string &text)
{
    size_t origin = 0;
    while (origin < text.size() && text[origin] == '[') {
        const size_t close = text.find(']', origin);
        if (close == std::string::npos)
            break;
        origin = close + 1;
    }
    const size_t reason = text.find_first_not_of(' ', origin);
    if (origin == 0 || reason == std::string::npos)
        return text;
    return text.substr(reason) + " " + text.substr(0, origin);
}

}  // namespace

std::u16string wideText(const std::string &utf8)
{
    return QString::fromStdString(utf8).toStdU16String();
}

namespace {

// connection with PWD={password} after it, braces in the password doubled.
std::u16string withPassword(const std::string &connection, const Secret &password)
{
    std::u16string text = wideText(connection);
    QString typed = QString::fromUtf8(password.c_str(), qsizetype(password.size()));
    text.reserve(text.size() + 8 + 2 * size_t(typed.size()));
    if (!text.empty() && text.back() != u';')
        text += u';';
    text += u"PWD={";
    for (const QChar c : std::as_const(typed)) {
        text += char16_t(c.unicode());
        if (c == u'}')
            text += u'}';
    }
    text += u'}';
    wipeBytes(typed.data(), size_t(typed.size()) * sizeof(QChar));
    return text;
}

// connection with what has the driver hand a query's rows over as they are
// fetched instead of holding the whole result first, whatever the data
// source or the text say (psqlODBC takes a repeated keyword's last value):
// psqlODBC's declare/fetch, whose FETCH brings a whole row array where that
// is more than Fetch. A driver ignores keywords it does not know (01S00).
// MariaDB's driver 3.1.15 has no such setting and keeps every result whole:
// its downloads go in chunks of the table's key (odbckeychunks.h).
std::string streamed(const std::string &connection)
{
    const bool ended = connection.empty() || connection.back() == ';';
    return connection + (ended ? "" : ";") + "UseDeclareFetch=1;Fetch=100";
}

// The user a connection text names (UID or USER), braces undone; empty when
// it names none, as a data source that keeps its user in odbc.ini.
QString userOf(const std::string &connection)
{
    QString user;
    visitOdbcAttributes(QString::fromStdString(connection),
                        [&user](const QString &key, const QString &value) {
                            if (key.compare(QStringLiteral("UID"), Qt::CaseInsensitive) != 0
                                && key.compare(QStringLiteral("USER"), Qt::CaseInsensitive) != 0)
                                return true;
                            user = value;
                            return false;
                        });
    return user;
}

// Whether the data source that connection names holds a password in
// odbc.ini, where its driver reads it (the connection text holds none: it
// is refused). A login refused with one is not asked again: the host's
// reason stands.
bool passwordGiven(const std::string &connection)
{
    QString dataSource;
    visitOdbcAttributes(QString::fromStdString(connection),
                        [&dataSource](const QString &key, const QString &value) {
                            if (key.compare(QStringLiteral("DSN"), Qt::CaseInsensitive) != 0)
                                return true;
                            dataSource = value;
                            return false;
                        });
    if (dataSource.isEmpty())
        return false;
    const QByteArray section = dataSource.toUtf8();
    for (const char *key : {"Password", "PWD"}) {  // the drivers' names for it, case ignored
        char value[2] = {};                        // its first character tells enough
        const int length =
            SQLGetPrivateProfileString(section.constData(), key, "", value, sizeof value, "odbc.ini");
        wipeBytes(value, sizeof value);
        if (length > 0)
            return true;
    }
    return false;
}

// A driver that quotes the connection text in its message quotes the password too.
void withoutPassword(std::string &message, const Secret &password)
{
    const std::string_view secret(password.c_str(), password.size());
    if (secret.empty())
        return;
    for (size_t at = message.find(secret); at != std::string::npos; at = message.find(secret, at))
        message.replace(at, secret.size(), "...");
}

}  // namespace

std::string utf8Text(const SQLWCHAR *text, size_t length)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(text), qsizetype(length)).toStdString();
}

SQLRETURN columnText(SQLHSTMT statement, SQLUSMALLINT column, std::string &text)
{
    SQLWCHAR value[1024] = {};
    SQLLEN length = 0;
    const SQLRETURN rc = SQLGetData(statement, column, SQL_C_WCHAR, value, sizeof value, &length);
    text = !SQL_SUCCEEDED(rc) || length < 0
               ? std::string()
               : utf8Text(value, std::min<size_t>(size_t(length) / sizeof(SQLWCHAR), std::size(value) - 1));
    return rc;
}

std::string columnText(SQLHSTMT statement, SQLUSMALLINT column)
{
    std::string text;
    columnText(statement, column, text);
    return text;
}

OdbcStatementHandle::~OdbcStatementHandle()
{
    if (handle_ != SQL_NULL_HSTMT)
        SQLFreeHandle(SQL_HANDLE_STMT, handle_);
}

OdbcConnection::~OdbcConnection()
{
    close();
}

bool OdbcConnection::driverConnect(std::u16string text, HostStatus &status)
{
    const bool done =
        checked(SQLDriverConnectW(dbc_, nullptr, reinterpret_cast<SQLWCHAR *>(text.data()),
                                  SQLSMALLINT(text.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
                SQL_HANDLE_DBC, dbc_, status);
    // It may hold a password.
    wipeBytes(text.data(), text.size() * sizeof(char16_t));
    return done;
}

bool OdbcConnection::connect(const std::string &connection, const PasswordAsk &ask, HostStatus &status)
{
    close();
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
        env_ = SQL_NULL_HENV;
        status.fail(kOdbcError, "HY001", "the ODBC driver manager cannot be started");
        return false;
    }
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!checked(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_HANDLE_ENV, env_, status)) {
        dbc_ = SQL_NULL_HDBC;
        return false;
    }
    SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(10), 0);
    // The driver's messages may quote the connection text; they are kept,
    // the text itself is never repeated by us.
    const std::string text = streamed(connection);
    bool done = driverConnect(wideText(text), status);
    // A login refused where no password was given: asked once, the
    // password only in this attempt's text.
    if (!done && status.sqlState == "28000" && ask.prompt && !passwordGiven(connection)) {
        Secret password;
        QString why;
        if (!ask.prompt->askPassword(ask.system, userOf(connection), password, why)) {
            status.fail(kOdbcError, "08001", status.message + "; " + why.toStdString());
        } else {
            done = driverConnect(withPassword(text, password), status);
            withoutPassword(status.message, password);
        }
    }
    if (!done) {
        status.sqlState = status.sqlState.starts_with("08") ? status.sqlState : "08001";
        close();
        return false;
    }
    connected_ = true;
    if (!readRules(status) || !setSessionRules(status))
        return false;
    // Before the one transaction begins, so that a refused probe leaves no trace in it.
    probeNarrowText();
    setOneTransaction(oneTransaction_);
    return true;
}

// The ODBC standard leaves the character set of SQL_C_CHAR to the driver;
// wide text converts on every value, at a cost. So the driver is asked to
// give back a literal holding letters of one, two, three and four bytes of
// UTF-8: exactly its UTF-8 bytes mean narrow text is UTF-8. A host without
// a bare SELECT, or any other answer, keeps wide text.
void OdbcConnection::probeNarrowText()
{
    static constexpr std::string_view kProbe = "a\u00e9\u20ac\U0001F600";  // as UTF-8 bytes
    narrowIsUtf8_ = false;
    OdbcStatementHandle statement;
    HostStatus ignored;  // any failure keeps wide text
    if (!newStatement(statement, ignored))
        return;
    std::u16string sql = wideText("SELECT '" + std::string(kProbe) + "'");
    char value[32] = {};
    SQLLEN length = 0;
    if (SQL_SUCCEEDED(
            SQLExecDirectW(statement.get(), reinterpret_cast<SQLWCHAR *>(sql.data()), SQLINTEGER(sql.size())))
        && SQL_SUCCEEDED(SQLFetch(statement.get()))
        && SQL_SUCCEEDED(SQLGetData(statement.get(), 1, SQL_C_CHAR, value, sizeof value, &length)))
        narrowIsUtf8_ = length == SQLLEN(kProbe.size()) && kProbe == std::string_view(value, kProbe.size());
}

bool OdbcConnection::readRules(HostStatus &status)
{
    SQLWCHAR text[16] = {};
    SQLSMALLINT length = 0;
    if (!checked(SQLGetInfoW(dbc_, SQL_IDENTIFIER_QUOTE_CHAR, text, sizeof text, &length), SQL_HANDLE_DBC,
                 dbc_, status))
        return false;
    // A blank quote character: the host delimits no identifiers.
    quote_ = utf8Text(text, size_t(length) / sizeof(SQLWCHAR));
    if (quote_ == " ")
        quote_.clear();
    if (!checked(SQLGetInfoW(dbc_, SQL_SEARCH_PATTERN_ESCAPE, text, sizeof text, &length), SQL_HANDLE_DBC,
                 dbc_, status))
        return false;
    patternEscape_ = utf8Text(text, size_t(length) / sizeof(SQLWCHAR));
    SQLUINTEGER catalogUsage = 0, schemaUsage = 0;
    if (!checked(SQLGetInfoW(dbc_, SQL_IDENTIFIER_CASE, &identifierCase_, 0, nullptr), SQL_HANDLE_DBC, dbc_,
                 status)
        || !checked(SQLGetInfoW(dbc_, SQL_CATALOG_USAGE, &catalogUsage, 0, nullptr), SQL_HANDLE_DBC, dbc_,
                    status)
        || !checked(SQLGetInfoW(dbc_, SQL_SCHEMA_USAGE, &schemaUsage, 0, nullptr), SQL_HANDLE_DBC, dbc_,
                    status))
        return false;
    // A host with schemas keeps its files in them; one without (MariaDB) in
    // its catalogs, the databases.
    libraryIsCatalog_ = schemaUsage == 0 && (catalogUsage & SQL_CU_DML_STATEMENTS) != 0;
    SQLWCHAR dbms[64] = {};
    if (!checked(SQLGetInfoW(dbc_, SQL_DBMS_NAME, dbms, sizeof dbms, &length), SQL_HANDLE_DBC, dbc_, status))
        return false;
    dbmsName_ = utf8Text(dbms, std::min<size_t>(size_t(length) / sizeof(SQLWCHAR), std::size(dbms) - 1));
    applyLockWait();
    return true;
}

bool OdbcConnection::setSessionRules(HostStatus &status)
{
    // A lax sql_mode turns a value that does not fit into another one with
    // a warning; the session's writes are refused instead, as on the other
    // hosts. TIMESTAMP values are instants, read and written in UTC so that
    // the hour a summer time repeats keeps both of its instants.
    if (mysqlFamily())
        return run("SET SESSION sql_mode = CONCAT_WS(',', NULLIF(@@SESSION.sql_mode, ''),"
                   " 'STRICT_ALL_TABLES,NO_ZERO_DATE,NO_ZERO_IN_DATE,ERROR_FOR_DIVISION_BY_ZERO'),"
                   " SESSION time_zone = '+00:00'",
                   status);
    // timestamptz likewise; the libpq driver's sessions are in UTC too.
    if (dbmsName_ == "PostgreSQL")
        return run("SET TimeZone TO 'UTC'", status);
    return true;
}

std::string OdbcConnection::dbmsVersion() const
{
    SQLWCHAR version[64] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfoW(dbc_, SQL_DBMS_VER, version, sizeof version, &length)))
        return dbmsName_;
    std::string text =
        utf8Text(version, std::min<size_t>(size_t(length) / sizeof(SQLWCHAR), std::size(version) - 1));
    // "10.11.6-MariaDB-0+deb12u1", "15.8 (Debian 15.8-0+deb12u1)": the number is enough.
    text = text.substr(0, text.find_first_of(" -"));
    return text.empty() ? dbmsName_ : dbmsName_ + " " + text;
}

void OdbcConnection::setLockWaitSeconds(int seconds)
{
    lockWaitSeconds_ = seconds;
    if (connected_)
        applyLockWait();
}

void OdbcConnection::applyLockWait()
{
    // ODBC has no lock wait of its own, and a query timeout would end long
    // reads too: PostgreSQL's setting, which waits for ever on 0, so no
    // wait at all becomes the shortest one.
    if (lockWaitSeconds_ < 0 || dbmsName_ != "PostgreSQL")
        return;
    constexpr int maxSeconds = INT32_MAX / 1000;
    const int milliseconds = lockWaitSeconds_ == 0 ? 1 : std::min(lockWaitSeconds_, maxSeconds) * 1000;
    HostStatus ignored;  // the host then waits as it does
    const bool set = run("SET lock_timeout = " + std::to_string(milliseconds), ignored);
    // Ended at once, so that no rollback of the work to come undoes it, nor
    // a refusal leaves that work a failed transaction.
    if (oneTransaction_ && !written_ && !reading_)
        endTransaction(set ? SQL_COMMIT : SQL_ROLLBACK, ignored);
}

void OdbcConnection::setOneTransaction(bool on)
{
    oneTransaction_ = on;
    if (connected_)
        SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_OFF : SQL_AUTOCOMMIT_ON), 0);
}

bool OdbcConnection::newStatement(OdbcStatementHandle &statement, HostStatus &status)
{
    if (!connected(status))
        return false;
    if (checked(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, statement.out()), SQL_HANDLE_DBC, dbc_, status))
        return true;
    *statement.out() = SQL_NULL_HSTMT;
    return false;
}

bool OdbcConnection::run(const std::string &sql, HostStatus &status)
{
    OdbcStatementHandle statement;
    if (!newStatement(statement, status))
        return false;
    std::u16string text = wideText(sql);
    return checked(
        SQLExecDirectW(statement.get(), reinterpret_cast<SQLWCHAR *>(text.data()), SQLINTEGER(text.size())),
        SQL_HANDLE_STMT, statement.get(), status);
}

bool OdbcConnection::commit(HostStatus &status)
{
    if (!connected(status))
        return false;
    if (!finishPending(status)) {
        rollBack();
        return false;
    }
    endRead();
    if (!oneTransaction_)
        return true;
    written_ = false;
    if (endTransaction(SQL_COMMIT, status))
        return true;
    rollBack();
    return false;
}

void OdbcConnection::rollBack()
{
    HostStatus ignored;  // nobody could act on a failed rollback; the server ends the work itself
    rollBack(ignored);
}

bool OdbcConnection::rollBack(HostStatus &status)
{
    pending_ = nullptr;
    written_ = false;
    return connected(status) && endTransaction(SQL_ROLLBACK, status);
}

bool OdbcConnection::beginWrite(HostStatus &status)
{
    if (!connected(status))
        return false;
    endRead();
    if (oneTransaction_ && !written_ && !savepointsProbed_)
        probeSavepoints();
    written_ = true;
    return true;
}

void OdbcConnection::probeSavepoints()
{
    savepointsProbed_ = true;
    HostStatus ignored;  // a host without them has a refused array named as a whole
    savepoints_ =
        run("SAVEPOINT tarnwell_probe", ignored) && run("RELEASE SAVEPOINT tarnwell_probe", ignored);
    // Nothing is written yet; a refusal may have spoilt the transaction.
    if (!savepoints_)
        endTransaction(SQL_ROLLBACK, ignored);
}

bool OdbcConnection::beginRead(bool &own, HostStatus &status)
{
    own = false;
    if (!connected(status) || !finishPending(status))
        return false;
    // Work already written stays in its transaction; the query reads in it.
    if (written_ || reading_)
        return true;
    // Nothing to lose: the catalog look-ups before are ended, so that the
    // read-only transaction starts with the query.
    if ((oneTransaction_ && !endTransaction(SQL_COMMIT, status))
        || !setAccessMode(SQL_MODE_READ_ONLY, status))
        return false;
    reading_ = own = true;
    if (!oneTransaction_)
        return true;
    // Some drivers take the access mode as a hint only; the host's own statement binds.
    OdbcStatementHandle statement;
    if (!newStatement(statement, status))
        return false;
    std::u16string sql = wideText("SET TRANSACTION READ ONLY");
    HostStatus refused;
    if (!checked(
            SQLExecDirectW(statement.get(), reinterpret_cast<SQLWCHAR *>(sql.data()), SQLINTEGER(sql.size())),
            SQL_HANDLE_STMT, statement.get(), refused)
        && !refused.sqlState.starts_with("42")) {  // a host without the statement has the access mode alone
        status = refused;
        return false;
    }
    return true;
}

void OdbcConnection::endRead()
{
    if (!reading_)
        return;
    reading_ = false;
    HostStatus ignored;  // a read-only transaction holds nothing to keep
    if (oneTransaction_)
        endTransaction(SQL_COMMIT, ignored);
    setAccessMode(SQL_MODE_READ_WRITE, ignored);
}

void OdbcConnection::clearPending(OdbcPending *pending)
{
    if (pending_ == pending)
        pending_ = nullptr;
}

bool OdbcConnection::finishPending(HostStatus &status)
{
    OdbcPending *pending = std::exchange(pending_, nullptr);
    return !pending || pending->finish(status);
}

bool OdbcConnection::checked(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, HostStatus &status) const
{
    if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) {
        status.sqlCode = 0;
        status.sqlState = kSuccessState;
        status.message.clear();
        return true;
    }
    failWithDiagnostics(type, handle, status);
    return false;
}

void OdbcConnection::failWithDiagnostics(SQLSMALLINT type, SQLHANDLE handle, HostStatus &status) const
{
    std::string state, message;
    SQLINTEGER firstNative = 0;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR recordState[6] = {};
        SQLWCHAR text[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, record, recordState, &native, text,
                                          SQLSMALLINT(sizeof text / sizeof *text), &length)))
            break;
        if (record == 1) {
            state = utf8Text(recordState, 5);
            firstNative = native;
        }
        const size_t chars = std::min<size_t>(size_t(length), sizeof text / sizeof *text - 1);
        message += (message.empty() ? "" : "; ") + reasonFirst(utf8Text(text, chars));
    }
    if (message.empty())
        message = kNoDiagnostics;
    status.fail(firstNative > 0 ? -firstNative : kOdbcError, state.empty() ? "HY000" : state,
                std::move(message));
}

std::string OdbcConnection::folded(const std::string &name) const
{
    std::string result = name;
    for (char &c : result) {
        if (identifierCase_ == SQL_IC_UPPER && c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        else if (identifierCase_ == SQL_IC_LOWER && c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return result;
}

bool OdbcConnection::sameName(const std::string &kept, const std::string &name) const
{
    if (identifierCase_ == SQL_IC_SENSITIVE)
        return kept == name;
    // Folded or mixed, the host reads an unquoted name without regard to ASCII case.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return kept.size() == name.size()
           && std::equal(kept.begin(), kept.end(), name.begin(),
                         [&](char a, char b) { return lower(a) == lower(b); });
}

std::string OdbcConnection::quotedAsIs(const std::string &plain) const
{
    if (quote_.empty())
        return plain;
    std::string result = quote_;
    for (size_t i = 0; i < plain.size(); ++i) {
        result += plain[i];
        if (plain.compare(i, quote_.size(), quote_) == 0)
            result += quote_;
    }
    return result + quote_;
}

bool OdbcConnection::connected(HostStatus &status) const
{
    if (connected_)
        return true;
    status.fail(kOdbcError, "08003", "there is no connection to the host");
    return false;
}

bool OdbcConnection::endTransaction(SQLSMALLINT completion, HostStatus &status)
{
    return checked(SQLEndTran(SQL_HANDLE_DBC, dbc_, completion), SQL_HANDLE_DBC, dbc_, status);
}

bool OdbcConnection::setAccessMode(SQLULEN mode, HostStatus &status)
{
    return checked(SQLSetConnectAttr(dbc_, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(mode), 0),
                   SQL_HANDLE_DBC, dbc_, status);
}

void OdbcConnection::close()
{
    if (connected_) {
        rollBack();
        SQLDisconnect(dbc_);
    }
    connected_ = false;
    if (dbc_ != SQL_NULL_HDBC)
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    if (env_ != SQL_NULL_HENV)
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    dbc_ = SQL_NULL_HDBC;
    env_ = SQL_NULL_HENV;
}

}  // namespace keldor
