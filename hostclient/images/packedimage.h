// Packed decimal fields of a record image (type 6): a number's text or
// binary value as packed bytes, checked against the field's precision, and
// an upload's packed text as the plain decimal the host is given.
#pragma once

#include "recordimage.h"

#include <string>
#include <string_view>

namespace keldor {

enum class PackedFault { None, NotANumber, TooManyDigits, BadScale };

// The plain decimal of a packed field's text, "-12345.67", "42", "0.50":
// no "+" or leading zeros, every decimal of the field, into value.
PackedFault plainDecimalOf(std::string_view text, const FieldDescription &field, ParameterValue &value);
// What is wrong with shown, the text of a packed field.
std::string describePackedFault(PackedFault fault, std::string_view shown, const FieldDescription &field);

}  // namespace keldor
