// Changes of one section of systems.conf: the rest of the file byte for
// byte, entries the file's rules refuse never written, a missing file made,
// and the file replaced whole rather than rewritten in place.
#include "systemsfileeditor.h"

#include "hostsystems.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace keldor {
namespace {

// Comments above, inside and between the sections, a Windows line end and
// odd spacing, all of which a change elsewhere must leave alone.
const QByteArray kOriginal = "# host systems\n"
                             "; the sales server\n"
                             "[SALES]\n"
                             "driver=postgresql\r\n"
                             "conninfo =   host=db dbname=sales\n"
                             "\n"
                             "[ARCHIVE]\n"
                             "# kept on the file server\n"
                             "driver = sqlite\n"
                             "path = ~/archive\n"
                             "codepage = UTF-8\n"
                             "\n"
                             "# the books come next\n"
                             "[BOOKS]\n"
                             "driver = sqlite\n"
                             "path = /srv/books";

// Every test starts with kOriginal as systems.conf in a folder of its own, lets the editor change
// it, and compares the whole file byte by byte. contents() opens the file by name each time, so it
// also sees a new file that has taken the place of the old.
class SystemsFileEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        put(kOriginal);
    }

    // Opened without the Text flag, so the \r\n in kOriginal reaches the disk as it stands. The
    // file is closed when it goes out of scope.
    void put(const QByteArray &text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    // The fallback text keeps a file that cannot be read from passing for an empty one.
    QByteArray contents() const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }

    QTemporaryDir folder;
    // The order of these members matters: path is made from folder, and editor from path.
    QString path = folder.filePath(QStringLiteral("systems.conf"));
    SystemsFileEditor editor{path};
    QString error;
};

// The empty third member is the code page; an entry without one gets no codepage line.
SystemsEntry sqliteEntry(const QString &name, const QString &path)
{
    return {name, QStringLiteral("sqlite"), {}, {{QStringLiteral("path"), path}}};
}

TEST_F(SystemsFileEditorTest, AddAppendsOneSectionAndKeepsTheRest)
{
    SystemsEntry entry{QStringLiteral("SHOP"),
                       QStringLiteral("postgresql"),
                       QStringLiteral("ISO-8859-15"),
                       {{QStringLiteral("conninfo"), QStringLiteral(" service=shop ")},
                        {QStringLiteral("textwidth"), QStringLiteral("200")}}};
    ASSERT_TRUE(editor.add(entry, error)) << error.toStdString();
    // kOriginal has no line end after its last line, so the first \n closes that line and the
    // second leaves a blank one before the section. The blanks around service=shop are cut, and
    // codepage comes after the other keys.
    EXPECT_EQ(contents(), kOriginal
                              + "\n\n[SHOP]\ndriver = postgresql\nconninfo = service=shop\ntextwidth = 200\n"
                                "codepage = ISO-8859-15\n");
}

TEST_F(SystemsFileEditorTest, ReplaceRewritesOnlyTheChangedKeysWhereTheyStand)
{
    // Renamed, path changed, code page dropped, textwidth added; its comment stays.
    SystemsEntry entry = sqliteEntry(QStringLiteral("OLD"), QStringLiteral("~/old"));
    entry.keys.emplace_back(QStringLiteral("textwidth"), QStringLiteral("80"));
    // The section is found as archive although the file has ARCHIVE: case does not count in names.
    ASSERT_TRUE(editor.replace(QStringLiteral("archive"), entry, error)) << error.toStdString();
    QByteArray expected = kOriginal;
    expected.replace(
        "[ARCHIVE]\n# kept on the file server\ndriver = sqlite\npath = ~/archive\ncodepage = UTF-8\n",
        "[OLD]\n# kept on the file server\ndriver = sqlite\npath = ~/old\ntextwidth = 80\n");
    EXPECT_EQ(contents(), expected);

    // The same values again change no byte, odd spacing and line ends included.
    auto sales = editor.entry(QStringLiteral("SALES"), error);
    ASSERT_TRUE(sales);
    // The value comes without the three blanks that stand before it in the file. Writing it back
    // must therefore compare values, not lines, or this line would lose its spacing.
    EXPECT_EQ(sales->value(QStringLiteral("conninfo")), QStringLiteral("host=db dbname=sales"));
    ASSERT_TRUE(editor.replace(QStringLiteral("SALES"), *sales, error)) << error.toStdString();
    EXPECT_EQ(contents(), expected);
}

