// What libpq itself reads from a conninfo, for the configuration's checks:
// the rest of the program does not speak libpq.
#pragma once

#include <QString>

#include <string>

namespace keldor {

enum class ConninfoReading {
    Plain,       // libpq reads it and takes no password from it
    Password,    // libpq would take a password or sslpassword from it
    Unreadable,  // libpq cannot parse it
};

ConninfoReading readConninfo(const std::string &conninfo);

// The check of systems.conf's key conninfo: false with why set for a
// conninfo with a password or one libpq cannot read. The text is never repeated.
bool checkConninfo(const QString &conninfo, QString &why);

}  // namespace keldor
