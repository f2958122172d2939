// The longest field and row a result may have.
#pragma once

#include "recordimage.h"

#include <QString>

#include <vector>

namespace keldor {

// Why a longer field, or a row longer than a length can say, is refused: it
// would make memory grow without bound. Empty when no field is too long.
QString oversizedField(const std::vector<FieldDescription> &fields);

}  // namespace keldor
