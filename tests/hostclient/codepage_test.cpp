// The PC code page: every byte survives bytes -> text -> bytes, characters
// without a code and broken UTF-8 are refused, multi-byte code pages other
// than UTF-8 too; UTF-8 keeps valid bytes as they are.
#include "codepage.h"

#include <gtest/gtest.h>

namespace keldor {
namespace {

// The 256 byte values in rising order, zero included, so the position of a byte equals its value.
std::string allBytes()
{
    std::string bytes;
    // The counter is an int because a char could not reach 256 to end the loop.
    for (int b = 0; b < 256; ++b)
        bytes += char(b);
    return bytes;
}

// Every byte that stands for a character in page.
std::string assignedBytes(const CodePage &page)
{
    std::string bytes;
    for (const char b : allBytes()) {
        // Asked one byte at a time, since unassignedAt gives only the first position in a longer
        // string.
        if (page.unassignedAt(std::string(1, b)) == std::string_view::npos)
            bytes += b;
    }
    return bytes;
}

TEST(CodePage, EveryWindows1252ByteRoundTrips)
{
    const CodePage &page = CodePage::windows1252();
    const std::string bytes = assignedBytes(page);
    // 256 values less the five without a character leave 251.
    EXPECT_EQ(bytes.size(), 251u);  // all but 0x81, 0x8D, 0x8F, 0x90 and 0x9D

    std::string back;
    ASSERT_TRUE(page.fromUtf8(page.toUtf8(bytes), back));
    EXPECT_EQ(back, bytes);

    // The encoders append to their output, so the first result has to go before the second round
    // trip.
    back.clear();
    ASSERT_TRUE(page.fromUnicode(page.toUnicode(bytes), back));
    EXPECT_EQ(back, bytes);
}

TEST(CodePage, DecodesWindows1252)
{
    const CodePage &page = CodePage::windows1252();
    EXPECT_EQ(page.toUtf8("Gr\xFC\xDF \x80 5"), "Grüß € 5");
    EXPECT_EQ(page.toUnicode("\x80\xE9"), QString::fromUtf8("€é"));
    // Bytes without a character keep their number.
    EXPECT_EQ(page.toUnicode("\x81\x8D\x8F\x90\x9D"), QString::fromUcs4(U"\u0081\u008D\u008F\u0090\u009D"));
}

TEST(CodePage, DecodesIntoTheTextGivenWhateverItHeld)
{
    const CodePage &page = CodePage::windows1252();
    QString text = QStringLiteral("a longer text than the next");
    // The copy shares its buffer with text until one of them is written. Decoding into text must
    // detach it first, or shared would change too.
    const QString shared = text;
    page.toUnicode("caf\xE9 \x80", text);
    EXPECT_EQ(text, QString::fromUtf8("café €"));
    EXPECT_EQ(shared, QStringLiteral("a longer text than the next"));
    // Empty input has to clear the text, not leave the earlier one standing.
    page.toUnicode("", text);
    EXPECT_TRUE(text.isEmpty());
}

TEST(CodePage, EncodesWindows1252)
{
    const CodePage &page = CodePage::windows1252();
    // The text already there shows that encoding appends: "x" stays in front of the new bytes.
    std::string out = "x";
    ASSERT_TRUE(page.fromUtf8("€ café", out));
    EXPECT_EQ(out, "x\x80 caf\xE9");

    out.clear();
    ASSERT_TRUE(page.fromUnicode(QString::fromUtf8("Grüß €"), out));
    EXPECT_EQ(out, "Gr\xFC\xDF \x80");
}

// badChar counts characters from 0, not bytes.
struct RefusedText {
    std::string utf8;
    size_t badChar;
};

// gtest calls this to describe a parameter. It gives the position only, as the bytes themselves
// may be broken UTF-8.
void PrintTo(const RefusedText &c, std::ostream *out)
{
    *out << "bad character at " << c.badChar;
}

class CodePageRefuses : public testing::TestWithParam<RefusedText> {};

TEST_P(CodePageRefuses, LeavesOutUnchangedAndNamesTheCharacter)
{
    const RefusedText &c = GetParam();
    std::string out = "kept";
    // No case expects 99, so a badChar that was never written fails the test.
    size_t badChar = 99;
    EXPECT_FALSE(CodePage::windows1252().fromUtf8(c.utf8, out, &badChar));
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(badChar, c.badChar);
}

// The first case is a, b, €, ™ and U+0100. The last is character 4 but starts at byte 8, as € and
// ™ take three bytes each. Both of these have a code in Windows-1252, so the refusal must come no
// earlier.
INSTANTIATE_TEST_SUITE_P(NoCodeOrInvalid, CodePageRefuses,
                         testing::Values(RefusedText{"ab\xE2\x82\xAC\xE2\x84\xA2\xC4\x80",
                                                     4},                      // U+0100 has no code
                                         RefusedText{"\xF0\x9F\x98\x80", 0},  // U+1F600
                                         RefusedText{"a\xC3", 1},             // cut short
                                         RefusedText{"\xC0\xAF", 0},          // overlong
                                         RefusedText{"ab\xED\xA0\x80", 2},    // surrogate
                                         RefusedText{"\xF4\x90\x80\x80", 0},  // above U+10FFFF
                                         RefusedText{"\x80", 0},              // stray continuation
                                         RefusedText{"\xE9t\xE9", 0}));       // Latin-1, not UTF-8

TEST(CodePage, FromUnicodeRefusesAndLeavesOutUnchanged)
{
    const CodePage &page = CodePage::windows1252();
    std::string out = "kept";
    // Here the position counts the UTF-16 units of the QString: "ok " fills 0 to 2, so U+0100 is
    // at 3.
    qsizetype badChar = -1;
    EXPECT_FALSE(page.fromUnicode(QString::fromUtf8("ok \xC4\x80"), out, &badChar));
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(badChar, 3);

    // A high surrogate at the end of the text has no partner and is no character. Its position 1
    // also shows that badChar is written anew, as it still held 3.
    const QChar loneSurrogate[] = {QChar('a'), QChar(char16_t(0xD800))};
    EXPECT_FALSE(page.fromUnicode(QString(loneSurrogate, 2), out, &badChar));
    EXPECT_EQ(badChar, 1);
}

TEST(CodePage, OpensOtherSingleByteCodePages)
{
    std::string error;
    for (const char *name : {"CP1252", "ISO-8859-15", "ISO-8859-1", "CP850", "KOI8-R", "ISO-8859-8"}) {
        SCOPED_TRACE(name);
        const std::optional<CodePage> page = CodePage::open(name, error);
        ASSERT_TRUE(page) << error;
        // The name stays as it was asked for, with no change to another spelling of the same page.
        EXPECT_EQ(page->name(), name);
        std::string back;
        // Only assigned bytes are used, because some of these pages, such as ISO-8859-8, have
        // bytes that could not be written back.
        ASSERT_TRUE(page->fromUtf8(page->toUtf8(assignedBytes(*page)), back));
        EXPECT_EQ(back, assignedBytes(*page));
    }

    std::string out;
    // The euro sign tells this page from ISO-8859-1, which has another character at 0xA4 and no
    // euro at all.
    ASSERT_TRUE(CodePage::open("ISO-8859-15", error)->fromUtf8("€", out));
    EXPECT_EQ(out, "\xA4");
}

// Bytes without a character are shown by their number but never written:
// no character encodes to them, and a row image holding one is found.
TEST(CodePage, BytesWithoutACharacterAreNoCodeOfAnyCharacter)
{
    struct Case {
        const char *name;
        std::string holes;    // some bytes iconv does not decode
        const char *foreign;  // UTF-8 of a character without a code there
    };
    // The foreign character of the first case is U+0081, the very one that its hole 0x81 decodes
    // to. Showing a byte by its number must not make that number encodable.
    for (const Case &c :
         {Case{"WINDOWS-1252", "\x81\x8D\x8F\x90\x9D", "\xC2\x81"},
          Case{"ASCII", "\x80\xE9\xFF", "caf\xC3\xA9"}, Case{"ISO-8859-7", "\xAE\xD2\xFF", "caf\xC3\xA9"},
          Case{"WINDOWS-1253", "\x81\xAA\xD2", "caf\xC3\xA9"},
          Case{"ISO-8859-8", "\xA1\xD7\xFF", "caf\xC3\xA9"}}) {
        SCOPED_TRACE(c.name);
        std::string error;
        const std::optional<CodePage> page = CodePage::open(c.name, error);
        ASSERT_TRUE(page) << error;
        std::string out = "kept";
        EXPECT_FALSE(page->fromUtf8(page->toUtf8(c.holes), out));
        EXPECT_FALSE(page->fromUtf8(c.foreign, out));
        EXPECT_FALSE(page->fromUnicode(page->toUnicode(c.holes), out));
        // Checked once after three refusals, each of which must leave the output alone.
        EXPECT_EQ(out, "kept");
        EXPECT_EQ(page->unassignedAt("plain text"), std::string_view::npos);
        // The answer is the position of the first hole, just after the two letters.
        EXPECT_EQ(page->unassignedAt("ab" + c.holes), 2u);
        // Each hole is also tried alone behind nine plain bytes, since the check above stops at
        // the first one.
        for (const char hole : c.holes)
            EXPECT_EQ(page->unassignedAt(std::string(9, 'x') + hole), 9u);
    }
    std::string error;
    // ISO-8859-1 gives a character to all 256 bytes, so nothing is found.
    EXPECT_EQ(CodePage::open("ISO-8859-1", error)->unassignedAt(allBytes()), std::string_view::npos);
}

// A PC file's blanks, digits, signs and line ends are ASCII bytes.
TEST(CodePage, RefusesCodePagesThatDoNotKeepAscii)
{
    // These are EBCDIC pages: single-byte, but with letters, digits and blanks at other codes than
    // ASCII.
    for (const char *name : {"IBM037", "IBM500", "IBM1047"}) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_FALSE(CodePage::open(name, error));
        // The message goes on with the offending byte in brackets, as in "(byte 0x04)". The
        // comparison stops before it, because that byte may differ between pages.
        EXPECT_EQ(error.substr(0, error.find(" (")),
                  "code page \"" + std::string(name) + "\" does not keep ASCII as it is");
    }
}

TEST(CodePage, RefusesUnknownAndMultiByteCodePages)
{
    struct Case {
        const char *name;
        const char *error;
    };
    // The //TRANSLIT suffix asks iconv to put a similar character in place of one without a code,
    // which would defeat the refusals tested above. "UTF-88" shows that a name which merely begins
    // with UTF-8 is not taken for it.
    for (const Case &c : {Case{"NO-SUCH-PAGE", "code page \"NO-SUCH-PAGE\" is unknown"},
                          Case{"", "code page \"\" is unknown"},
                          Case{"CP1252//TRANSLIT", "code page \"CP1252//TRANSLIT\" is unknown"},
                          Case{"UTF-8//TRANSLIT", "code page \"UTF-8//TRANSLIT\" is unknown"},
                          Case{"UTF-88", "code page \"UTF-88\" is unknown"},
                          Case{"UTF-16", "code page \"UTF-16\" is not a single-byte code page"},
                          Case{"SHIFT_JIS", "code page \"SHIFT_JIS\" is not a single-byte code page"},
                          Case{"GB18030", "code page \"GB18030\" is not a single-byte code page"}}) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(CodePage::open(c.name, error));
        // Only the start of the message is compared, so more detail may follow it.
        EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error);
    }
}

