// The one layout of a failure's text: the reason first, then where it
// happened ("why: row 3, field 2 (NAME)"), so that a long field name or
// place never pushes the reason out of the message box.
#pragma once

#include <cstddef>
#include <string>

namespace keldor {

// A field of a row or item, index counted from 0: "field 2 (NAME)".
std::string fieldPlace(size_t index, const std::string &name);

// The wider part of a place, then the narrower: "row 3, field 2 (NAME)";
// either alone where the other is empty.
std::string placeWithin(const std::string &outer, const std::string &inner);

// "why: place", or why alone where there is no place.
std::string reasonFirst(const std::string &why, const std::string &place);

}  // namespace keldor
