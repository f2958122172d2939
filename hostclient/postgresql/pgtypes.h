// PostgreSQL columns as field descriptions, and their values (in the
// server's text or binary format) as record images.
#pragma once

#include "codepage.h"
#include "recordimage.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace keldor {

// A type's OID in the server's catalog (libpq's Oid).
using PgType = uint32_t;

// Type OIDs of the built-in types (pg_type.dat).
constexpr PgType kBool = 16;
constexpr PgType kBytea = 17;
constexpr PgType kInt8 = 20;
constexpr PgType kInt2 = 21;
constexpr PgType kInt4 = 23;
constexpr PgType kText = 25;
constexpr PgType kFloat4 = 700;
constexpr PgType kFloat8 = 701;
constexpr PgType kBpchar = 1042;
constexpr PgType kVarchar = 1043;
constexpr PgType kDate = 1082;
constexpr PgType kTime = 1083;
constexpr PgType kTimestamp = 1114;
constexpr PgType kTimestamptz = 1184;
constexpr PgType kNumeric = 1700;

// The binary format's timestamps count microseconds.
constexpr int64_t kMicrosecondsADay = 86400000000;

// The day of year-month-day (checked) in the proleptic Gregorian calendar,
// as days from 2000-01-01.
int64_t daysFrom2000(int64_t year, int month, int day);

// The binary COPY's signature, its closing zero byte part of it.
inline constexpr char kPgBinarySignature[] = "PGCOPY\n\377\r\n";

struct PgColumn {
    PgType type = 0;
    FieldDescription field;
};

// The description a column of this type and type modifier gets; the same
// as the other hosts' for a column of the same SQL type. textWidth: the
// system's image of text without a length (0: none).
PgColumn describePgColumn(const std::string &name, PgType type, int typmod, int32_t textWidth);

// A join of pg_catalog.pg_attribute a that gives each column its type as
// b.typid and b.typmod: a domain's base type and modifier, as a query's
// rows describe such a column.
inline constexpr char kPgBaseTypeJoin[] =
    " LEFT JOIN LATERAL (WITH RECURSIVE d(typid, typmod) AS (SELECT a.atttypid, a.atttypmod"
    " UNION ALL SELECT t.typbasetype, t.typtypmod FROM d JOIN pg_catalog.pg_type t ON t.oid = d.typid"
    " WHERE t.typtype = 'd')"
    " SELECT d.typid, d.typmod FROM d JOIN pg_catalog.pg_type t ON t.oid = d.typid WHERE t.typtype <> 'd') b"
    " ON true";

// Whether the values of every one of columns are read here in the server's
// binary format, which spares the server printing numbers and dates.
bool readableAsBinary(const std::vector<PgColumn> &columns);

// Values in the server's text format as record images in one code page.
// The values the server prints most (integers, decimals, ASCII text) take a
// short way; anything else the general one, with the same bytes and faults.
class PgValueImages {
public:
    explicit PgValueImages(const CodePage *codePage);
    const CodePage *codePage() const { return codePage_; }

    // Appends the image of value (nullptr: NULL). false with why set when the
    // value does not fit; sqlState then names the kind of fault.
    bool append(std::string &image, const char *value, size_t length, const PgColumn &column,
                std::string &why, std::string &sqlState) const;
    // The same for a value in the server's binary format, of a column that
    // readableAsBinary accepts: the same image and the same faults, their
    // texts as the server would print the value.
    bool appendBinary(std::string &image, const char *value, size_t length, const PgColumn &column,
                      std::string &why, std::string &sqlState) const;

private:
    const CodePage *codePage_;
    mutable std::string text_;  // a binary value's text, kept for its memory
};

}  // namespace keldor
