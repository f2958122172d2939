// Record images: descriptions of SQL types, the exact bytes of each kind of
// field, values that do not fit, and upload row images cut back into values.
#include "failureplace.h"
#include "packed.h"
#include "recordimage.h"
#include "sqlite/sqlitetypes.h"

#include <gtest/gtest.h>

namespace keldor {
namespace {

// One declared type and the description expected for it. The table below fills the members by
// position, so their order is part of the table: swapping scale and precision, both int16_t, would
// still compile and quietly change what each row means.
struct TypeCase {
    std::string declared;
    int16_t type;
    // Bytes the field takes in the record image, not its digits. A packed number of p digits takes
    // p / 2 + 1 bytes in whole division, so DECIMAL(9,2) has 5 and DECIMAL(31,31) has 16.
    int32_t length;
    int16_t scale;
    // Total decimal digits of a numeric type, those after the point included; zero in the rows for
    // text, dates and unsupported types.
    int16_t precision;
    // True only for the varying character types, whose length is an upper limit; CHAR has false.
    bool varying;
};

// gtest finds this through the namespace of its argument, so it has to stay beside TypeCase.
// Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const TypeCase &c, std::ostream *os)
{
    *os << '"' << c.declared << '"';
}

class DescribeSqlType : public testing::TestWithParam<TypeCase> {};

// Uses EXPECT throughout, so that one failing row shows all the members that differ and not just
// the first.
TEST_P(DescribeSqlType, GivesTypeLengthScaleAndPrecision)
{
    const TypeCase &c = GetParam();
    const FieldDescription field = describeSqlType("COL", c.declared);
    EXPECT_EQ(field.name, "COL");
    EXPECT_EQ(field.type, c.type);
    EXPECT_EQ(field.length, c.length);
    EXPECT_EQ(field.scale, c.scale);
    EXPECT_EQ(field.precision, c.precision);
    EXPECT_EQ(field.varying, c.varying);
}

// Case and extra blanks in a declaration do not matter, and the integer types become packed
// numbers of fixed precision: INTEGER has 11 digits, hence 11 / 2 + 1 = 6 bytes. A width in
// brackets after an integer type is ignored, so INT(11) and INTEGER(4) give the same field, but a
// second number, as in INT(4,2), makes the type unsupported. An unsupported type has zero in all
// its numbers, which is what gives it no room in a row.
INSTANTIATE_TEST_SUITE_P(
    Types, DescribeSqlType,
    testing::Values(
        TypeCase{"CHAR(10)", 1, 10, 0, 0, false}, TypeCase{" character ( 3 ) ", 1, 3, 0, 0, false},
        TypeCase{"VARCHAR(30)", 1, 30, 0, 0, true}, TypeCase{"character varying(8)", 1, 8, 0, 0, true},
        TypeCase{"DATE", 7, 10, 0, 0, false}, TypeCase{"time", 7, 8, 0, 0, false},
        TypeCase{"TIMESTAMP", 7, 26, 0, 0, false},
        TypeCase{"timestamp(6) without time zone", 7, 26, 0, 0, false},
        TypeCase{"time without time zone", 7, 8, 0, 0, false}, TypeCase{"DECIMAL(9,2)", 6, 5, 2, 9, false},
        TypeCase{"numeric( 4 , 4 )", 6, 3, 4, 4, false}, TypeCase{"DECIMAL(7)", 6, 4, 0, 7, false},
        TypeCase{"DECIMAL(31,31)", 6, 16, 31, 31, false}, TypeCase{"SMALLINT", 6, 3, 0, 5, false},
        TypeCase{"Integer", 6, 6, 0, 11, false}, TypeCase{"INT", 6, 6, 0, 11, false},
        TypeCase{"BIGINT", 6, 10, 0, 19, false},
        // The spellings of other SQL dialects, as their standard types.
        TypeCase{"TINYINT", 6, 3, 0, 5, false}, TypeCase{"smallint(6)", 6, 3, 0, 5, false},
        TypeCase{"INT(11)", 6, 6, 0, 11, false}, TypeCase{"INTEGER(4)", 6, 6, 0, 11, false},
        TypeCase{"MEDIUMINT", 6, 6, 0, 11, false}, TypeCase{"INT8", 6, 10, 0, 19, false},
        TypeCase{"bigint(20)", 6, 10, 0, 19, false}, TypeCase{"DATETIME", 7, 26, 0, 0, false},
        TypeCase{"NCHAR(4)", 1, 4, 0, 0, false}, TypeCase{"NATIONAL CHARACTER(2)", 1, 2, 0, 0, false},
        TypeCase{"NVARCHAR(10)", 1, 10, 0, 0, true},
        TypeCase{"national character varying(3)", 1, 3, 0, 0, true},
        TypeCase{"VARYING CHARACTER(6)", 1, 6, 0, 0, true},
        TypeCase{"CHARACTER VARYING(5)", 1, 5, 0, 0, true}, TypeCase{"DEC(7,2)", 6, 4, 2, 7, false},
        // Types without an image of their own.
        TypeCase{"DECIMAL(32,2)", 0, 0, 0, 0, false}, TypeCase{"DECIMAL(5,6)", 0, 0, 0, 0, false},
        TypeCase{"DECIMAL(0)", 0, 0, 0, 0, false}, TypeCase{"DECIMAL", 0, 0, 0, 0, false},
        TypeCase{"CHAR", 0, 0, 0, 0, false}, TypeCase{"CHAR(0)", 0, 0, 0, 0, false},
        TypeCase{"VARCHAR", 0, 0, 0, 0, false}, TypeCase{"TEXT", 0, 0, 0, 0, false},
        TypeCase{"REAL", 0, 0, 0, 0, false}, TypeCase{"FLOAT", 0, 0, 0, 0, false},
        TypeCase{"DOUBLE", 0, 0, 0, 0, false}, TypeCase{"BLOB", 0, 0, 0, 0, false},
        TypeCase{"", 0, 0, 0, 0, false}, TypeCase{"TIMESTAMP WITH TIME ZONE", 0, 0, 0, 0, false},
        TypeCase{"CHAR(10", 0, 0, 0, 0, false}, TypeCase{"CHAR(99999999999)", 0, 0, 0, 0, false},
        TypeCase{"INT(4,2)", 0, 0, 0, 0, false}, TypeCase{"DATETIME(3)", 0, 0, 0, 0, false}));

// This plain test can share the name of the parameterized suite because the prefix "Types" keeps
// the two apart when gtest registers them. The third argument is the width for TEXT alone: without
// it TEXT is unsupported, VARCHAR without a length stays unsupported even with it, and CHAR(3)
// keeps its own 3.
TEST(DescribeSqlType, TextTakesTheSystemsTextWidth)
{
    const FieldDescription text = describeSqlType("BODY", "text", 40);
    EXPECT_EQ(text.type, kCharType);
    EXPECT_EQ(text.length, 40);
    EXPECT_TRUE(text.varying);
    EXPECT_EQ(describeSqlType("BODY", "TEXT").type, kUnsupportedType);
    EXPECT_EQ(describeSqlType("BODY", "VARCHAR", 40).type, kUnsupportedType);
    EXPECT_EQ(describeSqlType("BODY", "CHAR(3)", 40).length, 3);
}

// A pointer, because the image functions take the code page that way: nullptr is a valid argument
// and leaves the value in its UTF-8 bytes.
const CodePage *windows1252()
{
    return &CodePage::windows1252();
}

TEST(CharImage, ConvertsAndPadsToLength)
{
    const FieldDescription name = describeSqlType("NAME", "CHAR(6)");
    // The leading bar shows that the functions append to what is already there and do not replace
    // it.
    std::string image = "|";
    std::string why;
    // The same four characters take 4 bytes in Windows-1252, so two blanks follow, but 6 bytes in
    // UTF-8, which fill the field with no padding. The empty value in between becomes six blanks.
    ASSERT_TRUE(appendCharImage(image, "Grüß", name, windows1252(), why));
    ASSERT_TRUE(appendCharImage(image, "", name, windows1252(), why));
    ASSERT_TRUE(appendCharImage(image, "Grüß", name, nullptr, why));
    EXPECT_EQ(image, "|Gr\xFC\xDF  "
                     "      "
                     "Gr\xC3\xBC\xC3\x9F");
}

TEST(CharImage, RefusesWhatDoesNotFitAndLeavesImage)
{
    std::string error;
    const std::optional<CodePage> latin1 = CodePage::open("ISO-8859-1", error);
    // Has to stop the test here, as the cases below dereference the optional. They also keep its
    // address, so latin1 must outlive the loop.
    ASSERT_TRUE(latin1) << error;
    const FieldDescription name = describeSqlType("NAME", "CHAR(10)");
    struct Case {
        std::string value;
        const CodePage *codePage;
        std::string why;
    };
    // The length is measured after conversion: six times Ä is 12 bytes when it stays UTF-8, though
    // only 6 characters. In the last case 0xC3 opens a two-byte character and "(" cannot continue
    // it.
    for (const Case &c : {Case{"twelve bytes", windows1252(), "value of 12 bytes is longer than 10"},
                          Case{"ÄÄÄÄÄÄ", nullptr, "value of 12 bytes is longer than 10"},
                          Case{"5 €", &*latin1, "character U+20AC has no code in ISO-8859-1"},
                          Case{"ok Ā", windows1252(), "character U+0100 has no code in WINDOWS-1252"},
                          Case{"bad \xC3(", windows1252(), "value is not valid UTF-8"}}) {
        SCOPED_TRACE(c.value);
        std::string image = "kept";
        std::string why;
        EXPECT_FALSE(appendCharImage(image, c.value, name, c.codePage, why));
        EXPECT_EQ(why, c.why);
        // A refused value must leave no part of itself behind, or the fields appended after it
        // would shift.
        EXPECT_EQ(image, "kept");
    }
}

// In UTF-8 the width stays in bytes: a value of exactly that many fits, one
// whose last character would reach past it is refused whole, never cut.
TEST(CharImage, Utf8WidthsAreBytes)
{
    std::string error;
    const std::optional<CodePage> utf8 = CodePage::open("UTF-8", error);
    ASSERT_TRUE(utf8) << error;
    const FieldDescription name = describeSqlType("NAME", "CHAR(6)");
    struct Case {
        std::string value;
        std::string image;  // empty: refused with why
        std::string why;
    };
    // The room left is counted in bytes: "café" is 5 bytes and gets one blank, the single
    // four-byte character gets two. "abcde" plus the two-byte é makes 7 and is refused, although
    // it is only 6 characters.
    for (const Case &c :
         {Case{"caf\xC3\xA9", "caf\xC3\xA9 ", ""},
          Case{"ab\xE2\x82\xAC\x31", "ab\xE2\x82\xAC\x31", ""},  // exactly 6 bytes
          Case{"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80  ", ""},
          Case{"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87", ""},
          Case{"abcde\xC3\xA9", "", "value of 7 bytes is longer than 6"},  // é straddles the end
          Case{"abc\xF0\x9F\x98\x80", "", "value of 7 bytes is longer than 6"},
          Case{"\xE4\xB8\xAD\xE6\x96\x87!", "", "value of 7 bytes is longer than 6"},
          Case{"bad \xC3(", "", "value is not valid UTF-8"},
          Case{"\xE9t\xE9", "", "value is not valid UTF-8"}}) {
        SCOPED_TRACE(c.value);
        std::string image = "|";
        std::string why;
        // An empty image can stand for a refusal because an accepted value is padded to 6 bytes
        // and so is not empty. The next two checks then also hold for refusals, where the image
        // stays "|", and for accepted values, where why stays empty.
        EXPECT_EQ(appendCharImage(image, c.value, name, &*utf8, why), !c.image.empty());
        EXPECT_EQ(image, "|" + c.image);
        EXPECT_EQ(why, c.why);
    }
}

// One ISO value for a date or time field, with either the text expected in the image or the reason
// for its refusal.
struct DateTimeCase {
    std::string declared;
    std::string iso;
    std::string image;  // empty: refused with why
    std::string why;
};

void PrintTo(const DateTimeCase &c, std::ostream *os)
{
    *os << c.declared << " \"" << c.iso << '"';
}

class DateTimeImage : public testing::TestWithParam<DateTimeCase> {};

// Checks both outcomes with the same three lines: a refusal adds nothing after the bar, and
// success leaves why empty.
TEST_P(DateTimeImage, WritesIsoTextOrRefuses)
{
    const DateTimeCase &c = GetParam();
    std::string image = "|";
    std::string why;
    EXPECT_EQ(appendDateTimeImage(image, c.iso, describeSqlType("D", c.declared), why), !c.image.empty());
    EXPECT_EQ(image, "|" + c.image);
    EXPECT_EQ(why, c.why);
}

// Values are brought to the full width of the field: a TIMESTAMP fraction of .5 becomes .500000, a
// T between date and time becomes a blank, and a date alone gets midnight. Digits may be dropped
// only if they are zeros, so .123456000 fits and .1234567 does not, and a TIME takes .000 but not
// .25. A DATE refuses a value with a time of day. The calendar counts as well: February 29 passes
// in 2024 and fails in 2023.
INSTANTIATE_TEST_SUITE_P(
    Values, DateTimeImage,
    testing::Values(
        DateTimeCase{"DATE", "2026-12-22", "2026-12-22", ""},
        DateTimeCase{"DATE", "2024-02-29", "2024-02-29", ""},
        DateTimeCase{"TIME", "13:45:00", "13:45:00", ""},
        DateTimeCase{"TIME", "13:45:00.000", "13:45:00", ""},
        DateTimeCase{"TIMESTAMP", "2026-12-22 13:45:00.000000", "2026-12-22 13:45:00.000000", ""},
        DateTimeCase{"TIMESTAMP", "2026-12-22T13:45:00.5", "2026-12-22 13:45:00.500000", ""},
        DateTimeCase{"TIMESTAMP", "2026-12-22 13:45:00", "2026-12-22 13:45:00.000000", ""},
        DateTimeCase{"TIMESTAMP", "2026-12-22", "2026-12-22 00:00:00.000000", ""},
        DateTimeCase{"TIMESTAMP", "2026-12-22 13:45:00.123456000", "2026-12-22 13:45:00.123456", ""},
        DateTimeCase{"DATE", "2026-13-01", "", "\"2026-13-01\" is not a valid date"},
        DateTimeCase{"DATE", "2023-02-29", "", "\"2023-02-29\" is not a valid date"},
        DateTimeCase{"DATE", "2026-12-22 10:00:00", "", "\"2026-12-22 10:00:00\" is not a valid date"},
        DateTimeCase{"DATE", "22.12.2026", "", "\"22.12.2026\" is not a valid date"},
        DateTimeCase{"TIME", "24:00:00", "", "\"24:00:00\" is not a valid time"},
        DateTimeCase{"TIME", "13:45", "", "\"13:45\" is not a valid time"},
        DateTimeCase{"TIME", "13:45:00.25", "",
                     "\"13:45:00.25\" has a fraction of a second, which a TIME does not hold"},
        DateTimeCase{"TIMESTAMP", "2026-12-22 13:45:00.1234567", "",
                     "\"2026-12-22 13:45:00.1234567\" has more than 6 digits of a fraction of a "
                     "second"},
        DateTimeCase{"TIMESTAMP", "2026-12-22 13:45:00+01", "",
                     "\"2026-12-22 13:45:00+01\" is not a valid timestamp"},
        DateTimeCase{"TIMESTAMP", "2026-12-22 13:45:00.", "",
                     "\"2026-12-22 13:45:00.\" is not a valid timestamp"}));

// Builds a string from byte values, zeros included. A literal that starts with \x00 would not do,
// since its conversion to std::string ends at the first zero byte.
std::string bytes(std::initializer_list<unsigned> list)
{
    std::string out;
    for (unsigned b : list)
        out += char(b);
    return out;
}

// One decimal text for a numeric field, with either its packed bytes or the reason for its
// refusal.
struct PackedCase {
    std::string declared;
    std::string decimal;
    std::string image;  // empty: refused with why
    std::string why;
};

void PrintTo(const PackedCase &c, std::ostream *os)
{
    *os << c.declared << " \"" << c.decimal << '"';
}

class PackedImage : public testing::TestWithParam<PackedCase> {};

// The bar in front again separates "nothing appended" from "image replaced by nothing".
TEST_P(PackedImage, WritesPackedBytesOrRefuses)
{
    const PackedCase &c = GetParam();
    std::string image = "|";
    std::string why;
    EXPECT_EQ(appendPackedImage(image, c.decimal, describeSqlType("N", c.declared), why), !c.image.empty());
    EXPECT_EQ(image, "|" + c.image);
    EXPECT_EQ(why, c.why);
}

// Packed bytes hold two digits each, except the last, whose low half is the sign: C for plus, D
// for minus. The value is first brought to the scale of the field, so -12345.6 in DECIMAL(9,2)
// becomes the digits 001234560 and then 00 12 34 56 0D. Zeros at the end of the fraction may go,
// as in 1.5000, but other digits are not rounded away: 1.234 is refused for DECIMAL(5,2). An
// exponent is not accepted as a number.
INSTANTIATE_TEST_SUITE_P(
    Values, PackedImage,
    testing::Values(
        PackedCase{"DECIMAL(9,2)", "12345.67", bytes({0x00, 0x12, 0x34, 0x56, 0x7C}), ""},
        PackedCase{"DECIMAL(9,2)", "-12345.6", bytes({0x00, 0x12, 0x34, 0x56, 0x0D}), ""},
        PackedCase{"DECIMAL(5,2)", "0.50", bytes({0x00, 0x05, 0x0C}), ""},
        PackedCase{"DECIMAL(5,2)", "1.5000", bytes({0x00, 0x15, 0x0C}), ""},
        PackedCase{"DECIMAL(5,0)", "7.0", bytes({0x00, 0x00, 0x7C}), ""},
        PackedCase{"INTEGER", "42", bytes({0x00, 0x00, 0x00, 0x00, 0x04, 0x2C}), ""},
        PackedCase{"SMALLINT", "-32768", bytes({0x32, 0x76, 0x8D}), ""},
        PackedCase{"DECIMAL(5,2)", "123456", "", "value 123456 has more digits than DECIMAL(5,2) holds"},
        // DECIMAL(4,2) takes 3 bytes, room for 5 digits, yet holds only 4.
        PackedCase{"DECIMAL(4,2)", "123.4", "", "value 123.4 has more digits than DECIMAL(4,2) holds"},
        PackedCase{"DECIMAL(5,2)", "1.234", "", "value 1.234 has more digits than DECIMAL(5,2) holds"},
        PackedCase{"DECIMAL(5,2)", "1.500x", "", "\"1.500x\" is not a number"},
        PackedCase{"DECIMAL(5,2)", "1e3", "", "\"1e3\" is not a number"},
        PackedCase{"DECIMAL(5,2)", "", "", "\"\" is not a number"}));

// The text of unscaled / 10^decimals, as a host writes it: "-0.05", "120".
std::string decimalText(int64_t unscaled, int32_t decimals)
{
    const std::string sign = unscaled < 0 ? "-" : "";
    // The sign is cut from the text and the number is not negated, because -INT64_MIN does not fit
    // in 64 bits.
    std::string digits = std::to_string(unscaled).substr(sign.size());
    if (decimals == 0)
        return sign + digits;
    // Equal sizes need a zero too, for the digit before the point. With -5 and 2 decimals, "5"
    // gets 2 + 1 - 1 = 2 zeros, "005", and the point goes in at 3 - 2 = 1, which gives "-0.05".
    if (digits.size() <= size_t(decimals))
        digits.insert(0, size_t(decimals) + 1 - digits.size(), '0');
    return sign + digits.insert(digits.size() - size_t(decimals), ".");
}

// Numbers given as integers pack as their texts do: the same bytes or the
// same refusal, at the edges of 64 bits and of every field's digits.
TEST(PackedImage, UnscaledNumbersPackAsTheirText)
{
    const int64_t values[] = {0,
                              1,
                              -1,
                              7,
                              -9,
                              10,
                              99,
                              -100,
                              9999,
                              12345,
                              -32768,
                              99999,
                              100000,
                              999999999,
                              -1000000000,
                              99999999999,
                              100000000000,
                              999999999999999999,
                              -1000000000000000000,
                              INT64_MAX,
                              INT64_MIN,
                              INT64_MIN + 1};
    for (const char *declared :
         {"SMALLINT", "INTEGER", "BIGINT", "DECIMAL(1,1)", "DECIMAL(2,0)", "DECIMAL(4,2)", "DECIMAL(5,2)",
          "DECIMAL(11,2)", "DECIMAL(19,0)", "DECIMAL(20,1)", "DECIMAL(31,2)", "DECIMAL(31,31)", "BLOB"}) {
        const FieldDescription field = describeSqlType("N", declared);
        // Goes one decimal past the scale of the field, to cover a last digit that has to be
        // dropped. For DECIMAL(5,2) and 3 decimals, 10 is 0.010 and fits, while 12345 is 12.345
        // and is refused. BLOB has scale 0 and takes part to compare the refusals of an
        // unsupported type.
        for (int32_t decimals = 0; decimals <= field.scale + 1; ++decimals) {
            for (const int64_t value : values) {
                const std::string text = decimalText(value, decimals);
                SCOPED_TRACE(std::string(declared) + " " + text);
                std::string fromInteger = "|", fromText = "|";
                std::string integerWhy, textWhy;
                // The compiler may make the two calls in either order, which is harmless as each
                // writes only to its own image and reason.
                EXPECT_EQ(appendPackedImage(fromInteger, value, decimals, field, integerWhy),
                          appendPackedImage(fromText, text, field, textWhy));
                EXPECT_EQ(fromInteger, fromText);
                EXPECT_EQ(integerWhy, textWhy);
            }
        }
    }
    std::string image, why;
    // A negative count of decimals has no text to compare with, so it is checked apart from the
    // loop.
    EXPECT_FALSE(appendPackedImage(image, 5, -1, describeSqlType("N", "INTEGER"), why));
    EXPECT_EQ(why, "a number cannot have -1 decimals");
    EXPECT_EQ(image, "");
}

TEST(NullImage, BlanksOrPackedZero)
{
    std::string image;
    // Text and dates give blanks for their whole length, numbers a packed zero with a plus sign.
    // BLOB adds no bytes, so the 00 00 0C of the DECIMAL is followed directly by the six bytes of
    // the INTEGER.
    for (const char *declared : {"CHAR(3)", "DATE", "DECIMAL(5,2)", "BLOB", "INTEGER"})
        appendNullImage(image, describeSqlType("N", declared));
    EXPECT_EQ(image, "   "
                     "          "
                         + bytes({0x00, 0x00, 0x0C, 0, 0, 0, 0, 0, 0x0C}));
}

// Text and dates are as wide as their length, but a packed number of n bytes takes 2n + 1
// characters: 5 bytes give 11, 6 bytes give 13. An unsupported type has width 0.
TEST(ParameterWidth, IsWhatDownloadWrites)
{
    EXPECT_EQ(parameterWidth(describeSqlType("N", "VARCHAR(12)")), 12);
    EXPECT_EQ(parameterWidth(describeSqlType("N", "TIMESTAMP")), 26);
    EXPECT_EQ(parameterWidth(describeSqlType("N", "DECIMAL(9,2)")), 11);
    EXPECT_EQ(parameterWidth(describeSqlType("N", "INTEGER")), 13);
    EXPECT_EQ(parameterWidth(describeSqlType("N", "REAL")), 0);
}

// A row of every kind of field, as Download writes it to a PC file.
class RowImage : public testing::Test {
protected:
    // The widths in the row are 4, 6, 9, 13, 0, 10 and 26, together the 68 bytes that the length
    // messages below expect. The tests pick fields and values by position, so a new field belongs
    // at the end or the indexes have to follow.
    std::vector<FieldDescription> fields = {
        describeSqlType("CODE", "CHAR(4)"),        describeSqlType("CITY", "VARCHAR(6)"),
        describeSqlType("AMOUNT", "DECIMAL(7,2)"), describeSqlType("QTY", "INTEGER"),
        describeSqlType("PHOTO", "BLOB"),          describeSqlType("SHIPPED", "DATE"),
        describeSqlType("STAMP", "TIMESTAMP")};

