// The program killed with SIGKILL in the middle of an upload with replace:
// nothing of ours runs after the kill, and yet the member holds exactly its
// rows from before, since clearing and inserting were one transaction that
// was never committed. After many rows the host has written some of them
// into the library file already, and must roll them back when next opened.
#include "sqliteorders.h"

#include <csignal>
#include <ostream>

#include <unistd.h>

namespace {

// More than the host's page cache holds for one transaction.
constexpr int kUploadRows = 60000;

struct KillPoint {
    const char *name;
    HookedComponent::Call call;
    int times;
};

void PrintTo(const KillPoint &point, std::ostream *out)
{
    *out << point.name;
}

class KilledUpload : public SqliteOrdersFixture, public ::testing::WithParamInterface<KillPoint> {};

TEST_P(KilledUpload, LeavesTheMemberWithItsRowsFromBefore)
{
    const KillPoint point = GetParam();
    const QString file = pcFile("rows.txt", newRows(kUploadRows));
    rig->component.hook = [point](HookedComponent::Call call, int times) {
        if (call == point.call && times == point.times)
            ::kill(::getpid(), SIGKILL);
    };
    // The child of a fork runs the upload on this very host, and dies in it.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(rig->upload("SHOP.ORDERS", file, true), ::testing::KilledBySignal(SIGKILL), "");
    rig->component.hook = nullptr;

    EXPECT_EQ(hostRows(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Upload, KilledUpload,
    ::testing::Values(KillPoint{"RightAfterClearing", HookedComponent::Call::SetParameterData, 1},
                      KillPoint{"AfterTheFirstRow", HookedComponent::Call::Execute, 1},
                      KillPoint{"AfterManyRows", HookedComponent::Call::Execute, kUploadRows - 1}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
