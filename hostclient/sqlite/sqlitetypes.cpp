// Column types from the SQL type names SQLite columns are declared with.
#include "sqlitetypes.h"

#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace keldor {

namespace {

// A declared type cut into its words, its numbers in brackets and the words
// after them: "TIMESTAMP(6) WITHOUT TIME ZONE" -> "TIMESTAMP", {6}, "WITHOUT TIME ZONE".
struct TypeName {
    // Upper case with single blanks between words, so "national  char" compares equal to "NATIONAL
    // CHAR".
    std::string words;
    // In a type that splitTypeName returns, true also means that numbers is not empty, since "()"
    // is rejected. readDeclaredType relies on this when it takes numbers[0].
    bool bracketed = false;
    std::vector<int64_t> numbers;
    std::string after;
};

// Reads the text in one pass and gives nullopt for whatever does not fit: a quote, a sign, a
// second pair of brackets, or brackets before the first word. An empty text is no failure; it
// gives a TypeName without words.
std::optional<TypeName> splitTypeName(const std::string &declared)
{
    TypeName type;
    // Where the next word goes: words at first, after once the brackets are closed.
    std::string *words = &type.words;
    size_t i = 0;
    const size_t size = declared.size();
    auto skipBlanks = [&] {
        while (i < size && std::isspace(static_cast<unsigned char>(declared[i])))
            ++i;
    };
    // Reads one number and the blanks around it; nullopt when there is no digit or the number is
    // too large.
    auto readNumber = [&]() -> std::optional<int64_t> {
        skipBlanks();
        int64_t value = 0;
        const size_t begin = i;
        while (i < size && std::isdigit(static_cast<unsigned char>(declared[i]))) {
            value = value * 10 + (declared[i++] - '0');
            // Tested after each digit, so value cannot overflow its 64 bits however long the
            // number is. 2147483647 passes, 2147483648 does not.
            if (value > INT32_MAX)
                return std::nullopt;
        }
        skipBlanks();
        return i > begin ? std::optional<int64_t>(value) : std::nullopt;
    };
    for (skipBlanks(); i < size; skipBlanks()) {
        if (std::isalpha(static_cast<unsigned char>(declared[i]))) {
            if (!words->empty())
                *words += ' ';
            // The first character is known to be a letter, so this takes at least one and the
            // outer loop advances. Digits may follow, which keeps INT8 one word.
            while (i < size && (std::isalnum(static_cast<unsigned char>(declared[i])) || declared[i] == '_'))
                *words += char(std::toupper(static_cast<unsigned char>(declared[i++])));
        } else if (declared[i] == '(' && !type.bracketed && !type.words.empty()) {
            type.bracketed = true;
            ++i;
            for (;;) {
                const std::optional<int64_t> number = readNumber();
                // The end of the text is ruled out here because the next test reads declared[i];
                // "CHAR(10" stops at this point.
                if (!number || i == size)
                    return std::nullopt;
                type.numbers.push_back(*number);
                if (declared[i++] == ')')
                    break;
                // i has already moved past the separator, hence i - 1. In "(11,2)" the comma leads
                // to another round and the bracket ends it; "(11,)" fails in that round for want
                // of a digit.
                if (declared[i - 1] != ',')
                    return std::nullopt;
            }
            words = &type.after;
        } else {
            return std::nullopt;
        }
    }
    return type;
}

bool isOneOf(const std::string &word, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        if (word == name)
            return true;
    }
    return false;
}