    // The text Download writes for a packed field: 2n + 1 characters.
    static std::string packedText(const std::string &decimal, const FieldDescription &field)
    {
        std::string image;
        std::string why;
        // Not an ASSERT, because that returns without a value and does not compile in a function
        // that returns a string.
        EXPECT_TRUE(appendPackedImage(image, decimal, field, why)) << why;
        std::string text(2 * field.length + 1, ' ');
        EXPECT_EQ(hlxDT_PackedToASCII(text.data(), image.data(), field.length, field.scale), 0);
        return text;
    }

    // Nothing is padded here: amount must be 9 characters, qty 13 and shipped 10, or the row
    // misses its 68 bytes. CODE and CITY are in Windows-1252, so the row has to be parsed with
    // that code page. PHOTO has no part in it.
    std::string row(const std::string &amount, const std::string &qty,
                    const std::string &shipped = "2026-12-22")
    {
        return "A1 \xE9"
               "K\xF6ln  "
               + amount + qty + shipped + "2026-12-22 13:45:00.000000";
    }

    // Results of parseRowImage, new for each test but kept between calls within one test.
    std::vector<ParameterValue> values;
    std::string why, place;
};

TEST_F(RowImage, CutsFieldsIntoValues)
{
    ASSERT_TRUE(parseRowImage(row(packedText("-12345.67", fields[2]), packedText("42", fields[3])), fields,
                              windows1252(), values, why, place))
        << why;
    // PHOTO takes no bytes yet still gets an entry, a null one, so that values and fields have the
    // same indexes.
    ASSERT_EQ(values.size(), 7u);
    EXPECT_EQ(values[0].text, "A1 é");  // CHAR keeps its blanks, VARCHAR loses them
    EXPECT_EQ(values[1].text, "Köln");
    EXPECT_EQ(values[2].text, "-12345.67");
    // AMOUNT has two decimals and therefore comes as text alone; QTY has none and comes as an
    // integer as well.
    EXPECT_EQ(values[2].integer, std::nullopt);
    EXPECT_EQ(values[3].text, "42");
    EXPECT_EQ(values[3].integer, 42);
    EXPECT_TRUE(values[4].null);
    EXPECT_EQ(values[5].text, "2026-12-22");
    EXPECT_EQ(values[6].text, "2026-12-22 13:45:00.000000");
    EXPECT_FALSE(values[0].null || values[1].null || values[2].null || values[6].null);
}

TEST_F(RowImage, ReadsHandTypedNumbersAndBlankNulls)
{
    // Blanks around a number are ignored and its text is put in a standard form: 0.5 gets the two
    // decimals of its field, -007 loses its zeros. A date or number that is all blanks is a null.
    ASSERT_TRUE(parseRowImage(row("    0.5  ", "         -007", "          "), fields, windows1252(), values,
                              why, place))
        << why;
    EXPECT_EQ(values[2].text, "0.50");
    EXPECT_EQ(values[3].text, "-7");
    EXPECT_TRUE(values[5].null);

    ASSERT_TRUE(parseRowImage(row("         ", "             "), fields, windows1252(), values, why, place));
    EXPECT_TRUE(values[2].null);
    EXPECT_TRUE(values[3].null);
}

// A UTF-8 item is read as its bytes; a character field that is not valid
// UTF-8, a character cut at the field's end included, is refused.
TEST_F(RowImage, Utf8ItemsAreTheirBytes)
{
    std::string error;
    const std::optional<CodePage> utf8 = CodePage::open("utf8", error);
    ASSERT_TRUE(utf8) << error;
    const std::string rest =
        packedText("1", fields[2]) + packedText("2", fields[3]) + "2026-12-22" + "2026-12-22 13:45:00.000000";
    // CODE is a three-byte character and a digit, 4 bytes in all; CITY is one four-byte character
    // and two blanks. Together they are the 10 bytes that rest has to follow.
    ASSERT_TRUE(
        parseRowImage("\xE2\x82\xAC\x31\xF0\x9F\x98\x80  " + rest, fields, &*utf8, values, why, place))
        << why;
    EXPECT_EQ(values[0].text, "\xE2\x82\xAC\x31");
    EXPECT_EQ(values[1].text, "\xF0\x9F\x98\x80");
    struct Case {
        std::string fields;  // CODE and CITY, 10 bytes
        std::string why, place;
    };
    // Bytes are counted from 1 within the field, not the row. In the second case é begins at the
    // fourth byte of CODE and its second byte falls into CITY, so CODE is at fault at byte 4. In
    // the third, 0x80 is the first byte of CITY and cannot begin a character.
    for (const Case &c :
         {Case{"ab\xE9 K\xF6ln  ", "byte 0xE9 at byte 3 is not valid UTF-8: field 1 (CODE)"},
          Case{"abc\xC3\xA9Koln ", "byte 0xC3 at byte 4 is not valid UTF-8: field 1 (CODE)"},
          Case{"abcd\x80\xE4\xB8\xAD  ", "byte 0x80 at byte 1 is not valid UTF-8: field 2 (CITY)"}}) {
        SCOPED_TRACE(c.why);
        why.clear();
        EXPECT_FALSE(parseRowImage(c.fields + rest, fields, &*utf8, values, why, place));
        EXPECT_EQ(reasonFirst(why, place), c.why);
    }
}

// A number without decimals also comes as an integer, where 64 bits hold it.
TEST(PackedValue, WithoutDecimalsComesAsAnIntegerToo)
{
    // 21 digits are more than 64 bits can hold, so values on both sides of the integer limits fit
    // the field.
    const std::vector<FieldDescription> fields = {describeSqlType("N", "DECIMAL(21,0)")};
    struct Case {
        std::string item;
        std::string text;
        std::optional<int64_t> integer;
    };
    // INT64_MAX + 1 is still a good value but comes only as text. The plus sign and leading zeros
    // are dropped, and so is the minus of a zero.
    for (const Case &c :
         {Case{"-009223372036854775808", "-9223372036854775808", INT64_MIN},
          Case{" +9223372036854775807", "9223372036854775807", INT64_MAX},
          Case{" +9223372036854775808", "9223372036854775808", std::nullopt}, Case{"  -000", "0", 0},
          Case{"999999999999999999999", "999999999999999999999", std::nullopt}}) {
        SCOPED_TRACE(c.item);
        std::vector<ParameterValue> values;
        std::string why, place;
        // DECIMAL(21,0) packs into 11 bytes, so the item is filled with blanks to 2 * 11 + 1 = 23
        // characters. An item longer than that would make the unsigned subtraction wrap around.
        const std::string item = c.item + std::string(size_t(parameterWidth(fields[0])) - c.item.size(), ' ');
        ASSERT_TRUE(parseRowImage(item, fields, nullptr, values, why, place)) << why;
        EXPECT_EQ(values[0].text, c.text);
        EXPECT_EQ(values[0].integer, c.integer);
    }
}

TEST_F(RowImage, NamesTheFieldAndTheFault)
{
    const std::string amount = "+12345.67";
    const std::string qty = "+00000000042 ";
    struct Case {
        std::string row;
        std::string why, place;
    };
    // The replaced parts keep their exact widths, so that the length check passes and the field
    // itself is reached. Messages quote the value without its outer blanks and as UTF-8: the byte
    // 0xE9 comes back as é. The two length cases concern no single field and run first, as place
    // is not cleared between cases.
    for (const Case &c :
         {Case{row(amount, qty).substr(1), "item is 67 bytes, the row image takes 68"},
          Case{row(amount, qty) + " ", "item is 69 bytes, the row image takes 68"},
          Case{row("   12x.00", qty), "\"12x.00\" is not a number: field 3 (AMOUNT)"},
          Case{row("  1.2.3  ", qty), "\"1.2.3\" is not a number: field 3 (AMOUNT)"},
          Case{row("   1.234 ", qty),
               "value 1.234 has more digits than DECIMAL(7,2) holds: field 3 (AMOUNT)"},
          Case{row("123456.00", qty),
               "value 123456.00 has more digits than DECIMAL(7,2) holds: field 3 (AMOUNT)"},
          Case{row(amount, "+0000000042x "), "\"+0000000042x\" is not a number: field 4 (QTY)"},
          Case{row(amount, qty, "2026-02-30"), "\"2026-02-30\" is not a valid date: field 6 (SHIPPED)"},
          Case{row(amount, qty, "22.12.\xE9   "), "\"22.12.é\" is not a valid date: field 6 (SHIPPED)"}}) {
        SCOPED_TRACE(c.why);
        // Starts with one value in the list, so that the last check proves that a failed parse
        // empties it.
        values.assign(1, ParameterValue());
        why.clear();
        EXPECT_FALSE(parseRowImage(c.row, fields, windows1252(), values, why, place));
        EXPECT_EQ(reasonFirst(why, place), c.why);
        EXPECT_TRUE(values.empty());
    }
}

}  // namespace
}  // namespace keldor
