/*
 * Turns a flat run of depth-numbered records into a tree, keeps a sorted or word-filtered view of
 * it, and makes paths and search criteria from its nodes. The loader clears the model, passes each
 * text item to addRecord, and on the null notification calls finishLoading, which rebuilds
 * everything from the arrival list. Three containers follow one another: records in arrival order,
 * nodes in tree order, and shown items that only hold indices into the node array. A node index,
 * the selection included, is therefore meaningful only until the next load. Filtering replaces the
 * shown items and match counts but leaves the nodes in place.
 */
#include "searchforms/vclassifier.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "connect/vconnglobals.h"
#include "connect/vinfomodule.h"
#include "foundation/vprm.h"
#include "searchcore/vmorph.h"
#include "searchcore/vsearchcond.h"
#include "searchforms/vsearchcriterion.h"

namespace {

// In code page 1251 the letters from 0xC0 up are Cyrillic, while 0xA8 and 0xB8 are Ё and ё, which
// lie outside that block. Any other byte, a hyphen or underscore for instance, ends a word.
bool isWordByte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0xC0 ||
         c == 0xA8 || c == 0xB8 || c == 0x99;
}

// The whole field must be a number: "12x" gives 0, not 12. A value too long for 64 bits is clamped
// by strtoll to its limits, so the 32-bit range test catches it without looking at errno.
int32_t number(const std::string& field) {
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(field.c_str(), &end, 10);
  if (end == field.c_str() || *end != 0 || v < INT32_MIN || v > INT32_MAX) return 0;
  return int32_t(v);
}

std::string upper(const std::string& s) {
  std::string out(s);
  for (char& c : out) c = char(vCharUpper((unsigned char)c));
  return out;
}

} // namespace

// The raw comparison breaks ties between captions that differ only in case, so the result is 0
// only for identical bytes and the order stays fixed.
int vCompareCaptions(const vString& a, const vString& b) {
  const std::string ua = upper(a.c_str()), ub = upper(b.c_str());
  const int c = std::strcmp(ua.c_str(), ub.c_str());
  return c != 0 ? c : std::strcmp(a.c_str(), b.c_str());
}

// The pending path and the normaliser survive, so a path set before a load can still be selected
// when that load ends.
void vClassifierModel::clear() {
  loaded.clear();
  all.clear();
  shown.clear();
  selectedNode = -1;
}

bool vClassifierModel::addRecord(const char* text, size_t length) {
  // Stops at the first zero byte, so a length that counts the terminator does not put it into the
  // caption.
  length = strnlen(text, length);
  std::vector<std::string> fields;
  std::string field;
  // Runs one step past the last byte so that the end of the text closes the final field as a
  // separator would; the length test comes first, so text[length] is not read.
  for (size_t i = 0; i <= length; ++i) {
    if (i == length || text[i] == 0x01) {
      // Dropping empty fields moves later ones left: a record with id 7, depth 1, an empty third
      // number, mark 0 and a caption yields four fields and is refused.
      if (!field.empty()) fields.push_back(field);
      field.clear();
      if (fields.size() == 5) {
        // The caption runs to the next separator; the rest is ignored.
        break;
      }
      continue;
    }
    field.push_back(text[i]);
  }
  if (fields.size() < 5) return false;
  vClassifierNode n;
  n.id = number(fields[0]);
  n.depth = number(fields[1]);
  n.third = number(fields[2]);
  n.mark = number(fields[3]);
  n.caption.assign(fields[4].c_str());
  // finishLoading uses the depth as an index into its table and writes at depth + 1, so this range
  // check is what keeps both inside the array.
  if (n.depth < 0 || n.depth > maxDepth) return false;
  loaded.push_back(n);
  return true;
}

