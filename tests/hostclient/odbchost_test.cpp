// The ODBC host driver on the test run's MariaDB server (scripts/mariadbserver):
// values bound as numbers, dates and text of either width read back as the
// same record images, over many fetches. Each test works in a database of
// its own. Without a server the tests skip, under CI=true they fail.
#include "imagebytes.h"
#include "odbc/odbchost.h"
#include "testhosts.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

using namespace keldor;

namespace {

// The packed image of length bytes of a number given by its digits.
std::string packed(const std::string &digits, bool negative, size_t length)
{
    // Pads with zeros on the left to 2 * length - 1 digits, as the last half byte is kept for the
    // sign. "7" in 6 bytes becomes ten zeros and a 7. There must be no more digits than that, as
    // the unsigned subtraction would otherwise wrap to a huge count.
    const std::string nibbles = std::string(2 * length - 1 - digits.size(), '0') + digits;
    std::string image;
    // The number of digits is odd, so the pairs leave exactly the last digit over.
    for (size_t i = 0; i + 1 < nibbles.size(); i += 2)
        image += char((nibbles[i] - '0') << 4 | (nibbles[i + 1] - '0'));
    // The last digit shares its byte with the sign, D for negative and C otherwise: "1234567",
    // negative, in 4 bytes gives 12 34 56 7D.
    image += char((nibbles.back() - '0') << 4 | (negative ? 0x0D : 0x0C));
    return image;
}

// The connection with its character set replaced.
std::string withCharset(std::string connection, const std::string &charset)
{
    // The search is case-sensitive and takes the first match. Without one the attribute is
    // appended instead.
    const size_t at = connection.find("CHARSET=");
    if (at == std::string::npos)
        return connection + ";CHARSET=" + charset;
    // The value ends before the next semicolon, which stays in place, or at the end of the text if
    // there is none.
    const size_t end = connection.find(';', at);
    return connection.replace(at, end == std::string::npos ? std::string::npos : end - at,
                              "CHARSET=" + charset);
}

// Gives each test a database named after it, made in SetUp and dropped in TearDown. Tables are set
// up through job(), on a connection apart from the session under test, and read back through
// connected() and images().
class OdbcMariadbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        connection_ = sharedMariadbConnection();
        if (connection_.empty())
            requireServer("no MariaDB server: TARNWELL_MARIADB_CONNECTION is not set and the test run"
                          " started none (scripts/mariadbserver start DIR prints one)");
        // A skip or failure raised inside requireServer ends only that call, so SetUp has to
        // return by itself. database_ is still empty then, which tells TearDown that there is
        // nothing to drop.
        if (IsSkipped() || HasFatalFailure())
            return;
        database_ = "o_";
        // Turns the test name into a plain SQL identifier. A parameterised name ends in "/0" or
        // "/1", which becomes "_0" or "_1", so each character set gets a database of its own. The
        // suite is not part of the name, so test names must differ between suites that share this
        // fixture.
        for (const char c : std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))
            database_ += std::isalnum(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : '_';
        // Keeps the name within MariaDB's limit of 64 characters for identifiers.
        database_ = database_.substr(0, 60);
        std::string why;
        // The job names no database, since this one need not exist yet. Dropping first clears what
        // an interrupted run may have left under the same name.
        if (!mariadbJob(connection_, {})
                 ->execute("DROP DATABASE IF EXISTS " + database_ + "; CREATE DATABASE " + database_, why))
            requireServer("no MariaDB server: " + why);
    }

    void TearDown() override
    {
        // TearDown runs after a skipped SetUp as well.
        if (database_.empty())
            return;
        std::string why;
        EXPECT_TRUE(mariadbJob(connection_, {})->execute("DROP DATABASE IF EXISTS " + database_, why)) << why;
    }

    // Runs setup SQL in the test's database. The ASSERT leaves only this function: the test is
    // marked as failed, but its body goes on after the call.
    void job(const std::string &sql)
    {
        std::string why;
        ASSERT_TRUE(mariadbJob(connection_, database_)->execute(sql, why)) << sql << ": " << why;
    }

    // Opens and connects a session for the given connection text. ASSERT cannot be used in a
    // function that returns a value, so a failure is only recorded. Callers check the pointer
    // before they use it, which catches a session that was not opened but not one that failed to
    // connect.
    std::unique_ptr<HostSession> connected(const std::string &connection)
    {
        HostSystem system;
        system.name = "MARIA";
        system.driver = "odbc";
        system.set("connection", QString::fromStdString(connection));
        HostStatus status;
        std::unique_ptr<HostSession> session = openOdbcSession(system, PasswordAsk{}, status);
        EXPECT_TRUE(session && session->connect(status)) << status.message;
        return session;
    }

    // The images of every row the query gives, or the failure that ended them.
    static std::vector<std::string> images(HostSession &session, const std::string &sql, HostStatus &status)
    {
        // Rows read before a failure stay in the result, so a caller has to look at status as well
        // as at the rows.
        std::vector<std::string> rows;
        std::unique_ptr<HostQuery> query = session.prepareQuery(sql, status);
        // The cursor is declared after its query and is therefore destroyed before it.
        std::unique_ptr<HostCursor> cursor = query ? query->open(status) : nullptr;
        if (!cursor)
            return rows;
        std::string image;
        while (cursor->next(image, status) == HostCursor::Step::Row) {
            rows.push_back(image);
            // Each call of next starts with an empty image, so nothing of the row before can show
            // in this one.
            image.clear();
        }
        return rows;
    }

    // Connection text of the shared server. It is not changed to name the test's database, so
    // queries run through a session write the database before the table.
    std::string connection_;
    // Empty until SetUp has found a connection.
    std::string database_;
};

