// The code page of the connected host system's record images.
#include "hostcodepage.h"

std::optional<keldor::CodePage> hostCodePage(keldor::Connection &connection, QString &error)
{
    const QString name = connection.CodePageName();
    std::string why;
    std::optional<keldor::CodePage> codePage = keldor::CodePage::open(name.toStdString(), why);
    if (!codePage)
        error = QStringLiteral("Code page %1 of the host system cannot be used: %2")
                    .arg(name, QString::fromStdString(why));
    return codePage;
}
