// The kinds of failure the automation objects tell apart. Each driver sorts
// its own failures into them; the KLD identifier follows from the kind alone.
#pragma once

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

// SQLSTATE of a call that succeeded.
inline constexpr char kSuccessState[] = "00000";

}  // namespace keldor
