// The PostgreSQL host driver against a throwaway server (scripts/pgserver).
// TARNWELL_PG_CONNINFO names the server, else the conninfo file that the
// test run's server left in TARNWELL_PG_DIR; each test works in a schema of
// its own. Without a server the tests skip, under CI=true they fail.
#include "imagebytes.h"
#include "postgresql/pghost.h"
#include "postgresql/pgmarkers.h"
#include "postgresql/pgtypes.h"
#include "routingrelay.h"
#include "testhosts.h"
#include "throwawaypooler.h"
#include "throwawayserver.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using namespace keldor;

namespace {

// Builds a system entry holding nothing but the conninfo and hands the driver an empty
// PasswordAsk, so no password can be asked for. The session comes back unconnected and the status
// is dropped: the caller calls connect() and looks at the status of that. The PgConnect test
// relies on this, as it wants a session even for a conninfo that leads nowhere.
std::unique_ptr<HostSession> sessionOn(const std::string &conninfo)
{
    HostSystem system;
    system.name = "PG";
    system.driver = "postgresql";
    system.set("conninfo", QString::fromStdString(conninfo));
    HostStatus status;
    return openPostgresSession(system, PasswordAsk{}, status);
}

// A null pointer becomes SQL NULL, while "" stays an empty string that is not NULL; the streaming
// tests depend on the difference. The integer member is left unset, so the value goes to the
// driver as text alone. Text is taken up to its first zero byte, which is why the test of an
// embedded zero sets the text member itself.
ParameterValue value(const char *text)
{
    return text ? ParameterValue{false, text} : ParameterValue{true, {}};
}

class PgHostTest : public ::testing::Test {
protected:
    // requireServer() skips or fails the test, but that returns from requireServer() alone, hence
    // the IsSkipped() and HasFatalFailure() checks after it. Without them the lines below would go
    // on with an empty conninfo or an unconnected admin_. Where SetUp stops early schema_ is still
    // empty, and TearDown takes that as the sign that there is nothing to drop.
    void SetUp() override
    {
        conninfo_ = sharedConninfo();
        if (conninfo_.empty())
            requireServer("no PostgreSQL server: TARNWELL_PG_CONNINFO is not set and the test"
                          " run started none (scripts/pgserver start DIR prints one)");
        if (IsSkipped() || HasFatalFailure())
            return;
        HostStatus status;
        admin_ = sessionOn(conninfo_);
        if (!admin_->connect(status))
            requireServer("no PostgreSQL server: " + status.message);
        if (IsSkipped() || HasFatalFailure())
            return;
        // The schema is named after the running test in lower case: LockWaitIsBounded works in
        // t_lockwaitisbounded. Lower case matters because the tests write the name unquoted in
        // SQL, where the server folds it, and also compare it with names read back from the
        // catalog, where it must match exactly.
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        schema_ = "t_";
        for (const char c : test)
            schema_ += std::isalnum(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : '_';
        // The server refuses a name longer than it keeps: a long test's is cut, and told apart by a hash.
        if (schema_.size() > 63) {
            // The cut name has 54 characters, an underscore and 8 hex digits, 63 in all.
            // APoolerWithNoServerConnectionToSpareLeavesTheSessionToReadAlone has 63 characters,
            // 65 with the prefix, so it is cut. The hash is taken of the whole test name, so two
            // long names alike in their first 52 characters still get schemas of their own.
            const QByteArray hash =
                QCryptographicHash::hash(QByteArray::fromStdString(test), QCryptographicHash::Md5);
            schema_ = schema_.substr(0, 54) + "_" + hash.toHex().left(8).toStdString();
        }
        // A run that broke off may have left the schema behind, so it is dropped before it is
        // made. The commit is needed because the tests open further sessions, which could not see
        // an uncommitted schema, and it lets go of the locks that the DROP and CREATE took.
        run(*admin_, "DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
        run(*admin_, "CREATE SCHEMA " + schema_);
        commit(*admin_);
    }

    // admin_ may still be in a transaction that holds locks on the schema's tables, or in a failed
    // one that takes no more statements. Releasing it ends that transaction; a fresh session then
    // drops the schema without waiting for it. The test guards both cases of an early return from
    // SetUp: no admin_ at all, and an admin_ that did not connect and left schema_ empty.
    void TearDown() override
    {
        if (admin_ && !schema_.empty()) {
            admin_.reset();  // its locks
            std::unique_ptr<HostSession> session = connected();
            run(*session, "DROP SCHEMA " + schema_ + " CASCADE");
            commit(*session);
        }
    }

    // A failed connect is recorded with EXPECT, since an ASSERT cannot return from a function that
    // gives a value. The caller therefore gets the session even then, and its next statement fails
    // with a message of its own. The caller owns the session; releasing it without a commit rolls
    // back what it did in one transaction.
    std::unique_ptr<HostSession> connected()
    {
        std::unique_ptr<HostSession> session = sessionOn(conninfo_);
        HostStatus status;
        EXPECT_TRUE(session->connect(status)) << status.message;
        return session;
    }

    // Prepares and executes one statement and lets it go, leaving the commit to the caller. The
    // ASSERTs end this function but not the test that called it. On a session in one transaction
    // an INSERT with markers may be accepted here and refused by the server later, so success
    // means that the driver took the row, not that the server stored it.
    static void run(HostSession &session, const std::string &sql,
                    const std::vector<ParameterValue> &values = {})
    {
        HostStatus status;
        std::unique_ptr<HostStatement> statement = session.prepareStatement(sql, status);
        ASSERT_TRUE(statement) << sql << ": " << status.message;
        ASSERT_TRUE(statement->execute(values, status)) << sql << ": " << status.message;
    }

    // For the commits that must succeed. Tests that expect a commit to be refused call
    // session.commit() themselves and look at the status, since a failure here is fatal to the
    // test's result.
    static void commit(HostSession &session)
    {
        HostStatus status;
        ASSERT_TRUE(session.commit(status)) << status.message;
    }

    // The images of the cursor's rows from here on, appended to rows; the
    // step that ended them.
    static HostCursor::Step readOn(HostCursor &cursor, std::vector<std::string> &rows, HostStatus &status)
    {
        // The image is cleared after each row so that what is pushed is one row's image even if
        // next() adds to what it finds. Rows read before a failure stay in the vector; the test of
        // a misfit in a later part compares just those. The step returned is End or Failed, and on
        // Failed the status tells why.
        std::string image;
        HostCursor::Step step;
        while ((step = cursor.next(image, status)) == HostCursor::Step::Row) {
            rows.push_back(image);
            image.clear();
        }
        return step;
    }

    // The images of every row the query gives.
    static std::vector<std::string> images(HostSession &session, const std::string &sql,
                                           std::vector<FieldDescription> *fields = nullptr)
    {
        // Prepare, open and read to the end in one go. A failure of prepare or open is recorded
        // and gives an empty vector, so a caller that expects rows should check the size before it
        // indexes. The step of readOn() is dropped: a failure partway shows in the status, and the
        // rows before it are still returned. The caller's fields are set only once the cursor is
        // open.
        HostStatus status;
        std::vector<std::string> rows;
        std::unique_ptr<HostQuery> query = session.prepareQuery(sql, status);
        EXPECT_TRUE(query) << sql << ": " << status.message;
        std::unique_ptr<HostCursor> cursor = query ? query->open(status) : nullptr;
        EXPECT_TRUE(cursor) << sql << ": " << status.message;
        if (!cursor)
            return rows;
        if (fields)
            *fields = cursor->fields();
        readOn(*cursor, rows, status);
        EXPECT_FALSE(status.failed()) << sql << ": " << status.message;
        return rows;
    }

    // The count is taken on a new connection, so it holds committed rows alone. That is what lets
    // tests expect 0 while their own session has rows waiting, and the full number after its
    // commit.
    size_t rowCount(const std::string &table)
    {
        std::unique_ptr<HostSession> session = connected();
        return images(*session, "select 1 from " + schema_ + "." + table).size();
    }

    // The first value of the query's first row, as text.
    std::string scalarOf(const std::string &sql)
    {
        // The cast to varchar(20) gives a column type with an image, and the image is padded with
        // blanks to 20 characters: the value 1 comes back as "1" and 19 blanks. Callers therefore
        // compare a prefix, spell the blanks out or parse with stoi. The parentheses let the text
        // be either a bare expression or a whole SELECT.
        std::unique_ptr<HostSession> session = connected();
        const std::vector<std::string> rows = images(*session, "select (" + sql + ")::varchar(20)");
        return rows.empty() ? std::string() : rows[0];
    }

    // Set once in SetUp and reused for each further connection, so a test's sessions reach the
    // same server.
    std::string conninfo_;
    // Connected through the whole test. It usually sets tables up, and tests commit on it before
    // another session has to see them or lock them.
    std::unique_ptr<HostSession> admin_;
    // Used unquoted as a prefix in the SQL; empty until SetUp has connected.
    std::string schema_;
};

TEST_F(PgHostTest, RecordImagesOfEveryMappedType)
{
    // The names in the table's definition are the order of the fields checked below. The second
    // row is NULL throughout, so it shows what each type's image holds for no value. x, f and tt
    // are of types without an image and must still appear among the fields.
    run(*admin_, "CREATE TABLE " + schema_
                     + ".all_types (c char(5), v varchar(8), d date, t time, ts timestamp,"
                       " tz timestamptz, n numeric(7,2), s smallint, i integer, b bigint,"
                       " x text, f double precision, tt timetz)");
    run(*admin_, "INSERT INTO " + schema_
                     + ".all_types VALUES ('Äb', 'xyz', '2026-12-22', '13:45:00',"
                       " '2026-12-22 13:45:00', '2026-12-22 13:45:00.5+02', -12345.67, 42, -7,"
                       " 9000000000, 'free', 1.5, '13:45:00+02'), (NULL, NULL, NULL, NULL, NULL,"
                       " NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
    admin_->setImageCodePage(&CodePage::windows1252());

    std::vector<FieldDescription> fields;
    // ALL_TYPES is unquoted, so the server folds it to the table's lower-case name. An ascending
    // sort puts NULL last in PostgreSQL, hence rows[0] is the row with values and rows[1] the NULL
    // one.
    const std::vector<std::string> rows =
        images(*admin_, "select * from " + schema_ + ".ALL_TYPES order by c", &fields);

    struct Expected {
        const char *name;
        int16_t type;
        int32_t length;
        int16_t scale;
        bool varying;
    };
    // A packed length counts bytes of two digits each, with the sign in the last half byte.
    // numeric(7,2) has 7 digits and a sign, 8 halves, so 4 bytes; smallint 5 digits, 3 bytes;
    // integer 10 digits, which with the sign round up to 6 bytes; bigint 19 digits, 10 bytes. An
    // unsupported type is described with length 0.
    const Expected expected[] = {
        {"c", kCharType, 5, 0, false},         {"v", kCharType, 8, 0, true},
        {"d", kDateTimeType, 10, 0, false},    {"t", kDateTimeType, 8, 0, false},
        {"ts", kDateTimeType, 26, 0, false},   {"tz", kDateTimeType, 26, 0, false},
        {"n", kPackedType, 4, 2, false},       {"s", kPackedType, 3, 0, false},
        {"i", kPackedType, 6, 0, false},       {"b", kPackedType, 10, 0, false},
        {"x", kUnsupportedType, 0, 0, false},  {"f", kUnsupportedType, 0, 0, false},
        {"tt", kUnsupportedType, 0, 0, false},
    };
    // A count that differs is fatal here, since the loop below uses one index for both arrays.
    ASSERT_EQ(fields.size(), std::size(expected));
    for (size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(fields[i].name, expected[i].name);
        EXPECT_EQ(fields[i].type, expected[i].type);
        EXPECT_EQ(fields[i].length, expected[i].length);
        EXPECT_EQ(fields[i].scale, expected[i].scale);
        EXPECT_EQ(fields[i].varying, expected[i].varying);
    }

    ASSERT_EQ(rows.size(), 2u);
    // The fields stand one after the other without separators. -12345.67 becomes the digits
    // 1234567 and the sign D, so 12 34 56 7D; 42 in three bytes is 00 04 2C. Ä is the single byte
    // C4 in Windows-1252, so 'Äb' takes three blanks to fill CHAR(5). The unsupported columns add
    // no bytes, which leaves 106 for the row.
    const std::string values = bytes({0xC4, 'b', ' ', ' ', ' '}) + "xyz     " + "2026-12-22" + "13:45:00"
                               + "2026-12-22 13:45:00.000000" + "2026-12-22 11:45:00.500000"  // read in UTC
                               + bytes({0x12, 0x34, 0x56, 0x7D}) + bytes({0x00, 0x04, 0x2C})
                               + bytes({0, 0, 0, 0, 0, 0x7D}) + bytes({0, 0, 0, 0, 0x09, 0, 0, 0, 0, 0x0C});
    EXPECT_EQ(hex(rows[0]), hex(values));
    // NULL in a character or date field is blanks, 83 of them here, and in a packed field zero
    // with the sign C. The image alone therefore does not tell NULL from a blank or zero value.
    const std::string nulls = std::string(5 + 8 + 10 + 8 + 26 + 26, ' ') + bytes({0, 0, 0, 0x0C})
                              + bytes({0, 0, 0x0C}) + bytes({0, 0, 0, 0, 0, 0x0C})
                              + bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0C});
    EXPECT_EQ(hex(rows[1]), hex(nulls));
}

TEST_F(PgHostTest, ValueThatDoesNotFitFailsNamingTheField)
{
    const CodePage *windows1252 = &CodePage::windows1252();
    struct Case {
        const char *column;
        const char *value;
        const CodePage *codePage;
        const char *sqlState;
    };
    // The conversion fails on the client, after the server has delivered a valid value, and the
    // driver gives the SQLSTATE itself: 22001 for text that has no place in the field, 22007 for a
    // date or time, 22003 for a number. A null code page means UTF-8 images, where Ä takes the two
    // bytes C3 84 and 'Äb' no longer fits in 2.
    const Case cases[] = {
        {"char(3)", "'Ω'", windows1252, "22001"},            // no code in Windows-1252
        {"varchar(2)", "'Äb'", nullptr, "22001"},            // 2 characters, 3 bytes of UTF-8
        {"time(2)", "'13:45:00.25'", windows1252, "22007"},  // a TIME image has no fraction
        {"date", "'0044-03-15 BC'", windows1252, "22007"},  {"numeric(5,2)", "'NaN'", windows1252, "22003"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.column);
        // The table is created and never committed. The session goes at the end of the round and
        // its transaction with it, so the next case can create a table of the same name with
        // another column type.
        std::unique_ptr<HostSession> session = connected();
        // The integer k in front fits in each case. It makes the failing column the second, so the
        // field's number in the message is tested as well as its name.
        run(*session, "CREATE TABLE " + schema_ + ".odd (k integer, v " + c.column + ")");
        run(*session, "INSERT INTO " + schema_ + ".odd VALUES (1, " + c.value + ")");
        session->setImageCodePage(c.codePage);
        HostStatus status;
        std::unique_ptr<HostQuery> query = session->prepareQuery("select * from " + schema_ + ".odd", status);
        ASSERT_TRUE(query) << status.message;
        std::unique_ptr<HostCursor> cursor = query->open(status);
        ASSERT_TRUE(cursor) << status.message;
        // k has a valid image by the time v fails. The buffer must still hold what the caller put
        // there, so a failed row leaves no half image behind.
        std::string image = "kept";
        EXPECT_EQ(cursor->next(image, status), HostCursor::Step::Failed);
        EXPECT_EQ(image, "kept");
        EXPECT_LT(status.sqlCode, 0);
        EXPECT_EQ(status.sqlState, c.sqlState);
        EXPECT_EQ(status.field, "field 2 (v)") << status.message;
    }
}

TEST_F(PgHostTest, SecondStatementIsRefused)
{
    // The text is refused at prepare, so the harmless first SELECT does not run either. The same
    // rule has to hold for statements, where the second command below would drop the whole schema.
    HostStatus status;
    EXPECT_FALSE(admin_->prepareQuery("select 1; select 2", status));
    EXPECT_EQ(status.sqlState, "42601");
    EXPECT_LT(status.sqlCode, 0);
    EXPECT_NE(status.message.find("multiple commands"), std::string::npos) << status.message;

    // The refusal above leaves admin_'s transaction failed, and a further statement there would be
    // answered with 25P02 and not the state wanted here. A new session keeps the two refusals
    // apart.
    std::unique_ptr<HostSession> session = connected();
    HostStatus insert;
    EXPECT_FALSE(session->prepareStatement(
        "CREATE TABLE " + schema_ + ".a (k int); DROP SCHEMA " + schema_ + " CASCADE", insert));
    EXPECT_EQ(insert.sqlState, "42601");
}

TEST_F(PgHostTest, UnknownLibraryOrFileFailsNamingIt)
{
    run(*admin_, "CREATE TABLE " + schema_ + ".known (k integer)");
    commit(*admin_);
    struct Case {
        std::string library;
        std::string file;
        const char *sqlState;
        std::string named;
    };
    // The library is looked up first and has its own state, 3F000, even though KNOWN names no
    // table there. With the library found, a missing file gives 42P01 and the qualified name. With
    // an empty library the search_path is used, so the message can name the file alone. The names
    // are given in upper case and reported in lower case.
    const Case cases[] = {
        {"NOSUCHLIB", "KNOWN", "3F000", "no such library: nosuchlib"},
        {schema_, "NOSUCHFILE", "42P01", "\"" + schema_ + ".nosuchfile\""},
        {"", "NOSUCHFILE", "42P01", "\"nosuchfile\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.library + "." + c.file);
        std::vector<MemberRow> members;
        std::vector<FieldDescription> fields;
        // Nine refusals come from admin_ in a row without a rollback in between. Had one of them
        // left the transaction failed, the next call would report 25P02 in place of its own state,
        // so these lookups must not spoil the transaction they run in.
        HostStatus status[3];
        EXPECT_FALSE(admin_->queryMembers(c.library, c.file, members, status[0]));
        EXPECT_FALSE(admin_->queryFields(c.library, c.file, fields, status[1]));
        EXPECT_FALSE(admin_->clearMember(c.library, c.file, c.file, status[2]));
        for (const HostStatus &s : status) {
            EXPECT_LT(s.sqlCode, 0);
            EXPECT_EQ(s.sqlState, c.sqlState);
            EXPECT_NE(s.message.find(c.named), std::string::npos) << s.message;
        }
    }
    HostStatus status;
    EXPECT_FALSE(admin_->prepareQuery("select * from " + schema_ + ".NOSUCHFILE", status));
    EXPECT_EQ(status.sqlState, "42P01");
    EXPECT_NE(status.message.find("nosuchfile"), std::string::npos) << status.message;
}

TEST_F(PgHostTest, InsertThroughMarkersDescribesTheColumnsTheyFill)
{
    // Dropping the first column leaves a gap in the server's column numbers: c is then the first
    // column but not number 1. The markers must be matched with the columns that remain, or each
    // name and width below would be off by one.
    run(*admin_, "CREATE TABLE " + schema_
                     + ".orders (gone integer, c char(4), v varchar(6), n numeric(7,2), d date,"
                       " ts timestamp, i integer, x text)");
    run(*admin_, "ALTER TABLE " + schema_ + ".orders DROP COLUMN gone");
    HostStatus status;
    std::unique_ptr<HostStatement> insert =
        admin_->prepareStatement("INSERT INTO " + schema_ + ".ORDERS VALUES(?,?,?,?,?,?,?)", status);
    ASSERT_TRUE(insert) << status.message;
    std::vector<int32_t> widths;
    std::vector<std::string> names;
    for (const FieldDescription &field : insert->parameters()) {
        widths.push_back(parameterWidth(field));
        names.push_back(field.name);
    }
    // The widths are those of the value written as text. A packed field has room for its digits
    // and two characters more: numeric(7,2) takes 4 bytes, so 7 digits and width 9, and integer
    // takes 6 bytes, so 11 digits and width 13. A timestamp needs 26 characters, and a column
    // whose type has no image has width 0.
    EXPECT_EQ(widths, (std::vector<int32_t>{4, 6, 9, 10, 26, 13, 0}));
    EXPECT_EQ(names, (std::vector<std::string>{"c", "v", "n", "d", "ts", "i", "x"}));
    EXPECT_TRUE(insert->parameters()[1].varying);

    // NULL is the value given for x, the column without an image; a NULL needs no text form, so
    // the row can be inserted all the same.
    ASSERT_TRUE(insert->execute({value("ab  "), value("x"), value("-12.50"), value("2026-12-22"),
                                 value("2026-12-22 13:45:00.000000"), value("42"), value(nullptr)},
                                status))
        << status.message;
    EXPECT_EQ(status.rowsAffected, 1);
    // One value for seven markers is refused with 07001, and the zero byte below with 22021. The
    // INSERT further down still succeeds on the same session and both good rows are read back, so
    // neither refusal may end the transaction.
    EXPECT_FALSE(insert->execute({value("ab")}, status));
    EXPECT_EQ(status.sqlState, "07001");
    std::vector<ParameterValue> zeroByte(7, value(nullptr));
    zeroByte[1].null = false;
    // The length 3 is needed: built from the literal alone the string would end at the zero byte
    // and hold just "x".
    zeroByte[1].text = std::string("x\0y", 3);
    EXPECT_FALSE(insert->execute(zeroByte, status));
    EXPECT_EQ(status.sqlState, "22021");
    EXPECT_EQ(status.field, "field 2 (v)") << status.message;

    // A column list, and a "?" that is text.
    std::unique_ptr<HostStatement> listed =
        admin_->prepareStatement("INSERT INTO " + schema_ + ".orders (v, c, x) VALUES(?, 'q?', '?')", status);
    ASSERT_TRUE(listed) << status.message;
    // Of the three question marks in the text one is a marker; the others stand inside quotes and
    // are data. The column list puts v first, so the marker is described by v and not by the
    // table's first column.
    ASSERT_EQ(listed->parameters().size(), 1u);
    EXPECT_EQ(listed->parameters()[0].name, "v");
    EXPECT_EQ(parameterWidth(listed->parameters()[0]), 6);
    ASSERT_TRUE(listed->execute({value("y")}, status)) << status.message;

    // Sorted by v the row with 'x' comes before the one with 'y'. -12.50 in numeric(7,2) has the
    // digits 0001250 and the sign D, so the bytes 00 01 25 0D. The second row is compared over c
    // and v alone, 4 and 6 characters, and shows that the quoted 'q?' arrived as it was written.
    const std::vector<std::string> rows = images(*admin_, "select * from " + schema_ + ".orders order by v");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(hex(rows[0]), hex(std::string("ab  x     ") + bytes({0x00, 0x01, 0x25, 0x0D}) + "2026-12-22"
                                + "2026-12-22 13:45:00.000000" + bytes({0, 0, 0, 0, 0x04, 0x2C})));
    EXPECT_EQ(rows[1].substr(0, 10), "q?  y     ");
}

// The values the server prints most take a short way to their images: it
// must give the bytes and the faults of the general way, for every code page.
TEST(PgValueImages, ShortWayGivesTheGeneralImages)
{
    // The server's type numbers, given here by hand so that columns can be described without a
    // connection.
    constexpr PgType int2 = 21, int4 = 23, int8 = 20, numeric = 1700, bpchar = 1042, varchar = 1043;
    // The type modifier as the server stores it: precision in the upper 16 bits, scale in the
    // lower, plus 4. For (11,2) that is 11 * 65536 + 2 + 4 = 720902. The character types below add
    // the same 4 to their length, and -1 stands for no modifier.
    const auto decimal = [](int precision, int scale) { return (precision << 16 | scale) + 4; };
    struct Case {
        PgType type;
        int typmod;
        const char *text;
    };
    // The cases sit at the edges where a shortcut could part from the general way: the smallest
    // and largest integers, text that is no number or empty, a negative zero, fractions shorter or
    // longer than the scale, one digit too many, and characters of more than one byte. No result
    // is written here, since the general functions supply it.
    const Case cases[] = {
        {int4, -1, "0"},
        {int4, -1, "-1"},
        {int4, -1, "2147483647"},
        {int4, -1, "-2147483648"},
        {int2, -1, "-32768"},
        {int8, -1, "-9223372036854775808"},
        {int4, -1, "12a"},
        {int4, -1, ""},
        {numeric, decimal(11, 2), "-6822884.92"},
        {numeric, decimal(11, 2), "0.50"},
        {numeric, decimal(11, 2), "-0.00"},
        {numeric, decimal(11, 2), "123456789.12"},
        {numeric, decimal(11, 2), "1234567890.12"},  // one digit too many
        {numeric, decimal(11, 2), "1.5"},
        {numeric, decimal(11, 2), "1.500"},
        {numeric, decimal(11, 2), "1.505"},
        {numeric, decimal(11, 2), "1."},
        {numeric, decimal(11, 2), "NaN"},
        {numeric, decimal(11, 2), "Infinity"},
        {numeric, decimal(4, 0), "9999"},
        {numeric, decimal(4, 0), "10000"},
        {numeric, decimal(31, 31), "0.1234567890123456789012345678901"},
        {bpchar, 5 + 4, "abc  "},
        {bpchar, 5 + 4, "abcdef"},
        {bpchar, 5 + 4,
         "\xc3\x84"
         "b   "},
        {varchar, 3 + 4, "a\tb"},
        {varchar, 3 + 4, "a\rb"},
        {bpchar, 5 + 4, "a\nb  "},
        {varchar, 3 + 4, "\xc3\x84\xc3\x84"},
        {varchar, 3 + 4, "\xce\xa9"},  // no code in Windows-1252
    };
    std::string error;
    // A second table-driven code page besides Windows-1252. Ω, the bytes CE A9 in UTF-8, has a
    // code in ISO-8859-7 but none in Windows-1252, so the same case fits in one round and is
    // refused in the other.
    const std::optional<CodePage> greek = CodePage::open("ISO-8859-7", error);
    ASSERT_TRUE(greek) << error;
    // A null code page stands for UTF-8. It needs a typed pointer, because a bare nullptr in the
    // braces of the loop would keep the compiler from deducing one element type for the list.
    const CodePage *utf8 = nullptr;
    for (const CodePage *codePage : {&CodePage::windows1252(), &*greek, utf8}) {
        const PgValueImages images(codePage);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.text) + " in " + (codePage ? codePage->name() : "UTF-8"));
            const PgColumn column = describePgColumn("v", c.type, c.typmod, 0);
            const FieldDescription &field = column.field;
            // For a CHAR the trailing blanks are cut before the general function sees the text:
            // "abc  " has its last other character at index 2, so 3 characters are kept. For text
            // of blanks alone find_last_not_of gives npos, and adding 1 wraps to 0, which leaves
            // the empty string. The short way gets the text uncut and has to come to the same
            // image.
            const std::string_view text(c.text);
            // The server pads a CHAR with blanks that are no part of the value.
            const std::string_view unpadded =
                c.type == bpchar ? text.substr(0, text.find_last_not_of(' ') + 1) : text;
            // Both buffers start with "kept", since these functions append to an image that
            // already holds earlier fields. Comparing the whole buffers afterwards also covers the
            // refused values: whatever the general way leaves behind, the short way must leave the
            // same.
            std::string general = "kept";
            std::string generalWhy;
            const bool generalFits = field.type == kPackedType
                                         ? appendPackedImage(general, text, field, generalWhy)
                                         : appendCharImage(general, unpadded, field, codePage, generalWhy);
            std::string image = "kept";
            std::string why;
            std::string sqlState;
            // The image, the verdict and the reason are compared. sqlState is asked for because
            // append() needs somewhere to put it, but its value is not checked here.
            EXPECT_EQ(images.append(image, c.text, text.size(), column, why, sqlState), generalFits);
            EXPECT_EQ(hex(image), hex(general));
            EXPECT_EQ(why, generalWhy);
        }
    }
}

