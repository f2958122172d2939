// What libpq itself reads from a conninfo, decided by its own parser.
#include "pgconninfo.h"

#include <libpq-fe.h>

#include <cstring>
#include <memory>

namespace keldor {

namespace {

struct OptionsDeleter {
    void operator()(PQconninfoOption *options) const { PQconninfoFree(options); }
};

// libpq's own test for a dbname that is a connection string in its turn.
bool isConnectionString(const char *value)
{
    return std::strchr(value, '=') || std::strncmp(value, "postgresql://", 13) == 0
           || std::strncmp(value, "postgres://", 11) == 0;
}

}  // namespace

ConninfoReading readConninfo(const std::string &conninfo)
{
    // The parse error quotes the conninfo, which may hold the secret.
    char *parseError = nullptr;
    const std::unique_ptr<PQconninfoOption, OptionsDeleter> options(
        PQconninfoParse(conninfo.c_str(), &parseError));
    PQfreemem(parseError);
    if (!options)
        return ConninfoReading::Unreadable;
    for (const PQconninfoOption *option = options.get(); option->keyword; ++option) {
        if (!option->val)
            continue;
        if (std::strcmp(option->keyword, "password") == 0 || std::strcmp(option->keyword, "sslpassword") == 0)
            return ConninfoReading::Password;
        // A dbname that is a connection string again may be expanded where
        // it is passed on; it is judged as one (always shorter, so this ends).
        if (std::strcmp(option->keyword, "dbname") == 0 && isConnectionString(option->val)) {
            const ConninfoReading inner = readConninfo(option->val);
            if (inner != ConninfoReading::Plain)
                return inner;
        }
    }
    return ConninfoReading::Plain;
}

bool checkConninfo(const QString &conninfo, QString &why)
{
    const ConninfoReading reading = readConninfo(conninfo.toStdString());
    if (reading == ConninfoReading::Password
        || (reading == ConninfoReading::Unreadable
            && conninfo.contains(QStringLiteral("password"), Qt::CaseInsensitive)))
        why = QStringLiteral(
            "a password in conninfo is refused; use the PostgreSQL password file or a service file");
    else if (reading == ConninfoReading::Unreadable)
        why = QStringLiteral("conninfo is not a connection string that PostgreSQL can read");
    else
        return true;
    return false;
}

}  // namespace keldor
