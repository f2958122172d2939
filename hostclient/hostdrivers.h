// The driver table: every host driver, the systems.conf keys it takes and
// how it opens a session. A new driver is one entry here and its own folder.
#pragma once

#include "hostdriver.h"
#include "hostsystems.h"
#include "passwordprompt.h"

#include <memory>
#include <vector>

namespace keldor {

struct HostDriverKey {
    const char *name;  // lower case, as systems.conf names it
    bool isPath;       // a path, taken relative to the folder of systems.conf
    // false with why set for a value refused; nullptr takes every value.
    bool (*check)(const QString &value, QString &why);
    bool optional = false;  // a section may leave it out
    // Another key of the driver that may stand in its place, never beside it; nullptr: none.
    const char *insteadOf = nullptr;
};

struct HostDriver {
    const char *name;  // lower case, as the key driver names it
    std::vector<HostDriverKey> keys;
    // Makes what the system needs before its first session; nullptr: nothing.
    bool (*prepare)(const HostSystem &system, QString &error);
    // A session, not yet connected; nullptr with status failed. A password the
    // host asks for at connect is asked through ask.
    std::unique_ptr<HostSession> (*open)(const HostSystem &system, const PasswordAsk &ask,
                                         HostStatus &status);
    HostFaultOf faultOf;
};

const std::vector<HostDriver> &hostDrivers();
// By name, case-insensitive; nullptr for a driver not in the table.
const HostDriver *findHostDriver(const QString &name);
// The embedded default system LOCAL, its library kept in folder.
HostSystem defaultHostSystem(const QString &folder);

}  // namespace keldor
