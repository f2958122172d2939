// The library SAMPLE of the embedded default host.
#include "samplehost.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace keldor {
namespace {

// Builds SAMPLE.db from two constant arrays of customers and orders. ensureSampleHost returns at
// once when the file exists; otherwise it opens a temporary database in the same directory and
// hands it to SampleWriter, which creates both tables and inserts the rows in one transaction. The
// database is closed before the file is renamed to its final name, so that name appears only after
// a successful commit. A failure comes back as false with a text in error.
struct Customer {
    int custno;
    const char *name;
    const char *city;
    const char *since;
    const char *balance;
};

// Negative balances are credits.
const Customer kCustomers[] = {
    {1001, "Harbour Tools Ltd", "Portsmouth", "2009-03-14", "12450.00"},
    {1002, "Fenwick & Daughters", "York", "2011-07-01", "-310.25"},
    {1003, "Café Lumière", "Montréal", "2014-11-20", "880.40"},
    {1004, "Northgate Supplies", "Leeds", "2003-01-06", "0.00"},
    {1005, "Bergström AB", "Göteborg", "2018-05-30", "5230.75"},
    {1006, "Alder Street Bakery", "Bristol", "2020-02-29", "-42.10"},
    {1007, "Quayside Marine", "Aberdeen", "1998-09-09", "104399.99"},
    {1008, "Müller Feinmechanik", "Stuttgart", "2016-12-31", "7.05"},
    {1009, "Orchard Lane Farm", "Hereford", "2022-06-15", "1999.90"},
    {1010, "Kestrel Optics", "Cambridge", "2007-10-02", "-1500.00"},
    {1011, "Tidewater Freight", "Hull", "2012-04-18", "31125.60"},
    {1012, "Pennine Outdoor", "Kendal", "2024-08-08", "640.00"},
};

struct Order {
    int orderno;
    int custno;
    const char *item;
    const char *ordered;
    int qty;  // negative: a return
    int priceCents;
};

// A return is a row of its own that repeats item and price, as 50005 takes back 2 of the 5 shears
// of 50004. ORDERNO is a primary key, so a repeated number would fail the insert and the whole
// sample with it. The schema does not tie custno to kCustomers, so a new row must be matched by
// hand.
const Order kOrders[] = {
    {50001, 1001, "Socket set 3/8 inch", "2025-01-07", 12, 4599},
    {50002, 1003, "Espresso cups box of 6", "2025-01-09", 20, 1850},
    {50003, 1007, "Mooring line 20 m", "2025-01-15", 8, 12900},
    {50004, 1002, "Garden shears", "2025-01-21", 5, 2275},
    {50005, 1002, "Garden shears", "2025-02-02", -2, 2275},
    {50006, 1005, "Drill bits HSS 10 pc", "2025-02-11", 30, 1499},
    {50007, 1008, "Micrometer 0-25 mm", "2025-02-14", 3, 8950},
    {50008, 1011, "Pallet wrap 500 mm", "2025-02-27", 40, 1125},
    {50009, 1009, "Fruit crates", "2025-03-03", 150, 320},
    {50010, 1010, "Lens cloth pack", "2025-03-10", 200, 95},
    {50011, 1006, "Proving baskets", "2025-03-12", 6, 1740},
    {50012, 1012, "Trekking poles pair", "2025-03-19", 10, 6400},
    {50013, 1001, "Torque wrench", "2025-03-25", 2, 15900},
    {50014, 1007, "Fender buoys", "2025-04-01", 16, 3450},
    {50015, 1007, "Fender buoys", "2025-04-08", -4, 3450},
    {50016, 1004, "Packing tape 48 mm", "2025-04-14", 72, 289},
    {50017, 1003, "Milk jugs stainless", "2025-04-22", 4, 2699},
    {50018, 1005, "Angle grinder 125 mm", "2025-05-05", 2, 7900},
    {50019, 1010, "Tripod head", "2025-05-13", 1, 24999},
    {50020, 1010, "Tripod head", "2025-05-20", -1, 24999},
    {50021, 1011, "Ratchet straps 5 m", "2025-06-02", 25, 899},
    {50022, 1008, "Dial gauge", "2025-06-09", 2, 6275},
    {50023, 1012, "Dry bags 20 l", "2025-06-17", 12, 1595},
    {50024, 1009, "Pruning saw", "2025-06-30", 3, 2150},
};

// SQLite does not enforce the lengths and precisions declared here. DECIMAL and DATE columns have
// numeric affinity: a bound "45.99" is stored as a number, while "2025-01-07" is no number and
// stays text.
const char kSchema[] =
    "CREATE TABLE CUSTOMERS (CUSTNO INTEGER NOT NULL PRIMARY KEY, NAME CHAR(20), CITY VARCHAR(20),"
    " SINCE DATE, BALANCE DECIMAL(9,2));"
    "CREATE TABLE ORDERS (ORDERNO INTEGER NOT NULL PRIMARY KEY, CUSTNO INTEGER, ITEM VARCHAR(30),"
    " ORDERED DATE, QTY INTEGER, PRICE DECIMAL(7,2), TOTAL DECIMAL(11,2));";

struct Closer {
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
struct Finalizer {
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;

// The sign is printed apart from the digits because the division would lose it on small amounts:
// -45 gives "-", 0 and 45, so "-0.45". %02lld keeps the leading zero, as in 1205 to "12.05".
QString cents(long long value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s%lld.%02lld", value < 0 ? "-" : "", llabs(value) / 100,
                  llabs(value) % 100);
    return QString::fromLatin1(text);
}

class SampleWriter {
public:
    explicit SampleWriter(sqlite3 *db) : db_(db) {}

