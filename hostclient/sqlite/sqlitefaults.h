// How the SQLite driver's failures sort into fault kinds.
#pragma once

#include "hostdriver.h"

namespace keldor {

// By the SQLSTATE the driver gave the failure (see sqlitehost.h).
HostFault sqliteFaultOf(const HostStatus &status);

}  // namespace keldor
