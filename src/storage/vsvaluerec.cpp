#include "storage/vsvaluerec.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "foundation/vbytes.h"
#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vlongset.h"
#include "recorddb/dbkey.h"
#include "recorddb/dbnav.h"
#include "recorddb/dbrecord.h"
#include "recorddb/dbschemas.h"
#include "storage/vsstoragesession.h"
#include "storage/vsfieldvalue.h"
#include "storage/vskeylist.h"
#include "storage/vslawrecords.h"
#include "storage/vslinechain.h"
#include "storage/vsmodule.h"
#include "storage/vsscheme.h"

// Record layouts and their keys: storage/vslawrecords.h.
using namespace lawrec;

namespace {

// Deletes the current record after emptying the sets it owns whose members
// would otherwise be cut loose: its packed-set overflow and its name chain.
bool deleteEntry(int bitSet, int lineSet) {
  if (!clearSet(bitSet) || !clearSet(lineSet)) return false;
  return d_deleterecord() == S_OKAY;
}

bool isDateKind(vsFieldType type) {
  return type == ftDate || type == ftLongDate || type == ftNumber;
}

// Whether a field takes part in the key lists: date kinds when fast or
// sorted, the others when sorted.
bool usesKeyList(const vsField* field, vsFieldType type) {
  if (!field) return false;
  return isDateKind(type) ? field->isFast() || field->isSortField() : field->isSortField();
}

} // namespace

// ------------------------------------------------------------ line dictionary

int32_t addDocToStringValue(uint32_t docNo, int32_t fieldId, uint32_t& valueId, const char* text) {
  if (!text) text = "";
  std::vector<uint8_t> rec(kStrValSize, 0);
  uint8_t key[kNameKeySize];
  nameKey(key, sizeof key, fieldId, text, vsValueNameChars);
  const int status = d_findkeyread(lawdb::PSTRVALKEY, key, rec.data());
  if (status == S_NOTFOUND) {
    if (!createStrValue(rec.data(), key, text)) return 0;
  } else if (status != S_OKAY) {
    return 0;
  }
  valueId = vGetLe32(rec.data());
  return changeSetInChain(docNo, true, vsStrValSet, rec.data());
}

int32_t removeDocFromStringValue(uint32_t docNo, uint32_t valueId) {
  std::vector<uint8_t> rec(kStrValSize, 0);
  uint8_t id[4];
  vPutLe32(id, valueId);
  const int status = d_findkeyread(lawdb::PSTRVALID, id, rec.data());
  if (status == S_NOTFOUND) return 1;
  vLongSet set;
  if (status != S_OKAY || !loadSetFromChain(set, vsStrValSet, rec.data())) return 0;
  set.remove(docNo);
  if (set.getCount() > 0) return storeSetToChain(set, vsStrValSet, rec.data());
  return deleteEntry(lawdb::PSTRBIT, lawdb::PSTRLINE) ? 1 : 0;
}

// ------------------------------------------------------------ rubric tree

