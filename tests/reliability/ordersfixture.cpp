// The fault tests' common fixture.
#include "ordersfixture.h"

#include <QFile>

// Sets up the rig under test and takes the host's rows as the baseline that later checks compare
// with. The section is stored first because hostRows() builds its own rig from it; the rows are
// read by downloading them into a file.
void OrdersFixture::startTransfers(const QByteArray &section)
{
    section_ = section;
    rig = std::make_unique<TransferRig>(tmp.path(), section_);
    before = hostRows();
}

QByteArray OrdersFixture::hostRows()
{
    // A rig of its own, so that the boxes of the transfer under test stay.
    TransferRig reader(tmp.path(), section_);
    const QString file = path(QStringLiteral("host-rows.txt"));
    reader.download(QStringLiteral("SHOP.ORDERS"), file);
    EXPECT_TRUE(reader.succeeded()) << reader.shown();
    return contents(file);
}

QByteArray OrdersFixture::newRows(int count)
{
    QByteArray lines;
    // For i = 3 the line is N00003+00012.502026-06-01 plus CR LF, 27 bytes.
    for (int i = 1; i <= count; ++i)
        lines += QStringLiteral("N%1+00012.502026-06-01\r\n").arg(i, 5, 10, QChar(u'0')).toLatin1();
    return lines;
}

QString OrdersFixture::pcFile(const QString &name, const QByteArray &bytes)
{
    QFile file(path(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return file.fileName();
}

QByteArray OrdersFixture::contents(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
