// The reason first, the place after.
#include "failureplace.h"

namespace keldor {

std::string fieldPlace(size_t index, const std::string &name)
{
    return "field " + std::to_string(index + 1) + " (" + name + ")";
}

std::string placeWithin(const std::string &outer, const std::string &inner)
{
    // With one part empty the sum is just the other, without a stray comma; two empty parts give
    // an empty string.
    if (outer.empty() || inner.empty())
        return outer + inner;
    return outer + ", " + inner;
}

std::string reasonFirst(const std::string &why, const std::string &place)
{
    // So an empty result of placeWithin leaves no dangling colon.
    return place.empty() ? why : why + ": " + place;
}

}  // namespace keldor
