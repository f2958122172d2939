// What a member's clear would do beyond its member, as a driver finds it
// before it deletes: a replace never empties or changes what its PC file
// does not carry, so such a clear is refused with its reason.
#pragma once

#include "hostdriver.h"

#include <string>

namespace keldor {

struct ClearReach {
    enum class Kind {
        ForeignKey,  // a referencing key that cascades, or sets its columns
        Trigger,     // a delete trigger
        Rule,        // a delete rule
    };
    Kind kind = Kind::ForeignKey;
    std::string name;     // of the key, trigger or rule
    std::string action;   // of a key: CASCADE, SET NULL or SET DEFAULT
    std::string library;  // of the file whose rows a key changes, or that has the trigger or rule
    std::string file;
};

// Fails status with the refusal of clearing a member of library.
void refuseClear(const std::string &library, const ClearReach &reach, HostStatus &status);

}  // namespace keldor
