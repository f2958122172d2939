// The longest field and row a result may have.
#include "hostfieldlimits.h"

#include "failureplace.h"

#include <algorithm>
#include <cstdint>

namespace keldor {

namespace {

// The longest text a host keeps in one field.
constexpr int32_t kMaxFieldLength = 10485760;

}  // namespace

QString oversizedField(const std::vector<FieldDescription> &fields)
{
    int64_t row = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        const FieldDescription &field = fields[i];
        if (field.length > kMaxFieldLength)
            return QStringLiteral(
                       "a field would be %1 characters long, more than the %2 a field may have: %3")
                .arg(field.length)
                .arg(kMaxFieldLength)
                .arg(QString::fromStdString(fieldPlace(i, field.name)));
        row += std::max(field.length, 0);
    }
    if (row > INT32_MAX)
        return QStringLiteral("a row of these fields would be %1 bytes long, more than the %2 a row may have")
            .arg(row)
            .arg(INT32_MAX);
    return {};
}

}  // namespace keldor
