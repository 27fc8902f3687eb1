// Which documents of a module changed in a period, and when each document
// last changed: read from the change records (DBCHANGE) and the DOC and PFIELD
// records of the module's "law" database. The update export selects its
// documents with these; module analysis and comparison use the per-document
// time. Every call works on the engine's current database, which the caller
// selected, and yields the processor before each engine call.
#pragma once

#include <cstdint>

struct vsDocRecord;

class vDateTime;
class vLongSet;
class vProgressSink;
class vStatus;
class vsUpdateDescriptor;

// Fills setNews, setChanged, setTexts, upTime and endTime of the descriptor
// from the change records dated from start to the end's calendar day, and
// narrows start and end to the first and the last of those records. False
// when no record lies at or after start (nothing changed), or when end's day
// is before the first record's (start already narrowed, the sets empty). The
// sink (may be null) counts seconds of the period, then changed documents.
bool collectChanges(vsUpdateDescriptor& descriptor, vDateTime& start, vDateTime& end,
                    vProgressSink* sink, vStatus* status);

// The source date (DBCDLC) of the change record with the greatest source
// date; 0 when the database holds no change record.
uint32_t lastChangeSourceDate();

// The latest of the document's name and text times and the change time of
// each of its field records (its record was just read into doc, and is the
// current record).
uint32_t lastChangeTime(const vsDocRecord& doc);

// The earliest and the latest lastChangeTime over the documents of the set
// that have a DOC record; earliest starts at the largest date-time and latest
// at 0, so an empty set leaves them there.
void documentTimeRange(vLongSet& documents, uint32_t& earliest, uint32_t& latest);