    // The inserts name no columns, so the bind numbers must follow the column order in kSchema. On
    // an early return the transaction is left open, and closing the connection rolls it back. Both
    // statements are finalized on leaving, before the caller closes the database, which
    // sqlite3_close requires.
    bool write(QString &error)
    {
        if (!exec("BEGIN") || !exec(kSchema))
            return fail(error);
        Statement customer = prepare("INSERT INTO CUSTOMERS VALUES(?1, ?2, ?3, ?4, ?5)");
        Statement order = prepare("INSERT INTO ORDERS VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        if (!customer || !order)
            return fail(error);
        for (const Customer &c : kCustomers) {
            sqlite3_bind_int(customer.get(), 1, c.custno);
            sqlite3_bind_text(customer.get(), 2, c.name, -1, SQLITE_STATIC);
            sqlite3_bind_text(customer.get(), 3, c.city, -1, SQLITE_STATIC);
            sqlite3_bind_text(customer.get(), 4, c.since, -1, SQLITE_STATIC);
            sqlite3_bind_text(customer.get(), 5, c.balance, -1, SQLITE_STATIC);
            if (!step(customer.get()))
                return fail(error);
        }
        for (const Order &o : kOrders) {
            const QByteArray price = cents(o.priceCents).toLatin1();
            // Widened before multiplying, so the product is not limited to int. Order 50005 gives
            // -2 * 2275 = -4550, stored from the text "-45.50".
            const QByteArray total = cents((long long)o.qty * o.priceCents).toLatin1();
            sqlite3_bind_int(order.get(), 1, o.orderno);
            sqlite3_bind_int(order.get(), 2, o.custno);
            sqlite3_bind_text(order.get(), 3, o.item, -1, SQLITE_STATIC);
            sqlite3_bind_text(order.get(), 4, o.ordered, -1, SQLITE_STATIC);
            sqlite3_bind_int(order.get(), 5, o.qty);
            // SQLite copies these two texts, since price and total end with each round while the
            // binding outlives it. The other texts are literals and need no copy.
            sqlite3_bind_text(order.get(), 6, price.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(order.get(), 7, total.constData(), -1, SQLITE_TRANSIENT);
            if (!step(order.get()))
                return fail(error);
        }
        return exec("COMMIT") || fail(error);
    }

private:
    bool exec(const char *sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    Statement prepare(const char *sql)
    {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
        return Statement(statement);
    }
    bool step(sqlite3_stmt *statement)
    {
        // The result is taken before the reset, which readies the statement for the next row;
        // without it new values could not be bound.
        const bool done = sqlite3_step(statement) == SQLITE_DONE;
        sqlite3_reset(statement);
        return done;
    }
    bool fail(QString &error)
    {
        // The message belongs to the connection's latest call, so it is read before anything else
        // uses db_.
        error = QString::fromUtf8(sqlite3_errmsg(db_));
        return false;
    }

    sqlite3 *db_;
};

}  // namespace

bool ensureSampleHost(const QString &dir, QString &error)
{
    const QString target = QDir(dir).filePath(QStringLiteral("SAMPLE.db"));
    if (QFile::exists(target))
        return true;
    if (!QDir().mkpath(dir)) {
        error = QStringLiteral("the host directory cannot be made: %1").arg(dir);
        return false;
    }
    // Not a LIBRARY.db name, so a host never attaches it half made.
    const QString temporary =
        QDir(dir).filePath(QStringLiteral(".SAMPLE.db.%1.part").arg(QCoreApplication::applicationPid()));
    // A leftover from an earlier process with the same id would already hold the tables, and
    // CREATE TABLE would fail.
    QFile::remove(temporary);
    QString why;
    bool written = false;
    {
        sqlite3 *raw = nullptr;
        const int opened = sqlite3_open_v2(QFile::encodeName(temporary).constData(), &raw,
                                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        // Takes the handle even when opening failed, since SQLite usually returns one that must
        // still be closed. The block ends before the rename, so the file is closed by then.
        std::unique_ptr<sqlite3, Closer> db(raw);
        if (opened != SQLITE_OK)
            why = QString::fromUtf8(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(opened));
        else
            written = SampleWriter(raw).write(why);
    }
    // On POSIX, rename replaces an existing target in one step, so if two processes get here
    // together, the later one's complete file stands.
    if (written
        && std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData())
               != 0) {
        why = QString::fromLocal8Bit(std::strerror(errno));
        written = false;
    }
    if (!written) {
        QFile::remove(temporary);
        error = QStringLiteral("the sample library cannot be made (%1): %2").arg(why, target);
    }
    return written;
}

}  // namespace keldor
