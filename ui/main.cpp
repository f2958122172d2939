// Starts Tarnwell: with a subcommand the command line, without a window or a
// display; else the application, its icon and the main window. The program
// ends when its last window closes, so an open results window keeps it
// running after the main window is gone.
#include "applicationidentity.h"
#include "commandline.h"
#include "tarnwellmain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QIcon>

int main(int argc, char **argv)
{
    setApplicationIdentity();
    if (CommandLine::wanted(argc, argv)) {
        QCoreApplication app(argc, argv);
        return CommandLine::run(QCoreApplication::arguments());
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
