// The "?" parameter markers of our statements as PostgreSQL's $1, $2, ...
#pragma once

#include <string>
#include <string_view>

namespace keldor {

// sql with every "?" outside string constants, quoted identifiers, dollar
// quotes and comments numbered in order; count gets the number of markers.
std::string numberedMarkers(std::string_view sql, int &count);

}  // namespace keldor
