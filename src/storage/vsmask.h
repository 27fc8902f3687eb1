// Document masks, contents sets and change records of a module's "law"
// database: the sets of document numbers that the rest of the system reads as
// a whole (which documents exist, which have a text, which have a value in an
// archive field; which documents were received, changed or removed on a
// date), and the small readers of a document's DOC and PFIELD records.
//
// The document store, the save requests and the dictionary import call these
// inside their own transaction, on the engine's current database. Each set is
// stored packed in its record (storage/vslinechain.h). Results: 1 success, 0
// when an engine call or a stored set failed; a stored set that cannot be read
// back (a damaged packed form) fails the operation rather than be overwritten
// with the members that could not be read.
#pragma once

#include <cstdint>

#include "foundation/vdatetime.h"
#include "foundation/vstring.h"

class vLongSet;
class vsCard;

// Mask kinds (PARAM records; the kind is one byte).
constexpr int32_t vsMaskAllDocuments = 2;  // every document of the module
constexpr int32_t vsMaskAllDocumentsV = 4; // the same when the database version is non-zero
constexpr int32_t vsMaskTexts = 5;         // documents with a text in the text archive
// Contents kind (MAILPARAM records): documents whose text has body kind 1.
constexpr int32_t vsContentsKind = 1;

// Adds the document to the mask of the kind (kind 2 is kept as 4 when
// dbVersion is non-zero), creating the PARAM record when it is missing.
int32_t createParam(uint32_t docNo, int32_t kind, int32_t dbVersion);
// Removes the document from the mask of the kind; a missing record is success.
int32_t deleteParam(uint32_t docNo, int32_t kind, int32_t dbVersion);
// Keeps in the stored mask of the kind only the members of keep; a missing
// record is success.
int32_t intersectParam(int32_t kind, vLongSet& keep, int32_t dbVersion);
// Removes the document from every mask whose kind byte is not zero.
int32_t removeDocFromParams(uint32_t docNo);

// Adds the document to contents kind 1 when flag is non-zero, else removes
// it; creates the MAILPARAM record when missing.
int32_t createContentsParam(uint32_t docNo, int32_t flag);
// Adds the document to the contents set of any kind, creating its record.
int32_t addDocToMailParam(uint32_t docNo, int32_t kind);
// Removes the document from the contents sets of every kind.
int32_t removeDocFromMailParams(uint32_t docNo);

// Adds the document to the received set (received non-zero) or the changed
// set of the change record keyed by the two dates (seconds since 1901),
// creating the record when missing; document 0 only ensures the record.
int32_t createDbChange(uint32_t docNo, const vDateTime& operationDate, const vDateTime& changeDate,
                       int32_t received);

// Creates a DOC record for the number with every other field zero; true when
// the engine accepted it (the record is then current).
bool createDocRecord(uint32_t docNo);

// The walk of the DOCFLD members of the current owner of DOCFLD (the caller
// made the document that owner): PFIELDDLC of the first PFIELD whose id, as a
// signed 16-bit number, equals fieldId; 0 when there is none (older than any
// change).
uint32_t findDocField(int32_t fieldId);
// The same walk: PDTVALUEDT of the first FLDDTVAL member of the matching
// PFIELD; 0 without a match or without a date value.
uint32_t getDocFieldDateValue(int32_t fieldId);

// The first text of the card's field 6 (the document's name), trimmed at both
// ends; empty when the field has no value.
vString getCardName(vsCard& card);
// The date of the card's field 6 value; 1901-01-01 00:00 when absent.
vDateTime getCardNameDate(vsCard& card);
