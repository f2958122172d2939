// The refusal of a clear that reaches beyond its member, in one wording for
// every driver, short enough that a box of 100 characters names the file.
#include "clearreach.h"

namespace keldor {

void refuseClear(const std::string &library, const ClearReach &reach, HostStatus &status)
{
    // A file of the member's own library by its name alone.
    const std::string file =
        reach.library == library || reach.library.empty() ? reach.file : reach.library + "." + reach.file;
    std::string why;
    switch (reach.kind) {
    case ClearReach::Kind::ForeignKey:
        why = std::string(reach.action == "CASCADE" ? "delete" : "change") + " rows of " + file + " (key "
              + reach.name + " ON DELETE " + reach.action + ")";
        break;
    case ClearReach::Kind::Trigger:
        why = "fire delete trigger " + reach.name + " of " + file + ", which may change other files";
        break;
    case ClearReach::Kind::Rule:
        why = "run delete rule " + reach.name + " of " + file + ", which may change other files";
        break;
    }
    // 42000: refused by the rules of access, as the hosts' class 42.
    status.fail(-1, "42000", "replace refused: clearing would " + why + "; nothing was cleared");
}

}  // namespace keldor
