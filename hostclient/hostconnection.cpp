// Connection: opens a configured host system through its driver, connects,
// and commits at Disconnect.
#include "hostcomponent.h"
#include "hostdrivers.h"
#include "hostreport.h"
#include "hostsystems.h"

#include <QFile>

namespace keldor {

// Takes a connection from a configured system name to a committed end: Open builds the session,
// Connect brings it up, and Disconnect commits and drops it, after which Open is needed again.
// Everything but the prompt and two settings lives in one shared state, which other objects can
// hold as well. Each failure goes through a report, sorted into a fault kind by the driver that
// opened the session.
int32_t HostConnection::Open(QString &systemName, ErrorList &errors)
{
    return reported(errors, state_ ? state_->sqlca : nullptr, "Connection.Open", [&](Report &report) {
        std::vector<HostSystem> systems;
        QString error;
        if (!HostSystems::load(systems, error))
            return report.refuse(HostFault::Configuration, error);
        const HostSystem *found = HostSystems::find(systems, systemName);
        if (!found)
            return report.refuse(HostFault::Configuration,
                                 QStringLiteral("host system %1 is not configured").arg(systemName));
        const HostSystem &system = *found;
        if (!system.usable())
            return report.refuse(HostFault::Configuration, system.fault);
        const QString place = onSystem(system.name);
        const HostDriver &driver = *findHostDriver(system.driver);  // the configuration names only these
        if (driver.prepare && !driver.prepare(system, error))
            return report.refuse(HostFault::Connection, error + place);

        // Built aside and put in state_ only once the driver has given a session, so an Open that
        // fails leaves the former state in place.
        auto state = std::make_shared<ConnectionState>();
        // The look-up ignores case, so the name is taken from the configuration rather than as the
        // caller typed it.
        state->systemName = system.name;
        std::string codePageError;
        state->codePage = CodePage::open(system.codePage.toStdString(), codePageError);
        if (!state->codePage)
            return report.refuse(HostFault::Configuration, QString::fromStdString(codePageError) + place);
        HostStatus status;
        state->session = driver.open(system, PasswordAsk{prompt_, system.name}, status);
        // The driver itself sorts this failure, because the state has no faultOf yet.
        if (!state->session)
            return report.hostFailed(driver.faultOf(status), status, {}, place);
        state->faultOf = driver.faultOf;
        // Settings made before Open had no session to go to and are applied here; mode 0 means one
        // transaction up to Disconnect, any other value a commit per statement.
        state->session->setOneTransaction(commitMode_ == 0);
        state->session->setLockWaitSeconds(lockWaitSeconds_);
        state_ = std::move(state);
        return report.succeed();
    });
}

int32_t HostConnection::Connect(ErrorList &errors)
{
    return reported(errors, state_ ? state_->sqlca : nullptr, "Connection.Connect", [&](Report &report) {
        if (!state_ || !state_->session)
            return report.refuse(HostFault::Sequence, QStringLiteral("the connection is not open"));
        if (state_->connected)
            return report.refuse(
                HostFault::Sequence,
                QStringLiteral("host system %1 is already connected").arg(state_->systemName));
        HostStatus status;
        if (!state_->session->connect(status))
            return report.hostFailed(state_->faultOf(status), status, {}, onSystem(state_->systemName));
        state_->connected = true;
        return report.succeed();
    });
}

int32_t HostConnection::Disconnect(ErrorList &errors)
{
    return reported(errors, state_ ? state_->sqlca : nullptr, "Connection.Disconnect", [&](Report &report) {
        if (!state_ || !state_->connected)
            return report.refuse(HostFault::Sequence, QStringLiteral("the connection is not connected"));
        HostStatus status;
        // A commit that fails returns before anything is released: the session stays connected and
        // its requests stay open, so Disconnect can be called again.
        if (!state_->session->commit(status))
            return report.hostFailed(state_->faultOf(status), status, {}, onSystem(state_->systemName));
        // The requests' cursors and statements live on the session: they go first.
        for (const std::weak_ptr<RequestState> &request : state_->requests) {
            // The list holds weak pointers, so a request already released gives null here and is
            // skipped.
            if (const auto alive = request.lock())
                alive->close();
        }
        state_->requests.clear();
        // Only the session goes; state_ stays, so CodePageName still answers, while Connect is
        // refused as not open.
        state_->session.reset();
        state_->connected = false;
        return report.succeed();
    });
}

void HostConnection::SetCommitMode(int32_t mode)
{
    // Kept for the next Open as well as passed to a session that is already there.
    commitMode_ = mode;
    if (state_ && state_->session)
        state_->session->setOneTransaction(mode == 0);
}

void HostConnection::SetLockWaitSeconds(int32_t seconds)
{
    lockWaitSeconds_ = seconds;
    if (state_ && state_->session)
        state_->session->setLockWaitSeconds(seconds);
}

QString HostConnection::CodePageName()
{
    // Empty until an Open has succeeded.
    return state_ && state_->codePage ? QString::fromStdString(state_->codePage->name()) : QString();
}

int32_t HostConnection::IsHostFile(const QString &path, int16_t &isHostFile, ErrorList &errors)
{
    return reportedOnSession(errors, state_ ? state_->sqlca : nullptr, "Connection.IsHostFile", state_,
                             [&](Report &report, HostSession &session) {
                                 // The session expects the path in the file system's encoding, not
                                 // as UTF-8, hence encodeName.
                                 isHostFile =
                                     session.holdsFile(QFile::encodeName(path).toStdString()) ? 1 : 0;
                                 return report.succeed();
                             });
}

}  // namespace keldor