TEST(PgMarkers, NumberedOutsideQuotesAndComments)
{
    struct Case {
        const char *sql;
        const char *numbered;
        int count;
    };
    // The scanner has to follow the server's lexical rules to know which question marks are data.
    // A doubled quote stays inside the string, \' does so in an E'' string, block comments nest, a
    // line comment ends at the line break, and $q$ ends only at the next $q$. An unclosed quote
    // runs to the end of the text, so its question mark is left for the server to complain about.
    const Case cases[] = {
        {"VALUES(?,?,?)", "VALUES($1,$2,$3)", 3},
        {"VALUES()", "VALUES()", 0},
        {"VALUES('?', ?, 'it''s ?')", "VALUES('?', $1, 'it''s ?')", 1},
        {"VALUES(E'\\'?', ?)", "VALUES(E'\\'?', $1)", 1},
        {"INSERT INTO \"a?\"\"b\" VALUES(?)", "INSERT INTO \"a?\"\"b\" VALUES($1)", 1},
        {"VALUES(?) -- ?\n, ?", "VALUES($1) -- ?\n, $2", 2},
        {"VALUES(/* ? /* ? */ ? */ ?)", "VALUES(/* ? /* ? */ ? */ $1)", 1},
        {"VALUES($$?$$, $q$ ? $q$, ?)", "VALUES($$?$$, $q$ ? $q$, $1)", 1},
        {"VALUES('unclosed ?", "VALUES('unclosed ?", 0},
    };
    for (const Case &c : cases) {
        // Starts at -1 so that a count left unset is noticed even in the cases that expect 0.
        int count = -1;
        EXPECT_EQ(numberedMarkers(c.sql, count), c.numbered) << c.sql;
        EXPECT_EQ(count, c.count) << c.sql;
    }
}

