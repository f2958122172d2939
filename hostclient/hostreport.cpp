// Reporting one call's outcome to its ErrorList and SqlCa.
#include "hostreport.h"

#include <cstring>

namespace keldor {

// The component refuses here itself, so there is no host SQLCODE to pass on and the negated
// identifier serves as one. An id of 42 gives KLD0042 in the list and -42 both in the SqlCa and as
// the return value.
int32_t Report::refuse(HostFault fault, const QString &text)
{
    const FaultCode code = faultCode(fault);
    return failed(code.id, -code.id, QLatin1String(code.sqlState), text);
}

int32_t Report::refuseForeign()
{
    return refuse(HostFault::Argument, QStringLiteral("an object of another component was given"));
}

int32_t Report::hostFailed(HostFault fault, const HostStatus &status, const std::string &where,
                           const QString &system)
{
    const int id = faultCode(fault).id;
    // A host code of zero or more would read as no error beside a failure, so -id replaces it:
    // with id 42, -5 stays -5 and 0 becomes -42.
    return failed(id, status.sqlCode < 0 ? status.sqlCode : -id, QString::fromStdString(status.sqlState),
                  QString::fromStdString(reasonFirst(status.message, placeWithin(where, status.field)))
                      + system);
}

QString onSystem(const QString &name)
{
    return QStringLiteral(" (host system %1)").arg(name);
}

int32_t Report::succeed(int32_t rows)
{
    if (sqlca_)
        sqlca_->set(call_, 0, successState(), 0, rows);
    return 0;
}

int32_t Report::failed(int id, int32_t sqlCode, const QString &state, const QString &text)
{
    // Without a list, as after refuseForeign, the failure still reaches the SqlCa and the return
    // value.
    if (list_)
        list_->add(QStringLiteral("KLD%1 %2").arg(id, 4, 10, QLatin1Char('0')).arg(text));
    if (sqlca_)
        sqlca_->set(call_, sqlCode, state, text.size(), 0);
    return -id;
}

// The pointer handed out stays owned by the connection's state. code is written only when nullptr
// is returned.
HostSession *connectedSession(const std::shared_ptr<ConnectionState> &connection, Report &report,
                              int32_t &code)
{
    if (!connection) {
        code =
            report.refuse(HostFault::Sequence, QStringLiteral("the object is not created over a connection"));
        return nullptr;
    }
    if (!connection->connected) {
        code = report.refuse(HostFault::Sequence,
                             QStringLiteral("host system %1 is not connected").arg(connection->systemName));
        return nullptr;
    }
    return connection->session.get();
}

int32_t copyResult(const std::string &data, int32_t rows, QByteArray &buffer, int32_t &length, int32_t &count,
                   Report &report)
{
    // Set before the size check, so that a caller refused for a short buffer learns the length it
    // needs. A longer buffer is not cut down, so length tells where the data ends.
    length = int32_t(data.size());
    count = 0;
    if (buffer.size() < qsizetype(data.size()))
        return report.refuse(HostFault::Argument,
                             QStringLiteral("a buffer of %1 bytes cannot hold the %2 bytes of data")
                                 .arg(buffer.size())
                                 .arg(data.size()));
    std::memcpy(buffer.data(), data.data(), data.size());
    count = rows;
    return report.succeed(rows);
}

}  // namespace keldor
