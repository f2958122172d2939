// The PostgreSQL server stopped in the middle of a transfer. A download
// keeps the lines of the blocks it had and says why it stopped; an upload
// with replace says which item it could not insert, and the server, started
// again, holds the member's rows from before.
#include "pgserverorders.h"

#include <QRegularExpression>

namespace {

bool toldConnectionLost(const QStringList &prompts)
{
    for (const QString &prompt : prompts) {
        if (prompt.startsWith(QLatin1String("KLD")) && prompt.contains(QLatin1String("connection")))
            return true;
    }
    return false;
}

class PgServerStopped : public PgServerOrdersFixture {
protected:
    // A download of hostFile, of the lines whole, that the server's stop
    // ends after its second block: whole lines, in order, up to the row the
    // failure names; rows the client had already received when the server
    // stopped are among them.
    void downloadStoppedKeepsTheLinesBefore(const QString &hostFile, const QByteArray &whole)
    {
        rig->component.hook = [&](HookedComponent::Call call, int times) {
            if (call == HookedComponent::Call::GetData && times == 2)
                halt();
        };
        const QString file = path("rows.txt");
        rig->download(hostFile, file);
        rig->component.hook = nullptr;

        EXPECT_FALSE(rig->succeeded()) << rig->shown();
        EXPECT_TRUE(toldConnectionLost(rig->prompts())) << rig->shown();
        // The row comes after the reason, beyond what the box shows.
        ASSERT_TRUE(rig->component.errors);
        const QString message = rig->component.errors->given.filter("KLD").value(0);
        const QRegularExpressionMatch failedRow =
            QRegularExpression("^KLD\\d+ .*: row (\\d+)$", QRegularExpression::DotMatchesEverythingOption)
                .match(message);
        ASSERT_TRUE(failedRow.hasMatch()) << message.toStdString();
        const int lines = failedRow.captured(1).toInt() - 1;
        EXPECT_GE(lines, 2 * 128);
        EXPECT_LT(lines, whole.size() / (kLineLength + 2));
        EXPECT_EQ(contents(file), whole.left(lines * (kLineLength + 2)));
    }
};

TEST_F(PgServerStopped, DuringADownloadKeepsTheLinesOfTheBlocksBefore)
{
    downloadStoppedKeepsTheLinesBefore("SHOP.ORDERS", before);
    EXPECT_FALSE(rig->prompts().filter(QRegularExpression("^Data length ")).isEmpty()) << rig->shown();
}

// A committed table of more pages than a part of a split COPY is read by two
// more server processes; stopped, it too leaves whole lines in their order.
TEST_F(PgServerStopped, DuringASplitDownloadKeepsTheLinesBeforeInTheirOrder)
{
    constexpr int kCopies = 8;
    std::string why;
    ASSERT_TRUE(job()->execute("CREATE TABLE SHOP.BIG AS SELECT o.* FROM generate_series(1, "
                                   + std::to_string(kCopies) + "), SHOP.ORDERS o",
                               why))
        << why;
    std::string pages;
    ASSERT_TRUE(job()->scalar("SELECT pg_relation_size('shop.big') / 8192", pages, why)) << why;
    ASSERT_GE(std::stoi(pages), 2 * 1024);
    rig->download("SHOP.BIG", path("whole.txt"));
    ASSERT_TRUE(rig->succeeded()) << rig->shown();
    const QByteArray whole = contents(path("whole.txt"));
    ASSERT_EQ(whole.size(), kCopies * kRows * (kLineLength + 2));

    downloadStoppedKeepsTheLinesBefore("SHOP.BIG", whole);
}

TEST_F(PgServerStopped, DuringAnUploadLeavesTheMemberWithItsRowsFromBefore)
{
    rig->component.hook = [&](HookedComponent::Call call, int times) {
        if (call == HookedComponent::Call::Execute && times == 500)
            halt();
    };
    rig->upload("SHOP.ORDERS", pcFile("rows.txt", newRows(1000)), true);
    rig->component.hook = nullptr;

    EXPECT_FALSE(rig->succeeded()) << rig->shown();
    EXPECT_TRUE(toldConnectionLost(rig->prompts())) << rig->shown();
    // The item comes after the reason, beyond what the box shows.
    EXPECT_FALSE(rig->component.errors->given.filter(QRegularExpression(": item 501$")).isEmpty())
        << rig->shown();
    resume();
    EXPECT_EQ(hostRows(), before);
}

}  // namespace