TEST_F(PgHostTest, CatalogGivesTheMemberAndTheFields)
{
    run(*admin_,
        "CREATE TABLE " + schema_ + ".items (id integer NOT NULL, name char(20), price numeric(9,2))");
    // An empty library finds the file along the search_path.
    run(*admin_, "CREATE TABLE public." + schema_ + " (k integer)");
    // The table in public carries the schema's name, which keeps it apart from other tests'
    // tables, but it lies outside the schema: TearDown's DROP SCHEMA CASCADE does not reach it, so
    // the test drops it itself at the end.
    commit(*admin_);

    std::vector<MemberRow> members;
    HostStatus status;
    // Blanks around the names and upper case must not keep the file from being found. The rows
    // come back with the catalog's own spelling, and the member has the same name as its file.
    ASSERT_TRUE(admin_->queryMembers(schema_ + " ", " ITEMS", members, status)) << status.message;
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].library, schema_);
    EXPECT_EQ(members[0].file, "items");
    EXPECT_EQ(members[0].member, "items");
    // The same vector is passed again and must hold one row afterwards, so the call replaces the
    // earlier result and does not add to it.
    ASSERT_TRUE(admin_->queryMembers("", schema_, members, status)) << status.message;
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].library, "public");

    std::vector<FieldDescription> fields;
    ASSERT_TRUE(admin_->queryFields(schema_, "items", fields, status)) << status.message;
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0].name, "id");
    // NOT NULL on id gives 0, a plain column gives 1.
    EXPECT_EQ(fields[0].nullable, 0);
    EXPECT_EQ(fields[1].type, kCharType);
    EXPECT_EQ(fields[1].length, 20);
    EXPECT_EQ(fields[1].nullable, 1);
    EXPECT_EQ(fields[2].type, kPackedType);
    // 9 digits and a sign are 10 half bytes, so 5 bytes. rowsAffected below is the number of
    // fields described.
    EXPECT_EQ(fields[2].length, 5);
    EXPECT_EQ(fields[2].scale, 2);
    EXPECT_EQ(status.rowsAffected, 3);

    run(*admin_, "DROP TABLE public." + schema_);
    commit(*admin_);
}

TEST_F(PgHostTest, ClearMemberRemovesTheRowsOfThatMemberOnly)
{
    run(*admin_, "CREATE TABLE " + schema_ + ".orders (k integer)");
    run(*admin_, "CREATE TABLE " + schema_ + ".kept (k integer)");
    run(*admin_, "INSERT INTO " + schema_ + ".orders VALUES (1), (2), (3)");
    run(*admin_, "INSERT INTO " + schema_ + ".kept VALUES (1)");
    HostStatus status;
    // A file here has one member, named as the file. KEPT exists as a table, but it is no member
    // of ORDERS, so the call has to refuse it and clear neither table. The tables are still
    // uncommitted in this same transaction, and the later clear and commit succeed, so the refusal
    // leaves the transaction usable.
    EXPECT_FALSE(admin_->clearMember(schema_, "ORDERS", "KEPT", status));
    EXPECT_EQ(status.sqlState, "42704");
    // The member keeps the blanks of its catalog field.
    ASSERT_TRUE(admin_->clearMember(schema_, "ORDERS", "ORDERS    ", status)) << status.message;
    EXPECT_EQ(status.rowsAffected, 3);
    commit(*admin_);
    EXPECT_EQ(rowCount("orders"), 0u);
    EXPECT_EQ(rowCount("kept"), 1u);
}

TEST_F(PgHostTest, WorkIsCommittedOnlyByCommit)
{
    run(*admin_, "CREATE TABLE " + schema_ + ".t (k integer PRIMARY KEY)");
    commit(*admin_);
    {
        // Both a row sent through a marker and a clear are left uncommitted. Releasing the session
        // must drop them, where a commit at release would keep them.
        std::unique_ptr<HostSession> session = connected();
        run(*session, "INSERT INTO " + schema_ + ".t VALUES (?)", {value("1")});
        HostStatus status;
        ASSERT_TRUE(session->clearMember(schema_, "t", "t", status)) << status.message;
    }  // released without commit
    EXPECT_EQ(rowCount("t"), 0u);
    {
        std::unique_ptr<HostSession> session = connected();
        run(*session, "INSERT INTO " + schema_ + ".t VALUES (?)", {value("1")});
        // rowCount() looks from another connection, so the row appears there with the commit and
        // not before.
        EXPECT_EQ(rowCount("t"), 0u);  // not yet seen by others
        commit(*session);
        EXPECT_EQ(rowCount("t"), 1u);
    }
    {
        std::unique_ptr<HostSession> session = connected();
        // Now each statement is committed as it ends: the second row is seen by others though
        // commit() is not called.
        session->setOneTransaction(false);
        run(*session, "INSERT INTO " + schema_ + ".t VALUES (?)", {value("2")});
        EXPECT_EQ(rowCount("t"), 2u);
        // A cursor outside a transaction still reads in batches.
        EXPECT_EQ(images(*session, "select * from " + schema_ + ".t").size(), 2u);
    }
    {
        // After a failed statement the transaction cannot commit.
        std::unique_ptr<HostSession> session = connected();
        // The row with key 3 was sent before the failure. PostgreSQL answers a COMMIT of a failed
        // transaction with a rollback and no error, which would look like success, so the driver
        // must report 25P02 itself. The count below stays at 2 because the row went with the
        // transaction.
        run(*session, "INSERT INTO " + schema_ + ".t VALUES (?)", {value("3")});
        HostStatus status;
        EXPECT_FALSE(session->prepareQuery("select * from nosuch", status));
        EXPECT_FALSE(session->commit(status));
        EXPECT_EQ(status.sqlState, "25P02");
        EXPECT_LT(status.sqlCode, 0);
    }
    EXPECT_EQ(rowCount("t"), 2u);
}

TEST_F(PgHostTest, ConstraintViolationCarriesTheServersState)
{
    run(*admin_, "CREATE TABLE " + schema_ + ".t (k integer PRIMARY KEY, v varchar(3) NOT NULL)");
    commit(*admin_);
    struct Case {
        std::vector<ParameterValue> values;
        const char *sqlState;
        const char *named;
    };
    // named is a piece of the server's own message: the constraint, the column or the type. t_pkey
    // is the name PostgreSQL gives the primary key of table t by default.
    const Case cases[] = {
        {{value("1"), value("b")}, "23505", "t_pkey"},
        {{value("2"), value(nullptr)}, "23502", "\"v\""},
        {{value("2"), value("long")}, "22001", "character varying(3)"},
    };
    // Each statement committed at once, the INSERT fails at once; in one
    // transaction the rows stream and the commit tells of the refused item.
    for (const bool oneTransaction : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.sqlState) + (oneTransaction ? " in one transaction" : ""));
            std::unique_ptr<HostSession> session = connected();
            session->setOneTransaction(oneTransaction);
            // This row makes key 1 a duplicate for the first case. It goes through a statement of
            // its own, so the refused row further down is the first item of its statement.
            run(*session, "INSERT INTO " + schema_ + ".t VALUES (?, ?)", {value("1"), value("a")});
            HostStatus status;
            std::unique_ptr<HostStatement> insert =
                session->prepareStatement("INSERT INTO " + schema_ + ".t VALUES (?, ?)", status);
            ASSERT_TRUE(insert) << status.message;
            // Read as: execute() succeeds exactly when the session works in one transaction. There
            // the row is only handed to the stream and the commit has to tell of it; otherwise the
            // server's answer is known at once and execute() returns false.
            EXPECT_NE(insert->execute(c.values, status), !oneTransaction);
            if (oneTransaction) {
                EXPECT_FALSE(session->commit(status));
                // Items are counted for each statement from 1. The row that run() sent earlier on
                // this session does not count.
                EXPECT_EQ(status.item, 1) << status.message;
            }
            EXPECT_LT(status.sqlCode, 0);
            EXPECT_EQ(status.sqlState, c.sqlState);
            EXPECT_NE(status.message.find(c.named), std::string::npos) << status.message;
            // The session goes first so that its transaction and locks are gone. What is left is
            // the first row, 1 where it was committed at once and 0 where it was rolled back; the
            // DELETE then clears the table for the next case.
            session.reset();
            EXPECT_EQ(rowCount("t"), oneTransaction ? 0u : 1u);
            run(*admin_, "DELETE FROM " + schema_ + ".t");
            commit(*admin_);
        }
    }
}

