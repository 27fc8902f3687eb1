/*
 * Exports the values of a field from the record database to a stream and imports them back, for
 * texts, short texts, dates and trees. The scan functions walk a key, or for trees a set, and
 * write what they find; the add functions read lines or 4-byte dates and create records from them.
 * All of them depend on the database's current record, and the tree code also on the current owner
 * and member of a set, so the order of the navigation calls matters. The result is 1 on success,
 * even with nothing to transfer, and 0 on a null stream or a failure; output or records made
 * before a failure are not taken back here.
 */
#include "storage/vsdictio.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/vbytes.h"
#include "foundation/vstream.h"
#include "foundation/vstring.h"
#include "recorddb/dbnav.h"
#include "recorddb/dbrecord.h"
#include "recorddb/dbschemas.h"
#include "storage/vslawrecords.h"
#include "storage/vslinechain.h"
#include "storage/vsvaluerec.h"

// Record layouts and their keys: storage/vslawrecords.h.
using namespace lawrec;

namespace {

// Level 0 is the root, so the import's table of levels has 15 entries and a line "#15" makes it
// fail.
constexpr int32_t kMaxDepth = 14; // deepest level an import accepts

// The text of a name field (zero-terminated within its width).
vString nameOf(const uint8_t* field, size_t width) {
  return vString(reinterpret_cast<const char*>(field),
                 int32_t(strnlen(reinterpret_cast<const char*>(field), width)));
}

// The values of a field in key order, from the first name that starts with
// a character above zero; each distinct full text once per run.
int32_t scanNamedValues(int32_t fieldId, int keyField, size_t recordSize, size_t nameAt,
                        size_t nameWidth, int lineSet, vStream* stream) {
  std::vector<uint8_t> rec(recordSize, 0);
  uint8_t key[kNameKeySize] = {};
  vPutLe16(key, uint32_t(fieldId));
  // With the other name bytes zero, this key sorts at the very start of the field's names. It will
  // seldom exist itself, so S_NOTFOUND is the usual answer and the next key is the first value.
  key[2] = 1;
  int status = d_findkeyread(keyField, key, rec.data());
  if (status == S_NOTFOUND) {
    status = d_nextkeyread(keyField, rec.data());
  }
  vString previous, text;
  bool first = true;
  // The field id stands in the two bytes just before the name. The key runs on into the next
  // field's values, and this comparison stops the walk there.
  while (status == S_OKAY && vGetLe16(rec.data() + nameAt - 2) == uint16_t(fieldId)) {
    const vString name = nameOf(rec.data() + nameAt, nameWidth);
    if (!readLineChain(text, lineSet, name.c_str())) return 0;
    // Only neighbours are compared, by their full text and not by the name: A, A, B, A comes out
    // as A, B, A.
    if (first || text.compare(previous.c_str()) != 0) stream->writeLine(text.c_str());
    previous.assign(text);
    first = false;
    status = d_nextkeyread(keyField, rec.data());
  }
  // Negative statuses are database errors; a positive one only means that the keys ran out.
  return status < 0 ? 0 : 1;
}

// Reads the next line; false at the end of the data.
bool nextLine(vStream* stream, vString& line) {
  return stream->readLine(line);
}

} // namespace

int32_t scanStrValues(int32_t fieldId, vStream* stream) {
  if (!stream) return 0;
  return scanNamedValues(fieldId, lawdb::PSTRVALKEY, kStrValSize, kNameAt, kNameSize,
                         lawdb::PSTRLINE, stream);
}

int32_t scanShortValues(int32_t fieldId, vStream* stream) {
  if (!stream) return 0;
  return scanNamedValues(fieldId, lawdb::PSHVALUEKEY, kShValueSize, kShValueNameAt,
                         kShValueNameSize, lawdb::PSHVALUELINE, stream);
}

