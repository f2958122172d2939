// The catalog names of a host system, on a session opened for them alone.
#include "hostnames.h"

#include "hostdrivers.h"
#include "hostsystems.h"

namespace keldor {

namespace {

// Reads the systems configuration anew at each call, picks a system by name and hands it to its
// driver, which either prepares it or opens a session to list names. Both public functions start
// at findSystem and report failure as a bare false, dropping the reason.
bool findSystem(const QString &systemName, HostSystem &system)
{
    std::vector<HostSystem> systems;
    QString error;
    if (!HostSystems::load(systems, error))
        return false;
    const HostSystem *found = HostSystems::find(systems, systemName);
    if (!found || !found->usable())
        return false;
    // Copied, since found points into the local vector.
    system = *found;
    return true;
}

}  // namespace

bool prepareHostSystem(const QString &systemName)
{
    HostSystem system;
    if (!findSystem(systemName, system))
        return false;
    const HostDriver &driver = *findHostDriver(system.driver);  // the configuration names only these
    QString error;
    // A driver without a prepare step counts as prepared.
    return !driver.prepare || driver.prepare(system, error);
}

bool listHostNames(const QString &systemName, const QString &library, QStringList &names)
{
    // Cleared first, so that a failure leaves no names of an earlier call.
    names.clear();
    HostSystem system;
    if (!findSystem(systemName, system))
        return false;
    const HostDriver &driver = *findHostDriver(system.driver);  // the configuration names only these
    HostStatus status;
    const std::unique_ptr<HostSession> session = driver.open(system, PasswordAsk{}, status);
    if (!session || !session->connect(status))
        return false;
    std::vector<std::string> listed;
    if (!session->listNames(library.toStdString(), listed, status))
        return false;
    for (const std::string &name : listed)
        names.append(QString::fromStdString(name));
    return true;
}

}  // namespace keldor