// Narrow text where the connection's character set is UTF-8, wide text where
// it is not: the same images either way, and the same rows uploaded.
class OdbcMariadbText : public OdbcMariadbTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(OdbcMariadbText, DownloadAndUploadGiveTheSameImages)
{
    // The text is UTF-8 in the source. The literal is split before the b because a hex escape
    // would otherwise take the b as one more digit.
    job("CREATE TABLE t (c char(6), v varchar(8), d date, i integer, n decimal(7,2));"
        "CREATE TABLE u LIKE t;"
        "INSERT INTO t VALUES ('\xC3\x84"
        "b', 'caf\xC3\xA9 ', '2024-02-29', -7, -12345.67),"
        " (NULL, NULL, NULL, NULL, NULL)");
    std::unique_ptr<HostSession> session = connected(withCharset(connection_, GetParam()));
    ASSERT_TRUE(session);
    // In this code page each accented letter is one byte, C4 and E9, where UTF-8 has two.
    session->setImageCodePage(&CodePage::windows1252());
    // The fields lie one after another at fixed widths: 6 and 8 bytes of text filled up with
    // blanks, 10 of date, 6 for the integer and 4 for decimal(7,2), 34 in all. The decimal point
    // is not stored, so -12345.67 is packed from 1234567.
    const std::string values = bytes({0xC4, 'b', ' ', ' ', ' ', ' '})
                               + bytes({'c', 'a', 'f', 0xE9, ' ', ' ', ' ', ' '}) + "2024-02-29"
                               + packed("7", true, 6) + packed("1234567", true, 4);
    // NULL has no mark of its own in the image: text and date become blanks, numbers a positive
    // zero.
    const std::string nulls = std::string(6 + 8 + 10, ' ') + packed("0", false, 6) + packed("0", false, 4);

    HostStatus status;
    // MariaDB sorts NULL lowest, so the descending order puts the row of values first and the row
    // of NULLs second.
    const std::vector<std::string> rows =
        images(*session, "SELECT * FROM " + database_ + ".t ORDER BY c DESC", status);
    ASSERT_FALSE(status.failed()) << status.message;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(hex(rows[0]), hex(values));
    EXPECT_EQ(hex(rows[1]), hex(nulls));

    std::unique_ptr<HostStatement> insert =
        session->prepareStatement("INSERT INTO " + database_ + ".u VALUES(?,?,?,?,?)", status);
    ASSERT_TRUE(insert) << status.message;
    // Each parameter is a null flag and its text, numbers and dates included. The varchar goes up
    // without the trailing blank that table t has, and the image is still the same because the
    // field is filled up with blanks.
    ASSERT_TRUE(insert->execute({{false, "\xC3\x84"
                                         "b"},
                                 {false, "caf\xC3\xA9"},
                                 {false, "2024-02-29"},
                                 {false, "-7"},
                                 {false, "-12345.67"}},
                                status))
        << status.message;
    // The same prepared statement runs a second time, so nothing of the first row's values may
    // remain in its parameters.
    ASSERT_TRUE(insert->execute({{true, {}}, {true, {}}, {true, {}}, {true, {}}, {true, {}}}, status))
        << status.message;
    ASSERT_TRUE(session->commit(status)) << status.message;
    const std::vector<std::string> uploaded =
        images(*session, "SELECT * FROM " + database_ + ".u ORDER BY c DESC", status);
    ASSERT_FALSE(status.failed()) << status.message;
    ASSERT_EQ(uploaded.size(), 2u);
    EXPECT_EQ(hex(uploaded[0]), hex(values));
    EXPECT_EQ(hex(uploaded[1]), hex(nulls));
}

