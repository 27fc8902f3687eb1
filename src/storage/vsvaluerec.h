// Field value records and value dictionaries: how the values of a document's
// card fields are kept in the module's "law" database, so that the search
// engine finds documents by them and the request service offers each field's
// list of values.
//
// Per document, the DOC record owns one PFIELD per stored field (set DOCFLD);
// a PFIELD owns its values: PVALUE records naming a dictionary entry (Line and
// Rubric fields), PSHVALUE records with the text (ShortLine) or PDTVALUE
// records with a number (Date, LongDate, Number). Line texts are kept once per
// module in the flat dictionary of PSTRVAL entries; rubric paths in a tree of
// PTOPVAL nodes under a root "ROOT" per field. Every dictionary entry carries
// the packed set of the documents that hold it (storage/vslinechain.h).
//
// The document store calls these inside its transaction, on the engine's
// current database, with the document's DOC record the current owner of
// DOCFLD. Results: 1 success, 0 failure (engine status left set); partly
// written records are discarded by the caller's transaction abort.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/vdatetime.h"
#include "foundation/vstring.h"

class vIniFile;
class vsFieldValue;
class vsFieldValueList;
class vsModule;

// Characters kept in a record: dictionary names (PSTRVALNAME, PTOPVALNAME)
// and short values (PSHVALUENAME); the rest goes into the record's line chain.
constexpr int32_t vsValueNameChars = 64;
constexpr int32_t vsShortNameChars = 14;

// Flags of createPrm and deletePrm: either one leaves the key lists alone
// (the update mode and the no-sorting mode of the document store).
constexpr int32_t vsPrmNoKeyLists = 2;
constexpr int32_t vsPrmNoSorting = 4;

// Creates the field's PFIELD record (id, type, modified) as a member of
// DOCFLD and its value records, and enters the document into the field's
// dictionary; unless flags has 2 or 4, the key list of a sort (or fast date)
// field receives the document. The PFIELD is current afterwards. A rubric
// part that does not exist in a field without "AutoDel" is refused with an
// engine error report (dbsEngineError).
int32_t createPrm(uint32_t docNo, vsFieldValue& value, vsModule* module, const vDateTime& modified,
                  int32_t flags);

// Removes the PFIELD records of the current owner of DOCFLD, all of them
// (value null) or those of the value's field, with their value records, and
// takes the document out of the dictionaries; unless flags has 2 or 4, out of
// the key list of a sort (or fast date) field. A field the value or the
// module's main template does not describe counts as AutoDel and not sorted.
int32_t deletePrm(uint32_t docNo, vsFieldValue* value, vsModule* module, int32_t flags);

// Line dictionary: the entry of (field, first 64 characters of text), made
// with the next id and the rest of the text in its line chain when missing,
// receives the document; its id is returned in valueId. The entry is the
// current record afterwards.
int32_t addDocToStringValue(uint32_t docNo, int32_t fieldId, uint32_t& valueId, const char* text);
// Takes the document out of the entry; an entry left without documents is
// deleted with its line chain. No entry of that id: success.
int32_t removeDocFromStringValue(uint32_t docNo, uint32_t valueId);

// Rubric tree: the field's root (made when missing), then for every
// '\'-separated part of path (empty parts skipped) the child of that name,
// made when missing if mayCreate is set. The leaf is the current record
// afterwards and path holds the last part.
int32_t findOrCreateTreeValue(int32_t fieldId, vString& path, bool mayCreate);
// Makes the root of the field's tree (the node "ROOT" that has no parent)
// the current record; 1 when found, 0 when the field has none or an engine
// call failed.
int32_t findTreeRoot(int32_t fieldId);
// findOrCreateTreeValue, then the document enters the set of the leaf and of
// every node above it up to the root; the leaf's id in leafId.
int32_t addDocToTreeValue(uint32_t docNo, int32_t fieldId, uint32_t& leafId, const char* path,
                          bool mayCreate);
// Takes the document out of the nodes of the ids and of all their ancestors.
// With deleteEmpty, a node whose set becomes empty is deleted with its name
// chain, unless it still has child nodes (they would be cut off the tree).
int32_t removeDocFromTreeValues(uint32_t docNo, const std::vector<uint32_t>& ids, bool deleteEmpty);

// The number of a calculated field: section names a rule section of the
// module description ("Field", "default", "empty", "NextStep", and source
// values as keys). 0 when the section is missing; else the smallest non-zero
// number given by the card's values of the source field, or "default".
int32_t calcField(const char* section, vIniFile& description, vsFieldValueList& values);