void vClassifierModel::finishLoading() {
  // The tree as the depth table builds it, in arrival order.
  std::vector<std::vector<int32_t>> children(loaded.size());
  std::vector<int32_t> top;
  int32_t table[maxDepth + 2];
  // Slot d holds the latest node of depth d - 1, or -1. For arriving depths 1, 2, 2, 1, 2 the
  // nodes 0 and 3 go to the top, 1 and 2 under 0, and 4 under 3. Slot 0 is never written, so depth
  // 0 is also top level. Deeper slots are not reset when a shallower node arrives.
  std::fill(std::begin(table), std::end(table), -1);
  for (size_t i = 0; i < loaded.size(); ++i) {
    const int32_t parent = table[loaded[i].depth];
    if (parent < 0)
      top.push_back(int32_t(i));
    else
      children[size_t(parent)].push_back(int32_t(i));
    table[loaded[i].depth + 1] = int32_t(i);
  }
  // The node array in tree order, each with its parent's new index.
  all.clear();
  // A node is stored before its children, so a parent's index is always smaller than its child's
  // and the parent's caption is already there when the path is built. "Tax" under "Law" gets the
  // path "Tax-<-Law".
  std::function<void(int32_t, int32_t)> walk = [&](int32_t i, int32_t parent) {
    vClassifierNode n = loaded[size_t(i)];
    n.parent = parent;
    n.path = n.caption;
    for (int32_t p = parent; p >= 0; p = all[size_t(p)].parent) {
      n.path.append("-<-");
      n.path.append(all[size_t(p)].caption.c_str());
    }
    all.push_back(n);
    // Kept as an index because the recursive calls grow the array, which may move its elements.
    const int32_t self = int32_t(all.size()) - 1;
    for (int32_t c : children[size_t(i)]) walk(c, self);
  };
  for (int32_t t : top) walk(t, -1);
  buildWhole();
  selectedNode = shown.empty() ? -1 : shown.front().node;
  // findPath searches the shown items, so this must follow buildWhole. A path that is not found
  // leaves the first shown node selected.
  if (!pending.isEmpty()) {
    const int32_t found = findPath(pending.c_str());
    if (found >= 0) selectedNode = found;
  }
}

// The stable sort keeps nodes with identical captions in tree order.
void vClassifierModel::sortLevel(std::vector<Item>& level) {
  std::stable_sort(level.begin(), level.end(), [&](const Item& a, const Item& b) {
    return vCompareCaptions(all[size_t(a.node)].caption, all[size_t(b.node)].caption) < 0;
  });
  for (Item& i : level) sortLevel(i.children);
}

void vClassifierModel::buildWhole() {
  shown.clear();
  // Build recursively from the parent links.
  std::vector<std::vector<int32_t>> kids(all.size());
  std::vector<int32_t> top;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].parent < 0)
      top.push_back(int32_t(i));
    else
      kids[size_t(all[i].parent)].push_back(int32_t(i));
  }
  std::function<Item(int32_t)> make = [&](int32_t i) {
    Item it;
    it.node = i;
    for (int32_t k : kids[size_t(i)]) it.children.push_back(make(k));
    return it;
  };
  for (int32_t t : top) shown.push_back(make(t));
  sortLevel(shown);
}

// Counts items at every level, whether or not a window has them expanded.
int32_t vClassifierModel::shownCount() const {
  std::function<int32_t(const std::vector<Item>&)> count = [&](const std::vector<Item>& l) {
    int32_t n = 0;
    for (const Item& i : l) n += 1 + count(i.children);
    return n;
  };
  return count(shown);
}

std::vector<std::string> vClassifierModel::splitWords(const char* text) {
  std::vector<std::string> words;
  std::string w;
  // The terminating zero goes through the same closing step as a separator, so a word at the very
  // end is kept; null text acts as an empty string.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");; ++p) {
    if (*p && isWordByte(*p)) {
      w.push_back(char(*p));
      continue;
    }
    if (!w.empty()) words.push_back(w);
    w.clear();
    if (!*p) break;
  }
  return words;
}

