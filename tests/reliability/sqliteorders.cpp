// The SQLite host fixture.
#include "sqliteorders.h"

#include "testhosts.h"

#include <QDir>
#include <QFile>

// Builds a host folder in which each library is one database file, fills SHOP.ORDERS there and
// starts the rig on that folder. The rows must exist before startTransfers, which reads them into
// before.
void SqliteOrdersFixture::SetUp()
{
    ASSERT_TRUE(tmp.isValid());
    hostDir = tmp.filePath(QStringLiteral("host"));
    ASSERT_TRUE(QDir().mkpath(hostDir));
    // Row 1 is O00001, 1.25, 2026-01-02; at row 365 the day is back at 2026-01-01.
    exec(QStringLiteral("SHOP"), "CREATE TABLE ORDERS (ID CHAR(6), AMOUNT DECIMAL(7,2), DAY DATE);"
                                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                                     + QByteArray::number(kRows)
                                     + ") INSERT INTO ORDERS SELECT printf('O%05d', i), i * 1.25,"
                                       " date('2026-01-01', '+' || (i % 365) || ' days') FROM n;");
    startTransfers("driver = sqlite\npath = " + QFile::encodeName(hostDir) + "\n");
    ASSERT_EQ(before.size(), kRows * (kLineLength + 2));
}

QString SqliteOrdersFixture::libraryFile(const QString &library) const
{
    return QDir(hostDir).filePath(library + QStringLiteral(".db"));
}

void SqliteOrdersFixture::exec(const QString &library, const QByteArray &sql)
{
    std::string why;
    // A failed statement is reported but does not end the test.
    EXPECT_TRUE(sqliteJob(libraryFile(library))->execute(sql.toStdString(), why)) << why;
}
