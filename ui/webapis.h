// Opening a web address in the user's browser: starts xdg-open and reports
// the outcome as the Windows shell does, greater than 32 meaning started.
#pragma once

#include <QString>

#include <cstdint>

namespace WebApis {

// Shell result codes.
constexpr int32_t kOutOfMemory = 0;
constexpr int32_t kFileNotFound = 2;
constexpr int32_t kNoAssociation = 31;
constexpr int32_t kGeneralFailure = 32;
constexpr int32_t kStarted = 42;

// Runs xdg-open (looked up on PATH) with url as its one argument, never
// through a shell, and returns within about a second: kStarted when it
// exited 0 or still runs, kFileNotFound for exit 2, kNoAssociation for exit 3
// or no xdg-open, kOutOfMemory when no process could be made, another exit
// code of 1 to 32 as it stands, anything else kGeneralFailure.
int32_t ShellExecuteOpen(const QString &url);

}  // namespace WebApis
