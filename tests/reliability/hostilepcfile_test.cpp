// Hostile PC files for an upload with replace, on the embedded host and on
// PostgreSQL. Bytes that are data (the code-page positions without a
// character; NUL where the host's text holds it) reach the member and come
// back from a download exactly; an item too long for a row buffer, an
// unterminated quote or a NUL that the host's text cannot hold ends the
// upload at that item with a message naming it, and the member keeps its
// rows from before.
#include "pgserverorders.h"
#include "sqliteorders.h"

#include <QRegularExpression>

#include <ostream>

namespace {

const QByteArray kFirst = "N00001+00012.502026-06-01\r\n";
const QByteArray kLast = "N00003+00012.502026-06-01\r\n";

struct HostilePcFile {
    const char *name;
    QByteArray second;          // the line between kFirst and kLast
    const char *sqliteRefusal;  // the box that ends the upload, a pattern of its start; nullptr: uploaded
    const char *pgRefusal;
};

void PrintTo(const HostilePcFile &hostile, std::ostream *out)
{
    *out << hostile.name;
}

const auto kFiles = ::testing::Values(
    HostilePcFile{"NulBytes",
                  QByteArray("N\0\0\0\0"
                             "2+00012.502026-06-01\r\n",
                             27),
                  nullptr, "KLD0206 .*: item 2\\b"},
    HostilePcFile{"BytesWithoutACharacter",
                  "\x81\x8d\x8f\x90\x9d"
                  "2+00012.502026-06-01\r\n",
                  "KLD0105 .*: item 2, field 1 \\(", "KLD0105 .*: item 2, field 1 \\("},
    HostilePcFile{"LineOf100000Characters", QByteArray(100000, 'x') + "\r\n",
                  "Item 2 is longer than 32,766 characters", "Item 2 is longer than 32,766 characters"},
    HostilePcFile{"UnterminatedQuote", "\"N00002+00012.502026-06-01\r\n", "KLD0105 .*: item 2\\b",
                  "KLD0105 .*: item 2\\b"});

const auto kName = [](const auto &info) { return std::string(info.param.name); };

template <typename Host>
class HostilePcFiles : public Host, public ::testing::WithParamInterface<HostilePcFile> {
protected:
    void uploadedExactlyOrRefusedAtTheirItem(const char *refusal)
    {
        const QByteArray lines = kFirst + this->GetParam().second + kLast;
        this->rig->upload("SHOP.ORDERS", this->pcFile("rows.txt", lines), true);
        if (refusal) {
            EXPECT_FALSE(this->rig->succeeded()) << this->rig->shown();
            const QRegularExpression told("^" + QString(refusal));
            EXPECT_FALSE(this->rig->prompts().filter(told).isEmpty()) << this->rig->shown();
            EXPECT_EQ(this->hostRows(), this->before);
        } else {
            EXPECT_TRUE(this->rig->succeeded()) << this->rig->shown();
            EXPECT_EQ(this->hostRows(), lines);
        }
    }
};

using SqliteHostilePcFiles = HostilePcFiles<SqliteOrdersFixture>;
using PgHostilePcFiles = HostilePcFiles<PgServerOrdersFixture>;

TEST_P(SqliteHostilePcFiles, AreUploadedExactlyOrRefusedAtTheirItem)
{
    uploadedExactlyOrRefusedAtTheirItem(GetParam().sqliteRefusal);
}

TEST_P(PgHostilePcFiles, AreUploadedExactlyOrRefusedAtTheirItem)
{
    uploadedExactlyOrRefusedAtTheirItem(GetParam().pgRefusal);
}

INSTANTIATE_TEST_SUITE_P(PcFiles, SqliteHostilePcFiles, kFiles, kName);
INSTANTIATE_TEST_SUITE_P(PcFiles, PgHostilePcFiles, kFiles, kName);

}  // namespace
