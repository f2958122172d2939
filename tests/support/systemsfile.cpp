// The test's own systems.conf.
#include "systemsfile.h"

#include <QFile>

#include <gtest/gtest.h>

SystemsFile::SystemsFile(const QString &path) : path_(path)
{
    // saved_ stays empty for an unset variable, which the destructor must unset again and not set
    // to nothing.
    if (qEnvironmentVariableIsSet("KELDOR_SYSTEMS"))
        saved_ = qgetenv("KELDOR_SYSTEMS");
    qputenv("KELDOR_SYSTEMS", QFile::encodeName(path_));
}

SystemsFile::~SystemsFile()
{
    if (saved_)
        qputenv("KELDOR_SYSTEMS", *saved_);
    else
        qunsetenv("KELDOR_SYSTEMS");
}

void SystemsFile::write(const QByteArray &text)
{
    QFile conf(path_);
    // A failure to open is recorded but does not stop the test.
    EXPECT_TRUE(conf.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path_.toStdString();
    conf.write(text);
    qputenv("KELDOR_SYSTEMS", QFile::encodeName(path_));  // again, should the test have pointed it elsewhere
}

void SystemsFile::writeTest(const QByteArray &section)
{
    // Only the section header is added; the caller's text brings its own line ends.
    write("[TEST]\n" + section);
}
