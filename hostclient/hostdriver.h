// The seam between the automation objects and one kind of host system.
//
// A host driver (one entry of hostdrivers.cpp) opens a HostSession per connection and
// answers queries, catalog lookups and inserts in the host's own terms; the
// automation objects above it turn that into blocks, catalog results and
// codes. Texts are UTF-8 unless they are record images.
#pragma once

#include "codepage.h"
#include "failureplace.h"
#include "hostfault.h"
#include "recordimage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace keldor {

// Outcome of a host call. On failure sqlCode is negative, sqlState the
// host's SQLSTATE and message the host's own text.
struct HostStatus {
    int32_t sqlCode = 0;
    std::string sqlState = kSuccessState;
    std::string message;
    // The field a value failure is of, "field N (NAME)": the automation
    // objects tell it after the message, with its row or item.
    std::string field;
    int32_t rowsAffected = 0;  // rows fetched, inserted or removed by the call
    // A statement's failure learnt later than its execution: the executions
    // it belongs to, counted from 1 (item to lastItem), which its message
    // leaves to the caller to name; 0 for the call's own.
    int64_t item = 0;
    int64_t lastItem = 0;

    bool failed() const { return sqlCode < 0; }
    void fail(int32_t code, std::string state, std::string text)
    {
        sqlCode = code < 0 ? code : -1;
        sqlState = std::move(state);
        message = std::move(text);
        field.clear();
        item = lastItem = 0;
    }
    // A value of field index (from 0) that failed for why.
    void failField(int32_t code, std::string state, size_t index, const std::string &name, std::string why)
    {
        fail(code, std::move(state), std::move(why));
        field = fieldPlace(index, name);
    }
};

// How a driver sorts a failure of its own into a fault kind.
using HostFaultOf = HostFault (*)(const HostStatus &status);

class HostCursor {
public:
    enum class Step { Row, End, Failed };
    virtual ~HostCursor() = default;
    virtual const std::vector<FieldDescription> &fields() const = 0;
    // Appends the record image of the next row to image. A value that does
    // not fit its image fails with a message naming the field.
    virtual Step next(std::string &image, HostStatus &status) = 0;
};

class HostQuery {
public:
    virtual ~HostQuery() = default;
    virtual std::unique_ptr<HostCursor> open(HostStatus &status) = 0;
    // The host planner's estimate of the rows the query gives; -1 where the
    // host makes none.
    virtual int64_t estimatedRows() const { return -1; }
};

// A prepared statement with parameter markers (the upload's INSERT).
class HostStatement {
public:
    virtual ~HostStatement() = default;
    // One description per marker, of the column the marker fills.
    virtual const std::vector<FieldDescription> &parameters() const = 0;
    virtual bool execute(const std::vector<ParameterValue> &values, HostStatus &status) = 0;
    // Ends what the statement still holds of its executions, so that a row
    // the host refuses is told before the commit.
    virtual bool finish(HostStatus &) { return true; }
};

struct MemberRow {
    std::string library;
    std::string file;
    std::string member;
};

// One connection to one host system. Destroying a session that was not
// committed rolls its work back.
class HostSession {
public:
    virtual ~HostSession() = default;
    virtual bool connect(HostStatus &status) = 0;
    // true: all work up to commit() is one transaction; false: each
    // statement commits at once.
    virtual void setOneTransaction(bool on) = 0;
    virtual void setLockWaitSeconds(int seconds) = 0;
    // Record images of character data come in this code page; nullptr keeps
    // the host's own UTF-8.
    virtual void setImageCodePage(const CodePage *codePage) = 0;

    // One statement only; text after it is refused.
    virtual std::unique_ptr<HostQuery> prepareQuery(const std::string &sql, HostStatus &status) = 0;
    virtual std::unique_ptr<HostStatement> prepareStatement(const std::string &sql, HostStatus &status) = 0;
    // Names are matched as the host matches unquoted names; values are bound,
    // never pasted into SQL. An unknown library or file fails.
    virtual bool queryMembers(const std::string &library, const std::string &file,
                              std::vector<MemberRow> &rows, HostStatus &status) = 0;
    virtual bool queryFields(const std::string &library, const std::string &file,
                             std::vector<FieldDescription> &fields, HostStatus &status) = 0;
    // The member name may carry the blanks that pad its catalog field.
    virtual bool clearMember(const std::string &library, const std::string &file, const std::string &member,
                             HostStatus &status) = 0;
    // Names for completing a LIBRARY.FILE text, sorted: with library empty
    // the libraries, else the files of that library (matched as above; an
    // unknown one has none). Only names the host reads unquoted are listed.
    // A driver that cannot list its catalog answers none and succeeds.
    virtual bool listNames(const std::string &library, std::vector<std::string> &names,
                           HostStatus &status) = 0;
    virtual bool commit(HostStatus &status) = 0;
    // The kind of host and its version as its users name them, such as
    // "PostgreSQL 15.8". Asked after connect.
    virtual std::string hostVersion() const = 0;
    // Whether path (in the file system's encoding), links followed, is one
    // of the files the session's libraries live in, or the name of a
    // journal such a library may yet make. Asked after connect.
    virtual bool holdsFile(const std::string &path) const = 0;
};

}  // namespace keldor
