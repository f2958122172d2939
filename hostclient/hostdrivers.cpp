// The driver table: SQLite (a directory of library files, with the embedded
// sample host), PostgreSQL (a server named by a libpq conninfo) and any host
// with an ODBC driver (a data source or a connection string).
#include "hostdrivers.h"

#include "odbcfaults.h"
#include "odbchost.h"
#include "pgconninfo.h"
#include "pgfaults.h"
#include "pghost.h"
#include "samplehost.h"
#include "sqlitefaults.h"
#include "sqlitehost.h"

namespace keldor {

namespace {

// Holds the table that ties each driver name to its configuration keys, value checks, optional
// preparation, session opener and fault sorting. Callers find an entry by name and work through
// its function pointers, so they need no knowledge of the host kind. The default system built here
// names the sqlite entry, whose preparation step makes the sample library.
constexpr int kMaxTextWidth = 32000;

bool checkTextWidth(const QString &value, QString &why)
{
    bool number = false;
    const int width = value.toInt(&number);
    // toInt also takes a sign or leading blanks, so the first character must be a digit: 80
    // passes, +80 does not. An empty value fails at number, before front() is reached.
    if (number && width >= 1 && width <= kMaxTextWidth && value.front().isDigit())
        return true;
    why = QStringLiteral("textwidth %1 is not a number of 1 to 32000").arg(value);
    return false;
}

bool prepareSqliteSystem(const HostSystem &system, QString &error)
{
    // Systems not marked as sample succeed at once, and nothing is made for them.
    return !system.sample || ensureSampleHost(system.value(QStringLiteral("path")), error);
}

}  // namespace

const std::vector<HostDriver> &hostDrivers()
{
    // Built once, at the first call, and never changed, so pointers to its entries stay valid
    // while the program runs.
    static const std::vector<HostDriver> drivers = {
        {"sqlite",
         {{"path", true, nullptr}, {"textwidth", false, checkTextWidth, true}},
         prepareSqliteSystem,
         openSqliteSession,
         sqliteFaultOf},
        {"postgresql",
         {{"conninfo", false, checkConninfo}, {"textwidth", false, checkTextWidth, true}},
         nullptr,
         openPostgresSession,
         pgFaultOf},
        {"odbc",
         {{"dsn", false, checkOdbcDsn, false, "connection"},
          {"connection", false, checkOdbcConnection, false, "dsn"}},
         nullptr,
         openOdbcSession,
         odbcFaultOf},
    };
    return drivers;
}

const HostDriver *findHostDriver(const QString &name)
{
    for (const HostDriver &driver : hostDrivers()) {
        if (name.compare(QLatin1String(driver.name), Qt::CaseInsensitive) == 0)
            return &driver;
    }
    return nullptr;
}

HostSystem defaultHostSystem(const QString &folder)
{
    HostSystem local;
    local.name = QStringLiteral("LOCAL");
    local.driver = QStringLiteral("sqlite");
    local.set(QStringLiteral("path"), folder);
    // This flag is what makes prepareSqliteSystem create the library in folder.
    local.sample = true;
    return local;
}

}  // namespace keldor
