// What one call of an automation object reports to: its ErrorList, as a
// "KLDnnnn text" message, and the SqlCa of its connection.
#pragma once

#include "hostcomponent.h"
#include "hostfault.h"
#include "hoststate.h"

#include <memory>
#include <typeinfo>

namespace keldor {

class Report {
public:
    Report(ErrorList &errors, std::shared_ptr<SqlCaState> sqlca, const char *call)
        : list_(hostList(errors)), sqlca_(std::move(sqlca)), call_(call)
    {}

    bool usable() const { return list_ != nullptr; }

    int32_t refuse(HostFault fault, const QString &text);
    int32_t refuseForeign();
    // The host's text, then where it failed: the row or item, the status's
    // field, then system (" (host system NAME)").
    int32_t hostFailed(HostFault fault, const HostStatus &status, const std::string &where = {},
                       const QString &system = {});
    int32_t succeed(int32_t rows = 0);

private:
    // Our own list, the type compared before a cast: a report is made for every call of every item.
    static HostErrorList *hostList(ErrorList &errors)
    {
        if (typeid(errors) == typeid(HostErrorList))
            return static_cast<HostErrorList *>(&errors);
        return dynamic_cast<HostErrorList *>(&errors);
    }

    int32_t failed(int id, int32_t sqlCode, const QString &state, const QString &text);

    HostErrorList *list_;
    std::shared_ptr<SqlCaState> sqlca_;
    const char *call_;
};

// Where a connection's failure happened, after its reason: " (host system NAME)".
QString onSystem(const QString &name);

// Runs body(report) for one call, or refuses the call when errors is the
// list of another component.
template <typename Body>
int32_t reported(ErrorList &errors, std::shared_ptr<SqlCaState> sqlca, const char *call, Body body)
{
    Report report(errors, std::move(sqlca), call);
    if (!report.usable())
        return report.refuseForeign();
    return body(report);
}

// The session of a connected connection; nullptr with code set (and
// reported) otherwise.
HostSession *connectedSession(const std::shared_ptr<ConnectionState> &connection, Report &report,
                              int32_t &code);

// reported() for a call that needs the session of a connected connection:
// runs body(report, session), or refuses the call.
template <typename Body>
int32_t reportedOnSession(ErrorList &errors, std::shared_ptr<SqlCaState> sqlca, const char *call,
                          const std::shared_ptr<ConnectionState> &connection, Body body)
{
    return reported(errors, std::move(sqlca), call, [&](Report &report) {
        int32_t code = 0;
        HostSession *session = connectedSession(connection, report, code);
        return session ? body(report, *session) : code;
    });
}

// Hands out a result's record images into the caller's buffer.
int32_t copyResult(const std::string &data, int32_t rows, QByteArray &buffer, int32_t &length, int32_t &count,
                   Report &report);

inline std::string utf8(const QString &text)
{
    return text.toStdString();
}

}  // namespace keldor