namespace {

// The PTOPTOP owner of the current node (0: a root, which has none); the
// node is current again afterwards.
bool parentOf(DbAddr node, DbAddr& parent) {
  parent = 0;
  const int member = d_ismemberof(lawdb::PTOPTOP);
  if (member == S_EOS) return true;
  if (member != S_OKAY) return false;
  if (d_findowner(lawdb::PTOPTOP) != S_OKAY) return false;
  d_getcurrent(&parent);
  return d_setcurrent(&node) == S_OKAY;
}

// The first node with the key (field id, name) whose parent is `parent`
// (0: a node without parent). found = 0 when there is none; the node is the
// current record when found.
bool findChild(int32_t fieldId, const char* name, DbAddr parent, DbAddr& found) {
  found = 0;
  uint8_t key[kNameKeySize];
  nameKey(key, sizeof key, fieldId, name, vsValueNameChars);
  std::vector<uint8_t> rec(kTopValSize, 0);
  int status = d_findkey(lawdb::PTOPVALKEY, key);
  while (status == S_OKAY) {
    if (d_readrecord(rec.data()) != S_OKAY) return false;
    if (std::memcmp(rec.data() + kNameKeyAt, key, sizeof key) != 0) return true;
    DbAddr node = 0, owner = 0;
    d_getcurrent(&node);
    if (!parentOf(node, owner)) return false;
    if (owner == parent) {
      found = node;
      return true;
    }
    status = d_nextkey(lawdb::PTOPVALKEY);
  }
  return status >= 0;
}

// Creates a node with the next id (first: the id of the first node of a
// module), the field id and the name's first 64 characters, as a child of
// parent (0: none), with the rest of the name in its chain. Current after.
bool createNode(int32_t fieldId, const char* name, DbAddr parent, uint32_t first, DbAddr& made) {
  uint32_t id = 0;
  if (!nextId(lawdb::PTOPVALID, kTopValSize, first, id)) return false;
  std::vector<uint8_t> rec(kTopValSize, 0);
  vPutLe32(rec.data(), id);
  nameKey(rec.data() + kNameKeyAt, kNameKeySize, fieldId, name, vsValueNameChars);
  if (parent) {
    if (d_setcurrent(&parent) != S_OKAY) return false;
    if (d_setowner(lawdb::PTOPTOP) != S_OKAY) return false;
  }
  if (d_createrecord(lawdb::PTOPVAL, rec.data()) != S_OKAY) return false;
  if (parent) {
    if (d_connectset(lawdb::PTOPTOP) != S_OKAY) return false;
  }
  d_getcurrent(&made);
  return putLineToSet(name, lawdb::PTOPLINE, lawdb::MAILLINE, vsValueNameChars) != 0;
}

const char kRootName[] = "ROOT";

} // namespace

int32_t findTreeRoot(int32_t fieldId) {
  DbAddr root = 0;
  if (!findChild(fieldId, kRootName, 0, root) || !root) return 0;
  return d_setcurrent(&root) == S_OKAY ? 1 : 0;
}

int32_t findOrCreateTreeValue(int32_t fieldId, vString& path, bool mayCreate) {
  DbAddr parent = 0;
  if (!findChild(fieldId, kRootName, 0, parent)) return 0;
  if (!parent && !createNode(fieldId, kRootName, 0, 0, parent)) return 0;

  vString part;
  vString last;
  const vString whole(path);
  const char* p = whole.c_str();
  while (*p) {
    const char* end = std::strchr(p, '\\');
    const int32_t n = end ? int32_t(end - p) : int32_t(std::strlen(p));
    part.assign(p, n);
    p += n + (end ? 1 : 0);
    if (part.isEmpty()) continue;
    DbAddr node = 0;
    if (!findChild(fieldId, part.c_str(), parent, node)) return 0;
    if (!node) {
      if (!mayCreate) {
        vString text;
        text.format(vToCp1251("Значение '%s' для поля '%d' не существует и его создание запрещено.")
                        .c_str(),
                    part.c_str(), int(fieldId));
        dbsEngineError(text.c_str());
        return 0;
      }
      if (!createNode(fieldId, part.c_str(), parent, 0, node)) return 0;
    }
    parent = node;
    last.assign(part);
  }
  path.assign(last);
  return d_setcurrent(&parent) == S_OKAY ? 1 : 0;
}

int32_t addDocToTreeValue(uint32_t docNo, int32_t fieldId, uint32_t& leafId, const char* path,
                          bool mayCreate) {
  vString rest(path ? path : "");
  if (!findOrCreateTreeValue(fieldId, rest, mayCreate)) return 0;
  std::vector<uint8_t> rec(kTopValSize, 0);
  if (d_readrecord(rec.data()) != S_OKAY) return 0;
  leafId = vGetLe32(rec.data());
  for (;;) {
    DbAddr node = 0, parent = 0;
    d_getcurrent(&node);
    if (!changeSetInChain(docNo, true, vsTopValSet, rec.data())) return 0;
    if (!parentOf(node, parent)) return 0;
    if (!parent) return 1;
    if (d_setcurrent(&parent) != S_OKAY) return 0;
    if (d_readrecord(rec.data()) != S_OKAY) return 0;
  }
}

