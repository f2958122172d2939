// DataFormat and ParameterFormat: the fields of a result or of a
// statement's markers, as the transfers read them.
#include "hostcomponent.h"
#include "hostreport.h"

#include <algorithm>
#include <climits>

namespace keldor {

namespace {

// Answers questions about the fields of a result and the width of a parameter row from
// descriptions held in shared state, which other objects reach through state(). The field getters
// all go through one template, which checks the field number, picks one property with the getter's
// lambda and reports a bad number under the call's name. The row lengths are summed anew at each
// call, so they follow the descriptions as they stand.
template <typename Value, typename Get>
int32_t fieldValue(const FormatState &format, int32_t field, Value &value, ErrorList &errors,
                   const char *call, Get get)
{
    // No SqlCa is passed, so a refusal here reaches the error list but no SqlCa.
    return reported(errors, nullptr, call, [&](Report &report) {
        // Fields count from 1: with three fields, 1 to 3 are accepted, while 0 and 4 are refused
        // and value stays as the caller had it.
        if (field < 1 || field > int32_t(format.fields.size()))
            return report.refuse(HostFault::Argument, QStringLiteral("field %1 does not exist").arg(field));
        value = get(format.fields[size_t(field - 1)]);
        return 0;
    });
}

}  // namespace

HostDataFormat::HostDataFormat() : state_(std::make_shared<FormatState>()) {}

void HostDataFormat::SetPcConversion(int16_t on)
{
    // Sets the same flag as the long variant, so the later call of the two wins; any nonzero value
    // turns it on.
    state_->pcConversion = on != 0;
}

void HostDataFormat::SetPcConversionLong(int32_t on)
{
    state_->pcConversion = on != 0;
}

int32_t HostDataFormat::FieldCount()
{
    return int32_t(state_->fields.size());
}

int32_t HostDataFormat::RowLength()
{
    // Summed in 64 bits so that many wide fields cannot overflow before the cap below.
    int64_t length = 0;
    // A negative length counts as 0: lengths 10, -1 and 4 give 14. No fields give 0.
    for (const FieldDescription &field : state_->fields)
        length += std::max(field.length, 0);
    return int32_t(std::min<int64_t>(length, INT32_MAX));
}

int32_t HostDataFormat::GetFieldLength(int32_t &field, int32_t &length, ErrorList &errors)
{
    return fieldValue(*state_, field, length, errors, "DataFormat.GetFieldLength",
                      [](const FieldDescription &f) { return f.length; });
}

int32_t HostDataFormat::GetFieldName(int32_t &field, QString &name, ErrorList &errors)
{
    return fieldValue(*state_, field, name, errors, "DataFormat.GetFieldName",
                      [](const FieldDescription &f) { return QString::fromStdString(f.name); });
}

int32_t HostDataFormat::GetFieldType(int32_t &field, int16_t &type, ErrorList &errors)
{
    return fieldValue(*state_, field, type, errors, "DataFormat.GetFieldType",
                      [](const FieldDescription &f) { return f.type; });
}

int32_t HostDataFormat::GetFieldScale(int32_t &field, int16_t &scale, ErrorList &errors)
{
    return fieldValue(*state_, field, scale, errors, "DataFormat.GetFieldScale",
                      [](const FieldDescription &f) { return f.scale; });
}

int32_t HostDataFormat::GetFieldPrecision(int32_t &field, int16_t &precision, ErrorList &errors)
{
    return fieldValue(*state_, field, precision, errors, "DataFormat.GetFieldPrecision",
                      [](const FieldDescription &f) { return f.precision; });
}

int32_t HostDataFormat::GetFieldNullable(int32_t &field, int16_t &nullable, ErrorList &errors)
{
    return fieldValue(*state_, field, nullable, errors, "DataFormat.GetFieldNullable",
                      [](const FieldDescription &f) { return f.nullable; });
}

HostParameterFormat::HostParameterFormat() : state_(std::make_shared<ParameterFormatState>()) {}

int32_t HostParameterFormat::RowLength()
{
    int64_t total = 0;
    // Uses the width each marker's value takes in the parameter row, as parameterWidth gives it,
    // not the bare field length.
    for (const FieldDescription &field : state_->fields)
        total += parameterWidth(field);
    return int32_t(std::min<int64_t>(total, INT32_MAX));
}

}  // namespace keldor
