// The host component's objects against real hosts reached through
// systems.conf and Connection::Open: each test on an embedded SQLite host, on
// a PostgreSQL server through libpq and through ODBC and on a MariaDB server
// through ODBC, but for those about one host's own limits and the LOCAL
// sample host.
#include "errormessages.h"
#include "hostcomponent.h"
#include "testhosts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <tuple>

using namespace keldor;

namespace {

// The statements that the tests put differently to each host.
struct HostStatements {
    // The entries of a PerHost stand in the order SQLite, PostgreSQL, MariaDB, as BLOB, BYTEA,
    // BLOB shows below; the lists in this fixture and its tests keep to it, so a new statement
    // must too.
    PerHost<std::string> binaryType;
    PerHost<std::string> lockAgainstReading;  // by another job, on T
    // By another job as well, but weaker: under it plain reads of T still go through on both
    // hosts, while a change to T has to wait.
    PerHost<std::string> lockAgainstWriting;
    // Every row of T as N|NAME|CITY|D|P, values quoted as SQLite quotes them;
    // PostgreSQL keeps CHAR(4) padded, MariaDB does not.
    PerHost<std::string> rowsOfT;
};

// The two locks have no MariaDB text, as LockTest does not run there. The three rowsOfT queries
// must give one common form: a cast of CHAR to text drops trailing blanks in PostgreSQL, so rpad
// puts them back, and trim_scale and the cast to DOUBLE make -12.50 read -12.5. A NULL reads as
// the bare word NULL. MariaDB sorts by N descending because the tests insert 42 before -1 and
// expect that order.
const HostStatements kStatements = {
    {"BLOB", "BYTEA", "BLOB"},
    {"BEGIN EXCLUSIVE", "BEGIN; LOCK TABLE T IN ACCESS EXCLUSIVE MODE"},
    {"BEGIN IMMEDIATE", "BEGIN; LOCK TABLE T IN EXCLUSIVE MODE"},
    {"SELECT group_concat(N || '|' || quote(NAME) || '|' || quote(CITY) || '|' || quote(D) || '|' || "
     "quote(P), ';')"
     " FROM T",
     "SELECT string_agg(N || '|' || quote_nullable(rpad(NAME, 4)) || '|' || quote_nullable(CITY) || '|'"
     " || quote_nullable(D) || '|' || coalesce(trim_scale(P)::text, 'NULL'), ';') FROM T",
     "SELECT group_concat(concat(N, '|', quote(NAME), '|', quote(CITY), '|', quote(D), '|',"
     " coalesce(CAST(P AS DOUBLE), 'NULL')) ORDER BY N DESC SEPARATOR ';') FROM T"}};

// A host system TEST of one kind whose library LIB the tests fill.
class HostFixture : public ::testing::Test {
protected:
    // The factory is merely stored here. The host is made in SetUp, since a skip or a fatal
    // failure takes effect there, before the test body, and not in a constructor.
    explicit HostFixture(const TestHostFactory &factory) : factory_(factory) {}

    void SetUp() override
    {
        host = factory_.make();
        requireHost(*host);
        // The name under which this host really keeps LIB. Tests pass the plain "LIB" to the
        // host's own helpers, but have to put lib into SQL text and into catalog calls.
        lib = host->library();
    }
    // A skip or fatal failure in a base SetUp returns from that function alone; the derived SetUp
    // goes on running. Derived fixtures therefore ask this before they touch host.
    static bool ready() { return !IsSkipped() && !HasFatalFailure(); }

    // Open, Connect, Create and SetSqlca as a transfer does; false on a failing code.
    bool connect()
    {
        // Lower case on purpose: the system is TEST, and the messages name it so. Open has to find
        // it whatever the case.
        QString system = "test";
        // Setup comes first so that the error list starts empty, and the chain stops at the first
        // failing call, which leaves the messages of that call for the test to print.
        if (errors->Setup() != 0 || connection->Open(system, *errors) != 0
            || connection->Connect(*errors) != 0)
            return false;
        // With this setting the tests below find inserted or cleared rows from outside after
        // Disconnect, and none of them when the session is dropped without it.
        connection->SetCommitMode(0);
        // Read here once, so a test that wants another wait must set lockWait before it calls
        // connect(), as LockTest does.
        connection->SetLockWaitSeconds(lockWait);
        // Text is asked for in the PC's code page, Windows-1252 in these tests. It can still be
        // switched off between connect() and query().
        format->SetPcConversion(1);
        // The request is bound to this connection and this format; Describe later fills the same
        // format object, which is where the tests read the fields from.
        return request->Create(*connection, *format, *errors) == 0 && request->SetSqlca(*sqlca, *errors) == 0;
    }

    // Prepares, opens a cursor with blocks of at most 128 rows and describes, and returns the
    // first code that is not 0. A test can thus expect a refusal from whichever of the three steps
    // meets it. The fixed names Stmt01 and Crsr01 are used again by each call, and fetch() relies
    // on the cursor's name.
    int32_t query(const QString &sql)
    {
        QString text = sql;
        int32_t code = request->PrepareQuery("Stmt01", text, *errors);
        if (code == 0)
            code = request->OpenCursor("Stmt01", "Crsr01", 128, *errors);
        return code == 0 ? request->Describe(*errors) : code;
    }

    // One Fetch and GetData: the Fetch code, the block, GetData's code.
    struct Block {
        // 0 while more blocks follow, kLastBlock with the block that ends the rows, or a failure.
        int32_t fetch;
        QByteArray data;
        int32_t get;
        int32_t count;
    };
    // Checks nothing itself: GetData is called even after a failed Fetch, so both codes must be
    // looked at by the caller.
    Block fetch()
    {
        // Fetch has to run before the next line, because DataLength speaks of the block just
        // fetched.
        Block block{request->Fetch("Crsr01", *errors), {}, 0, 0};
        // One byte more than the data needs. GetData gives back the length it really filled, and
        // the truncate below cuts the spare byte off, so that comparisons see the row images
        // alone.
        block.data = QByteArray(request->DataLength() + 1, '\0');
        int32_t length = 0;
        block.get = request->GetData(block.data, length, table_, block.count, *errors);
        block.data.truncate(length);
        return block;
    }

    // A failure of our client's own: the same on every host.
    void expectSqlca(int32_t code, const char *state, const char *module)
    {
        // The SQLCA holds the outcome of the latest call that reported to it, so this must follow
        // directly on the call under test.
        EXPECT_EQ(sqlca->SqlCode(), code);
        EXPECT_EQ(sqlca->SqlState(), state);
        EXPECT_EQ(sqlca->Module(), module);
    }

    // A failure the host reports, as the host expects it.
    void expectHostState(SqlCa &ca, int32_t sqliteCode, const char *sqliteState,
                         const char *postgresState = nullptr)
    {
        // The code and state depend on the host: the SQLite pair is given, and a postgresState
        // where the server uses another class than SQLite's. Left out, it means that no separate
        // state is expected.
        host->expectFailure(ca.SqlCode(), ca.SqlState(), {sqliteCode, sqliteState, postgresState});
    }
    void expectHostSqlca(int32_t sqliteCode, const char *sqliteState, const char *module,
                         const char *postgresState = nullptr)
    {
        expectHostState(*sqlca, sqliteCode, sqliteState, postgresState);
        EXPECT_EQ(sqlca->Module(), module);
    }

    // One message: ours, what our client writes, then the host's own text,
    // known exactly for the SQLite host.
    // ours, the host's text, then place: where it failed.
    void expectHostMessage(const QStringList &messages, const QString &ours, const QString &sqliteText,
                           const QString &place = {})
    {
        // This ASSERT returns from the helper alone, and the calling test goes on. Callers that
        // use the message afterwards therefore take messages.value(0), which gives an empty string
        // for an empty list where an index would be out of range.
        ASSERT_EQ(messages.size(), 1) << messages.join("\n").toStdString();
        EXPECT_TRUE(messages[0].startsWith(ours)) << messages[0].toStdString();
        // Beginning and end are our client's words and are checked on each host; an empty place
        // matches any ending.
        EXPECT_TRUE(messages[0].endsWith(place)) << messages[0].toStdString();
        host->expectMessage(messages[0], ours + sqliteText + place);
    }

