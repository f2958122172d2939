// Starts Tarnwell: with a subcommand the command line, without a window or a
// display; else the application, its icon and the main window. The program
// ends when its last window closes, so an open results window keeps it
// running after the main window is gone.
#include "applicationidentity.h"
#include "commandline.h"
#include "exitcodes.h"
#include "standardstreams.h"
#include "tarnwellmain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QIcon>

#include <cstdio>
#include <cstring>

namespace {

// Whether the window has a display to open on. Qt ends the program when it
// has none, so this is asked first; a platform chosen by name
// (QT_QPA_PLATFORM, -platform) is left to Qt.
bool displayNamed(int argc, char **argv)
{
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char **argv)
{
    setApplicationIdentity();
    if (CommandLine::wanted(argc, argv)) {
        guardStandardStreams();
        QCoreApplication app(argc, argv);
        return CommandLine::run(argc, argv);
    }

    if (!displayNamed(argc, argv)) {
        std::fputs("tarnwell: no display to open the window on; `tarnwell --help` lists the commands "
                   "that need none\n",
                   stderr);
        return ExitCode::BadUsage;
    }
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(resources);
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/tarnwell-32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/icons/tarnwell-16.png"), QSize(16, 16));
    QApplication::setWindowIcon(icon);
    // Every window's default font, MS Sans Serif 8.25 in the designs.
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.25);
    QApplication::setFont(font);
    QApplication::setQuitOnLastWindowClosed(true);

    TarnwellMain window;
    window.show();
    return app.exec();
}