// Opened at the first call and shared by the UTF-8 tests from then on.
const CodePage &utf8()
{
    static const CodePage page = [] {
        std::string error;
        std::optional<CodePage> opened = CodePage::open("UTF-8", error);
        EXPECT_TRUE(opened) << error;
        // The fallback avoids reading an empty optional; the failed expectation has already marked
        // the test by then.
        return opened ? *opened : CodePage::windows1252();
    }();
    return page;
}

TEST(CodePageUtf8, OpensInItsUsualSpellings)
{
    for (const char *name : {"UTF-8", "utf8", "Utf-8", "UTF_8", "utf-8"}) {
        SCOPED_TRACE(name);
        std::string error;
        const std::optional<CodePage> page = CodePage::open(name, error);
        ASSERT_TRUE(page) << error;
        // Whatever the spelling, the page reports one name, while the single-byte pages keep the
        // name they were given.
        EXPECT_EQ(page->name(), "UTF-8");
        EXPECT_TRUE(page->isUtf8());
    }
    EXPECT_FALSE(CodePage::windows1252().isUtf8());
}

// é, €, an emoji of four bytes and CJK, beside ASCII.
TEST(CodePageUtf8, KeepsEveryCharacterAsItsBytes)
{
    const CodePage &page = utf8();
    const std::string text = "cafÃ© â¬ ð ä¸­æ";
    EXPECT_EQ(page.unassignedAt(text), std::string_view::npos);
    EXPECT_EQ(page.toUtf8(text), text);
    EXPECT_EQ(page.toUnicode(text), QString::fromUtf8(text.data(), qsizetype(text.size())));

    // UTF-8 output is appended as well, behind what out holds.
    std::string out = "x";
    ASSERT_TRUE(page.fromUtf8(text, out));
    EXPECT_EQ(out, "x" + text);
    out.clear();
    ASSERT_TRUE(page.fromUnicode(page.toUnicode(text), out));
    EXPECT_EQ(out, text);
}