    // A copy, so it does not depend on how long the test parameter or the temporary from a
    // fixture's constructor lives.
    const TestHostFactory factory_;
    // Members are destroyed in the reverse order of their declaration, so connection and request
    // further down are gone before the host they talk to.
    std::unique_ptr<TestHost> host;  // first: it outlives the objects' sessions
    QString lib;
    int32_t lockWait = 5;
    // Round brackets give 36001 elements; braces would make a vector holding the single value
    // 36001. The same scratch table serves GetData and SetParameterData.
    std::vector<int16_t> table_ = std::vector<int16_t>(36001);
    // Must stay above the five pointers: members are initialised in the order they are declared,
    // and each of those is made by calling this one.
    HostComponent component;
    std::shared_ptr<ErrorList> errors = component.newErrorList();
    std::shared_ptr<Connection> connection = component.newConnection();
    std::shared_ptr<Request> request = component.newRequest();
    std::shared_ptr<DataFormat> format = component.newDataFormat();
    std::shared_ptr<SqlCa> sqlca = component.newSqlCa();
};

class HostTest : public HostFixture, public ::testing::WithParamInterface<TestHostFactory> {
protected:
    // GetParam is a static function in GoogleTest, so it may be called here although the
    // WithParamInterface base is constructed after HostFixture.
    HostTest() : HostFixture(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(Hosts, HostTest, allHosts(), hostParamName);

// Not parameterised, so its tests are TEST_F and run once. They depend on things the server hosts
// lack: a folder of library files, or the embedded LOCAL host.
class SqliteOnlyTest : public HostFixture {
protected:
    SqliteOnlyTest() : HostFixture(TestHostFactory::sqlite()) {}
};

// A fixture over hosts and a table of cases.
template <typename Case>
class HostCaseTest : public HostFixture,
                     public ::testing::WithParamInterface<std::tuple<TestHostFactory, Case>> {
protected:
    // The base depends on the template parameter, so the name is not found without this-> or the
    // class name. The static hostCase() below has no this and takes the second form.
    HostCaseTest() : HostFixture(std::get<0>(this->GetParam())) {}
    static const Case &hostCase() { return std::get<1>(HostCaseTest::GetParam()); }
};

// One row of every kind of column, one of NULLs, and a character outside ASCII.
class KindsTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // Without a host there is nothing to create tables on; the skip or failure already
        // recorded decides the result.
        if (!ready())
            return;
        // The third row stores values in a form their column does not have: the number 12 in a
        // VARCHAR and the text '-0.5' in a DECIMAL. The BIGINT of -9000000000 is beyond 32 bits,
        // so a conversion through int32_t would show in the image.
        host->execute(
            "LIB",
            "CREATE TABLE KINDS (C CHAR(5), V VARCHAR(6), D DATE, T TIME, TS " + host->pick(kTimestampType)
                + ", P DECIMAL(5,2), S SMALLINT, I INTEGER, B BIGINT, R REAL);"
                  "INSERT INTO KINDS VALUES('ab', 'xyz', '2026-12-22', '13:45:00', '2026-12-22 13:45:00',"
                  " 123.45, -7, 42, -9000000000, 1.5);"
                  "INSERT INTO KINDS VALUES(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);"
                  "INSERT INTO KINDS VALUES('caf\xc3\xa9', 12, '2000-02-29', '00:00:01',"
                  " '1999-12-31 23:59:59.5', '-0.5', 32767, -1, 0, NULL);");
        // Connected after the tables are made: the SQLite host attaches the libraries its folder
        // holds at Connect, so a library created later would not be part of the session.
        ASSERT_TRUE(connect()) << messagesOf(*errors).join("\n").toStdString();
    }
};

INSTANTIATE_TEST_SUITE_P(Hosts, KindsTest, allHosts(), hostParamName);

TEST_P(KindsTest, DescribesEveryKindOfColumn)
{
    ASSERT_EQ(query("select * from " + lib + ".KINDS"), 0);
    struct Expected {
        const char *name;
        int16_t type;
        int32_t length;
        int16_t scale;
    };
    // Character and date fields are as long as their text. Packed numbers take digits / 2 + 1
    // bytes: DECIMAL(5,2) has 5 digits and takes 3 bytes, and the integers take 3, 6 and 10. REAL
    // has no record image and length 0. The sum 5+6+10+8+26+3+3+6+10+0 is the row length of 77
    // checked below.
    const Expected expected[] = {{"C", 1, 5, 0},   {"V", 1, 6, 0}, {"D", 7, 10, 0}, {"T", 7, 8, 0},
                                 {"TS", 7, 26, 0}, {"P", 6, 3, 2}, {"S", 6, 3, 0},  {"I", 6, 6, 0},
                                 {"B", 6, 10, 0},  {"R", 0, 0, 0}};
    ASSERT_EQ(format->FieldCount(), 10);
    EXPECT_EQ(format->RowLength(), 77);
    // Fields are numbered from 1, the array from 0. Asking for field 0 would be a call for a field
    // that is not in the table of expectations.
    for (int32_t field = 1; field <= 10; ++field) {
        const Expected &e = expected[field - 1];
        QString name;
        // Starting from -1 matters for the REAL column, whose expected values are 0: a getter that
        // returned 0 without setting its result would otherwise pass.
        int32_t length = -1;
        int16_t type = -1, scale = -1;
        EXPECT_EQ(format->GetFieldName(field, name, *errors), 0);
        EXPECT_EQ(format->GetFieldLength(field, length, *errors), 0);
        EXPECT_EQ(format->GetFieldType(field, type, *errors), 0);
        EXPECT_EQ(format->GetFieldScale(field, scale, *errors), 0);
        EXPECT_EQ(name, host->folded(e.name));
        EXPECT_EQ(length, e.length) << e.name;
        EXPECT_EQ(type, e.type) << e.name;
        EXPECT_EQ(scale, e.scale) << e.name;
    }
    // One past the last of the ten fields, the nearest number that must be refused.
    int32_t beyond = 11;
    int32_t length = 0;
    EXPECT_EQ(format->GetFieldLength(beyond, length, *errors), -104);
    EXPECT_EQ(messagesOf(*errors), QStringList{"KLD0104 field 11 does not exist"});
}

TEST_P(KindsTest, DeliversExactRecordImages)
{
    ASSERT_EQ(query("select * from " + lib + ".KINDS"), 0);
    const Block block = fetch();
    // Three rows are far below the 128 of a block, so the first block is already marked as the
    // last; the reader needs no further empty fetch to learn it.
    EXPECT_EQ(block.fetch, kLastBlock);
    EXPECT_EQ(block.get, 0);
    EXPECT_EQ(block.count, 3);
    // Packed fields hold two digits a byte and a sign in the last half byte, C for plus and D for
    // minus: 123.45 is 12 34 5C, -7 in three bytes is 00 00 7D, and -0.5 at scale 2 is 00 05 0D.
    // The 12-byte pieces are P, S and I, the 10-byte ones B. Their lengths are given because a
    // zero byte would end the literal early. REAL adds nothing.
    const QByteArray expected = QByteArray("ab   xyz   2026-12-2213:45:002026-12-22 13:45:00.000000")
                                + QByteArray("\x12\x34\x5c\x00\x00\x7d\x00\x00\x00\x00\x04\x2c", 12)
                                + QByteArray("\x00\x00\x00\x00\x09\x00\x00\x00\x00\x0d", 10)
                                // NULLs: blanks and packed zeros
                                + QByteArray(5 + 6 + 10 + 8 + 26, ' ')
                                + QByteArray("\x00\x00\x0c\x00\x00\x0c\x00\x00\x00\x00\x00\x0c", 12)
                                + QByteArray("\x00\x00\x00\x00\x00\x00\x00\x00\x00\x0c", 10)
                                // Windows-1252 e acute; an integer in a character column as its text
                                + QByteArray("caf\xe9 12    2000-02-2900:00:011999-12-31 23:59:59.500000")
                                + QByteArray("\x00\x05\x0d\x32\x76\x7c\x00\x00\x00\x00\x00\x1d", 12)
                                + QByteArray("\x00\x00\x00\x00\x00\x00\x00\x00\x00\x0c", 10);
    // Compared as spaced hex, so a failure shows which byte differs even where the bytes are not
    // printable.
    EXPECT_EQ(block.data.toHex(' '), expected.toHex(' '));
    expectSqlca(0, "00000", "Request.GetData");
    // This slot carries the number of rows in the block, the same 3 as block.count.
    EXPECT_EQ(sqlca->SqlErrd(3), 3);
}

TEST_P(KindsTest, DeliversUtf8WithoutPcConversion)
{
    // Set after connect(), which had switched conversion on, and before the query that is to
    // deliver UTF-8.
    format->SetPcConversion(0);
    ASSERT_EQ(query("select C from " + lib + ".KINDS where C like 'caf%'"), 0);
    // The e acute takes two bytes here, so the four characters fill the five bytes of C exactly
    // and no padding blank follows. With conversion on, the same value ends in one blank.
    EXPECT_EQ(fetch().data, QByteArray("caf\xc3\xa9"));
}

struct BlockCase {
    const char *name;
    int rows;
    // Characters in column W, which are also its bytes in the image; the row adds 6 for the packed
    // N.
    int width;
    std::vector<int> blocks;  // rows in each block; the last comes with 6035
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of a dump
// of its bytes. It has to stay in the namespace of the struct.
void PrintTo(const BlockCase &c, std::ostream *os)
{
    *os << c.name;
}

using BlockTest = HostCaseTest<BlockCase>;

TEST_P(BlockTest, SplitsBlocksByRowsAndBytes)
{
    const BlockCase &c = hostCase();
    const std::string width = std::to_string(c.width), count = std::to_string(c.rows);
    // Counts from 1 to the number of rows inside the server, which spares one INSERT per row. The
    // first SELECT has no condition, so the series holds the row 1 even when the count is 0.
    const std::string series =
        "WITH RECURSIVE R(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM R WHERE N < " + count + ") ";
    // For the case "none" this reads WHERE 0 > 0 and drops that one row, which leaves the table
    // empty; for the other counts it is true and changes nothing.
    const std::string select = "SELECT N, 'x' FROM R WHERE " + count + " > 0";
    // MariaDB's CHAR ends at 255 characters, its rows at 65,535 bytes; its
    // INSERT takes the WITH only in a derived table.
    host->execute("LIB", host->pick(PerHost<std::string>{
                             "CREATE TABLE WIDE (N INTEGER, W CHAR(" + width + "));" + series
                                 + "INSERT INTO WIDE " + select + ";",
                             "CREATE TABLE WIDE (N INTEGER, W CHAR(" + width + "));" + series
                                 + "INSERT INTO WIDE " + select + ";",
                             "CREATE TABLE WIDE (N INTEGER, W "
                                 + (c.width > 255 ? "VARCHAR(" + width + ") CHARACTER SET latin1"
                                                  : "CHAR(" + width + ")")
                                 + "); INSERT INTO WIDE SELECT * FROM (" + series + select + ") AS S;"}));
    ASSERT_TRUE(connect());
    ASSERT_EQ(query("select * from " + lib + ".WIDE"), 0);
    const int rowLength = format->RowLength();
    // ASSERT, because the size checks in the loop multiply by this length and mean nothing if it
    // is wrong.
    ASSERT_EQ(rowLength, 6 + c.width);
    std::vector<int> rows;
    // Fetches exactly as many blocks as the case lists. A missing last mark and one that comes too
    // early both fail, as the code is compared for each block.
    for (size_t i = 0; i < c.blocks.size(); ++i) {
        const Block block = fetch();
        EXPECT_EQ(block.fetch, i + 1 == c.blocks.size() ? kLastBlock : 0) << "block " << i;
        ASSERT_EQ(block.get, 0);
        EXPECT_EQ(block.data.size(), block.count * rowLength);
        // A block stays within 32766 bytes unless a single row is longer: the 40006-byte rows of
        // rowPastLimit travel one to a block.
        EXPECT_LE(block.data.size(), std::max(32766, rowLength));
        rows.push_back(block.count);
    }
    EXPECT_EQ(rows, c.blocks);
}

// "none" still delivers one block, with 0 rows and the last mark. "exactly128" shows the edge: the
// full block is itself the last, and no empty one may follow. 300 rows split into 128 + 128 + 44.
INSTANTIATE_TEST_SUITE_P(Blocks, BlockTest,
                         ::testing::Combine(allHosts(),
                                            ::testing::Values(BlockCase{"none", 0, 4, {0}},
                                                              BlockCase{"one", 1, 4, {1}},
                                                              BlockCase{"exactly128", 128, 4, {128}},
                                                              BlockCase{"rows", 300, 4, {128, 128, 44}})),
                         hostCaseName<BlockCase>);

// The PostgreSQL ODBC driver reports a CHAR beyond its MaxVarcharSize (255)
// as a long one, which has no image.
INSTANTIATE_TEST_SUITE_P(WideBlocks, BlockTest,
                         ::testing::Combine(::testing::Values(TestHostFactory::sqlite(),
                                                              TestHostFactory::postgresql(),
                                                              TestHostFactory::mariadb()),
                                            // 32 rows of 1006 bytes are 32,192; a 33rd would pass 32,766
                                            ::testing::Values(BlockCase{"bytes", 70, 1000, {32, 32, 6}},
                                                              BlockCase{"rowPastLimit", 2, 40000, {1, 1}})),
                         hostCaseName<BlockCase>);

struct MisfitCase {
    const char *name;
    const char *declared;
    const char *value;
    // The SQLSTATE expected in the SQLCA. The text in why comes between the message number and the
    // row and field.
    const char *state;
    const char *why;
};

void PrintTo(const MisfitCase &c, std::ostream *os)
{
    *os << c.name;
}

using MisfitTest = HostCaseTest<MisfitCase>;

// Rows 1 and 2 fit; row 3 does not: its block fails in GetData, naming it.
TEST_P(MisfitTest, GetDataNamesRowAndField)
{
    const MisfitCase &c = hostCase();
    // Row 4 fits again, so the failure lies in the middle of the result and not at its end.
    host->execute("LIB", std::string("CREATE TABLE M (N INTEGER, AMOUNT ") + c.declared + ");"
                             + "INSERT INTO M VALUES(1, NULL), (2, NULL), (3, " + c.value + "), (4, NULL);");
    ASSERT_TRUE(connect());
    ASSERT_EQ(query("select * from " + lib + ".M"), 0);
    const Block first = fetch();
    // The fitting rows 1 and 2 are handed over first, and the 0 says that more is to come, so a
    // reader loses nothing that stands before the bad row.
    EXPECT_EQ(first.fetch, 0);
    EXPECT_EQ(first.get, 0);
    EXPECT_EQ(first.count, 2);
    const Block second = fetch();
    EXPECT_EQ(second.get, -206);
    // The row is counted from the start of the result: the bad one is the first of its own block,
    // yet is named row 3. A per-block count would give 1.
    EXPECT_EQ(messagesOf(*errors),
              QStringList{QString("KLD0206 ") + c.why + ": row 3, field 2 (" + host->folded("AMOUNT") + ")"});
    expectSqlca(-1, c.state, "Request.GetData");
}

// The letter U+0151 is stored by each host and fits CHAR(3), but Windows-1252 has no code for it,
// so it fails on the way to the PC and not in the database.
INSTANTIATE_TEST_SUITE_P(Misfits, MisfitTest,
                         ::testing::Combine(allHosts(), ::testing::Values(MisfitCase{
                                                            "codePage", "CHAR(3)", "'\xc5\x91'", "22001",
                                                            "character U+0151 has no code in WINDOWS-1252"})),
                         hostCaseName<MisfitCase>);

// The server keeps its columns to their declared types, so these never reach it.
INSTANTIATE_TEST_SUITE_P(
    SqliteMisfits, MisfitTest,
    ::testing::Combine(::testing::Values(TestHostFactory::sqlite()),
                       ::testing::Values(MisfitCase{"decimals", "DECIMAL(5,2)", "1.234", "22003",
                                                    "value 1.234 has more than 2 decimals"},
                                         MisfitCase{"digits", "DECIMAL(3,0)", "12345", "22003",
                                                    "value 12345 has more digits than DECIMAL(3,0) holds"},
                                         MisfitCase{"long", "CHAR(3)", "'abcd'", "22001",
                                                    "value of 4 bytes is longer than 3"},
                                         MisfitCase{"date", "DATE", "'yesterday'", "22001",
                                                    "\"yesterday\" is not a valid date"})),
    hostCaseName<MisfitCase>);

// Values the server holds that have no record image.
INSTANTIATE_TEST_SUITE_P(
    PostgresqlMisfits, MisfitTest,
    ::testing::Combine(::testing::Values(TestHostFactory::postgresql()),
                       ::testing::Values(MisfitCase{"notANumber", "DECIMAL(5,2)", "'NaN'", "22003",
                                                    "\"NaN\" is not a number"},
                                         MisfitCase{"beforeChrist", "DATE", "'0044-03-15 BC'", "22007",
                                                    "\"0044-03-15 BC\" is not a valid date"})),
    hostCaseName<MisfitCase>);

TEST_P(HostTest, ExactDoublesPassAsPacked)
{
    // None but the 3 has an exact binary fraction, and SQLite keeps such numbers as doubles.
    // Writing out the double's full expansion would give too many decimals and be refused as a
    // misfit.
    host->execute("LIB",
                  "CREATE TABLE M (AMOUNT DECIMAL(7,2)); INSERT INTO M VALUES(12345.67), (-0.1), (3);");
    ASSERT_TRUE(connect());
    ASSERT_EQ(query("select * from " + lib + ".M"), 0);
    const Block block = fetch();
    ASSERT_EQ(block.get, 0);
    // Seven digits and a sign make four bytes a row: 12345.67 is 12 34 56 7C, -0.10 is 00 00 01 0D
    // and 3.00 is 00 00 30 0C.
    EXPECT_EQ(block.data.toHex(), QByteArray("1234567c0000010d0000300c"));
}

// SQL refused by the host: the message, the code and the SQLCA. %1 is the library.
struct RefusalCase {
    const char *name;
    // The plain library name, turned into the host's own before it replaces %1. For NOLIB no
    // library has been made.
    const char *library;
    const char *sql;
    int32_t code;
    const char *message;  // on the SQLite host; KLDnnnn is ours, the rest the host's
    // The SQLite host's code for the SQLCA. It is separate from code, which the call itself
    // returns: an unknown file returns -204 and leaves -1 here.
    int32_t sqlCode;
    const char *state;
};

void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

using RefusalTest = HostCaseTest<RefusalCase>;

TEST_P(RefusalTest, ReportsInErrorsAndSqlca)
{
    const RefusalCase &c = hostCase();
    host->execute("LIB", "CREATE TABLE T (A INTEGER);");
    ASSERT_TRUE(connect());
    // query() gives back the code of PrepareQuery, which must be the call that refuses: the module
    // checked below would otherwise be another. The cases without %1 keep their text as it is.
    EXPECT_EQ(query(QString(c.sql).arg(host->library(c.library))), c.code);
    const QStringList messages = messagesOf(*errors);
    // The first eight characters are our number and a blank, such as "KLD0204 "; what follows is
    // the host's wording, which differs between servers.
    expectHostMessage(messages, QString(c.message).left(8), QString(c.message).mid(8));
    expectHostSqlca(c.sqlCode, c.state, "Request.PrepareQuery");
    // The length recorded in the SQLCA is that of the message without those eight characters.
    EXPECT_EQ(sqlca->SqlErrml(), messages.value(0).size() - 8);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusalTest,
    ::testing::Combine(allHosts(),
                       ::testing::Values(RefusalCase{"secondStatement", "LIB", "select * from %1.T; select 1",
                                                     -201, "KLD0201 only one statement may be prepared", -1,
                                                     "42601"},
                                         RefusalCase{"unknownFile", "LIB", "select * from %1.NOFILE", -204,
                                                     "KLD0204 no such table: LIB.NOFILE", -1, "42704"},
                                         RefusalCase{"unknownLibrary", "NOLIB", "select * from %1.T", -204,
                                                     "KLD0204 no such library: NOLIB", -1, "42704"},
                                         RefusalCase{"syntax", "LIB", "select * from", -201,
                                                     "KLD0201 incomplete input", -1, "42601"},
                                         RefusalCase{"notAQuery", "LIB", "delete from %1.T", -201,
                                                     "KLD0201 a query may only read rows", -1, "42601"},
                                         RefusalCase{"attach", "LIB", "attach 'x.db' as X", -201,
                                                     "KLD0201 not authorized", -23, "42501"})),
    hostCaseName<RefusalCase>);

// A semicolon that ends the text, or stands in a string, an identifier or a
// comment, leaves one statement, which is prepared.
TEST_P(HostTest, ASemicolonInsideTheStatementIsNoSecond)
{
    host->execute("LIB", "CREATE TABLE T (A INTEGER); INSERT INTO T VALUES(1);");
    ASSERT_TRUE(connect());
    // The character that encloses identifiers: MariaDB takes the backtick, the other two the
    // double quote.
    const QString quote = host->pick(PerHost<QString>{"\"", "\"", "`"});
    // A plain search for ";" would find a second statement in each of the last four. The line
    // comment ends with a line feed, and the block comment is followed by a condition that still
    // belongs to the statement.
    for (const QString &tail :
         {QString(";"), QString(" WHERE 'a;b' <> ''"), " AS " + quote + "x;y" + quote + " WHERE 1 = 1",
          QString(" WHERE A = 1 -- ; select 1\n"), QString(" /* ; select 1 */ WHERE A = 1")}) {
        SCOPED_TRACE(tail.toStdString());
        // Empties the list, so the messages printed on a failure belong to this tail and not to an
        // earlier one.
        errors->Setup();
        EXPECT_EQ(query("select * from " + lib + ".T" + tail), 0)
            << messagesOf(*errors).join("\n").toStdString();
    }
}

TEST_P(HostTest, CallsOutOfTurnFail)
{
    host->execute("LIB", "CREATE TABLE T (A INTEGER);");
    ASSERT_TRUE(connect());
    // The calls are made in a fixed order, and their failures gather in errors until they are
    // compared as one list below; moving a call means moving its message.
    EXPECT_EQ(request->Fetch("Crsr01", *errors), -104);
    EXPECT_EQ(request->OpenCursor("Stmt09", "Crsr01", 128, *errors), -104);
    QString sql = "select * from " + lib + ".T";
    ASSERT_EQ(request->PrepareQuery("Stmt01", sql, *errors), 0);
    // The statement is properly prepared by now, so what is refused is the block size of 0 and
    // nothing else.
    EXPECT_EQ(request->OpenCursor("Stmt01", "Crsr01", 0, *errors), -104);
    QByteArray buffer(10, '\0');
    int32_t length = 0, count = 0;
    // No cursor was ever opened, hence no block: a call out of order gives -103, whereas the wrong
    // names and the wrong number above give -104.
    EXPECT_EQ(request->GetData(buffer, length, table_, count, *errors), -103);
    EXPECT_EQ(messagesOf(*errors),
              (QStringList{"KLD0104 cursor Crsr01 is not open", "KLD0104 statement Stmt09 is not prepared",
                           "KLD0104 a block must hold at least one row, not 0",
                           "KLD0103 no block has been fetched"}));
    // Four calls have failed; the SQLCA shows the last of them.
    expectSqlca(-103, "HY010", "Request.GetData");
    ASSERT_EQ(errors->Setup(), 0);
    EXPECT_EQ(errors->Count(), 0);
}

TEST_P(HostTest, ObjectsOfAnotherComponentFail)
{
    // A full implementation of the interface that the component did not make. Create has to
    // recognise it by more than its static type, because a cast to the component's own class would
    // be wrong here. The overrides may be private, as they are reached through DataFormat.
    class Foreign : public DataFormat {
        void SetPcConversion(int16_t) override {}
        void SetPcConversionLong(int32_t) override {}
        int32_t FieldCount() override { return 0; }
        int32_t RowLength() override { return 0; }
        int32_t GetFieldLength(int32_t &, int32_t &, ErrorList &) override { return 0; }
        int32_t GetFieldName(int32_t &, QString &, ErrorList &) override { return 0; }
        int32_t GetFieldType(int32_t &, int16_t &, ErrorList &) override { return 0; }
        int32_t GetFieldScale(int32_t &, int16_t &, ErrorList &) override { return 0; }
        int32_t GetFieldPrecision(int32_t &, int16_t &, ErrorList &) override { return 0; }
        int32_t GetFieldNullable(int32_t &, int16_t &, ErrorList &) override { return 0; }
    } foreign;
    host->execute("LIB", "CREATE TABLE T (A INTEGER);");
    ASSERT_TRUE(connect());
    // The request is already created with its own format by connect(); this second Create is
    // refused for the foreign one.
    EXPECT_EQ(request->Create(*connection, foreign, *errors), -104);
    EXPECT_EQ(messagesOf(*errors), QStringList{"KLD0104 an object of another component was given"});
}

TEST_P(HostTest, OpenAndConnectFailuresNameTheSystem)
{
    QString unknown = "NOPE";
    EXPECT_EQ(connection->Open(unknown, *errors), -101);
    // Open failed, so there is nothing to connect: a call out of order, with a code other than
    // that of a connection that was tried and failed.
    EXPECT_EQ(connection->Connect(*errors), -103);
    const QString missing = QDir(host->directory()).filePath("missing");
    // For libpq a host that begins with a slash is the folder of a Unix socket. The folder does
    // not exist, so the attempt fails at once and needs no network.
    const PerHost<QByteArray> unreachable = {
        "driver = sqlite\npath = " + QFile::encodeName(missing),
        "driver = postgresql\nconninfo = host=" + QFile::encodeName(missing) + " port=5999 dbname=tarnwell"};
    host->writeSystem(host->pick(unreachable) + "\n");
    QString system = "TEST";
    // Open succeeds although nothing is there to reach: it reads the settings, and the host itself
    // is first tried in Connect.
    EXPECT_EQ(connection->Open(system, *errors), 0);
    EXPECT_EQ(connection->Connect(*errors), -102);
    EXPECT_EQ(connection->Disconnect(*errors), -103);
    const QStringList messages = messagesOf(*errors);
    ASSERT_EQ(messages.size(), 4) << messages.join("\n").toStdString();
    EXPECT_EQ(messages[0], "KLD0101 host system NOPE is not configured");
    EXPECT_EQ(messages[1], "KLD0103 the connection is not open");
    // Passed on as a list of one, since the helper insists on a single message while this test has
    // gathered four.
    expectHostMessage({messages[2]}, "KLD0102 ",
                      "host directory does not exist: " + missing + " (host system TEST)");
    // No place was given to the helper above, so the ending is checked here for the servers, whose
    // own text is not known word for word.
    EXPECT_TRUE(messages[2].endsWith(" (host system TEST)")) << messages[2].toStdString();
    EXPECT_EQ(messages[3], "KLD0103 the connection is not connected");
}

TEST_F(SqliteOnlyTest, MoreThanTenLibrariesFailAtConnect)
{
    // L0 to L10 are eleven libraries, one more than can be attached.
    for (int i = 0; i < 11; ++i)
        host->execute(QString("L%1").arg(i), "CREATE TABLE T (A INTEGER);");
    // Names that are no library are left alone.
    QFile(QDir(host->directory()).filePath("not-a-library.db")).open(QIODevice::WriteOnly);
    QString system = "TEST";
    ASSERT_EQ(connection->Open(system, *errors), 0);
    // Refused as a whole at Connect, with the count and the folder in the message, rather than
    // connected with one library left out.
    EXPECT_EQ(connection->Connect(*errors), -102);
    EXPECT_EQ(messagesOf(*errors),
              QStringList{"KLD0102 host directory holds 11 libraries; at most 10 can be attached: "
                          + host->directory() + " (host system TEST)"});
}

// A faulty section is refused by name alone; the system beside it still opens.
TEST_F(SqliteOnlyTest, AFaultySectionLeavesTheOthersUsable)
{
    host->writeSystem("driver = sqlite\npath = " + QFile::encodeName(host->directory())
                      + "\n[BAD]\ndriver = postgresql\nconninfo = password=s3cret\n");
    QString bad = "BAD";
    // Refused in Open, before any server is spoken to, as the fault lies in the settings.
    EXPECT_EQ(connection->Open(bad, *errors), -101);
    QString system = "TEST";
    EXPECT_EQ(connection->Open(system, *errors), 0);
    EXPECT_EQ(connection->Connect(*errors), 0);
    EXPECT_EQ(connection->Disconnect(*errors), 0);
    const QStringList messages = messagesOf(*errors);
    ASSERT_EQ(messages.size(), 1) << messages.join("\n").toStdString();
    EXPECT_TRUE(
        messages[0].startsWith("KLD0101 a password in conninfo is refused; use the PostgreSQL password "
                               "file or a service file (host system BAD, "))
        << messages[0].toStdString();
    EXPECT_TRUE(messages[0].endsWith(", line 6)")) << messages[0].toStdString();
    // The message quotes the place of the fault; the password itself must not reach a log or a
    // screen.
    EXPECT_FALSE(messages[0].contains("s3cret"));
}

// Another job holds a lock on LIB.T that our connection, waiting no time, meets.
class LockTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (!ready())
            return;
        host->execute("LIB", "CREATE TABLE T (A INTEGER); INSERT INTO T VALUES(1);");
        // Has to come before connect(), which hands it to the connection. With the usual 5 the
        // lock tests would sit out the wait.
        lockWait = 0;
        ASSERT_TRUE(connect());
        // A session apart from ours. The lock it takes lasts as long as its open transaction,
        // which no test commits.
        other_ = host->job("LIB");
    }
    void lock(const PerHost<std::string> &begin)
    {
        std::string why;
        // A failure here returns from lock() alone; the test then fails at its own expectations as
        // well.
        ASSERT_TRUE(other_->execute(host->pick(begin), why)) << why;
    }

