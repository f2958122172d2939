// The PC file item reader: delimiters, quotes, blanks, line ends, block
// boundaries, the item limit and read errors.
#include "codepage.h"
#include "failingdevice.h"
#include "pcfilereader.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

namespace {

// Items shown with their line ends and tabs visible.
std::string shown(const QStringList &items)
{
    QStringList visible;
    // Taken by value because replace() edits the string in place; the caller's list stays as it
    // was. Backslashes are not escaped, so a carriage return and a backslash followed by r look
    // the same in the result.
    for (QString item : items)
        visible << '"' + item.replace('\r', "\\r").replace('\n', "\\n").replace('\t', "\\t") + '"';
    return visible.join(u',').toStdString();
}

// What one pass over a device gave. items and lines run in parallel: lines[i] is where items[i]
// was found.
struct Read {
    QStringList items;
    QList<qint64> lines;  // the line of each item
    // The result that ended the loop in readAll, so anything but Item: End, TooLong or ReadFailed.
    PcFileReader::Result last = PcFileReader::Result::End;
    qint64 lastLine = 0;  // the line of the read that ended
};

// Reads until the first result that is not an item. A row width of 0, the default, leaves every
// line to be cut at its commas; the whole-line tests pass the width of their row image.
Read readAll(std::unique_ptr<QIODevice> device, qsizetype maxItemLength = 32766, qsizetype rowWidth = 0,
             bool utf8 = false)
{
    PcFileReader reader(maxItemLength);
    Read read;
    EXPECT_TRUE(reader.open(std::move(device), utf8)) << reader.errorString().toStdString();
    reader.setRowWidth(rowWidth);
    std::string_view item;
    // The result is stored before it is compared, so the one that stops the loop is kept for the
    // test to check.
    while ((read.last = reader.next(item)) == PcFileReader::Result::Item) {
        // The view does not own its bytes, so they are decoded into a QString before the next call
        // of next(). line() is likewise asked while this item is still the current one.
        read.items << keldor::CodePage::windows1252().toUnicode(item);
        read.lines << reader.line();
    }
    read.lastLine = reader.line();
    return read;
}

// For tests that hold the file as bytes. The buffer keeps its own QByteArray and is handed over
// unopened, so opening it is left to the reader. Moving it as a device pointer selects the
// overload above.
Read readAll(const QByteArray &bytes, qsizetype maxItemLength = 32766, qsizetype rowWidth = 0,
             bool utf8 = false)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    return readAll(std::move(buffer), maxItemLength, rowWidth, utf8);
}

// One file and the items it must give. The name becomes part of the test's name, so it must be
// unique in its suite and made of letters, digits and underscores.
struct ItemCase {
    const char *name;
    QByteArray file;
    QStringList items;
};

// GoogleTest finds this through the argument's namespace and prints the case's name instead of a
// dump of the object's bytes.
void PrintTo(const ItemCase &c, std::ostream *out)
{
    *out << c.name;
}

class PcFileItems : public ::testing::TestWithParam<ItemCase> {};

TEST_P(PcFileItems, AreCutAsWritten)
{
    const Read read = readAll(GetParam().file);
    EXPECT_EQ(read.last, PcFileReader::Result::End);
    // This comparison gives a readable failure. The direct one after it also catches differences
    // that shown() cannot display, such as a backslash and r in place of a carriage return.
    EXPECT_EQ(shown(read.items), shown(GetParam().items));
    EXPECT_TRUE(read.items == GetParam().items);
}

