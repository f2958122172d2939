// The SQLite host driver on its own: which files are libraries, the one
// INSERT shape it prepares, exact decimals, transactions, and the sample.
#include "sqlite/samplehost.h"
#include "sqlite/sqlitehost.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <vector>

using namespace keldor;

namespace {

// Each test gets a temporary directory of its own, and the .db files in it are the libraries of
// the host. execute() and scalar() reach those files over plain SQLite connections, apart from the
// driver, so scalar() sees only what a session has committed. connect() opens the driver on the
// same directory. The files a test needs are made before it connects, because that is when the
// driver looks through the directory and may refuse it.
class SqliteHostTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp_.isValid()); }

    QString file(const QString &name) const { return temp_.filePath(name); }

    // sqlite3_open creates a missing file, so this is also how a test makes a library. The
    // connection is closed before the result is checked, so a failing statement leaves no lock on
    // the file. A failed ASSERT here returns from this helper only; the calling test is marked as
    // failed but runs on.
    void execute(const QString &name, const char *sql)
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(file(name)).constData(), &db), SQLITE_OK);
        const int code = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        sqlite3_close(db);
        ASSERT_EQ(code, SQLITE_OK) << sql;
    }

    // Gives the first column of the first row as text, so numbers are compared as strings such as
    // "12". No row, a NULL and a statement that does not compile all give an empty string: a
    // failed prepare leaves the statement null, and stepping that is no SQLITE_ROW.
    std::string scalar(const QString &name, const char *sql)
    {
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(file(name)).constData(), &db);
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        std::string value;
        if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
            value = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return value;
    }

    // Null when the session cannot be made or cannot connect; the reason is then in status, which
    // is why callers print status.message with their assertion.
    std::unique_ptr<HostSession> connect()
    {
        HostSystem system;
        system.name = "TEST";
        system.driver = "sqlite";
        system.set("path", temp_.path());
        auto session = openSqliteSession(system, PasswordAsk{}, status);
        if (session && !session->connect(status))
            session.reset();
        return session;
    }

    QTemporaryDir temp_;
    // Shared by the calls of a test, so a test that checks a state case by case sets it back to
    // HostStatus() first; otherwise what an earlier case left could pass for the new result.
    HostStatus status;
};

TEST_F(SqliteHostTest, LibrariesAreTheDbFilesWithPlainNames)
{
    // Only the first two are plain names: the others start with a digit, hold a hyphen, end in
    // another suffix or have a second dot.
    for (const char *name : {"lower.db", "Mixed_1.db", "9bad.db", "a-b.db", "x.sqlite", "two.dots.db"})
        execute(name, "CREATE TABLE T (A INTEGER);");
    const auto session = connect();
    ASSERT_TRUE(session) << status.message;
    std::vector<MemberRow> rows;
    std::vector<std::string> found;
    // Asked in mixed case on purpose. X and TWO would be found if the driver cut a name at its
    // first dot or took other suffixes.
    for (const char *library : {"LOWER", "mixed_1", "9BAD", "A-B", "X", "TWO"}) {
        if (session->queryMembers(library, "t", rows, status))
            found.push_back(rows.at(0).library);
    }
    // Names come back in upper case, whatever the case of the file or of the question: mixed_1
    // finds Mixed_1.db and is reported as MIXED_1.
    EXPECT_EQ(found, (std::vector<std::string>{"LOWER", "MIXED_1"}));
}

