// Failures of the SQLite library as HostStatus failures.
#include "sqliteerrors.h"

namespace keldor {

namespace {

std::string lockedText(const std::set<std::string> &libraries, const char *hostText)
{
    // Libraries A and B give "host libraries A, B are locked by another job (...)"; an empty set
    // gives the text without names.
    std::string names;
    for (const std::string &library : libraries)
        names += (names.empty() ? "" : ", ") + library;
    std::string text;
    if (libraries.empty())
        text = "a host library is locked";
    else if (libraries.size() == 1)
        text = "host library " + names + " is locked";
    else
        text = "host libraries " + names + " are locked";
    return text + " by another job (" + hostText + ")";
}

std::string errorState(int code, const std::string &text)
{
    // The low byte is the primary code, so an extended one such as SQLITE_BUSY_SNAPSHOT (517 = 2 *
    // 256 + 5) sorts with SQLITE_BUSY (5).
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return "57033";
    case SQLITE_CONSTRAINT:
        // The kind of constraint is only in the extended code, so callers must pass that one. A
        // bare SQLITE_CONSTRAINT, or a kind not listed, ends as 23000.
        switch (code) {
        case SQLITE_CONSTRAINT_UNIQUE:
        case SQLITE_CONSTRAINT_PRIMARYKEY:
            return "23505";
        case SQLITE_CONSTRAINT_NOTNULL:
            return "23502";
        case SQLITE_CONSTRAINT_FOREIGNKEY:
            return "23503";
        case SQLITE_CONSTRAINT_CHECK:
            return "23514";
        default:
            return "23000";
        }
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
    case SQLITE_PROTOCOL:
        return "58030";
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return "42501";
    case SQLITE_TOOBIG:
        return "54000";
    case SQLITE_ERROR:
        // SQLite has no SQLSTATE; its texts for these are stable.
        if (text.starts_with("no such table"))
            return "42704";
        if (text.starts_with("no such column"))
            return "42703";
        // The words "syntax error" come after the offending token, as in near "ORDER": syntax
        // error, so the whole text is searched.
        if (text.find("syntax error") != std::string::npos || text.starts_with("incomplete input")
            || text.starts_with("unrecognized token"))
            return "42601";
        return "HY000";
    default:
        return "HY000";
    }
}

}  // namespace

void failHost(HostStatus &status, sqlite3 *db, int code, const std::set<std::string> &libraries)
{
    // sqlite3_errmsg tells of the latest call on the connection, so failHost must run before
    // another one is made. Without a connection the text comes from the code alone.
    std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    // The state is drawn from SQLite's own text, before a lock message replaces it.
    const std::string state = errorState(code, text);
    if (state == "57033")
        text = lockedText(libraries, text.c_str());
    // SqlCode is the negated primary code: a unique violation, 2067 = 8 * 256 + 19, gives -19.
    status.fail(-(code & 0xff), state, std::move(text));
}

}  // namespace keldor
