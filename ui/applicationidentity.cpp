// The program's name, version and desktop entry.
#include "applicationidentity.h"

#include <QGuiApplication>

void setApplicationIdentity()
{
    // The name is also Qt's WM_CLASS class, the desktop entry's StartupWMClass.
    QCoreApplication::setApplicationName(QStringLiteral("Tarnwell"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.0"));
    QGuiApplication::setDesktopFileName(QStringLiteral(TARNWELL_APP_ID));
}
