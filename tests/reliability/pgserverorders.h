// Fixture of the fault tests on a PostgreSQL host: a throwaway server of the
// test's own (scripts/pgserver), since the tests stop it, with SHOP.ORDERS
// holding kRows rows. Without a server the tests skip; under CI=true they fail.
#pragma once

#include "ordersfixture.h"
#include "testhosts.h"
#include "throwawayserver.h"

class PgServerOrdersFixture : public OrdersFixture {
public:
    // Far more than the sockets between server and client hold: a server
    // stopped mid-download still has rows to stream. AMOUNT holds i * 1.25.
    static constexpr int kRows = 60000;

protected:
    void SetUp() override;
    void TearDown() override;

    // Stops the server, keeping its data, and starts it again.
    void halt();
    void resume();
    // A job of the test's own on the server.
    std::unique_ptr<HostJob> job();

private:
    ThrowawayServer server_;
};
