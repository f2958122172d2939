// Fixture of the fault tests on a MariaDB host: a throwaway server of the
// test's own (scripts/mariadbserver), since the tests kill it, with
// SHOP.ORDERS holding kRows rows. Without a server the tests skip; under
// CI=true they fail.
#pragma once

#include "ordersfixture.h"
#include "throwawayserver.h"

class MariadbServerOrdersFixture : public OrdersFixture {
public:
    static constexpr int kRows = 5000;

protected:
    void SetUp() override;
    void TearDown() override;

    // Kills the server, as a crash would, and starts it again on its data.
    void kill();
    void resume();

private:
    ThrowawayServer server_{ThrowawayServer::Engine::MariaDB};
};
