// Hostile PC files for an upload with replace. Bytes that are data (NUL, the
// code-page positions without a character) reach the member and come back
// from a download exactly; an item too long for a row buffer or an
// unterminated quote ends the upload at that item with a message naming it,
// and the member keeps its rows from before.
#include "sqlitehosttest.h"

#include <QRegularExpression>

#include <ostream>

namespace {

const QByteArray kFirst = "N00001+00012.502026-06-01\r\n";
const QByteArray kLast = "N00003+00012.502026-06-01\r\n";

struct HostilePcFile {
    const char *name;
    QByteArray second;    // the line between kFirst and kLast
    const char *refusal;  // the start of the box that ends the upload; nullptr: uploaded
};

void PrintTo(const HostilePcFile &hostile, std::ostream *out)
{
    *out << hostile.name;
}

class HostilePcFiles : public SqliteHostTest, public ::testing::WithParamInterface<HostilePcFile> {};

TEST_P(HostilePcFiles, AreUploadedExactlyOrRefusedAtTheirItem)
{
    const HostilePcFile &hostile = GetParam();
    const QByteArray lines = kFirst + hostile.second + kLast;
    rig->upload("SHOP.ORDERS", pcFile("rows.txt", lines), true);
    if (hostile.refusal) {
        EXPECT_FALSE(rig->succeeded()) << rig->shown();
        EXPECT_FALSE(rig->prompts().filter(QRegularExpression("^" + QRegularExpression::escape(hostile.refusal)))
                         .isEmpty())
            << rig->shown();
        EXPECT_EQ(hostRows(), before);
    } else {
        EXPECT_TRUE(rig->succeeded()) << rig->shown();
        EXPECT_EQ(hostRows(), lines);
    }
}

INSTANTIATE_TEST_SUITE_P(
    PcFiles, HostilePcFiles,
    ::testing::Values(
        HostilePcFile{"NulBytes", QByteArray("N\0\0\0\0" "2+00012.502026-06-01\r\n", 27), nullptr},
        HostilePcFile{"BytesWithoutACharacter", "\x81\x8d\x8f\x90\x9d" "2+00012.502026-06-01\r\n", nullptr},
        HostilePcFile{"LineOf100000Characters", QByteArray(100000, 'x') + "\r\n",
                      "Item 2 is longer than 32,766 characters"},
        HostilePcFile{"UnterminatedQuote", "\"N00002+00012.502026-06-01\r\n", "KLD0105 item 2: "}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