// A comma opens another item, but the end of the file does not complete an empty one: "A," gives A
// alone, while in "A,\r\nB" the line end closes an empty item between A and B. In "A\n\rB" the LF
// ends the first line and the CR an empty second one.
INSTANTIATE_TEST_SUITE_P(
    Reader, PcFileItems,
    ::testing::Values(ItemCase{"EmptyFile", "", {}}, ItemCase{"NoLineEndAtTheEnd", "ABC", {"ABC"}},
                      ItemCase{"TrailingCrLfGivesNoEmptyRow", "AB\r\nCD\r\n", {"AB", "CD"}},
                      ItemCase{"CrLfAndCrAndLf", "A\rB\nC\r\nD", {"A", "B", "C", "D"}},
                      ItemCase{"LfCrIsTwoLineEnds", "A\n\rB", {"A", "", "B"}},
                      ItemCase{"CommaSplitsALine", "A,B\r\n", {"A", "B"}},
                      ItemCase{"NothingBetweenCommas", "A,,B", {"A", "", "B"}},
                      ItemCase{"TrailingCommaGivesNoEmptyRow", "A,", {"A"}},
                      ItemCase{"CommaBeforeLineEnd", "A,\r\nB", {"A", "", "B"}},
                      ItemCase{"EmptyLineIsAnEmptyItem", "A\r\n\r\nB\r\n", {"A", "", "B"}},
                      ItemCase{"LeadingBlanksSkippedTrailingKept", "   AB  \r\n", {"AB  "}},
                      ItemCase{"TabsAreData", "\tA\tB\t\r\n", {"\tA\tB\t"}},
                      ItemCase{"QuotedKeepsCommasLosesQuotes", "\"A,B\",C\r\n", {"A,B", "C"}},
                      ItemCase{"QuotedKeepsLineEnds", "\"A\r\nB\"\r\nC", {"A\r\nB", "C"}},
                      ItemCase{"BlanksBeforeAQuote", "  \"A\"\r\n", {"A"}},
                      ItemCase{"AfterClosingQuoteSkippedToDelimiter", "\"A\"xyz,B\r\n", {"A", "B"}},
                      ItemCase{"EndOfFileInsideQuotes", "A\r\n\"B,C\r\n", {"A", "B,C\r\n"}},
                      ItemCase{"QuoteInsideAnItemIsData", "A\"B\r\n", {"A\"B"}},
                      ItemCase{
                          "Windows1252Decoded", "\xE9\x80\xFF\r\n", {QStringLiteral(u"\u00E9\u20AC\u00FF")}}),
    [](const ::testing::TestParamInfo<ItemCase> &info) { return std::string(info.param.name); });

// An item as the reader gives it: each byte one character, so that the
// upload gets the file's bytes back, UTF-8 ones too.
QString asRead(const char *bytes)
{
    // The two UTF-8 bytes C3 A9 of é therefore become two characters here, not one. The argument
    // ends at its first zero byte, so it cannot stand for data that holds one.
    return keldor::CodePage::windows1252().toUnicode(bytes);
}

// Adds to the items the line each starts on, counted from 1; items cut from the same line repeat
// its number.
struct WholeLineCase {
    const char *name;
    QByteArray file;
    QStringList items;
    QList<qint64> lines;
};

void PrintTo(const WholeLineCase &c, std::ostream *out)
{
    *out << c.name;
}

class PcFileWholeLines : public ::testing::TestWithParam<WholeLineCase> {};

