// The "?" parameter markers of our statements as PostgreSQL's $1, $2, ...
#include "pgmarkers.h"

namespace keldor {

namespace {

bool isIdentifierChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$'
           || static_cast<unsigned char>(c) >= 0x80;
}

// Copies the quoted text that starts at sql[at] into out; returns the
// position after it. A doubled quote stays inside; backslash escapes too
// in an E'...' constant.
size_t copyQuoted(std::string_view sql, size_t at, bool backslashEscapes, std::string &out)
{
    const char quote = sql[at];
    size_t i = at + 1;
    while (i < sql.size()) {
        const char c = sql[i++];
        if (backslashEscapes && c == '\\' && i < sql.size()) {
            ++i;
        } else if (c == quote) {
            if (i < sql.size() && sql[i] == quote)
                ++i;
            else
                break;
        }
    }
    out.append(sql.substr(at, i - at));
    return i;
}

// The tag of a dollar quote ("$tag$" or "$$") at sql[at], or empty.
std::string_view dollarTag(std::string_view sql, size_t at)
{
    size_t i = at + 1;
    if (i < sql.size() && sql[i] >= '0' && sql[i] <= '9')
        return {};  // $1 is a parameter
    while (i < sql.size() && sql[i] != '$' && isIdentifierChar(sql[i]))
        ++i;
    return i < sql.size() && sql[i] == '$' ? sql.substr(at, i + 1 - at) : std::string_view();
}

// The position after the comment at sql[at]; block comments nest.
size_t commentEnd(std::string_view sql, size_t at)
{
    if (sql[at + 1] == '-') {
        const size_t end = sql.find('\n', at);
        return end == std::string_view::npos ? sql.size() : end + 1;
    }
    int depth = 0;
    size_t i = at;
    while (i < sql.size()) {
        if (sql.compare(i, 2, "/*") == 0) {
            ++depth;
            i += 2;
        } else if (sql.compare(i, 2, "*/") == 0) {
            i += 2;
            if (--depth == 0)
                break;
        } else {
            ++i;
        }
    }
    return i;
}

}  // namespace

std::string numberedMarkers(std::string_view sql, int &count)
{
    std::string out;
    out.reserve(sql.size() + 16);
    count = 0;
    size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        const bool wordBefore = i > 0 && isIdentifierChar(sql[i - 1]);
        if (c == '\'') {
            const bool escapes =
                i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') && !(i > 1 && isIdentifierChar(sql[i - 2]));
            i = copyQuoted(sql, i, escapes, out);
        } else if (c == '"') {
            i = copyQuoted(sql, i, false, out);
        } else if ((c == '-' || c == '/') && i + 1 < sql.size() && sql[i + 1] == (c == '-' ? '-' : '*')) {
            const size_t end = commentEnd(sql, i);
            out.append(sql.substr(i, end - i));
            i = end;
        } else if (c == '$' && !wordBefore && !dollarTag(sql, i).empty()) {
            const std::string_view tag = dollarTag(sql, i);
            const size_t close = sql.find(tag, i + tag.size());
            const size_t end = close == std::string_view::npos ? sql.size() : close + tag.size();
            out.append(sql.substr(i, end - i));
            i = end;
        } else if (c == '?') {
            out += '$' + std::to_string(++count);
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

}  // namespace keldor