// Filter words and caption words pass through the same reduction before they are compared, so
// different forms of a word can meet. Text without any word byte gives no filter words, hence an
// empty view and 0.
int32_t vClassifierModel::setFilter(const char* text) {
  if (!text) {
    for (vClassifierNode& n : all) n.matchCount = 0;
    buildWhole();
    selectedNode = shown.empty() ? -1 : shown.front().node;
    return int32_t(all.size());
  }
  // A normaliser that was set takes precedence; otherwise the first morphological form is used,
  // and the word itself when there is none. Upper case makes the later search ignore case.
  auto normal = [&](const std::string& w) -> std::string {
    vString word(w.c_str());
    if (normaliser) return upper(normaliser(word).c_str());
    vString out;
    if (morphNormalForm(word.c_str(), out, 1) > 0 && !out.isEmpty()) return upper(out.c_str());
    return upper(w);
  };
  std::vector<std::string> filter;
  for (const std::string& w : splitWords(text)) filter.push_back(normal(w));
  shown.clear();
  for (size_t i = 0; i < all.size(); ++i) {
    vClassifierNode& n = all[i];
    n.matchCount = 0;
    std::string joined;
    for (const std::string& w : splitWords(n.caption.c_str())) {
      if (!joined.empty()) joined.push_back(' ');
      joined += normal(w);
    }
    // This is a substring test on the joined caption: "CAR" also matches "SCARF". A filter word
    // adds at most one per node however often it occurs, but a word typed twice is counted twice.
    for (const std::string& f : filter)
      if (!f.empty() && joined.find(f) != std::string::npos) ++n.matchCount;
    if (n.matchCount > 0) {
      Item it;
      it.node = int32_t(i);
      shown.push_back(it);
    }
  }
  std::stable_sort(shown.begin(), shown.end(), [&](const Item& a, const Item& b) {
    const vClassifierNode &x = all[size_t(a.node)], &y = all[size_t(b.node)];
    // Equal counts fall back to the plain byte order of the captions, which unlike the tree's
    // order distinguishes case.
    if (x.matchCount != y.matchCount) return x.matchCount > y.matchCount;
    return std::strcmp(x.caption.c_str(), y.caption.c_str()) < 0;
  });
  selectedNode = shown.empty() ? -1 : shown.front().node;
  return int32_t(shown.size());
}

// Climbs from the node to the top, then reads the chain backwards, so the order is the reverse of
// the node's path field: "Law\Tax" for "Tax" under "Law". A negative index gives an empty text.
vString vClassifierModel::backslashPath(int32_t node) const {
  std::vector<int32_t> chain;
  for (int32_t p = node; p >= 0; p = all[size_t(p)].parent) chain.push_back(p);
  vString out;
  for (size_t k = chain.size(); k-- > 0;) {
    out.append(all[size_t(chain[k])].caption.c_str());
    if (k > 0) out.append("\\");
  }
  return out;
}

// Searches depth first and compares bytes exactly, so case matters. While a filter is active only
// the matching nodes can be found.
int32_t vClassifierModel::findPath(const char* path) const {
  std::function<int32_t(const std::vector<Item>&)> find = [&](const std::vector<Item>& l) {
    for (const Item& i : l) {
      if (std::strcmp(backslashPath(i.node).c_str(), path) == 0) return i.node;
      const int32_t f = find(i.children);
      if (f >= 0) return f;
    }
    return int32_t(-1);
  };
  return find(shown);
}

std::unique_ptr<vSearchCriterion> vClassifierModel::criterionFor(int32_t node, int32_t fieldId,
                                                                 bool composite) const {
  // Lets a caller pass selected() directly, since -1 for no selection yields null.
  if (node < 0 || node >= int32_t(all.size())) return nullptr;
  const vClassifierNode& n = all[size_t(node)];
  auto* c = new vTextCondition(vTargetField, fieldId, n.path.c_str(), composite ? 0 : n.id);
  return std::make_unique<vSearchCriterion>(c, 1);
}

// The request was given this object as its target, so it is cancelled before the object goes away.
vClassifierLoader::~vClassifierLoader() {
  stop();
}

bool vClassifierLoader::load(vInfoModule* module, int32_t fieldId, uint32_t code) {
  // Cancelling comes before clearing so that records of the previous request do not land in the
  // emptied model. Without a module the model stays empty.
  stop();
  tree.clear();
  loaded = false;
  refusedRecords = 0;
  if (!module) return false;
  auto* list = new vPrmList;
  list->add(new vPrm(fieldId));
  return module->request(code, list, this, 1);
}

void vClassifierLoader::stop() {
  while (cancelWindowRequests(this)) {}
}

bool vClassifierLoader::isWaiting() {
  return isWindowWaiting(this);
}

// A null value marks the end of the answer; anything else is one item. Only a text item with data
// can count as refused.
void vClassifierLoader::onNotify(uint32_t, const void* value) {
  if (value) {
    auto* p = static_cast<const vPrm*>(value);
    if (p->getType() == vPrm::typeText && p->getData() &&
        !tree.addRecord(static_cast<const char*>(p->getData()), size_t(p->getSize())))
      ++refusedRecords;
    return;
  }
  tree.finishLoading();
  loaded = true;
  // Called last, so the handler already finds the finished tree and isLoaded() true.
  if (onLoaded) onLoaded();
}
