// Value trees: one level of a rubric field's tree with the chain of the shown
// node's ancestors (code 96), and every node under a start node whose text
// holds a piece (code 97).
#include "service/vsvaluetree.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/vbytes.h"
#include "foundation/vprm.h"
#include "foundation/vsync.h"
#include "recorddb/dbnav.h"
#include "recorddb/dbrecord.h"
#include "recorddb/dbschemas.h"
#include "recorddb/dbstatus.h"
#include "service/vdatasocket.h"
#include "service/vsdocorder.h"
#include "storage/vslawrecords.h"
#include "storage/vslinechain.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsscheme.h"
#include "storage/vsvaluerec.h"

using namespace lawrec;

namespace {

// Reads the current PTOPVAL record's text and whether it owns children.
void describeCurrent(const uint8_t* rec, const vsField& field, vsTreeNode& node) {
  node.id = vGetLe32(rec);
  const char* name = reinterpret_cast<const char*>(rec + kNameAt);
  vString prefix(name, int32_t(strnlen(name, kNameSize)));
  node.text.assign("");
  vYield();
  readLineChain(node.text, lawdb::PTOPLINE, prefix.c_str());
  field.applyCase(node.text);
  uint8_t child[kTopValSize];
  vYield();
  node.hasChildren =
      d_setowner(lawdb::PTOPTOP) == S_OKAY && d_firstmemberread(lawdb::PTOPTOP, child) == S_OKAY;
}

bool findNode(uint32_t id, uint8_t* rec) {
  uint8_t key[4];
  vPutLe32(key, id);
  vYield();
  return d_findkeyread(lawdb::PTOPVALID, key, rec) == S_OKAY;
}

} // namespace

bool vsReadTreeNode(int32_t fieldId, uint32_t id, const vsField& field, vsTreeNode& node) {
  uint8_t rec[kTopValSize];
  if (id == 0) {
    if (!findTreeRoot(fieldId)) return false;
    vYield();
    if (d_readrecord(rec) != S_OKAY) return false;
  } else if (!findNode(id, rec) || int32_t(vGetLe16(rec + kNameFieldIdAt)) != fieldId) {
    return false;
  }
  describeCurrent(rec, field, node);
  return true;
}

std::vector<vsTreeNode> vsTreeChildren(uint32_t id, const vsField& field) {
  std::vector<uint32_t> ids;
  uint8_t rec[kTopValSize];
  if (!findNode(id, rec)) return {};
  vYield();
  if (d_setowner(lawdb::PTOPTOP) != S_OKAY) return {};
  vYield();
  for (int status = d_firstmemberread(lawdb::PTOPTOP, rec); status == S_OKAY;
       status = d_nextmemberread(lawdb::PTOPTOP, rec)) {
    ids.push_back(vGetLe32(rec));
    vYield();
  }
  std::vector<vsTreeNode> children;
  for (uint32_t child : ids) {
    vsTreeNode node;
    if (findNode(child, rec)) {
      describeCurrent(rec, field, node);
      children.push_back(node);
    }
  }
  return children;
}

bool vsTreeParent(uint32_t id, const vsField& field, vsTreeNode& parent) {
  uint8_t rec[kTopValSize];
  if (!findNode(id, rec)) return false;
  vYield();
  if (d_ismemberof(lawdb::PTOPTOP) != S_OKAY) return false;
  vYield();
  if (d_ownerread(lawdb::PTOPTOP, rec) != S_OKAY) return false;
  describeCurrent(rec, field, parent);
  return true;
}

