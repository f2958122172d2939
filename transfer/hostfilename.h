// The host file text of an upload (LIBRARY.FILE as typed) split into the
// names the catalog is asked about, and the INSERT statement built on them.
#pragma once

#include <QString>

#include <cstdint>

class HostFileName {
public:
    // The first "." splits library from file; both upper case (ASCII
    // letters only, as the hosts fold them), nothing trimmed. Without a "."
    // the library is empty.
    explicit HostFileName(const QString &hostFileText);

    QString library() const { return library_; }
    QString file() const { return file_; }

    // "INSERT INTO LIB.FILE VALUES(?,?,?)", one marker per field; no marker
    // for a count of 0 or less.
    QString InsertStatement(int32_t fieldCount) const;

private:
    QString library_;
    QString file_;
};
