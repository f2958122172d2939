// A test of one configured host system, the "test connection" of desktop
// SQL clients: it connects as a transfer does, names the host and its
// version, and lets go without changing anything.
#pragma once

#include "passwordprompt.h"

#include <QString>

#include <memory>

namespace keldor {

struct SystemCheck {
    bool ok = false;
    // The host and its version ("PostgreSQL 15.8"), or why it could not be
    // reached: the messages a transfer's connection would report.
    QString text;
};

// Checks the system named name (case ignored); a password the host asks
// for is asked through prompt (nullptr: nobody, and the check fails).
SystemCheck checkSystem(const QString &name, std::shared_ptr<PasswordPrompt> prompt);

}  // namespace keldor