// SQLite keeps main and temp for its own databases: libraries of those names
// are attached under others, and a statement's MAIN.T or "temp".T still
// names them; a table named main, or the text of a string, stays as it is.
TEST_F(SqliteHostTest, LibrariesMainAndTempAreNamedAsTyped)
{
    // The T of each library holds a different letter, so the value read tells which library a name
    // was resolved to.
    execute("main.db", "CREATE TABLE T (A CHAR(1)); INSERT INTO T VALUES('m');");
    execute("TEMP.db", "CREATE TABLE T (A CHAR(1)); INSERT INTO T VALUES('t');");
    execute("LIB.db", "CREATE TABLE T (A CHAR(1)); INSERT INTO T VALUES('l');"
                      "CREATE TABLE MAIN (A CHAR(1)); INSERT INTO MAIN VALUES('x');");
    const auto session = connect();
    ASSERT_TRUE(session) << status.message;
    // The qualifier comes bare, in brackets, in quotes, and parted from its dot by blanks or a
    // comment, so a plain text search for MAIN. would not do. In LIB.MAIN the word is a table and
    // has to stay. The T without a library has to be the one in LIB, although MAIN and TEMP hold a
    // T as well.
    const std::map<std::string, std::string> cases = {
        {"SELECT A FROM MAIN.T", "m"},
        {"SELECT A FROM main . T", "m"},
        {"SELECT A FROM [main].T", "m"},
        {"SELECT A FROM \"Temp\".T", "t"},
        {"SELECT A FROM temp/* a library */.T", "t"},
        {"SELECT MAIN.T.A FROM MAIN.T", "m"},
        {"SELECT A FROM LIB.MAIN", "x"},
        {"SELECT A FROM LIB.T WHERE 'MAIN.T' <> '' -- MAIN.T\n", "l"},
        {"SELECT A FROM LIB.T /* TEMP.T */", "l"},
        {"SELECT A FROM T", "l"},
    };
    for (const auto &[sql, value] : cases) {
        const auto query = session->prepareQuery(sql, status);
        ASSERT_TRUE(query) << sql << ": " << status.message;
        const auto cursor = query->open(status);
        ASSERT_TRUE(cursor) << sql << ": " << status.message;
        std::string row;
        // A row of one CHAR(1) field is just that character, so it can be compared with the letter
        // directly.
        EXPECT_EQ(cursor->next(row, status), HostCursor::Step::Row) << sql << ": " << status.message;
        EXPECT_EQ(row, value) << sql;
    }
    std::vector<MemberRow> rows;
    ASSERT_TRUE(session->queryMembers("main", "t", rows, status)) << status.message;
    // The library is reported under the name the user knows, not the one it is attached under.
    EXPECT_EQ(rows.at(0).library, "MAIN");
    // The clear and the insert below share one transaction. The single row affected is the 't'
    // written above; after the commit TEMP holds "n" alone, while main.db still holds its "m", so
    // neither change went to the wrong library.
    ASSERT_TRUE(session->clearMember("temp", "T", "T", status)) << status.message;
    EXPECT_EQ(status.rowsAffected, 1);
    const auto insert = session->prepareStatement("INSERT INTO TEMP.T VALUES(?)", status);
    ASSERT_TRUE(insert) << status.message;
    ASSERT_TRUE(insert->execute({{false, "n"}}, status)) << status.message;
    ASSERT_TRUE(session->commit(status)) << status.message;
    EXPECT_EQ(scalar("TEMP.db", "SELECT group_concat(A) FROM T"), "n");
    EXPECT_EQ(scalar("main.db", "SELECT group_concat(A) FROM T"), "m");
}

TEST_F(SqliteHostTest, FilesThatCannotServeFailAtConnect)
{
    // A null second entry in files means that the case needs one file only.
    struct Case {
        const char *files[2];
        const char *state;
        std::string message;
    };
    // dup.db and DUP.db differ only in case and both stand for library DUP, which takes a file
    // system that tells the two apart. Both hold junk as well, yet the message has to be about the
    // two files: that is found before the content matters.
    const Case cases[] = {{{"dup.db", "DUP.db"},
                           "58030",
                           "host directory holds two files for library DUP: " + temp_.path().toStdString()},
                          {{"JUNK.db", nullptr},
                           "58030",
                           "file is not a database: library JUNK, file " + file("JUNK.db").toStdString()}};
    for (const Case &c : cases) {
        // Files of the case before have to go, or the DUP pair would make the JUNK case fail with
        // the wrong message.
        for (const QString &name : QDir(temp_.path()).entryList(QDir::Files))
            QFile::remove(file(name));
        for (const char *name : c.files) {
            if (name) {
                QFile junk(file(name));
                junk.open(QIODevice::WriteOnly);
                // A block of x lacks the header every SQLite database starts with. The file is
                // closed and flushed when junk goes out of scope, before connect() reads it.
                junk.write(QByteArray(4096, 'x'));
            }
        }
        status = HostStatus();
        EXPECT_FALSE(connect());
        EXPECT_EQ(status.sqlState, c.state);
        EXPECT_EQ(status.message, c.message);
    }
}