// With a row image of 6 bytes.
TEST_P(PcFileWholeLines, AreOneItemOtherLinesCommaDelimited)
{
    const WholeLineCase &c = GetParam();
    // A line of exactly 6 bytes, its line end not counted, is taken whole; a shorter or longer one
    // is cut at commas with blanks and quotes handled as usual.
    const Read read = readAll(c.file, 32766, 6);
    EXPECT_EQ(read.last, PcFileReader::Result::End);
    EXPECT_EQ(shown(read.items), shown(c.items));
    EXPECT_TRUE(read.items == c.items);
    EXPECT_EQ(read.lines, c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Reader, PcFileWholeLines,
    ::testing::Values(
        WholeLineCase{"CommasAndQuotesAreData", "A, \"B\"\r\n\"x\",yz\r\n", {"A, \"B\"", "\"x\",yz"}, {1, 2}},
        WholeLineCase{"LeadingBlanksAreData", "   abc\r\n      \r\n", {"   abc", "      "}, {1, 2}},
        WholeLineCase{"LastLineWithoutLineEnd", "abcdef\r\n a,b c", {"abcdef", " a,b c"}, {1, 2}},
        WholeLineCase{"LfAndCrLineEnds", "abcdef\nghijkl\rmnopqr", {"abcdef", "ghijkl", "mnopqr"}, {1, 2, 3}},
        WholeLineCase{"OtherLengthsAsBefore",
                      "  a,b\r\n\"c,d\"\r\nabcdefg\r\n",
                      {"a", "b", "c,d", "abcdefg"},
                      {1, 1, 2, 3}},
        WholeLineCase{"ItemsAfterACommaAreNotLines",
                      "abc,abcdef\r\nabcdef\r\n",
                      {"abc", "abcdef", "abcdef"},
                      {1, 1, 2}},
        WholeLineCase{"QuotedLineEndsCountAsLines",
                      "\"a\r\nb\nc\rd\"\r\nabcdef\r\n",
                      {"a\r\nb\nc\rd", "abcdef"},
                      {1, 5}},
        WholeLineCase{"EmptyLinesCount", "\r\n\r\nabcdef\r\n", {"", "", "abcdef"}, {1, 2, 3}},
        // é is two bytes, € three: a line's width is in bytes, not characters.
        WholeLineCase{
            "Utf8LinesCountBytes",
            "a,\xC3\xA9\xC3\xA9\r\n\xE2\x82\xAC,\xC3\xA9\r\nab,\xC3\xA9\xC3\xA9\r\n",
            {asRead("a,\xC3\xA9\xC3\xA9"), asRead("\xE2\x82\xAC,\xC3\xA9"), "ab", asRead("\xC3\xA9\xC3\xA9")},
            {1, 2, 3, 3}}),
    [](const ::testing::TestParamInfo<WholeLineCase> &info) { return std::string(info.param.name); });

// utf8 tells the reader that the file is UTF-8. The same leading mark is skipped with it and is
// data without it.
struct WindowsMarkCase {
    const char *name;
    QByteArray file;
    bool utf8;
    QStringList items;
};

void PrintTo(const WindowsMarkCase &c, std::ostream *out)
{
    *out << c.name;
}

class PcFileWindowsMarks : public ::testing::TestWithParam<WindowsMarkCase> {};

// A byte order mark at the start of a UTF-8 file and one Ctrl+Z after the
// last line are not data; nothing else is skipped. With a row image of 6 bytes.
TEST_P(PcFileWindowsMarks, AreNotDataWhereWindowsPutsThem)
{
    const WindowsMarkCase &c = GetParam();
    const Read read = readAll(c.file, 32766, 6, c.utf8);
    EXPECT_EQ(read.last, PcFileReader::Result::End);
    EXPECT_EQ(shown(read.items), shown(c.items));
    EXPECT_TRUE(read.items == c.items);
}

// Kept apart from the text that follows it: a hex escape takes in all the hex digits after it, so
// "\xBFabcdef" in one literal would not be the byte BF and then the letters.
const QByteArray kBom = "\xEF\xBB\xBF";
// A 64 KiB block of lines: a Ctrl+Z after them starts the next block.
const QByteArray kBlockOfLines = QByteArray("abcdef\r\n").repeated(8192);

// The block case has 8192 lines of 8 bytes, 65,536 in all, so its Ctrl+Z is the first byte of the
// second block and the reader must still know that a line end came before it. After a comma,
// inside quotes or at the end of a started line, the same byte belongs to an item.
INSTANTIATE_TEST_SUITE_P(
    Reader, PcFileWindowsMarks,
    ::testing::Values(
        WindowsMarkCase{"BomOfAUtf8File", kBom + "abcdef\r\nghijkl\r\n", true, {"abcdef", "ghijkl"}},
        WindowsMarkCase{"BomOfAnEmptyUtf8File", kBom, true, {}},
        WindowsMarkCase{"BomInAnotherCodePageIsData",
                        kBom + "abcdef\r\n",
                        false,
                        {asRead((kBom + "abcdef").constData())}},
        WindowsMarkCase{"BomAfterTheStartIsData",
                        "abcdef\r\n" + kBom + "abc\r\n",
                        true,
                        {"abcdef", asRead((kBom + "abc").constData())}},
        WindowsMarkCase{"CtrlZAfterTheLastLine", "abcdef\r\nghijkl\r\n\x1A", false, {"abcdef", "ghijkl"}},
        WindowsMarkCase{"CtrlZAfterAnLf", "abc,def\n\x1A", false, {"abc", "def"}},
        WindowsMarkCase{"BomAndCtrlZ", kBom + "abcdef\r\n\x1A", true, {"abcdef"}},
        WindowsMarkCase{"CtrlZAlone", "\x1A", false, {}},
        WindowsMarkCase{"CtrlZStartingABlock", kBlockOfLines + "\x1A", false, QStringList(8192, "abcdef")},
        WindowsMarkCase{"TwoCtrlZAreData", "abcdef\r\n\x1A\x1A", false, {"abcdef", "\x1A\x1A"}},
        WindowsMarkCase{"CtrlZBeforeALineEndIsData", "abcdef\r\n\x1A\r\n", false, {"abcdef", "\x1A"}},
        WindowsMarkCase{"CtrlZEndingALineIsData", "abcdef\r\nabcde\x1A", false, {"abcdef", "abcde\x1A"}},
        WindowsMarkCase{"CtrlZAfterACommaIsData", "abc,\x1A", false, {"abc", "\x1A"}},
        WindowsMarkCase{"CtrlZInQuotesIsData", "\"abc\r\n\x1A", false, {"abc\r\n\x1A"}}),
    [](const ::testing::TestParamInfo<WindowsMarkCase> &info) { return std::string(info.param.name); });

TEST(PcFileReaderTest, WholeLinesAcrossBlocks)
{
    // Lines of 999 bytes, blank first, in 64 KiB blocks: some lie across two.
    QByteArray file;
    QStringList lines;
    for (int i = 0; i < 200; ++i) {
        // Blank, comma and 997 characters padded with quotes make 999 bytes. A line wrongly cut at
        // delimiters would lose its blank or split at the comma, and so differ from the expected
        // one.
        const QByteArray line = " ," + QByteArray::number(i).rightJustified(997, '"');
        file += line + (i % 2 ? "\r\n" : "\n");
        lines << QString::fromLatin1(line);
    }
    const Read read = readAll(file, 32766, 999);
    EXPECT_EQ(read.last, PcFileReader::Result::End);
    EXPECT_TRUE(read.items == lines);
    EXPECT_EQ(read.lines.size(), 200);
    // value() gives 0 for a missing index where at() would assert, so a short list fails the test
    // without ending the program.
    EXPECT_EQ(read.lines.value(199), 200);
}

TEST(PcFileReaderTest, FaultsNameTheLine)
{
    const QByteArray atLimit(32766, 'x');
    const Read read = readAll("abc\r\n\"a\r\nb\"\r\n" + atLimit + "y\r\n", 32766, 3);
    EXPECT_EQ(read.last, PcFileReader::Result::TooLong);
    EXPECT_EQ(read.lastLine, 4);
}

TEST(PcFileReaderTest, ItemsAndLineEndsAcrossBlocks)
{
    // Lines of 65,535 bytes put the CR at the end of one 64 KiB block and
    // its LF at the start of the next.
    const QByteArray first(65535, 'a');
    // Longer than a 64 KiB block, so the item has to be put together from more than one, first
    // plain and then in quotes.
    const QByteArray second(70000, 'b');
    // The limit of 1,048,576 is raised well above these items, which the usual 32,766 would
    // refuse. An LF taken for a line end of its own after the split CR would show as an extra
    // empty item.
    const Read read = readAll(first + "\r\n" + second + "\r\n\"" + second + "\"\r\n", 1 << 20);
    EXPECT_EQ(read.last, PcFileReader::Result::End);
    EXPECT_TRUE(read.items == QStringList({QString(first), QString(second), QString(second)}));
}

// The upload takes the bytes as they stand: every byte, unassigned ones too,
// and an item whose CR ends a 64 KiB block kept while the next block is read.
TEST(PcFileReaderTest, ItemBytesAsTheFileHoldsThem)
{
    // The bytes that can stand in an unquoted item at any place: the five left out delimit, quote
    // or may be skipped as leading blanks. 251 remain, the zero byte among them.
    QByteArray every;
    for (int b = 0; b < 256; ++b) {
        if (b != ',' && b != '\r' && b != '\n' && b != '"' && b != ' ')
            every += char(b);
    }
    const QByteArray first(65535, 'a');
    auto buffer = std::make_unique<QBuffer>();
    // 251 bytes, a CRLF and 65,282 letters make 65,535, so the second CR is the last byte of the
    // first 64 KiB block and its LF the first of the next.
    buffer->setData(every + "\r\n" + first.left(65535 - every.size() - 2) + "\r\nlast");
    PcFileReader reader(32766 * 4);
    ASSERT_TRUE(reader.open(std::move(buffer)));
    std::string_view item;
    ASSERT_EQ(reader.next(item), PcFileReader::Result::Item);
    // The length is passed explicitly because the data begins with a zero byte, at which a C
    // string would end.
    EXPECT_EQ(item, std::string_view(every.constData(), size_t(every.size())));
    ASSERT_EQ(reader.next(item), PcFileReader::Result::Item);
    // Compared before next() is called again. By now the reader has had to look past the block's
    // end for the LF, and the view must still show the item's bytes.
    EXPECT_EQ(item, std::string(size_t(65535 - every.size() - 2), 'a'));
    ASSERT_EQ(reader.next(item), PcFileReader::Result::Item);
    EXPECT_EQ(item, "last");
    EXPECT_EQ(reader.next(item), PcFileReader::Result::End);
}

TEST(PcFileReaderTest, ItemLimit)
{
    const QByteArray atLimit(32766, 'x');
    // Exactly 32,766 bytes pass and one more does not. Z is not in the items because readAll stops
    // at the first result that is not an item.
    Read read = readAll(atLimit + "\r\n" + atLimit + "y\r\nZ\r\n");
    EXPECT_TRUE(read.items == QStringList({QString(atLimit)}));
    EXPECT_EQ(read.last, PcFileReader::Result::TooLong);

    // The limit holds inside quotes too: the text between them is 32,767 bytes.
    read = readAll("\"" + atLimit + "y\"");
    EXPECT_TRUE(read.items.isEmpty());
    EXPECT_EQ(read.last, PcFileReader::Result::TooLong);
}

TEST(PcFileReaderTest, ReadErrorAfterTheFirstItem)
{
    PcFileReader reader(32766);
    ASSERT_TRUE(reader.open(std::make_unique<FailingDevice>("AAA\r\nBBB")));
    std::string_view item;
    EXPECT_EQ(reader.next(item), PcFileReader::Result::Item);
    EXPECT_EQ(item, "AAA");
    // BBB has no delimiter behind it. The end of the file would complete it, but a read error must
    // not, or a cut-off value would pass for a whole item.
    EXPECT_EQ(reader.next(item), PcFileReader::Result::ReadFailed);
    EXPECT_EQ(reader.errorString(), "Input/output error");
}

// The LF that may follow a CR is looked for in the next read, which fails.
TEST(PcFileReaderTest, ReadErrorBehindACarriageReturn)
{
    PcFileReader reader(32766);
    ASSERT_TRUE(reader.open(std::make_unique<FailingDevice>("AAA\r")));
    std::string_view item;
    // AAA is already ended by its CR, yet the failure is reported in its place, and item stays
    // empty.
    EXPECT_EQ(reader.next(item), PcFileReader::Result::ReadFailed);
    EXPECT_TRUE(item.empty());
    EXPECT_EQ(reader.errorString(), "Input/output error");
}

TEST(PcFileReaderTest, FilesThatCannotBeRead)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing.txt");
    // One reader serves all three attempts, so a failed open must leave it fit for another, with a
    // message for the new failure.
    PcFileReader reader(32766);
    EXPECT_FALSE(reader.open(std::make_unique<QFile>(missing)));
    EXPECT_FALSE(reader.errorString().isEmpty());

    // The path exists but is a directory, which QFile does not open for reading as a file.
    EXPECT_FALSE(reader.open(std::make_unique<QFile>(dir.path())));
    EXPECT_FALSE(reader.errorString().isEmpty());

    // Opened, but not even the first bytes can be read.
    EXPECT_FALSE(reader.open(std::make_unique<FailingDevice>(QByteArray())));
    EXPECT_EQ(reader.errorString(), "Input/output error");
}

TEST(PcFileReaderTest, ReadsAFile)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("rows.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("R1\r\nR2\r\n");
    // QFile buffers what is written; closing it puts the rows on disk before a second QFile opens
    // the same path.
    file.close();
    const Read read = readAll(std::make_unique<QFile>(file.fileName()));
    EXPECT_EQ(shown(read.items), shown({"R1", "R2"}));
}

}  // namespace
