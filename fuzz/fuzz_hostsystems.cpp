// The systems.conf reader with any text: a file is refused with a message
// naming its source and line, or every system it gives is complete, and no
// conninfo it lets through hands libpq a password.
#include "fuzzcheck.h"
#include "hostsystems.h"

#include <libpq-fe.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace keldor;

namespace {

// Whether libpq would take a password from conninfo, also from a dbname
// that is itself a conninfo or a URI.
bool givesPassword(const QByteArray &conninfo, int depth = 0)
{
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(conninfo.constData(), &error);
    PQfreemem(error);
    if (!options)
        return false;
    bool found = false;
    for (PQconninfoOption *option = options; option->keyword; ++option) {
        if (!option->val)
            continue;
        if (std::strcmp(option->keyword, "password") == 0 || std::strcmp(option->keyword, "sslpassword") == 0)
            found = true;
        const QByteArray value(option->val);
        if (std::strcmp(option->keyword, "dbname") == 0 && depth == 0
            && (value.contains('=') || value.startsWith("postgres://") || value.startsWith("postgresql://")))
            found = found || givesPassword(value, depth + 1);
    }
    PQconninfoFree(options);
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString source = QStringLiteral("/fuzz/systems.conf");
    std::vector<HostSystem> systems;
    QString error;
    if (!HostSystems::parse(text, source, systems, error)) {
        FUZZ_CHECK(error.contains(QStringLiteral(" (") + source + QStringLiteral(", line "))
                   && error.endsWith(u')'));
        FUZZ_CHECK(systems.empty());
        return 0;
    }
    FUZZ_CHECK(error.isEmpty());
    for (const HostSystem &system : systems) {
        if (!system.usable()) {
            FUZZ_CHECK(system.fault.contains(source + QStringLiteral(", line "))
                       && system.fault.endsWith(u')'));
            continue;
        }
        FUZZ_CHECK(!system.name.isEmpty());
        if (system.driver == QStringLiteral("sqlite")) {
            FUZZ_CHECK(!system.value("path").isEmpty() && system.value("conninfo").isEmpty());
        } else {
            FUZZ_CHECK(system.driver == QStringLiteral("postgresql"));
            FUZZ_CHECK(!system.value("conninfo").isEmpty() && system.value("path").isEmpty());
            FUZZ_CHECK(!givesPassword(system.value("conninfo").toUtf8()));
        }
    }
    return 0;
}
