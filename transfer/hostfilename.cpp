// Splitting LIBRARY.FILE and building the upload's INSERT statement.
#include "hostfilename.h"

namespace {

bool isPlainName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        const bool letter = (c >= u'A' && c <= u'Z') || c == u'_';
        const bool digit = c >= u'0' && c <= u'9';
        if (!letter && !(digit && i > 0))
            return false;
    }
    return true;
}

// The names come from the user's text; anything but a plain name is written
// as a delimited identifier so that it can only ever name a table.
QString sqlName(const QString &name)
{
    if (isPlainName(name))
        return name;
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

}  // namespace

HostFileName::HostFileName(const QString &hostFileText)
{
    const qsizetype dot = hostFileText.indexOf(u'.');
    if (dot < 0) {
        file_ = hostFileText.toUpper();
        return;
    }
    library_ = hostFileText.left(dot).toUpper();
    file_ = hostFileText.mid(dot + 1).toUpper();
}

QString HostFileName::InsertStatement(int32_t fieldCount) const
{
    // The catalog was asked about an empty library as an unqualified name,
    // so the statement names the file the same way.
    QString target = sqlName(file_);
    if (!library_.isEmpty())
        target = sqlName(library_) + u'.' + target;

    QString markers;
    if (fieldCount > 0) {
        markers.reserve(qsizetype(fieldCount) * 2);
        markers += u'?';
        for (int32_t i = 1; i < fieldCount; ++i)
            markers += QStringLiteral(",?");
    }
    return QStringLiteral("INSERT INTO ") + target + QStringLiteral(" VALUES(") + markers + u')';
}
