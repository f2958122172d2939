// The command line of tarnwell: download, upload, systems and describe,
// run under a QCoreApplication without a window or a display.
#pragma once

#include <QStringList>

class CommandLine {
public:
    // Whether these arguments (the program's name first) ask for the command
    // line rather than the window: a subcommand, --help or --version.
    static bool wanted(int argc, char **argv);

    // Runs the command of these arguments and returns its exit code (see
    // exitcodes.h). An argument that is not UTF-8 text is refused: it could
    // not name the file whose name it is.
    static int run(int argc, char **argv);
};
