// One ODBC connection as the ODBC driver uses it: its handles, the host's
// rules asked of the driver (quoting, case, where a library lives), the one
// transaction of its work, and every diagnostic record turned into host status.
#pragma once

#include "hostdriver.h"
#include "passwordprompt.h"

#include <sql.h>
#include <sqlext.h>

#include <string>

namespace keldor {

constexpr int32_t kOdbcError = -1;  // the driver or its host refused the call, with no native code

// UTF-8 text as the driver's wide characters, and back.
std::u16string wideText(const std::string &utf8);
std::string utf8Text(const SQLWCHAR *text, size_t length);
// A column of the fetched row as UTF-8 text, empty for NULL, cut at 1,023
// characters (names, types and messages of the host's catalog).
SQLRETURN columnText(SQLHSTMT statement, SQLUSMALLINT column, std::string &text);
// The same, empty also where the column cannot be read.
std::string columnText(SQLHSTMT statement, SQLUSMALLINT column);

// Work that the connection must finish before it commits (rows not yet sent).
class OdbcPending {
public:
    virtual bool finish(HostStatus &status) = 0;

protected:
    ~OdbcPending() = default;
};

class OdbcStatementHandle {
public:
    OdbcStatementHandle() = default;
    ~OdbcStatementHandle();
    OdbcStatementHandle(const OdbcStatementHandle &) = delete;
    OdbcStatementHandle &operator=(const OdbcStatementHandle &) = delete;
    SQLHSTMT get() const { return handle_; }
    SQLHSTMT *out() { return &handle_; }

private:
    SQLHSTMT handle_ = SQL_NULL_HSTMT;
};

class OdbcConnection {
public:
    OdbcConnection() = default;
    ~OdbcConnection();
    OdbcConnection(const OdbcConnection &) = delete;
    OdbcConnection &operator=(const OdbcConnection &) = delete;

    // connection is an ODBC connection string (DSN=... or DRIVER=...). A
    // login the host refuses (28000) is tried once more with a password
    // asked through ask.
    bool connect(const std::string &connection, const PasswordAsk &ask, HostStatus &status);
    void setOneTransaction(bool on);
    bool oneTransaction() const { return oneTransaction_; }
    // How long the host waits for a lock held by another job, where the
    // host has a statement for it that the connection knows; elsewhere the
    // host waits as it does.
    void setLockWaitSeconds(int seconds);
    void setImageCodePage(const CodePage *codePage) { imageCodePage_ = codePage; }
    const CodePage *imageCodePage() const { return imageCodePage_; }

    // A new statement handle; false with status failed.
    bool newStatement(OdbcStatementHandle &statement, HostStatus &status);
    // sql run at once on a statement of its own, for its effect.
    bool run(const std::string &sql, HostStatus &status);
    // Finishes pending work first; whatever fails rolls the work back.
    bool commit(HostStatus &status);
    void rollBack();
    // rollBack, false with status failed where the host did not roll back.
    bool rollBack(HostStatus &status);
    // The next statement changes data: a read-only transaction must end first.
    bool beginWrite(HostStatus &status);
    // Whether the open transaction was given changes.
    bool written() const { return written_; }
    // Whether the host takes SAVEPOINT and RELEASE SAVEPOINT: tried at the
    // connection's first change, while its transaction holds none to lose.
    bool savepoints() const { return savepoints_; }
    // A read-only transaction of its own for a query, when nothing was written yet.
    bool beginRead(bool &own, HostStatus &status);
    void endRead();

    void setPending(OdbcPending *pending) { pending_ = pending; }
    void clearPending(OdbcPending *pending);
    bool finishPending(HostStatus &status);

    // rc checked: SQL_SUCCESS and SQL_SUCCESS_WITH_INFO pass, anything else
    // fails status with every diagnostic record of handle.
    bool checked(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, HostStatus &status) const;
    // status failed with every diagnostic record of handle, as checked fails it.
    void failWithDiagnostics(SQLSMALLINT type, SQLHANDLE handle, HostStatus &status) const;

    // name as the host keeps it, quoted as an identifier.
    std::string quotedAsIs(const std::string &name) const;
    // name as the host folds an unquoted name.
    std::string folded(const std::string &name) const;
    // Whether a name the host keeps matches name as the host reads an unquoted one.
    bool sameName(const std::string &kept, const std::string &name) const;
    SQLHDBC handle() const { return dbc_; }
    const std::string &dbmsName() const { return dbmsName_; }  // as SQL_DBMS_NAME gives it
    // The host's name and version as the driver reports them (SQL_DBMS_NAME,
    // SQL_DBMS_VER up to its build's suffix), such as "MariaDB 10.11.6".
    std::string dbmsVersion() const;
    bool libraryIsCatalog() const { return libraryIsCatalog_; }
    // The driver gives and takes SQL_C_CHAR text as UTF-8: no wide text needed.
    bool narrowIsUtf8() const { return narrowIsUtf8_; }
    const std::string &patternEscape() const { return patternEscape_; }
    // MariaDB or MySQL, whose catalog and session settings are their own.
    bool mysqlFamily() const { return dbmsName_ == "MariaDB" || dbmsName_ == "MySQL"; }

private:
    // text is wiped after the call.
    bool driverConnect(std::u16string text, HostStatus &status);
    bool connected(HostStatus &status) const;
    bool readRules(HostStatus &status);
    bool setSessionRules(HostStatus &status);
    void probeNarrowText();
    bool endTransaction(SQLSMALLINT completion, HostStatus &status);
    bool setAccessMode(SQLULEN mode, HostStatus &status);
    void applyLockWait();
    void probeSavepoints();
    void close();

    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    bool connected_ = false;
    bool oneTransaction_ = true;
    bool written_ = false;  // the open transaction changed data
    bool reading_ = false;  // a read-only transaction is open
    const CodePage *imageCodePage_ = nullptr;
    OdbcPending *pending_ = nullptr;
    std::string quote_ = "\"";
    SQLUSMALLINT identifierCase_ = SQL_IC_SENSITIVE;
    bool libraryIsCatalog_ = false;
    std::string dbmsName_;      // as SQL_DBMS_NAME gives it
    int lockWaitSeconds_ = -1;  // below 0: none set
    bool narrowIsUtf8_ = false;
    bool savepoints_ = false;
    bool savepointsProbed_ = false;
    std::string patternEscape_;
};

}  // namespace keldor
