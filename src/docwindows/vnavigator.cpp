/*
 * Keeps the tree as plain nodes owned by their parents and tells a listener about changes to it.
 * refresh() either rebuilds the road from the history or replaces just the selection branch,
 * depending on whether the shown document changed. itemExpanding() hangs a placeholder under a
 * node, remembers it in pending and sends the request. The answer comes back through onNotify():
 * answer() swaps the placeholder for sorted link groups, and a null value ends the wait. Because
 * pending is one shared pointer, a second load is refused while it is set, and data arriving when
 * it is null is dropped.
 */
#include "docwindows/vnavigator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "connect/vconnglobals.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "docwindows/vdescriptorrenderer.h"
#include "docwindows/vhistory.h"
#include "docwindows/vviewdescriptor.h"
#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "protocol/vsprotocol.h"
#include "searchcore/vdocset.h"
#include "searchcore/vslncore.h"
#include "storage/vsscheme.h"
#include "view/vobject.h"
#include "view/vparagraph.h"

namespace {

const vString& loadingText() {
  static const vString t(vToCp1251("Загрузка...").c_str());
  return t;
}

// The number of a line anchor "l<number>", or -1.
int32_t lineNumber(const vString& name) {
  // The whole rest of the name must be digits: "l12" gives 12, while "l12a" gives -1 because
  // strtol stops before the end, and "l" or "l-5" already fails on the second character.
  const char* s = name.c_str();
  if (s[0] != 'l' || s[1] < '0' || s[1] > '9') return -1;
  char* end = nullptr;
  const long n = std::strtol(s + 1, &end, 10);
  return *end == 0 ? int32_t(n) : -1;
}

// Gives nodes that come from the history the same kind of record as nodes that come from an
// answer, so itemExpanding(), linkOf() and collectBranch() read module and document in one way.
std::unique_ptr<vsLinkRecord> roadRecord(int32_t moduleId, int32_t docNo, const vString& title,
                                         int32_t value) {
  auto r = std::make_unique<vsLinkRecord>(uint32_t(moduleId), uint32_t(docNo), 0, 'a', value);
  r->setText(title.c_str(), 0);
  return r;
}

} // namespace

// Defined here because the header only forward-declares vsLinkRecord, and the unique_ptr member
// needs the complete type to destroy it.
vNavNode::vNavNode() = default;
vNavNode::~vNavNode() = default;

vString vNavNode::text() const {
  switch (kind) {
    case navLoading:
      return loadingText();
    case navGroup:
      return caption;
    case navSelection:
      return vString(vToCp1251("выделенные абзацы").c_str());
    case navWhole:
      return vString(vToCp1251("весь документ").c_str());
    default:
      break;
  }
  vString t = record ? record->getText() : vString();
  return t.isEmpty() ? loadingText() : t;
}

int32_t vNavNode::depth() const {
  int32_t d = 0;
  for (const vNavNode* p = parent; p; p = p->parent) ++d;
  return d;
}

// Works in two passes: the first finds the bounds of the selection, the second collects anchors
// inside them. With anchors l1, none, l2, l3 on paragraphs 0 to 3 and paragraphs 1 and 2 selected,
// the walk back finds 1 and the pass forward adds 2, so the result is 1, 2.
std::vector<int32_t> vSelectedLines(vDescriptorRenderer* r) {
  std::vector<int32_t> out;
  if (!r) return out;
  int32_t first = -1, last = -1;
  for (int32_t i = 0; i < r->paragraphCount(); ++i)
    if (r->paragraph(i)->isSelected()) {
      if (first < 0) first = i;
      last = i;
    }
  if (first < 0) return out;
  // The last line anchor before the selection starts the list.
  for (int32_t j = first - 1; j >= 0; --j) {
    // Later anchors overwrite earlier ones, so a paragraph holding l4 and l5 counts as 5, the
    // anchor nearest to the selection.
    int32_t found = -1;
    vParagraph* p = r->paragraph(j);
    for (vAnchor* a = p->nextAnchor(nullptr); a; a = p->nextAnchor(a))
      if (int32_t n = lineNumber(a->getName()); n >= 0) found = n;
    if (found >= 0) {
      out.push_back(found);
      break;
    }
  }
  // The selection may have gaps: unselected paragraphs between the bounds are passed over, and a
  // number already in the list is not added twice.
  for (int32_t i = first; i <= last; ++i) {
    vParagraph* p = r->paragraph(i);
    if (!p->isSelected()) continue;
    for (vAnchor* a = p->nextAnchor(nullptr); a; a = p->nextAnchor(a))
      if (int32_t n = lineNumber(a->getName());
          n >= 0 && std::find(out.begin(), out.end(), n) == out.end())
        out.push_back(n);
  }
  return out;
}