// Adds one table whose third column is generated, so a whole row has five fields but an INSERT
// without a column list takes four values: A, B, D and E.
class InsertShapeTest : public SqliteHostTest {
protected:
    void SetUp() override
    {
        // Has to be called by hand, since this override replaces it; the temporary directory must
        // be known to be usable before LIB.db is put there.
        SqliteHostTest::SetUp();
        execute("LIB.db",
                "CREATE TABLE T (A INTEGER, B VARCHAR(4), C DECIMAL(31,2) GENERATED ALWAYS AS (A) VIRTUAL,"
                " D DECIMAL(31,2), E BIGINT);");
        session_ = connect();
        ASSERT_TRUE(session_) << status.message;
    }

    // Belongs to the derived class, so it is destroyed before temp_: the session lets go of LIB.db
    // before the directory is removed.
    std::unique_ptr<HostSession> session_;
};

// Markers fill the fields in order, so only that shape is taken. The
// parameters are the fields of the rows a download writes: the generated C
// among them, which no marker fills.
TEST_F(InsertShapeTest, OnlyWholeRowInsertsArePrepared)
{
    struct Case {
        const char *sql;
        const char *state;  // nullptr: prepared
    };
    // Case, quotes, blanks and a left-out library do not matter. A column list is refused because
    // B,A would put the values into other columns than the markers' order says. A constant in
    // place of a marker leaves three markers for four columns and has a state of its own, 07001.
    // The insert before the semicolon would pass alone; the DELETE after it makes the whole text
    // refused.
    const Case cases[] = {{"INSERT INTO LIB.T VALUES(?,?,?,?)", nullptr},
                          {"insert into t values (?, ?, ?, ?) ", nullptr},
                          {"INSERT INTO \"LIB\".\"T\" VALUES(?,?,?,?)", nullptr},
                          {"INSERT INTO LIB.T(B,A,D,E) VALUES(?,?,?,?)", "42601"},
                          {"INSERT INTO LIB.T SELECT ?,?,?,?", "42601"},
                          {"INSERT INTO LIB.T VALUES(?,?,?,1)", "07001"},
                          {"INSERT INTO LIB.T VALUES(?,?,?,?); DELETE FROM LIB.T", "42601"},
                          {"DELETE FROM LIB.T WHERE A = ?", "42601"}};
    for (const Case &c : cases) {
        status = HostStatus();
        const auto statement = session_->prepareStatement(c.sql, status);
        EXPECT_EQ(bool(statement), c.state == nullptr) << c.sql << ": " << status.message;
        if (c.state) {
            EXPECT_EQ(status.sqlState, c.state) << c.sql;
        } else {
            // Fatal on purpose: the next line reads index 2, which a shorter list would not have.
            ASSERT_EQ(statement->parameters().size(), 5u);
            EXPECT_TRUE(statement->parameters()[2].generated);
            // begin() and end() come from two calls, so parameters() has to return a reference to
            // one vector, not a copy.
            EXPECT_EQ(std::count_if(statement->parameters().begin(), statement->parameters().end(),
                                    [](const FieldDescription &f) { return f.generated; }),
                      1);
        }
    }
}

