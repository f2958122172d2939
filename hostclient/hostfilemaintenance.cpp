// FileMaintenance: clears a member within the connection's transaction.
#include "hostcomponent.h"
#include "hostreport.h"

namespace keldor {

// Takes the state of an open connection in Create, then has that connection's session clear a
// named member in ClearMember. ClearMember is refused until a Create has succeeded, and while the
// connection is not connected.
int32_t HostFileMaintenance::Create(Connection &connection, ErrorList &errors)
{
    const auto *hostConnection = dynamic_cast<HostConnection *>(&connection);
    // Null for a connection of another component or one not open; the refusal then reaches the
    // error list alone.
    const auto sqlca = hostConnection && hostConnection->state() ? hostConnection->state()->sqlca : nullptr;
    return reported(errors, sqlca, "FileMaintenance.Create", [&](Report &report) {
        if (!hostConnection)
            return report.refuseForeign();
        if (!hostConnection->state())
            return report.refuse(HostFault::Sequence, QStringLiteral("the connection is not open"));
        // Set only after both checks, so a refused Create keeps the earlier connection.
        connection_ = hostConnection->state();
        return report.succeed();
    });
}

int32_t HostFileMaintenance::ClearMember(QString &library, QString &file, QString &member, ErrorList &errors)
{
    return reportedOnSession(errors, connection_ ? connection_->sqlca : nullptr,
                             "FileMaintenance.ClearMember", connection_,
                             [&](Report &report, HostSession &session) {
                                 HostStatus status;
                                 if (!session.clearMember(utf8(library), utf8(file), utf8(member), status))
                                     return report.hostFailed(connection_->faultOf(status), status);
                                 // The row count can be read as SqlErrd(3).
                                 return report.succeed(status.rowsAffected);
                             });
}

}  // namespace keldor