vString vNavGroupCaption(vInfoModule* module, const vsLinkRecord& record) {
  if (record.getKind() < 0) return vString(vToCp1251("похож на").c_str());
  // The general caption below serves three cases: no module, a module without link types, and a
  // kind for which the type list has no name.
  if (module && module->getLinkTypes())
    if (const char* name =
            module->getLinkTypes()->getName(record.getKind(), record.getValue() != 0))
      return vString(name);
  return vString(vToCp1251("ссылается").c_str());
}

// ------------------------------------------------------------ the model

vNavigatorModel::vNavigatorModel() = default;

// The order matters: dying makes onNotify() return at once if cancelling still delivers something,
// and without a listener nobody is called about nodes that are going away. The cancel itself is
// needed because requests were sent with this object as their target.
vNavigatorModel::~vNavigatorModel() {
  dying = true;
  listener = nullptr;
  cancelWindowRequests(this);
}

// The returned pointer stays valid until remove(), even when the vector grows, because the vector
// moves its unique_ptrs and not the nodes. The listener is told after the node is in place, so it
// can follow parent and children.
vNavNode* vNavigatorModel::insert(vNavNode* parent, std::unique_ptr<vNavNode> node) {
  node->parent = parent;
  vNavNode* raw = node.get();
  (parent ? parent->children : top).push_back(std::move(node));
  if (listener) listener->inserted(raw);
  return raw;
}

void vNavigatorModel::remove(vNavNode* node) {
  if (listener) listener->removing(node);
  // The selected node or the placeholder may sit anywhere below the removed node, so the whole
  // subtree is searched and both raw pointers are reset before the erase frees it.
  auto forget = [this](auto&& self, vNavNode* n) -> void {
    if (n == selectedNode) selectedNode = nullptr;
    if (n == pending) pending = nullptr;
    for (auto& c : n->children) self(self, c.get());
  };
  forget(forget, node);
  auto& list = node->parent ? node->parent->children : top;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [node](const std::unique_ptr<vNavNode>& n) { return n.get() == node; }),
             list.end());
}

// Goes through remove() instead of emptying the vector, so the listener hears of it and the raw
// pointers are reset.
void vNavigatorModel::clear() {
  while (!top.empty()) remove(top.back().get());
}

void vNavigatorModel::select(vNavNode* node) {
  selectedNode = node;
  if (listener) listener->selected(node);
}

// The early return on an unchanged state also ends the round trip when a listener passes the
// change on to a window that reports it back here.
void vNavigatorModel::setExpanded(vNavNode* node, bool on) {
  if (!node || node->expanded == on) return;
  node->expanded = on;
  if (listener) listener->expandChanged(node);
}

void vNavigatorModel::refresh(vInfoModule* m, vHistoryEntry* current, vHistoryList& history) {
  // A load still on its way belongs to the tree as it was.
  if (pending) {
    // The placeholder node itself is not removed here. If the document stays the same,
    // itemExpanding() finds it as the first child and removes it when the branch is opened again.
    cancelWindowRequests(this);
    pending = nullptr;
  }
  if (history.count() == 0 || !current) return;
  const int32_t mid = m ? int32_t(m->getId()) : 0;
  const int32_t doc = int32_t(current->info.docNo);
  // The kept numbers start at -1 while a missing module or document gives 0, so the first refresh
  // builds the tree even without a module.
  if (mid != keptModule || doc != keptDocument) {
    module = m;
    keptModule = mid;
    keptDocument = doc;
    clear();
    lineList.clear();
    // Each entry goes under the one before it. With entries A, B, C and B current, A is at the
    // top, B under A with the whole-document node below it, and C is left out by the break.
    vNavNode* parent = nullptr;
    for (int32_t i = 0; i < history.count(); ++i) {
      vHistoryEntry* e = history.at(i);
      auto n = std::make_unique<vNavNode>();
      n->kind = navDocument;
      vViewDescriptor* d = e->current();
      const int32_t eModule = d ? d->getModuleId() : e->info.moduleId;
      n->record = roadRecord(eModule, int32_t(e->info.docNo), e->info.name, 1);
      vNavNode* item = insert(parent, std::move(n));
      if (parent) setExpanded(parent, true);
      parent = item;
      if (e == current) {
        select(item);
        auto whole = std::make_unique<vNavNode>();
        whole->kind = navWhole;
        whole->record = roadRecord(eModule, int32_t(e->info.docNo), e->info.name, 1);
        insert(item, std::move(whole));
        setExpanded(item, true);
        break;
      }
    }
    rebuildSelectionBranch(current);
    return;
  }
  vViewDescriptor* text = current->find(vkDocText);
  std::vector<int32_t> now = vSelectedLines(text ? text->renderer() : nullptr);
  // An unchanged list keeps the branch together with the links already loaded under it. An empty
  // list goes on, so that a branch left from an earlier selection is removed.
  if (now == lineList && !now.empty()) return;
  lineList = now;
  rebuildSelectionBranch(current);
}

