// libpq's text of a failed connection attempt, reason first.
#include "pgconnectfailure.h"

#include <vector>

namespace keldor {

namespace {

constexpr std::string_view kAttempt = "connection to server ";
constexpr std::string_view kFailed = " failed: ";
constexpr std::string_view kSocketFile = "/.s.PGSQL.";

std::string_view trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The views point into the caller's text, which must outlive them. Blank lines are left out, so
// joined can tell its first line by the text still being empty.
std::vector<std::string_view> linesOf(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (const std::string_view line = trimmed(text.substr(0, end)); !line.empty())
            lines.push_back(line);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

std::string joined(const std::vector<std::string_view> &lines, std::string_view between)
{
    std::string text;
    for (const std::string_view line : lines)
        text.append(text.empty() ? "" : between).append(line);
    return text;
}

// `on socket "/run/pg/.s.PGSQL.5432"` or `at "db" (192.0.2.1), port 5432`,
// without the quotes, the socket as its folder and port.
std::string placeOf(std::string_view where)
{
    std::string place = "server ";
    for (const char c : where) {
        if (c != '"')
            place += c;
    }
    if (where.starts_with("on socket ")) {
        const size_t file = place.rfind(kSocketFile);
        // The path is cut at its last socket file prefix and what follows is the port: `server on
        // socket /run/pg/.s.PGSQL.5432` becomes `server on socket /run/pg port 5432`. With nothing
        // after the prefix the path stays whole.
        if (file != std::string::npos && file + kSocketFile.size() < place.size())
            place = place.substr(0, file) + " port " + place.substr(file + kSocketFile.size());
    }
    const size_t comma = place.find(", port ");
    if (comma != std::string::npos)
        place.erase(comma, 1);
    return place;
}

// The server's severity and libpq's own prefix say nothing a user needs.
std::string_view reasonOf(std::string_view line)
{
    // Each prefix is tried once, in this order, and trimming takes the blanks behind it too, so
    // `FATAL:  no such role` leaves `no such role`.
    for (const std::string_view prefix : {"FATAL:", "ERROR:", "PANIC:"}) {
        if (line.starts_with(prefix))
            line = trimmed(line.substr(prefix.size()));
    }
    if (line.starts_with("fe_sendauth: "))
        line.remove_prefix(std::string_view("fe_sendauth: ").size());
    return line;
}

// The attempt must begin with kAttempt, which connectFailure has checked, since the place is cut
// out by that length. The first line after kFailed is taken as the reason; further lines are hints
// and go behind the place.
std::string attemptFailure(std::string_view attempt)
{
    const size_t failed = attempt.find(kFailed);
    if (failed == std::string_view::npos)
        return joined(linesOf(attempt), " ");
    const std::string place = placeOf(attempt.substr(kAttempt.size(), failed - kAttempt.size()));
    std::vector<std::string_view> lines = linesOf(attempt.substr(failed + kFailed.size()));
    if (lines.empty())
        return "the connection failed: " + place;
    std::string text = std::string(reasonOf(lines.front())) + ": " + place;
    lines.erase(lines.begin());
    if (!lines.empty())
        text += "; " + joined(lines, " ");
    return text;
}

// `could not translate host name "db" to address: REASON` names the host
// before its reason.
std::string otherFailure(std::string_view text)
{
    std::string line = joined(linesOf(text), " ");
    constexpr std::string_view kName = "could not translate host name ";
    constexpr std::string_view kToAddress = " to address: ";
    const size_t to = line.find(kToAddress);
    // Both the opening words and the address part must be there, else the cuts below would fall in
    // the wrong places; other texts go back as one line.
    if (!line.starts_with(kName) || to == std::string::npos)
        return line;
    std::string host = line.substr(kName.size(), to - kName.size());
    if (host.size() >= 2 && host.front() == '"' && host.back() == '"')
        host = host.substr(1, host.size() - 2);
    // With the host `"db"` and the reason `Name or service not known` this gives `Name or service
    // not known: host name db`.
    return line.substr(to + kToAddress.size()) + ": host name " + host;
}

}  // namespace

std::string connectFailure(std::string_view libpqText)
{
    // Each attempt (a host of a list, an address of a name) starts a line.
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < libpqText.size()) {
        // The newline is part of the search, so the same words in the middle of a line do not
        // split an attempt. The 1 added below leaves that newline with the part before it, where
        // trimming drops it, and lets the next part start with kAttempt.
        size_t next = libpqText.find(std::string("\n") + std::string(kAttempt), start);
        next = next == std::string_view::npos ? libpqText.size() : next + 1;
        const std::string_view part = libpqText.substr(start, next - start);
        std::string text = part.starts_with(kAttempt) ? attemptFailure(part) : otherFailure(part);
        // A part of nothing but blanks gives an empty text, which would leave a stray separator in
        // the joined result.
        if (!text.empty())
            parts.push_back(std::move(text));
        start = next;
    }
    std::string text;
    for (const std::string &part : parts)
        text += (text.empty() ? "" : "; ") + part;
    return text;
}

}  // namespace keldor
