// Whether a relation the server did not find lacks its schema: a library
// that does not exist is named as such, not as a missing file.
#pragma once

#include "pgconnection.h"

namespace keldor {

// Lists the schemas; sent first in the pipeline of a statement, since a
// failed statement leaves the transaction unable to ask afterwards.
PgCommand schemasCommand();

// After a statement failed with an undefined table (42P01) whose name has a
// schema that schemas (the result of schemasCommand) does not hold: the
// message says "no such library: SCHEMA". Any other failure stays.
void nameMissingLibrary(const PgResult &schemas, HostStatus &status);

}  // namespace keldor
