// Splitting LIBRARY.FILE and building the upload's INSERT statement.
#include "hostfilename.h"

namespace {

// A name both hosts read unquoted: a letter, "_" or any non-ASCII character
// first, digits and "$" after it too.
bool isPlainName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c >= 0x80;
        const bool digit = (c >= u'0' && c <= u'9') || c == u'$';
        if (!letter && !(digit && i > 0))
            return false;
    }
    return true;
}

// A plain name goes unquoted, so that the host resolves it as the catalog
// and a download do. The catalog refuses any other name before this is
// built; should one come, it is delimited so that it can only name a table.
QString sqlName(const QString &text)
{
    // Blanks around a name are spaces between words to SQL.
    qsizetype first = 0, end = text.size();
    while (first < end && text.at(first) == u' ')
        ++first;
    while (end > first && text.at(end - 1) == u' ')
        --end;
    const QString name = text.mid(first, end - first);
    if (isPlainName(name))
        return name;
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// The hosts fold only ASCII letters of an unquoted name: "é" stays "é".
QString asciiUpper(const QString &text)
{
    QString result = text;
    for (QChar &c : result) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - u'a' + u'A');
    }
    return result;
}

}  // namespace

HostFileName::HostFileName(const QString &hostFileText)
{
    const qsizetype dot = hostFileText.indexOf(u'.');
    if (dot < 0) {
        file_ = asciiUpper(hostFileText);
        return;
    }
    library_ = asciiUpper(hostFileText.left(dot));
    file_ = asciiUpper(hostFileText.mid(dot + 1));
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