namespace {

constexpr const char kArrow[] = "<-";

vsField* rubricField(vsModule* module, int32_t fieldId) {
  vsTemplate* main = module != nullptr ? module->getMainTemplate() : nullptr;
  vsField* field = main != nullptr ? main->findField(fieldId) : nullptr;
  return field != nullptr && field->getType() == ftRubric ? field : nullptr;
}

void addGroup(vPrmList* output, const vsTreeNode& node, int32_t flag, const vString& path) {
  output->add(new vPrm(int32_t(node.id)));
  output->add(new vPrm(flag));
  output->add(new vPrm(node.text));
  output->add(new vPrm(path));
}

bool isRoot(uint32_t id) {
  uint8_t rec[kTopValSize];
  return findNode(id, rec) && (vYield(), d_ismemberof(lawdb::PTOPTOP) != S_OKAY);
}

// The groups of every node under `id` whose text holds the piece, depth
// first in stored order.
void searchTree(vPrmList* output, uint32_t id, const vsField& field, const vString& piece,
                const vString& suffix, int32_t depth) {
  if (depth > 1000) return; // a tree is never this deep: a loop in the data
  for (const vsTreeNode& child : vsTreeChildren(id, field)) {
    vString path(child.text);
    path.append(suffix);
    if (child.text.findNoCase(piece.c_str()) >= 0)
      addGroup(output, child, child.hasChildren ? 1 : 0, path);
    if (child.hasChildren) {
      vString deeper(kArrow);
      deeper.append(path);
      searchTree(output, child.id, field, piece, deeper, depth + 1);
    }
  }
}

} // namespace

// ------------------------------------------------------------------ code 96

int32_t vDataSocket::getValueTree(int32_t moduleId, const vPrmList* input, vPrmList* output) {
  if (input->getCount() < 2 || !selectModuleDatabase(moduleId, dbLaw)) return 0;
  const int32_t fieldId = vsIntItem(input, 0);
  vsField* field = rubricField(vsModuleBase::moduleById(moduleId), fieldId);
  if (field == nullptr) return 0;
  vsTreeNode shown;
  if (!vsReadTreeNode(fieldId, uint32_t(vsIntItem(input, 1)), *field, shown)) return 1;
  if (vsIntItem(input, 2) == 1) {
    vsTreeNode parent;
    if (vsTreeParent(shown.id, *field, parent)) shown = parent;
  }
  // The chain from the highest ancestor below the root down to the shown
  // node: (node, flag) top first.
  std::vector<std::pair<vsTreeNode, int32_t>> chain;
  if (!isRoot(shown.id)) {
    chain.emplace_back(shown, 1);
    vsTreeNode node = shown;
    vsTreeNode parent;
    while (vsTreeParent(node.id, *field, parent) && !isRoot(parent.id) && chain.size() < 1000) {
      chain.emplace(chain.begin(), parent, int32_t(parent.id));
      node = parent;
    }
  }
  output->add(new vPrm(int32_t(chain.size())));
  vString suffix(kArrow);
  suffix.append(field->getName());
  for (const auto& [node, flag] : chain) {
    vString path(node.text);
    path.append(suffix);
    addGroup(output, node, flag, path);
    suffix.assign(kArrow);
    suffix.append(path);
  }
  std::vector<vsTreeNode> children = vsTreeChildren(shown.id, *field);
  std::stable_sort(children.begin(), children.end(), [](const vsTreeNode& a, const vsTreeNode& b) {
    return std::strcmp(a.text.c_str(), b.text.c_str()) < 0;
  });
  for (const vsTreeNode& child : children) {
    vString path(child.text);
    path.append(suffix);
    addGroup(output, child, child.hasChildren ? 1 : 0, path);
  }
  return 1;
}

// ------------------------------------------------------------------ code 97

int32_t vDataSocket::findTreeValue(int32_t moduleId, const vPrmList* input, vPrmList* output) {
  if (input->getCount() < 2 || !selectModuleDatabase(moduleId, dbLaw)) return 0;
  const int32_t fieldId = vsIntItem(input, 0);
  vsField* field = rubricField(vsModuleBase::moduleById(moduleId), fieldId);
  if (field == nullptr) return 0;
  vsTreeNode start;
  if (!vsReadTreeNode(fieldId, uint32_t(vsIntItem(input, 1)), *field, start)) return 0;
  vString piece;
  vsTextItem(input, 2, piece);
  vString suffix(kArrow);
  suffix.append(start.text);
  searchTree(output, start.id, *field, piece, suffix, 0);
  return 1;
}
