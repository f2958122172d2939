// The host component's objects against a real SQLite host in a temporary
// directory, reached through systems.conf and Connection::Open.
#include "hostcomponent.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace keldor;

namespace {

// The loop never changes slot itself and stops at the first nonzero code, so it relies on
// GetMessage to move on to the next message. Messages come back in the order they were reported,
// which the tests compare as whole lists.
QStringList messagesOf(ErrorList &errors)
{
    QStringList messages;
    int32_t slot = 0;
    QString text;
    while (errors.GetMessage(slot, text) == 0)
        messages << text;
    return messages;
}

// This opens its own SQLite handle, apart from the component's connection, and sqlite3_open
// creates a missing file, so a host library comes into being with its first table. It returns void
// because the ASSERT macros need that, and a failed one leaves only this function, not the calling
// test.
void execute(const QString &file, const std::string &sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    char *error = nullptr;
    const int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // The text is copied before sqlite3_free releases it; error stays null when the SQL succeeds.
    const std::string why = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    // The check waits until the handle is closed, so failing SQL does not leave the library open
    // for the rest of the test.
    ASSERT_EQ(code, SQLITE_OK) << why;
}

// Reads the first column of the first row through a handle of its own, so it sees only what the
// component has committed. No row and a NULL both give an empty string, which is how a
// group_concat over an empty table shows up as "".
std::string scalar(const QString &file, const char *sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(file).constData(), &db);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    std::string value;
    if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
        value = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

// A host system TEST whose directory holds the library LIB.
class HostTest : public ::testing::Test {
protected:
    // Only the directory and the configuration are made here. A test must create its library files
    // with execute() before connect(), because libraries are attached when the connection is made.
    void SetUp() override
    {
        ASSERT_TRUE(temp_.isValid());
        hostDir_ = temp_.filePath("host");
        QDir().mkpath(hostDir_);
        writeSystems(hostDir_);
        qputenv("KELDOR_SYSTEMS", QFile::encodeName(temp_.filePath("systems.conf")));
    }
    // The environment belongs to the whole process, so the variable is removed before the next
    // test runs.
    void TearDown() override { qunsetenv("KELDOR_SYSTEMS"); }