INSTANTIATE_TEST_SUITE_P(Charsets, OdbcMariadbText, ::testing::Values("utf8mb4", "latin1"));

TEST_F(OdbcMariadbTest, IntegersOfEveryWidthAndSignAreTheirPackedImages)
{
    // The rows hold the lowest and the highest value of each signed type. The unsigned column
    // starts one above the highest signed bigint, a value that would come out wrong if it were
    // read as signed.
    job("CREATE TABLE t (k integer, a tinyint, s smallint, i integer, b bigint, u bigint unsigned);"
        "INSERT INTO t VALUES (1, -128, -32768, -2147483648, -9223372036854775808, 9223372036854775808),"
        " (2, 127, 32767, 2147483647, 9223372036854775807, 0)");
    std::unique_ptr<HostSession> session = connected(connection_);
    ASSERT_TRUE(session);
    HostStatus status;
    const std::vector<std::string> rows =
        images(*session, "SELECT a, s, i, b, u FROM " + database_ + ".t ORDER BY k", status);
    ASSERT_FALSE(status.failed()) << status.message;
    ASSERT_EQ(rows.size(), 2u);
    // The image length follows the column type, not the value: 3 bytes (5 digits) for tinyint and
    // smallint, 6 (11 digits) for integer, 10 (19 digits) for bigint.
    EXPECT_EQ(hex(rows[0]),
              hex(packed("128", true, 3) + packed("32768", true, 3) + packed("2147483648", true, 6)
                  + packed("9223372036854775808", true, 10) + packed("9223372036854775808", false, 10)));
    EXPECT_EQ(hex(rows[1]),
              hex(packed("127", false, 3) + packed("32767", false, 3) + packed("2147483647", false, 6)
                  + packed("9223372036854775807", false, 10) + packed("0", false, 10)));
}

// What a field cannot hold fails naming its field, as its text would.
TEST_F(OdbcMariadbTest, ValueThatDoesNotFitFailsNamingTheField)
{
    struct Case {
        const char *column;
        const char *value;
        const char *sqlState;
        const char *why;
    };
    const Case cases[] = {
        {"bigint unsigned", "18446744073709551615", "22003", ""},
        {"date", "'0000-00-00'", "22007", "\"0000-00-00\" is not a valid date"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.column);
        job(std::string("DROP TABLE IF EXISTS t; CREATE TABLE t (k integer, v ") + c.column
            + "); INSERT INTO t VALUES (1, " + c.value + ")");
        std::unique_ptr<HostSession> session = connected(connection_);
        ASSERT_TRUE(session);
        HostStatus status;
        const std::vector<std::string> rows =
            images(*session, "SELECT k, v FROM " + database_ + ".t", status);
        EXPECT_TRUE(rows.empty());
        EXPECT_TRUE(status.failed());
        EXPECT_EQ(status.sqlState, c.sqlState);
        EXPECT_TRUE(status.message.starts_with(c.why)) << status.message;
        EXPECT_EQ(status.field, "field 2 (v)");
    }
}

// A server whose sql_mode is lax stores what it can of a value that does not
// fit and says so by a warning alone: that row is a failure naming its item,
// and none of the rows stays.
TEST_F(OdbcMariadbTest, AValueALaxServerWouldChangeFailsNamingItsItem)
{
    struct Case {
        const char *column;
        const char *fits;
        const char *changed;
    };
    const Case cases[] = {
        {"tinyint", "1", "300"},
        {"tinyint unsigned", "1", "-1"},
        {"year", "1999", "1900"},
        {"timestamp", "2020-01-01 00:00:00", "2040-01-01 00:00:00"},
        {"varchar(4) character set latin1", "a", "\xC5\x82"},           // ł
        {"varchar(4) character set utf8mb3", "a", "\xF0\x9F\x98\x80"},  // an emoji
        {"enum('a','b')", "a", "q"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.column);
        job(std::string("DROP TABLE IF EXISTS t; CREATE TABLE t (k integer, v ") + c.column + ")");
        std::unique_ptr<HostSession> session = connected(connection_ + ";INITSTMT={SET SESSION sql_mode=''}");
        ASSERT_TRUE(session);
        HostStatus status;
        std::unique_ptr<HostStatement> insert =
            session->prepareStatement("INSERT INTO " + database_ + ".t VALUES(?,?)", status);
        ASSERT_TRUE(insert) << status.message;
        for (const auto &[k, v] : {std::pair{"1", c.fits}, {"2", c.changed}, {"3", c.fits}})
            ASSERT_TRUE(insert->execute({{false, k}, {false, v}}, status)) << status.message;
        EXPECT_FALSE(session->commit(status));
        EXPECT_EQ(status.item, 2) << status.message;
        EXPECT_EQ(status.lastItem, 2) << status.message;
        session.reset();
        std::string count, why;
        EXPECT_TRUE(mariadbJob(connection_, database_)->scalar("SELECT count(*) FROM t", count, why)) << why;
        EXPECT_EQ(count, "0");
    }
}

