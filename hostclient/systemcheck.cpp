// The test of a host system: Open and Connect of a connection of its own.
#include "systemcheck.h"

#include "hostcomponent.h"
#include "hoststate.h"

#include <QStringList>

namespace keldor {

SystemCheck checkSystem(const QString &name, std::shared_ptr<PasswordPrompt> prompt)
{
    HostErrorList errors;
    HostConnection connection(std::move(prompt));
    QString system = name;
    SystemCheck check;
    if (connection.Open(system, errors) == 0 && connection.Connect(errors) == 0) {
        check.ok = true;
        check.text = QString::fromStdString(connection.state()->session->hostVersion());
        return check;  // released unused: nothing to commit
    }
    QStringList messages;
    for (int32_t slot = 0, count = errors.Count(); count > 0; --count) {
        QString message;
        errors.GetMessage(slot, message);
        messages << message.trimmed();
    }
    check.text = messages.join(QStringLiteral("; "));
    return check;
}

}  // namespace keldor