    // WriteOnly truncates the file, so a second call replaces the configuration; a test uses this
    // to point TEST at a directory that does not exist.
    void writeSystems(const QString &path)
    {
        QFile conf(temp_.filePath("systems.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("[TEST]\ndriver = sqlite\npath = " + QFile::encodeName(path) + "\n");
    }

    // The file's base name is the library name in SQL: LIB.db is what a query reaches as
    // LIB.KINDS.
    QString library(const QString &name = "LIB") const { return QDir(hostDir_).filePath(name + ".db"); }

    // Open, Connect, Create and SetSqlca as a transfer does; false on a failing code.
    bool connect()
    {
        // The section is written as [TEST], so each test that connects this way also shows that
        // the lookup ignores case.
        QString system = "test";
        // Setup goes first because it empties the error list. The chain stops at the first nonzero
        // code, whose messages are then still in errors for the caller to print.
        if (errors->Setup() != 0 || connection->Open(system, *errors) != 0 || connection->Connect(*errors) != 0)
            return false;
        // With mode 0, inserted rows stay invisible to other connections until Disconnect, which
        // the insert tests depend on.
        connection->SetCommitMode(0);
        // lockWait is read here and not again, so a fixture that wants another wait must set it
        // before it calls connect().
        connection->SetLockWaitSeconds(lockWait);
        format->SetPcConversion(1);
        // The request gets the fixture's own format and sqlca, so a later Describe fills format,
        // and failures of the request can be read from sqlca.
        return request->Create(*connection, *format, *errors) == 0 && request->SetSqlca(*sqlca, *errors) == 0;
    }

    // Prepares, opens and describes in that order, and returns the first nonzero code. On success
    // format describes the result's columns and Crsr01 gives blocks of at most 128 rows. The
    // statement and cursor names are fixed, so a second query in one test takes them over.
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
        int32_t fetch;
        QByteArray data;
        int32_t get;
        int32_t count;
    };
    // GetData is called whatever Fetch returned, and both codes are kept, because a value that
    // does not fit shows only in get. kLastBlock in fetch arrives together with the last rows, not
    // after them.
    Block fetch()
    {
        Block block{request->Fetch("Crsr01", *errors), {}, 0, 0};
        // DataLength is asked after the initializer above has run Fetch, since it depends on the
        // block just read. The buffer has one byte more than the data, and the truncate below cuts
        // it to the length GetData reports.
        block.data = QByteArray(request->DataLength() + 1, '\0');
        int32_t length = 0;
        block.get = request->GetData(block.data, length, table_, block.count, *errors);
        block.data.truncate(length);
        return block;
    }

    // A mismatch is reported at these lines and not at the caller's, so the test's name is what
    // tells which call failed.
    void expectSqlca(int32_t code, const char *state, const char *module)
    {
        EXPECT_EQ(sqlca->SqlCode(), code);
        EXPECT_EQ(sqlca->SqlState(), state);
        EXPECT_EQ(sqlca->Module(), module);
    }

    QTemporaryDir temp_;
    QString hostDir_;
    int32_t lockWait = 5;
    // The same table is handed to GetData here and to SetParameterData in the insert tests; no
    // test reads its entries.
    std::vector<int16_t> table_ = std::vector<int16_t>(36001);
    // Members are initialized in the order they are declared, so component must stand before the
    // objects that it makes.
    HostComponent component;
    std::shared_ptr<ErrorList> errors = component.newErrorList();
    // Connection and request are separate shared pointers, so a test can release one while the
    // other is still in use.
    std::shared_ptr<Connection> connection = component.newConnection();
    std::shared_ptr<Request> request = component.newRequest();
    std::shared_ptr<DataFormat> format = component.newDataFormat();
    std::shared_ptr<SqlCa> sqlca = component.newSqlCa();
};

// One row of every kind of column, one of NULLs, and a character outside ASCII.
class KindsTest : public HostTest {
protected:
    void SetUp() override
    {
        // The base goes first because library() builds its path from hostDir_, which is set there.
        HostTest::SetUp();
        // The third row tests conversions: a number in a VARCHAR column, a negative fraction given
        // as text to a DECIMAL, a fraction of a second, the largest SMALLINT and a letter that
        // takes two bytes in UTF-8.
        execute(library(), "CREATE TABLE KINDS (C CHAR(5), V VARCHAR(6), D DATE, T TIME, TS TIMESTAMP,"
                           " P DECIMAL(5,2), S SMALLINT, I INTEGER, B BIGINT, R REAL);"
                           "INSERT INTO KINDS VALUES('ab', 'xyz', '2026-12-22', '13:45:00', '2026-12-22 13:45:00',"
                           " 123.45, -7, 42, -9000000000, 1.5);"
                           "INSERT INTO KINDS VALUES(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);"
                           "INSERT INTO KINDS VALUES('caf\xc3\xa9', 12, '2000-02-29', '00:00:01', '1999-12-31 23:59:59.5',"
                           " '-0.5', 32767, -1, 0, NULL);");
        ASSERT_TRUE(connect()) << messagesOf(*errors).join("\n").toStdString();
    }
};

TEST_F(KindsTest, DescribesEveryKindOfColumn)
{
    ASSERT_EQ(query("select * from LIB.KINDS"), 0);
    struct Expected {
        const char *name;
        int16_t type;
        int32_t length;
        int16_t scale;
    };
    // Type 1 is character data, 7 a date or time as text, 6 packed decimal, and 0 a column that
    // cannot be delivered, which takes no bytes in the row. A packed field of n bytes holds 2n-1
    // digits and a sign: DECIMAL(5,2) needs 3 bytes, INTEGER gets 6 for 11 digits and BIGINT 10
    // for 19.
    const Expected expected[] = {{"C", 1, 5, 0},  {"V", 1, 6, 0}, {"D", 7, 10, 0}, {"T", 7, 8, 0},
                                 {"TS", 7, 26, 0}, {"P", 6, 3, 2}, {"S", 6, 3, 0},  {"I", 6, 6, 0},
                                 {"B", 6, 10, 0}, {"R", 0, 0, 0}};
    ASSERT_EQ(format->FieldCount(), 10);
    // The row is the plain sum of the field lengths: 5 + 6 + 10 + 8 + 26 + 3 + 3 + 6 + 10 + 0 =
    // 77.
    EXPECT_EQ(format->RowLength(), 77);
    // Fields are numbered from 1, the array from 0.
    for (int32_t field = 1; field <= 10; ++field) {
        const Expected &e = expected[field - 1];
        QString name;
        // The start values are ones no field has, so a getter that returns 0 without setting its
        // result is caught.
        int32_t length = -1;
        int16_t type = -1, scale = -1;
        EXPECT_EQ(format->GetFieldName(field, name, *errors), 0);
        EXPECT_EQ(format->GetFieldLength(field, length, *errors), 0);
        EXPECT_EQ(format->GetFieldType(field, type, *errors), 0);
        EXPECT_EQ(format->GetFieldScale(field, scale, *errors), 0);
        EXPECT_EQ(name, e.name);
        EXPECT_EQ(length, e.length) << e.name;
        EXPECT_EQ(type, e.type) << e.name;
        EXPECT_EQ(scale, e.scale) << e.name;
    }
    int32_t beyond = 11;
    int32_t length = 0;
    EXPECT_EQ(format->GetFieldLength(beyond, length, *errors), -104);
    EXPECT_EQ(messagesOf(*errors), QStringList{"KLD0104 field 11 does not exist"});
}

TEST_F(KindsTest, DeliversExactRecordImages)
{
    ASSERT_EQ(query("select * from LIB.KINDS"), 0);
    const Block block = fetch();
    // Three rows are far below both block limits, so the first block is also the last.
    EXPECT_EQ(block.fetch, kLastBlock);
    EXPECT_EQ(block.get, 0);
    EXPECT_EQ(block.count, 3);
    // The packed parts need an explicit length, because the zero bytes in them would otherwise end
    // the string. In the first row 123.45 at two decimals is 12 34 5c, and -7 is 00 00 7d: the
    // last half byte is the sign, c for plus and d for minus. Column R adds nothing, so each row
    // is 55 bytes of text and 22 packed.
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
    // Comparing spaced hex makes a failure show which byte differs, which raw packed data would
    // not.
    EXPECT_EQ(block.data.toHex(' '), expected.toHex(' '));
    expectSqlca(0, "00000", "Request.GetData");
    // SqlErrd(3) carries the number of rows in the block.
    EXPECT_EQ(sqlca->SqlErrd(3), 3);
}

TEST_F(KindsTest, DeliversUtf8WithoutPcConversion)
{
    // connect() has switched the conversion on; this turns it off before the query is prepared.
    format->SetPcConversion(0);
    ASSERT_EQ(query("select C from LIB.KINDS where C like 'caf%'"), 0);
    // Lengths count bytes, so the value fills CHAR(5) exactly in UTF-8. In Windows-1252 it takes 4
    // bytes and gets a blank, as the record images above show.
    EXPECT_EQ(fetch().data, QByteArray("caf\xc3\xa9"));
}

// A table of that many rows, each an INTEGER of 6 packed bytes and a CHAR of the given width.
struct BlockCase {
    const char *name;
    int rows;
    int width;
    std::vector<int> blocks;  // rows in each block; the last comes with 6035
};

// GoogleTest finds this overload by the argument's type and prints the case's name; without it a
// failure would show the struct as raw bytes.
void PrintTo(const BlockCase &c, std::ostream *os)
{
    *os << c.name;
}

class BlockTest : public HostTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(BlockTest, SplitsBlocksByRowsAndBytes)
{
    const BlockCase &c = GetParam();
    // The recursive query yields 1 before it tests its limit, so the outer condition on the row
    // count is what leaves the table empty in the case with 0 rows.
    execute(library(), "CREATE TABLE WIDE (N INTEGER, W CHAR(" + std::to_string(c.width) + "));"
                       "WITH RECURSIVE R(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM R WHERE N < "
                           + std::to_string(c.rows) + ") INSERT INTO WIDE SELECT N, 'x' FROM R WHERE "
                           + std::to_string(c.rows) + " > 0;");
    ASSERT_TRUE(connect());
    ASSERT_EQ(query("select * from LIB.WIDE"), 0);
    const int rowLength = format->RowLength();
    ASSERT_EQ(rowLength, 6 + c.width);
    std::vector<int> rows;
    for (size_t i = 0; i < c.blocks.size(); ++i) {
        const Block block = fetch();
        // The last block has to announce itself: 128 rows come as one final block with no empty
        // one after it, while an empty table still gives one block with a count of 0.
        EXPECT_EQ(block.fetch, i + 1 == c.blocks.size() ? kLastBlock : 0) << "block " << i;
        ASSERT_EQ(block.get, 0);
        EXPECT_EQ(block.data.size(), block.count * rowLength);
        // A block stays within 32,766 bytes unless a single row is longer. At width 40000 a row is
        // 40,006 bytes and travels alone.
        EXPECT_LE(block.data.size(), std::max(32766, rowLength));
        rows.push_back(block.count);
    }
    EXPECT_EQ(rows, c.blocks);
}

// At width 4 a row is 10 bytes, so 128 rows are only 1,280 bytes and the row limit decides: 300
// rows split into 128, 128 and 44. At width 1000 the byte limit decides first. The names become
// part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Blocks, BlockTest,
                         ::testing::Values(BlockCase{"none", 0, 4, {0}}, BlockCase{"one", 1, 4, {1}},
                                           BlockCase{"exactly128", 128, 4, {128}},
                                           BlockCase{"rows", 300, 4, {128, 128, 44}},
                                           // 32 rows of 1006 bytes are 32,192; a 33rd would pass 32,766
                                           BlockCase{"bytes", 70, 1000, {32, 32, 6}},
                                           BlockCase{"rowPastLimit", 2, 40000, {1, 1}}),
                         [](const auto &info) { return std::string(info.param.name); });

// declared and value are pasted into the SQL as they stand, so a text value brings its own quotes.
// why is the part of the message after the row and field.
struct MisfitCase {
    const char *name;
    const char *declared;
    const char *value;
    const char *state;
    const char *why;
};

void PrintTo(const MisfitCase &c, std::ostream *os)
{
    *os << c.name;
}

class MisfitTest : public HostTest, public ::testing::WithParamInterface<MisfitCase> {};

// Rows 1 and 2 fit; row 3 does not: its block fails in GetData, naming it.
TEST_P(MisfitTest, GetDataNamesRowAndField)
{
    const MisfitCase &c = GetParam();
    // NULL fits any declared type, so the rows around the third cannot fail themselves.
    execute(library(), std::string("CREATE TABLE M (N INTEGER, AMOUNT ") + c.declared + ");"
                           + "INSERT INTO M VALUES(1, NULL), (2, NULL), (3, " + c.value + "), (4, NULL);");
    ASSERT_TRUE(connect());
    ASSERT_EQ(query("select * from LIB.M"), 0);
    const Block first = fetch();
    // The rows before the misfit are delivered as a short block with code 0, so they are not lost
    // and more is known to follow.
    EXPECT_EQ(first.fetch, 0);
    EXPECT_EQ(first.get, 0);
    EXPECT_EQ(first.count, 2);
    const Block second = fetch();
    EXPECT_EQ(second.get, -206);
    // The row number counts through the whole result: the misfit is the first row of the second
    // block but is named as row 3.
    EXPECT_EQ(messagesOf(*errors), QStringList{QString("KLD0206 row 3, field 2 (AMOUNT): ") + c.why});
    expectSqlca(-1, c.state, "Request.GetData");
}

// Numbers that do not fit give state 22003, character and date values 22001. The codePage letter
// takes 2 bytes in UTF-8 and so passes the length check of CHAR(3); it fails only because
// Windows-1252 has no code for it.
INSTANTIATE_TEST_SUITE_P(
    Misfits, MisfitTest,
    ::testing::Values(MisfitCase{"decimals", "DECIMAL(5,2)", "1.234", "22003", "value 1.234 has more than 2 decimals"},
                      MisfitCase{"digits", "DECIMAL(3,0)", "12345", "22003",
                                 "value 12345 has more digits than DECIMAL(3,0) holds"},
                      MisfitCase{"long", "CHAR(3)", "'abcd'", "22001", "value of 4 bytes is longer than 3"},
                      MisfitCase{"codePage", "CHAR(3)", "'\xc5\x91'", "22001",
                                 "character U+0151 has no code in WINDOWS-1252"},
                      MisfitCase{"date", "DATE", "'yesterday'", "22001", "\"yesterday\" is not a valid date"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(HostTest, ExactDoublesPassAsPacked)
{
    // 12345.67 and -0.1 have no exact binary form, yet they must not be refused for having too
    // many decimals. Each value takes 4 bytes at two decimals, so -0.1 becomes 0000010d and the
    // integer 3 becomes 0000300c.
    execute(library(), "CREATE TABLE M (AMOUNT DECIMAL(7,2)); INSERT INTO M VALUES(12345.67), (-0.1), (3);");
    ASSERT_TRUE(connect());
    ASSERT_EQ(query("select * from LIB.M"), 0);
    const Block block = fetch();
    ASSERT_EQ(block.get, 0);
    EXPECT_EQ(block.data.toHex(), QByteArray("1234567c0000010d0000300c"));
}

// SQL refused by the host: the message, the code and the SQLCA.
struct RefusalCase {
    const char *name;
    const char *sql;
    // code is what the component returns, while sqlCode is what the SQLCA shows. The latter
    // matches SQLite's result code with its sign turned: SQLITE_ERROR, 1, gives -1 and
    // SQLITE_AUTH, 23, gives -23.
    int32_t code;
    const char *message;
    int32_t sqlCode;
    const char *state;
};

void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class RefusalTest : public HostTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, ReportsInErrorsAndSqlca)
{
    const RefusalCase &c = GetParam();
    execute(library(), "CREATE TABLE T (A INTEGER);");
    ASSERT_TRUE(connect());
    EXPECT_EQ(query(c.sql), c.code);
    const QStringList messages = messagesOf(*errors);
    EXPECT_EQ(messages, QStringList{c.message});
    expectSqlca(c.sqlCode, c.state, "Request.PrepareQuery");
    // The SQLCA counts the message without its "KLD0201 " prefix of 8 characters: "KLD0201
    // incomplete input" has 24, so 16 are expected. value(0) gives an empty string if no message
    // came, where an index would fail.
    EXPECT_EQ(sqlca->SqlErrml(), messages.value(0).size() - 8);
}

// An unknown library and an unknown file give the same code and state, so a caller can tell them
// apart only by the name in the message. The delete is valid SQL and is refused because
// PrepareQuery takes only statements that read.
INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusalTest,
    ::testing::Values(RefusalCase{"secondStatement", "select * from LIB.T; select 1", -201,
                                  "KLD0201 only one statement may be prepared", -1, "42601"},
                      RefusalCase{"unknownFile", "select * from LIB.NOFILE", -204, "KLD0204 no such table: LIB.NOFILE",
                                  -1, "42704"},
                      RefusalCase{"unknownLibrary", "select * from NOLIB.T", -204, "KLD0204 no such table: NOLIB.T",
                                  -1, "42704"},
                      RefusalCase{"syntax", "select * from", -201, "KLD0201 incomplete input", -1, "42601"},
                      RefusalCase{"notAQuery", "delete from LIB.T", -201, "KLD0201 a query may only read rows", -1,
                                  "42601"},
                      RefusalCase{"attach", "attach 'x.db' as X", -201, "KLD0201 not authorized", -23, "42501"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(HostTest, CallsOutOfTurnFail)
{
    execute(library(), "CREATE TABLE T (A INTEGER);");
    ASSERT_TRUE(connect());
    EXPECT_EQ(request->Fetch("Crsr01", *errors), -104);
    EXPECT_EQ(request->OpenCursor("Stmt09", "Crsr01", 128, *errors), -104);
    QString sql = "select * from LIB.T";
    // The statement is prepared successfully first, so the next refusal can come only from the
    // block size of 0.
    ASSERT_EQ(request->PrepareQuery("Stmt01", sql, *errors), 0);
    EXPECT_EQ(request->OpenCursor("Stmt01", "Crsr01", 0, *errors), -104);
    QByteArray buffer(10, '\0');
    int32_t length = 0, count = 0;
    // No cursor was opened and no block fetched, so there is nothing to copy, however large the
    // buffer is.
    EXPECT_EQ(request->GetData(buffer, length, table_, count, *errors), -103);
    // Failures add to the list in the order of the calls; a later one does not replace those
    // before it.
    EXPECT_EQ(messagesOf(*errors), (QStringList{"KLD0104 cursor Crsr01 is not open", "KLD0104 statement Stmt09 is not prepared",
                                                "KLD0104 a block must hold at least one row, not 0",
                                                "KLD0103 no block has been fetched"}));
    // The SQLCA keeps just the latest failure, and an error found by the component itself appears
    // there under its own code.
    expectSqlca(-103, "HY010", "Request.GetData");
    ASSERT_EQ(errors->Setup(), 0);
    EXPECT_EQ(errors->Count(), 0);
}

TEST_F(HostTest, ObjectsOfAnotherComponentFail)
{
    // It fits the DataFormat type, so the compiler accepts it, but component did not make it.
    // Create must notice that at run time and return -104.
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
    execute(library(), "CREATE TABLE T (A INTEGER);");
    ASSERT_TRUE(connect());
    EXPECT_EQ(request->Create(*connection, foreign, *errors), -104);
    EXPECT_EQ(messagesOf(*errors), QStringList{"KLD0104 an object of another component was given"});
}

TEST_F(HostTest, OpenAndConnectFailuresNameTheSystem)
{
    QString unknown = "NOPE";
    // A name missing from the configuration fails in Open, and the connection stays unopened, so
    // the Connect that follows returns -103.
    EXPECT_EQ(connection->Open(unknown, *errors), -101);
    EXPECT_EQ(connection->Connect(*errors), -103);
    // The next Open sees the rewritten file. It succeeds because the host directory is not checked
    // until Connect.
    writeSystems(temp_.filePath("missing"));
    QString system = "TEST";
    EXPECT_EQ(connection->Open(system, *errors), 0);
    EXPECT_EQ(connection->Connect(*errors), -102);
    // The code is the same -103 as for a connection that was never opened; only the message tells
    // the two states apart.
    EXPECT_EQ(connection->Disconnect(*errors), -103);
    EXPECT_EQ(messagesOf(*errors),
              (QStringList{"KLD0101 host system NOPE is not configured", "KLD0103 the connection is not open",
                           "KLD0102 host system TEST: host directory " + temp_.filePath("missing") + " does not exist",
                           "KLD0103 the connection is not connected"}));
}

TEST_F(HostTest, MoreThanTenLibrariesFailAtConnect)
{
    // L0 to L10 are eleven libraries, one more than can be attached. The stray file made below
    // must not be counted, or the message would say 12.
    for (int i = 0; i < 11; ++i)
        execute(library(QString("L%1").arg(i)), "CREATE TABLE T (A INTEGER);");
    // Names that are no library are left alone.
    QFile(QDir(hostDir_).filePath("not-a-library.db")).open(QIODevice::WriteOnly);
    QString system = "TEST";
    ASSERT_EQ(connection->Open(system, *errors), 0);
    EXPECT_EQ(connection->Connect(*errors), -102);
    EXPECT_EQ(messagesOf(*errors), QStringList{"KLD0102 host system TEST: host directory " + hostDir_
                                               + " holds 11 libraries; at most 10 can be attached"});
}

// A second SQLite connection plays the other job that holds a lock on LIB.
class LockTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        execute(library(), "CREATE TABLE T (A INTEGER); INSERT INTO T VALUES(1);");
        // Set before connect() so that a locked library fails at once instead of after the default
        // wait.
        lockWait = 0;
        ASSERT_TRUE(connect());
        ASSERT_EQ(sqlite3_open(QFile::encodeName(library()).constData(), &other_), SQLITE_OK);
    }
    void TearDown() override
    {
        // Closing the handle ends its open transaction and with it the lock, before the base class
        // cleans up.
        sqlite3_close(other_);
        HostTest::TearDown();
    }
    void lock(const char *begin) { ASSERT_EQ(sqlite3_exec(other_, begin, nullptr, nullptr, nullptr), SQLITE_OK); }

    sqlite3 *other_ = nullptr;
};

TEST_F(LockTest, ReadingALockedLibraryFailsClearly)
{
    // An exclusive transaction keeps readers out too. The lock may be met while the query is
    // prepared or only at the first fetch, so either call may return -203, and for the same reason
    // the module is not checked.
    lock("BEGIN EXCLUSIVE");
    int32_t code = query("select * from LIB.T");
    if (code == 0)
        code = request->Fetch("Crsr01", *errors);
    EXPECT_EQ(code, -203);
    const QStringList messages = messagesOf(*errors);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("KLD0203 ")) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains("host library LIB is locked by another job")) << messages[0].toStdString();
    // SQLITE_BUSY is 5, shown with its sign turned.
    EXPECT_EQ(sqlca->SqlCode(), -5);
    EXPECT_EQ(sqlca->SqlState(), "57033");
}

TEST_F(LockTest, ClearingALockedMemberFailsClearly)
{
    // An immediate transaction still lets others read but takes the right to write, and clearing a
    // member needs that right.
    lock("BEGIN IMMEDIATE");
    auto maintenance = component.newFileMaintenance();
    ASSERT_EQ(maintenance->Create(*connection, *errors), 0);
    QString lib = "LIB", file = "T", member = "T";
    EXPECT_EQ(maintenance->ClearMember(lib, file, member, *errors), -203);
    EXPECT_EQ(messagesOf(*errors),
              QStringList{"KLD0203 host library LIB is locked by another job (database is locked)"});
    expectSqlca(-5, "57033", "FileMaintenance.ClearMember");
}

class CatalogTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // A second library with a file of the same name shows what an empty library name does: the
        // search takes the first library that has the file, here A before LIB.
        execute(library("A"), "CREATE TABLE ORDERS (X INTEGER);");
        execute(library(), "CREATE TABLE ORDERS (ORDERNO INTEGER NOT NULL, ITEM VARCHAR(30), PRICE DECIMAL(7,2),"
                           " ORDERED DATE, BLOBBY BLOB); INSERT INTO ORDERS VALUES(1, 'a', 1, NULL, NULL),"
                           " (2, 'b', 2, NULL, NULL);"
                           "CREATE TABLE A_RATHER_LONG_NAME (X INTEGER);");
        ASSERT_TRUE(connect());
        // The catalog shares format and connection with the request, so request->Describe can
        // describe a catalog query.
        ASSERT_EQ(catalog->Create(*connection, *format, *errors), 0);
    }

    // The same steps as fetch() but without a Fetch, since a catalog query has its rows ready. A
    // failing GetData is only noted, because a function that returns a value cannot use ASSERT.
    QByteArray result()
    {
        QByteArray buffer(catalog->DataLength() + 1, '\0');
        int32_t length = 0, count = 0;
        std::vector<int16_t> table(501);
        EXPECT_EQ(catalog->GetData(buffer, length, table, count, *errors), 0);
        return buffer.left(length);
    }

    std::shared_ptr<Catalog> catalog = component.newCatalog();
};

