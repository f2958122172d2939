// Each driver sorts its failures into the fault kinds that decide the KLD
// number: a state sorted into the wrong kind would change the code a user sees.
#include "hostfault.h"
#include "postgresql/pgfaults.h"
#include "sqlite/sqlitefaults.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct FaultCase {
    const char *state;
    int id;
};

// Runs a state the way a failing driver call would: into a HostStatus, through the driver's
// sorting function, then through faultCode() to the number. The code -1 and the text are the same
// for each row, so only the state can make one row differ from another.
int idOf(keldor::HostFault (*faultOf)(const keldor::HostStatus &), const char *state)
{
    keldor::HostStatus status;
    status.fail(-1, state, "failed");
    return keldor::faultCode(faultOf(status)).id;
}

TEST(HostFaultSorting, SqliteStatesGiveTheirKldNumbers)
{
    // The first two characters do not settle the number: 42704 and 42703 give 204, while 42601 and
    // 42501 give 201. The class 23 states listed here do all give 205.
    const FaultCase cases[] = {
        {"57033", 203}, {"42704", 204}, {"42703", 204}, {"42601", 201}, {"42501", 201}, {"54000", 201},
        {"07001", 201}, {"23505", 205}, {"23502", 205}, {"23503", 205}, {"23514", 205}, {"23000", 205},
        {"22001", 206}, {"22003", 206}, {"08001", 102}, {"08004", 102}, {"58030", 207}, {"HY000", 207},
    };
    for (const FaultCase &c : cases)
        EXPECT_EQ(idOf(keldor::sqliteFaultOf, c.state), c.id) << c.state;
}

TEST(HostFaultSorting, PostgresqlStatesGiveTheirKldNumbers)
{
    // 3F000 gives 204 but its neighbour 3F001 gives 207, so a change that sorts by the class 3F
    // alone fails here.
    const FaultCase cases[] = {
        {"55P03", 203}, {"42704", 204}, {"42P01", 204}, {"3F000", 204}, {"42703", 204}, {"42883", 204},
        {"42601", 201}, {"42501", 201}, {"07001", 201}, {"54000", 201}, {"23505", 205}, {"23P01", 205},
        {"22021", 206}, {"22P02", 206}, {"08006", 102}, {"08001", 102}, {"25P02", 207}, {"57014", 207},
        {"40001", 207}, {"HY000", 207}, {"3F001", 207},
    };
    for (const FaultCase &c : cases)
        EXPECT_EQ(idOf(keldor::pgFaultOf, c.state), c.id) << c.state;
}

TEST(HostFaultSorting, OwnRefusalsKeepTheirNumbersAndStates)
{
    // Configuration and Connection share the state 08001 and differ only in the number, 101
    // against 102, so both columns have to be checked.
    const struct {
        keldor::HostFault fault;
        int id;
        std::string state;
    } cases[] = {
        {keldor::HostFault::Configuration, 101, "08001"}, {keldor::HostFault::Connection, 102, "08001"},
        {keldor::HostFault::Sequence, 103, "HY010"},      {keldor::HostFault::Argument, 104, "HY024"},
        {keldor::HostFault::RowImage, 105, "22018"},      {keldor::HostFault::Value, 206, "22001"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(keldor::faultCode(c.fault).id, c.id);
        EXPECT_EQ(keldor::faultCode(c.fault).sqlState, c.state);
    }
}

}  // namespace