TEST_F(SystemsFileEditorTest, RemoveTakesItsLinesAndLeavesTheCommentOfTheNext)
{
    // The comment inside the section and the blank line after it go too. The comment right above
    // [BOOKS] counts as that section's and stays.
    ASSERT_TRUE(editor.remove(QStringLiteral("ARCHIVE"), error)) << error.toStdString();
    QByteArray expected = kOriginal;
    expected.replace(
        "[ARCHIVE]\n# kept on the file server\ndriver = sqlite\npath = ~/archive\ncodepage = UTF-8\n\n", "");
    EXPECT_EQ(contents(), expected);
    // The comment above [BOOKS] stays even when its own section is removed; only lines from the
    // header on are taken.
    ASSERT_TRUE(editor.remove(QStringLiteral("BOOKS"), error)) << error.toStdString();
    EXPECT_EQ(contents(), "# host systems\n; the sales server\n[SALES]\ndriver=postgresql\r\n"
                          "conninfo =   host=db dbname=sales\n\n# the books come next\n");
}

struct RefusedCase {
    const char *name;
    SystemsEntry entry;
    const char *reason;  // how the parser's message starts
};

// GoogleTest finds this by the type's namespace and prints the short name for a parameter instead
// of its raw bytes.
void PrintTo(const RefusedCase &c, std::ostream *out)
{
    *out << c.name;
}

class SystemsFileEditorRefuses : public SystemsFileEditorTest,
                                 public ::testing::WithParamInterface<RefusedCase> {};

