// The tarnwell program run on a pseudo-terminal of the test's, as a user at a
// terminal runs it, without a display: what it asks is answered as typed.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct TerminalRun {
    std::string seen;  // everything it wrote on the terminal
    int exitCode = -1;
    bool prompted = false;
    bool echoOnAfter = false;  // the terminal's echo once it had ended
};

// Runs tarnwell with args; once it writes prompt, answer is typed as a line,
// or SIGINT is sent when there is none.
TerminalRun runOnTerminal(const std::vector<std::string> &args, const std::string &prompt,
                          const std::optional<std::string> &answer);
