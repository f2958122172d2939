// A line typed on a terminal, read a byte at a time so that a stop signal
// ends the wait for it.
#pragma once

#include <functional>

enum class TypedLine { Line, End, Stopped, Failed };

// Gives each byte of fd up to a line end (CR or LF, not given) to keep.
// End: the input ended first; Stopped: SIGINT or SIGTERM came; Failed: fd
// could not be read.
TypedLine readTypedLine(int fd, const std::function<void(char)> &keep);