// From its first row an INSERT of one marker a column streams through a COPY.
TEST_F(PgHostTest, ManyRowsStreamExactlyThroughACopy)
{
    run(*admin_, "CREATE TABLE " + schema_ + ".t (k integer PRIMARY KEY, v varchar(12))");
    commit(*admin_);
    // Texts that COPY's text format would read as something else if they went unescaped: a
    // backslash, tab, CR and LF, \N for NULL and \. for the end of the data. An empty string and
    // NULL stand side by side because they must stay different, and blanks at both ends must
    // survive.
    const std::vector<ParameterValue> texts = {value("back\\slash"),
                                               value("tab\there"),
                                               value("cr\rcr"),
                                               value("lf\nlf"),
                                               value("\xc3\x84"
                                                     "b\xc3\xa7\xe2\x82\xac"),
                                               value("\\N"),
                                               value("\\."),
                                               value(""),
                                               value(nullptr),
                                               value(" blanks  ")};
    constexpr int kRows = 20000;
    std::unique_ptr<HostSession> session = connected();
    HostStatus status;
    std::unique_ptr<HostStatement> insert =
        session->prepareStatement("INSERT INTO " + schema_ + ".t VALUES(?, ?)", status);
    ASSERT_TRUE(insert) << status.message;
    for (int k = 1; k <= kRows; ++k) {
        // k picks the text by its remainder: k = 1 sends the one with the tab, k = 10 the first of
        // the list again. Each call must report one row, though the server has not answered for it
        // yet.
        ASSERT_TRUE(insert->execute({value(std::to_string(k).c_str()), texts[k % texts.size()]}, status))
            << k << ": " << status.message;
        ASSERT_EQ(status.rowsAffected, 1);
    }
    // The check that the rows really stream. One server process must show a COPY on this schema
    // while the transaction is still open. The pattern begins with COPY, so the process that runs
    // this SELECT does not match its own text.
    EXPECT_EQ(
        images(*admin_, "SELECT 1 FROM pg_catalog.pg_stat_activity WHERE query LIKE 'COPY %" + schema_ + "%'")
            .size(),
        1u);
    EXPECT_EQ(rowCount("t"), 0u);
    commit(*session);

    // A line end has no image, so CR and LF are read back as ^ and ~.
    const std::vector<std::string> rows =
        images(*admin_, "SELECT (translate(v, E'\\r\\n', '^~') || '|')::varchar(14) FROM " + schema_
                            + ".t ORDER BY k");
    // The bar appended in the query marks the end of the value, so trailing blanks can be told
    // from the image's padding. NULL joined with the bar stays NULL and reads as 14 blanks, while
    // an empty string reads as the bar and 13 blanks. The loop builds the same for each key.
    ASSERT_EQ(rows.size(), size_t(kRows));
    for (int k = 1; k <= kRows; ++k) {
        const ParameterValue &sent = texts[k % texts.size()];
        std::string shown = sent.null ? "" : sent.text + "|";
        std::replace(shown.begin(), shown.end(), '\r', '^');
        std::replace(shown.begin(), shown.end(), '\n', '~');
        // Lengths are bytes here: the text with the euro sign has 8 bytes in UTF-8, so with the
        // bar it is followed by 5 blanks to make 14.
        ASSERT_EQ(hex(rows[size_t(k) - 1]), hex(shown + std::string(14 - shown.size(), ' '))) << k;
    }
}

// What a COPY would do otherwise stays with one INSERT a row: outside one
// transaction, with statement triggers or with rules.
TEST_F(PgHostTest, InsertsStayOneByOneWhereACopyWouldDiffer)
{
    struct Case {
        const char *name;
        bool oneTransaction;
        std::string setup;
        const char *counted;  // the table that holds a row for each of the 150 inserts
    };
    const std::string t = schema_ + ".t";
    // The counts tell the two ways apart. The statement trigger fires once for each INSERT and so
    // leaves 150 rows in the log, where one COPY would fire it once. Rules are not applied to a
    // COPY, so the log would stay empty. In the first case the table itself is counted before the
    // session commits.
    const Case cases[] = {
        {"each statement committed", false, "", "t"},
        {"statement trigger", true,
         "CREATE TRIGGER counted AFTER INSERT ON " + t + " FOR EACH STATEMENT EXECUTE FUNCTION " + schema_
             + ".count_it()",
         "log"},
        {"rule", true,
         "CREATE RULE logged AS ON INSERT TO " + t + " DO ALSO INSERT INTO " + schema_
             + ".log VALUES (NEW.k)",
         "log"},
    };
    run(*admin_, "CREATE TABLE " + schema_ + ".log (k integer)");
    // Made once before the loop, because the trigger of the second case calls it by name. A row
    // trigger would not do for this test, as a COPY fires those for each row too.
    run(*admin_, "CREATE FUNCTION " + schema_
                     + ".count_it() RETURNS trigger LANGUAGE plpgsql AS"
                       " $$BEGIN INSERT INTO "
                     + schema_ + ".log VALUES (0); RETURN NULL; END$$");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Dropping the table takes the trigger or rule of the previous case with it, and the
        // TRUNCATE sets the log back to empty, so each case starts with nothing but its own setup.
        run(*admin_, "DROP TABLE IF EXISTS " + t);
        run(*admin_, "TRUNCATE " + schema_ + ".log");
        run(*admin_, "CREATE TABLE " + t + " (k integer)");
        if (!c.setup.empty())
            run(*admin_, c.setup);
        // Without this commit the session below would not see the new table, and would have to
        // wait for the locks admin_ holds on it.
        commit(*admin_);
        std::unique_ptr<HostSession> session = connected();
        session->setOneTransaction(c.oneTransaction);
        HostStatus status;
        std::unique_ptr<HostStatement> insert =
            session->prepareStatement("INSERT INTO " + t + " VALUES(?)", status);
        ASSERT_TRUE(insert) << status.message;
        for (int k = 1; k <= 150; ++k)
            ASSERT_TRUE(insert->execute({value(std::to_string(k).c_str())}, status)) << status.message;
        if (!c.oneTransaction) {
            // Checked before the commit: the rows are visible to another connection as soon as
            // they are sent.
            EXPECT_EQ(rowCount("t"), 150u);
        }
        commit(*session);
        EXPECT_EQ(rowCount(c.counted), 150u);
    }
}

// The server answers a COPY at its end: a row it refuses is told later, at
// a later row, the next other statement or the commit, named by its item.
TEST_F(PgHostTest, RefusedStreamedRowIsNamedAndNothingStays)
{
    run(*admin_, "CREATE TABLE " + schema_ + ".t (k integer PRIMARY KEY, v varchar(3) NOT NULL)");
    // The committed row with key 0 is what the first case collides with. It is also the one row
    // that must be left at the end, so a count of 1 shows that the upload was undone and earlier
    // data was not.
    run(*admin_, "INSERT INTO " + schema_ + ".t VALUES (0, 'a')");
    commit(*admin_);
    struct Case {
        int item;
        ParameterValue key;
        ParameterValue text;
        const char *sqlState;
        const char *named;
    };
    // The items differ so that a number fixed somewhere in the driver could not pass. Key 0
    // collides with the committed row; the other two use the key the loop would send next, so
    // their text is the one thing wrong with them.
    const Case cases[] = {
        {250, value("0"), value("b"), "23505", "t_pkey"},
        {180, value("180"), value(nullptr), "23502", "\"v\""},
        {120, value("120"), value("long"), "22001", "character varying(3)"},
    };
    enum class Then { MoreRows, OtherStatement, Commit };
    for (const Case &c : cases) {
        for (const Then then : {Then::MoreRows, Then::OtherStatement, Then::Commit}) {
            SCOPED_TRACE(std::string(c.sqlState) + " then " + std::to_string(int(then)));
            std::unique_ptr<HostSession> session = connected();
            HostStatus status;
            std::unique_ptr<HostStatement> insert =
                session->prepareStatement("INSERT INTO " + schema_ + ".t VALUES(?, ?)", status);
            ASSERT_TRUE(insert) << status.message;
            // The rows before the refused one have keys 1 to item - 1, so the refused row is
            // exactly the item-th call of execute().
            for (int k = 1; k < c.item; ++k)
                ASSERT_TRUE(insert->execute({value(std::to_string(k).c_str()), value("x")}, status))
                    << k << ": " << status.message;
            // The refused row is not heard of before the COPY answers.
            ASSERT_TRUE(insert->execute({c.key, c.text}, status)) << status.message;
            bool failed = false;
            if (then == Then::MoreRows) {
                // The driver hears of it at the end of a COPY of 1,048,576 rows at the latest.
                for (int k = c.item + 1; k <= 2100000 && !failed; ++k)
                    failed = !insert->execute({value(std::to_string(k).c_str()), value("x")}, status);
                // The bound leaves room for two whole COPYs, 2 * 1,048,576 = 2,097,152 rows, so
                // the end of the first is reached long before the loop gives up.
                EXPECT_TRUE(failed);
            } else if (then == Then::OtherStatement) {
                // A catalog query is no part of the upload, but the session has to finish the COPY
                // before it can ask. The failure is that of the streamed row, and the status must
                // say so.
                std::vector<FieldDescription> fields;
                failed = !session->queryFields(schema_, "t", fields, status);
                EXPECT_TRUE(failed);
            }
            HostStatus after;
            // If the failure was already reported, the commit must still fail, but its status goes
            // to a separate object so that the checks below look at the first report. If nothing
            // was reported yet, as in the Commit case, the commit itself has to name the row.
            EXPECT_FALSE(session->commit(failed ? after : status));
            EXPECT_LT(status.sqlCode, 0);
            EXPECT_EQ(status.sqlState, c.sqlState);
            EXPECT_EQ(status.item, c.item) << status.message;
            EXPECT_NE(status.message.find(c.named), std::string::npos) << status.message;
            session.reset();
            EXPECT_EQ(rowCount("t"), 1u);
        }
    }
}

// A value as the row image gives it: text, and an integer's number.
ParameterValue number(const char *text, int64_t integer)
{
    // The text and the integer must stand for the same number; nothing here checks that. With the
    // integer set the driver can send the value in binary without reading the text, and a test
    // that wants the text way resets it.
    ParameterValue v{false, text};
    v.integer = integer;
    return v;
}

// The rows an upload streams in COPY's binary format hold what the server
// makes of their text: each row goes once through the COPY and once as an
// INSERT of text parameters, and the two tables print alike.
TEST_F(PgHostTest, BinaryCopyStoresWhatTheTextStores)
{
    // p is of a domain over integer, so the binary form has to be chosen by the type beneath the
    // domain. n0 has no scale and is given integers, while n gets its decimals as text.
    const std::string columns =
        " (i2 smallint, i4 integer, i8 bigint, n numeric(15,4), n0 numeric(5,0), d date,"
        " ts timestamp, ts0 timestamp(0), tm time, c char(5), v varchar(8), p "
        + schema_ + ".positive)";
    run(*admin_, "CREATE DOMAIN " + schema_ + ".positive AS integer CHECK (VALUE > 0)");
    run(*admin_, "CREATE TABLE " + schema_ + ".copied" + columns);
    run(*admin_, "CREATE TABLE " + schema_ + ".inserted" + columns);
    commit(*admin_);
    const ParameterValue null = value(nullptr);
    // Values at the edges of the binary forms. PostgreSQL counts dates and timestamps from
    // 2000-01-01, so that day is 0 and the day before is negative; 2000, 2400 and 1600 have a leap
    // day and 1900 has none. Its numeric is sent in groups of four decimal digits, hence 10000,
    // -0.0001 and the numbers that fill the precision. \N and \. have a meaning in the text format
    // and none in this one.
    const std::vector<std::vector<ParameterValue>> rows = {
        {number("0", 0), number("0", 0), number("0", 0), value("0.0000"), number("0", 0), value("2000-01-01"),
         value("2000-01-01 00:00:00.000000"), value("2000-01-01 00:00:00.000000"), value("00:00:00"),
         value("a    "), value("b"), number("1", 1)},
        {number("-32768", -32768), number("-2147483648", INT32_MIN),
         number("-9223372036854775808", INT64_MIN), value("-99999999999.9999"), number("-99999", -99999),
         value("0001-01-01"), value("0001-01-01 00:00:00.000000"), value("1999-12-31 23:59:59.000000"),
         value("23:59:59"), value("     "), value(""), number("2147483647", INT32_MAX)},
        {number("32767", 32767), number("2147483647", INT32_MAX), number("9223372036854775807", INT64_MAX),
         value("99999999999.9999"), number("99999", 99999), value("9999-12-31"),
         value("9999-12-31 23:59:59.999999"), value("2000-01-01 00:00:01.000000"), value("12:34:56"),
         value("\xc3\x84\xc3\x96  "), value("x  y"), number("7", 7)},
        {number("-1", -1), number("-10000", -10000), number("10000", 10000), value("-0.0001"),
         number("10000", 10000), value("1999-12-31"), value("1999-12-31 23:59:59.999999"),
         value("1970-01-01 00:00:00.000000"), value("00:00:01"), value("tab\t "), value("back\\sl"),
         number("2", 2)},
        {number("12", 12), number("-99", -99), number("100000000", 100000000), value("-12345.6780"),
         number("-1", -1), value("2000-02-29"), value("1900-03-01 12:00:00.000001"),
         value("2038-01-19 03:14:08.000000"), value("07:08:09"), value("x"), value("lf\nlf"), number("3", 3)},
        {number("5", 5), number("6", 6), number("7", 7), value("10000.0000"), number("0", 0),
         value("2400-02-29"), value("1600-02-29 01:02:03.040506"), value("0044-03-15 00:00:00.000000"),
         value("00:00:00"), value("\\N"), value("\\."), number("4", 4)},
        {null, null, null, null, null, null, null, null, null, null, null, null},
        {number("1", 1), null, number("2", 2), value("0.5000"), null, value("2000-01-02"), null,
         value("1999-12-31 00:00:00.000000"), null, value("c"), null, null},
    };
    // Two sessions, since the mode belongs to the session. The one left in one transaction
    // streams; the other commits each statement and so sends an INSERT for each row.
    std::unique_ptr<HostSession> streamed = connected();
    std::unique_ptr<HostSession> inserted = connected();
    inserted->setOneTransaction(false);
    HostStatus status;
    std::unique_ptr<HostStatement> copy = streamed->prepareStatement(
        "INSERT INTO " + schema_ + ".copied VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", status);
    ASSERT_TRUE(copy) << status.message;
    std::unique_ptr<HostStatement> insert = inserted->prepareStatement(
        "INSERT INTO " + schema_ + ".inserted VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", status);
    ASSERT_TRUE(insert) << status.message;
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_TRUE(copy->execute(rows[i], status)) << i << ": " << status.message;
        // The copy drops the integers, so this session has nothing but text to send and the server
        // does the reading. The stored result is then the server's own view of the same row.
        std::vector<ParameterValue> texts = rows[i];
        for (ParameterValue &v : texts)
            v.integer.reset();
        ASSERT_TRUE(insert->execute(texts, status)) << i << ": " << status.message;
    }
    // Shows that the comparison is not text against text: while the upload is open, one server
    // process must be in a COPY into the first table with the binary format.
    EXPECT_EQ(images(*admin_, "SELECT 1 FROM pg_catalog.pg_stat_activity WHERE query LIKE 'COPY %" + schema_
                                  + "%copied%(FORMAT binary)'")
                  .size(),
              1u);
    commit(*streamed);
    // A line end has no image: LF is read back as ~.
    const std::string printed = "SELECT translate(r::text, E'\\n', '~')::varchar(400) FROM " + schema_;
    // The whole row is cast to text, where NULL prints as nothing and an empty string as a pair of
    // quotes, so the two cannot be mistaken for each other. Both tables are sorted by that same
    // text, which lines equal rows up without a key.
    const std::vector<std::string> copiedRows = images(*admin_, printed + ".copied r ORDER BY r::text");
    const std::vector<std::string> insertedRows = images(*admin_, printed + ".inserted r ORDER BY r::text");
    // The number of rows is checked first, since two empty results would also be equal.
    ASSERT_EQ(copiedRows.size(), rows.size());
    EXPECT_EQ(copiedRows, insertedRows);
}

