// SQL text as SQLite reads it: its blanks, name characters and tokens, the
// one INSERT shape with markers this host takes, and the rewriting of
// schema names for libraries attached under other names.
#pragma once

#include "sqliteconnection.h"

#include <string>
#include <string_view>

namespace keldor {

bool isBlank(char c);
bool isNameChar(char c);
// text without the spaces around it.
std::string unpadded(std::string_view text);
// A name as SQLite reads it unquoted: any name character, but neither a
// digit nor "$" first.
bool isUnquotedName(std::string_view name);
// sql with the libraries attached under another schema name named by it.
std::string withSchemaNames(const SqliteConnection &connection, std::string_view sql);
// INSERT INTO [LIB.]FILE VALUES(...): the markers fill the fields in order.
bool isInsertOfWholeRows(std::string_view sql);
// Whether a CREATE TRIGGER text fires on DELETE: its event is the word
// DELETE before the ON of its table.
bool firesOnDelete(std::string_view createTrigger);

}  // namespace keldor
