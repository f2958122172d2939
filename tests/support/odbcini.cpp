// The test's own odbc.ini.
#include "odbcini.h"

#include <QFile>

#include <gtest/gtest.h>

// Points ODBCINI at a path in a temporary directory while the object lives; write() creates or
// replaces the file there, and the destructor restores the saved value or unsets the variable.
OdbcIni::OdbcIni() : path_(dir_.filePath(QStringLiteral("odbc.ini")))
{
    if (qEnvironmentVariableIsSet("ODBCINI"))
        saved_ = qgetenv("ODBCINI");
    qputenv("ODBCINI", QFile::encodeName(path_));
}

OdbcIni::~OdbcIni()
{
    if (saved_)
        qputenv("ODBCINI", *saved_);
    else
        qunsetenv("ODBCINI");
}

void OdbcIni::write(const QByteArray &text)
{
    QFile ini(path_);
    EXPECT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path_.toStdString();
    ini.write(text);
}
