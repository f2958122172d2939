// Hostile host file texts. A download runs "select * from " and the text as
// typed, so a text that stays one query runs as that query; a second
// statement, a broken quote or stray control characters are refused by the
// host before anything runs. An upload only ever names a file: every such
// text names none and is refused by the catalog before the member is
// touched. Nothing runs that the user did not ask for.
#include "sqlitehosttest.h"

#include <QFile>

#include <ostream>

namespace {

const QString kSecondStatement = QStringLiteral("SHOP.ORDERS; DELETE FROM SHOP.ORDERS");

struct HostileText {
    const char *name;
    QString text;
    const char *downloadRefusal;  // nullptr: the download runs as typed
};

void PrintTo(const HostileText &hostile, std::ostream *out)
{
    *out << hostile.name;
}

class HostileHostFile : public SqliteHostTest, public ::testing::WithParamInterface<HostileText> {
protected:
    // Whether one box tells the host's refusal.
    bool toldRefusal(const char *code) const
    {
        for (const QString &prompt : rig->prompts()) {
            if (prompt.startsWith(QLatin1String(code)))
                return true;
        }
        return false;
    }
};

TEST_P(HostileHostFile, DownloadRunsOneQueryOrNothing)
{
    const HostileText &hostile = GetParam();
    const QString file = path("rows.txt");
    rig->download(hostile.text, file);
    if (hostile.downloadRefusal) {
        EXPECT_FALSE(rig->succeeded()) << rig->shown();
        EXPECT_TRUE(toldRefusal(hostile.downloadRefusal)) << rig->shown();
        EXPECT_FALSE(QFile::exists(file));
    } else {
        EXPECT_TRUE(rig->succeeded()) << rig->shown();
        EXPECT_EQ(contents(file), before);
    }
    EXPECT_EQ(hostRows(), before);
}

TEST_P(HostileHostFile, UploadNamesNoFileAndLeavesTheMemberAsItWas)
{
    const QString file = pcFile("rows.txt", newRows(3));
    rig->upload(GetParam().text, file, true);
    EXPECT_FALSE(rig->succeeded()) << rig->shown();
    EXPECT_TRUE(toldRefusal("KLD0204")) << rig->shown();
    EXPECT_EQ(hostRows(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, HostileHostFile,
    ::testing::Values(
        HostileText{"SecondStatement", kSecondStatement, "KLD0201"},
        HostileText{"SecondStatementBehindNul", QStringLiteral("SHOP.ORDERS") + QChar(0) + "; DELETE FROM SHOP.ORDERS",
                    "KLD0201"},
        HostileText{"LineComment", QStringLiteral("SHOP.ORDERS -- every row"), nullptr},
        HostileText{"BlockCommentAndLineEnds", QStringLiteral("SHOP.ORDERS /* every row */\r\n\t"), nullptr},
        HostileText{"QuotedNames", QStringLiteral("\"SHOP\".\"ORDERS\""), nullptr},
        HostileText{"UnbalancedQuote", QStringLiteral("SHOP.ORDERS' OR '1'='1"), "KLD0201"},
        HostileText{"DoubleQuoteInName", QStringLiteral("SHOP.\"ORD\"\"ERS\""), "KLD0204"},
        HostileText{"VeryLong", QStringLiteral("SHOP.") + QString(100000, u'X'), "KLD0204"},
        HostileText{"ControlCharacters", QStringLiteral("SHOP.ORD\x01\x1b[2JERS"), "KLD0201"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
