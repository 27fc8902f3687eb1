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
#include "service/vdatasocket.h"
#include "service/vsdocorder.h"
#include "storage/vslawread.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsscheme.h"
#include "storage/vsvaluerec.h"

namespace {

// The current node's id and text, and whether it owns children (the walk to
// its first child moves the cursor).
void describeCurrent(vsValueRecord& rec, const vsField& field, vsTreeNode& node) {
  node.id = rec.id();
  rec.text(node.text);
  field.applyCase(node.text);
  // This must stay last: once firstChild has moved rec, id() and text() would no longer read the
  // node being described.
  node.hasChildren = rec.firstChild();
}

} // namespace

bool vsReadTreeNode(int32_t fieldId, uint32_t id, const vsField& field, vsTreeNode& node) {
  vsValueRecord rec(vsValueRecord::rubric);
  // A found id is not enough: the record must also carry fieldId, or a node of another field's
  // tree would pass.
  if (id == 0) {
    if (!rec.findRoot(fieldId)) return false;
  } else if (!rec.findId(id) || rec.fieldId() != fieldId) {
    return false;
  }
  describeCurrent(rec, field, node);
  return true;
}

std::vector<vsTreeNode> vsTreeChildren(uint32_t id, const vsField& field) {
  // The ids are gathered before a node is described, because describeCurrent moves the cursor down
  // a level and nextChild would then go on from the wrong place.
  std::vector<uint32_t> ids;
  vsValueRecord rec(vsValueRecord::rubric);
  if (!rec.findId(id)) return {};
  for (bool ok = rec.firstChild(); ok; ok = rec.nextChild()) ids.push_back(rec.id());
  std::vector<vsTreeNode> children;
  for (uint32_t child : ids) {
    vsTreeNode node;
    if (rec.findId(child)) {
      describeCurrent(rec, field, node);
      children.push_back(node);
    }
  }
  return children;
}

bool vsTreeParent(uint32_t id, const vsField& field, vsTreeNode& parent) {
  vsValueRecord rec(vsValueRecord::rubric);
  if (!rec.findId(id) || !rec.parent()) return false;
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
  vsValueRecord rec(vsValueRecord::rubric);
  return rec.findId(id) && rec.isTopNode();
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
    // Descent does not depend on the match above, so a matching node below a non-matching one is
    // still found. With suffix "<-A" and child B, the path is "B<-A" and the children of B get the
    // suffix "<-B<-A".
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
  // An unknown node is answered with 1 and an empty output, before even the chain count is added;
  // findTreeValue answers the same case with 0.
  if (!vsReadTreeNode(fieldId, uint32_t(vsIntItem(input, 1)), *field, shown)) return 1;
  if (vsIntItem(input, 2) == 1) {
    vsTreeNode parent;
    if (vsTreeParent(shown.id, *field, parent)) shown = parent;
  }
  // The chain from the highest ancestor below the root down to the shown
  // node: (node, flag) top first.
  std::vector<std::pair<vsTreeNode, int32_t>> chain;
  if (!isRoot(shown.id)) {
    // The shown node carries flag 1, while an ancestor put before it carries its own id as the
    // flag.
    chain.emplace_back(shown, 1);
    vsTreeNode node = shown;
    vsTreeNode parent;
    // The root is kept out because the field's name stands for it at the end of the paths. The
    // order of the tests matters: the first fills parent and the second examines it. The size
    // limit ends the walk if the data forms a loop.
    while (vsTreeParent(node.id, *field, parent) && !isRoot(parent.id) && chain.size() < 1000) {
      chain.emplace(chain.begin(), parent, int32_t(parent.id));
      node = parent;
    }
  }
  // The count covers the chain only, which lets a reader tell where the children's groups begin:
  // two chain nodes and three children give 1 + 5 * 4 = 21 items.
  output->add(new vPrm(int32_t(chain.size())));
  // The suffix grows by one level per chain node. For a field named F and a chain of A and B, the
  // paths are "A<-F" and "B<-A<-F", and the suffix ends as "<-B<-A<-F", ready for the children.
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
  // The order is by byte value of the text after the field's letter case was applied; nodes with
  // equal texts keep their stored order.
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
  // Paths here end at the start node's text, not at the field's name. The start node itself is not
  // tested against the piece.
  vString suffix(kArrow);
  suffix.append(start.text);
  searchTree(output, start.id, *field, piece, suffix, 0);
  return 1;
}
