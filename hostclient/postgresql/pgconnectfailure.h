// libpq's text of a failed connection attempt, turned round so that the
// reason comes before the server it concerns.
#pragma once

#include <string>
#include <string_view>

namespace keldor {

// One line a reason, each attempt libpq made as "REASON: PLACE", its hints
// after: `connection to server on socket "/run/pg/.s.PGSQL.5432" failed:
// fe_sendauth: no password supplied` reads "no password supplied: server on
// socket /run/pg port 5432". A text of another form is kept, on one line.
std::string connectFailure(std::string_view libpqText);

}  // namespace keldor
