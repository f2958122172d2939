// How the SQLite driver's failures sort into fault kinds: the driver makes
// every SQLSTATE itself, so each one it gives is listed.
#include "sqlitefaults.h"

namespace keldor {

namespace {

constexpr StateFault kStateFaults[] = {
    {"57033", HostFault::Locked},     {"42704", HostFault::NotFound},   {"42703", HostFault::NotFound},
    {"42601", HostFault::Refused},    {"42501", HostFault::Refused},    {"54000", HostFault::Refused},
    {"07001", HostFault::Refused},    {"42000", HostFault::Refused},    {"23505", HostFault::Constraint},
    {"23502", HostFault::Constraint}, {"23503", HostFault::Constraint}, {"23514", HostFault::Constraint},
    {"23000", HostFault::Constraint}, {"22001", HostFault::Value},      {"22003", HostFault::Value},
    {"08001", HostFault::Connection}, {"08004", HostFault::Connection}, {"58030", HostFault::Other},
    {"HY000", HostFault::Other},
};

}  // namespace

HostFault sqliteFaultOf(const HostStatus &status)
{
    return faultOfState(status.sqlState, kStateFaults);
}

}  // namespace keldor
