// Picks the host driver a configured host system names.
#pragma once

#include "hostdriver.h"
#include "hostsystems.h"

#include <memory>

namespace keldor {

// A session, not yet connected, on the system through its driver ("sqlite"
// or "postgresql"); nullptr with status failed for a driver not known here.
std::unique_ptr<HostSession> openHostSession(const HostSystem &system, HostStatus &status);

}  // namespace keldor
