// The seam through which a host driver asks the user for a password that
// the host wants and nothing on the PC holds: the window shows a dialog, the
// command line asks on the terminal. The password serves one connection
// attempt and is never kept, written or shown.
#pragma once

#include "secret.h"

#include <QString>

#include <memory>

namespace keldor {

class PasswordPrompt {
public:
    virtual ~PasswordPrompt() = default;
    // true with password set when the user gave one for user on host system
    // system; false with why set when none was given (cancelled, or nowhere
    // to ask). why never holds the password.
    virtual bool askPassword(const QString &system, const QString &user, Secret &password, QString &why) = 0;
};

// What a session asks through: the prompt (nullptr: nobody to ask) and the
// name of the system it shows.
struct PasswordAsk {
    std::shared_ptr<PasswordPrompt> prompt;
    QString system;
};

}  // namespace keldor