TEST_F(InsertShapeTest, DecimalsAreStoredExactlyOrRefused)
{
    const auto statement = session_->prepareStatement("INSERT INTO LIB.T VALUES(?,?,?,?)", status);
    ASSERT_TRUE(statement) << status.message;
    const std::vector<FieldDescription> &fields = statement->parameters();
    // D is at index 3 although it is filled by the third marker, because the generated C counts as
    // a field.
    EXPECT_EQ(fields[3].name, "D");
    EXPECT_EQ(fields[3].scale, 2);
    struct Case {
        const char *d;
        const char *e;
        bool stored;
    };
    // 123456789012.34 has 14 significant digits. 12345678901234.56 has 16, more than the 15 a
    // double is sure to keep, and is refused although DECIMAL(31,2) has room for it. For E,
    // -9223372036854775808 is the lowest 64-bit integer and 9223372036854775808 is one above the
    // highest. A leading plus is allowed.
    const Case cases[] = {{"123456789012.34", "-9223372036854775808", true},
                          {"+0.50", "+7", true},
                          {"12345678901234.56", "0", false},
                          {"1", "9223372036854775808", false}};
    for (const Case &c : cases) {
        status = HostStatus();
        const bool inserted =
            statement->execute({{false, "1"}, {true, ""}, {false, "99"}, {false, c.d}, {false, c.e}}, status);
        EXPECT_EQ(inserted, c.stored) << c.d << " " << c.e << ": " << status.message;
        EXPECT_EQ(status.sqlState, c.stored ? "00000" : "22003");
    }
    // The refused rows come after the stored ones in the same transaction, so this also shows that
    // a refusal does not take back earlier inserts.
    ASSERT_TRUE(session_->commit(status));
    // The host computes C, whatever the row gave for it.
    EXPECT_EQ(scalar("LIB.db", "SELECT group_concat(C || '|' || D || '|' || E, ';') FROM T"),
              "1|123456789012.34|-9223372036854775808;1|0.5|7");
}

TEST_F(InsertShapeTest, StatementsCommitAtOnceOutsideOneTransaction)
{
    session_->setOneTransaction(false);
    const auto statement = session_->prepareStatement("INSERT INTO LIB.T VALUES(?,?,?,?)", status);
    ASSERT_TRUE(statement);
    ASSERT_TRUE(statement->execute({{false, "1"}, {false, "x"}, {true, ""}, {true, ""}, {true, ""}}, status));
    // Read over a second connection with no commit() before it, so the row can only be seen if the
    // insert was committed by itself.
    EXPECT_EQ(scalar("LIB.db", "SELECT count(*) FROM T"), "1");
}

// Also for a statement that inserts again after a commit.
TEST_F(InsertShapeTest, CommitBlockedByAReaderNamesTheLibrary)
{
    // Without a wait the blocked commit fails at once instead of waiting for a reader that this
    // same thread would have to close.
    session_->setLockWaitSeconds(0);
    const auto statement = session_->prepareStatement("INSERT INTO LIB.T VALUES(?,?,?,?)", status);
    for (int transaction = 1; transaction <= 2; ++transaction) {
        SCOPED_TRACE(transaction);
        // The insert comes before the reader starts and succeeds; only the commit needs the file
        // to itself. The same prepared statement serves both rounds.
        ASSERT_TRUE(
            statement->execute({{false, "1"}, {false, "x"}, {true, ""}, {true, ""}, {true, ""}}, status));
        sqlite3 *reader = nullptr;
        sqlite3_open(QFile::encodeName(file("LIB.db")).constData(), &reader);
        // BEGIN alone takes no lock. The SELECT takes the shared one, and the open transaction
        // keeps it after the rows are read.
        sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM T;", nullptr, nullptr, nullptr);
        EXPECT_FALSE(session_->commit(status));
        EXPECT_EQ(status.sqlState, "57033");
        EXPECT_EQ(status.message, "host library LIB is locked by another job (database is locked)");
        sqlite3_close(reader);
        // The failed commit must leave the transaction open with its row: once the reader is gone,
        // the second try writes it. That gives one row a round, two at the end.
        EXPECT_TRUE(session_->commit(status)) << status.message;
    }
    EXPECT_EQ(scalar("LIB.db", "SELECT count(*) FROM T"), "2");
}

