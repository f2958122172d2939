// SIGINT and SIGTERM during a command: remembered for the transfer to stop at
// its next block or row, and written to a pipe that a question waiting for
// an answer watches. A second signal ends the program at once.
#pragma once

class StopSignal {
public:
    // Installs the handlers; false when the pipe or a handler cannot be set up.
    static bool install();
    // The signal received, 0 for none.
    static int received();
    // Readable once a signal has arrived.
    static int wakeFd();
};
