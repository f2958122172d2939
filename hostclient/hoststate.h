// The state the automation objects share, so that they may be released in
// any order: a Request, Catalog or FileMaintenance keeps the session of its
// connection alive.
#pragma once

#include "codepage.h"
#include "hostblocks.h"
#include "hostdriver.h"
#include "recordimage.h"

#include <QString>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace keldor {

// kSuccessState made once: every call that succeeds sets it.
inline const QString &successState()
{
    static const QString state = QLatin1String(kSuccessState);
    return state;
}

struct SqlCaState {
    int32_t sqlCode = 0;
    QString sqlState = successState();
    const char *module = nullptr;  // the call's name, a literal: kept without a copy for every call
    int16_t errml = 0;
    int32_t errd[6] = {0, 0, 0, 0, 0, 0};

    void set(const char *call, int32_t code, const QString &state, qsizetype textLength, int32_t rows)
    {
        sqlCode = code;
        // Mostly the state there already, from the same literal: not copied then.
        if (sqlState.constData() != state.constData() || sqlState.size() != state.size())
            sqlState = state;
        module = call;
        errml = int16_t(std::min<qsizetype>(textLength, 32767));
        std::fill(std::begin(errd), std::end(errd), 0);
        errd[2] = rows;
    }
};

struct FormatState {
    std::vector<FieldDescription> fields;
    bool pcConversion = true;
};

struct ParameterFormatState {
    std::vector<FieldDescription> fields;
};

struct RequestState;

struct ConnectionState {
    QString systemName;
    std::optional<CodePage> codePage;  // outlives the session, which points to it
    std::unique_ptr<HostSession> session;
    HostFaultOf faultOf = nullptr;  // the session's driver's
    bool connected = false;
    std::shared_ptr<SqlCaState> sqlca;
    std::optional<std::vector<FieldDescription>> lastResult;
    std::vector<std::weak_ptr<RequestState>> requests;

    const CodePage *imageCodePage(const FormatState &format) const
    {
        return format.pcConversion ? &*codePage : nullptr;
    }
};

struct RequestState {
    std::shared_ptr<ConnectionState> connection;  // first: the session outlives the host objects
    std::shared_ptr<FormatState> format;
    std::shared_ptr<SqlCaState> sqlca;
    std::shared_ptr<ParameterFormatState> parameterFormat;
    std::map<QString, std::unique_ptr<HostQuery>> queries;
    std::map<QString, CursorState> cursors;  // after queries: cursors go first
    std::map<QString, std::unique_ptr<HostStatement>> statements;
    Block block;

    QString describedStatement;
    HostStatement *described = nullptr;  // statements' entry of describedStatement, not looked up a row
    std::vector<FieldDescription> parameters;
    std::vector<ParameterValue> values;
    bool valuesSet = false;
    int32_t items = 0;
    int64_t nextLine = 0;  // told for the next item, 0 untold
    // Where an item's line stops following its count: (item, line) pairs, so
    // that a million one-line items keep one.
    std::vector<std::pair<int64_t, int64_t>> itemLines;

    int64_t lineOf(int64_t item) const
    {
        auto after = std::upper_bound(itemLines.begin(), itemLines.end(), std::pair(item, INT64_MAX));
        if (after == itemLines.begin())
            return item;
        --after;
        return after->second + (item - after->first);
    }

    std::shared_ptr<SqlCaState> reportTo() const
    {
        return sqlca ? sqlca : connection ? connection->sqlca : nullptr;
    }

    void close()
    {
        cursors.clear();
        queries.clear();
        statements.clear();
        block = Block();
        describedStatement.clear();
        described = nullptr;
        parameters.clear();
        values.clear();
        valuesSet = false;
    }
};

struct CatalogState {
    std::shared_ptr<ConnectionState> connection;
    std::shared_ptr<FormatState> format;
    bool ready = false;
    std::string data;
    int32_t rows = 0;
};

}  // namespace keldor