// A fetch brings many rows at once: all of them come, in order, once.
TEST_F(OdbcMariadbTest, RowsOfManyFetchesComeInOrder)
{
    constexpr int kRows = 10000;
    // seq_1_to_10000 is a virtual table of MariaDB's Sequence engine whose column seq counts from
    // 1 to 10000.
    job("CREATE TABLE t (k integer); INSERT INTO t SELECT seq FROM seq_1_to_" + std::to_string(kRows));
    std::unique_ptr<HostSession> session = connected(connection_);
    ASSERT_TRUE(session);
    HostStatus status;
    const std::vector<std::string> rows =
        images(*session, "SELECT k FROM " + database_ + ".t ORDER BY k", status);
    ASSERT_FALSE(status.failed()) << status.message;
    // Has to hold before the loop, which indexes rows by number.
    ASSERT_EQ(rows.size(), size_t(kRows));
    // Row k must carry the value k, so a lost, repeated or swapped row shows at the first place
    // where it shifts the count. The ASSERT stops there instead of reporting thousands of rows.
    for (int k = 1; k <= kRows; ++k)
        ASSERT_EQ(hex(rows[size_t(k - 1)]), hex(packed(std::to_string(k), false, 6))) << "row " << k;
}

// A whole table of InnoDB comes in chunks of its primary key, here two
// integers whose first repeats across the chunks' ends: every row once, in
// key order, as the table was when the download began, whatever another
// job deletes, changes and adds while it runs. A session of READ COMMITTED,
// where each chunk would see the rows of its own time, reads it whole.
TEST_F(OdbcMariadbTest, AWholeTableInChunksOfItsKeyIsOneConsistentRead)
{
    constexpr int kRows = 250000;  // the chunks of two integers are of 100,000 rows
    for (const std::string &session :
         {connection_, connection_ + ";INITSTMT={SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED}"}) {
        SCOPED_TRACE(session);
        job("DROP TABLE IF EXISTS t; CREATE TABLE t (a integer, b integer, v integer, PRIMARY KEY (a, b))"
            " ENGINE=InnoDB; INSERT INTO t SELECT seq DIV 3, seq MOD 3, seq FROM seq_0_to_"
            + std::to_string(kRows - 1));
        std::unique_ptr<HostSession> host = connected(session);
        ASSERT_TRUE(host);
        HostStatus status;
        std::unique_ptr<HostQuery> query = host->prepareQuery("select * from " + database_ + ".t", status);
        std::unique_ptr<HostCursor> cursor = query ? query->open(status) : nullptr;
        ASSERT_TRUE(cursor) << status.message;
        std::vector<std::string> rows;
        std::string image;
        for (int i = 0; i < 10 && cursor->next(image, status) == HostCursor::Step::Row; ++i) {
            rows.push_back(image);
            image.clear();
        }
        job("DELETE FROM t WHERE a > 80000; UPDATE t SET v = -1 WHERE a = 50000;"
            " INSERT INTO t VALUES (90000, 0, 0)");
        while (cursor->next(image, status) == HostCursor::Step::Row) {
            rows.push_back(image);
            image.clear();
        }
        ASSERT_FALSE(status.failed()) << status.message;
        ASSERT_EQ(rows.size(), size_t(kRows));
        for (int seq = 0; seq < kRows; ++seq)
            ASSERT_EQ(hex(rows[size_t(seq)]), hex(packed(std::to_string(seq / 3), false, 6)
                                                  + packed(std::to_string(seq % 3), false, 6)
                                                  + packed(std::to_string(seq), false, 6)))
                << "row " << seq;
    }
}

}  // namespace
