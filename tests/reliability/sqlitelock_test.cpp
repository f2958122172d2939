// The embedded host locked by another program's writer: the transfer waits
// a bounded time for the lock, then fails naming the locked library, and the
// member and the PC file stay as they were.
#include "sqliteorders.h"
#include "testhosts.h"

namespace {

// Another program's connection holding a transaction on one library.
class OtherWriter {
public:
    OtherWriter(const QString &databaseFile, const char *begin) : job_(sqliteJob(databaseFile))
    {
        run(begin);
    }
    ~OtherWriter() { run("ROLLBACK"); }
    void run(const char *sql)
    {
        std::string why;
        EXPECT_TRUE(job_->execute(sql, why)) << why;
    }

private:
    std::unique_ptr<HostJob> job_;
};

class SqliteLock : public SqliteOrdersFixture {
protected:
    QString library() const { return libraryFile("SHOP"); }

    bool toldLocked() const
    {
        for (const QString &prompt : rig->prompts()) {
            if (prompt.startsWith("KLD0203") && prompt.contains("SHOP") && prompt.contains("locked"))
                return true;
        }
        return false;
    }
};

// A writer with changes not yet committed: reading goes on, writing waits.
TEST_F(SqliteLock, UploadWaitsForAWriterThenFailsLeavingTheMemberAsItWas)
{
    const QString file = pcFile("rows.txt", newRows(5));
    {
        OtherWriter writer(library(), "BEGIN IMMEDIATE");
        writer.run("INSERT INTO ORDERS VALUES('W00001', 1, '2026-01-01')");
        rig->upload("SHOP.ORDERS", file, true);
    }
    EXPECT_FALSE(rig->succeeded()) << rig->shown();
    EXPECT_TRUE(toldLocked()) << rig->shown();
    EXPECT_EQ(hostRows(), before);
}

// A writer in the middle of its commit holds the library exclusively.
TEST_F(SqliteLock, DownloadWaitsForAnExclusiveLockThenFailsLeavingThePcFileAsItWas)
{
    const QString file = pcFile("rows.txt", "the lines of an earlier download\r\n");
    {
        OtherWriter writer(library(), "BEGIN EXCLUSIVE");
        rig->download("SHOP.ORDERS", file);
    }
    EXPECT_FALSE(rig->succeeded()) << rig->shown();
    EXPECT_TRUE(toldLocked()) << rig->shown();
    EXPECT_EQ(contents(file), "the lines of an earlier download\r\n");
}

TEST_F(SqliteLock, DownloadBesideAWriterGetsTheCommittedRowsOnly)
{
    const QString file = path("rows.txt");
    {
        OtherWriter writer(library(), "BEGIN IMMEDIATE");
        writer.run("DELETE FROM ORDERS");
        rig->download("SHOP.ORDERS", file);
    }
    EXPECT_TRUE(rig->succeeded()) << rig->shown();
    EXPECT_EQ(contents(file), before);
}

}  // namespace
