// Hostile host file texts, on the embedded host and on PostgreSQL. A
// download runs "select * from " and the text as typed, so a text that stays
// one query runs as that query; a second statement (also behind a NUL), a
// broken quote or stray control characters are refused before anything
// runs. An upload only ever names a file: every such text names none and is
// refused by the catalog before the member is touched. Nothing runs that
// the user did not ask for.
#include "pgserverorders.h"
#include "sqliteorders.h"

#include <QFile>

#include <ostream>

namespace {

struct HostileText {
    const char *name;
    QString text;
    const char *downloadRefusal;  // the message identifier; nullptr: the download runs as typed
};

void PrintTo(const HostileText &hostile, std::ostream *out)
{
    *out << hostile.name;
}

const auto kTexts = ::testing::Values(
    HostileText{"SecondStatement", QStringLiteral("SHOP.ORDERS; DELETE FROM SHOP.ORDERS"), "KLD0201"},
    HostileText{"SecondStatementBehindNul",
                QStringLiteral("SHOP.ORDERS") + QChar(0) + "; DELETE FROM SHOP.ORDERS", "KLD0201"},
    HostileText{"LineComment", QStringLiteral("SHOP.ORDERS -- every row"), nullptr},
    HostileText{"BlockCommentAndLineEnds", QStringLiteral("SHOP.ORDERS /* every row */\r\n\t"), nullptr},
    HostileText{"QuotedNames", QStringLiteral("\"shop\".\"orders\""), nullptr},
    HostileText{"UnbalancedQuote", QStringLiteral("SHOP.ORDERS' OR '1'='1"), "KLD0201"},
    HostileText{"DoubleQuoteInName", QStringLiteral("SHOP.\"ORD\"\"ERS\""), "KLD0204"},
    HostileText{"VeryLong", QStringLiteral("SHOP.") + QString(100000, u'X'), "KLD0204"},
    HostileText{"ControlCharacters", QStringLiteral("SHOP.ORD\x01\x1b[2JERS"), "KLD0201"});

const auto kName = [](const auto &info) { return std::string(info.param.name); };

template <typename Host>
class HostileHostFile : public Host, public ::testing::WithParamInterface<HostileText> {
protected:
    void downloadRunsOneQueryOrNothing()
    {
        const HostileText &hostile = this->GetParam();
        const QString file = this->path("rows.txt");
        this->rig->download(hostile.text, file);
        if (hostile.downloadRefusal) {
            EXPECT_FALSE(this->rig->succeeded()) << this->rig->shown();
            EXPECT_TRUE(told(hostile.downloadRefusal)) << this->rig->shown();
            EXPECT_FALSE(QFile::exists(file));
        } else {
            EXPECT_TRUE(this->rig->succeeded()) << this->rig->shown();
            EXPECT_EQ(this->contents(file), this->before);
        }
        EXPECT_EQ(this->hostRows(), this->before);
    }

    void uploadNamesNoFileAndLeavesTheMemberAsItWas()
    {
        this->rig->upload(this->GetParam().text, this->pcFile("rows.txt", this->newRows(3)), true);
        EXPECT_FALSE(this->rig->succeeded()) << this->rig->shown();
        EXPECT_TRUE(told("KLD0204")) << this->rig->shown();
        EXPECT_EQ(this->hostRows(), this->before);
    }

private:
    bool told(const char *identifier) const
    {
        for (const QString &prompt : this->rig->prompts()) {
            if (prompt.startsWith(QLatin1String(identifier)))
                return true;
        }
        return false;
    }
};

using SqliteHostileText = HostileHostFile<SqliteOrdersFixture>;
using PgHostileText = HostileHostFile<PgServerOrdersFixture>;

TEST_P(SqliteHostileText, DownloadRunsOneQueryOrNothing)
{
    downloadRunsOneQueryOrNothing();
}

TEST_P(SqliteHostileText, UploadNamesNoFileAndLeavesTheMemberAsItWas)
{
    uploadNamesNoFileAndLeavesTheMemberAsItWas();
}

TEST_P(PgHostileText, DownloadRunsOneQueryOrNothing)
{
    downloadRunsOneQueryOrNothing();
}

TEST_P(PgHostileText, UploadNamesNoFileAndLeavesTheMemberAsItWas)
{
    uploadNamesNoFileAndLeavesTheMemberAsItWas();
}

INSTANTIATE_TEST_SUITE_P(Texts, SqliteHostileText, kTexts, kName);
INSTANTIATE_TEST_SUITE_P(Texts, PgHostileText, kTexts, kName);

}  // namespace
