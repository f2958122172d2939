// The kinds of failure the automation objects tell apart. Each driver sorts
// its own failures into them; the KLD identifier follows from the kind alone.
#pragma once

#include <span>
#include <string_view>

namespace keldor {

enum class HostFault {
    Configuration,  // host system not configured, or its configuration faulty
    Connection,     // host cannot be reached; connect or open failed
    Sequence,       // call out of order
    Argument,       // argument refused
    RowImage,       // upload row image refused
    Refused,        // SQL refused by the host: syntax, a second statement, rights
    Locked,         // host library locked by another job
    NotFound,       // host object (library, file, member, field) not found
    Constraint,     // constraint violated
    Value,          // value does not fit its record image
    Other,          // any other host failure
};

struct FaultCode {
    int id;                // the nnnn of KLDnnnn
    const char *sqlState;  // SQLSTATE of a refusal by the component itself
};

FaultCode faultCode(HostFault fault);

// One line of a driver's sorting of its SQLSTATEs: a whole state, or a
// class (a state's first two characters).
struct StateFault {
    std::string_view state;
    HostFault fault;
};

// The kind of state: the entry of exact that is state, else the first of
// classes that begins it, else Other.
HostFault faultOfState(std::string_view state, std::span<const StateFault> exact,
                       std::span<const StateFault> classes = {});

// SQLSTATE of a call that succeeded.
inline constexpr char kSuccessState[] = "00000";

}  // namespace keldor