// A double in a DECIMAL column goes out as its text with the field's
// decimals, and only when that text reads back as the same double; below
// and above 2^51 / 10^scale, where the text is made in different ways.
TEST_F(SqliteHostTest, StoredDoublesGoOutAsTheirTextWithTheFieldsDecimals)
{
    execute("LIB.db", "CREATE TABLE T (A DECIMAL(17,2));");
    struct Case {
        double value;
        const char *image;  // hex; nullptr: refused with why
        const char *why;
    };
    // For two decimals the border is 2^51 / 100 = 22517998136852.48. Doubles of this size are
    // 1/256 apart: 22517998136852.50390625 is the next one after .5, so its text .50 would read
    // back as .5 and it is refused. An image has 17 digits and a sign, c for plus and d for minus,
    // in 9 bytes: 12345.67 becomes 1234567c with zeros in front. -123456789012345.5 fills all 17
    // digits; 1000000000000000.50 would need 18.
    const Case cases[] = {
        {12345.67, "00000000001234567c", ""},
        {-2.5, "00000000000000250d", ""},
        {0.30000000000000004, nullptr, "value 0.30000000000000004 has more than 2 decimals: field 1 (A)"},
        {22517998136852.25, "02251799813685225c", ""},
        {22517998136852.4765625, nullptr, "value 22517998136852.477 has more than 2 decimals: field 1 (A)"},
        {22517998136852.5, "02251799813685250c", ""},
        {22517998136852.50390625, nullptr, "value 22517998136852.504 has more than 2 decimals: field 1 (A)"},
        {-123456789012345.5, "12345678901234550d", ""},
        {1000000000000000.5, nullptr,
         "value 1000000000000000.50 has more digits than DECIMAL(17,2) holds: field 1 (A)"}};
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file("LIB.db")).constData(), &db), SQLITE_OK);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO T VALUES(?)", -1, &insert, nullptr);
    for (const Case &c : cases) {
        // Bound as a double and past the driver, so the column holds exactly this value, including
        // those the driver would not have written.
        sqlite3_bind_double(insert, 1, c.value);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);

    const auto session = connect();
    ASSERT_TRUE(session) << status.message;
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        const auto query =
            session->prepareQuery("SELECT A FROM LIB.T WHERE rowid = " + std::to_string(++row), status);
        ASSERT_TRUE(query) << status.message;
        const auto cursor = query->open(status);
        ASSERT_TRUE(cursor) << status.message;
        std::string image;
        status = HostStatus();
        const HostCursor::Step step = cursor->next(image, status);
        if (c.image) {
            EXPECT_EQ(step, HostCursor::Step::Row) << status.message;
            EXPECT_EQ(QByteArray::fromStdString(image).toHex().toStdString(), c.image);
        } else {
            EXPECT_EQ(step, HostCursor::Step::Failed);
            EXPECT_EQ(status.sqlState, "22003");
            // The message is joined with status.field, so the text compared also checks that the
            // field is named, as in "field 1 (A)".
            EXPECT_EQ(reasonFirst(status.message, status.field), c.why);
        }
    }
}

