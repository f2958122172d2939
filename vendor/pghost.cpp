// The PostgreSQL host driver: library = schema, file = table, over libpq.
#include "pghost.h"

namespace keldor {

std::unique_ptr<HostSession> openPostgresSession(const HostSystem &, HostStatus &status)
{
    status.fail(-1, "08001", "PostgreSQL hosts are not available in this build");
    return nullptr;
}

}  // namespace keldor