// The same fault is placed twice: badByte counts bytes and badChar counts characters. They part
// once a longer character comes first.
struct InvalidUtf8 {
    std::string bytes;
    size_t badByte;
    size_t badChar;
};

void PrintTo(const InvalidUtf8 &c, std::ostream *out)
{
    *out << "bad byte at " << c.badByte;
}

class CodePageUtf8Refuses : public testing::TestWithParam<InvalidUtf8> {};

TEST_P(CodePageUtf8Refuses, FindsTheFirstBadByteAndLeavesOutUnchanged)
{
    const InvalidUtf8 &c = GetParam();
    // A cut or broken sequence is reported at its first byte, not where it breaks off.
    EXPECT_EQ(utf8().unassignedAt(c.bytes), c.badByte);
    std::string out = "kept";
    size_t badChar = 99;
    EXPECT_FALSE(utf8().fromUtf8(c.bytes, out, &badChar));
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(badChar, c.badChar);
}

// In the second case é fills bytes 0 and 1, so the cut € starts at byte 2 but is character 1. In
// the last, the emoji takes four bytes, so 0xFF is byte 4 and again character 1.
INSTANTIATE_TEST_SUITE_P(Invalid, CodePageUtf8Refuses,
                         testing::Values(InvalidUtf8{"a\xC3", 1, 1},                   // cut short
                                         InvalidUtf8{"\xC3\xA9\xE2\x82", 2, 1},        // € cut short
                                         InvalidUtf8{"\xC0\xAF", 0, 0},                // overlong
                                         InvalidUtf8{"ab\xED\xA0\x80", 2, 2},          // surrogate
                                         InvalidUtf8{"\xF4\x90\x80\x80", 0, 0},        // above U+10FFFF
                                         InvalidUtf8{"\x80", 0, 0},                    // stray continuation
                                         InvalidUtf8{"0123456789\xE9t\xE9", 10, 10},   // Latin-1
                                         InvalidUtf8{"\xF0\x9F\x98\x80\xFF", 4, 1}));  // a byte no UTF-8 has

TEST(CodePageUtf8, RefusesALoneSurrogate)
{
    // A low surrogate with no high one before it. A QString can hold it, but UTF-8 has no valid
    // form for it, so the text is refused at unit 1 although a plain letter follows.
    const QChar loneSurrogate[] = {QChar('a'), QChar(char16_t(0xDC00)), QChar('b')};
    std::string out = "kept";
    qsizetype badChar = -1;
    EXPECT_FALSE(utf8().fromUnicode(QString(loneSurrogate, 3), out, &badChar));
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(badChar, 1);
}

}  // namespace
}  // namespace keldor