    // A member of the derived fixture, so it is destroyed, and its lock given up, before the host
    // in HostFixture goes.
    std::unique_ptr<HostJob> other_;
};

// The test's own MariaDB job is a client that ends with its statements, and
// holds no lock past them.
INSTANTIATE_TEST_SUITE_P(Hosts, LockTest,
                         ::testing::Values(TestHostFactory::sqlite(), TestHostFactory::postgresql(),
                                           TestHostFactory::postgresqlOdbc()),
                         hostParamName);

TEST_P(LockTest, ReadingALockedLibraryFailsClearly)
{
    lock(kStatements.lockAgainstReading);
    int32_t code = query("select * from " + lib + ".T");
    // Hosts meet the lock at different moments: some while preparing or opening, others not until
    // rows are read. The code must be -203 whichever call it comes from.
    if (code == 0)
        code = request->Fetch("Crsr01", *errors);
    EXPECT_EQ(code, -203);
    const QStringList messages = messagesOf(*errors);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("KLD0203 ")) << messages[0].toStdString();
    host->expectWithinMessage(messages[0], "host library LIB is locked by another job");
    // Code and state alone are compared: the module would name the call that failed, which depends
    // on the host.
    expectHostState(*sqlca, -5, "57033", "55P03");
}

TEST_P(LockTest, ClearingALockedMemberFailsClearly)
{
    // The weaker lock is enough here, since clearing a member is a write.
    lock(kStatements.lockAgainstWriting);
    auto maintenance = component.newFileMaintenance();
    ASSERT_EQ(maintenance->Create(*connection, *errors), 0);
    QString file = "T", member = "T";
    EXPECT_EQ(maintenance->ClearMember(lib, file, member, *errors), -203);
    expectHostMessage(messagesOf(*errors), "KLD0203 ",
                      "host library LIB is locked by another job (database is locked)");
    expectHostSqlca(-5, "57033", "FileMaintenance.ClearMember", "55P03");
}

