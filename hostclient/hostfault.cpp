// The one table from fault kinds to KLD identifiers, and the look-up that
// sorts a driver's SQLSTATEs into kinds.
#include "hostfault.h"

#include <iterator>

namespace keldor {

namespace {

struct FaultEntry {
    HostFault fault;
    FaultCode code;
};

constexpr FaultEntry kFaults[] = {
    {HostFault::Configuration, {101, "08001"}},
    {HostFault::Connection, {102, "08001"}},
    {HostFault::Sequence, {103, "HY010"}},
    {HostFault::Argument, {104, "HY024"}},
    {HostFault::RowImage, {105, "22018"}},
    // Only a host reports these four, with its own SQLSTATE.
    {HostFault::Refused, {201, "HY000"}},
    {HostFault::Locked, {203, "HY000"}},
    {HostFault::NotFound, {204, "HY000"}},
    {HostFault::Constraint, {205, "HY000"}},
    {HostFault::Value, {206, "22001"}},
    {HostFault::Other, {207, "HY000"}},
};

}  // namespace

FaultCode faultCode(HostFault fault)
{
    for (const FaultEntry &entry : kFaults) {
        if (entry.fault == fault)
            return entry.code;
    }
    return std::prev(std::end(kFaults))->code;
}

HostFault faultOfState(std::string_view state, std::span<const StateFault> exact,
                       std::span<const StateFault> classes)
{
    for (const StateFault &entry : exact) {
        if (entry.state == state)
            return entry.fault;
    }
    for (const StateFault &stateClass : classes) {
        if (state.starts_with(stateClass.state))
            return stateClass.fault;
    }
    return HostFault::Other;
}

}  // namespace keldor
