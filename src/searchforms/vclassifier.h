// The classifier's model: the value tree of a rubric field as the module's
// service sends it (one text record per node), its levels sorted, its paths,
// the word filter and the criteria of chosen nodes; and its loader, which
// asks the module. The classifier tree window (vwxclassifiertree.h) shows
// what this model holds.
//
// Request (the field values request, 88, or the code the caller gives):
// int field id. Answer: one text item per record, then the end.
//
// Record (code page 1251), fields separated by the byte 0x01 (runs of 0x01
// are one separator; empty fields do not count):
//   id | depth | third number | mark | caption
// Numbers are decimal, read as signed 32-bit values (a field that is not a
// number reads as 0). A record with fewer than five fields, an empty caption
// or a depth outside 0 .. 48 is refused. A node of depth d hangs under the
// last node of depth d - 1 inserted before it in the same load (the service
// numbers its top level 1, which has no parent and so is the top).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connect/vclient.h"
#include "foundation/vstring.h"
#include "protocol/vsprotocol.h"

class vInfoModule;
class vSearchCriterion;

struct vClassifierNode {
  int32_t id = 0;
  int32_t depth = 0;
  int32_t matchCount = 0;
  int32_t third = 0;
  int32_t mark = 0;
  vString caption;
  // The caption, then each ancestor's caption up to the top, each preceded
  // by "-<-".
  vString path;
  int32_t parent = -1; // index in nodes(), -1 at the top
};

class vClassifierModel {
 public:
  static constexpr int32_t maxDepth = 48;
  // Reduces a word to its first normal form (the morphology by default).
  using Normaliser = std::function<vString(const vString& word)>;

  // Starts a new load: everything is emptied.
  void clear();
  // One answer record; false when refused.
  bool addRecord(const char* text, size_t length);
  // The load is complete: the node array in tree order, paths made, levels
  // sorted; a pending path is selected.
  void finishLoading();

  // A shown item: a node and its shown children.
  struct Item {
    int32_t node = -1;
    std::vector<Item> children;
  };
  const std::vector<Item>& items() const { return shown; }
  const std::vector<vClassifierNode>& nodes() const { return all; }
  const vClassifierNode& node(int32_t i) const { return all[size_t(i)]; }
  int32_t shownCount() const;

  // A text: the nodes whose normalised captions hold any normalised filter
  // word, as top-level items, most matches first, then by caption; the
  // number shown. Null: the whole tree again (the result is then the number
  // of nodes). Always filtered from the node array, so a filter after one
  // that matched nothing works.
  int32_t setFilter(const char* text);
  void setNormaliser(Normaliser n) { normaliser = std::move(n); }
  static std::vector<std::string> splitWords(const char* text);

  // The captions from the top down to the node, joined by backslashes.
  vString backslashPath(int32_t node) const;
  // The first node in shown order whose backslash path equals the text; -1.
  int32_t findPath(const char* path) const;
  // Remembered until the next load ends, then found (selected()).
  void setPendingPath(const char* path) { pending.assign(path ? path : ""); }
  int32_t selected() const { return selectedNode; }
  void select(int32_t node) { selectedNode = node; }

  // A criterion for the node: a text condition of target 1, the field, the
  // node's path and, as its mode value, 0 for a composite module, else the
  // node's id; criterion flags 1.
  std::unique_ptr<vSearchCriterion> criterionFor(int32_t node, int32_t fieldId,
                                                 bool composite) const;
  // The images of a node: collapsed 0 (2 when marked), expanded 1 (3).
  static int32_t imageOf(const vClassifierNode& n, bool expanded) {
    return (expanded ? 1 : 0) + (n.mark != 0 ? 2 : 0);
  }

 private:
  void buildWhole();
  void sortLevel(std::vector<Item>& level);

  std::vector<vClassifierNode> loaded; // in arrival order
  std::vector<vClassifierNode> all;    // in tree order
  std::vector<Item> shown;
  vString pending;
  int32_t selectedNode = -1;
  Normaliser normaliser;
};

// Byte order of code page 1251 with letters compared without case (the
// tree's caption order).
int vCompareCaptions(const vString& a, const vString& b);

// Fills a model from the module's answer: each text item a record, the
// end finishes the load (items of another kind are passed over).
class vClassifierLoader : public vAnswerTarget {
 public:
  explicit vClassifierLoader(vClassifierModel& model) : tree(model) {}
  vClassifierLoader(const vClassifierLoader&) = delete;
  vClassifierLoader& operator=(const vClassifierLoader&) = delete;
  // Cancels its request.
  ~vClassifierLoader() override;
  // Stops a load in progress and empties the model; then, with a module,
  // asks for the field's values. False when nothing was sent.
  bool load(vInfoModule* module, int32_t fieldId, uint32_t code = RQ_GETFIELDVALUES);
  void stop();
  bool isWaiting();
  // The last load has ended (the model holds the whole tree).
  bool isLoaded() const { return loaded; }
  // Records of the last load the model refused.
  int32_t refused() const { return refusedRecords; }
  // Called when a load has ended.
  std::function<void()> onLoaded;

  void onNotify(uint32_t code, const void* value) override;

 private:
  vClassifierModel& tree;
  bool loaded = false;
  int32_t refusedRecords = 0;
};