// Libraries A and LIB; an unqualified file is looked up in them in order.
class CatalogTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (!ready())
            return;
        // ORDERS exists in both libraries with different columns, so a lookup that picks the wrong
        // one shows in the result.
        host->execute("A", "CREATE TABLE ORDERS (X INTEGER);");
        host->execute("LIB",
                      "CREATE TABLE ORDERS (ORDERNO INTEGER NOT NULL, ITEM VARCHAR(30), PRICE DECIMAL(7,2),"
                      " ORDERED DATE, BLOBBY "
                          + host->pick(kStatements.binaryType)
                          + ");"
                            "INSERT INTO ORDERS VALUES(1, 'a', 1, NULL, NULL), (2, 'b', 2, NULL, NULL);"
                            "CREATE TABLE A_RATHER_LONG_NAME (X INTEGER);");
        ASSERT_TRUE(connect());
        // The catalog shares connection and format with request, so request->Describe can describe
        // the result of a catalog query.
        ASSERT_EQ(catalog->Create(*connection, *format, *errors), 0);
    }

    // Unlike fetch() this needs no Fetch: the whole catalog result comes with one GetData.
    QByteArray result()
    {
        QByteArray buffer(catalog->DataLength() + 1, '\0');
        int32_t length = 0, count = 0;
        std::vector<int16_t> table(501);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that returns one.
        EXPECT_EQ(catalog->GetData(buffer, length, table, count, *errors), 0);
        return buffer.left(length);
    }

    std::shared_ptr<Catalog> catalog = component.newCatalog();
};

