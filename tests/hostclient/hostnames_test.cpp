// The catalog names the window completes LIBRARY.FILE texts with, on every
// host: the libraries, then a library's files, sorted, and only names the
// host reads unquoted; an unknown library or system lists nothing.
#include "hostnames.h"
#include "testhosts.h"

#include <gtest/gtest.h>

namespace {

class HostNames : public ::testing::TestWithParam<TestHostFactory> {
protected:
    void SetUp() override
    {
        host = GetParam().make();
        requireHost(*host);
        // A skip or a fatal failure inside requireHost() leaves only that function, so SetUp has
        // to ask for it here, or it would go on to create tables on a host that cannot be used.
        if (IsSkipped() || HasFatalFailure())
            return;
        const std::string tables = "CREATE TABLE ORDERS (C CHAR(4)); CREATE TABLE CUSTOMERS (C CHAR(4));";
        // Mixed Case needs quotes to be read, and the third host quotes with backticks. The table
        // is there to be left out of the listed files.
        host->execute("LIB",
                      host->pick(PerHost<std::string>{tables + " CREATE TABLE \"Mixed Case\" (C CHAR(4))",
                                                      tables + " CREATE TABLE \"Mixed Case\" (C CHAR(4))",
                                                      tables + " CREATE TABLE `Mixed Case` (C CHAR(4))"}));
        host->execute("OTHER", "CREATE TABLE ITEMS (C CHAR(4))");
    }

    // Checks the return value on the way, so a caller that expects a refusal must pass false.
    QStringList names(const QString &library, bool expectListed = true)
    {
        QStringList listed;
        EXPECT_EQ(keldor::listHostNames(QStringLiteral("TEST"), library, listed), expectListed);
        return listed;
    }

    std::unique_ptr<TestHost> host;
};

TEST_P(HostNames, LibrariesInOrderOfTheirNames)
{
    // The host may hold libraries besides the two made here, so the test compares positions and
    // the sort order, not the whole list.
    const QStringList libraries = names(QString());
    const qsizetype lib = libraries.indexOf(host->library("LIB"));
    const qsizetype other = libraries.indexOf(host->library("OTHER"));
    ASSERT_GE(lib, 0) << libraries.join(' ').toStdString();
    EXPECT_LT(lib, other);
    QStringList sorted = libraries;
    sorted.sort();
    EXPECT_EQ(libraries, sorted);
}

TEST_P(HostNames, FilesOfTheTypedLibraryAsTheHostKeepsThem)
{
    // ORDERS was created first, so this order comes from sorting and not from creation.
    const QStringList expected{host->folded("CUSTOMERS"), host->folded("ORDERS")};
    EXPECT_EQ(names(host->library("LIB")), expected);
    // Typed in another case, as the host matches unquoted names.
    EXPECT_EQ(names(host->library("LIB").toLower()), expected);
    EXPECT_EQ(names(host->library("OTHER")), QStringList{host->folded("ITEMS")});
}

TEST_P(HostNames, UnknownOrUnreadableLibraryHasNoFiles)
{
    // An unknown library, and names with a quote or a leading digit, still count as a successful
    // call: names() expects true along with the empty list.
    for (const QString &library : {QStringLiteral("NOSUCHLIB"), QStringLiteral("A'B"), QStringLiteral("1X")})
        EXPECT_TRUE(names(library).isEmpty()) << library.toStdString();
}

TEST_P(HostNames, UnknownSystemListsNothing)
{
    // The old entry shows that the list is emptied even when the call fails.
    QStringList listed{QStringLiteral("stale")};
    EXPECT_FALSE(keldor::listHostNames(QStringLiteral("NOSUCH"), QString(), listed));
    EXPECT_TRUE(listed.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostNames, allHosts(), hostParamName);

}  // namespace