// Runs each case twice, as a new section and in place of BOOKS. The file has to be the same after
// both, so an entry is checked before anything is written.
TEST_P(SystemsFileEditorRefuses, WithTheParsersMessageAndWritesNothing)
{
    const RefusedCase &c = GetParam();
    EXPECT_FALSE(editor.add(c.entry, error));
    EXPECT_TRUE(error.startsWith(QLatin1String(c.reason))) << error.toStdString();
    // The message may say that there is a password, but must not repeat its value, since messages
    // are shown to users.
    EXPECT_FALSE(error.contains(QLatin1String("s3cret"))) << error.toStdString();
    EXPECT_EQ(contents(), kOriginal);
    // Edit refuses the same.
    error.clear();
    EXPECT_FALSE(editor.replace(QStringLiteral("BOOKS"), c.entry, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(contents(), kOriginal);
}

const QString kPg = QStringLiteral("postgresql");
const QString kConninfo = QStringLiteral("conninfo");

// NamedTwice gives sales where the file has SALES, so names that differ only in case clash. NoName
// is a blank, which is nothing once trimmed. LineBreak would turn one value into a second section
// header. The names of the cases become part of the test names, so they must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SystemsFileEditorRefuses,
    ::testing::Values(
        RefusedCase{
            "Password", {"PAY", kPg, {}, {{kConninfo, "host=db password=s3cret"}}}, "a password in conninfo"},
        RefusedCase{"NamedTwice", sqliteEntry("sales", "/x"), "host system sales is named twice"},
        RefusedCase{"NoPath", {"NEW", "sqlite", {}, {}}, "driver sqlite needs a path"},
        RefusedCase{"UnknownDriver", {"NEW", "oracle", {}, {}}, "unknown driver \"oracle\""},
        RefusedCase{"TextWidth", {"NEW", "sqlite", {}, {{"path", "/x"}, {"textwidth", "0"}}}, "textwidth 0"},
        RefusedCase{"NoName", sqliteEntry(" ", "/x"), "a section needs a name"},
        RefusedCase{"LineBreak", sqliteEntry("NEW", "/x\n[EVIL]"),
                    "a name or value cannot hold a line break"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SystemsFileEditorTest, EbcdicCodePageRefused)
{
    SystemsEntry entry = sqliteEntry(QStringLiteral("NEW"), QStringLiteral("/x"));
    entry.codePage = QStringLiteral("IBM037");
    EXPECT_FALSE(editor.add(entry, error));
    // The message names the system, so the user can tell which section is refused.
    EXPECT_TRUE(error.contains(QLatin1String("host system NEW"))) << error.toStdString();
    EXPECT_EQ(contents(), kOriginal);
}

TEST_F(SystemsFileEditorTest, MissingFileIsMadeFromTheTemplate)
{
    // Neither config nor keldor exists yet, so the folders have to be made along with the file.
    const QString deeper = folder.filePath(QStringLiteral("config/keldor/systems.conf"));
    SystemsFileEditor fresh(deeper);
    ASSERT_TRUE(fresh.add(sqliteEntry(QStringLiteral("NEW"), QStringLiteral("/x")), error))
        << error.toStdString();
    QFile file(deeper);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_EQ(text, SystemsFileEditor::templateText() + "\n[NEW]\ndriver = sqlite\npath = /x\n");
    std::vector<HostSystem> systems;
    // What the editor wrote is read back with the parser of the program, which has to find one
    // system it can use.
    ASSERT_TRUE(HostSystems::parse(text, deeper, systems, error)) << error.toStdString();
    ASSERT_EQ(systems.size(), 1u);
    EXPECT_TRUE(systems[0].usable()) << systems[0].fault.toStdString();

    // The template alone parses to no system at all.
    const QString other = folder.filePath(QStringLiteral("other/systems.conf"));
    ASSERT_TRUE(SystemsFileEditor(other).ensureExists(error)) << error.toStdString();
    // systems still holds NEW from the parse above, so finding it empty also shows that parse()
    // replaces the list rather than adding to it.
    ASSERT_TRUE(HostSystems::parse(SystemsFileEditor::templateText(), other, systems, error));
    EXPECT_TRUE(systems.empty());
    EXPECT_TRUE(QFile::exists(other));
}

TEST_F(SystemsFileEditorTest, WritesANewFileInPlaceOfTheOld)
{
    // A second name of the old file still sees the old bytes: the new text
    // went into a file of its own that took the name, never over the old one.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    const QString link = folder.filePath(QStringLiteral("old.conf"));
    // A hard link is a second name for the same file, not a copy: had the text been written in
    // place, it would show under old.conf as well.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
    ASSERT_TRUE(editor.remove(QStringLiteral("SALES"), error)) << error.toStdString();
    QFile old(link);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), kOriginal);
    EXPECT_NE(contents(), kOriginal);
    // The two are systems.conf and old.conf; hidden files are counted in case a temporary one has
    // a leading dot.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);  // no temporary left
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask takes off the bits for the type of file and leaves the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// A systems.conf kept elsewhere (a folder of dotfiles) and linked to stays linked.
TEST_F(SystemsFileEditorTest, ALinkedFileStaysALinkAndItsTargetChanges)
{
    const QString link = folder.filePath(QStringLiteral("linked.conf"));
    // On Unix this makes a symbolic link, unlike the hard link of the test above.
    ASSERT_TRUE(QFile::link(path, link));
    SystemsFileEditor linked(link);
    ASSERT_TRUE(linked.remove(QStringLiteral("BOOKS"), error)) << error.toStdString();
    // A new file moved onto the name of the link would have replaced the link and left its target
    // as it was. contents() reads the target by its own name, so both halves are checked.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_FALSE(contents().contains("[BOOKS]"));
}

TEST_F(SystemsFileEditorTest, AFaultOfTheWholeFileRefusesEveryChange)
{
    // A key before the first section belongs to no system, so the fault is not that of one
    // section, and even removing the sound BOOKS is refused.
    put("driver = sqlite\n" + kOriginal);
    EXPECT_FALSE(editor.remove(QStringLiteral("BOOKS"), error));
    EXPECT_TRUE(error.startsWith(QLatin1String("key \"driver\" stands before any [section]")))
        << error.toStdString();
    // A section that does not exist is refused as well, and the file keeps its bytes, the stray
    // first line included.
    EXPECT_FALSE(editor.remove(QStringLiteral("NONE"), error));
    EXPECT_EQ(contents(), "driver = sqlite\n" + kOriginal);
}

}  // namespace
}  // namespace keldor
