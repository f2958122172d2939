// Picks the host driver a configured host system names.
#include "hostdrivers.h"

#include "pghost.h"
#include "sqlitehost.h"

namespace keldor {

std::unique_ptr<HostSession> openHostSession(const HostSystem &system, HostStatus &status)
{
    if (system.driver.compare(QLatin1String("sqlite"), Qt::CaseInsensitive) == 0)
        return openSqliteSession(system, status);
    if (system.driver.compare(QLatin1String("postgresql"), Qt::CaseInsensitive) == 0)
        return openPostgresSession(system, status);
    status.fail(-1, "08001", "host driver \"" + system.driver.toStdString() + "\" is not known");
    return nullptr;
}

}  // namespace keldor
