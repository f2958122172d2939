// How the ODBC driver's failures sort into fault kinds: the SQLSTATEs of
// ODBC 3 and of the hosts behind it, a few on their own, the rest by class.
#include "odbcfaults.h"

namespace keldor {

namespace {

constexpr StateFault kOwnStates[] = {
    {"42S02", HostFault::NotFound},       // base table or view not found
    {"42S12", HostFault::NotFound},       // index not found
    {"42S22", HostFault::NotFound},       // column not found
    {"3F000", HostFault::NotFound},       // invalid schema name
    {"42P01", HostFault::NotFound},       // PostgreSQL: undefined table
    {"42703", HostFault::NotFound},       // PostgreSQL: undefined column
    {"55P03", HostFault::Locked},         // PostgreSQL: lock not available
    {"HYT00", HostFault::Locked},         // timeout expired
    {"40001", HostFault::Locked},         // serialization failure, deadlock
    {"HY010", HostFault::Sequence},       // function sequence error
    {"IM002", HostFault::Configuration},  // data source not found, no default driver
    {"IM003", HostFault::Configuration},  // driver could not be loaded
};

constexpr StateFault kClasses[] = {
    {"42", HostFault::Refused},     // syntax error or access rule violation
    {"07", HostFault::Refused},     // dynamic SQL error
    {"25", HostFault::Refused},     // invalid transaction state: a write in a read-only one
    {"28", HostFault::Connection},  // invalid authorization
    {"23", HostFault::Constraint},  // integrity constraint violation
    {"22", HostFault::Value},       // data exception
    {"08", HostFault::Connection},  // connection exception
    {"IM", HostFault::Configuration},
};

}  // namespace

HostFault odbcFaultOf(const HostStatus &status)
{
    return faultOfState(status.sqlState, kOwnStates, kClasses);
}

}  // namespace keldor
