// Integrity check of an open database, in the spirit of SQLite's
// integrity_check: every B-tree node ordered and within its fill bounds,
// every key pointing at a live record with that value and every keyed record
// having its key, every set chain consistent (counts, first and last,
// previous and next), delete chains sound.
//
// Used by the engine's tests after each phase and by the dbcheck tool.
#pragma once

#include "recorddb/dbstatus.h"

#include <string>
#include <vector>

// Checks the database (database number as for every engine call). Returns
// true when no problem was found; each problem found is one line in
// `problems` (at most `limit` lines).
bool dbCheckIntegrity(int dbn, std::vector<std::string>& problems, size_t limit = 100);

// Counts the live records of a type in a database by the record id of every
// slot its data file has used (deleted slots hold the id's complement).
int dbCountRecords(int recordType, int& count, int dbn = CURR_DB);