// Writes just two numbers, the earliest and the latest date, not the dates between. A field with a
// single date gives that date twice, and a field without dates writes nothing and still succeeds.
int32_t scanDateValues(int32_t fieldId, vStream* stream) {
  if (!stream) return 0;
  if (fieldId == 1) {
    // Change records: DBCDATE holds nothing but their dates.
    std::vector<uint8_t> rec(kChangeSize, 0);
    uint8_t one[4];
    vPutLe32(one, 1);
    int status = d_findkeyread(lawdb::DBCDATE, one, rec.data());
    if (status == S_NOTFOUND) {
      status = d_nextkeyread(lawdb::DBCDATE, rec.data());
    }
    if (status == S_NOTFOUND) return 1;
    if (status != S_OKAY) return 0;
    const uint32_t firstDate = vGetLe32(rec.data());
    if (d_lastkeyread(lawdb::DBCDATE, rec.data()) != S_OKAY) return 0;
    stream->writeInt(firstDate);
    stream->writeInt(vGetLe32(rec.data()));
    return 1;
  }
  // PDTVALUEKEY holds the values of every date field; the range is bounded
  // to this field's keys: from (field, 1) up to the last key before the
  // next field.
  uint8_t rec[kDtValueSize] = {};
  uint8_t key[kDtValueSize] = {};
  vPutLe16(key, uint32_t(fieldId));
  vPutLe32(key + kDtValueDateAt, 1);
  int status = d_findkeyread(lawdb::PDTVALUEKEY, key, rec);
  if (status == S_NOTFOUND) {
    status = d_nextkeyread(lawdb::PDTVALUEKEY, rec);
  }
  if (status == S_NOTFOUND || (status == S_OKAY && vGetLe16(rec) != uint16_t(fieldId))) return 1;
  if (status != S_OKAY) return 0;
  const uint32_t firstDate = vGetLe32(rec + kDtValueDateAt);
  // The next field's id would wrap to 0 in the two key bytes and point before all fields. For the
  // highest id, the last key of the whole index is the upper end instead.
  if (uint16_t(fieldId) == 0xFFFF) {
    status = d_lastkeyread(lawdb::PDTVALUEKEY, rec);
  } else {
    vPutLe16(key, uint32_t(fieldId) + 1);
    vPutLe32(key + kDtValueDateAt, 0);
    // This search only sets the position, so its status is overwritten. For field 7 it seeks (8,
    // 0), and the step back lands on the largest key of field 7 whether or not (8, 0) exists.
    status = d_findkeyread(lawdb::PDTVALUEKEY, key, rec);
    status = d_prevkeyread(lawdb::PDTVALUEKEY, rec);
  }
  // A value of this field was found above, so ending on another field is a failure here and not an
  // empty range.
  if (status != S_OKAY || vGetLe16(rec) != uint16_t(fieldId)) return 0;
  stream->writeInt(firstDate);
  stream->writeInt(vGetLe32(rec + kDtValueDateAt));
  return 1;
}

int32_t scanTreeValues(int32_t fieldId, vStream* stream) {
  return writeTreeLevel(0, fieldId, 1, stream);
}

// Writes the children of the current record depth first, each as a line "#depth" and a line of
// text. A root with children A and C, where A has child B, gives #1, A, #2, B, #1, C. startNode is
// only tested for 0, which selects the root; for any other value the caller must already have made
// that node current.
int32_t writeTreeLevel(uint32_t startNode, int32_t fieldId, int32_t depth, vStream* stream) {
  if (!stream) return 0;
  if (startNode == 0 && !findTreeRoot(fieldId)) return 1;
  if (d_setowner(lawdb::PTOPTOP) != S_OKAY) return 0;
  std::vector<uint8_t> rec(kTopValSize, 0);
  vString mark, text;
  mark.format("#%d", int(depth));
  int status = d_findfirstmember(lawdb::PTOPTOP);
  while (status == S_OKAY) {
    if (d_readrecord(rec.data()) != S_OKAY) return 0;
    if (!readLineChain(text, lawdb::PTOPLINE, nameOf(rec.data() + kNameAt, kNameSize).c_str()))
      return 0;
    stream->writeLine(mark.c_str());
    stream->writeLine(text.c_str());
    DbAddr node = 0;
    // The address is kept for the return from the recursion. It is the child's only if
    // readLineChain has left the child as the current record.
    d_getcurrent(&node);
    if (!writeTreeLevel(node, fieldId, depth + 1, stream)) return 0;
    // The level below made the child the owner of PTOPTOP; the walk of
    // this level goes on from the child as member of its parent.
    if (d_setcurrent(&node) != S_OKAY) return 0;
    if (d_setmember(lawdb::PTOPTOP) != S_OKAY) return 0;
    status = d_findnextmember(lawdb::PTOPTOP);
  }
  return status < 0 ? 0 : 1;
}

