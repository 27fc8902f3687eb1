/*
 * Wraps steps on the engine's current database as calls that answer true or false: starting a
 * transaction, reading a document's name, replacing a field value, refusing a read-only database,
 * and initialising or closing it.
 */
#include "storage/vslawtrans.h"

#include "foundation/vbytes.h"
#include "foundation/vsync.h"
#include "foundation/vstatus.h"
#include "recorddb/dbdict.h"
#include "recorddb/dbfile.h"
#include "recorddb/dbtables.h"
#include "recorddb/dbkey.h"
#include "recorddb/dbnav.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbrecord.h"
#include "recorddb/dbschemas.h"
#include "recorddb/dbstatus.h"
#include "recorddb/dbtrans.h"
#include "storage/vslinechain.h"
#include "storage/vsvaluerec.h"

bool vsBeginTransaction(const char* id) {
  return d_transbegin(id) == S_OKAY;
}

bool vsDocName(uint32_t docNo, vString& name) {
  uint8_t key[4];
  vPutLe32(key, docNo);
  vYield();
  if (d_findkey(lawdb::DOCID, key) != S_OKAY) return false;
  vYield();
  if (d_setowner(lawdb::DOCNAME) != S_OKAY) return false;
  return readLineChainPart(name, lawdb::DOCNAME, 1) != 0;
}

bool vsReplaceDocFieldValue(uint32_t docNo, vsFieldValue& value, vsModule& module,
                            const vDateTime& changed, bool& gone) {
  uint8_t key[4];
  vPutLe32(key, docNo);
  vYield();
  // A failed search sets gone and still returns true, so callers must look at gone before taking
  // true as replaced.
  gone = d_findkey(lawdb::DOCID, key) != S_OKAY;
  if (gone) return true;
  vYield();
  // The old value is deleted before the new one is created; if createPrm fails, nothing here
  // restores the old one.
  return d_setowner(lawdb::DOCFLD) == S_OKAY && deletePrm(docNo, &value, &module, vsPrmNoSorting) &&
         createPrm(docNo, value, &module, changed, vsPrmNoSorting);
}

bool vsRefuseReadOnlyDatabase(vStatus& sink, const char* folder) {
  // True means refused, with the error already in sink.
  if (!(dbOptions() & DBO_READONLY)) return false;
  sink.setError(erFileWrite, folder, S_READONLY);
  return true;
}

bool vsEmptyCurrentDatabase() {
  return d_initdb(CURR_DB) == 0;
}

bool vsCloseCurrentDatabase() {
  return d_closedb() == 0;
}
