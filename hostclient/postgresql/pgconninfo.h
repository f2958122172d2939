// What libpq itself reads from a conninfo, for the configuration's checks:
// the rest of the program does not speak libpq.
#pragma once

#include <string>

namespace keldor {

enum class ConninfoReading {
    Plain,       // libpq reads it and takes no password from it
    Password,    // libpq would take a password or sslpassword from it
    Unreadable,  // libpq cannot parse it
};

ConninfoReading readConninfo(const std::string &conninfo);

}  // namespace keldor