TEST_F(CatalogTest, MembersOfAFile)
{
    struct Case {
        QString library, file;
        QByteArray rows;
    };
    // Each of the three columns is 10 wide unless a name needs more: the 18-character name widens
    // all of them, so that row is 54 bytes instead of 30. A file's member carries the file's own
    // name, and names are matched without regard to case.
    const Case cases[] = {{"LIB", "orders", "ORDERS    ORDERS    LIB       "},
                          {"", "ORDERS", "ORDERS    ORDERS    A         "},
                          {"lib", "A_RATHER_LONG_NAME", "A_RATHER_LONG_NAMEA_RATHER_LONG_NAMELIB               "}};
    for (const Case &c : cases) {
        QString library = c.library, file = c.file;
        ASSERT_EQ(catalog->QueryMembers(library, file, "*", kMemberQuery, *errors), 0);
        ASSERT_EQ(request->Describe(*errors), 0);
        EXPECT_EQ(format->FieldCount(), 3);
        // The row length equals the whole expected result, so there is exactly one row.
        EXPECT_EQ(format->RowLength(), c.rows.size());
        EXPECT_EQ(result(), c.rows);
    }
    int32_t first = 1;
    QString name;
    format->GetFieldName(first, name, *errors);
    EXPECT_EQ(name, "MEMBER");
}

