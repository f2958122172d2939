// Fixture of the fault tests on the embedded host: TEST is a temporary SQLite
// host whose SHOP.ORDERS holds kRows rows.
#pragma once

#include "ordersfixture.h"

class SqliteOrdersFixture : public OrdersFixture {
public:
    static constexpr int kRows = 1000;

protected:
    void SetUp() override;

    // Runs sql on the library's database file, as another program would.
    void exec(const QString &library, const QByteArray &sql);
    QString libraryFile(const QString &library) const;

    QString hostDir;
};