INSTANTIATE_TEST_SUITE_P(Hosts, CatalogTest, allHosts(), hostParamName);

TEST_P(CatalogTest, MembersOfAFile)
{
    struct Case {
        QString library, file;
        QStringList row;  // member, file, library as the host keeps them
    };
    const QString orders = host->folded("ORDERS"), longName = host->folded("A_RATHER_LONG_NAME");
    // The first and third case ask in upper and lower case and must get the names as the host
    // keeps them. With no library the ORDERS of A is found, although LIB has one too.
    const Case cases[] = {{lib.toUpper(), "orders", {orders, orders, lib}},
                          {"", "ORDERS", {orders, orders, host->library("A")}},
                          {lib.toLower(), "A_RATHER_LONG_NAME", {longName, longName, lib}}};
    for (const Case &c : cases) {
        QString library = c.library, file = c.file;
        ASSERT_EQ(catalog->QueryMembers(library, file, "*", kMemberQuery, *errors), 0);
        ASSERT_EQ(request->Describe(*errors), 0);
        // Each column as wide as the longest name, at least 10.
        qsizetype width = 10;
        // The three columns share one width: with the 18 characters of A_RATHER_LONG_NAME the row
        // is at least 54 bytes, with short names 30.
        for (const QString &name : c.row)
            width = std::max(width, name.size());
        QByteArray row;
        for (const QString &name : c.row)
            row += name.leftJustified(width).toUtf8();
        EXPECT_EQ(format->FieldCount(), 3);
        EXPECT_EQ(format->RowLength(), row.size());
        EXPECT_EQ(result(), row);
    }
    int32_t first = 1;
    QString name;
    format->GetFieldName(first, name, *errors);
    EXPECT_EQ(name, "MEMBER");
}

TEST_P(CatalogTest, FieldsOfAFile)
{
    QString library = lib, file = "ORDERS";
    ASSERT_EQ(catalog->QueryFields(library, file, "*", kFieldQuery, *errors), 0);
    ASSERT_EQ(request->Describe(*errors), 0);
    // A name of 10 bytes, a type of 1, a length of 10 and a scale of 5, the numbers set to the
    // right.
    EXPECT_EQ(format->RowLength(), 26);
    EXPECT_EQ(catalog->DataLength() / format->RowLength(), 5);
    // Lengths are those of the record image and not of the declaration: DECIMAL(7,2) takes 4
    // packed bytes. The binary column has no image but is still listed, with type 0 and length 0.
    const char *const fields[][2] = {{"ORDERNO", "6         6    0"},
                                     {"ITEM", "1        30    0"},
                                     {"PRICE", "6         4    2"},
                                     {"ORDERED", "7        10    0"},
                                     {"BLOBBY", "0         0    0"}};
    QByteArray rows;
    for (const auto &[name, rest] : fields)
        rows += host->folded(name).leftJustified(10).toUtf8() + rest;
    EXPECT_EQ(result(), rows);
}

