// Field value dictionaries: export and import. When the request service
// builds an information area it copies, field by field, the dictionaries of
// values in use (line, short-line, date and rubric values) from the modules
// that feed it into the target module: each source dictionary is written to a
// text stream by a scan operation and read into the target by the matching
// add operation. Imported values are dictionary entries only; they belong to
// no document.
//
// All operations work on the engine's current database (the caller selects
// the source's or the target's "law" database) and never begin or end a
// transaction. Each returns 1, or 0 where stated.
//
// Stream forms (lines end with CR LF; numbers are u32 little-endian):
//
//   line (PSTRVAL), short line (PSHVALUE): one line per distinct value text,
//       in key order; a text is the record's name followed by its line chain
//   date (PDTVALUE; field 1 "DateLoad": the change records' DBCDATE):
//       u32 first date, u32 last date (seconds since 1901-01-01)
//   rubric (PTOPVAL): for every node below the field's root, depth first in
//       set order, a line "#<depth>" (children of the root: 1) and a line
//       with the node's text
#pragma once

#include <cstdint>

class vStream;

// ---- export ----

// The field's distinct line values.
int32_t scanStrValues(int32_t fieldId, vStream* stream);
// The field's distinct short-line values.
int32_t scanShortValues(int32_t fieldId, vStream* stream);
// The field's date range: the smallest and the largest date of the field
// (field 1: of the change records); nothing when the field has no date.
int32_t scanDateValues(int32_t fieldId, vStream* stream);
// The field's rubric tree; nothing without a root.
int32_t scanTreeValues(int32_t fieldId, vStream* stream);
// One level of the tree: the children of startNode (0: the field's root,
// looked up; another node: the current record, made current by the caller)
// at the given depth, each followed by its own children.
int32_t writeTreeLevel(uint32_t startNode, int32_t fieldId, int32_t depth, vStream* stream);

// ---- import ----

// Creates a line dictionary entry for every line whose first 64 characters
// are not an entry of the field yet (no documents, the rest of the text in
// its chain). 0 when the engine refuses a record.
int32_t addStrValue(int32_t fieldId, vStream* stream);
// Creates a short-line value record for every line (no test for an existing
// one: importing twice creates every value twice). 0 when the engine refuses
// a record.
int32_t addShortValue(int32_t fieldId, vStream* stream);
// Creates a value record for every date read (field 1: a change record with
// that date and empty sets); reading stops at the first incomplete number.
// 0 when the engine refuses a record.
int32_t addDateValue(int32_t fieldId, vStream* stream);
// Adds the tree read to the field's tree (its root made when missing): a node
// is looked up among its parent's children by its first 64 characters and
// made when absent. 0 when the root cannot be made, a depth line is bad
// (depths 1 to 14, at most one deeper than the node before), or the engine
// refuses a node.
int32_t addTreeValue(int32_t fieldId, vStream* stream);