int32_t addStrValue(int32_t fieldId, vStream* stream) {
  if (!stream) return 0;
  std::vector<uint8_t> rec(kStrValSize, 0);
  vString line;
  while (nextLine(stream, line)) {
    // An empty text is no value the export writes.
    if (line.isEmpty()) continue;
    uint8_t key[kNameKeySize];
    // The lookup goes by the key, which takes at most vsValueNameChars characters of the line. A
    // line whose key already exists is skipped, so importing the same list again adds nothing.
    nameKey(key, sizeof key, fieldId, line.c_str(), vsValueNameChars);
    const int status = d_findkeyread(lawdb::PSTRVALKEY, key, rec.data());
    if (status == S_OKAY) continue;
    if (status != S_NOTFOUND) return 0;
    if (!createStrValue(rec.data(), key, line.c_str())) return 0;
  }
  return 1;
}

// Unlike addStrValue, this does not look for an existing value first: each line that is not empty
// goes straight to d_createrecord, and any status but S_OKAY ends the import.
int32_t addShortValue(int32_t fieldId, vStream* stream) {
  if (!stream) return 0;
  vString line;
  while (nextLine(stream, line)) {
    if (line.isEmpty()) continue;
    uint8_t rec[kShValueSize];
    nameKey(rec, sizeof rec, fieldId, line.c_str(), vsShortNameChars);
    if (d_createrecord(lawdb::PSHVALUE, rec) != S_OKAY) return 0;
    if (!putLineToSet(line.c_str(), lawdb::PSHVALUELINE, lawdb::LINE, vsShortNameChars)) return 0;
  }
  return 1;
}

int32_t addDateValue(int32_t fieldId, vStream* stream) {
  if (!stream) return 0;
  for (;;) {
    uint8_t bytes[4];
    // A remainder shorter than four bytes ends the import without an error: 10 bytes give two
    // dates.
    if (stream->readBlock(bytes, 4) != 4) break;
    const uint32_t date = vGetLe32(bytes);
    if (fieldId == 1) {
      std::vector<uint8_t> rec(kChangeSize, 0);
      vPutLe32(rec.data(), date);
      if (d_createrecord(lawdb::DBCHANGE, rec.data()) != S_OKAY) return 0;
    } else {
      uint8_t rec[kDtValueSize];
      vPutLe16(rec, uint32_t(fieldId));
      vPutLe32(rec + kDtValueDateAt, date);
      if (d_createrecord(lawdb::PDTVALUE, rec) != S_OKAY) return 0;
    }
  }
  return 1;
}