// A suite of its own, as hosts are chosen for a whole suite and this test cannot run on those that
// CatalogTest covers.
class LongFieldTest : public CatalogTest {};

// MariaDB keeps no field that long, and the PostgreSQL ODBC driver reports
// such text as a long one, without an image.
INSTANTIATE_TEST_SUITE_P(Hosts, LongFieldTest, bothHosts(), hostParamName);

// A field up to PostgreSQL's longest text is delivered whole; a longer one,
// or a row longer than its length can say, is refused when the fields are
// described, naming the field, before any row takes memory.
TEST_P(LongFieldTest, FieldAndRowLengthsAreBounded)
{
    QString wide = "CREATE TABLE WIDE (A CHAR(10485760)); INSERT INTO WIDE VALUES('x');"
                   "CREATE TABLE MANY (";
    // 205 fields of 10485760 bytes are 2149580800, just over the 2147483647 a row may have; 204
    // would be 2139095040 and still fit. Each single field is within its limit, so it is the sum
    // that is refused.
    for (int i = 1; i <= 205; ++i)
        wide += QStringLiteral("%1V%2 VARCHAR(10485760)").arg(i > 1 ? ", " : "").arg(i);
    struct Case {
        QString file;
        QString message;
    };
    // Only SQLite keeps a declared length beyond what a field may have.
    const PerHost<std::string> overLimit = {
        "CREATE TABLE HUGE (A CHAR(2147483647)); INSERT INTO HUGE VALUES('x');"
        "CREATE TABLE OVER (K INTEGER, B CHAR(10485761));",
        ""};
    const PerHost<std::vector<Case>> overLimitCases = {
        {{"HUGE",
          "KLD0206 a field would be 2147483647 characters long, more than the 10485760 a field may have: "
          "field 1 (A)"},
         {"OVER",
          "KLD0206 a field would be 10485761 characters long, more than the 10485760 a field may have: "
          "field 2 (B)"}},
        {}};
    host->execute("LIB", (wide + ");").toStdString() + host->pick(overLimit));

    ASSERT_EQ(query("select * from " + lib + ".WIDE"), 0) << messagesOf(*errors).join("\n").toStdString();
    EXPECT_EQ(format->RowLength(), 10485760);
    const Block block = fetch();
    EXPECT_EQ(block.count, 1);
    // The field arrives at its full width, one letter and 10485759 blanks, as one row of a block
    // far beyond the usual size.
    EXPECT_EQ(block.data, "x" + QByteArray(10485759, ' '));

    std::vector<Case> cases = {
        {"MANY",
         "KLD0206 a row of these fields would be 2149580800 bytes long, more than the 2147483647 a row "
         "may have"}};
    const std::vector<Case> &ownCases = host->pick(overLimitCases);
    // The MANY case holds for both hosts; the SQLite list adds HUGE and OVER, the latter one
    // character past the limit in field 2.
    cases.insert(cases.end(), ownCases.begin(), ownCases.end());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        EXPECT_EQ(query("select * from " + lib + "." + c.file), -206);
        EXPECT_EQ(messagesOf(*errors), QStringList{c.message});
        QString library = lib, file = c.file;
        // The catalog applies the same bounds as a query on the file and words the refusal alike,
        // so a file is refused before a transfer is begun.
        EXPECT_EQ(catalog->QueryFields(library, file, "*", kFieldQuery, *errors), -206);
        EXPECT_EQ(messagesOf(*errors), QStringList{c.message});
    }
}

TEST_P(CatalogTest, UnknownFilesAndKindsFail)
{
    struct Case {
        QString library, file;
        int32_t kind;
        int32_t code;
        QString ours, sqliteText;
        const char *state;
        const char *postgresState;  // where the server's class is another
    };
    // The last case gives QueryMembers the kind that belongs to QueryFields. Our client refuses it
    // itself, so the whole message stands in ours and both states are the same.
    const Case cases[] = {
        {"LIB", "NOFILE", kMemberQuery, -204, "KLD0204 ", "file LIB.NOFILE not found", "42704", nullptr},
        {"NOLIB", "ORDERS", kMemberQuery, -204, "KLD0204 ", "no such library: NOLIB", "42704", "3F000"},
        {"", "NOFILE", kMemberQuery, -204, "KLD0204 ", "file NOFILE not found", "42704", nullptr},
        {"LIB", "ORDERS", kFieldQuery, -104, "KLD0104 catalog query kind 268435456 is not known", "", "HY024",
         "HY024"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sqliteText.toStdString());
        errors->Setup();
        // An empty library must stay empty, because it asks for the search through the libraries;
        // the other names become the host's own.
        QString library = c.library.isEmpty() ? "" : host->library(c.library), file = c.file;
        EXPECT_EQ(catalog->QueryMembers(library, file, "*", c.kind, *errors), c.code);
        expectHostMessage(messagesOf(*errors), c.ours, c.sqliteText);
        // For -204 the host's failure is recorded, -1 on SQLite; for a refusal by our client the
        // SQLCA carries the returned code.
        expectHostSqlca(c.code == -204 ? -1 : c.code, c.state, "Catalog.QueryMembers", c.postgresState);
    }
}

// The upload sets the SqlCa before it creates the request.
TEST_P(CatalogTest, SqlcaSetBeforeCreateTakesCatalogFailures)
{
    auto early = component.newSqlCa();
    auto second = component.newRequest();
    ASSERT_EQ(second->SetSqlca(*early, *errors), 0);
    // The second request shares the connection with the first, whose own SqlCa was set in
    // connect().
    ASSERT_EQ(second->Create(*connection, *format, *errors), 0);
    QString library = lib, file = "NOFILE";
    EXPECT_EQ(catalog->QueryMembers(library, file, "*", kMemberQuery, *errors), -204);
    // The catalog was created before this SqlCa was set, and still reports its failure there.
    expectHostState(*early, -1, "42704");
    EXPECT_EQ(early->Module(), "Catalog.QueryMembers");
}

TEST_P(CatalogTest, ClearMemberTakesThePaddedName)
{
    auto maintenance = component.newFileMaintenance();
    ASSERT_EQ(maintenance->Create(*connection, *errors), 0);
    // Blanks at the end are those of a fixed-width catalog column. They are dropped in the lookup
    // and in the message, which names OTHER without them.
    QString file = "ORDERS", other = "OTHER     ", member = host->folded("ORDERS") + "    ";
    EXPECT_EQ(maintenance->ClearMember(lib, file, other, *errors), -204);
    expectHostMessage(messagesOf(*errors), "KLD0204 ", "member OTHER not found in file LIB.ORDERS");
    EXPECT_EQ(maintenance->ClearMember(lib, file, member, *errors), 0);
    // The two rows that SetUp put into ORDERS of LIB.
    EXPECT_EQ(sqlca->SqlErrd(3), 2);
    // Commits the clearing; the count below is read outside this session and would otherwise still
    // find the rows.
    ASSERT_EQ(connection->Disconnect(*errors), 0);
    EXPECT_EQ(host->scalar("LIB", "SELECT count(*) FROM ORDERS"), "0");
}

// LIB.T with a unique N, and an INSERT of whole rows prepared and described.
class InsertTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (!ready())
            return;
        host->execute("LIB",
                      "CREATE TABLE T (N INTEGER, NAME CHAR(4), CITY VARCHAR(6), D DATE, P DECIMAL(5,2));"
                      "CREATE UNIQUE INDEX TN ON T(N);");
        ASSERT_TRUE(connect());
        QString sql = "INSERT INTO " + lib + ".T VALUES(?,?,?,?,?)";
        // Prepare, set the format, then describe: DescribeParameters needs the prepared statement
        // and has to know which format object to fill.
        ASSERT_EQ(request->PrepareStatement("Insrt01", sql, *errors), 0);
        ASSERT_EQ(request->SetParameterFormat(*parameters, *errors), 0);
        ASSERT_EQ(request->DescribeParameters("Insrt01", *errors), 0);
    }

    int32_t insert(const QByteArray &item)
    {
        // Row data must end in a zero byte that is not part of the 40 bytes of the image; without
        // it SetParameterData returns -104.
        QByteArray row = item + QByteArray(1, '\0');
        const int32_t code = request->SetParameterData(row, table_, *errors);
        // Execute runs for an accepted image alone, so the caller sees the code of the step that
        // failed.
        return code == 0 ? request->Execute("Insrt01", *errors) : code;
    }

    // Read through the host's helper and not through connection, so it shows committed rows; an
    // empty table gives an empty string.
    std::string rows() { return host->scalar("LIB", host->pick(kStatements.rowsOfT)); }

    std::shared_ptr<ParameterFormat> parameters = component.newParameterFormat();
};

INSTANTIATE_TEST_SUITE_P(Hosts, InsertTest, allHosts(), hostParamName);

