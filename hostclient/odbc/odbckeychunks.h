// A whole-table read on MariaDB in chunks of its primary key, one consistent
// read: its driver (3.1) holds a whole result before the first row, so a
// download holds one chunk instead of the table.
#pragma once

#include "odbcconnection.h"
#include "odbctypes.h"

#include <optional>
#include <string>
#include <vector>

namespace keldor {

struct OdbcKeyChunks {
    std::string first;          // the first chunk's query
    std::string next;           // the next chunk's, the last key read bound to its markers
    std::vector<size_t> keys;   // the columns of the primary key, in its order
    std::vector<size_t> marks;  // for each marker of next, the key column it takes
    size_t rows = 0;            // in a chunk; fewer end the table

    // For "select * from NAME" of an InnoDB table of MariaDB (or MySQL)
    // whose primary key is of integers (as columns describes them), reading
    // chunkRows rows a chunk; else nullopt, and the query reads the table whole.
    static std::optional<OdbcKeyChunks> of(OdbcConnection &connection, const std::string &sql,
                                           const std::vector<OdbcColumn> &columns, size_t chunkRows);
    // Whether the chunks, read in the connection's one transaction, see one
    // snapshot: its isolation, REPEATABLE READ, keeps the first read's.
    static bool consistent(OdbcConnection &connection);
};

}  // namespace keldor