// Merges the lines written by writeTreeLevel into the field's tree, creating the root when there
// is none. levels[d] holds the address of the last node seen at depth d, 0 meaning none, and so
// gives the parent for depth d + 1.
int32_t addTreeValue(int32_t fieldId, vStream* stream) {
  if (!stream) return 0;
  std::vector<uint8_t> rec(kTopValSize, 0);
  DbAddr levels[kMaxDepth + 1] = {};
  if (findTreeRoot(fieldId)) {
    d_getcurrent(&levels[0]);
  } else {
    uint32_t id = 0;
    if (!nextId(lawdb::PTOPVALID, kTopValSize, 1, id)) return 0;
    std::memset(rec.data(), 0, rec.size());
    vPutLe32(rec.data(), id);
    nameKey(rec.data() + kNameKeyAt, kNameKeySize, fieldId, "ROOT", vsValueNameChars);
    if (d_createrecord(lawdb::PTOPVAL, rec.data()) != S_OKAY) return 0;
    d_getcurrent(&levels[0]);
  }
  // Ids of new nodes count on from the highest id.
  const int last = d_lastkeyread(lawdb::PTOPVALID, rec.data());
  if (last != S_OKAY) return 0;
  uint32_t counter = vGetLe32(rec.data());

  int32_t depth = 0;
  bool expectNode = false; // the line after a depth line is always a node text
  vString line;
  while (nextLine(stream, line)) {
    // Counts every line, depth lines and already known nodes included, so ids stay unique but have
    // gaps. With 20 as the highest id, the lines #1, A, #2, B give A the id 22 and B the id 24.
    ++counter;
    line.trim();
    if (!expectNode && line.c_str()[0] == '#') {
      const char* digits = line.c_str() + 1;
      char* end = nullptr;
      const long d = std::strtol(digits, &end, 10);
      // Depths 1..14, and never more than one below the last node.
      if (end == digits || *end != 0 || d < 1 || d > kMaxDepth || !levels[d - 1]) return 0;
      depth = int32_t(d);
      expectNode = true;
      continue;
    }
    expectNode = false;
    // Refuses a text that comes before the first depth line. A further text without its own depth
    // line keeps the last depth and becomes a sibling.
    if (depth < 1 || !levels[depth - 1]) return 0;

    DbAddr parent = levels[depth - 1];
    // Reading the highest id, the previous node and its lines have all moved the current record,
    // so the parent is made current again before it becomes the owner of the set.
    if (d_setcurrent(&parent) != S_OKAY) return 0;
    if (d_setowner(lawdb::PTOPTOP) != S_OKAY) return 0;
    // Zero-filled to the full width because the whole field is compared below. Siblings that agree
    // in the first vsValueNameChars characters count as the same node.
    uint8_t name[kNameSize] = {};
    std::memcpy(name, line.c_str(), strnlen(line.c_str(), vsValueNameChars));
    DbAddr found = 0;
    int status = d_firstmemberread(lawdb::PTOPTOP, rec.data());
    while (status == S_OKAY) {
      if (std::memcmp(rec.data() + kNameAt, name, sizeof name) == 0) {
        d_getcurrent(&found);
        break;
      }
      status = d_nextmemberread(lawdb::PTOPTOP, rec.data());
    }
    if (status < 0) return 0;
    if (!found) {
      // rec still holds the last sibling read, so it is cleared before the new node is built in
      // it.
      std::memset(rec.data(), 0, rec.size());
      vPutLe32(rec.data(), counter);
      nameKey(rec.data() + kNameKeyAt, kNameKeySize, fieldId, line.c_str(), vsValueNameChars);
      if (d_createrecord(lawdb::PTOPVAL, rec.data()) != S_OKAY) return 0;
      // Joins the new record to the parent made owner above; without this the node would exist but
      // no walk of the tree would reach it.
      if (d_connectset(lawdb::PTOPTOP) != S_OKAY) return 0;
      d_getcurrent(&found);
      if (!putLineToSet(line.c_str(), lawdb::PTOPLINE, lawdb::MAILLINE, vsValueNameChars)) return 0;
    }
    // A node that already existed is entered here too, so the lines below it add to its present
    // children. After #1, A, #2, B, #1, C, level 2 is empty again and a line "#3" is refused.
    levels[depth] = found;
    // Deeper levels belonged to the previous node's subtree.
    for (int32_t d = depth + 1; d <= kMaxDepth; ++d) levels[d] = 0;
  }
  return 1;
}
