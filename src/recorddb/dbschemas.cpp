// The built-in dictionaries, produced in the dictionary format of dbdict.h
// from the tables below.
#include "recorddb/dbschemas.h"

#include "recorddb/dbdict.h"

#include <cstring>
#include <string>

namespace {

// Holds two constant sets of tables, one for the law and mail files and one for the navigation
// files, and serializes each into a byte vector on first request. Rows refer to each other by
// position: a record names its file and first field by index, a field its record and key file, a
// set its owner and member records. Inserting or reordering a row therefore means renumbering
// every reference to the rows after it. Each accessor passes its four tables to build, which emits
// the header, the entries and then the names through put16.
constexpr int kPageSize = 4096;

// In these tables slots times slotSize stays inside one page: 93 slots of 44 bytes take 4092 of
// 4096. A data file's slotSize is its record's length rounded up to even, so 583 becomes 584. A
// key file's is its longest key plus 10, again rounded up to even: a 67-byte key gives 78.
struct FileDef {
  const char* name;
  char type;
  int slots;
  int slotSize;
};
struct RecordDef {
  const char* name;
  int file;
  // Counts the whole slot from offset 0, set blocks included, not just the data part.
  int length;
  // With no stamps and no optional-key bits, this is 6 plus 12 for each set block in the slot.
  // PFIELD owns three sets and is a member of one, so its data begins at 6 + 4 * 12 = 54.
  int dataOffset;
  // A type's fields are consecutive rows, and its range starts where the previous type's ends: DOC
  // has fields 0 to 5, BIT starts at 6.
  int firstField;
  int fieldCount;
};
struct FieldDef {
  const char* name;
  // 'n' marks a field without a key. Its keyFile and keyNo are then 0 as filler, so this letter
  // must be tested first: 0 is also the key number of DOCID.
  char keyKind;
  char type;
  int length;
  // For the character arrays the nonzero dimensions multiply to length; scalars and groups leave
  // all three at 0.
  int dims[3];
  int keyFile;
  // Numbered through the whole dictionary in field order, not per key file: mail.k00 holds keys 1,
  // 6 and 8.
  int keyNo;
  // Counted from the start of the slot, so it is never below the record's dataOffset.
  int offset;
  int record;
  int flags;
};
// Offsets are those of the 12-byte owner and member blocks within the slots of the two record
// types. Blocks in one slot must not overlap, which matters most when a type takes part in several
// sets.
struct SetDef {
  const char* name;
  int owner;
  int ownerOffset;
  int member;
  int memberOffset;
};

// Field flags used here.
constexpr int U = 4, G = 2, UG = 6;

const FileDef kLawFiles[] = {
    {"mail.d00", 'd', 7, 584},  {"mail.d01", 'd', 7, 584},  {"mail.d02", 'd', 40, 102},
    {"mail.d03", 'd', 1, 4090}, {"mail.d04", 'd', 33, 124}, {"mail.k00", 'k', 291, 14},
    {"mail.k01", 'k', 52, 78},  {"law.d00", 'd', 78, 52},   {"law.d01", 'd', 33, 124},
    {"law.d02", 'd', 1, 4020},  {"law.d03", 'd', 40, 102},  {"law.d04", 'd', 2, 2042},
    {"law.d05", 'd', 66, 62},   {"law.d06", 'd', 186, 22},  {"law.d07", 'd', 85, 48},
    {"law.d08", 'd', 170, 24},  {"law.k01", 'k', 227, 18},  {"law.k02", 'k', 145, 28},
    {"law.k03", 'k', 291, 14},  {"law.k04", 'k', 255, 16},
};

const RecordDef kLawRecords[] = {
    {"DOC", 7, 52, 30, 0, 6},        {"BIT", 2, 102, 42, 6, 1},
    {"LAWBIT", 10, 102, 42, 7, 1},   {"MAILPARAM", 3, 4089, 18, 8, 2},
    {"PARAM", 9, 4019, 18, 10, 2},   {"DBCHANGE", 11, 2042, 30, 12, 5},
    {"PTOPVAL", 0, 583, 54, 17, 5},  {"PSTRVAL", 1, 584, 30, 22, 5},
    {"PVALUE", 13, 22, 18, 27, 1},   {"PSHVALUE", 14, 47, 30, 28, 3},
    {"PDTVALUE", 15, 24, 18, 31, 3}, {"PFIELD", 12, 62, 54, 34, 3},
    {"LINE", 8, 124, 30, 37, 1},     {"MAILLINE", 4, 124, 30, 38, 1},
};

// A 'g' field spans the G-flagged rows that follow it and shares their bytes: PTOPVALKEY at 58, 67
// long, covers the 2 bytes at 58 and the 65 at 60, ending at 125 where PTOPVALBIT starts. Changing
// a part means changing the group's length too. Parts may be keys themselves, as DBCDATE and
// DBCDLC are inside DBC.
const FieldDef kLawFields[] = {
    {"DOCID", 'u', 'l', 4, {0, 0, 0}, 18, 0, 30, 0, U},
    {"DOCLEN", 'n', 'l', 4, {0, 0, 0}, 0, 0, 34, 0, U},
    {"DOCDTG", 'n', 'l', 4, {0, 0, 0}, 0, 0, 38, 0, U},
    {"DOCDLCNAME", 'n', 'l', 4, {0, 0, 0}, 0, 0, 42, 0, U},
    {"DOCDLCTEXT", 'n', 'l', 4, {0, 0, 0}, 0, 0, 46, 0, U},
    {"DOCSTATUS", 'n', 's', 2, {0, 0, 0}, 0, 0, 50, 0, U},
    {"BITBIT", 'n', 'c', 60, {60, 1, 0}, 0, 0, 42, 1, 0},
    {"LAWBITBIT", 'n', 'c', 60, {60, 1, 0}, 0, 0, 42, 2, 0},
    {"MAILPARAMKEY", 'u', 'c', 1, {0, 0, 0}, 5, 1, 18, 3, 0},
    {"MAILPARAMBIT", 'n', 'c', 4070, {4070, 1, 0}, 0, 0, 19, 3, 0},
    {"PARAMKEY", 'd', 'c', 1, {0, 0, 0}, 16, 2, 18, 4, 0},
    {"PARAMBIT", 'n', 'c', 4000, {4000, 1, 0}, 0, 0, 19, 4, 0},
    {"DBC", 'd', 'g', 8, {0, 0, 0}, 16, 3, 30, 5, 0},
    {"DBCDATE", 'd', 'l', 4, {0, 0, 0}, 16, 4, 30, 5, UG},
    {"DBCDLC", 'd', 'l', 4, {0, 0, 0}, 16, 5, 34, 5, UG},
    {"DBCBITGET", 'n', 'c', 1002, {1002, 1, 0}, 0, 0, 38, 5, 0},
    {"DBCBITCHANGE", 'n', 'c', 1002, {1002, 1, 0}, 0, 0, 1040, 5, 0},
    {"PTOPVALID", 'u', 'l', 4, {0, 0, 0}, 5, 6, 54, 6, U},
    {"PTOPVALKEY", 'd', 'g', 67, {0, 0, 0}, 6, 7, 58, 6, 0},
    {"PTOPVALFIELDID", 'n', 's', 2, {0, 0, 0}, 0, 0, 58, 6, G},
    {"PTOPVALNAME", 'n', 'c', 65, {65, 0, 0}, 0, 0, 60, 6, G},
    {"PTOPVALBIT", 'n', 'c', 458, {458, 1, 0}, 0, 0, 125, 6, 0},
    {"PSTRVALID", 'u', 'l', 4, {0, 0, 0}, 5, 8, 30, 7, U},
    {"PSTRVALKEY", 'u', 'g', 67, {0, 0, 0}, 6, 9, 34, 7, 0},
    {"PSTRVALFIELDID", 'n', 's', 2, {0, 0, 0}, 0, 0, 34, 7, G},
    {"PSTRVALNAME", 'n', 'c', 65, {65, 0, 0}, 0, 0, 36, 7, G},
    {"PSTRVALBIT", 'n', 'c', 483, {483, 1, 0}, 0, 0, 101, 7, 0},
    {"PVALUEID", 'n', 'l', 4, {0, 0, 0}, 0, 0, 18, 8, U},
    {"PSHVALUEKEY", 'd', 'g', 17, {0, 0, 0}, 17, 10, 30, 9, 0},
    {"PSHVALUEFIELDID", 'n', 's', 2, {0, 0, 0}, 0, 0, 30, 9, G},
    {"PSHVALUENAME", 'n', 'c', 15, {15, 0, 0}, 0, 0, 32, 9, G},
    {"PDTVALUEKEY", 'd', 'g', 6, {0, 0, 0}, 19, 11, 18, 10, 0},
    {"PDTVALUEFIELDID", 'n', 's', 2, {0, 0, 0}, 0, 0, 18, 10, G},
    {"PDTVALUEDT", 'n', 'l', 4, {0, 0, 0}, 0, 0, 20, 10, UG},
    {"PFIELDID", 'n', 's', 2, {0, 0, 0}, 0, 0, 54, 11, 0},
    {"PFIELDTYPE", 'n', 's', 2, {0, 0, 0}, 0, 0, 56, 11, 0},
    {"PFIELDDLC", 'n', 'l', 4, {0, 0, 0}, 0, 0, 58, 11, U},
    {"LINSTR", 'n', 'c', 94, {94, 0, 0}, 0, 0, 30, 12, 0},
    {"MAILLINSTR", 'n', 'c', 94, {94, 0, 0}, 0, 0, 30, 13, 0},
};

// PTOPTOP has record type 6 on both sides, so each such slot carries an owner block at 30 and a
// separate member block at 42.
const SetDef kLawSets[] = {
    {"PSTRBIT", 7, 6, 1, 6},     {"PSTRLINE", 7, 18, 13, 6},  {"PTOPBIT", 6, 6, 1, 18},
    {"PTOPLINE", 6, 18, 13, 18}, {"PTOPTOP", 6, 30, 6, 42},   {"DOCFLD", 0, 6, 11, 42},
    {"FLDVAL", 11, 6, 8, 6},     {"FLDSHVAL", 11, 18, 9, 18}, {"PSHVALUELINE", 9, 6, 12, 6},
    {"FLDDTVAL", 11, 30, 10, 6}, {"DOCNAME", 0, 18, 12, 18},  {"MAILBIT", 3, 6, 1, 30},
    {"PBIT", 4, 6, 2, 6},        {"DBCGETBIT", 5, 6, 2, 18},  {"DBCHANGEBIT", 5, 18, 2, 30},
};

const FileDef kNavFiles[] = {
    {"nav.d00", 'd', 93, 44},
    {"nav.d01", 'd', 146, 28},
    {"nav.k00", 'k', 227, 18},
};

const RecordDef kNavRecords[] = {
    {"DOCNAV", 0, 43, 18, 0, 9},
    {"DOCLABEL", 1, 27, 18, 9, 3},
};

const FieldDef kNavFields[] = {
    {"NAVID", 'd', 'g', 8, {0, 0, 0}, 2, 0, 18, 0, 0},
    {"NAVDOC", 'n', 'l', 4, {0, 0, 0}, 0, 0, 18, 0, UG},
    {"NAVMOD", 'n', 'l', 4, {0, 0, 0}, 0, 0, 22, 0, UG},
    {"NAVTOID", 'd', 'g', 8, {0, 0, 0}, 2, 1, 26, 0, 0},
    {"NAVTODOC", 'n', 'l', 4, {0, 0, 0}, 0, 0, 26, 0, UG},
    {"NAVTOMOD", 'n', 'l', 4, {0, 0, 0}, 0, 0, 30, 0, UG},
    {"NAVTYPE", 'n', 'c', 1, {0, 0, 0}, 0, 0, 34, 0, U},
    {"NAVLABEL", 'n', 'l', 4, {0, 0, 0}, 0, 0, 35, 0, U},
    {"NAVTOLABEL", 'n', 'l', 4, {0, 0, 0}, 0, 0, 39, 0, U},
    {"LABEL", 'n', 'l', 4, {0, 0, 0}, 0, 0, 18, 1, U},
    {"TOLABEL", 'n', 'l', 4, {0, 0, 0}, 0, 0, 22, 1, U},
    {"NAVSTATUS", 'n', 'c', 1, {0, 0, 0}, 0, 0, 26, 1, U},
};

const SetDef kNavSets[] = {
    {"DOCNAVLABEL", 0, 6, 1, 6},
};

// Appends the low byte first and keeps only the low 16 bits, so values must fit in them: 4090 is
// written as FA 0F.
void put16(std::vector<uint8_t>& out, int v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

// Writes a dictionary: every file static with handle 0 and status 'c', every
// record type static without stamps, every set of order 'l' with one member
// entry of its own, no sort and no key entries.
template <size_t NF, size_t NR, size_t NFL, size_t NS>
std::vector<uint8_t> build(const FileDef (&files)[NF], const RecordDef (&records)[NR],
                           const FieldDef (&fields)[NFL], const SetDef (&sets)[NS]) {
  std::vector<uint8_t> out;
  out.reserve(4096);
  for (char c : {'V', '3', '.', '0', '0', '\x1A'}) out.push_back(uint8_t(c));
  put16(out, kPageSize);
  // The counts come from the array bounds deduced by the template, so a row added to a table is
  // counted without further change.
  put16(out, int(NF));
  put16(out, int(NR));
  put16(out, int(NFL));
  put16(out, int(NS));
  put16(out, int(NS)); // member entries: one per set
  put16(out, 0);       // sort entries
  put16(out, 0);       // key entries
  for (const FileDef& f : files) {
    // The name field has a fixed width and is padded with zeros; a name must not be longer than
    // kDbdNameSize, since the copy takes its full length.
    uint8_t name[kDbdNameSize] = {};
    std::memcpy(name, f.name, std::strlen(f.name));
    out.insert(out.end(), name, name + kDbdNameSize);
    put16(out, 0); // handle
    out.push_back('c');
    out.push_back(uint8_t(f.type));
    put16(out, f.slots);
    put16(out, f.slotSize);
    put16(out, kPageSize);
    put16(out, DBF_STATIC);
  }
  for (const RecordDef& r : records) {
    put16(out, r.file);
    put16(out, r.length);
    put16(out, r.dataOffset);
    put16(out, r.firstField);
    put16(out, r.fieldCount);
    put16(out, DBR_STATIC);
  }
  for (const FieldDef& f : fields) {
    out.push_back(uint8_t(f.keyKind));
    out.push_back(uint8_t(f.type));
    put16(out, f.length);
    for (int d : f.dims) put16(out, d);
    put16(out, f.keyFile);
    put16(out, f.keyNo);
    put16(out, f.offset);
    put16(out, f.record);
    put16(out, f.flags);
  }
  for (size_t i = 0; i < NS; ++i) {
    put16(out, 'l');
    put16(out, sets[i].owner);
    put16(out, sets[i].ownerOffset);
    // Set i uses member entry i, which holds only because the member entries below are written in
    // the same order, one per set.
    put16(out, int(i)); // first member entry
    put16(out, 1);
    put16(out, 0);
  }
  for (const SetDef& s : sets) {
    put16(out, s.member);
    put16(out, s.memberOffset);
    put16(out, 0);
    put16(out, 0);
  }
  // Names carry no index, so their order alone ties them to the entries: records, fields, then
  // sets, each ended by a newline. File names are absent because they already stand in the file
  // entries.
  std::string names;
  for (const RecordDef& r : records) names += std::string(r.name) + "\n";
  for (const FieldDef& f : fields) names += std::string(f.name) + "\n";
  for (const SetDef& s : sets) names += std::string(s.name) + "\n";
  out.insert(out.end(), names.begin(), names.end());
  return out;
}

} // namespace

// The bytes are built on the first call and kept until the program ends, so all callers share one
// vector and the reference stays valid.
const std::vector<uint8_t>& dbLawDictionary() {
  static const std::vector<uint8_t> bytes = build(kLawFiles, kLawRecords, kLawFields, kLawSets);
  return bytes;
}

const std::vector<uint8_t>& dbNavDictionary() {
  static const std::vector<uint8_t> bytes = build(kNavFiles, kNavRecords, kNavFields, kNavSets);
  return bytes;
}
