// The SQLite host driver's session: the host directory's libraries attached
// at connect, transactions, and the files the session holds open.
#include "sqlitehost.h"

#include "clearreach.h"
#include "sqliteauthorizer.h"
#include "sqlitecatalog.h"
#include "sqliteconnection.h"
#include "sqliteerrors.h"
#include "sqliteinsert.h"
#include "sqlitequery.h"
#include "sqlitesqltext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

namespace keldor {
namespace {

// The directory part of a path, "." when it has none.
std::string directoryOf(const std::string &path)
{
    // Three cases: "a/b.db" gives "a", "b.db" gives ".", and "/b.db" gives "/". The last needs its
    // own branch because the slash sits at 0 and the part before it would be an empty string.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path names once every link is followed, a link to a file not
// yet made too (opening to create follows it), within a directory named
// without links; the path itself when its directory cannot be resolved.
std::string followedPath(const std::string &path)
{
    // With /data/a.db a link to real/b.db, the first hop makes current /data/real/b.db: a relative
    // target counts from the link's own directory, an absolute one replaces the path. The cap of
    // 40 hops ends a ring of links.
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        char target[PATH_MAX];
        // readlink writes no closing zero, so the length alone bounds the text. It fails on a path
        // that is no link or does not exist, which is the normal way out of the loop; a completely
        // filled buffer may hold a cut-off target and is not followed.
        const ssize_t length = ::readlink(current.c_str(), target, sizeof target);
        if (length <= 0 || length == ssize_t(sizeof target))
            break;
        std::string link(target, size_t(length));
        current = link.front() == '/' ? link : directoryOf(current) + "/" + link;
    }
    // Only the directory is resolved, as realpath fails on a file that does not exist yet. The
    // buffer it returns comes from malloc and is freed below, once resolved has its copy.
    char *directory = ::realpath(directoryOf(current).c_str(), nullptr);
    if (!directory)
        return current;
    const size_t slash = current.rfind('/');
    const std::string name = slash == std::string::npos ? current : current.substr(slash + 1);
    // The root directory already ends in a slash, so none is added: "/" and "b.db" give "/b.db",
    // not "//b.db".
    std::string resolved = std::string(directory) + (std::string_view(directory) == "/" ? "" : "/") + name;
    std::free(directory);
    return resolved;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    // An inode number is unique only within its device, so both must match. Two hard links to one
    // file pass this test although their paths differ.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string upper(const std::string &name)
{
    std::string result = name;
    // toupper is undefined for negative values, which a plain char may have, hence the cast.
    for (char &c : result)
        c = char(toupper(static_cast<unsigned char>(c)));
    return result;
}

// ASCII letters, digits and underscores, not starting with a digit: "sales_2" passes, "2sales" and
// "a-b" do not. isLetter also accepts letters beyond ASCII, but the loop goes over the first
// character again and turns those away by the 127 limit.
bool isPlainIdentifier(const QString &name)
{
    if (name.isEmpty() || !(name[0].isLetter() || name[0] == u'_'))
        return false;
    for (QChar c : name) {
        if (!(c.isLetterOrNumber() || c == u'_') || c.unicode() > 127)
            return false;
    }
    return true;
}

// Holds one SqliteConnection, shared with the queries and statements it prepares, so these can
// outlive the session. The database is opened by connect, not by the constructor; connection_->db
// stays null until then, and the methods that can run earlier test for it.
class SqliteSession : public HostSession {
public:
    explicit SqliteSession(const HostSystem &system)
        : directory_(system.value(QStringLiteral("path"))), connection_(std::make_shared<SqliteConnection>())
    {
        connection_->textWidth = system.textWidth();
    }

    ~SqliteSession() override
    {
        // Autocommit is off exactly while a transaction is open. Uncommitted work is undone here
        // because a query or statement that still shares the connection would otherwise keep the
        // transaction, and its locks, open after the session is gone.
        if (connection_->db && !sqlite3_get_autocommit(connection_->db))
            sqlite3_exec(connection_->db, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    bool connect(HostStatus &status) override
    {
        // A second connect on an open session changes nothing and does not read the directory
        // again.
        if (connection_->db)
            return true;
        if (attachLibraries(status))
            return true;
        // A half-made connection is not kept: the next connect starts afresh.
        sqlite3_close_v2(connection_->db);
        // The null pointer matters twice: connect takes a non-null db for a finished connection,
        // and the destructor of SqliteConnection closes whatever is left in it. Closing null, as
        // when the directory was already refused, does nothing.
        connection_->db = nullptr;
        connection_->libraries.clear();
        libraryFiles_.clear();
        return false;
    }

    void setOneTransaction(bool on) override { connection_->oneTransaction = on; }

    void setLockWaitSeconds(int seconds) override
    {
        // Kept in any case, and applied at once only on an open connection; attachLibraries
        // applies it to a new one. SQLite counts in milliseconds, so 5 becomes 5000. A negative
        // value becomes 0, which means no waiting.
        connection_->lockWaitSeconds = std::max(0, seconds);
        if (connection_->db)
            sqlite3_busy_timeout(connection_->db, connection_->lockWaitSeconds * 1000);
    }

    void setImageCodePage(const CodePage *codePage) override { connection_->codePage = codePage; }

    std::unique_ptr<HostQuery> prepareQuery(const std::string &sql, HostStatus &status) override
    {
        return prepareSqliteQuery(connection_, sql, status);
    }

    std::unique_ptr<HostStatement> prepareStatement(const std::string &sql, HostStatus &status) override
    {
        return prepareSqliteInsert(connection_, sql, status);
    }

    bool queryMembers(const std::string &library, const std::string &file, std::vector<MemberRow> &rows,
                      HostStatus &status) override
    {
        std::string schema, table;
        if (!findFile(*connection_, library, file, schema, table, status))
            return false;
        // A file has one member with the file's own name, so the answer replaces rows with a
        // single entry. The library is named through libraryOf, since the schema can differ from
        // it.
        rows = {{connection_->libraryOf(schema), table, table}};
        return true;
    }

    bool queryFields(const std::string &library, const std::string &file,
                     std::vector<FieldDescription> &fields, HostStatus &status) override
    {
        std::string schema, table;
        // describeColumns gets the schema and table that findFile filled in, not the caller's
        // spelling. withGenerated keeps its default, so generated columns are left out.
        return findFile(*connection_, library, file, schema, table, status)
               && describeColumns(*connection_, schema, table, fields, status);
    }

    bool clearMember(const std::string &library, const std::string &file, const std::string &member,
                     HostStatus &status) override
    {
        std::string schema, table;
        if (!findFile(*connection_, library, file, schema, table, status))
            return false;
        // Drops the blanks that pad a member name: for "ORD  " the last other character is at 2,
        // so three characters stay. With nothing but blanks find_last_not_of gives npos, and npos
        // + 1 wraps to 0, an empty name.
        const std::string name = member.substr(0, member.find_last_not_of(' ') + 1);
        const std::string libraryName = connection_->libraryOf(schema);
        if (!sameName(name, table)) {
            status.fail(kRefused, "42704",
                        "member " + name + " not found in file " + libraryName + "." + table);
            return false;
        }
        // The trigger check runs only once beginWork has succeeded, and the DELETE only once both
        // have. A refused clear therefore removes no rows.
        if (!beginWork(*connection_, {libraryName}, status) || !clearStaysInMember(schema, table, status))
            return false;
        const std::string sql = "DELETE FROM " + quotedName(schema) + "." + quotedName(table);
        if (!execute(*connection_, sql.c_str(), {libraryName}, status))
            return false;
        // Must be read before another statement changes rows on this connection, as SQLite keeps
        // the count of the latest one only. Rows changed by triggers are not in it.
        status.rowsAffected = sqlite3_changes(connection_->db);
        connection_->written.insert(libraryName);
        return true;
    }

    bool listNames(const std::string &library, std::vector<std::string> &names, HostStatus &status) override
    {
        return listCatalogNames(*connection_, library, names, status);
    }

    bool commit(HostStatus &status) override
    {
        // Without a connection or an open transaction there is nothing to commit. This counts as
        // success, where SQLite would report an error for a COMMIT outside a transaction.
        if (!connection_->db || sqlite3_get_autocommit(connection_->db))
            return true;
        if (!execute(*connection_, "COMMIT", connection_->written, status))
            return false;
        // Cleared only after COMMIT succeeded. If it fails, written still holds the libraries, so
        // another attempt can name them again.
        connection_->written.clear();
        ++connection_->commits;
        return true;
    }

    std::string hostVersion() const override { return std::string("SQLite ") + sqlite3_libversion(); }

    bool holdsFile(const std::string &path) const override
    {
        // The files SQLite keeps beside a library while it writes it.
        static constexpr const char *kCompanions[] = {"", "-journal", "-wal", "-shm"};
        // The same link following was applied to the entries of libraryFiles_, so the two sides
        // compare as plain text. Before connect that list is empty and the answer is false.
        const std::string target = followedPath(path);
        struct stat pcFile {};
        const bool exists = ::stat(target.c_str(), &pcFile) == 0;
        for (const std::string &library : libraryFiles_) {
            for (const char *companion : kCompanions) {
                const std::string own = library + companion;
                struct stat ownFile {};
                // The text comparison also catches a companion that does not exist yet: with
                // /data/SALES.db attached, /data/SALES.db-wal counts as held. The inode comparison
                // catches another name for an existing file, such as a hard link.
                if (target == own
                    || (exists && ::stat(own.c_str(), &ownFile) == 0 && sameFile(ownFile, pcFile)))
                    return true;
            }
        }
        return false;
    }

private:
    // A delete trigger may change any file. Foreign keys act only on a
    // connection that turns them on, which this one never does (callers'
    // PRAGMAs are refused).
    bool clearStaysInMember(const std::string &schema, const std::string &table, HostStatus &status)
    {
        // A schema name cannot be a bound parameter, so it goes into the text quoted, while the
        // table name is bound. NOCASE follows SQLite, which ignores ASCII case in names.
        const std::string sql = "SELECT name, sql FROM " + quotedName(schema)
                                + ".sqlite_schema WHERE type = 'trigger' AND tbl_name = ?1 COLLATE NOCASE"
                                  " ORDER BY name";
        StatementHandle statement = prepareOwnStatement(*connection_, sql.c_str(), status);
        if (!statement)
            return false;
        bindText(statement.get(), 1, table);
        const std::string libraryName = connection_->libraryOf(schema);
        int code;
        while ((code = sqlite3_step(statement.get())) == SQLITE_ROW) {
            const auto text = [&](int column) {
                const unsigned char *value = sqlite3_column_text(statement.get(), column);
                // Copied at once, because SQLite's pointer is good only until the next step. A
                // NULL column reads as empty text.
                return std::string(value ? reinterpret_cast<const char *>(value) : "");
            };
            if (firesOnDelete(text(1))) {
                refuseClear(libraryName, {ClearReach::Kind::Trigger, text(0), {}, libraryName, table},
                            status);
                return false;
            }
        }
        // The loop also ends on an error, such as a lock. Only SQLITE_DONE proves that every
        // trigger was seen, so anything else stops the clear.
        if (code != SQLITE_DONE) {
            failHost(status, connection_->db, sqlite3_extended_errcode(connection_->db), {libraryName});
            return false;
        }
        return true;
    }

    bool attachLibraries(HostStatus &status)
    {
        std::vector<std::pair<std::string, QString>> libraries;
        // The directory is checked before SQLite is opened, so an unusable one fails with its own
        // message and leaves db null.
        if (!findLibraries(libraries, status))
            return false;
        turnOffMemoryStatistics();
        // A session is used by one thread at a time: no lock around every call.
        const int opened =
            sqlite3_open_v2(":memory:", &connection_->db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        // SQLite usually hands back a handle even when opening fails. failHost can use it, and
        // connect closes it afterwards.
        if (opened != SQLITE_OK) {
            failHost(status, connection_->db, opened, {});
            return false;
        }
        sqlite3_extended_result_codes(connection_->db, 1);
        // A new limit of -1 changes nothing and just returns the current one.
        const int most = sqlite3_limit(connection_->db, SQLITE_LIMIT_ATTACHED, -1);
        if (int(libraries.size()) > most) {
            status.fail(kRefused, "08004",
                        "host directory holds " + std::to_string(libraries.size()) + " libraries; at most "
                            + std::to_string(most) + " can be attached: " + directory_.toStdString());
            return false;
        }
        sqlite3_busy_timeout(connection_->db, connection_->lockWaitSeconds * 1000);
        for (const auto &[name, path] : libraries) {
            const bool own = sameName(name, "main") || sameName(name, "temp");
            // SQLite keeps main and temp for its own databases, so MAIN is attached as "MAIN.db".
            // That cannot clash with another library, whose name never holds a dot.
            const Library library{name, own ? name + ".db" : name};
            if (!attach(library, path, status))
                return false;
            connection_->libraries.push_back(library);
            libraryFiles_.push_back(followedPath(QFile::encodeName(path).toStdString()));
        }
        // Set after the loop, so the session's own ATTACH statements and probes run without it.
        // The raw pointer stays valid as long as callbacks can come, because the SqliteConnection
        // it names closes db itself.
        sqlite3_set_authorizer(connection_->db, authorize, connection_.get());
        return true;
    }

    bool findLibraries(std::vector<std::pair<std::string, QString>> &libraries, HostStatus &status)
    {
        const QFileInfo info(directory_);
        if (!info.isDir()) {
            status.fail(kCannotOpen, "08001", "host directory does not exist: " + directory_.toStdString());
            return false;
        }
        if (!info.isReadable() || !info.isExecutable()) {
            status.fail(kCannotOpen, "08001", "host directory cannot be read: " + directory_.toStdString());
            return false;
        }
        const QDir dir(directory_);
        const QStringList names =
            dir.entryList({QStringLiteral("*.db")}, QDir::Files | QDir::CaseSensitive, QDir::Name);
        // Sorted by library name, which fixes the attach order whatever the case of the file
        // names.
        std::map<std::string, QString> byLibrary;
        for (const QString &name : names) {
            const QString base = name.chopped(3);
            if (!isPlainIdentifier(base))
                continue;
            const std::string library = upper(base.toStdString());
            // Names differing only in case meet here: sales.db and SALES.db both give SALES. The
            // connect is refused rather than one of them picked.
            if (!byLibrary.emplace(library, dir.filePath(name)).second) {
                status.fail(kRefused, "58030",
                            "host directory holds two files for library " + library + ": "
                                + directory_.toStdString());
                return false;
            }
        }
        libraries.assign(byLibrary.begin(), byLibrary.end());
        return true;
    }

    bool attach(const Library &library, const QString &path, HostStatus &status)
    {
        StatementHandle statement = prepareOwnStatement(*connection_, "ATTACH ?1 AS ?2", status);
        if (!statement)
            return false;
        const std::string file = QFile::encodeName(path).toStdString();
        bindText(statement.get(), 1, file);
        bindText(statement.get(), 2, library.schema);
        // Reading the schema now names the library of a file that is no database.
        const std::string probe = "SELECT count(*) FROM " + quotedName(library.schema) + ".sqlite_schema";
        if (sqlite3_step(statement.get()) == SQLITE_DONE
            && sqlite3_exec(connection_->db, probe.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK)
            return true;
        // Called while the ATTACH statement still exists, so finalizing it cannot disturb the
        // error being read.
        failHost(status, connection_->db, sqlite3_extended_errcode(connection_->db), {library.name});
        // 57033 is the lock failure, whose message already names the library; other failures get
        // library and file added.
        if (status.sqlState != "57033")
            status.message += ": library " + library.name + ", file " + file;
        return false;
    }

    QString directory_;
    std::shared_ptr<SqliteConnection> connection_;
    std::vector<std::string> libraryFiles_;  // attached, links followed
};

}  // namespace

std::unique_ptr<HostSession> openSqliteSession(const HostSystem &system, const PasswordAsk &, HostStatus &)
{
    // Opens nothing, so it neither asks for a password nor sets a status; failures show at
    // connect.
    return std::make_unique<SqliteSession>(system);
}

}  // namespace keldor
