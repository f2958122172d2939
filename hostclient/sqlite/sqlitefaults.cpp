// How the SQLite driver's failures sort into fault kinds: the driver makes
// every SQLSTATE itself, so each one it gives is listed.
#include "sqlitefaults.h"

#include <string_view>

namespace keldor {

namespace {

struct StateFault {
    std::string_view state;
    HostFault fault;
};

constexpr StateFault kStateFaults[] = {
    {"57033", HostFault::Locked},     {"42704", HostFault::NotFound},   {"42703", HostFault::NotFound},
    {"42601", HostFault::Refused},    {"42501", HostFault::Refused},    {"54000", HostFault::Refused},
    {"07001", HostFault::Refused},    {"23505", HostFault::Constraint}, {"23502", HostFault::Constraint},
    {"23503", HostFault::Constraint}, {"23514", HostFault::Constraint}, {"23000", HostFault::Constraint},
    {"22001", HostFault::Value},      {"22003", HostFault::Value},      {"08001", HostFault::Connection},
    {"08004", HostFault::Connection}, {"58030", HostFault::Other},      {"HY000", HostFault::Other},
};

}  // namespace

HostFault sqliteFaultOf(const HostStatus &status)
{
    for (const StateFault &entry : kStateFaults) {
        if (entry.state == status.sqlState)
            return entry.fault;
    }
    return HostFault::Other;
}

}  // namespace keldor
