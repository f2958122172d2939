// systems.conf: systems in the file's order, each fault named by file and
// line, passwords in a conninfo refused without echoing them, the default LOCAL.
#include "hostsystems.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace keldor {
namespace {

// Stands in for the configuration's path. It ends up in each fault's text, and its folder is the
// base of relative paths, so hosts/zeta is expected as /conf/hosts/zeta.
const QString kSource = QStringLiteral("/conf/systems.conf");

// Takes plain literals for the tests that need no QByteArray of their own. The conversion stops at
// the first NUL, so a text with a NUL in it cannot be tested through here.
bool parse(const char *text, std::vector<HostSystem> &systems, QString &error)
{
    return HostSystems::parse(QByteArray(text), kSource, systems, error);
}

// The fault of the file as a whole, else the first faulty section's.
QString firstFault(const QByteArray &text)
{
    std::vector<HostSystem> systems;
    QString error;
    // Faults come back in two ways. False means the file as a whole failed and error says why; a
    // faulty section still gives true and keeps its reason in its own HostSystem, which is why the
    // loop below has to look at each one.
    if (!HostSystems::parse(text, kSource, systems, error))
        return error;
    for (const HostSystem &system : systems) {
        if (!system.usable())
            return system.fault;
    }
    // Without a fault the result is a null string, which equals none of the expected texts, so a
    // malformed input that is accepted fails its test.
    return {};
}

TEST(HostSystemsParse, KeepsTheFilesOrder)
{
    // One text mixes a UTF-8 byte order mark, CRLF and LF line ends, both comment signs, blanks
    // around the equals sign and keys in upper and lower case. The escape \xBF ends only because
    // the semicolon is no hex digit; a letter from a to f or a digit right after it would be taken
    // into the escape.
    const char *text = "\xEF\xBB\xBF; host systems\r\n"
                       "\r\n"
                       "[ZETA]\r\n"
                       "Driver = SQLite\r\n"
                       "PATH=hosts/zeta\r\n"
                       "# the office server\n"
                       "[Alpha]\n"
                       "driver = postgresql\n"
                       "conninfo = service=alpha sslmode=require\n"
                       "codepage = ISO-8859-15\n";
    std::vector<HostSystem> systems;
    QString error;
    ASSERT_TRUE(parse(text, systems, error)) << error.toStdString();
    ASSERT_EQ(systems.size(), 2u);
    EXPECT_EQ(systems[0].name, "ZETA");
    // The driver's name is folded to lower case, while the section names ZETA and Alpha keep the
    // case they have in the file.
    EXPECT_EQ(systems[0].driver, "sqlite");
    // The key stands in the file as PATH and is found as path; its relative value is taken from
    // the folder of kSource.
    EXPECT_EQ(systems[0].value("path"), "/conf/hosts/zeta");
    // ZETA sets no codepage, so this is the default.
    EXPECT_EQ(systems[0].codePage, "WINDOWS-1252");
    EXPECT_EQ(systems[1].name, "Alpha");
    EXPECT_EQ(systems[1].driver, "postgresql");
    EXPECT_EQ(systems[1].value("conninfo"), "service=alpha sslmode=require");
    EXPECT_EQ(systems[1].codePage, "ISO-8859-15");
    // Systems read from a file are not samples; the flag belongs to the LOCAL that load adds by
    // itself.
    EXPECT_FALSE(systems[0].sample || systems[1].sample);
}

TEST(HostSystemsParse, TakesUtf8InItsUsualSpellings)
{
    // UTF-8 is accepted although it is no single-byte code page, the reason for which UTF-16 is
    // refused in the fault cases below. Case, the hyphen and an underscore in its place make no
    // difference.
    for (const char *name : {"UTF-8", "utf8", "Utf-8", "UTF_8"}) {
        SCOPED_TRACE(name);
        std::vector<HostSystem> systems;
        QString error;
        const QByteArray text = QByteArray("[U]\ndriver=sqlite\npath=/x\ncodepage = ") + name + "\n";
        ASSERT_TRUE(HostSystems::parse(text, kSource, systems, error)) << error.toStdString();
        ASSERT_EQ(systems.size(), 1u);
        EXPECT_TRUE(systems[0].usable()) << systems[0].fault.toStdString();
        // The spelling of the file is kept as it is: utf8 stays utf8 and does not become UTF-8.
        EXPECT_EQ(systems[0].codePage, name);
    }
}

TEST(HostSystemsParse, AbsolutePathAndNoSections)
{
    std::vector<HostSystem> systems;
    QString error;
    ASSERT_TRUE(parse("[S]\ndriver=sqlite\npath=/srv/hosts/../s\n", systems, error));
    // The path is absolute, so /conf plays no part, and the .. takes hosts away: /srv/hosts/../s
    // becomes /srv/s.
    EXPECT_EQ(systems.at(0).value("path"), "/srv/s");

    // The vector still holds system S from the parse above, so finding it empty also shows that
    // parse drops what an earlier call left there. A file without sections is no fault.
    for (const char *text : {"", "; nothing yet\n\n# still nothing\n"}) {
        EXPECT_TRUE(parse(text, systems, error));
        EXPECT_TRUE(systems.empty());
    }
}

// A configuration text and the whole message expected for it, compared letter by letter.
struct FaultCase {
    const char *text;
    const char *error;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FaultCase. Without it a failing case would be shown as the raw bytes of two pointers instead of
// its message.
void PrintTo(const FaultCase &c, std::ostream *out)
{
    *out << c.error;
}

class HostSystemsFaults : public testing::TestWithParam<FaultCase> {};

// The reason comes first; the system, file and line after it.
TEST_P(HostSystemsFaults, NameFileAndLine)
{
    EXPECT_EQ(firstFault(GetParam().text), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, HostSystemsFaults,
    testing::Values(
        FaultCase{
            "[A]\ndriver sqlite\n",
            "not a [section], a key = value line or a comment (host system A, /conf/systems.conf, line 2)"},
        FaultCase{
            "[A]\npostgresql://u:s3cret@h/db?x=1\n",
            "not a [section], a key = value line or a comment (host system A, /conf/systems.conf, line 2)"},
        FaultCase{"[A]\ndriver=sqlite\n\nColour = red\n",
                  "unknown key \"Colour\" (host system A, /conf/systems.conf, line 4)"},
        FaultCase{"driver=sqlite\n[A]\n",
                  "key \"driver\" stands before any [section] (/conf/systems.conf, line 1)"},
        FaultCase{"[A]\ndriver=sqlite\n[B]\n",
                  "driver sqlite needs a path (host system A, /conf/systems.conf, line 1)"},
        FaultCase{"[A]\ndriver=postgresql\n",
                  "driver postgresql needs a conninfo (host system A, /conf/systems.conf, line 1)"},
        FaultCase{"[A]\npath=/x\n",
                  "no driver (sqlite or postgresql or odbc) (host system A, /conf/systems.conf, line 1)"},
        FaultCase{"[A]\ndriver=oracle\n", "unknown driver \"oracle\"; use sqlite or postgresql or odbc (host "
                                          "system A, /conf/systems.conf, line 2)"},
        FaultCase{"[A]\ndriver=sqlite\npath=/x\n[a]\n",
                  "host system a is named twice (/conf/systems.conf, line 4)"},
        FaultCase{"[A]\ndriver=sqlite\nDRIVER=sqlite\n",
                  "key driver is given twice (host system A, /conf/systems.conf, line 3)"},
        FaultCase{"[A]\npath =\n", "key path has no value (host system A, /conf/systems.conf, line 2)"},
        FaultCase{"[ ]\n", "a section needs a name (/conf/systems.conf, line 1)"},
        FaultCase{"[A]\ncodepage=UTF-16\n", "code page \"UTF-16\" is not a single-byte code page (host "
                                            "system A, /conf/systems.conf, line 2)"},
        FaultCase{
            "[A]\ncodepage=IBM037\n",
            "code page \"IBM037\" does not keep ASCII as it is (byte 0x04), which the blanks, digits and "
            "line ends of a PC file need (host system A, /conf/systems.conf, line 2)"},
        FaultCase{"[A]\ndriver=sqlite\npath=/x\nconninfo=service=a\n",
                  "conninfo does not belong to driver sqlite (host system A, /conf/systems.conf, line 4)"},
        FaultCase{"[A]\ndriver=postgresql\nconninfo=service=a\npath=/x\n",
                  "path does not belong to driver postgresql (host system A, /conf/systems.conf, line 4)"},
        FaultCase{"[A]\ndriver=sqlite\npath=/x\ntextwidth=0\n",
                  "textwidth 0 is not a number of 1 to 32000 (host system A, /conf/systems.conf, line 4)"},
        FaultCase{
            "[A]\ndriver=postgresql\nconninfo=service=a\ntextwidth=32001\n",
            "textwidth 32001 is not a number of 1 to 32000 (host system A, /conf/systems.conf, line 4)"},
        FaultCase{"[A]\ndriver=sqlite\npath=/x\ntextwidth=+5\n",
                  "textwidth +5 is not a number of 1 to 32000 (host system A, /conf/systems.conf, line 4)"},
        FaultCase{"[A]\ndriver=sqlite\npath=/x\ntextwidth=wide\n",
                  "textwidth wide is not a number of 1 to 32000 (host system A, /conf/systems.conf, line 4)"},
        FaultCase{"[A]\ndriver=odbc\n",
                  "driver odbc needs a dsn or a connection (host system A, /conf/systems.conf, line 1)"},
        FaultCase{
            "[A]\ndriver=odbc\ndsn=sales\nconnection=DRIVER=x\n",
            "driver odbc takes a connection or a dsn, not both (host system A, /conf/systems.conf, line 3)"},
        FaultCase{"[A]\ndriver=odbc\ndsn=DSN=sales;UID=u\n",
                  "dsn names a data source of odbc.ini; a connection string goes in connection (host system "
                  "A, /conf/systems.conf, line 3)"},
        FaultCase{"[A]\ndriver=odbc\ndsn={sales}\n",
                  "dsn {sales} holds {, which no data source name may hold (host system A, "
                  "/conf/systems.conf, line 3)"},
        FaultCase{"[A]\ndriver=odbc\ndsn=sales;east\n",
                  "dsn sales;east holds ;, which no data source name may hold (host system A, "
                  "/conf/systems.conf, line 3)"},
        FaultCase{
            "[A]\ndriver=odbc\nconnection=DRIVER={x;SERVER=db\n",
            "connection has a value in braces that does not end (host system A, /conf/systems.conf, line 3)"},
        FaultCase{"[A]\ndriver=odbc\ndsn=sales\nconninfo=service=a\n",
                  "conninfo does not belong to driver odbc (host system A, /conf/systems.conf, line 4)"}));

class HostSystemsOdbcPassword : public testing::TestWithParam<const char *> {};

TEST_P(HostSystemsOdbcPassword, IsRefusedAndNeverEchoed)
{
    // The connection is the third line of the text, which is the line number expected below.
    const QByteArray text = QByteArray("[PROD]\ndriver = odbc\nconnection = ") + GetParam();
    // Comparing the whole message also proves that no part of the connection is quoted in it.
    EXPECT_EQ(firstFault(text), "a password in connection is refused; keep it in the data source of odbc.ini "
                                "(host system PROD, "
                                    + kSource + ", line 3)");
}

// Keys count in either case and with blanks around them, and both PWD and Password are caught. In
// the last form }} is a brace inside the braced value, so the driver's value runs on to a;b};PWD=x
// and the true password is the PWD after UID.
INSTANTIATE_TEST_SUITE_P(Forms, HostSystemsOdbcPassword,
                         testing::Values("DRIVER={MariaDB Unicode};SERVER=db;UID=u;PWD=s3cret",
                                         "DSN=sales; pwd = s3cret", "Password=s3cret;DSN=sales",
                                         "DRIVER={a;b}};PWD=x};UID=u;PWD=s3cret"));

TEST(HostSystemsOdbc, TakesADataSourceOrAConnectionString)
{
    std::vector<HostSystem> systems;
    QString error;
    // Neither part of B is a password: PWDX is a different key from PWD, and p=1 stands inside
    // braces. The check must compare whole keys and respect braces, or this string would be
    // refused.
    ASSERT_TRUE(HostSystems::parse(
        "[A]\ndriver=odbc\ndsn=sales\n[B]\ndriver=odbc\nconnection=DRIVER={x};PWDX={p=1}\n", kSource, systems,
        error))
        << error.toStdString();
    EXPECT_EQ(systems.at(0).value(QStringLiteral("dsn")), QStringLiteral("sales"));
    // The connection string is kept as written, braces included.
    EXPECT_EQ(systems.at(1).value(QStringLiteral("connection")), QStringLiteral("DRIVER={x};PWDX={p=1}"));
}

// A fault spoils its own section alone: the rest of it is skipped, the
// sections after it are read, and its row never shows a value.
TEST(HostSystemsParse, AFaultySectionStandsAloneInTheList)
{
    std::vector<HostSystem> systems;
    QString error;
    ASSERT_TRUE(
        parse("[A]\ndriver=sqlite\npath=/a\n"
              "[BAD]\ndriver=postgresql\nconninfo=password=s3cret\npostgresql://u:s3cret@h\ncolour=red\n"
              "[C]\ndriver=sqlite\npath=/c\n"
              "[ ]\ndriver=sqlite\n"
              "[c]\ndriver=sqlite\npath=/c2\n"
              "[D]\ndriver=sqlite\n",
              systems, error))
        << error.toStdString();
    // The two texts of one fault: faultRow is the short form for the list, with the system's name
    // in front and neither file nor line, and fault is the full sentence with the place.
    struct Row {
        const char *name;
        const char *faultRow;  // empty: usable
        const char *fault;
    };
    const Row rows[] = {
        {"A", "", ""},
        {"BAD", "BAD: a password in conninfo is refused",
         "a password in conninfo is refused; use the PostgreSQL password file or a service file (host system "
         "BAD, /conf/systems.conf, line 6)"},
        {"C", "", ""},
        {"", "a section needs a name", "a section needs a name (/conf/systems.conf, line 12)"},
        {"c", "c: named twice", "host system c is named twice (/conf/systems.conf, line 14)"},
        {"D", "D: driver sqlite needs a path",
         "driver sqlite needs a path (host system D, /conf/systems.conf, line 17)"},
    };
    // Fatal on purpose: with fewer systems than rows the loop would read past the end of the
    // vector.
    ASSERT_EQ(systems.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const HostSystem &system = systems[i];
        EXPECT_EQ(system.name, rows[i].name);
        EXPECT_EQ(system.faultRow, rows[i].faultRow);
        EXPECT_EQ(system.fault, rows[i].fault);
        // An empty faultRow begins with its closing NUL, so the negation gives true exactly for
        // the rows that expect a usable system.
        EXPECT_EQ(system.usable(), !*rows[i].faultRow);
        EXPECT_FALSE(system.fault.contains("s3cret") || system.faultRow.contains("s3cret"));
    }
    // The later [c] is refused as a doubled name and must not overwrite the first: the path stays
    // /c and does not become /c2.
    EXPECT_EQ(systems[2].value("path"), "/c");
}

TEST(HostSystemsParse, TextWidthIsOptionalForEveryDriver)
{
    std::vector<HostSystem> systems;
    QString error;
    // 32000 and 1 are the two ends of the permitted range; the fault cases above cover 0 and
    // 32001, just outside it.
    ASSERT_TRUE(parse("[A]\ndriver=sqlite\npath=/x\ntextwidth = 32000\n"
                      "[B]\ndriver=postgresql\nconninfo=service=b\ntextwidth=1\n"
                      "[C]\ndriver=sqlite\npath=/x\n",
                      systems, error))
        << error.toStdString();
    ASSERT_EQ(systems.size(), 3u);
    EXPECT_EQ(systems[0].textWidth(), 32000);
    EXPECT_EQ(systems[1].textWidth(), 1);
    // Zero means that no textwidth was given. It cannot be confused with a value from a file,
    // since textwidth=0 is a fault.
    EXPECT_EQ(systems[2].textWidth(), 0);
}

class HostSystemsPassword : public testing::TestWithParam<const char *> {};

TEST_P(HostSystemsPassword, IsRefusedAndNeverEchoed)
{
    const QByteArray text = QByteArray("[PROD]\ndriver = postgresql\nconninfo = ") + GetParam();
    EXPECT_EQ(firstFault(text), "a password in conninfo is refused; use the PostgreSQL password file or a "
                                "service file (host system PROD, "
                                    + kSource + ", line 3)");
}

// The forms cover keyword strings, both URL schemes and the places where a password can hide. A
// percent escape in a key counts, as %70assword decodes to password, and so does a connection
// string nested in dbname. A blank or quote in a URL's password must not keep it from being
// recognised. libpq allows blanks after the equals sign, so the last form has a password too.
INSTANTIATE_TEST_SUITE_P(
    Forms, HostSystemsPassword,
    testing::Values("host=db user=u password=s3cret", "host=db PASSWORD = 's3cret'", "password\t=s3cret",
                    "sslpassword=s3cret", "postgresql://u:s3cret@db/sales", "postgres://u:s3cret@db:5432",
                    "postgresql://u@db/sales?password=s3cret",
                    "postgresql://u@db/sales?sslmode=require&%70assword=s3cret",
                    "dbname=postgresql://u:s3cret@db/sales", "postgresql://tarnwell:sec'ret@/db?host=/run/pg",
                    "postgresql://tarnwell:sec ret@/db?host=/run/pg", "postgresql://u:s%65cret@db",
                    "postgresql:///db?host=/run/pg&password=s3cret", "postgres://u@db?sslpassword=s3cret",
                    "host=db password='s3 cret'", "dbname='host=db password=s3cret'",
                    "host=db password= user=u"));

// What libpq cannot parse is refused without naming what it could not read.
TEST(HostSystemsConninfo, UnreadableIsRefusedAndNeverEchoed)
{
    // Three ways to be unreadable: a word without an equals sign, a quote that does not close and
    // a bracketed host that does not end. The stray word might be part of a secret, so the message
    // quotes nothing.
    for (const char *conninfo : {"host=db sesame", "host='db", "postgresql://[db/x"}) {
        EXPECT_EQ(firstFault(QByteArray("[PROD]\ndriver=postgresql\nconninfo=") + conninfo),
                  "conninfo is not a connection string that PostgreSQL can read (host system PROD, " + kSource
                      + ", line 3)")
            << conninfo;
    }
}

TEST(HostSystemsPassword, PortsAndUsersAreFine)
{
    std::vector<HostSystem> systems;
    QString error;
    EXPECT_TRUE(
        parse("[A]\ndriver=postgresql\nconninfo=postgresql://u@db:5432/sales?passfile=/p\n", systems, error))
        << error.toStdString();
}

// Points the configuration at a temporary folder and restores the environment.
class HostSystemsLoad : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // All four variables are saved before the first is changed, HOME included, which only some
        // tests set. qgetenv gives a null array for an unset variable and an empty one for a
        // variable set to nothing.
        for (const char *name : names)
            saved.push_back(qgetenv(name));
        // KELDOR_SYSTEMS goes before the XDG folder, so a value from the developer's own
        // environment would lead the tests to another file.
        qunsetenv("KELDOR_SYSTEMS");
        qputenv("XDG_CONFIG_HOME", folder.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", folder.filePath("data").toUtf8());
    }
    void TearDown() override
    {
        for (size_t i = 0; i < std::size(names); ++i) {
            // Asks for null and not for empty, so that a variable that was unset is unset again
            // and one that was empty comes back empty.
            if (saved[i].isNull())
                qunsetenv(names[i]);
            else
                qputenv(names[i], saved[i]);
        }
    }

    // Writes a file below the temporary folder, making its parent folders, and returns its full
    // path. An existing file is replaced, which the tests that loop over cases rely on.
    QString write(const QString &relative, const QByteArray &text)
    {
        const QString path = folder.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // ASSERT_TRUE cannot be used here: it returns without a value, and this method returns a
        // QString.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        // The file is closed as the method returns, which flushes it, so a load afterwards sees
        // the whole text.
        return path;
    }

    static constexpr const char *names[] = {"KELDOR_SYSTEMS", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "HOME"};
    // Holds one value for each entry of names, in the same order; TearDown pairs them by index.
    std::vector<QByteArray> saved;
    // Removed with its contents when the fixture is destroyed. Each test has a fixture of its own,
    // so no file is carried over to the next.
    QTemporaryDir folder;
    std::vector<HostSystem> systems;
    QString error;
};

TEST_F(HostSystemsLoad, WithoutAFileThereIsLocal)
{
    EXPECT_EQ(HostSystems::configPath(), folder.filePath("config/keldor/systems.conf"));
    // A missing file is no error: load succeeds and the list holds the built-in LOCAL alone.
    ASSERT_TRUE(HostSystems::load(systems, error));
    ASSERT_EQ(systems.size(), 1u);
    EXPECT_EQ(systems[0].name, "LOCAL");
    EXPECT_EQ(systems[0].driver, "sqlite");
    EXPECT_EQ(systems[0].value("path"), folder.filePath("data/keldor/LOCAL"));
    EXPECT_EQ(systems[0].codePage, "WINDOWS-1252");
    EXPECT_TRUE(systems[0].sample);
}

TEST_F(HostSystemsLoad, DefaultsUnderHome)
{
    qputenv("HOME", folder.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    // A relative XDG path counts as unset, as the XDG specification asks, so the data folder falls
    // back to .local/share under HOME, just as the unset configuration folder falls back to
    // .config.
    qputenv("XDG_DATA_HOME", "relative/is/ignored");
    EXPECT_EQ(HostSystems::configPath(), folder.filePath(".config/keldor/systems.conf"));
    EXPECT_EQ(HostSystems::defaultLocalPath(), folder.filePath(".local/share/keldor/LOCAL"));
}

TEST_F(HostSystemsLoad, ReadsTheConfiguredFileWithPathsBesideIt)
{
    write("config/keldor/systems.conf", "[MAIN]\ndriver=sqlite\npath=main\n");
    ASSERT_TRUE(HostSystems::load(systems, error)) << error.toStdString();
    ASSERT_EQ(systems.size(), 2u);
    // A relative path starts at the folder of systems.conf and not at the working directory of the
    // process.
    EXPECT_EQ(systems[0].value("path"), folder.filePath("config/keldor/main"));
    EXPECT_EQ(systems[1].name, "LOCAL");

    const QString other = write("elsewhere.conf", "[TEST]\ndriver=sqlite\npath=t\n");
    // The first file is still in place, so finding TEST in front shows that the variable overrides
    // it.
    qputenv("KELDOR_SYSTEMS", other.toUtf8());
    EXPECT_EQ(HostSystems::configPath(), other);
    ASSERT_TRUE(HostSystems::load(systems, error));
    EXPECT_EQ(systems.at(0).name, "TEST");
}

// LOCAL is always there, last, unless a section of the file takes its name.
TEST_F(HostSystemsLoad, LocalStaysUnlessASectionHasItsName)
{
    struct Case {
        const char *text;
        QStringList names;
        bool localIsTheSample;
    };
    // In the first case B has no path and is faulty, yet it keeps its row and LOCAL follows it. In
    // the second, local takes the name although its case differs. In the third the section named
    // LOCAL is faulty itself and still holds the name, so the sample does not step in and hide the
    // fault.
    const Case cases[] = {
        {"[A]\ndriver=sqlite\npath=a\n[B]\ndriver=sqlite\n", {"A", "B", "LOCAL"}, true},
        {"[A]\ndriver=sqlite\npath=a\n[local]\ndriver=sqlite\npath=mine\n", {"A", "local"}, false},
        {"[LOCAL]\ndriver=oracle\n", {"LOCAL"}, false},
    };
    for (const Case &c : cases) {
        write("config/keldor/systems.conf", c.text);
        ASSERT_TRUE(HostSystems::load(systems, error)) << error.toStdString();
        QStringList names;
        for (const HostSystem &system : systems)
            names << system.name;
        EXPECT_EQ(names, c.names) << c.text;
        // Looks at the last system alone, since the sample, where there is one, comes after those
        // of the file.
        EXPECT_EQ(systems.back().sample, c.localIsTheSample) << c.text;
        if (c.localIsTheSample)
            EXPECT_EQ(systems.back().value("path"), folder.filePath("data/keldor/LOCAL"));
    }
}

// Only a leading ~ or ~/ is the home folder; other paths are taken from the
// configuration's folder.
TEST_F(HostSystemsLoad, ATildeInAPathIsTheHomeFolder)
{
    const QString home = folder.filePath("home");
    qputenv("HOME", home.toUtf8());
    struct Case {
        const char *path;
        QString expected;
    };
    // Home paths are tidied as well: ~/hosts/../keldor loses hosts, and ~/ loses its slash. ~other
    // is not looked up as another user's home but is an ordinary relative name, and a tilde
    // further on in a path is a plain character.
    const Case cases[] = {
        {"~", home},
        {"~/hosts/../keldor", home + "/keldor"},
        {"~/", home},
        {"~other/hosts", folder.filePath("config/keldor/~other/hosts")},
        {"hosts/~/x", folder.filePath("config/keldor/hosts/~/x")},
        {"/srv/~", "/srv/~"},
    };
    for (const Case &c : cases) {
        write("config/keldor/systems.conf", QByteArray("[A]\ndriver=sqlite\npath=") + c.path + "\n");
        ASSERT_TRUE(HostSystems::load(systems, error)) << error.toStdString();
        EXPECT_EQ(systems.at(0).value("path"), c.expected) << c.path;
    }
    EXPECT_EQ(expandHome("~"), home);
    EXPECT_EQ(expandHome("~/a"), home + "/a");
    // expandHome by itself leaves other paths untouched, even relative ones; it is not what places
    // them in the configuration's folder.
    EXPECT_EQ(expandHome("a/~"), "a/~");
}

TEST_F(HostSystemsLoad, FaultsNameTheFile)
{
    // The nonsense stands before the first section, so no system can carry the fault and the whole
    // load fails. Inside [A] it would have spoilt only that row.
    const QString path = write("bad.conf", "\nnonsense\n[A]\n");
    qputenv("KELDOR_SYSTEMS", path.toUtf8());
    EXPECT_FALSE(HostSystems::load(systems, error));
    EXPECT_EQ(error, "not a [section], a key = value line or a comment (" + path + ", line 2)");

    qputenv("KELDOR_SYSTEMS", folder.path().toUtf8());
    EXPECT_FALSE(HostSystems::load(systems, error));
    // With no text read there is no line to name, so only the path stands in the brackets.
    EXPECT_EQ(error, "cannot read the host systems file: it is a folder (" + folder.path() + ")");
}

// A device, a FIFO or a huge file would hang the start or take all memory.
TEST_F(HostSystemsLoad, OnlyARegularFileOfAtMostOneMebibyteIsRead)
{
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so a load that
    // did this would hang the test instead of failing it.
    const QString fifo = folder.filePath("fifo.conf");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Exactly 1 MiB: two characters of "; ", 1048573 of x and one line end make 1048576. The file
    // over gets one more line end and is a single byte too large, which pins the limit from both
    // sides.
    const QByteArray comment = "; " + QByteArray(1024 * 1024 - 3, 'x') + "\n";
    const QString atLimit = write("limit.conf", comment);
    const QString over = write("over.conf", comment + "\n");
    struct Case {
        QString path;
        QString reason;
    };
    // /dev/zero never ends and reports no size of its own, so a limit on the reported size alone
    // would not stop it; the kind of file has to be checked too.
    const Case cases[] = {
        {QStringLiteral("/dev/zero"), QStringLiteral("it is not a regular file")},
        {fifo, QStringLiteral("it is not a regular file")},
        {over, QStringLiteral("it is larger than 1 MiB")},
    };
    for (const Case &c : cases) {
        qputenv("KELDOR_SYSTEMS", c.path.toUtf8());
        EXPECT_FALSE(HostSystems::load(systems, error)) << c.path.toStdString();
        EXPECT_EQ(error, "cannot read the host systems file: " + c.reason + " (" + c.path + ")");
    }
    qputenv("KELDOR_SYSTEMS", atLimit.toUtf8());
    EXPECT_TRUE(HostSystems::load(systems, error)) << error.toStdString();
    // The file at the limit is one long comment without a section, so LOCAL is all there is.
    ASSERT_EQ(systems.size(), 1u);
    EXPECT_EQ(systems[0].name, "LOCAL");
}

// Whoever may write systems.conf may point a system at a server of theirs,
// and whoever may write a library folder may put a library of theirs in it:
// such a file is the list's one row, such a folder its system's.
TEST_F(HostSystemsLoad, AFileOrALibraryFolderOthersMayWriteIsRefused)
{
    const QString shared = folder.filePath("shared");
    const QString own = folder.filePath("own");
    ASSERT_TRUE(QDir().mkpath(shared) && QDir().mkpath(own));
    // The mode is set by chmod because the process's umask would take bits away from a newly made
    // folder.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0755), 0);
    const QString path =
        write("systems.conf", "[A]\ndriver = sqlite\npath = shared\n[B]\ndriver = sqlite\npath = own\n");
    qputenv("KELDOR_SYSTEMS", path.toUtf8());

    // 0666 opens the file to group and others, 0620 to the group only and 0602 to others only, so
    // either write bit by itself must be enough for a refusal.
    for (const mode_t mode : {0666, 0620, 0602}) {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        EXPECT_FALSE(HostSystems::load(systems, error));
        // The mode is printed in octal after a fixed 0, so 0620 appears as 0620. Both values go
        // into one call of arg, so a percent sign in the path cannot be mistaken for a
        // placeholder.
        EXPECT_EQ(error, QStringLiteral("host systems file refused: other users may write it (mode 0%1) (%2)")
                             .arg(QString::number(mode, 8), path));
    }
    // Root may change any file; another user only one that root gave them.
    if (::geteuid() == 0) {
        // Gives the file a mode that passes, so that its owner is the only reason left for the
        // refusal.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        EXPECT_FALSE(HostSystems::load(systems, error));
        EXPECT_TRUE(error.startsWith("host systems file refused: it belongs to another user ("))
            << error.toStdString();
        // Hands the file back to root; otherwise the load further down would still be refused for
        // its owner.
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 0, 0), 0);
    }

    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    ASSERT_TRUE(HostSystems::load(systems, error)) << error.toStdString();
    ASSERT_EQ(systems.size(), 3u);
    EXPECT_EQ(systems[0].faultRow,
              "A: library folder refused: other users may write it (mode 0777): " + shared);
    EXPECT_EQ(systems[0].fault, "library folder refused: other users may write it (mode 0777): " + shared
                                    + " (host system A, " + path + ", line 3)");
    EXPECT_TRUE(systems[1].usable()) << systems[1].fault.toStdString();
    // LOCAL's folder has not been made at this point, and a folder that does not exist is no
    // fault.
    EXPECT_TRUE(systems[2].usable()) << systems[2].fault.toStdString();

    // LOCAL's folder too, made or not.
    const QString local = folder.filePath("data/keldor/LOCAL");
    ASSERT_TRUE(QDir().mkpath(local));
    // The sticky bit keeps users from removing each other's files in a folder, but not from adding
    // new ones, so mode 1777 is refused like 0777.
    ASSERT_EQ(::chmod(QFile::encodeName(local).constData(), 01777), 0);
    ASSERT_TRUE(HostSystems::load(systems, error)) << error.toStdString();
    EXPECT_EQ(systems[2].faultRow,
              "LOCAL: library folder refused: other users may write it (mode 1777): " + local);
}

}  // namespace
}  // namespace keldor