TEST_F(CatalogTest, FieldsOfAFile)
{
    QString library = "LIB", file = "ORDERS";
    ASSERT_EQ(catalog->QueryFields(library, file, "*", kFieldQuery, *errors), 0);
    ASSERT_EQ(request->Describe(*errors), 0);
    // A row is the name in 10 bytes, the type in 1, the length in 10 and the scale in 5.
    EXPECT_EQ(format->RowLength(), 26);
    // One row for each column of the file; the two records in ORDERS do not matter.
    EXPECT_EQ(catalog->DataLength() / format->RowLength(), 5);
    EXPECT_EQ(result(), QByteArray("ORDERNO   6         6    0"
                                   "ITEM      1        30    0"
                                   "PRICE     6         4    2"
                                   "ORDERED   7        10    0"
                                   "BLOBBY    0         0    0"));
}

TEST_F(CatalogTest, UnknownFilesAndKindsFail)
{
    struct Case {
        QString library, file;
        int32_t kind;
        int32_t code;
        QString message;
        const char *state;
    };
    // The last case gives QueryMembers the kind that belongs to QueryFields, so the kind is
    // refused although the file exists.
    const Case cases[] = {{"LIB", "NOFILE", kMemberQuery, -204, "KLD0204 file LIB.NOFILE not found", "42704"},
                          {"NOLIB", "ORDERS", kMemberQuery, -204, "KLD0204 file NOLIB.ORDERS not found", "42704"},
                          {"", "NOFILE", kMemberQuery, -204, "KLD0204 file NOFILE not found", "42704"},
                          {"LIB", "ORDERS", kFieldQuery, -104, "KLD0104 catalog query kind 268435456 is not known",
                           "HY024"}};
    for (const Case &c : cases) {
        errors->Setup();
        QString library = c.library, file = c.file;
        EXPECT_EQ(catalog->QueryMembers(library, file, "*", c.kind, *errors), c.code);
        EXPECT_EQ(messagesOf(*errors), QStringList{c.message});
        // A file that is not found appears in the SQLCA as -1, while a refused argument keeps the
        // component's own -104.
        expectSqlca(c.code == -204 ? -1 : c.code, c.state, "Catalog.QueryMembers");
    }
}

