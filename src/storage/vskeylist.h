// Key-list files: for every field that takes part in sorting ("Fast",
// "Sortable" or "Sort" in its section of the module description) a module
// keeps a flat list of (document number, key) pairs in the order of the
// field's values, beside its description. The module sort turns these lists
// into document ranks without touching the record database; the sorted
// document list "mailkey.rs1" has the same shape.
//
// The field-value operations of the document store change the lists one
// document at a time (merge, insert, remove); the module sort rebuilds them
// from the record database. Every change goes through the temporary file
// "mailkey.tmp" in the module folder and a rename, and the first change of a
// list in a document operation takes its backup "oldkey.<ext>", which
// restoreKeyFiles copies back when the operation fails.
//
// Every operation here runs under the base lock: the backup list is one per
// process, and the rebuilds and the string insert use the engine's current
// database (the module's "law" database, selected by the caller).
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/vstring.h"

class vDate;
class vLongSet;
class vSortedStringArrayNoCase;
class vStream;
class vProgressSink;
class vsField;
class vsFieldValue;
class vsModule;

// ---- names ----

// Every name below is in the module folder (given with or without its
// trailing separator). Key lists are "mailkey.<field id>"; the sorted list
// "mailkey.rs1" and the temporary file "mailkey.tmp" share their prefix, and
// each backup is "oldkey." with the extension of its key list.
vString vsKeyListPath(const char* moduleFolder, int32_t fieldId);
// The backup of a key list: its folder, "oldkey." and the key list's extension.
vString vsKeyListBackupPath(const char* keyListPath);
// The key list a backup belongs to: its folder, "mailkey." and the backup's
// extension.
vString vsKeyListOfBackup(const char* backupPath);
// The sorted document list "mailkey.rs1".
vString vsSortedListPath(const char* moduleFolder);
// The temporary file "mailkey.tmp" every rewrite goes through.
vString vsKeyListTempPath(const char* moduleFolder);
// "mailkey.*": every key list, the sorted list and the temporary file.
vString vsKeyListMask(const char* moduleFolder);
// "oldkey.*": every backup.
vString vsKeyListBackupMask(const char* moduleFolder);
// True for the temporary file's bare name, in any case.
bool vsIsKeyListTemp(const char* name);

// ---- keys ----

// The 32-bit key under which a long date is ordered: its day number, so that
// keys ascend with the dates (the empty date sorts last).
uint32_t keyValue(const vDate& date);
// A Number field's value text read as a signed decimal number the way atol
// reads it on the system's 32-bit platform (leading blanks and sign, digits up
// to the first other character, clamped to the 32-bit range); the key is its
// 32-bit pattern, so -1 sorts after every non-negative value.
int32_t vsNumberValue(const char* text);

// Reads the entries of a key list (8 bytes each: document number, key;
// little-endian) from the stream's position to its end, a 64 KiB buffer at a
// time, and hands each run of whole entries to `run` (count entries at
// `entries`). A trailing piece shorter than one entry is no entry. False on a
// read error; the end of the file is none.
bool vsReadKeyEntries(vStream& in,
                      const std::function<void(const uint8_t* entries, uint32_t count)>& run);

// ---- full rebuild (module sort) ----
// Each returns 1, or 0 when writing fails or the progress sink asks to stop.
// The field's key list is rewritten from the records of the engine's current
// database; on failure the old list stays as it was.

// Date, LongDate and Number fields.
int writeDateKeyFile(vsField* field, vsModule* module, vProgressSink* progress = nullptr);
// Line fields.
int writeStringKeyFile(vsField* field, vsModule* module, vProgressSink* progress = nullptr);
// ShortLine fields.
int writeShortKeyFile(vsField* field, vsModule* module, vProgressSink* progress = nullptr);

// Whether the field keeps a key list: it is "Fast", "Sortable" or has a
// "Sort" level.
bool vsHasKeyList(vsField* field);
// Rewrites the field's key list by its type (Line, ShortLine; Date,
// LongDate, Number); 1 also for a field of another type, which keeps none.
int writeKeyFile(vsField* field, vsModule* module, vProgressSink* progress = nullptr);

// ---- incremental changes (field-value operations of the document store) ----
// Each returns 1, or 0 when a write failed (the key list is then unchanged).
// A missing key list counts as empty.

