// The PostgreSQL host driver: library = schema, file = table, over libpq.
#pragma once

#include "hostdriver.h"
#include "hostsystems.h"
#include "passwordprompt.h"

#include <memory>

namespace keldor {

// A session on the server the system's conninfo names; not yet connected.
std::unique_ptr<HostSession> openPostgresSession(const HostSystem &system, const PasswordAsk &ask,
                                                 HostStatus &status);

}  // namespace keldor