// A row the binary COPY refuses, in a receive function, a domain's check or
// a constraint, or one whose integer has no binary form and goes as text, is
// named by its item with the server's state, and nothing stays.
TEST_F(PgHostTest, RefusedBinaryRowIsNamedAndNothingStays)
{
    run(*admin_, "CREATE DOMAIN " + schema_ + ".positive AS integer CHECK (VALUE > 0)");
    run(*admin_, "CREATE TABLE " + schema_ + ".t (k integer PRIMARY KEY, s smallint, p " + schema_
                     + ".positive, c char(2) NOT NULL)");
    commit(*admin_);
    struct Case {
        const char *name;
        std::vector<ParameterValue> row;
        const char *sqlState;
    };
    // Four of the rows have key 0, which the loop does not use, so each is refused for its own
    // fault and not for its key; the last takes key 1, which was sent as the first row. 40000 does
    // not fit the two bytes of a smallint, so that value has no binary form and the refusal must
    // come from the server reading its text.
    const Case cases[] = {
        {"domain check", {number("0", 0), number("1", 1), number("0", 0), value("a")}, "23514"},
        {"smallint out of range",
         {number("0", 0), number("40000", 40000), number("1", 1), value("a")},
         "22003"},
        {"not null", {number("0", 0), number("1", 1), number("1", 1), value(nullptr)}, "23502"},
        {"too long", {number("0", 0), number("1", 1), number("1", 1), value("abc")}, "22001"},
        {"duplicate key", {number("1", 1), number("1", 1), number("1", 1), value("a")}, "23505"},
    };
    constexpr int kItem = 300;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<HostSession> session = connected();
        HostStatus status;
        std::unique_ptr<HostStatement> insert =
            session->prepareStatement("INSERT INTO " + schema_ + ".t VALUES(?, ?, ?, ?)", status);
        ASSERT_TRUE(insert) << status.message;
        bool failed = false;
        // The loop sends far more rows than the refused one and stops as soon as a failure is
        // heard, whenever the driver learns of it. The item must be 300 in either case, not the
        // row at which the failure was reported.
        for (int k = 1; k <= 2000 && !failed; ++k) {
            const std::string key = std::to_string(k);
            std::vector<ParameterValue> row = {number(key.c_str(), k), number("1", 1), number("1", 1),
                                               value("a")};
            if (k == kItem)
                row = c.row;
            failed = !insert->execute(row, status);
        }
        HostStatus after;
        // As the failure may have been told during the loop or not, the commit gets either a spare
        // status or the one that is checked. It must fail both ways.
        EXPECT_FALSE(session->commit(failed ? after : status));
        EXPECT_EQ(status.sqlState, c.sqlState) << status.message;
        EXPECT_EQ(status.item, kItem) << status.message;
        session.reset();
        EXPECT_EQ(rowCount("t"), 0u);
    }
}

// Where a COPY would differ the INSERTs go in a pipeline: a refused row is
// told later, by its item, and nothing of the upload stays.
TEST_F(PgHostTest, RefusedPipelinedRowIsNamedAndNothingStays)
{
    run(*admin_, "CREATE TABLE " + schema_ + ".t (k integer PRIMARY KEY)");
    run(*admin_, "CREATE TABLE " + schema_ + ".log (k integer)");
    // The rule is what keeps these rows out of a COPY, and it writes to a second table. Counting
    // the log at the end shows that the rows added by the rule were undone too.
    run(*admin_, "CREATE RULE logged AS ON INSERT TO " + schema_ + ".t DO ALSO INSERT INTO " + schema_
                     + ".log VALUES (NEW.k)");
    commit(*admin_);
    constexpr int kRefused = 1500;
    std::unique_ptr<HostSession> session = connected();
    HostStatus status;
    std::unique_ptr<HostStatement> insert =
        session->prepareStatement("INSERT INTO " + schema_ + ".t VALUES(?)", status);
    ASSERT_TRUE(insert) << status.message;
    bool failed = false;
    // The 1500th call sends key 1 for a second time. The loop may run on past it, because the
    // answers of a pipeline are read later than the rows are sent.
    for (int k = 1; k <= 3000 && !failed; ++k)
        failed = !insert->execute({value(std::to_string(k == kRefused ? 1 : k).c_str())}, status);
    HostStatus after;
    EXPECT_FALSE(session->commit(failed ? after : status));
    EXPECT_EQ(status.sqlState, "23505") << status.message;
    EXPECT_EQ(status.item, kRefused) << status.message;
    session.reset();
    EXPECT_EQ(rowCount("t"), 0u);
    EXPECT_EQ(rowCount("log"), 0u);
}

// Another statement ends the COPY first and sees its rows; the next row starts another.
TEST_F(PgHostTest, StatementAfterStreamedRowsSeesThem)
{
    run(*admin_, "CREATE TABLE " + schema_ + ".t (k integer)");
    commit(*admin_);
    std::unique_ptr<HostSession> session = connected();
    HostStatus status;
    std::unique_ptr<HostStatement> insert =
        session->prepareStatement("INSERT INTO " + schema_ + ".t VALUES(?)", status);
    ASSERT_TRUE(insert) << status.message;
    for (int k = 1; k <= 300; ++k) {
        ASSERT_TRUE(insert->execute({value(std::to_string(k).c_str())}, status)) << status.message;
        if (k == 150) {
            // The query runs on the same session in the middle of the upload and must find the 150
            // rows sent so far. Rows still waiting in the client would be missed, so the stream
            // has to be ended before the query. Afterwards the same prepared statement goes on
            // with row 151.
            EXPECT_EQ(images(*session, "select 1 from " + schema_ + ".t").size(), 150u);
        }
    }
    // The read in between must not have committed anything: other connections still see an empty
    // table.
    EXPECT_EQ(rowCount("t"), 0u);
    commit(*session);
    EXPECT_EQ(rowCount("t"), 300u);
}

// A cursor streams its rows; other statements and cursors on the session
// in between leave its rows whole and in order.
TEST_F(PgHostTest, CursorReadsOnAcrossOtherStatements)
{
    run(*admin_,
        "CREATE TABLE " + schema_ + ".many AS SELECT g AS k FROM pg_catalog.generate_series(1, 5000) g");
    run(*admin_, "CREATE TABLE " + schema_ + ".other (k integer)");
    commit(*admin_);
    const std::string query = "select k from " + schema_ + ".many order by k";
    std::unique_ptr<HostSession> session = connected();
    HostStatus status;
    std::unique_ptr<HostQuery> prepared = session->prepareQuery(query, status);
    ASSERT_TRUE(prepared) << status.message;
    std::unique_ptr<HostCursor> cursor = prepared->open(status);
    ASSERT_TRUE(cursor) << status.message;
    // The first row is read straight into the one element made here, and readOn() appends the
    // rest, so the vector ends up with the full sequence.
    std::vector<std::string> rows(1);
    ASSERT_EQ(cursor->next(rows[0], status), HostCursor::Step::Row) << status.message;

    std::unique_ptr<HostStatement> insert =
        session->prepareStatement("INSERT INTO " + schema_ + ".other VALUES(?)", status);
    ASSERT_TRUE(insert) << status.message;
    // These rows stream on the session whose cursor is half read, and the query after them opens a
    // second cursor on it. Both need the connection, so what is left of the first cursor's rows
    // has to be kept or fetched again without loss or repetition.
    for (int k = 1; k <= 150; ++k)
        ASSERT_TRUE(insert->execute({value(std::to_string(k).c_str())}, status)) << status.message;
    const std::vector<std::string> whole = images(*session, query);
    ASSERT_EQ(whole.size(), 5000u);

    EXPECT_EQ(readOn(*cursor, rows, status), HostCursor::Step::End) << status.message;
    // The second cursor was opened after the inserts and read without a break, which makes it the
    // measure for the first. The inserted rows went to another table, so the two must be equal.
    EXPECT_EQ(rows, whole);
    commit(*session);
    EXPECT_EQ(rowCount("other"), 150u);
}

// Rows come through a COPY, or one result a row where the text cannot stand
// inside one (a comment, a semicolon): the same images either way, escapes
// and NULLs included, and the same refusal of a value holding a line end.
TEST_F(PgHostTest, StreamedRowsAreTheSameThroughEitherWay)
{
    run(*admin_, "CREATE TABLE " + schema_ + ".t (k integer, v varchar(12), c char(3), d decimal(7,2))");
    // The C++ escapes leave \t in an E'' string, which the server turns into a tab. Rows with
    // NULL, an empty string, \N and \. follow, because in COPY's text those are told apart by
    // nothing but escapes.
    run(*admin_, "INSERT INTO " + schema_
                     + ".t VALUES (1, E'tab\\there', 'a', 1.5), (2, E'back\\\\sl', NULL, NULL),"
                       " (3, 'lf', 'r', -2), (4, '\\N', '\\.', 0), (5, NULL, '', 3), (6, '', 'x\t', 4)");
    commit(*admin_);
    const std::string copied = "select * from " + schema_ + ".t order by k";
    const std::vector<std::string> rows = images(*admin_, copied);
    ASSERT_EQ(rows.size(), 6u);
    // A semicolon, a comment at the end and one at the start each keep the text from being put
    // inside a COPY. They change nothing about the result, so the rows must be equal to those of
    // the plain query.
    for (const std::string &oneByOne : {copied + ";", copied + " -- one by one", "/* one */ " + copied}) {
        SCOPED_TRACE(oneByOne);
        EXPECT_EQ(images(*admin_, oneByOne), rows);
    }
    // Equality alone would hold if both ways garbled a value alike, so three of the rows are also
    // searched for the text that went in.
    EXPECT_NE(rows[0].find("tab\there"), std::string::npos) << hex(rows[0]);
    EXPECT_NE(rows[1].find("back\\sl"), std::string::npos) << hex(rows[1]);
    EXPECT_NE(rows[3].find("\\N"), std::string::npos) << hex(rows[3]);

    run(*admin_, "INSERT INTO " + schema_ + ".t VALUES (7, E'lf\\nlf', 'c', 1), (8, 'v', E'\\r', 1)");
    commit(*admin_);
    for (const char *where : {" where k = 7", " where k = 8"}) {
        std::vector<std::string> refusals;
        const std::string one = "select * from " + schema_ + ".t" + where;
        // The first text goes through the COPY and the second row by row. reasonFirst() puts the
        // message and the field into one string, and both refusals must read the same, with the
        // line end named as the reason.
        for (const std::string &text : {one, "/* one */ " + one}) {
            HostStatus status;
            std::unique_ptr<HostQuery> query = admin_->prepareQuery(text, status);
            ASSERT_TRUE(query) << status.message;
            std::unique_ptr<HostCursor> cursor = query->open(status);
            ASSERT_TRUE(cursor) << status.message;
            std::string image;
            EXPECT_EQ(cursor->next(image, status), HostCursor::Step::Failed) << text;
            refusals.push_back(reasonFirst(status.message, status.field));
        }
        EXPECT_EQ(refusals[0], refusals[1]);
        EXPECT_NE(refusals[0].find("line end"), std::string::npos) << refusals[0];
    }
}

