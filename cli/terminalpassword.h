// The command line's PasswordPrompt: asks on the controlling terminal
// (/dev/tty, so that it works with standard input and output redirected),
// its echo off until the answer is read, on every way out. Without a
// terminal it fails at once: a script gets a clear failure, never a wait.
#pragma once

#include "passwordprompt.h"

class TerminalPasswordPrompt : public keldor::PasswordPrompt {
public:
    bool askPassword(const QString &system, const QString &user, keldor::Secret &password,
                     QString &why) override;
};