// SQLite's own reading of decimal text misses the nearest double now and
// then from six decimals on; the host stores the nearest, so that every
// value goes out again as it came in. Past 22 decimals it is found another way.
TEST_F(SqliteHostTest, DecimalsGoOutAgainAsTheyCameIn)
{
    execute("LIB.db", "CREATE TABLE S (A DECIMAL(15,6)); CREATE TABLE L (A DECIMAL(31,25));");
    const auto session = connect();
    ASSERT_TRUE(session) << status.message;
    struct Case {
        const char *text;
        const char *image;
    };
    // An image of S has 15 digits and a sign in 8 bytes: 3267.581277 loses its point and becomes
    // 3267581277c with zeros in front. L has 25 decimals, past 10^22, the highest power of ten a
    // double holds exactly; its value is 125 in the last three places.
    const std::map<std::string, std::vector<Case>> files = {
        {"S",
         {{"3267.581277", "000003267581277c"},
          {"-70391661.715264", "070391661715264d"},
          {"88401.928989", "000088401928989c"},
          {"0.500000", "000000000500000c"}}},
        {"L", {{"0.0000000000000000000000125", "0000000000000000000000000000125c"}}}};
    // Inside this loop file is the name of the table and hides the fixture's file().
    for (const auto &[file, cases] : files) {
        const auto insert = session->prepareStatement("INSERT INTO LIB." + file + " VALUES(?)", status);
        ASSERT_TRUE(insert) << status.message;
        for (const Case &c : cases)
            ASSERT_TRUE(insert->execute({{false, c.text}}, status)) << c.text << ": " << status.message;

        // Nothing is committed: the query runs in the session that inserted the rows and so sees
        // them. They come in the order they were inserted, which the loop below relies on.
        const auto query = session->prepareQuery("SELECT A FROM LIB." + file, status);
        ASSERT_TRUE(query) << status.message;
        const auto cursor = query->open(status);
        ASSERT_TRUE(cursor) << status.message;
        for (const Case &c : cases) {
            std::string row;
            EXPECT_EQ(cursor->next(row, status), HostCursor::Step::Row) << c.text << ": " << status.message;
            EXPECT_EQ(QByteArray::fromStdString(row).toHex().toStdString(), c.image) << c.text;
        }
    }
}

// Only a quoted name could reach the table, and every other statement of an
// upload names it unquoted: nothing is removed.
TEST_F(SqliteHostTest, ClearMemberRefusesANameOnlyQuotingReaches)
{
    // The table's name is WE"IRD; within a quoted name SQL writes the quote twice.
    execute("LIB.db", "CREATE TABLE \"WE\"\"IRD\" (A INTEGER); INSERT INTO \"WE\"\"IRD\" VALUES(1), (2);");
    const auto session = connect();
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->clearMember("LIB", "we\"ird", "WE\"IRD   ", status));
    EXPECT_EQ(status.sqlState, "42704") << status.message;
    // Committed so that a row removed in spite of the refusal would show in the count, which is
    // read over another connection.
    ASSERT_TRUE(session->commit(status));
    EXPECT_EQ(scalar("LIB.db", "SELECT count(*) FROM \"WE\"\"IRD\""), "2");
}

TEST_F(SqliteHostTest, SampleIsMadeOnceAndWhole)
{
    const QString dir = file("made/LOCAL");
    QString error;
    ASSERT_TRUE(ensureSampleHost(dir, error)) << error.toStdString();
    // Hidden files are listed too, so a temporary file left from making the sample would be found.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"SAMPLE.db"});
    EXPECT_EQ(scalar("made/LOCAL/SAMPLE.db", "SELECT count(*) FROM CUSTOMERS"), "12");
    EXPECT_EQ(scalar("made/LOCAL/SAMPLE.db", "SELECT count(*) FROM ORDERS WHERE QTY < 0 AND TOTAL < 0"), "3");
    execute("made/LOCAL/SAMPLE.db", "CREATE TABLE KEPT (A INTEGER);");
    ASSERT_TRUE(ensureSampleHost(dir, error));
    // KEPT is a mark in the first file. Had the second call made the sample anew, the table would
    // be gone and scalar() would give an empty string, not "0".
    EXPECT_EQ(scalar("made/LOCAL/SAMPLE.db", "SELECT count(*) FROM KEPT"), "0");

    // No directory can be made below a regular file, whatever the user's rights, so this fails for
    // root as well.
    QFile blocker(file("blocker"));
    blocker.open(QIODevice::WriteOnly);
    EXPECT_FALSE(ensureSampleHost(file("blocker/LOCAL"), error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