// Values of the types the server streams in its binary format, at the
// edges of each: the images and refusals are those of the same values
// through the server's text (a query read one result a row), and the
// expected ones. Packed images are compared in hex.
TEST_F(PgHostTest, BinaryStreamedValuesAreTheSameAsTheirText)
{
    run(*admin_, "CREATE DOMAIN " + schema_ + ".amount AS numeric(7,2)");
    commit(*admin_);
    admin_->setImageCodePage(&CodePage::windows1252());
    struct Case {
        std::string type;
        const char *value;  // nullptr: NULL
        const char *image;  // nullptr: refused
    };
    const std::string amount = schema_ + ".amount";
    // Packed images are written in hex with the sign as the last digit. numeric(20,6) has 20
    // digits and a sign, 21 half bytes, so a zero is put in front to fill 11 bytes. timestamp(2)
    // is rounded by the server before it is sent: .125 arrives as .13. A year before 1 or after
    // 9999 and the infinities have no date image, and a TIME image has room for neither a fraction
    // nor 24:00:00. Types without an image give an empty one.
    const Case cases[] = {
        {"smallint", "-32768", "32768D"},
        {"smallint", "0", "00000C"},
        {"integer", "-2147483648", "02147483648D"},
        {"integer", "2147483647", "02147483647C"},
        {"bigint", "-9223372036854775808", "9223372036854775808D"},
        {"bigint", nullptr, "0000000000000000000C"},
        {"numeric(7,2)", "-12345.67", "1234567D"},
        {"numeric(7,2)", "-0.05", "0000005D"},
        {"numeric(7,2)", "0", "0000000C"},
        {"numeric(7,2)", "10000", "1000000C"},
        {"numeric(7,2)", "NaN", nullptr},
        {"numeric(15,4)", "-98765432109.8765", "987654321098765D"},
        {"numeric(15,4)", "0.0001", "000000000000001C"},
        {"numeric(20,6)", "-12345678901234.567891", "012345678901234567891D"},
        {"numeric(31,0)", "1234567890123456789012345678901", "1234567890123456789012345678901C"},
        {amount, "-1.5", "0000150D"},
        {amount, nullptr, "0000000C"},
        {"date", "2000-01-01", "2000-01-01"},
        {"date", "1999-12-31", "1999-12-31"},
        {"date", "2000-02-29", "2000-02-29"},
        {"date", "1900-03-01", "1900-03-01"},
        {"date", "0001-01-01", "0001-01-01"},
        {"date", "9999-12-31", "9999-12-31"},
        {"date", "0044-03-15 BC", nullptr},
        {"date", "10000-01-01", nullptr},
        {"date", "infinity", nullptr},
        {"date", "-infinity", nullptr},
        {"date", nullptr, "          "},
        {"timestamp", "2000-01-01 00:00:00", "2000-01-01 00:00:00.000000"},
        {"timestamp", "1999-12-31 23:59:59.999999", "1999-12-31 23:59:59.999999"},
        {"timestamp", "1969-07-20 20:17:40.5", "1969-07-20 20:17:40.500000"},
        {"timestamp(2)", "2026-12-22 13:45:00.125", "2026-12-22 13:45:00.130000"},
        {"timestamp", "0001-01-01 00:00:00", "0001-01-01 00:00:00.000000"},
        {"timestamp", "0001-12-31 23:00:00 BC", nullptr},
        {"timestamp", "infinity", nullptr},
        {"timestamptz", "2026-12-22 13:45:00.5+02", "2026-12-22 11:45:00.500000"},
        {"timestamptz", "0001-12-31 23:00:00+00 BC", nullptr},
        {"time", "23:59:59", "23:59:59"},
        {"time", "00:00:00", "00:00:00"},
        {"time", "12:00:00.25", nullptr},
        {"time", "24:00:00", nullptr},
        {"varchar(8)",
         "\xc3\x84"
         "b",
         "\xc4"
         "b      "},
        {"char(3)", "ab", "ab "},
        {"char(3)", "", "   "},
        {"text", "free", ""},
        {"bytea", "abc", ""},
        {"boolean", "true", ""},
        {"interval", "1 day", ""},
    };
    for (const Case &c : cases) {
        // The value becomes a quoted literal and is cast, so the server makes the typed value and
        // no table is needed. NULL goes unquoted, since quoted it would be a word.
        const std::string literal = c.value ? "E'" + std::string(c.value) + "'" : "NULL";
        const std::string query = "select cast(" + literal + " as " + c.type + ") as v";
        SCOPED_TRACE(query);
        std::vector<std::string> outcomes;
        // The plain text takes the stream and the same text with a trailing comment goes one
        // result a row. Both outcomes are collected as strings, images and refusals alike, so one
        // comparison covers them.
        for (const std::string &text : {query, query + " -- one by one"}) {
            HostStatus status;
            std::unique_ptr<HostQuery> prepared = admin_->prepareQuery(text, status);
            ASSERT_TRUE(prepared) << status.message;
            std::unique_ptr<HostCursor> cursor = prepared->open(status);
            ASSERT_TRUE(cursor) << status.message;
            std::string image;
            const HostCursor::Step step = cursor->next(image, status);
            const bool packed = cursor->fields()[0].type == kPackedType;
            if (step == HostCursor::Step::Row) {
                outcomes.push_back(packed ? hex(image) : image);
                // The query has a single row. A second step that is not End would mean that the
                // stream was not closed off properly after it.
                EXPECT_EQ(cursor->next(image, status), HostCursor::Step::End) << status.message;
            } else {
                EXPECT_EQ(step, HostCursor::Step::Failed);
                outcomes.push_back("refused: " + reasonFirst(status.message, status.field));
            }
        }
        EXPECT_EQ(outcomes[0], outcomes[1]);
        if (c.image) {
            EXPECT_EQ(outcomes[0], c.image);
        } else {
            // The message must end with the field, here the first, named v by the query's alias.
            EXPECT_TRUE(outcomes[0].starts_with("refused: ") && outcomes[0].ends_with(": field 1 (v)"))
                << outcomes[0];
        }
    }
    commit(*admin_);
}

// A whole table is read through the server's COPY of the table where that
// sends what the query gives, else through the query's: the rows of child
// tables, generated and dropped columns, views and names in either case
// come as the query reads them (one result a row is the query's own way).
TEST_F(PgHostTest, WholeTableReadsAsItsQuery)
{
    const std::string s = schema_ + ".";
    // Each table has something that a COPY of the table would give differently from the query. A
    // COPY of parent leaves out the rows of child, where the query gives both, and a COPY of a
    // table leaves out its generated columns. The dropped column of plain must not come back as a
    // field.
    run(*admin_, "CREATE TABLE " + s + "plain (k integer, v varchar(5), gone integer)");
    run(*admin_, "ALTER TABLE " + s + "plain DROP COLUMN gone");
    run(*admin_, "INSERT INTO " + s + "plain VALUES (1, 'a'), (2, NULL)");
    run(*admin_, "CREATE TABLE " + s + "parent (k integer)");
    run(*admin_, "CREATE TABLE " + s + "child (extra integer) INHERITS (" + s + "parent)");
    run(*admin_, "INSERT INTO " + s + "parent VALUES (1)");
    run(*admin_, "INSERT INTO " + s + "child VALUES (2, 20)");
    run(*admin_,
        "CREATE TABLE " + s + "generated (k integer, twice integer GENERATED ALWAYS AS (k * 2) STORED)");
    run(*admin_, "INSERT INTO " + s + "generated (k) VALUES (1), (2)");
    run(*admin_, "CREATE VIEW " + s + "shown AS SELECT k * 10 AS k FROM " + s + "plain");
    commit(*admin_);
    // The number beside each name is the rows its query gives: parent has one row of its own and
    // one of child's, child just its own.
    const std::pair<const char *, size_t> tables[] = {{"plain", 2}, {"PLAIN", 2},     {"parent", 2},
                                                      {"child", 1}, {"generated", 2}, {"shown", 2}};
    for (const auto &[table, count] : tables) {
        const std::string whole = "select * from " + s + table;
        SCOPED_TRACE(whole);
        std::vector<FieldDescription> fields;
        std::vector<std::string> rows = images(*admin_, whole, &fields);
        std::vector<std::string> oneByOne = images(*admin_, whole + " -- one by one");
        // The queries have no ORDER BY, so the two ways may differ in order; both are sorted
        // before they are compared.
        std::sort(rows.begin(), rows.end());
        std::sort(oneByOne.begin(), oneByOne.end());
        EXPECT_EQ(rows.size(), count);
        EXPECT_EQ(rows, oneByOne);
    }
    HostStatus status;
    EXPECT_FALSE(admin_->prepareQuery("select * from " + s + "missing", status));
    EXPECT_EQ(status.sqlState, "42P01") << status.message;
}

// A query's text can call what writes; in either commit mode the server
// refuses it with its own message, and nothing of it stays.
TEST_F(PgHostTest, QueryChangesNothing)
{
    run(*admin_, "CREATE TABLE " + schema_ + ".t (k integer)");
    run(*admin_, "INSERT INTO " + schema_ + ".t VALUES (1), (2)");
    run(*admin_, "CREATE SEQUENCE " + schema_ + ".s");
    run(*admin_, "CREATE FUNCTION " + schema_
                     + ".purge() RETURNS integer LANGUAGE sql AS "
                       "'DELETE FROM "
                     + schema_ + ".t; SELECT 0'");
    commit(*admin_);
    // The writes are called from the FROM list and are not visible as such in the text. The
    // sequence matters because setval() is not undone by a rollback: had it been allowed to run,
    // its effect would stay whatever the session did afterwards. Refusing it is the one way to
    // leave the sequence alone.
    const std::string texts[] = {
        "select * from " + schema_ + ".t, " + schema_ + ".purge()",
        "select * from " + schema_ + ".t, setval('" + schema_ + ".s', 1000)",
    };
    for (const bool oneTransaction : {true, false}) {
        for (const std::string &text : texts) {
            std::unique_ptr<HostSession> session = connected();
            session->setOneTransaction(oneTransaction);
            HostStatus status;
            std::unique_ptr<HostQuery> query = session->prepareQuery(text, status);
            ASSERT_TRUE(query) << text << ": " << status.message;
            // The refusal may come when the cursor opens or at its first row. Either is accepted,
            // and the same status is checked for both.
            std::unique_ptr<HostCursor> cursor = query->open(status);
            std::string image;
            if (cursor) {
                EXPECT_EQ(cursor->next(image, status), HostCursor::Step::Failed) << text;
            }
            EXPECT_EQ(status.sqlState, "25006") << text << ": " << status.message;
            EXPECT_NE(status.message.find("read-only transaction"), std::string::npos) << status.message;
            // The cursor goes before the commit. The commit's own result is not looked at; what
            // counts is that after it, in either mode, the table and the sequence are as they
            // were.
            cursor.reset();
            session->commit(status);
        }
    }
    EXPECT_EQ(rowCount("t"), 2u);
    // A sequence that was not used yet has last_value 1; scalarOf() pads it to 20 characters.
    EXPECT_EQ(scalarOf("select last_value from " + schema_ + ".s"), "1                   ");
}

// Reading stays read only, the statements around it do not: an upload's
// rows and the rows read commit together.
TEST_F(PgHostTest, StatementsAroundAQueryStillWrite)
{
    run(*admin_,
        "CREATE TABLE " + schema_ + ".many AS SELECT g AS k FROM pg_catalog.generate_series(1, 2500) g");
    commit(*admin_);
    std::unique_ptr<HostSession> session = connected();
    // A write before the query and another after it, on one session. The query must see the first,
    // 2500 + 1 rows, and the read-only state it ran in must have ended when the second comes, or
    // that INSERT would be refused with 25006.
    run(*session, "INSERT INTO " + schema_ + ".many VALUES (?)", {value("0")});
    EXPECT_EQ(images(*session, "select k from " + schema_ + ".many").size(), 2501u);
    run(*session, "INSERT INTO " + schema_ + ".many VALUES (?)", {value("-1")});
    commit(*session);
    EXPECT_EQ(rowCount("many"), 2502u);
}

TEST_F(PgHostTest, LockWaitIsBounded)
{
    run(*admin_, "CREATE TABLE " + schema_ + ".t (k integer)");
    run(*admin_, "INSERT INTO " + schema_ + ".t VALUES (1)");
    commit(*admin_);
    std::unique_ptr<HostSession> holder = connected();
    HostStatus status;
    // A row lock, which the waiter's prepare does not wait for (a clear
    // locks the whole table).
    std::unique_ptr<HostStatement> hold =
        holder->prepareStatement("UPDATE " + schema_ + ".t SET k = 3", status);
    // The holder does not commit, so its lock on the one row lasts until the end of the test.
    ASSERT_TRUE(hold && hold->execute({}, status)) << status.message;

    std::unique_ptr<HostSession> waiter = connected();
    // 0 seconds must mean no waiting, not waiting without end: the UPDATE has to come back with
    // 55P03 while the holder still has the row.
    waiter->setLockWaitSeconds(0);
    std::unique_ptr<HostStatement> update =
        waiter->prepareStatement("UPDATE " + schema_ + ".t SET k = 2", status);
    ASSERT_TRUE(update) << status.message;
    EXPECT_FALSE(update->execute({}, status));
    EXPECT_EQ(status.sqlState, "55P03");
}

// A table of three parts of a split COPY, so that one connection copies
// two of them, and of fewer pages than a synchronized scan needs, which
// could start anywhere in it: its rows read in page order by one server
// process or by two. Few rows to a page keep it quick to make.
class PgSplitCopyTest : public PgHostTest {
protected:
    // Chosen together with the fill factor of 10 percent, so that the table has the number of
    // pages that SetUp checks. Changing the rows, the columns or the fill factor moves that
    // number.
    static constexpr int kRows = 52000;

