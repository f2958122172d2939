// Fixture of the fault tests on a PostgreSQL host: a throwaway server of the
// test's own (scripts/pgserver), since the tests stop it, with SHOP.ORDERS
// holding kRows rows. Without a server the tests skip; under CI=true they fail.
#pragma once

#include "hosttest.h"

class PgServerTest : public HostTest {
public:
    static constexpr int kRows = 5000;

protected:
    void SetUp() override;
    void TearDown() override;

    // Stops the server, keeping its data, and starts it again.
    void halt();
    void resume();

private:
    bool server(const QString &action);

    QTemporaryDir serverDir_{QStringLiteral("/tmp/tarnwell-rel-XXXXXX")};
    QString script_;
    bool started_ = false;
};
