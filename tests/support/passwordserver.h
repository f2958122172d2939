// A throwaway PostgreSQL server of the test's own where role clerk logs in
// over 127.0.0.1 only with its password (scram-sha-256), one made up for each
// run, and may read and fill the table SHOP.ITEMS (ID integer, NAME char(10)).
// libpq is kept away from any password file of the user running the tests.
#pragma once

#include "systemsfile.h"
#include "throwawayserver.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <string>

class PasswordServer {
public:
    PasswordServer();
    ~PasswordServer();
    PasswordServer(const PasswordServer &) = delete;
    PasswordServer &operator=(const PasswordServer &) = delete;

    // Why the server could not be made; empty once it runs.
    std::string start();
    // The conninfo of systems.conf: clerk over 127.0.0.1, without a password.
    const std::string &conninfo() const { return conninfo_; }
    const std::string &password() const { return password_; }
    // The rows of SHOP.ITEMS as "ID NAME" lines in ID order, read as the owner.
    std::string rows(std::string &why) const;
    // Runs sql as the owner; false with why set.
    bool execute(const std::string &sql, std::string &why) const;

private:
    std::unique_ptr<ThrowawayServer> server_;
    QTemporaryDir home_;  // no password file in it
    std::string conninfo_;
    std::string password_;
    QByteArray savedPassFile_;
    bool hadPassFile_ = false;
    QByteArray savedPassword_;
    bool hadPassword_ = false;
};

// A suite on one PasswordServer, started for the suite, and a systems.conf
// of each test's own whose system PGPW is clerk on it. Without the server
// the tests skip, under CI=true they fail.
class PasswordServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static PasswordServer *server_;
    static std::string unavailable_;
    QTemporaryDir dir_;
    SystemsFile systems_{dir_.filePath(QStringLiteral("systems.conf"))};
};
