// SQL text as SQLite reads it: tokens, the INSERT shape, schema names.
#include "sqlitesqltext.h"

#include <algorithm>
#include <cctype>

namespace keldor {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isNameChar(char c)
{
    return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'
           || static_cast<unsigned char>(c) >= 0x80;
}

std::string unpadded(std::string_view text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(' ') + 1 - first));
}

bool isUnquotedName(std::string_view name)
{
    if (name.empty() || isdigit(static_cast<unsigned char>(name[0])) || name[0] == '$')
        return false;
    return std::all_of(name.begin(), name.end(), isNameChar);
}

namespace {

// The end of the SQL token that starts at sql[at], as SQLite's tokenizer
// ends it; quoted is set for a delimited identifier.
size_t tokenEnd(std::string_view sql, size_t at, bool &quoted)
{
    quoted = false;
    const char c = sql[at];
    auto through = [&](char close) {
        size_t i = at + 1;
        while (i < sql.size()) {
            if (sql[i++] == close) {
                if (close == ']' || i == sql.size() || sql[i] != close)
                    return i;
                ++i;
            }
        }
        return sql.size();
    };
    if (c == '\'')
        return through('\'');
    if (c == '"' || c == '`' || c == '[') {
        quoted = true;
        return through(c == '[' ? ']' : c);
    }
    if (sql.substr(at, 2) == "--") {
        const size_t end = sql.find('\n', at);
        return end == std::string_view::npos ? sql.size() : end + 1;
    }
    if (sql.substr(at, 2) == "/*") {
        const size_t end = sql.find("*/", at + 2);
        return end == std::string_view::npos ? sql.size() : end + 2;
    }
    size_t i = at + 1;
    // Names, numbers and variables ($name, :name, @name, #name) run on over
    // name characters; a number also over its point.
    if (isNameChar(c) || c == '$' || c == ':' || c == '@' || c == '#') {
        while (i < sql.size()
               && (isNameChar(sql[i]) || (isdigit(static_cast<unsigned char>(c)) && sql[i] == '.')))
            ++i;
    }
    return i;
}

}  // namespace

// SQLite keeps the schema names main and temp for its own databases, so
// libraries of those names are attached under others. A caller's MAIN.T or
// "temp".T names the library: the connection's own main and temp hold
// nothing of the caller's.
std::string withSchemaNames(const SqliteConnection &connection, std::string_view sql)
{
    std::vector<const Library *> renamed;
    for (const Library &library : connection.libraries) {
        if (library.schema != library.name)
            renamed.push_back(&library);
    }
    if (renamed.empty())
        return std::string(sql);
    std::string out;
    char before = 0;  // the last character of the last token that is no blank or comment
    for (size_t at = 0; at < sql.size();) {
        bool quoted = false;
        const size_t end = tokenEnd(sql, at, quoted);
        std::string_view token = sql.substr(at, end - at);
        const char first = token.front();
        std::string_view name = token;
        if (quoted && token.size() >= 2)
            name = token.substr(1, token.size() - 2);
        const Library *library = nullptr;
        if ((quoted || (isNameChar(first) && !isdigit(static_cast<unsigned char>(first)))) && before != '.') {
            size_t next = end;
            while (next < sql.size()) {
                bool ignored = false;
                const size_t after = tokenEnd(sql, next, ignored);
                const std::string_view skipped = sql.substr(next, after - next);
                if (!isBlank(sql[next]) && !skipped.starts_with("--") && !skipped.starts_with("/*"))
                    break;
                next = after;
            }
            for (const Library *candidate : renamed) {
                if (next < sql.size() && sql[next] == '.' && name.size() == candidate->name.size()
                    && sqlite3_strnicmp(name.data(), candidate->name.data(), int(name.size())) == 0)
                    library = candidate;
            }
        }
        out += library ? quotedName(library->schema) : std::string(token);
        if (!isBlank(first) && !token.starts_with("--") && !token.starts_with("/*"))
            before = token.back();
        at = end;
    }
    return out;
}

// The one shape of statement with markers this host takes, INSERT INTO
// [LIB.]FILE VALUES(...), so that the markers fill the fields in order.
bool isInsertOfWholeRows(std::string_view sql)
{
    size_t at = 0;
    auto skipBlanks = [&] {
        while (at < sql.size() && isBlank(sql[at]))
            ++at;
    };
    auto keyword = [&](std::string_view word) {
        skipBlanks();
        if (sql.size() - at < word.size() || !sameName(sql.substr(at, word.size()), word))
            return false;
        at += word.size();
        return at == sql.size() || !isNameChar(sql[at]);
    };
    auto name = [&] {
        skipBlanks();
        if (at < sql.size() && sql[at] == '"') {
            for (++at; at < sql.size(); ++at) {
                if (sql[at] != '"')
                    continue;
                if (at + 1 < sql.size() && sql[at + 1] == '"')
                    ++at;
                else
                    return ++at, true;
            }
            return false;
        }
        const size_t start = at;
        while (at < sql.size() && isNameChar(sql[at]))
            ++at;
        return at > start;
    };
    if (!keyword("INSERT") || !keyword("INTO") || !name())
        return false;
    skipBlanks();
    if (at < sql.size() && sql[at] == '.') {
        ++at;
        if (!name())
            return false;
    }
    return keyword("VALUES");
}

bool firesOnDelete(std::string_view createTrigger)
{
    for (size_t at = 0; at < createTrigger.size();) {
        bool quoted = false;
        const size_t end = tokenEnd(createTrigger, at, quoted);
        const std::string_view token = createTrigger.substr(at, end - at);
        at = end;
        if (quoted)
            continue;
        if (sameName(token, "DELETE"))
            return true;
        if (sameName(token, "ON"))
            return false;
    }
    return false;
}

}  // namespace keldor