    // The base class comes first, as it makes the schema and the session. If it skipped or failed,
    // that ended its own SetUp and not this one, so the state is asked for again before admin_ is
    // used.
    void SetUp() override
    {
        PgHostTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        table_ = schema_ + ".big";
        run(*admin_, "CREATE TABLE " + table_
                         + " (k integer, v varchar(12), d date, a numeric(9,2)) WITH (fillfactor = 10)");
        // About one row in a thousand has NULL for v, 52 in all, and the other values follow from
        // g, so rows in a wrong order or from a wrong place show up as a difference. The largest
        // amount is 52000 * 0.25 = 13000, well within numeric(9,2).
        run(*admin_, "INSERT INTO " + table_
                         + " SELECT g, CASE WHEN g % 997 = 0 THEN NULL ELSE 'v' || g END,"
                           " date '2020-01-01' + g % 1000, g * 0.25 FROM pg_catalog.generate_series(1, "
                         + std::to_string(kRows) + ") g");
        commit(*admin_);
        const std::string pages = scalarOf("pg_catalog.pg_relation_size('" + table_ + "') / 8192");
        // The size in pages of 8192 bytes must lie from 3072 to 4095: fewer would make fewer than
        // three parts, and more could let a synchronized scan begin in the middle and change the
        // order of the unsplit read. A failure here means that the table no longer fits the tests,
        // not that the driver is wrong.
        ASSERT_GE(std::stoi(pages), 3 * 1024);
        ASSERT_LT(std::stoi(pages), 4096);
    }

    // The cursor of a download of the whole table; null after a failure.
    std::unique_ptr<HostCursor> openWhole(HostSession &session, HostStatus &status)
    {
        // The bare SELECT of the table is the text that can be split. The query object is released
        // on return while its cursor lives on, so a cursor must not depend on the HostQuery that
        // opened it.
        std::unique_ptr<HostQuery> query = session.prepareQuery("select * from " + table_, status);
        EXPECT_TRUE(query) << status.message;
        std::unique_ptr<HostCursor> cursor = query ? query->open(status) : nullptr;
        EXPECT_TRUE(cursor) << status.message;
        return cursor;
    }

    // The rows in page order as the session reads them through one process.
    std::vector<std::string> unsplit(HostSession &session)
    {
        // The trailing comment keeps the text out of a COPY, and with it out of the split, so one
        // server process reads the pages from first to last. The result is what the split reads
        // are measured against.
        return images(session, "select * from " + table_ + " -- one by one");
    }

    // The server processes whose last statement copied a part of the table,
    // seen by a session of its own: a transaction keeps what it saw first.
    size_t partCopies()
    {
        // pg_stat_activity shows a process's last statement even when it is done, so a part counts
        // for as long as its connection is open. The searching process is left out by its pid,
        // since its own text contains the pattern it looks for.
        return images(*connected(),
                      "SELECT 1 FROM pg_catalog.pg_stat_activity WHERE query LIKE '%COPY (SELECT * FROM "
                          + table_ + "%ctid%' AND pid <> pg_catalog.pg_backend_pid()")
            .size();
    }

    // The same once it is count, or after four seconds: a server process
    // shows its statement only once it has begun it.
    size_t partCopiesBecome(size_t count)
    {
        // 200 tries of 20 milliseconds make the four seconds. The last count seen is returned even
        // if it is not the one hoped for, so the caller's EXPECT shows the real number.
        size_t seen = partCopies();
        for (int tries = 0; tries < 200 && seen != count; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            seen = partCopies();
        }
        return seen;
    }

    // The base class drops the schema first, and the role's grants on the schema and its table go
    // with it; the server refuses to drop a role that still has privileges somewhere. role_ is
    // empty in the tests that made no role.
    void TearDown() override
    {
        PgHostTest::TearDown();
        if (!role_.empty()) {
            std::unique_ptr<HostSession> session = connected();
            run(*session, "DROP ROLE " + role_);
            commit(*session);
        }
    }

    // A login role of the test's own that may use the schema, made by
    // statements ({r} stands for its name) committed; dropped after the schema.
    std::string roleMadeBy(std::vector<std::string> statements)
    {
        // Roles belong to the whole server and not to a schema, so the name is derived from the
        // schema's to keep tests apart. It has to stay within 63 characters like other names; the
        // longest test that makes a role comes to 61.
        role_ = schema_ + "_role";
        statements.insert(statements.begin(), {"DROP ROLE IF EXISTS {r}", "CREATE ROLE {r} LOGIN",
                                               "GRANT USAGE ON SCHEMA " + schema_ + " TO {r}"});
        // The statements are taken by value because {r} is replaced in place, as often as it
        // occurs. The three put in front remove a role left by an earlier run, create it and let
        // it into the schema, and the caller's grants follow. The commit is what lets the new role
        // connect.
        for (std::string sql : statements) {
            for (size_t at; (at = sql.find("{r}")) != std::string::npos;)
                sql.replace(at, 3, role_);
            run(*admin_, sql);
        }
        commit(*admin_);
        return role_;
    }

    std::unique_ptr<HostSession> connectedAs(const std::string &role)
    {
        // In a conninfo of key=value pairs a later user replaces an earlier one, so the rest of
        // the server's settings stay as they are. The role has no password, so the server must let
        // it in without one.
        std::unique_ptr<HostSession> session = sessionOn(conninfo_ + " user=" + role);
        HostStatus status;
        EXPECT_TRUE(session->connect(status)) << status.message;
        return session;
    }

    // The name with its schema in front, ready to be put into SQL.
    std::string table_;
    // Empty unless roleMadeBy() was called; TearDown goes by that.
    std::string role_;
};

TEST_F(PgSplitCopyTest, TwoProcessesGiveTheRowsOfOneInTheirOrder)
{
    std::unique_ptr<HostSession> session = connected();
    // Read on the same session before the split, so both reads have the same settings. The size is
    // checked first, since the later comparison would also hold for two equally short results.
    const std::vector<std::string> expected = unsplit(*session);
    ASSERT_EQ(expected.size(), size_t(kRows));
    for (const bool oneTransaction : {true, false}) {
        SCOPED_TRACE(oneTransaction);
        session->setOneTransaction(oneTransaction);
        HostStatus status;
        std::unique_ptr<HostCursor> cursor = openWhole(*session, status);
        ASSERT_TRUE(cursor);
        std::vector<std::string> rows(1);
        ASSERT_EQ(cursor->next(rows[0], status), HostCursor::Step::Row) << status.message;
        // Looked at after one row, while the cursor is open. Two further processes must have
        // copied parts; with equal rows alone a session that quietly read the table by itself
        // would pass too.
        EXPECT_EQ(partCopiesBecome(2), 2u);
        EXPECT_EQ(readOn(*cursor, rows, status), HostCursor::Step::End) << status.message;
        EXPECT_EQ(rows, expected);
        commit(*session);
    }
}

// A cursor left after its first row ends the server processes it read by.
TEST_F(PgSplitCopyTest, ACursorLeftEndsItsServerProcesses)
{
    std::unique_ptr<HostSession> session = connected();
    HostStatus status;
    std::unique_ptr<HostCursor> cursor = openWhole(*session, status);
    ASSERT_TRUE(cursor);
    std::string image;
    ASSERT_EQ(cursor->next(image, status), HostCursor::Step::Row) << status.message;
    ASSERT_EQ(partCopiesBecome(2), 2u);
    // Rows are still to come, so releasing the cursor has to stop the readers and close their
    // connections and cannot wait for the end of the table. The query after it shows that the
    // session itself is still good for use.
    cursor.reset();
    EXPECT_EQ(partCopiesBecome(0), 0u);
    EXPECT_EQ(images(*session, "select count(*)::integer from " + table_).size(), 1u);
}

// The rows are those of the moment the cursor opened, whatever others
// commit while they come, and no row comes twice or not at all.
TEST_F(PgSplitCopyTest, RowsAreThoseOfTheOpenWhateverOthersCommitMeanwhile)
{
    std::unique_ptr<HostSession> session = connected();
    const std::vector<std::string> expected = unsplit(*session);
    HostStatus status;
    std::unique_ptr<HostCursor> cursor = openWhole(*session, status);
    ASSERT_TRUE(cursor);
    std::vector<std::string> rows(1);
    ASSERT_EQ(cursor->next(rows[0], status), HostCursor::Step::Row) << status.message;

    // Moved from the first pages to the last, and removed from the last.
    run(*admin_, "UPDATE " + table_ + " SET v = 'moved' WHERE k <= 500");
    run(*admin_, "DELETE FROM " + table_ + " WHERE k > " + std::to_string(kRows - 500));
    commit(*admin_);
    EXPECT_EQ(readOn(*cursor, rows, status), HostCursor::Step::End) << status.message;
    EXPECT_EQ(rows, expected);
}

// What the session's own open transaction changed, no other connection
// sees: the session then reads the table itself.
TEST_F(PgSplitCopyTest, TheSessionsOwnChangesAreRead)
{
    std::unique_ptr<HostSession> session = connected();
    // One row is deleted and one added, so the count stays the same and only the content tells
    // whether the session's changes were read. Connections of the split would give the old row 1
    // and miss the new one, and accordingly none of them may have been used.
    run(*session, "DELETE FROM " + table_ + " WHERE k = 1");
    run(*session, "INSERT INTO " + table_ + " VALUES (0, 'own', NULL, NULL)");
    const std::vector<std::string> rows = images(*session, "select * from " + table_);
    EXPECT_EQ(partCopies(), 0u);
    ASSERT_EQ(rows.size(), size_t(kRows));
    EXPECT_EQ(rows, unsplit(*session));
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const std::string &row) { return row.find("own") != std::string::npos; }),
              1);
}

// A value that does not fit, in a later part: every row before it comes, in
// order, then the failure naming the field; the cursor then goes at once.
TEST_F(PgSplitCopyTest, AValueThatDoesNotFitFailsAfterEveryRowBeforeIt)
{
    run(*admin_, "UPDATE " + table_ + " SET v = 'Ω' WHERE k = 30000");
    commit(*admin_);
    std::unique_ptr<HostSession> session = connected();
    // Read while images are still UTF-8, in which Ω has a form. With the code page set in the next
    // line this read would fail at the same row as the cursor under test.
    const std::vector<std::string> expected = unsplit(*session);
    session->setImageCodePage(&CodePage::windows1252());
    // k alone as five characters fits any of the code pages, and the image of 30000 fills the
    // field without blanks. The row's place has to be looked up in page order, because the UPDATE
    // wrote a new version that need not lie where the old one did.
    const std::vector<std::string> before =
        images(*session, "select k::varchar(5) from " + table_ + " -- one by one");
    const auto misfit = std::find(before.begin(), before.end(), std::string("30000"));
    ASSERT_NE(misfit, before.end());
    ASSERT_GT(misfit - before.begin(), 2048 * 5);  // in a part after the first

    HostStatus status;
    std::unique_ptr<HostCursor> cursor = openWhole(*session, status);
    ASSERT_TRUE(cursor);
    std::vector<std::string> rows;
    EXPECT_EQ(readOn(*cursor, rows, status), HostCursor::Step::Failed);
    EXPECT_EQ(status.sqlState, "22001");
    EXPECT_EQ(status.field, "field 2 (v)") << status.message;
    // The expected rows are those in front of the misfit and no others. The readers work ahead on
    // several parts at once, so the failure must wait until the rows before it are delivered and
    // must not overtake them.
    EXPECT_EQ(rows, std::vector<std::string>(expected.begin(), expected.begin() + (misfit - before.begin())));
    cursor.reset();
    EXPECT_EQ(images(*session, "select count(*)::integer from " + table_).size(), 1u);
}

