// The code page of the connected host system's record images, which the
// grid and the upload's member name are decoded with.
#pragma once

#include "automation.h"
#include "codepage.h"

#include <QString>

#include <optional>

// After Open; nullopt with error the text of a box when it cannot be used.
std::optional<keldor::CodePage> hostCodePage(keldor::Connection &connection, QString &error);
