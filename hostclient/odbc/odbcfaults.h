// How the ODBC driver's failures sort into fault kinds, by SQLSTATE.
#pragma once

#include "hostdriver.h"

namespace keldor {

HostFault odbcFaultOf(const HostStatus &status);

}  // namespace keldor