// N is 2*6+1 bytes wide, NAME 4, CITY 6, D 10, P 2*3+1: 40 in all.
TEST_P(InsertTest, InsertsRowImagesAndCommitsOnDisconnect)
{
    // 13 bytes of N, "caf" and the Windows-1252 e acute, "Paris" with a blank, the date and
    // "-012.50" make 13 + 4 + 6 + 10 + 7 = 40. The name is stored as UTF-8.
    EXPECT_EQ(insert("+000000000042caf\xe9Paris 2026-12-22-012.50"), 0);
    EXPECT_EQ(sqlca->SqlErrd(3), 1);
    // Blank images of D and P become NULL, having no other meaning there; a blank NAME stays text
    // and does not.
    EXPECT_EQ(insert("-000000000001"
                     "    "
                     "Y     "
                     "          "
                     "       "),
              0);
    // Both rows are executed but not committed, so nothing is seen from outside yet.
    EXPECT_EQ(rows(), "");
    ASSERT_EQ(connection->Disconnect(*errors), 0);
    // SQLite compares CHAR values as they are: their padding is not kept.
    EXPECT_EQ(rows(), host->pick(PerHost<std::string>{
                          "42|'caf\xc3\xa9'|'Paris'|'2026-12-22'|-12.5;-1|''|'Y'|NULL|NULL",
                          "42|'caf\xc3\xa9'|'Paris'|'2026-12-22'|-12.5;-1|'    '|'Y'|NULL|NULL",
                          "42|'caf\xc3\xa9'|'Paris'|'2026-12-22'|-12.5;-1|''|'Y'|NULL|NULL"}));
}

TEST_P(InsertTest, BadRowImagesReachNoHost)
{
    struct Case {
        QByteArray row;
        int32_t code;
        QString message;
    };
    // The first literal is given 6 bytes, 5 of data and the zero byte. The last is built without a
    // length and so ends in its final digit, with no zero byte counted.
    const Case cases[] = {
        {QByteArray("short\0", 6), -105, "KLD0105 item is 5 bytes, the row image takes 40: item 1"},
        {QByteArray("+0000000000x2NAMECITY  2026-12-22+000.00\0", 41), -105,
         "KLD0105 \"+0000000000x2\" is not a number: item 2, field 1 (" + host->folded("N") + ")"},
        {"+000000000042NAMECITY  2026-12-22+000.00", -104,
         "KLD0104 the row data does not end in a zero byte: item 3"}};
    for (const Case &c : cases) {
        // Clears the messages but not the count of items: the three refusals are still named items
        // 1, 2 and 3.
        errors->Setup();
        QByteArray row = c.row;
        EXPECT_EQ(request->SetParameterData(row, table_, *errors), c.code);
        EXPECT_EQ(messagesOf(*errors), QStringList{c.message});
        // A refused image leaves nothing to execute, so the row of an earlier item cannot be sent
        // a second time by mistake.
        EXPECT_EQ(request->Execute("Insrt01", *errors), -103);
    }
    ASSERT_EQ(connection->Disconnect(*errors), 0);
    EXPECT_EQ(rows(), "");
}

TEST_P(InsertTest, ReleasedWithoutDisconnectRollsBack)
{
    ASSERT_EQ(insert("+000000000042NAMECITY  2026-12-22+000.00"), 0);
    // The connection goes first; the request still holds the session.
    connection.reset();
    // Still succeeds, because request keeps the session alive. Releasing that last holder in the
    // next step ends the session without a commit, and both rows are gone.
    ASSERT_EQ(insert("+000000000043NAMECITY  2026-12-22+000.00"), 0);
    request.reset();
    EXPECT_EQ(rows(), "");
}

TEST_P(InsertTest, ConstraintFailureNamesTheItem)
{
    // Prepared again under its name, the statement starts over.
    QString sql = "INSERT INTO " + lib + ".T VALUES(?,?,?,?,?)";
    // Starting over resets the item count as well, so the doubled 42 below is item 2. The
    // parameter format set in SetUp stays in use.
    ASSERT_EQ(request->PrepareStatement("Insrt01", sql, *errors), 0);
    ASSERT_EQ(request->DescribeParameters("Insrt01", *errors), 0);
    ASSERT_EQ(insert("+000000000042NAMECITY  2026-12-22+000.00"), 0);
    // A host that streams the rows of an upload hears of a refused row later,
    // at the latest when the file's last item ends its batch: it is still an
    // Execute failure, named by the item.
    request->SetLastItem();
    EXPECT_EQ(insert("+000000000042NAMECITY  2026-12-22+000.00"), -205);
    const QStringList messages = messagesOf(*errors);
    // The ODBC drivers mark every row of the array failed, or none; the
    // row found alone is named all the same.
    expectHostMessage(messages, "KLD0205 ", "UNIQUE constraint failed: T.N", ": item 2");
    const PerHost<QString> after{"T.N", "already exists.)", "]", "while executing the query"};
    // chopped(8) takes off ": item 2", which is eight characters, and leaves the end of the host's
    // own text: the item must be added after it and not replace it.
    EXPECT_TRUE(messages.value(0).chopped(8).endsWith(host->pick(after))) << messages.value(0).toStdString();
    expectHostSqlca(-19, "23505", "Request.Execute");
    // Item 1 was accepted but not committed, so it is not seen either.
    EXPECT_EQ(rows(), "");
}

// An uploaded value matches the literal a user writes for it: SQLite, which
// compares CHAR values as they are, stores them without their padding, and
// times in the form of its own time() and datetime(), a fraction only where
// there is one.
TEST_P(HostTest, InsertedValuesMatchTheirPlainLiterals)
{
    if (!ready())
        return;
    host->execute("LIB",
                  "CREATE TABLE W (N INTEGER, C CHAR(6), T TIME, TS " + host->pick(kTimestampType) + ")");
    ASSERT_TRUE(connect());
    std::shared_ptr<ParameterFormat> parameters = component.newParameterFormat();
    QString sql = "INSERT INTO " + lib + ".W VALUES(?,?,?,?)";
    ASSERT_EQ(request->PrepareStatement("Insrt01", sql, *errors), 0);
    ASSERT_EQ(request->SetParameterFormat(*parameters, *errors), 0);
    ASSERT_EQ(request->DescribeParameters("Insrt01", *errors), 0);
    // Each item is 13 bytes of N, 6 of C, 8 of T and 26 of TS, with the fraction written in full.
    // The three fractions are none, one that shortens to .5, and one that needs its six digits.
    for (const char *item : {"+000000000001Smith 10:00:002026-01-02 10:00:00.000000",
                             "+000000000002Smith 23:59:592026-01-02 10:00:00.500000",
                             "+000000000003Smith 00:00:002026-01-02 10:00:00.123456"}) {
        QByteArray row = QByteArray(item) + QByteArray(1, '\0');
        ASSERT_EQ(request->SetParameterData(row, table_, *errors), 0) << item;
        ASSERT_EQ(request->Execute("Insrt01", *errors), 0) << messagesOf(*errors).join("\n").toStdString();
    }
    ASSERT_EQ(connection->Disconnect(*errors), 0);
    // The literals are written as a user would, without padding or trailing zeros; a row counts
    // when C, T and TS all match, so 3 means that none was stored in another form.
    EXPECT_EQ(host->scalar("LIB", "SELECT count(*) FROM W WHERE C = 'Smith' AND T IN ('10:00:00', '23:59:59',"
                                  " '00:00:00') AND TS IN ('2026-01-02 10:00:00', '2026-01-02 10:00:00.5',"
                                  " '2026-01-02 10:00:00.123456')"),
              "3");
    EXPECT_EQ(
        host->scalar(
            "LIB",
            host->pick(PerHost<std::string>{
                "SELECT group_concat(C || '|' || T || '|' || TS, ';') FROM W ORDER BY N",
                "SELECT string_agg(rtrim(C) || '|' || T || '|' || TS, ';' ORDER BY N) FROM W",
                "SELECT group_concat(concat(C, '|', T, '|',"
                " TRIM(TRAILING '.' FROM TRIM(TRAILING '0' FROM TS))) ORDER BY N SEPARATOR ';') FROM W"})),
        "Smith|10:00:00|2026-01-02 10:00:00;Smith|23:59:59|2026-01-02 10:00:00.5;"
        "Smith|00:00:00|2026-01-02 10:00:00.123456");
    // True for SQLite alone. Its datetime() gives whole seconds, so of the three rows just the
    // first, stored without a fraction, equals its own datetime().
    if (host->pick(PerHost<bool>{true, false}))
        EXPECT_EQ(host->scalar("LIB", "SELECT count(*) FROM W WHERE TS = datetime(TS) AND T = time(T)"), "1");
}

