// The navigator's tree without a window: the road by which the user came to
// the shown document (one item per history entry up to the current one, each
// under the one before), "весь документ" under the current one, and, while
// the text has a selection, "выделенные абзацы" beside it. A branch is
// loaded from the module (request 37) only when it is opened, one load at a
// time; its links are grouped by link type, and links back to the road are
// left out, so the tree has no cycle.
//
// The window (vwxnavview.h) mirrors the nodes through vNavListener and hands
// the tree's expand requests back (itemExpanding).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "connect/vclient.h"
#include "foundation/vstring.h"

class vDescriptorRenderer;
class vDocSet;
class vHistoryEntry;
class vHistoryList;
class vInfoModule;
class vsLinkRecord;
class vsLinkList;
class vViewDescriptor;

enum vNavKind : int32_t {
  navLoading = 0,   // the placeholder "Загрузка..."
  navDocument = 1,  // a document of the road or a link
  navGroup = 2,     // a group of links (bold)
  navSelection = 3, // "выделенные абзацы" (bold)
  navWhole = 4,     // "весь документ" (bold)
};

struct vNavNode {
  int32_t kind = navLoading;
  std::unique_ptr<vsLinkRecord> record; // kinds 1, 3, 4
  vString caption;                      // kind 2 (1251)
  vHistoryEntry* entry = nullptr;       // kind 3: the entry whose selection it is
  vNavNode* parent = nullptr;
  std::vector<std::unique_ptr<vNavNode>> children;
  bool expanded = false;
  // A load showed that there are none.
  bool noChildren = false;

  vNavNode();
  ~vNavNode();
  // The text shown (1251): the record's text, "Загрузка..." when empty; the
  // group's caption; the bold captions.
  vString text() const;
  bool isBold() const { return kind == navGroup || kind == navSelection || kind == navWhole; }
  bool reportsChildren() const { return kind != navLoading && !noChildren; }
  int32_t depth() const;
};

class vNavListener {
 public:
  virtual ~vNavListener() = default;
  virtual void inserted(vNavNode* node) {}
  // Before the node and its children go.
  virtual void removing(vNavNode* node) {}
  virtual void expandChanged(vNavNode* node) {}
  virtual void selected(vNavNode* node) {}
  // Text or the has-children mark changed.
  virtual void changed(vNavNode* node) {}
};

// The line numbers ("l" anchors) that cover the renderer's selection,
// starting with the last line anchor before it; empty without a selection.
std::vector<int32_t> vSelectedLines(vDescriptorRenderer* renderer);

// The caption of a link record's group (1251): "похож на" for a negative
// kind, else the module's link type name of the kind (forward when value is
// not 0, back otherwise), "ссылается" without such a type.
vString vNavGroupCaption(vInfoModule* module, const vsLinkRecord& record);

class vNavigatorModel : public vAnswerTarget {
 public:
  vNavigatorModel();
  ~vNavigatorModel() override;
  vNavigatorModel(const vNavigatorModel&) = delete;
  vNavigatorModel& operator=(const vNavigatorModel&) = delete;

  void setListener(vNavListener* l) { listener = l; }
  // Rebuilds the road when the module or the document changed, else the
  // selected-paragraphs branch when the selection's lines changed.
  void refresh(vInfoModule* module, vHistoryEntry* current, vHistoryList& history);

  // The tree asks to open (expanding) or close a node; false refuses.
  bool itemExpanding(vNavNode* node, bool expanding);
  // The tree opened or closed a node.
  void setExpanded(vNavNode* node, bool on);

  // The top-level nodes.
  const std::vector<std::unique_ptr<vNavNode>>& roots() const { return top; }
  vNavNode* selection() const { return selectedNode; }
  void select(vNavNode* node);
  bool isLoading() const { return pending != nullptr; }
  vNavNode* pendingItem() const { return pending; }
  int32_t moduleId() const { return keptModule; }
  int32_t documentNumber() const { return keptDocument; }
  const std::vector<int32_t>& lines() const { return lineList; }

  // The link "/%d/%d#l%d?l%d" of a document node; empty for other nodes.
  static vString linkOf(const vNavNode* node);
  // The documents of the node's branch (the node first), depth first.
  void collectBranch(const vNavNode* node, vDocSet& into) const;
  // The tree as indented lines (two blanks a level), for printing and
  // export.
  std::vector<std::pair<int32_t, vString>> lines(bool expandedOnly) const;

  // ---- vAnswerTarget: request 37 ----
  void onNotify(uint32_t code, const void* value) override;

 private:
  vNavNode* insert(vNavNode* parent, std::unique_ptr<vNavNode> node);
  void remove(vNavNode* node);
  void clear();
  void rebuildSelectionBranch(vHistoryEntry* current);
  void answer(const vPrm* item);
  bool onRoad(const vNavNode* parent, uint32_t module, uint32_t document) const;

  vNavListener* listener = nullptr;
  std::vector<std::unique_ptr<vNavNode>> top;
  vNavNode* selectedNode = nullptr;
  vNavNode* pending = nullptr;
  vInfoModule* module = nullptr;
  int32_t keptModule = -1;
  int32_t keptDocument = -1;
  std::vector<int32_t> lineList;
  bool dying = false;
};
