// The program's windows belong to its launcher: the desktop entry that
// Wayland's app id names exists, and its StartupWMClass is the class of the
// windows on X11, which Qt takes from the application's name.
#include "applicationidentity.h"

#include <QFile>
#include <QGuiApplication>

#include <gtest/gtest.h>

TEST(ApplicationIdentity, TheWindowsAppIdAndClassAreThoseOfTheDesktopEntry)
{
    setApplicationIdentity();
    const QString id = QGuiApplication::desktopFileName();
    EXPECT_EQ(id, QStringLiteral("com.example.Tarnwell"));
    QFile entry(QStringLiteral(TARNWELL_UI_DIR "/") + id + QStringLiteral(".desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly | QIODevice::Text)) << entry.fileName().toStdString();
    QStringList wmClasses;
    for (const QByteArray &line : entry.readAll().split('\n')) {
        if (line.startsWith("StartupWMClass="))
            wmClasses.append(QString::fromUtf8(line.mid(15)));
    }
    EXPECT_EQ(wmClasses, QStringList{QCoreApplication::applicationName()});
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Tarnwell"));
}
