// Messages that give the reason first and the place after: libpq's texts of
// failed connections turned round, and each host's real failures (a missing
// folder, server, role, database, library or file) with their reason within
// the first 100 characters that the message box shows; and every kind of
// value without a record image, its row and long field name after the reason.
#include "errormessages.h"
#include "hostcomponent.h"
#include "postgresql/pgconnectfailure.h"
#include "testhosts.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace keldor;

namespace {

// One text as libpq gives it and the text connectFailure must make of it. The name becomes the
// last part of the test's name, so it has to be unique in the table and made of letters, digits or
// underscores, or googletest refuses the suite.
struct LibpqCase {
    const char *name;
    const char *libpq;
    const char *shown;
};

// googletest finds this by the type of its argument, so it must stay in the namespace of
// LibpqCase. Without it a failing test would print the struct as raw bytes, which here are
// pointers.
void PrintTo(const LibpqCase &c, std::ostream *os)
{
    *os << c.name;
}

class PgConnectFailure : public ::testing::TestWithParam<LibpqCase> {};

TEST_P(PgConnectFailure, ReadsReasonThenServer)
{
    EXPECT_EQ(connectFailure(GetParam().libpq), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PgConnectFailure,
    ::testing::Values(
        LibpqCase{
            "noPassword",
            "connection to server on socket \"/run/pg/.s.PGSQL.55432\" failed: fe_sendauth: no password "
            "supplied\n",
            "no password supplied: server on socket /run/pg port 55432"},
        LibpqCase{
            "noServerOnSocket",
            "connection to server on socket \"/tmp/x/.s.PGSQL.5999\" failed: No such file or directory\n"
            "\tIs the server running locally and accepting connections on that socket?\n",
            "No such file or directory: server on socket /tmp/x port 5999; Is the server running locally "
            "and accepting connections on that socket?"},
        LibpqCase{
            "fatalFromServer",
            "connection to server at \"db\" (192.0.2.7), port 5432 failed: FATAL:  role \"ann\" does not "
            "exist\n",
            "role \"ann\" does not exist: server at db (192.0.2.7) port 5432"},
        LibpqCase{
            "everyAddressTried",
            "connection to server at \"localhost\" (::1), port 1 failed: Connection refused\n"
            "\tIs the server running on that host and accepting TCP/IP connections?\n"
            "connection to server at \"localhost\" (127.0.0.1), port 1 failed: Connection refused\n"
            "\tIs the server running on that host and accepting TCP/IP connections?\n",
            "Connection refused: server at localhost (::1) port 1; Is the server running on that host and "
            "accepting TCP/IP connections?; Connection refused: server at localhost (127.0.0.1) port 1; Is "
            "the server running on that host and accepting TCP/IP connections?"},
        LibpqCase{"hostName",
                  "could not translate host name \"nohost.invalid\" to address: Name or service not known\n",
                  "Name or service not known: host name nohost.invalid"},
        LibpqCase{"otherText", "invalid integer value \"x\" for connection option \"port\"\n",
                  "invalid integer value \"x\" for connection option \"port\""},
        LibpqCase{"noText", "", ""}),
    [](const ::testing::TestParamInfo<LibpqCase> &info) { return std::string(info.param.name); });

// What a case does on host system TEST, and what the one message it leaves
// must show: the reason within the box's 100 characters, the place after it.
struct ReasonCase {
    // Joined to the host's name by caseName, so it must be unique within its table.
    const char *name;
    // The systems.conf section of TEST, or empty for the host's own.
    std::function<QByteArray(TestHost &)> section;
    // The call that fails once TEST is connected; none: Connect fails.
    std::function<int32_t(TestHost &, Connection &, ErrorList &)> call;
    // A function and not a fixed text, because library names and folders are known only once the
    // host exists.
    std::function<QString(TestHost &)> reason;
    std::function<QString(TestHost &)> place;  // empty: the reason alone
};

void PrintTo(const ReasonCase &c, std::ostream *os)
{
    *os << c.name;
}

// Prepares a select on a connected connection and returns the first code that is not 0, so a
// failing Create is not hidden by a later call. Messages go to the caller's list, which outlives
// the component and the request made here.
int32_t query(Connection &connection, ErrorList &errors, const QString &sql)
{
    HostComponent component;
    std::shared_ptr<Request> request = component.newRequest();
    std::shared_ptr<DataFormat> format = component.newDataFormat();
    QString text = sql;
    const int32_t code = request->Create(connection, *format, errors);
    return code != 0 ? code : request->PrepareQuery("Stmt01", text, errors);
}

// The catalog's counterpart of query: it asks for all members ("*") of a file in a library, so
// that a missing library is also met on the way that sends no SQL text of the test's own. Create
// must succeed before QueryMembers is called.
int32_t members(Connection &connection, ErrorList &errors, const QString &library, const QString &file)
{
    HostComponent component;
    std::shared_ptr<Catalog> catalog = component.newCatalog();
    std::shared_ptr<DataFormat> format = component.newDataFormat();
    QString libraryName = library, fileName = file;
    const int32_t code = catalog->Create(connection, *format, errors);
    return code != 0 ? code : catalog->QueryMembers(libraryName, fileName, "*", kMemberQuery, errors);
}

// Reads the bytes as UTF-8, as QString::fromStdString does.
QString text(const std::string &value)
{
    return QString::fromStdString(value);
}

// A host of each kind for each case of a table of them.
template <typename Case>
class HostCaseTest : public ::testing::TestWithParam<std::tuple<TestHostFactory, Case>> {
protected:
    // Makes a fresh host for the test, then lets requireHost decide whether it can be used; it may
    // skip or fail the test, which is why the bodies ask for both before they touch the host. The
    // "this->" is needed because GetParam comes from a base class that depends on the template
    // parameter.
    void SetUp() override
    {
        host = std::get<0>(this->GetParam()).make();
        requireHost(*host);
    }

    // Owned by the fixture, so it is destroyed after the test body's own variables: the body has
    // let go of its connections and requests by then.
    std::unique_ptr<TestHost> host;
};

// Instantiated once per kind of host below, each time with that host's own table, because the
// reasons are worded by the drivers and differ between them.
class ReasonFirstTest : public HostCaseTest<ReasonCase> {};

TEST_P(ReasonFirstTest, ReasonWithinTheBoxPlaceAfter)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    const ReasonCase &c = std::get<1>(GetParam());
    // Gives the host a library LIB with a table in it. A case that asks for LIB.NOFILE then fails
    // on the table and not on the library.
    host->execute("LIB", "CREATE TABLE T (A INTEGER)");
    // Calling section may also prepare files, as fileThatIsNoLibrary does, so it has to run before
    // Open is given the name TEST.
    if (c.section)
        host->writeSystem(c.section(*host));
    HostComponent component;
    std::shared_ptr<ErrorList> errors = component.newErrorList();
    std::shared_ptr<Connection> connection = component.newConnection();
    QString system = "TEST";
    // Open must succeed even where the section points to a missing folder, server or database: the
    // failure under test belongs to Connect or to the case's call. An error here would mean that
    // the section itself was refused.
    ASSERT_EQ(connection->Open(system, *errors), 0) << messagesOf(*errors).join("\n").toStdString();
    if (c.call) {
        ASSERT_EQ(connection->Connect(*errors), 0) << messagesOf(*errors).join("\n").toStdString();
        // Only the sign of the code is checked, since the cases end in different errors; the
        // message below tells them apart.
        EXPECT_LT(c.call(*host, *connection, *errors), 0);
    } else {
        EXPECT_LT(connection->Connect(*errors), 0);
    }
    const QStringList messages = messagesOf(*errors);
    // One failure must leave exactly one message, so a layer that reports an error again on its
    // way up breaks this. The assertion also guards the access to the first element below.
    ASSERT_EQ(messages.size(), 1) << messages.join("\n").toStdString();
    const QString &message = messages[0];
    const QString reason = c.reason(*host);
    // The message is cut to 100 characters before the search, so a reason that begins inside the
    // box but runs over its edge fails too. The number, as in "KLD0102 ", takes 8 of the 100.
    EXPECT_TRUE(message.left(100).contains(reason)) << message.toStdString();
    // Accepts KLD0101 to KLD0107 and KLD0201 to KLD0207, followed by a space. This matters for the
    // cases whose reason leaves the number out, such as noSuchDataSource.
    EXPECT_TRUE(QRegularExpression("^KLD0[12]0[1-7] ").match(message).hasMatch()) << message.toStdString();
    if (c.place) {
        const QString place = c.place(*host);
        // indexOf gives -1 for a place that is not there, which is never greater than the position
        // of a reason that was found, so a missing place fails as well. It finds the first
        // occurrence: a place that stands before the reason and again after it also fails.
        EXPECT_GT(message.indexOf(place), message.indexOf(reason)) << message.toStdString();
    }
}

// Gives names such as the factory's name, an underscore and missingRole.
std::string caseName(const ::testing::TestParamInfo<std::tuple<TestHostFactory, ReasonCase>> &info)
{
    return std::get<0>(info.param).name() + "_" + std::get<1>(info.param).name;
}

// A long folder, so that a place before the reason would push it out of the box.
QString missingFolder(TestHost &host)
{
    // Adds 69 characters to the host's folder: a slash, 60 letters and "/missing". With the
    // number's 8 and the 31 of "host directory does not exist: " that makes 108, so a path put
    // first would always push the reason past 100. The function serves as the section's path and
    // as the expected place, which keeps the two equal.
    return QDir(host.directory()).filePath(QString(60, u'f') + "/missing");
}

// The first two cases replace the section and fail in Connect; the other three keep the host's own
// section, connect, and fail in their call. A missing library must read the same from a query and
// from the catalog.
const ReasonCase kSqliteCases[] = {
    {"missingFolder",
     [](TestHost &host) {
         return "driver = sqlite\npath = " + QFile::encodeName(missingFolder(host)) + "\n";
     },
     nullptr, [](TestHost &) { return QStringLiteral("KLD0102 host directory does not exist: "); },
     missingFolder},
    {"fileThatIsNoLibrary",
     [](TestHost &host) {
         // 4096 bytes of "x" lack the header of an SQLite file, which gives SQLite's own text
         // "file is not a database". The file's base name is what the message must show as the
         // library. The local QFile is closed, and so written out, when the function returns,
         // before anything opens the folder.
         QFile junk(QDir(host.directory()).filePath("JUNK.db"));
         junk.open(QIODevice::WriteOnly);
         junk.write(QByteArray(4096, 'x'));
         return "driver = sqlite\npath = " + QFile::encodeName(host.directory()) + "\n";
     },
     nullptr, [](TestHost &) { return QStringLiteral("KLD0207 file is not a database: "); },
     [](TestHost &) { return QStringLiteral("library JUNK"); }},
    {"missingLibrary", nullptr,
     [](TestHost &, Connection &connection, ErrorList &errors) {
         return query(connection, errors, "select * from NOLIB.T");
     },
     [](TestHost &) { return QStringLiteral("KLD0204 no such library: NOLIB"); }, nullptr},
    {"missingLibraryInTheCatalog", nullptr,
     [](TestHost &, Connection &connection, ErrorList &errors) {
         return members(connection, errors, "NOLIB", "T");
     },
     [](TestHost &) { return QStringLiteral("KLD0204 no such library: NOLIB"); }, nullptr},
    {"missingTable", nullptr,
     [](TestHost &, Connection &connection, ErrorList &errors) {
         return query(connection, errors, "select * from LIB.NOFILE");
     },
     [](TestHost &) { return QStringLiteral("KLD0204 no such table: LIB.NOFILE"); }, nullptr},
};

// Combine pairs the one factory with each case of the table, so a case added to the table is run
// without a change here.
INSTANTIATE_TEST_SUITE_P(Sqlite, ReasonFirstTest,
                         ::testing::Combine(::testing::Values(TestHostFactory::sqlite()),
                                            ::testing::ValuesIn(kSqliteCases)),
                         caseName);

// LOCAL's folder cannot be made where a file stands in its way.
TEST(ReasonFirstLocal, AFolderThatCannotBeMade)
{
    // A plain file named data stands where the data folder should be, so making data/keldor/LOCAL
    // fails whatever rights the user has; a folder without write permission would not stop root.
    QTemporaryDir folder;
    QFile blocker(folder.filePath("data"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    // Both variables belong to the whole process, and later tests read them too. They are saved
    // before the change and put back right after Open.
    const QByteArray savedSystems = qgetenv("KELDOR_SYSTEMS"), savedData = qgetenv("XDG_DATA_HOME");
    // An empty configuration, so no section for LOCAL can come from the machine's own file and the
    // folder is derived from XDG_DATA_HOME.
    QFile none(folder.filePath("none.conf"));
    ASSERT_TRUE(none.open(QIODevice::WriteOnly));
    qputenv("KELDOR_SYSTEMS", QFile::encodeName(none.fileName()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(blocker.fileName()));
    HostComponent component;
    std::shared_ptr<ErrorList> errors = component.newErrorList();
    std::shared_ptr<Connection> connection = component.newConnection();
    QString system = "LOCAL";
    // Here Open itself fails, unlike in the tables above, and -102 goes with KLD0102. It must stay
    // an EXPECT: an ASSERT would leave the test at once and skip the two lines that restore the
    // environment.
    EXPECT_EQ(connection->Open(system, *errors), -102);
    qputenv("KELDOR_SYSTEMS", savedSystems);
    qputenv("XDG_DATA_HOME", savedData);
    EXPECT_EQ(messagesOf(*errors), QStringList{"KLD0102 the host directory cannot be made: "
                                               + blocker.fileName() + "/keldor/LOCAL (host system LOCAL)"});
}

// The test run's server with one key of its conninfo changed.
QByteArray pgSection(const std::string &change)
{
    // The change is appended and not put in place of the old value: libpq takes the last setting
    // of a key that occurs twice. With "port=1" at the end, the port named earlier no longer
    // counts, while user, database and the rest stay as they are.
    return "driver = postgresql\nconninfo = " + QByteArray::fromStdString(sharedConninfo() + " " + change)
           + "\n";
}

QString pgSocketFolder()
{
    // Group 1 asks for the start or a space before the key, so that the end of a longer key does
    // not match; group 2 is the value up to the next space. The expected texts say "server on
    // socket", so they hold for a test server whose host is a socket folder.
    static const QRegularExpression host("(^| )host=([^ ]+)");
    return host.match(text(sharedConninfo())).captured(2);
}

QString pgPort()
{
    // The port must be written out in the conninfo. A server that relies on libpq's default port
    // gives an empty string here.
    static const QRegularExpression port("(^| )port=([0-9]+)");
    return port.match(text(sharedConninfo())).captured(2);
}

const ReasonCase kPostgresCases[] = {
    {"noServerOnThePort", [](TestHost &) { return pgSection("port=1"); }, nullptr,
     [](TestHost &) { return QStringLiteral("KLD0102 No such file or directory: "); },
     [](TestHost &) { return "server on socket " + pgSocketFolder() + " port 1"; }},
    {"noServerAtTheAddress", [](TestHost &) { return pgSection("host=127.0.0.1 port=1"); }, nullptr,
     [](TestHost &) { return QStringLiteral("KLD0102 Connection refused: "); },
     [](TestHost &) { return QStringLiteral("server at 127.0.0.1 port 1"); }},
    {"missingRole", [](TestHost &) { return pgSection("user=nosuchrole"); }, nullptr,
     [](TestHost &) { return QStringLiteral("KLD0102 role \"nosuchrole\" does not exist: "); },
     [](TestHost &) { return "server on socket " + pgSocketFolder() + " port " + pgPort(); }},
    {"missingDatabase", [](TestHost &) { return pgSection("dbname=nosuchdb"); }, nullptr,
     [](TestHost &) { return QStringLiteral("KLD0102 database \"nosuchdb\" does not exist: "); },
     [](TestHost &) { return "server on socket " + pgSocketFolder() + " port " + pgPort(); }},
    {"missingLibrary", nullptr,
     [](TestHost &host, Connection &connection, ErrorList &errors) {
         return query(connection, errors, "select * from " + host.library("NOLIB") + ".T");
     },
     [](TestHost &host) { return "KLD0204 no such library: " + host.library("NOLIB").toLower(); }, nullptr},
    {"missingLibraryOfAnInsert", nullptr,
     [](TestHost &host, Connection &connection, ErrorList &errors) {
         // The insert goes through PrepareStatement with a parameter marker, not through
         // PrepareQuery as in query(), so it has its own steps and its own case: both ways must
         // name the missing library alike.
         HostComponent component;
         std::shared_ptr<Request> request = component.newRequest();
         std::shared_ptr<DataFormat> format = component.newDataFormat();
         QString sql = "insert into " + host.library("NOLIB") + ".T values (?)";
         const int32_t code = request->Create(connection, *format, errors);
         return code != 0 ? code : request->PrepareStatement("Insrt01", sql, errors);
     },
     [](TestHost &host) { return "KLD0204 no such library: " + host.library("NOLIB").toLower(); }, nullptr},
    {"missingLibraryInTheCatalog", nullptr,
     [](TestHost &host, Connection &connection, ErrorList &errors) {
         return members(connection, errors, host.library("NOLIB"), "T");
     },
     [](TestHost &host) { return "KLD0204 no such library: " + host.library("NOLIB").toLower(); }, nullptr},
    {"missingTable", nullptr,
     [](TestHost &host, Connection &connection, ErrorList &errors) {
         return query(connection, errors, "select * from " + host.library() + ".NOFILE");
     },
     [](TestHost &host) {
         // The server's own wording with its quotes; NOFILE was sent without quotes and so comes
         // back in lower case.
         return "KLD0204 relation \"" + host.library().toLower() + ".nofile\" does not exist";
     },
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Postgres, ReasonFirstTest,
                         ::testing::Combine(::testing::Values(TestHostFactory::postgresql()),
                                            ::testing::ValuesIn(kPostgresCases)),
                         caseName);

// The same server through its ODBC driver, which names no origin of its texts.
const ReasonCase kPostgresOdbcCases[] = {
    {"missingLibrary", nullptr,
     [](TestHost &host, Connection &connection, ErrorList &errors) {
         // The expected text is the same as for the direct PostgreSQL host: which driver carries
         // the call must not show in this message.
         return query(connection, errors, "select * from " + host.library("NOLIB") + ".T");
     },
     [](TestHost &host) { return "KLD0204 no such library: " + host.library("NOLIB").toLower(); }, nullptr},
    {"missingLibraryInTheCatalog", nullptr,
     [](TestHost &host, Connection &connection, ErrorList &errors) {
         return members(connection, errors, host.library("NOLIB"), "T");
     },
     [](TestHost &host) { return "KLD0204 no such library: " + host.library("NOLIB").toLower(); }, nullptr},
    {"missingTable", nullptr,
     [](TestHost &host, Connection &connection, ErrorList &errors) {
         // The reason is given without its number, so this case lets other text stand between the
         // number and the reason, as long as the reason still ends within the first 100
         // characters.
         return query(connection, errors, "select * from " + host.library() + ".NOFILE");
     },
     [](TestHost &host) { return "relation \"" + host.library().toLower() + ".nofile\" does not exist"; },
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(PostgresOdbc, ReasonFirstTest,
                         ::testing::Combine(::testing::Values(TestHostFactory::postgresqlOdbc()),
                                            ::testing::ValuesIn(kPostgresOdbcCases)),
                         caseName);

// The test run's MariaDB server through its ODBC driver, one attribute changed.
QByteArray mariadbSection(const QString &attribute, const QString &value)
{
    QString connection = text(sharedMariadbConnection());
    // Replaces the value where it stands: "SERVER=a;DATABASE=b;UID=c" with DATABASE and nosuchdb
    // becomes "SERVER=a;DATABASE=nosuchdb;UID=c". \1 puts back the semicolon, or nothing at the
    // start. An attribute that the shared connection does not hold is not added, and the text then
    // stays as it was.
    connection.replace(QRegularExpression("(^|;)" + attribute + "=[^;]*"), "\\1" + attribute + "=" + value);
    return "driver = odbc\nconnection = " + connection.toUtf8() + "\n";
}

// The place "[" in missingDatabase means that the first bracket of the message must follow the
// reason: the ODBC prefixes in brackets, which name the components the text came through, have to
// be moved behind it. An unknown data source is reported by the driver manager itself, so its
// place is the manager's prefix and not a driver's.
const ReasonCase kMariadbCases[] = {
    {"noSuchDataSource", [](TestHost &) { return QByteArray("driver = odbc\ndsn = nosuchdsn\n"); }, nullptr,
     [](TestHost &) { return QStringLiteral("Data source name not found"); },
     [](TestHost &) { return QStringLiteral("[unixODBC][Driver Manager] (host system TEST)"); }},
    {"missingDatabase", [](TestHost &) { return mariadbSection("DATABASE", "nosuchdb"); }, nullptr,
     [](TestHost &) { return QStringLiteral("KLD0102 Unknown database 'nosuchdb'"); },
     [](TestHost &) { return QStringLiteral("["); }},
    {"noServerOnTheSocket",
     [](TestHost &host) { return mariadbSection("SOCKET", host.directory() + "/no.sock"); }, nullptr,
     [](TestHost &) { return QStringLiteral("KLD0102 Can't connect to local server through socket"); },
     [](TestHost &) { return QStringLiteral("] (host system TEST)"); }},
    {"missingLibrary", nullptr,
     [](TestHost &host, Connection &connection, ErrorList &errors) {
         // The library's name is expected just as host.library gives it, without the change to
         // lower case that the PostgreSQL tables need.
         return query(connection, errors, "select * from " + host.library("NOLIB") + ".T");
     },
     [](TestHost &host) { return "KLD0204 no such library: " + host.library("NOLIB"); }, nullptr},
    {"missingLibraryInTheCatalog", nullptr,
     [](TestHost &host, Connection &connection, ErrorList &errors) {
         return members(connection, errors, host.library("NOLIB"), "T");
     },
     [](TestHost &host) { return "KLD0204 no such library: " + host.library("NOLIB"); }, nullptr},
    {"missingTable", nullptr,
     [](TestHost &host, Connection &connection, ErrorList &errors) {
         return query(connection, errors, "select * from " + host.library() + ".NOFILE");
     },
     [](TestHost &host) { return "KLD0204 Table '" + host.library() + ".NOFILE' doesn't exist"; }, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Mariadb, ReasonFirstTest,
                         ::testing::Combine(::testing::Values(TestHostFactory::mariadb()),
                                            ::testing::ValuesIn(kMariadbCases)),
                         caseName);

}  // namespace

namespace {

// The longest name PostgreSQL keeps: a place before the reason would push
// the reason out of the box.
const QString kLongName = "CUSTOMER_DELIVERY_ADDRESS_SECOND_LINE_FOR_INVOICES_AND_SHIPPING";

// A value of the only column of a one-row table that has no record image.
struct MisfitCase {
    const char *name;
    const char *codePage;  // nullptr: the configuration's default
    // The column's type, picked for the host under test.
    PerHost<std::string> declared;
    // Written into the INSERT as it stands, so a text brings its own quotes and an expression is
    // allowed.
    PerHost<std::string> value;  // SQL
    // The reason alone; the test adds the number before it and the row and field after it.
    PerHost<std::string> why;
};

void PrintTo(const MisfitCase &c, std::ostream *os)
{
    *os << c.name;
}

// Covers the reading direction: the value is already in the table, and turning it into a record
// must fail.
class ReasonFirstMisfitTest : public HostCaseTest<MisfitCase> {};

TEST_P(ReasonFirstMisfitTest, GetDataGivesTheReasonThenRowAndField)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    const MisfitCase &c = std::get<1>(GetParam());
    // The name has 63 letters, the most PostgreSQL keeps; one more would be cut there and the
    // expected message would no longer match. It is not quoted, so each host folds it in its own
    // way, and the check below asks folded() for the result.
    host->execute("LIB", "CREATE TABLE M (" + kLongName.toStdString() + " " + host->pick(c.declared)
                             + "); INSERT INTO M VALUES(" + host->pick(c.value) + ")");
    if (c.codePage)
        host->useCodePage(c.codePage);
    HostComponent component;
    std::shared_ptr<ErrorList> errors = component.newErrorList();
    std::shared_ptr<Connection> connection = component.newConnection();
    std::shared_ptr<Request> request = component.newRequest();
    std::shared_ptr<DataFormat> format = component.newDataFormat();
    QString system = "TEST", sql = "select * from " + host->library() + ".M";
    // Set before the format is handed to Create, as the other settings of a request must be in
    // place first.
    format->SetPcConversion(1);
    ASSERT_EQ(connection->Open(system, *errors), 0) << messagesOf(*errors).join("\n").toStdString();
    ASSERT_EQ(connection->Connect(*errors), 0) << messagesOf(*errors).join("\n").toStdString();
    ASSERT_EQ(request->Create(*connection, *format, *errors), 0);
    ASSERT_EQ(request->PrepareQuery("Stmt01", sql, *errors), 0)
        << messagesOf(*errors).join("\n").toStdString();
    ASSERT_EQ(request->OpenCursor("Stmt01", "Crsr01", 128, *errors), 0);
    ASSERT_EQ(request->Describe(*errors), 0) << messagesOf(*errors).join("\n").toStdString();
    // The code is not checked, because the subject is what GetData reports. A message left by
    // Fetch would still be noticed, since the list is compared as a whole at the end.
    request->Fetch("Crsr01", *errors);
    // One byte more than DataLength tells, filled with zeros. DataLength is asked after Describe.
    QByteArray data(request->DataLength() + 1, '\0');
    int32_t length = 0, count = 0;
    std::vector<int16_t> indicators;
    // -206 is the counterpart of KLD0206 in the message.
    EXPECT_EQ(request->GetData(data, length, indicators, count, *errors), -206);
    // Compares the whole list, so a second message or a changed word fails. For longerThanItsWidth
    // it reads "KLD0206 value of 6 bytes is longer than 3: row 1, field 1 (...)"; row and field
    // count from 1.
    EXPECT_EQ(messagesOf(*errors), QStringList{"KLD0206 " + text(host->pick(c.why)) + ": row 1, field 1 ("
                                               + host->folded(kLongName) + ")"});
}

// One text on every host.
PerHost<std::string> everywhere(const std::string &text)
{
    // Fills the first two places, SQLite's and PostgreSQL's; the third, which kLineEnd sets for
    // MariaDB, is left to PerHost.
    return {text, text};
}

// A line end in SQL text: SQLite's char(), PostgreSQL's and MariaDB's escapes.
const PerHost<std::string> kLineEnd{"'a' || char(10) || 'b'", "E'a\\nb'", "'a\\nb'"};
// Must be defined before the table that copies it: objects of this kind are initialised in the
// order in which they stand in the file.
const std::string kLineEndWhy = "value holds a line end (CR or LF), which a line of a PC file cannot hold";

// Each value passes the host and fails for one reason only. U+0151 is one character in CHAR(3) but
// has no place in WINDOWS-1252, the default code page here. The letter a, a line feed and b are 3
// characters and fit CHAR(4). Three times U+00E9 is 3 characters for the host but 6 bytes in
// UTF-8, twice the field's 3 bytes.
const MisfitCase kMisfitsOnEveryHost[] = {
    {"noCodeInTheCodePage", nullptr, everywhere("CHAR(3)"), everywhere("'\xc5\x91'"),
     everywhere("character U+0151 has no code in WINDOWS-1252")},
    {"lineEnd", nullptr, everywhere("CHAR(4)"), kLineEnd, everywhere(kLineEndWhy)},
    {"longerThanItsWidth", "UTF-8", everywhere("CHAR(3)"), everywhere("'\xc3\xa9\xc3\xa9\xc3\xa9'"),
     everywhere("value of 6 bytes is longer than 3")},
};

// The same text is expected from every host that allHosts gives, so a case belongs here only if
// all of them accept its type and its value.
INSTANTIATE_TEST_SUITE_P(Misfits, ReasonFirstMisfitTest,
                         ::testing::Combine(allHosts(), ::testing::ValuesIn(kMisfitsOnEveryHost)),
                         hostCaseName<MisfitCase>);

// SQLite keeps what its columns' types would refuse.
const MisfitCase kSqliteMisfits[] = {
    {"tooManyDigits", nullptr, everywhere("DECIMAL(3,0)"), everywhere("12345"),
     everywhere("value 12345 has more digits than DECIMAL(3,0) holds")},
    {"tooManyDecimals", nullptr, everywhere("DECIMAL(5,2)"), everywhere("1.234"),
     everywhere("value 1.234 has more than 2 decimals")},
    {"tooLong", nullptr, everywhere("CHAR(3)"), everywhere("'abcd'"),
     everywhere("value of 4 bytes is longer than 3")},
    {"notADate", nullptr, everywhere("DATE"), everywhere("'yesterday'"),
     everywhere("\"yesterday\" is not a valid date")},
    {"invalidUtf8", nullptr, everywhere("CHAR(3)"), everywhere("CAST(x'61ff' AS TEXT)"),
     everywhere("value is not valid UTF-8")},
};

// In invalidUtf8 the bytes 61 FF are 2 and would fit CHAR(3), so the length cannot be the reason;
// FF occurs nowhere in UTF-8. Likewise 1.234 has 4 digits, within the 5 of DECIMAL(5,2), and fails
// on its third decimal.
INSTANTIATE_TEST_SUITE_P(SqliteMisfits, ReasonFirstMisfitTest,
                         ::testing::Combine(::testing::Values(TestHostFactory::sqlite()),
                                            ::testing::ValuesIn(kSqliteMisfits)),
                         hostCaseName<MisfitCase>);

// Values PostgreSQL holds that have no record image.
const MisfitCase kPostgresMisfits[] = {
    {"notANumber", nullptr, everywhere("DECIMAL(5,2)"), everywhere("'NaN'"),
     everywhere("\"NaN\" is not a number")},
    {"beforeChrist", nullptr, everywhere("DATE"), everywhere("'0044-03-15 BC'"),
     everywhere("\"0044-03-15 BC\" is not a valid date")},
};

// PostgreSQL's numeric type takes NaN even with a precision, and its dates reach back before year
// 1, written with "BC" at the end.
INSTANTIATE_TEST_SUITE_P(PostgresMisfits, ReasonFirstMisfitTest,
                         ::testing::Combine(::testing::Values(TestHostFactory::postgresql()),
                                            ::testing::ValuesIn(kPostgresMisfits)),
                         hostCaseName<MisfitCase>);

}  // namespace

namespace {

// An item of the one column of a table that the request or the host refuses.
struct ItemMisfitCase {
    const char *name;
    const char *codePage;  // nullptr: the configuration's default
    PerHost<std::string> declared;
    // The bytes of the record image, already in the code page of the case and not in UTF-8 by
    // default.
    QByteArray item;
    PerHost<std::string> told;  // the whole message, FIELD standing for the field
};

void PrintTo(const ItemMisfitCase &c, std::ostream *os)
{
    *os << c.name;
}

// Covers the writing direction, the reverse of ReasonFirstMisfitTest: the item comes from the
// caller and must not reach the table.
class ReasonFirstItemTest : public HostCaseTest<ItemMisfitCase> {};

TEST_P(ReasonFirstItemTest, TheReasonThenItemAndField)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    const ItemMisfitCase &c = std::get<1>(GetParam());
    host->execute("LIB", "CREATE TABLE U (" + kLongName.toStdString() + " " + host->pick(c.declared) + ")");
    if (c.codePage)
        host->useCodePage(c.codePage);
    HostComponent component;
    std::shared_ptr<ErrorList> errors = component.newErrorList();
    std::shared_ptr<Connection> connection = component.newConnection();
    std::shared_ptr<Request> request = component.newRequest();
    std::shared_ptr<DataFormat> format = component.newDataFormat();
    std::shared_ptr<ParameterFormat> parameters = component.newParameterFormat();
    QString system = "TEST", sql = "INSERT INTO " + host->library() + ".U VALUES(?)";
    format->SetPcConversion(1);
    ASSERT_EQ(connection->Open(system, *errors), 0) << messagesOf(*errors).join("\n").toStdString();
    ASSERT_EQ(connection->Connect(*errors), 0) << messagesOf(*errors).join("\n").toStdString();
    ASSERT_EQ(request->Create(*connection, *format, *errors), 0);
    // The order matters: the statement is prepared under a name, the parameter format is set, and
    // DescribeParameters then refers to that name. Data is given only after this, when the layout
    // of the item is known.
    ASSERT_EQ(request->PrepareStatement("Insrt01", sql, *errors), 0)
        << messagesOf(*errors).join("\n").toStdString();
    ASSERT_EQ(request->SetParameterFormat(*parameters, *errors), 0);
    ASSERT_EQ(request->DescribeParameters("Insrt01", *errors), 0)
        << messagesOf(*errors).join("\n").toStdString();
    // The added zero byte ends the buffer and is not part of the item: "abc" fills 4 bytes here,
    // yet the message expected for wrongLength speaks of 3.
    QByteArray row = c.item + '\0';
    std::vector<int16_t> indicators(36001);
    // An item may be refused when it is handed over or only when the statement runs, and both are
    // right. Execute is tried only after SetParameterData took the item; either way the one
    // message below must be left.
    if (request->SetParameterData(row, indicators, *errors) == 0)
        EXPECT_LT(request->Execute("Insrt01", *errors), 0);
    const QString field = "field 1 (" + host->folded(kLongName) + ")";
    // FIELD is replaced by the field's number and name as the host folds it. The text of
    // wrongLength has no FIELD, since a wrong length concerns the whole item and no single field.
    EXPECT_EQ(messagesOf(*errors).join("\n").toStdString(),
              text(host->pick(c.told)).replace("FIELD", field).toStdString());
}

// DECIMAL(5,2) takes 7 bytes in the image: sign, 3 digits, point, 2 decimals. "+00x.00" and "
// 1.234" both have 7, so they pass the length check and fail on their content. Byte 0x81 is
// unassigned in WINDOWS-1252. 0xE9 opens a sequence of three bytes in UTF-8, but a space follows;
// its position, 3, counts from 1.
const ItemMisfitCase kItemMisfitsOnEveryHost[] = {
    {"wrongLength", nullptr, everywhere("CHAR(4)"), "abc",
     everywhere("KLD0105 item is 3 bytes, the row image takes 4: item 1")},
    {"numberThatDoesNotParse", nullptr, everywhere("DECIMAL(5,2)"), "+00x.00",
     everywhere("KLD0105 \"+00x.00\" is not a number: item 1, FIELD")},
    {"surplusDecimals", nullptr, everywhere("DECIMAL(5,2)"), "  1.234",
     everywhere("KLD0105 value 1.234 has more digits than DECIMAL(5,2) holds: item 1, FIELD")},
    {"byteWithoutACharacter", "WINDOWS-1252", everywhere("CHAR(4)"), "ab\x81 ",
     everywhere("KLD0105 byte 0x81 has no character in WINDOWS-1252: item 1, FIELD")},
    {"invalidUtf8", "UTF-8", everywhere("CHAR(4)"), "ab\xE9 ",
     everywhere("KLD0105 byte 0xE9 at byte 3 is not valid UTF-8: item 1, FIELD")},
};

INSTANTIATE_TEST_SUITE_P(Items, ReasonFirstItemTest,
                         ::testing::Combine(allHosts(), ::testing::ValuesIn(kItemMisfitsOnEveryHost)),
                         hostCaseName<ItemMisfitCase>);

// SQLite keeps no precision of a time's fraction.
const ItemMisfitCase kItemMisfitsOfServers[] = {
    {"fractionTooFine",
     nullptr,
     {"", "TIMESTAMP(0)", "DATETIME(0)"},
     "2026-12-31 23:59:59.600000",
     everywhere("KLD0105 \"2026-12-31 23:59:59.600000\" has a finer fraction of a second than the field's 0 "
                "digits: item 1, FIELD")},
};

// SQLite is left out, and its type in the table is an empty string, so adding it to this list
// would need a type first.
INSTANTIATE_TEST_SUITE_P(ServerItems, ReasonFirstItemTest,
                         ::testing::Combine(::testing::Values(TestHostFactory::postgresql(),
                                                              TestHostFactory::postgresqlOdbc(),
                                                              TestHostFactory::mariadb()),
                                            ::testing::ValuesIn(kItemMisfitsOfServers)),
                         hostCaseName<ItemMisfitCase>);

// What each host's own driver refuses of an item that parsed.
const ItemMisfitCase kSqliteItemMisfits[] = {
    {"moreDigitsThanKeptExactly", nullptr, everywhere("DECIMAL(17,2)"), "+012345678901234.56",
     everywhere("KLD0206 value 12345678901234.56 has more digits than the host keeps exactly (15): item 1, "
                "FIELD")},
};

// Without its leading zero the item's value 12345678901234.56 has 16 digits: it fits DECIMAL(17,2)
// but is one digit over the 15 that the message names.
INSTANTIATE_TEST_SUITE_P(SqliteItems, ReasonFirstItemTest,
                         ::testing::Combine(::testing::Values(TestHostFactory::sqlite()),
                                            ::testing::ValuesIn(kSqliteItemMisfits)),
                         hostCaseName<ItemMisfitCase>);

// The length 4 must be given: made from the literal alone, the QByteArray would end at the zero
// byte, and the item would be refused for its length instead. Text parameters of libpq end at a
// zero byte too, so the server would get just "a".
const ItemMisfitCase kPostgresItemMisfits[] = {
    {"zeroByte", nullptr, everywhere("CHAR(4)"), QByteArray("a\0b ", 4),
     everywhere("KLD0206 a zero byte cannot be sent as text: item 1, FIELD")},
};

INSTANTIATE_TEST_SUITE_P(PostgresItems, ReasonFirstItemTest,
                         ::testing::Combine(::testing::Values(TestHostFactory::postgresql()),
                                            ::testing::ValuesIn(kPostgresItemMisfits)),
                         hostCaseName<ItemMisfitCase>);

}  // namespace