// Text without a declared length: no image, unless the system's textwidth
// gives it one of that many bytes, which Download fills and Upload reads back.
class TextWidthTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (!ready())
            return;
        // 'toolong' has 7 bytes against the width of 5 used below; the NULLs show that a missing
        // value is blanks when the column has an image.
        host->execute("LIB",
                      host->pick(PerHost<std::string>{"CREATE TABLE TX (N INTEGER, B TEXT, V TEXT)",
                                                      "CREATE TABLE TX (N INTEGER, B text, V varchar)"})
                          + "; INSERT INTO TX VALUES (1, 'abc', 'x'), (2, NULL, 'hello'),"
                            " (3, 'toolong', 'y'), (4, NULL, NULL)");
    }

    // The six-byte image of an INTEGER from 0 to 9: five zero bytes, then the digit and the plus
    // sign C, so packed(3) ends in 3C. The argument is the number and not the character.
    static QByteArray packed(char digit) { return QByteArray(5, '\0') + char(digit << 4 | 0x0C); }
};

// textwidth is a setting of the SQLite and PostgreSQL drivers; an ODBC driver
// describes text by its own rules (psqlODBC's varchar without a length as VARCHAR(255)).
INSTANTIATE_TEST_SUITE_P(Hosts, TextWidthTest, bothHosts(), hostParamName);

TEST_P(TextWidthTest, WithoutTheSettingTextHasNoImage)
{
    if (!ready())
        return;
    ASSERT_TRUE(connect());
    ASSERT_EQ(query("select * from " + lib + ".TX"), 0);
    const Block block = fetch();
    EXPECT_EQ(block.get, 0);
    // Four images of N and nothing between them: columns without an image add no bytes, and even
    // the long value in row 3 is no failure.
    EXPECT_EQ(block.data, packed(1) + packed(2) + packed(3) + packed(4));
}

TEST_P(TextWidthTest, TextGetsAnImageOfTheWidthBothWays)
{
    if (!ready())
        return;
    // Before connect(), since the setting belongs to the system's entry, which Open reads.
    host->useTextWidth(5);
    ASSERT_TRUE(connect());
    ASSERT_EQ(query("select * from " + lib + ".TX"), 0);
    const Block first = fetch();
    EXPECT_EQ(first.get, 0);
    // A row is now 6 + 5 + 5 = 16 bytes. The block stops after row 2, because row 3 cannot be
    // delivered.
    EXPECT_EQ(first.data, packed(1) + "abc  x    " + packed(2) + "     hello");
    const Block second = fetch();
    EXPECT_EQ(second.get, -206);
    EXPECT_EQ(messagesOf(*errors), QStringList{"KLD0206 value of 7 bytes is longer than 5: row 3, field 2 ("
                                               + host->folded("B") + ")"});

    std::shared_ptr<ParameterFormat> parameters = component.newParameterFormat();
    QString sql = "INSERT INTO " + lib + ".TX VALUES(?,?,?)";
    ASSERT_EQ(request->PrepareStatement("Insrt01", sql, *errors), 0);
    ASSERT_EQ(request->SetParameterFormat(*parameters, *errors), 0);
    ASSERT_EQ(request->DescribeParameters("Insrt01", *errors), 0);
    // 13 bytes of N, the five characters a, comma, blank, quote and b, then "hi" with three
    // blanks: 23, and the literal's own zero byte is the 24th. Comma and quote have to arrive as
    // data, whatever form the host uses to send rows.
    QByteArray row("+000000000009a, \"bhi   ", 24);
    ASSERT_EQ(request->SetParameterData(row, table_, *errors), 0)
        << messagesOf(*errors).join("\n").toStdString();
    ASSERT_EQ(request->Execute("Insrt01", *errors), 0) << messagesOf(*errors).join("\n").toStdString();
    ASSERT_EQ(connection->Disconnect(*errors), 0);
    // The blanks that filled V up to its width are not stored.
    EXPECT_EQ(host->scalar("LIB", "SELECT B || '|' || V FROM TX WHERE N = 9"), "a, \"b|hi");
}

class PostgresqlOnlyTest : public HostFixture {
protected:
    PostgresqlOnlyTest() : HostFixture(TestHostFactory::postgresql()) {}
};

// A domain, of a domain too, has the image of its base type and modifier,
// in a query's rows and in an insert's parameters alike.
TEST_F(PostgresqlOnlyTest, DomainsAreDescribedByTheirBaseType)
{
    if (!ready())
        return;
    // code2 is a domain of a domain, so a lookup of one step would end at code and miss
    // varchar(6).
    host->execute("LIB", "CREATE DOMAIN code AS varchar(6) CHECK (VALUE <> 'bad');"
                         " CREATE DOMAIN amount AS numeric(7,2); CREATE DOMAIN code2 AS code;"
                         " CREATE DOMAIN day AS date;"
                         " CREATE TABLE DOM (C code, A amount, K code2, D day);"
                         " INSERT INTO DOM VALUES ('ab', 12.5, 'xyz', '2026-01-02')");
    ASSERT_TRUE(connect());
    ASSERT_EQ(query("select * from " + lib + ".DOM"), 0);
    const Block block = fetch();
    EXPECT_EQ(block.get, 0);
    // 6 bytes for each code, 4 for the amount and 10 for the date are 26. At scale 2 the 12.5 is
    // 1250, packed as 00 01 25 0C.
    EXPECT_EQ(block.data, QByteArray("ab    \x00\x01\x25\x0cxyz   2026-01-02", 26));

    std::shared_ptr<ParameterFormat> parameters = component.newParameterFormat();
    QString sql = "INSERT INTO " + lib + ".DOM VALUES(?,?,?,?)";
    ASSERT_EQ(request->PrepareStatement("Insrt01", sql, *errors), 0);
    ASSERT_EQ(request->SetParameterFormat(*parameters, *errors), 0);
    ASSERT_EQ(request->DescribeParameters("Insrt01", *errors), 0);
    // The amount takes 2*4+1 = 9 bytes and stands here with four leading blanks and no sign, which
    // is accepted as well as the signed form with zeros. The 32nd byte is the literal's zero.
    QByteArray row("cd        12.50k     2026-01-03", 32);
    ASSERT_EQ(request->SetParameterData(row, table_, *errors), 0)
        << messagesOf(*errors).join("\n").toStdString();
    ASSERT_EQ(request->Execute("Insrt01", *errors), 0) << messagesOf(*errors).join("\n").toStdString();
    ASSERT_EQ(connection->Disconnect(*errors), 0);
    EXPECT_EQ(host->scalar(
                  "LIB", "SELECT string_agg(C || '|' || A || '|' || K || '|' || D, ';' ORDER BY D) FROM DOM"),
              "ab|12.50|xyz|2026-01-02;cd|12.50|k|2026-01-03");
}

TEST_P(HostTest, DisconnectClosesTheRequest)
{
    host->execute("LIB", "CREATE TABLE T (A INTEGER); INSERT INTO T VALUES(1), (2);");
    ASSERT_TRUE(connect());
    ASSERT_EQ(query("select * from " + lib + ".T"), 0);
    ASSERT_EQ(connection->Disconnect(*errors), 0);
    // The cursor was open and its rows unread, yet the request may not go on by itself: it is
    // closed with the connection and names the system as configured, TEST, though it was opened as
    // "test".
    EXPECT_EQ(request->Fetch("Crsr01", *errors), -103);
    EXPECT_EQ(messagesOf(*errors), QStringList{"KLD0103 host system TEST is not connected"});
}

// The default system LOCAL when no systems.conf exists: made with SAMPLE.
TEST_F(SqliteOnlyTest, LocalSampleHostIsMadeOnFirstOpen)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QByteArray savedSystems = qgetenv("KELDOR_SYSTEMS"), savedConfig = qgetenv("XDG_CONFIG_HOME");
    // With the variable set, that file would be read; without it the default place counts, and the
    // line below points that at a folder which does not exist.
    qunsetenv("KELDOR_SYSTEMS");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(temp.filePath("config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(temp.filePath("data")));
    QString system = "local";
    // connect() would open TEST, so its steps are repeated here. The result is kept in a variable
    // because an ASSERT would leave the test before the environment is put back for those that
    // follow.
    const bool connected = connection->Open(system, *errors) == 0 && connection->Connect(*errors) == 0
                           && request->Create(*connection, *format, *errors) == 0
                           && request->SetSqlca(*sqlca, *errors) == 0;
    qunsetenv("XDG_DATA_HOME");
    qputenv("KELDOR_SYSTEMS", savedSystems);
    qputenv("XDG_CONFIG_HOME", savedConfig);
    ASSERT_TRUE(connected) << messagesOf(*errors).join("\n").toStdString();
    EXPECT_TRUE(QFile::exists(temp.filePath("data/keldor/LOCAL/SAMPLE.db")));
    for (const char *file : {"CUSTOMERS", "ORDERS"}) {
        ASSERT_EQ(query(QString("select * from SAMPLE.") + file), 0) << file;
        int rows = 0;
        Block block;
        // The block marked as last still carries rows, so it is counted before the condition ends
        // the loop. The ASSERT leaves the loop on a failure, where the mark might not come.
        do {
            block = fetch();
            ASSERT_EQ(block.get, 0) << messagesOf(*errors).join("\n").toStdString();
            rows += block.count;
        } while (block.fetch != kLastBlock);
        EXPECT_GE(rows, 10) << file;
    }
}

}  // namespace
