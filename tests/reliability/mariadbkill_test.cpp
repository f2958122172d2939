// The MariaDB server killed in the middle of an upload with replace: the
// upload says which item it could not insert, and the server, started again
// on its data, holds the member's rows from before.
#include "mariadbserverorders.h"

#include <QRegularExpression>

namespace {

using MariadbServerKilled = MariadbServerOrdersFixture;

TEST_F(MariadbServerKilled, DuringAnUploadWithReplaceLeavesTheMemberWithItsRowsFromBefore)
{
    rig->component.hook = [&](HookedComponent::Call call, int times) {
        if (call == HookedComponent::Call::Execute && times == 500)
            kill();
    };
    rig->upload("SHOP.ORDERS", pcFile("rows.txt", newRows(1000)), true);
    rig->component.hook = nullptr;

    EXPECT_FALSE(rig->succeeded()) << rig->shown();
    // The item comes after the reason, beyond what the box shows.
    EXPECT_FALSE(rig->component.errors->given.filter(QRegularExpression("^KLD\\d+ .*: item \\d+$")).isEmpty())
        << rig->shown();
    resume();
    EXPECT_EQ(hostRows(), before);
}

}  // namespace
