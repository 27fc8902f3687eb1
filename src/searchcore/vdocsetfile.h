// The document-set file, written whole. The marks of the document editor,
// the sets the lists mark for the load job and the job's own list keep
// their sets in this file; they write it beside the old one and rename it
// over, so that a reader finds the old set or the new one, never half.
#pragma once

class vDocSet;
class vStream;

// Writes the document-set file (its table is at vDocSet::save) into a
// stream from its current position.
bool vWriteDocSetFile(vDocSet& set, vStream* f);

// Replaces the file by the set's file: beside the old one, synced, renamed
// over it, the folder synced. A failure leaves the old file (before the
// rename) and sets erFileWrite on the set.
bool vSaveDocSetDurably(vDocSet& set, const char* fileName);