// An ALTER TABLE that waits for the session's lock, taken by the prepare,
// is one the parts would queue behind: the session reads the table alone,
// and the ALTER goes on once it commits.
TEST_F(PgSplitCopyTest, ALockRequestWaitingForTheSessionLeavesItToReadAlone)
{
    // Read through a session that is gone at the end of the line. If it lived on, its lock on the
    // table would hold up the ALTER even after the session under test has committed.
    const std::vector<std::string> expected = unsplit(*connected());
    std::unique_ptr<HostSession> session = connected();
    session->setLockWaitSeconds(3);
    HostStatus status;
    // The prepare takes the lock on the table and keeps it for the transaction. The query is not
    // opened yet: the ALTER has to be queued first.
    std::unique_ptr<HostQuery> query = session->prepareQuery("select * from " + table_, status);
    ASSERT_TRUE(query) << status.message;

    std::unique_ptr<HostSession> alter = connected();
    // The ALTER must not give up before the read is over, so it may wait far longer than the 3
    // seconds of the reading session. The thread alone uses this session until it is joined.
    alter->setLockWaitSeconds(60);
    std::thread altering([&] {
        run(*alter, "ALTER TABLE " + table_ + " ADD COLUMN extra integer");
        commit(*alter);
    });
    const std::string waiting = "SELECT pg_catalog.count(*) FROM pg_catalog.pg_stat_activity"
                                " WHERE wait_event_type = 'Lock' AND query LIKE 'ALTER TABLE %'";
    // Waits until the server shows the ALTER as waiting for a lock. Opening the cursor sooner
    // would let the parts get their locks ahead of it, and the case would not be tested. The count
    // comes back padded, so its first character is compared.
    for (int tries = 0; tries < 200 && scalarOf(waiting).starts_with("0"); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(scalarOf(waiting).starts_with("1"));

    // A new connection's lock request queues behind the waiting ALTER, which waits for this
    // session, which would wait for its parts. The server sees no deadlock in that, as the last
    // wait is in the client, so the driver has to give the parts up and read by itself.
    std::unique_ptr<HostCursor> cursor = query->open(status);
    ASSERT_TRUE(cursor) << status.message;
    std::vector<std::string> rows;
    EXPECT_EQ(readOn(*cursor, rows, status), HostCursor::Step::End) << status.message;
    EXPECT_EQ(rows, expected);
    cursor.reset();
    query.reset();
    // The commit has to come before the join: the ALTER waits for this transaction's lock, and the
    // other way round the join would wait with it. That the column exists afterwards shows that
    // the ALTER was held up and not broken.
    commit(*session);
    altering.join();
    EXPECT_EQ(scalarOf("SELECT pg_catalog.count(*) FROM pg_catalog.pg_attribute WHERE attrelid = '" + table_
                       + "'::pg_catalog.regclass AND attname = 'extra'")
                  .substr(0, 1),
              "1");
}

// A role granted every column but not the table reads it all, as its
// session's own read does: the parts' WHERE ctid would be refused.
TEST_F(PgSplitCopyTest, GrantsOfEveryColumnAloneReadTheWholeTable)
{
    const std::vector<std::string> expected = unsplit(*connected());
    // The grant names the table's four columns. ctid is a system column and not covered by it;
    // reading that takes SELECT on the table. The driver must notice this and still deliver the
    // rows, not pass on the refusal.
    const std::string role = roleMadeBy({"GRANT SELECT (k, v, d, a) ON " + table_ + " TO {r}"});
    std::unique_ptr<HostSession> session = connectedAs(role);
    EXPECT_EQ(images(*session, "select * from " + table_), expected);
    commit(*session);
}

// A role whose idle transactions the server ends: the session waits in its
// transaction while the parts copy, for longer than that, and still commits.
TEST_F(PgSplitCopyTest, ARolesIdleTimeoutDoesNotEndTheSessionWhileThePartsCopy)
{
    const std::vector<std::string> expected = unsplit(*connected());
    // The setting belongs to the role, so it holds for the session from its login on. Being idle
    // in a transaction for half a second would then end the connection.
    const std::string role = roleMadeBy({"GRANT SELECT ON " + table_ + " TO {r}",
                                         "ALTER ROLE {r} SET idle_in_transaction_session_timeout = 500"});
    std::unique_ptr<HostSession> session = connectedAs(role);
    HostStatus status;
    std::unique_ptr<HostCursor> cursor = openWhole(*session, status);
    ASSERT_TRUE(cursor);
    std::vector<std::string> rows(1);
    ASSERT_EQ(cursor->next(rows[0], status), HostCursor::Step::Row) << status.message;
    EXPECT_EQ(partCopiesBecome(2), 2u);
    // Three times the role's limit. The session has nothing to do in that time but keep its
    // transaction, and with it the snapshot, for the parts. The rest of the rows and the commit
    // must both still succeed.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(readOn(*cursor, rows, status), HostCursor::Step::End) << status.message;
    EXPECT_EQ(rows, expected);
    cursor.reset();
    EXPECT_TRUE(session->commit(status)) << status.message;
}

// Behind a balancer that sends the session to this server and the other
// connections to another, which has the table too but other rows (a
// replica that lags, say), the parts cannot take the session's snapshot
// there: the session reads the table alone, its own server's rows.
TEST_F(PgSplitCopyTest, PartsABalancerSendsToAnotherServerAreGivenUp)
{
    ThrowawayServer other;
    requireServer(other.start());
    if (IsSkipped() || HasFatalFailure())
        return;
    std::unique_ptr<HostSession> there = sessionOn(other.conninfo());
    HostStatus status;
    ASSERT_TRUE(there->connect(status)) << status.message;
    // The other server gets the same schema and table with one different row. A part sent there
    // would thus find a table to read and could return wrong rows without an error; the driver has
    // to notice that the snapshot is not to be had there.
    run(*there, "CREATE SCHEMA " + schema_);
    run(*there, "CREATE TABLE " + table_ + " (k integer, v varchar(12), d date, a numeric(9,2))");
    run(*there, "INSERT INTO " + table_ + " VALUES (1, 'elsewhere', NULL, NULL)");
    commit(*there);

    const std::vector<std::string> expected = unsplit(*connected());
    // The path of the server's Unix socket: PostgreSQL names it .s.PGSQL. and the port, in the
    // directory that the conninfo gives as host. The relay connects to that path.
    const auto socketOf = [](const std::string &conninfo) {
        return pgConninfoValue(conninfo, "host") + "/.s.PGSQL." + pgConninfoValue(conninfo, "port");
    };
    // The first connection, number 0, is the session and goes to the test's server; the later ones
    // go to the other. The function refers to conninfo_ and other, which both outlive the relay.
    RoutingRelay balancer([&](int n) { return socketOf(n == 0 ? conninfo_ : other.conninfo()); });
    ASSERT_GT(balancer.port(), 0);
    std::unique_ptr<HostSession> session =
        sessionOn("host=127.0.0.1 port=" + std::to_string(balancer.port()) + " sslmode=disable dbname="
                  + pgConninfoValue(conninfo_, "dbname") + " user=" + pgConninfoValue(conninfo_, "user"));
    ASSERT_TRUE(session->connect(status)) << status.message;
    EXPECT_EQ(images(*session, "select * from " + table_), expected);
    // The session and two parts. Fewer would mean that the split was not tried, and the equal rows
    // above would then prove nothing.
    EXPECT_EQ(balancer.accepted(), 3);
    commit(*session);
}

// Behind a pooler of two server connections, which the session and the
// first part take, the second part would wait for one for ever: it is given
// up, and the session reads the table alone.
TEST_F(PgSplitCopyTest, APoolerWithNoServerConnectionToSpareLeavesTheSessionToReadAlone)
{
    const std::vector<std::string> expected = unsplit(*connected());
    // The pooler has 2 connections to the server. The session holds one for its transaction and
    // the first part the other, so a connection for the second part does not come free while these
    // two are in use. The read below has to end all the same, with the full table.
    ThrowawayPooler pooler(conninfo_, 2, 20);
    requireServer(pooler.start());
    if (IsSkipped() || HasFatalFailure())
        return;
    std::unique_ptr<HostSession> session = sessionOn(pooler.conninfo());
    HostStatus status;
    ASSERT_TRUE(session->connect(status)) << status.message;
    EXPECT_EQ(images(*session, "select * from " + table_), expected);
    commit(*session);
}

TEST(PgConnect, FailureNamesNeitherConninfoNorSecret)
{
    QTemporaryDir empty;
    // Two ways to fail. The first directory is empty, so there is no socket to connect to; the
    // second conninfo has a word without "=" and cannot be parsed, and libpq's message for that
    // would quote the word. Neither the user's name nor that word may reach the driver's message.
    const std::string conninfos[] = {
        "host=" + empty.path().toStdString() + " port=5999 dbname=tarnwell user=secretuser",
        "host=localhost sesame-open",
    };
    for (const std::string &conninfo : conninfos) {
        std::unique_ptr<HostSession> session = sessionOn(conninfo);
        ASSERT_TRUE(session);
        HostStatus status;
        EXPECT_FALSE(session->connect(status));
        EXPECT_LT(status.sqlCode, 0);
        EXPECT_EQ(status.sqlState, "08001");
        EXPECT_FALSE(status.message.empty());
        EXPECT_EQ(status.message.find("secretuser"), std::string::npos) << status.message;
        EXPECT_EQ(status.message.find("sesame"), std::string::npos) << status.message;

        std::vector<MemberRow> members;
        // After a failed connect the session object can still be called. It must answer with
        // 08003, no connection, and not with the state of the earlier attempt.
        EXPECT_FALSE(session->queryMembers("A", "B", members, status));
        EXPECT_EQ(status.sqlState, "08003");
    }
}

// A server of its own, since this test stops it.
class PgServerStopTest : public ::testing::Test {
protected:
    // The server is started for each test and belongs to the fixture, so stopping it does not
    // disturb the tests that share the other one. No schema is needed, as nobody else uses this
    // server.
    void SetUp() override
    {
        requireServer(server_.start());
        conninfo_ = server_.conninfo();
    }

    void stop() { server_.stop(); }
    // Stops the server and starts it again on the same data.
    void halt() { EXPECT_TRUE(server_.halt()); }
    void resume() { EXPECT_TRUE(server_.resume()); }

    ThrowawayServer server_;
    std::string conninfo_;
};

// The session reads a table its own transaction made, or two more server
// processes read one committed before; the stop ends them all.
class PgServerStopMidCursorTest : public PgServerStopTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PgServerStopMidCursorTest, ServerStoppedMidCursorFailsClearly)
{
    // Uncommitted, the table is visible to its own transaction alone, so the session must read it
    // itself. Committed, further connections can see it and the read can be split.
    const bool committed = GetParam();
    std::unique_ptr<HostSession> session = sessionOn(conninfo_);
    HostStatus status;
    ASSERT_TRUE(session->connect(status)) << status.message;
    // Far more than the sockets between server and client hold, and in
    // images (pad has one) than the split's readers keep ready, so that
    // the server is stopped while it still streams.
    constexpr int kRows = 200000;
    // A row's image has 6 bytes for g and 200 for pad, so 200,000 rows make about 41 MB.
    std::unique_ptr<HostStatement> make = session->prepareStatement(
        "CREATE TABLE many AS SELECT g, repeat('x', 200)::char(200) AS pad FROM generate_series(1, "
            + std::to_string(kRows) + ") g",
        status);
    ASSERT_TRUE(make && make->execute({}, status)) << status.message;
    if (committed)
        ASSERT_TRUE(session->commit(status)) << status.message;
    std::unique_ptr<HostQuery> query = session->prepareQuery("select * from many", status);
    ASSERT_TRUE(query) << status.message;
    std::unique_ptr<HostCursor> cursor = query->open(status);
    ASSERT_TRUE(cursor) << status.message;
    std::string image;
    ASSERT_EQ(cursor->next(image, status), HostCursor::Step::Row) << status.message;

    stop();
    HostCursor::Step step;
    // Starts at 1 for the row read before the stop. Rows that had already arrived may still be
    // delivered, so the loop reads on; it must end in Failed, as End would pass a cut result off
    // as a complete one.
    int rows = 1;
    while ((step = cursor->next(image, status)) == HostCursor::Step::Row)
        ++rows;
    EXPECT_EQ(step, HostCursor::Step::Failed);
    // Shows that the server was stopped in the middle: had the rows all arrived before, the test
    // would say nothing about a lost connection.
    EXPECT_LT(rows, kRows);
    EXPECT_LT(status.sqlCode, 0);
    // What the client sees depends on the moment. Class 08 is a lost connection, 57P01 the
    // server's own notice that it is being shut down. Both count as clear.
    EXPECT_TRUE(status.sqlState.starts_with("08") || status.sqlState == "57P01") << status.sqlState;
    EXPECT_NE(status.message.find("connection"), std::string::npos) << status.message;
    EXPECT_FALSE(session->commit(status));
}

// Runs the test once for each value. The names replace the plain 0 and 1 in the test's name, true
// being the table that was committed.
INSTANTIATE_TEST_SUITE_P(ReadBy, PgServerStopMidCursorTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "TwoMoreProcesses" : "TheSession";
                         });

TEST_F(PgServerStopTest, ServerStoppedMidStreamFailsClearlyAndKeepsNothing)
{
    std::unique_ptr<HostSession> session = sessionOn(conninfo_);
    HostStatus status;
    ASSERT_TRUE(session->connect(status)) << status.message;
    std::unique_ptr<HostStatement> make = session->prepareStatement("CREATE TABLE t (k integer)", status);
    // The table is committed so that it outlasts the stop. At the end a missing table would be an
    // error, and the test wants to find it there and empty.
    ASSERT_TRUE(make && make->execute({}, status) && session->commit(status)) << status.message;
    std::unique_ptr<HostStatement> insert = session->prepareStatement("INSERT INTO t VALUES(?)", status);
    ASSERT_TRUE(insert) << status.message;
    for (int k = 1; k <= 300; ++k)
        ASSERT_TRUE(insert->execute({value(std::to_string(k).c_str())}, status)) << status.message;

    halt();
    // The rows so far were accepted while the server was running, and the next one must report the
    // lost connection. The message may not speak of an item, since no row was refused and a number
    // would send the reader looking for a bad one.
    EXPECT_FALSE(insert->execute({value("301")}, status));
    EXPECT_LT(status.sqlCode, 0);
    EXPECT_NE(status.message.find("connection"), std::string::npos) << status.message;
    EXPECT_EQ(status.message.find("item"), std::string::npos) << status.message;
    EXPECT_FALSE(session->commit(status));
    // The statement is released before the session it was prepared on. Both go before the server
    // is back, so the session made next shares nothing with them.
    insert.reset();
    session.reset();

    resume();
    session = sessionOn(conninfo_);
    ASSERT_TRUE(session->connect(status)) << status.message;
    std::unique_ptr<HostQuery> query = session->prepareQuery("select * from t", status);
    ASSERT_TRUE(query) << status.message;
    std::unique_ptr<HostCursor> cursor = query->open(status);
    ASSERT_TRUE(cursor) << status.message;
    std::string image;
    // The first step is End: the table is there and holds none of the 300 rows, because their
    // transaction was not committed when the server stopped.
    EXPECT_EQ(cursor->next(image, status), HostCursor::Step::End) << status.message;
}

}  // namespace
