// The throwaway server with password logins.
#include "passwordserver.h"

#include "testhosts.h"

#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

namespace {

// A port of 127.0.0.1 that nobody listens on just now.
int freePort()
{
    // A failure of any call here ends in port 0, since port is set only after both bind and
    // getsockname succeed.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    // The port stays 0 from the braces, which asks the kernel to pick a free one at bind.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    // bind does not write the chosen port back, so getsockname has to read it.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    // The socket is closed by now, so the server can bind the port, but nothing reserves it any
    // longer.
    return port;
}

// Letters, digits, blanks and quotes: a password that a careless quoting would break.
std::string madeUpPassword()
{
    static const char kChars[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789 '\\{};=";
    std::random_device random;
    // Both bounds are inclusive and sizeof counts the closing NUL, so the - 2 makes '=' the last
    // character that can be picked.
    std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
    std::string password = "Pw";
    for (int i = 0; i < 20; ++i)
        password += kChars[pick(random)];
    return password;
}

// Closes the connection on each way out of the function holding it; libpq wants PQfinish even
// after a failed connect.
struct Owner {
    PGconn *conn;
    ~Owner() { PQfinish(conn); }
};

}  // namespace

PasswordServer::PasswordServer()
{
    // The flags tell an unset variable from one set to nothing, so the destructor can restore
    // either.
    hadPassFile_ = qEnvironmentVariableIsSet("PGPASSFILE");
    savedPassFile_ = qgetenv("PGPASSFILE");
    hadPassword_ = qEnvironmentVariableIsSet("PGPASSWORD");
    savedPassword_ = qgetenv("PGPASSWORD");
    // Whatever the user keeps for the server stays out of the test.
    qputenv("PGPASSFILE", (home_.path() + QStringLiteral("/no-pgpass")).toLocal8Bit());
    // libpq would silently take this password for a conninfo that has none, and a login meant to
    // fail would succeed.
    qunsetenv("PGPASSWORD");
}

PasswordServer::~PasswordServer()
{
    server_.reset();
    if (hadPassFile_)
        qputenv("PGPASSFILE", savedPassFile_);
    else
        qunsetenv("PGPASSFILE");
    // Nothing to undo otherwise: the constructor has already unset it.
    if (hadPassword_)
        qputenv("PGPASSWORD", savedPassword_);
}

// Only a failed server start is tried again; once the server runs, a failing setup step ends the
// attempts at once. conninfo() and password() are of use only after an empty result.
std::string PasswordServer::start()
{
    // Another program may take the port between the look and the start.
    std::string why;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int port = freePort();
        server_ = std::make_unique<ThrowawayServer>(port);
        why = server_->start();
        if (!why.empty())
            continue;
        password_ = madeUpPassword();
        conninfo_ = "host=127.0.0.1 port=" + std::to_string(port) + " dbname=tarnwell user=clerk";
        const Owner owner{PQconnectdb(server_->conninfo().c_str())};
        // The server gets the password's verifier, never the password itself.
        char *verifier = PQencryptPasswordConn(owner.conn, password_.c_str(), "clerk", "scram-sha-256");
        if (!verifier)
            return "no password verifier: " + std::string(PQerrorMessage(owner.conn));
        // A scram-sha-256 verifier consists of base64 text and the signs $, : and -, so it needs
        // no escaping inside the quotes.
        const std::string role = std::string("create role clerk login password '") + verifier + "'";
        PQfreemem(verifier);
        // The role comes first because the grants name it.
        if (!execute(role, why)
            || !execute(
                "create schema shop; create table shop.items (id integer primary key, name char(10)); "
                "insert into shop.items values (1, 'APPLE'), (2, 'PEAR'); "
                "grant usage on schema shop to clerk; "
                "grant select, insert, delete on shop.items to clerk",
                why))
            return why;
        return {};
    }
    return why;
}

// Each call has its own connection. If that fails, PQexec fails too, and the message is still read
// from the connection.
bool PasswordServer::execute(const std::string &sql, std::string &why) const
{
    const Owner owner{PQconnectdb(server_->conninfo().c_str())};
    PGresult *result = PQexec(owner.conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    PQclear(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return true;
    why = PQerrorMessage(owner.conn);
    return false;
}

// rtrim takes off the blanks that pad char(10), so the fresh table reads "1 APPLE\n2 PEAR\n". An
// empty table and a failure both give empty text; only the failure sets why.
std::string PasswordServer::rows(std::string &why) const
{
    const Owner owner{PQconnectdb(server_->conninfo().c_str())};
    PGresult *result = PQexec(owner.conn, "select id, rtrim(name) from shop.items order by id");
    std::string text;
    if (PQresultStatus(result) != PGRES_TUPLES_OK)
        why = PQerrorMessage(owner.conn);
    for (int row = 0; row < PQntuples(result); ++row)
        text += std::string(PQgetvalue(result, row, 0)) + " " + PQgetvalue(result, row, 1) + "\n";
    PQclear(result);
    return text;
}

PasswordServer *PasswordServerTest::server_ = nullptr;
std::string PasswordServerTest::unavailable_;

void PasswordServerTest::SetUpTestSuite()
{
    server_ = new PasswordServer;
    unavailable_ = server_->start();
}

void PasswordServerTest::TearDownTestSuite()
{
    delete server_;
    server_ = nullptr;
}

void PasswordServerTest::SetUp()
{
    // The skip or failure inside requireServer returns from that function alone, so SetUp has to
    // look for it before it goes on.
    requireServer(unavailable_);
    if (IsSkipped() || HasFatalFailure())
        return;
    systems_.write("[PGPW]\ndriver = postgresql\nconninfo = " + QByteArray::fromStdString(server_->conninfo())
                   + "\n");
}