int32_t removeDocFromTreeValues(uint32_t docNo, const std::vector<uint32_t>& ids,
                                bool deleteEmpty) {
  std::vector<uint32_t> pass = ids;
  std::vector<uint8_t> rec(kTopValSize, 0);
  while (!pass.empty()) {
    std::vector<uint32_t> parents;
    for (uint32_t id : pass) {
      uint8_t key[4];
      vPutLe32(key, id);
      const int status = d_findkeyread(lawdb::PTOPVALID, key, rec.data());
      if (status == S_NOTFOUND) continue;
      if (status != S_OKAY) return 0;
      DbAddr node = 0, parent = 0;
      d_getcurrent(&node);
      if (!parentOf(node, parent)) return 0;
      if (parent) {
        std::vector<uint8_t> up(kTopValSize, 0);
        if (d_setcurrent(&parent) != S_OKAY || d_readrecord(up.data()) != S_OKAY) return 0;
        parents.push_back(vGetLe32(up.data()));
        if (d_setcurrent(&node) != S_OKAY) return 0;
      }
      vLongSet set;
      if (!loadSetFromChain(set, vsTopValSet, rec.data())) return 0;
      set.remove(docNo);
      bool remove = set.getCount() == 0 && deleteEmpty;
      if (remove) {
        // A node that still has children stays: deleting it would cut
        // them loose from the tree.
        if (d_setowner(lawdb::PTOPTOP) != S_OKAY) return 0;
        const int child = d_findfirstmember(lawdb::PTOPTOP);
        if (child < 0) return 0;
        remove = child == S_EOS;
        if (d_setcurrent(&node) != S_OKAY) return 0;
      }
      if (remove) {
        if (!deleteEntry(lawdb::PTOPBIT, lawdb::PTOPLINE)) return 0;
      } else if (!storeSetToChain(set, vsTopValSet, rec.data())) {
        return 0;
      }
    }
    pass.swap(parents);
  }
  return 1;
}

// ------------------------------------------------------------ field records

namespace {

bool connectNew(int record, const uint8_t* buffer, int set) {
  if (d_createrecord(record, buffer) != S_OKAY) return false;
  return d_connectset(set) == S_OKAY;
}

// Stores one value text of the field; the PFIELD is the owner of the set its
// type uses.
bool storeValue(uint32_t docNo, vsFieldValue& value, int32_t i, vsField* field, vsFieldType type,
                int32_t fieldId) {
  vString text(value.getValue(i));
  if (field) field->foldForCompare(text);
  switch (type) {
    case ftLine: {
      uint32_t id = 0;
      if (!addDocToStringValue(docNo, fieldId, id, text.c_str())) return false;
      uint8_t rec[kValueSize];
      vPutLe32(rec, id);
      return connectNew(lawdb::PVALUE, rec, lawdb::FLDVAL);
    }
    case ftRubric: {
      uint32_t id = 0;
      if (!addDocToTreeValue(docNo, fieldId, id, text.c_str(), field ? field->isAutoDel() : true))
        return false;
      uint8_t rec[kValueSize];
      vPutLe32(rec, id);
      return connectNew(lawdb::PVALUE, rec, lawdb::FLDVAL);
    }
    case ftShortLine: {
      uint8_t rec[kShValueSize];
      nameKey(rec, sizeof rec, fieldId, text.c_str(), vsShortNameChars);
      if (!connectNew(lawdb::PSHVALUE, rec, lawdb::FLDSHVAL)) return false;
      return putLineToSet(text.c_str(), lawdb::PSHVALUELINE, lawdb::LINE, vsShortNameChars) != 0;
    }
    case ftDate:
    case ftLongDate:
    case ftNumber: {
      uint32_t number;
      if (type == ftDate)
        number = value.getDateValue(i).getSeconds();
      else if (type == ftLongDate)
        number = value.getLongDateValue(i).getDayNumber();
      else
        number = uint32_t(vsNumberValue(text.c_str()));
      uint8_t rec[kDtValueSize];
      vPutLe16(rec, uint32_t(fieldId));
      vPutLe32(rec + kDtValueDateAt, number);
      return connectNew(lawdb::PDTVALUE, rec, lawdb::FLDDTVAL);
    }
    default:
      return true;
  }
}

// The set a PFIELD of the type owns its values through; 0 for none.
int valueSet(vsFieldType type) {
  switch (type) {
    case ftLine:
    case ftRubric:
      return lawdb::FLDVAL;
    case ftShortLine:
      return lawdb::FLDSHVAL;
    case ftDate:
    case ftLongDate:
    case ftNumber:
      return lawdb::FLDDTVAL;
    default:
      return 0;
  }
}

} // namespace

