// An odbc.ini of the test's own, the user's data sources of unixODBC: ODBCINI
// names it while the object lives and what it named before after.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <optional>

class OdbcIni {
public:
    OdbcIni();
    ~OdbcIni();
    OdbcIni(const OdbcIni &) = delete;
    OdbcIni &operator=(const OdbcIni &) = delete;

    // The whole file from now on: sections [NAME] of KEY = VALUE lines.
    void write(const QByteArray &text);

private:
    QTemporaryDir dir_;
    QString path_;
    std::optional<QByteArray> saved_;
};