// TIME or TIMESTAMP, with a precision of at most 6 and optionally WITHOUT
// TIME ZONE (as PostgreSQL and standard SQL name them): their kind, else Other.
ColumnKind timeKind(const TypeName &type)
{
    static const std::string withoutZone = "WITHOUT TIME ZONE";
    std::string words = type.words;
    // Without brackets the zone phrase is part of words. "TIMESTAMP WITHOUT TIME ZONE" has 27
    // characters and is cut by 17 + 1 to the 9 of "TIMESTAMP". The blank in the test ensures that
    // something stands before the phrase, so the subtraction cannot go below zero.
    if (!type.bracketed && words.ends_with(" " + withoutZone))
        words.resize(words.size() - withoutZone.size() - 1);
    else if (!type.after.empty() && type.after != withoutZone)
        return ColumnKind::Other;
    // The precision only decides acceptance: TIMESTAMP(3) and TIMESTAMP(6) give the same kind,
    // TIMESTAMP(9) gives Other.
    if (type.bracketed && (type.numbers.size() != 1 || type.numbers[0] > 6))
        return ColumnKind::Other;
    return words == "TIME"        ? ColumnKind::Time
           : words == "TIMESTAMP" ? ColumnKind::Timestamp
                                  : ColumnKind::Other;
}

// The 0 fills the place where CHAR and VARCHAR have their length.
ColumnType decimal(int64_t precision, int64_t scale)
{
    return {ColumnKind::Decimal, 0, precision, scale};
}

}  // namespace

// Tries the known names in turn and returns the default ColumnType when the text cannot be split
// or no name matches. CHAR, VARCHAR and DECIMAL need their brackets; a bare "CHAR" matches
// nothing.
ColumnType readDeclaredType(const std::string &declaredType, int32_t textWidth)
{
    const std::optional<TypeName> type = splitTypeName(declaredType);
    if (!type)
        return {};
    const std::string &words = type->words;
    const std::vector<int64_t> &numbers = type->numbers;
    const bool plain = !type->bracketed && type->after.empty();
    const bool oneNumber = type->bracketed && numbers.size() == 1 && type->after.empty();
    // SQLite keeps a display width such as INT(11) as part of the name only.
    const bool integer = plain || oneNumber;

    if (oneNumber && isOneOf(words, {"CHAR", "CHARACTER", "NCHAR", "NATIONAL CHAR", "NATIONAL CHARACTER"}))
        return {ColumnKind::Char, numbers[0]};
    if (oneNumber
        && isOneOf(words, {"VARCHAR", "CHARACTER VARYING", "CHAR VARYING", "NVARCHAR", "NCHAR VARYING",
                           "NATIONAL CHAR VARYING", "NATIONAL CHARACTER VARYING", "VARYING CHARACTER"}))
        return {ColumnKind::VarChar, numbers[0]};
    // With textWidth 0 a TEXT column has no length to go by and falls through to the default.
    if (plain && textWidth > 0 && words == "TEXT")
        return {ColumnKind::VarChar, textWidth};
    if (plain && words == "DATE")
        return {ColumnKind::Date};
    if (plain && words == "DATETIME")
        return {ColumnKind::Timestamp};
    if (const ColumnKind kind = timeKind(*type); kind != ColumnKind::Other)
        return {kind};
    // DECIMAL(11,2) gives precision 11 and scale 2, DECIMAL(7) gives 7 and 0.
    if (type->bracketed && type->after.empty() && numbers.size() <= 2
        && isOneOf(words, {"DECIMAL", "NUMERIC", "DEC"}))
        return decimal(numbers[0], numbers.size() == 2 ? numbers[1] : 0);
    if (integer && isOneOf(words, {"TINYINT", "SMALLINT", "INT2"}))
        return decimal(5, 0);
    // The precision comes from the name alone: INT, INT(4) and INT(11) all give 11 digits.
    if (integer && isOneOf(words, {"INTEGER", "INT", "MEDIUMINT", "INT4"}))
        return decimal(11, 0);
    // The largest 64-bit integer, 9223372036854775807, has 19 digits.
    if (integer && isOneOf(words, {"BIGINT", "INT8"}))
        return decimal(19, 0);
    return {};
}

FieldDescription describeSqlType(const std::string &name, const std::string &declaredType, int32_t textWidth)
{
    return describeColumn(name, readDeclaredType(declaredType, textWidth));
}

}  // namespace keldor
