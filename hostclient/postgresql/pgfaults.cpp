// How the PostgreSQL driver's failures sort into fault kinds: a few
// SQLSTATEs of their own, the rest by their class (the first two characters).
#include "pgfaults.h"

namespace keldor {

namespace {

constexpr StateFault kOwnStates[] = {
    {"55P03", HostFault::Locked},    // lock_not_available
    {"42704", HostFault::NotFound},  // undefined_object
    {"42P01", HostFault::NotFound},  // undefined_table
    {"3F000", HostFault::NotFound},  // invalid_schema_name
    {"42703", HostFault::NotFound},  // undefined_column
    {"42883", HostFault::NotFound},  // undefined_function
    {"42622", HostFault::NotFound},  // name_too_long: the server has nothing of that name
};

constexpr StateFault kClasses[] = {
    {"42", HostFault::Refused},     // syntax error or access rule violation
    {"07", HostFault::Refused},     // dynamic SQL error
    {"54", HostFault::Refused},     // program limit exceeded
    {"23", HostFault::Constraint},  // integrity constraint violation
    {"22", HostFault::Value},       // data exception
    {"08", HostFault::Connection},  // connection exception
};

}  // namespace

HostFault pgFaultOf(const HostStatus &status)
{
    return faultOfState(status.sqlState, kOwnStates, kClasses);
}

}  // namespace keldor