void vNavigatorModel::rebuildSelectionBranch(vHistoryEntry* current) {
  // The first "весь документ" item along the first children.
  vNavNode* whole = nullptr;
  // Following the first children is enough because refresh() makes every road node the first child
  // of the one before and puts the whole-document node first under the current document.
  const std::vector<std::unique_ptr<vNavNode>>* level = &top;
  while (!level->empty()) {
    vNavNode* first = level->front().get();
    if (first->kind == navWhole) {
      whole = first;
      break;
    }
    level = &first->children;
  }
  if (!whole) return;
  // The sibling right after the whole-document node is the old selection branch. When the node is
  // the last one there is none, and the loop ends without removing anything.
  auto& siblings = whole->parent ? whole->parent->children : top;
  for (size_t i = 0; i + 1 < siblings.size(); ++i)
    if (siblings[i].get() == whole) {
      remove(siblings[i + 1].get());
      break;
    }
  vViewDescriptor* text = current ? current->find(vkDocText) : nullptr;
  lineList = vSelectedLines(text ? text->renderer() : nullptr);
  if (lineList.empty()) return;
  auto n = std::make_unique<vNavNode>();
  n->kind = navSelection;
  // Kept so that itemExpanding() can read the selection again at the moment the branch is opened.
  n->entry = current;
  n->record = roadRecord(whole->record->getModule(), whole->record->getDocument(),
                         whole->record->getText(), 0);
  insert(whole->parent, std::move(n));
}

bool vNavigatorModel::itemExpanding(vNavNode* node, bool expanding) {
  if (!node) return false;
  const bool loads = (node->kind == navDocument && expanding) || node->kind == navSelection ||
                     node->kind == navWhole;
  if (!loads) return true;
  if (pending) return false;
  // Real children are kept and not requested again. A leading placeholder is left from a load that
  // was cancelled or brought nothing, and it goes so that the load can start anew.
  if (!node->children.empty()) {
    if (node->children.front()->kind != navLoading) return true;
    remove(node->children.front().get());
  }
  vInfoModule* m = vActiveModules().findById(int32_t(node->record->getModule()));
  if (!m) {
    node->noChildren = true;
    if (listener) listener->changed(node);
    return false;
  }
  auto* in = new vPrmList;
  in->add(new vPrm(int32_t(node->record->getDocument())));
  if (node->kind == navSelection) {
    vViewDescriptor* text = node->entry ? node->entry->find(vkDocText) : nullptr;
    const std::vector<int32_t> now = vSelectedLines(text ? text->renderer() : nullptr);
    if (now.empty()) {
      // The selection is gone: nothing to load, and no placeholder left
      // behind to block the other branches.
      delete in;
      node->noChildren = true;
      if (listener) listener->changed(node);
      return false;
    }
    for (int32_t n : now) in->add(new vPrm(n));
  }
  auto placeholder = std::make_unique<vNavNode>();
  placeholder->kind = navLoading;
  // Must be set before the request goes out: an answer may arrive within the call, and answer()
  // drops whatever comes while pending is null.
  pending = insert(node, std::move(placeholder));
  m->request(RQ_GETDOCLINKS, in, this, 0);
  // An answer that came at once and brought nothing leaves the branch shut.
  return pending || (!node->children.empty() && node->children.front()->kind != navLoading);
}

// Tests the shown document first, then the document nodes from the given parent upwards, that
// parent included; groups on the way are passed over.
bool vNavigatorModel::onRoad(const vNavNode* parent, uint32_t m, uint32_t d) const {
  if (m == uint32_t(keptModule) && d == uint32_t(keptDocument)) return true;
  for (const vNavNode* p = parent; p; p = p->parent)
    if (p->kind == navDocument && p->record && p->record->getModule() == m &&
        p->record->getDocument() == d)
      return true;
  return false;
}

void vNavigatorModel::onNotify(uint32_t code, const void* value) {
  if (dying || code != RQ_GETDOCLINKS) return;
  if (value) {
    answer(static_cast<const vPrm*>(value));
    return;
  }
  // The end: a branch still waiting got nothing; it closes and loads again
  // when opened.
  if (pending) {
    vNavNode* parent = pending->parent;
    pending = nullptr;
    if (parent) setExpanded(parent, false);
  }
}

