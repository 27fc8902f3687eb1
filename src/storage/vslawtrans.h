// The engine's transactions and the few whole-database steps the request
// service takes on a module's "law" database, by what they do: the engine
// itself stays behind module storage.
//
// Every call works on the engine's current database (the caller selects the
// module's law database first). A transaction begun here ends with
// vsEndTransaction (storage/vsdocstore.h), which aborts a commit that failed.
#pragma once

#include <cstdint>

#include "foundation/vstring.h"

class vDateTime;
class vStatus;
class vsFieldValue;
class vsModule;

// Begins a transaction named id; false when the engine refuses (one is
// already active, the database is closed or read-only).
bool vsBeginTransaction(const char* id);

// The name of document docNo (the first part of its name chain); false when
// the document has no record or its name cannot be read.
bool vsDocName(uint32_t docNo, vString& name);

// Replaces the records of one field of document docNo with the value, dated
// `changed`, keeping the module's sorted list as it is. Runs inside the
// caller's transaction. gone is set when the document has no record (nothing
// is changed then, and the answer is true). False when a record could not
// be written.
bool vsReplaceDocFieldValue(uint32_t docNo, vsFieldValue& value, vsModule& module,
                            const vDateTime& changed, bool& gone);

// When the current database is open read-only: the sink gets erFileWrite
// naming the folder (with the engine's read-only status) and the answer is
// true.
bool vsRefuseReadOnlyDatabase(vStatus& sink, const char* folder);

// Empties the current database: every record goes. False when the engine
// refuses.
bool vsEmptyCurrentDatabase();
// Closes the current database, bringing its changes to the disk; false when
// that failed.
bool vsCloseCurrentDatabase();