int32_t createPrm(uint32_t docNo, vsFieldValue& value, vsModule* module, const vDateTime& modified,
                  int32_t flags) {
  vsField* field = value.getField();
  if (!field) return 0;
  const vsFieldType type = field->getType();
  const int32_t fieldId = field->getId();

  uint8_t rec[kFieldSize];
  vPutLe16(rec, uint32_t(fieldId));
  vPutLe16(rec + kFieldTypeAt, uint32_t(type));
  vPutLe32(rec + kFieldChangeAt, modified.getSeconds());
  if (!connectNew(lawdb::PFIELD, rec, lawdb::DOCFLD)) return 0;
  const int set = valueSet(type);
  if (!set) return 1;
  if (d_setowner(set) != S_OKAY) return 0;

  for (int32_t i = 0; i < value.getCount(); ++i) {
    if (!storeValue(docNo, value, i, field, type, fieldId)) return 0;
  }

  if ((flags & (vsPrmNoKeyLists | vsPrmNoSorting)) == 0 && usesKeyList(field, type)) {
    const int ok = isDateKind(type) ? mergeKeyFile(&value, docNo, module)
                                    : insertStringKeyEntry(&value, docNo, module);
    if (!ok) return 0;
  }
  return d_membertocurrent(lawdb::DOCFLD) == S_OKAY ? 1 : 0;
}

namespace {

// Deletes every member of the PFIELD's value set; each member is read into
// a buffer of size bytes and handed to visit while it is the current record
// (visit may use the engine freely) before it is deleted. The PFIELD is
// current again afterwards.
template <class Visit>
bool deleteValues(DbAddr field, int set, size_t size, Visit visit) {
  std::vector<uint8_t> member(size, 0);
  for (;;) {
    if (d_setcurrent(&field) != S_OKAY) return false;
    if (d_setowner(set) != S_OKAY) return false;
    const int status = d_findfirstmember(set);
    if (status == S_EOS) break;
    if (status != S_OKAY) return false;
    DbAddr at = 0;
    d_getcurrent(&at);
    if (d_readrecord(member.data()) != S_OKAY) return false;
    if (!visit(member.data())) return false;
    if (d_setcurrent(&at) != S_OKAY) return false;
    if (d_deleterecord() != S_OKAY) return false;
  }
  return true;
}

} // namespace