// The upload sets the SqlCa before it creates the request.
TEST_F(CatalogTest, SqlcaSetBeforeCreateTakesCatalogFailures)
{
    auto early = component.newSqlCa();
    auto second = component.newRequest();
    // The request has no connection yet, so it must keep the SqlCa and tie it to the connection in
    // Create. A failure of the catalog, another object on that connection, then reaches it.
    ASSERT_EQ(second->SetSqlca(*early, *errors), 0);
    ASSERT_EQ(second->Create(*connection, *format, *errors), 0);
    QString library = "LIB", file = "NOFILE";
    EXPECT_EQ(catalog->QueryMembers(library, file, "*", kMemberQuery, *errors), -204);
    EXPECT_EQ(early->SqlCode(), -1);
    EXPECT_EQ(early->SqlState(), "42704");
    EXPECT_EQ(early->Module(), "Catalog.QueryMembers");
}

TEST_F(CatalogTest, ClearMemberTakesThePaddedName)
{
    auto maintenance = component.newFileMaintenance();
    ASSERT_EQ(maintenance->Create(*connection, *errors), 0);
    QString lib = "LIB", file = "ORDERS", other = "OTHER     ", member = "ORDERS    ";
    // Trailing blanks are dropped before the lookup, as the message with plain OTHER shows.
    EXPECT_EQ(maintenance->ClearMember(lib, file, other, *errors), -204);
    EXPECT_EQ(maintenance->ClearMember(lib, file, member, *errors), 0);
    // For a cleared member SqlErrd(3) counts the rows removed.
    EXPECT_EQ(sqlca->SqlErrd(3), 2);
    EXPECT_EQ(messagesOf(*errors), QStringList{"KLD0204 member OTHER not found in file LIB.ORDERS"});
    // The deletion is committed here; only then can the separate handle in scalar() see the empty
    // file.
    ASSERT_EQ(connection->Disconnect(*errors), 0);
    EXPECT_EQ(scalar(library("LIB"), "SELECT count(*) FROM ORDERS"), "0");
}

class InsertTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        execute(library(), "CREATE TABLE T (N INTEGER, NAME CHAR(4), CITY VARCHAR(6), D DATE, P DECIMAL(5,2));");
        ASSERT_TRUE(connect());
        QString sql = "INSERT INTO LIB.T VALUES(?,?,?,?,?)";
        // The statement is prepared before its parameters are described, and the format to be
        // filled is set in between. SetParameterData later cuts the row image by those fields.
        ASSERT_EQ(request->PrepareStatement("Insrt01", sql, *errors), 0);
        ASSERT_EQ(request->SetParameterFormat(*parameters, *errors), 0);
        ASSERT_EQ(request->DescribeParameters("Insrt01", *errors), 0);
    }

    // Adds the closing zero byte that SetParameterData demands, so a row of 40 bytes is passed as
    // 41. Execute runs only if the image was accepted.
    int32_t insert(const QByteArray &item)
    {
        QByteArray row = item + QByteArray(1, '\0');
        const int32_t code = request->SetParameterData(row, table_, *errors);
        return code == 0 ? request->Execute("Insrt01", *errors) : code;
    }

    // quote() turns a NULL into the word NULL; without it, one NULL would make the whole row NULL
    // and group_concat would skip it. An empty table gives "".
    std::string rows() { return scalar(library(), "SELECT group_concat(N || '|' || quote(NAME) || '|' || quote(CITY)"
                                                  " || '|' || quote(D) || '|' || quote(P), ';') FROM T"); }

    std::shared_ptr<ParameterFormat> parameters = component.newParameterFormat();
};