// Adds the document's values of a Date, LongDate or Number field.
int mergeKeyFile(vsFieldValue* value, uint32_t docNo, vsModule* module);
// Adds the document's entry to a Line or ShortLine key list (uses the engine's
// current database to find the entry's successor).
int insertStringKeyEntry(vsFieldValue* value, uint32_t docNo, vsModule* module);
// Removes every entry of the document; no key list: nothing changes, 1.
int removeDocFromKeyFile(int32_t fieldId, uint32_t docNo, vsModule* module);

// The same, on the module folder directly.
int writeDateKeyFile(vsField* field, const char* moduleFolder, vProgressSink* progress = nullptr);
int writeStringKeyFile(vsField* field, const char* moduleFolder, vProgressSink* progress = nullptr);
int writeShortKeyFile(vsField* field, const char* moduleFolder, vProgressSink* progress = nullptr);
int mergeKeyFile(vsFieldValue* value, uint32_t docNo, const char* moduleFolder);
int insertStringKeyEntry(vsFieldValue* value, uint32_t docNo, const char* moduleFolder);
int removeDocFromKeyFile(int32_t fieldId, uint32_t docNo, const char* moduleFolder);

// ---- gathering the changes of a request (process-wide) ----
//
// While a gathering is open, mergeKeyFile, insertStringKeyEntry and
// removeDocFromKeyFile do not touch the files: each change is recorded for
// the document being stored, in the order it was asked for. Once the
// document's engine transaction has committed its changes are kept
// (vsKeepDocumentKeyLists); when it fails they are dropped
// (vsDropDocumentKeyLists) and nothing of that document ever reaches a file.
// vsApplyGatheredKeyLists then reads each touched key list once, applies the
// kept changes to it in their order (the result is what the changes one by
// one would have written) and writes it once.

// Opens a gathering (nothing kept or staged); ends it when on is false, with
// everything not applied forgotten.
void vsGatherKeyLists(bool on);
bool vsIsGatheringKeyLists();
// The changes of the document being stored join the kept ones, or are
// forgotten.
void vsKeepDocumentKeyLists();
void vsDropDocumentKeyLists();
// The number of entries and removals kept, to apply before they grow large.
int32_t vsGatheredKeyListChanges();
// The document is sorted into (in set) or out of the sorted list of the
// module folder: the list is sorted anew once the key lists are applied.
void vsGatherSortedList(const char* moduleFolder, uint32_t docNo, bool in);
// True once when kept changes asked for the sorted list of the folder, with
// the documents sorted into it and out of it (the last word on a document
// counts); the caller sorts the list after applying the key lists.
bool vsTakeGatheredSortedList(const char* moduleFolder, vLongSet& in, vLongSet& out);
// Applies every kept change: one pass per touched key list, through
// "mailkey.tmp", committed to the disk and renamed over the list, and the
// folder synced once at the end. With backups set, each list is backed up
// first (backupKeyFile), as when a change is made inside an operation that
// has not committed yet. An empty text on success (the kept changes are then
// forgotten), else the key list that could not be written (the changes stay
// kept for another attempt; lists already written stay written), or the
// folder whose sync failed.
vString vsApplyGatheredKeyLists(bool backups);

// ---- backup and restore around a document operation (process-wide) ----

// Takes the backup of the key list once per operation: when the list exists
// and has no backup yet, it is copied to "oldkey.<ext>". 1 when there was
// nothing to do or the copy succeeded.
int backupKeyFile(const char* keyListPath);
// Copies every backup back over its key list, in list order; when all copies
// succeeded the backups are deleted and the list emptied (1). The first
// failed copy stops with 0 and keeps the list for another attempt.
int restoreKeyFiles();
// Deletes every backup named in the list and empties it; 1. A document
// operation calls it first, so the list starts empty.
int removeTempFiles();

// ---- recovery of an operation cut off before its commit ----

// Every backup of the module folder goes back over its key list, and every
// key list that is named neither in before (the bare names of the lists that
// existed when the operation began) nor by a backup is deleted, with the
// temporary file. An empty text on success, else the file that failed.
vString vsRestoreKeyListBackups(const char* moduleFolder, vSortedStringArrayNoCase& before);

// ---- test hook ----

// Called before each step of a key-list rewrite that can fail (each entry
// written, then the final move over the key list), with the number of the
// step counted from 1 across all rewrites since the hook was set; answering
// true makes that step fail. Null: none.
using vsKeyListFaultHook = bool (*)(int32_t step);
void vsSetKeyListFaultHook(vsKeyListFaultHook hook);