int32_t deletePrm(uint32_t docNo, vsFieldValue* value, vsModule* module, int32_t flags) {
  const int32_t wanted = value && value->getField() ? value->getField()->getId() : -1;
  if (value && wanted < 0) return 0;

  // The PFIELD members first, by address: the walk deletes some of them.
  std::vector<DbAddr> fields;
  DbAddr document = 0;
  if (d_ownertocurrent(lawdb::DOCFLD) != S_OKAY) return 0;
  d_getcurrent(&document);
  int status = d_findfirstmember(lawdb::DOCFLD);
  while (status == S_OKAY) {
    DbAddr a = 0;
    d_getcurrent(&a);
    fields.push_back(a);
    status = d_findnextmember(lawdb::DOCFLD);
  }
  if (status < 0) return 0;

  vsTemplate* main = module ? module->getMainTemplate() : nullptr;
  for (DbAddr at : fields) {
    uint8_t rec[kFieldSize];
    if (d_setcurrent(&at) != S_OKAY || d_readrecord(rec) != S_OKAY) return 0;
    const int32_t fieldId = int16_t(vGetLe16(rec));
    const vsFieldType type = vsFieldType(vGetLe16(rec + kFieldTypeAt));
    if (value && fieldId != wanted) continue;

    vsField* field = value ? value->getField() : (main ? main->findField(fieldId) : nullptr);
    bool ok = true;
    switch (type) {
      case ftLine:
        ok = deleteValues(at, lawdb::FLDVAL, kValueSize, [&](const uint8_t* v) {
          return removeDocFromStringValue(docNo, vGetLe32(v)) != 0;
        });
        break;
      case ftRubric: {
        std::vector<uint32_t> ids;
        ok = deleteValues(at, lawdb::FLDVAL, kValueSize, [&](const uint8_t* v) {
          ids.push_back(vGetLe32(v));
          return true;
        });
        ok = ok && removeDocFromTreeValues(docNo, ids, field ? field->isAutoDel() : true);
        break;
      }
      case ftShortLine:
        ok = deleteValues(at, lawdb::FLDSHVAL, kShValueSize,
                          [&](const uint8_t*) { return clearSet(lawdb::PSHVALUELINE) != 0; });
        break;
      case ftDate:
      case ftLongDate:
      case ftNumber:
        ok = deleteValues(at, lawdb::FLDDTVAL, kDtValueSize, [](const uint8_t*) { return true; });
        break;
      default:
        // Memo, Archive: the PFIELD alone. Group and Words own no values
        // either; their PFIELD goes too, or a document's deletion would
        // leave it without owner and a new store would add a second one.
        break;
    }
    if (!ok) return 0;
    if (d_setcurrent(&at) != S_OKAY || d_deleterecord() != S_OKAY) return 0;
    if ((flags & (vsPrmNoKeyLists | vsPrmNoSorting)) == 0 && valueSet(type) &&
        usesKeyList(field, type)) {
      if (!removeDocFromKeyFile(fieldId, docNo, module)) return 0;
    }
    if (value) break;
  }
  // The document stays the current owner of DOCFLD for the caller.
  if (d_setcurrent(&document) != S_OKAY) return 0;
  return d_setowner(lawdb::DOCFLD) == S_OKAY ? 1 : 0;
}

// ------------------------------------------------------------ calculated fields

namespace {

// Rule sections name further sections; a description whose sections name
// each other in a circle must not recurse without end.
constexpr int kMaxCalcDepth = 32;

bool isRuleKey(const char* key) {
  return strcasecmp(key, "Field") == 0 || strcasecmp(key, "default") == 0 ||
         strcasecmp(key, "empty") == 0 || strcasecmp(key, "NextStep") == 0;
}

int32_t calcSection(const char* section, vIniFile& description, vsFieldValueList& values,
                    int depth) {
  vIniSection* rules = description.findSection(section);
  if (!rules || depth > kMaxCalcDepth) return 0;
  const int32_t defaultNumber = description.getInt(section, "default", 0);
  const int32_t sourceField = description.getInt(section, "Field", 0);
  const int32_t emptyNumber = description.getInt(section, "empty", 0);
  const vString nextStep = description.getString(section, "NextStep", "");

  int32_t best = 0;
  vsFieldValue* value = values.findByField(sourceField);
  for (int32_t i = 0; value && i < value->getCount(); ++i) {
    vString text(value->getValue(i));
    if (value->getField()) value->getField()->foldForCompare(text);
    int32_t n = 0;
    if (text.isEmpty()) {
      n = emptyNumber;
    } else if (!isRuleKey(text.c_str())) {
      const char* to = rules->getValue(text.c_str(), nullptr);
      if (to && nextStep.isEmpty()) {
        n = int32_t(std::atol(to));
      } else if (to) {
        vString next(nextStep);
        next.append(to);
        n = calcSection(next.c_str(), description, values, depth + 1);
      }
    }
    if (n != 0 && (best == 0 || n < best)) best = n;
  }
  return best != 0 ? best : defaultNumber;
}

} // namespace

int32_t calcField(const char* section, vIniFile& description, vsFieldValueList& values) {
  return calcSection(section ? section : "", description, values, 0);
}