// N is 2*6+1 bytes wide, NAME 4, CITY 6, D 10, P 2*3+1: 40 in all.
TEST_F(InsertTest, InsertsRowImagesAndCommitsOnDisconnect)
{
    EXPECT_EQ(insert("+000000000042caf\xe9Paris 2026-12-22-012.50"), 0);
    EXPECT_EQ(sqlca->SqlErrd(3), 1);
    // Blanks mean different things by type: CHAR keeps all four, VARCHAR loses its trailing ones,
    // and a blank date or decimal becomes NULL.
    EXPECT_EQ(insert("-000000000001" "    " "Y     " "          " "       "), 0);
    // Both inserts succeeded, but nothing is visible from outside until Disconnect commits.
    EXPECT_EQ(rows(), "");
    ASSERT_EQ(connection->Disconnect(*errors), 0);
    EXPECT_EQ(rows(), "42|'caf\xc3\xa9'|'Paris'|'2026-12-22'|-12.5;-1|'    '|'Y'|NULL|NULL");
}

TEST_F(InsertTest, BadRowImagesReachNoHost)
{
    struct Case {
        QByteArray row;
        int32_t code;
        QString message;
    };
    const Case cases[] = {
        {QByteArray("short\0", 6), -105, "KLD0105 item 1: item is 5 bytes, the row image takes 40"},
        {QByteArray("+0000000000x2NAMECITY  2026-12-22+000.00\0", 41), -105,
         "KLD0105 item 2: field 1 (N): \"+0000000000x2\" is not a number"},
        {"+000000000042NAMECITY  2026-12-22+000.00", -104,
         "KLD0104 item 3: the row data does not end in a zero byte"}};
    for (const Case &c : cases) {
        // Setup clears the messages but not the count of items, so the cases are reported as items
        // 1, 2 and 3.
        errors->Setup();
        QByteArray row = c.row;
        // Called directly because insert() would add the zero byte that the third case leaves out.
        EXPECT_EQ(request->SetParameterData(row, table_, *errors), c.code);
        EXPECT_EQ(messagesOf(*errors), QStringList{c.message});
        // A refused image leaves nothing to run, so Execute fails and does not send part of a row
        // or an earlier one.
        EXPECT_EQ(request->Execute("Insrt01", *errors), -103);
    }
    ASSERT_EQ(connection->Disconnect(*errors), 0);
    EXPECT_EQ(rows(), "");
}

