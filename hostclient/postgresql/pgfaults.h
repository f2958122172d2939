// How the PostgreSQL driver's failures sort into fault kinds.
#pragma once

#include "hostdriver.h"

namespace keldor {

// By the SQLSTATE the server or libpq gave, or the driver made.
HostFault pgFaultOf(const HostStatus &status);

}  // namespace keldor
