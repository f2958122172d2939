// The authorizer over callers' statements: what they read and write, and
// nothing that changes what the connection reaches.
#pragma once

namespace keldor {

// sqlite3_set_authorizer's callback; data is the SqliteConnection, whose
// targets collect what a caller's statement touches while it is prepared.
int authorize(void *data, int action, const char *object, const char *, const char *database,
              const char *trigger);

}  // namespace keldor