TEST_F(InsertTest, ReleasedWithoutDisconnectRollsBack)
{
    ASSERT_EQ(insert("+000000000042NAMECITY  2026-12-22+000.00"), 0);
    // The connection goes first; the request still holds the session.
    connection.reset();
    ASSERT_EQ(insert("+000000000043NAMECITY  2026-12-22+000.00"), 0);
    // The request was the last holder of the session. Letting it go without Disconnect must undo
    // both rows, also the one inserted while the connection was alive.
    request.reset();
    EXPECT_EQ(rows(), "");
}

TEST_F(InsertTest, ConstraintFailureNamesTheItem)
{
    execute(library(), "CREATE UNIQUE INDEX TN ON T(N);");
    QString sql = "INSERT INTO LIB.T VALUES(?,?,?,?,?)";
    // The index is made after SetUp prepared the statement, so it is prepared and described again
    // against the changed table.
    ASSERT_EQ(request->PrepareStatement("Insrt01", sql, *errors), 0);
    ASSERT_EQ(request->DescribeParameters("Insrt01", *errors), 0);
    ASSERT_EQ(insert("+000000000042NAMECITY  2026-12-22+000.00"), 0);
    EXPECT_EQ(insert("+000000000042NAMECITY  2026-12-22+000.00"), -205);
    // The accepted row was item 1, so the duplicate is item 2. SQLITE_CONSTRAINT, 19, appears in
    // the SQLCA as -19.
    EXPECT_EQ(messagesOf(*errors), QStringList{"KLD0205 item 2: UNIQUE constraint failed: T.N"});
    expectSqlca(-19, "23505", "Request.Execute");
}

TEST_F(HostTest, DisconnectClosesTheRequest)
{
    execute(library(), "CREATE TABLE T (A INTEGER); INSERT INTO T VALUES(1), (2);");
    ASSERT_TRUE(connect());
    ASSERT_EQ(query("select * from LIB.T"), 0);
    ASSERT_EQ(connection->Disconnect(*errors), 0);
    // The cursor was open, so -103 comes from the disconnect; a cursor never opened would give
    // -104.
    EXPECT_EQ(request->Fetch("Crsr01", *errors), -103);
    EXPECT_EQ(messagesOf(*errors), QStringList{"KLD0103 host system TEST is not connected"});
}

// The default system LOCAL when no systems.conf exists: made with SAMPLE.
TEST_F(HostTest, LocalSampleHostIsMadeOnFirstOpen)
{
    qputenv("KELDOR_SYSTEMS", QFile::encodeName(temp_.filePath("none.conf")));
    // Moves the user's data directory into the temporary one, so the sample host is not made in
    // the home of whoever runs the test.
    qputenv("XDG_DATA_HOME", QFile::encodeName(temp_.filePath("data")));
    QString system = "local";
    const bool connected = connection->Open(system, *errors) == 0 && connection->Connect(*errors) == 0
                           && request->Create(*connection, *format, *errors) == 0
                           && request->SetSqlca(*sqlca, *errors) == 0;
    // Removed before the assertion, which would otherwise leave the variable set for later tests
    // when it fails.
    qunsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(connected) << messagesOf(*errors).join("\n").toStdString();
    EXPECT_TRUE(QFile::exists(temp_.filePath("data/keldor/LOCAL/SAMPLE.db")));
    for (const char *file : {"CUSTOMERS", "ORDERS"}) {
        ASSERT_EQ(query(QString("select * from SAMPLE.") + file), 0) << file;
        int rows = 0;
        Block block;
        // Rows are added up before the end is tested, because the last block carries rows too. A
        // failing GetData leaves the test and so also ends the loop.
        do {
            block = fetch();
            ASSERT_EQ(block.get, 0) << messagesOf(*errors).join("\n").toStdString();
            rows += block.count;
        } while (block.fetch != kLastBlock);
        EXPECT_GE(rows, 10) << file;
    }
}

}  // namespace
