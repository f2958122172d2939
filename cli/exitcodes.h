// The exit codes of the command line, as its help and the README list them.
#pragma once

namespace ExitCode {
constexpr int Success = 0;
constexpr int TransferFailed = 1;  // connection, request, block or row failure
constexpr int BadUsage = 2;        // bad usage or a refused input
constexpr int NotConfirmed = 3;    // the upload was not confirmed
constexpr int Interrupted = 130;   // SIGINT
constexpr int Terminated = 143;    // SIGTERM
}  // namespace ExitCode
