// The attributes of an ODBC connection text, as the driver manager reads them.
#include "odbcattributes.h"

namespace keldor {

// One pass moves i past a key, its value and the semicolon after it, and hands the pair to visit
// before reading further. "PWD={a;b}}c};UID=me" gives PWD with a;b}c, then UID with me. Text
// without another "=" ends the walk as All.
OdbcAttributesEnd visitOdbcAttributes(
    const QString &text, const std::function<bool(const QString &key, const QString &value)> &visit)
{
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype equals = text.indexOf(u'=', i);
        if (equals < 0)
            break;
        const QString key = text.mid(i, equals - i).trimmed();
        i = equals + 1;
        while (i < text.size() && text.at(i) == u' ')
            ++i;
        QString value;
        if (i < text.size() && text.at(i) == u'{') {
            for (++i; i < text.size(); ++i) {
                if (text.at(i) == u'}' && (i + 1 >= text.size() || text.at(i + 1) != u'}'))
                    break;
                value += text.at(i);
                if (text.at(i) == u'}')
                    ++i;
            }
            if (i >= text.size())
                return OdbcAttributesEnd::OpenBrace;
            ++i;
        }
        // Searched from behind the closing brace, so that a semicolon inside the braces does not
        // end the value.
        const qsizetype semicolon = text.indexOf(u';', i);
        if (value.isEmpty())
            value = text.mid(i, semicolon < 0 ? -1 : semicolon - i).trimmed();
        if (!visit(key, value))
            return OdbcAttributesEnd::Stopped;
        if (semicolon < 0)
            break;
        i = semicolon + 1;
    }
    return OdbcAttributesEnd::All;
}

}  // namespace keldor