void vNavigatorModel::answer(const vPrm* item) {
  // An answer nobody waits for (the tree was rebuilt meanwhile) is dropped.
  if (!pending || !item || item->getType() != vPrm::typeBinary || !item->getData()) return;
  vsLinkList list;
  {
    vMemStream* in = const_cast<vPrm*>(item)->openStream();
    const bool ok = list.get(in);
    in->release();
    // pending is still set here, so the end of the request closes the branch.
    if (!ok) return;
  }
  struct Row {
    vsLinkRecord* record;
    vString caption;
    int32_t value;
  };
  std::vector<Row> rows;
  vString previousCaption;
  int32_t previousValue = 0;
  for (int32_t i = 0; i < list.getCount(); ++i) {
    vsLinkRecord* r = list.record(i);
    Row row{r, vNavGroupCaption(module, *r), r->getValue()};
    // Neighbouring rows with one caption take over the value of the first. Two records of kind 3
    // with values 1 and 2 both use the forward name, so the second counts as 1 and they share a
    // group instead of making two with the same heading.
    if (row.caption == previousCaption) row.value = previousValue;
    previousCaption = row.caption;
    previousValue = row.value;
    rows.push_back(row);
  }
  // Kind and value come first because the grouping below compares each row only with the previous
  // key. Rows equal in all four points keep the order of the answer.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.record->getKind() != b.record->getKind())
      return a.record->getKind() < b.record->getKind();
    if (a.value != b.value) return a.value < b.value;
    if (a.record->getModule() != b.record->getModule())
      return a.record->getModule() < b.record->getModule();
    return a.record->getDate() < b.record->getDate();
  });
  // Read before remove(), which frees the placeholder.
  vNavNode* parent = pending->parent;
  remove(pending);
  pending = nullptr;
  vNavNode* group = nullptr;
  int64_t previousKey = -1;
  for (Row& row : rows) {
    if (onRoad(parent, row.record->getModule(), row.record->getDocument())) continue;
    // The value fills the upper 16 bits and the kind the lower 16: value 1 and kind 3 give 65539,
    // and kind -1 with value 0 gives 65535. A group is opened only for a row that passed onRoad(),
    // so no group stays empty.
    const int64_t key =
        (int64_t(uint16_t(row.value)) << 16) | uint16_t(int16_t(row.record->getKind()));
    if (!group || key != previousKey) {
      auto g = std::make_unique<vNavNode>();
      g->kind = navGroup;
      g->caption = row.caption;
      group = insert(parent, std::move(g));
      previousKey = key;
    }
    // The record moves from the list into the tree.
    auto n = std::make_unique<vNavNode>();
    n->kind = navDocument;
    // The list must let go of the record before the node takes ownership, or two owners would hold
    // it.
    list.remove(row.record);
    n->record.reset(row.record);
    insert(group, std::move(n));
  }
  // Either the answer was empty or all its links led back to the road, so the node stops reporting
  // children.
  if (parent && parent->children.empty()) {
    parent->noChildren = true;
    if (listener) listener->changed(parent);
  }
}

vString vNavigatorModel::linkOf(const vNavNode* node) {
  if (!node || node->kind != navDocument || !node->record) return vString();
  vString link;
  const int32_t line = node->record->getLabel();
  // The label is used twice: module 5, document 120 and label 7 give "/5/120#l7?l7".
  link.format("/%d/%d#l%d?l%d", int(node->record->getModule()), int(node->record->getDocument()),
              int(line), int(line));
  return link;
}

void vNavigatorModel::collectBranch(const vNavNode* node, vDocSet& into) const {
  if (!node) return;
  // Groups, selection and whole-document nodes add nothing themselves, but their children are
  // still visited.
  if (node->kind == navDocument && node->record)
    into.add(int32_t(node->record->getModule()), int32_t(node->record->getDocument()));
  for (const auto& c : node->children) collectBranch(c.get(), into);
}

std::vector<std::pair<int32_t, vString>> vNavigatorModel::lines(bool expandedOnly) const {
  std::vector<std::pair<int32_t, vString>> out;
  auto walk = [&](auto&& self, const std::vector<std::unique_ptr<vNavNode>>& list,
                  int32_t level) -> void {
    for (const auto& n : list) {
      // A closed node is listed itself; expandedOnly leaves out just what is below it.
      out.emplace_back(level, n->text());
      if (!expandedOnly || n->expanded) self(self, n->children, level + 1);
    }
  };
  walk(walk, top, 0);
  return out;
}
