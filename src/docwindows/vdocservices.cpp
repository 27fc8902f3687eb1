/*
 * Small helpers that keep no state between calls: they work on keys, lists and positions passed in
 * by the caller. Keys are the common thread: vDocumentKeyOf writes the form that vLinkTextFor
 * takes apart again, and vOfferedLinkKey turns a typed link into the same form. The key and value
 * functions all go through keyValueFind and change only the list they are given.
 */
#include "docwindows/vdocservices.h"

#include <algorithm>
#include <cstring>

#include "docwindows/vviewdescriptor.h"
#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "storage/vsscheme.h"
#include "view/velement.h"

// For module 5, document 120 and anchor "l3" the key is "/5/120#l3", or "/5/120#l3?l3" as a link
// target. Without an anchor linkTarget has no effect and the key stays "/5/120".
vString vDocumentKeyOf(int32_t moduleId, int32_t docNo, const char* anchor, bool linkTarget) {
  vString key;
  key.format("/%d/%d", int(moduleId), int(docNo));
  if (anchor && *anchor) {
    key.append("#");
    key.append(anchor);
    if (linkTarget) {
      key.append("?");
      key.append(anchor);
    }
  }
  return key;
}

vString vLinkReference(const vString& key) {
  vString out("vx:/");
  out.append(key.c_str());
  return out;
}

// A module or document number of 0 means the link names no document, and the text is returned as
// typed; null counts as an empty text.
vString vOfferedLinkKey(const char* linkText) {
  vLink link(linkText ? linkText : "", 0);
  const uint16_t m = link.moduleId();
  const uint32_t d = link.targetNumber();
  if (m == 0 || d == 0) return vString(linkText ? linkText : "");
  const vString target = link.targetName();
  return vDocumentKeyOf(m, int32_t(d), target.isEmpty() ? nullptr : target.c_str(), true);
}

// For document 120 of module 5, "/5/120#l3?l3" splits into 5, 120, l3, l3 and gives "#l3", while
// "/5/120" gives "#l0". With any other document the key comes back unchanged, as does a key with
// "vx:/" in front, whose first part is not a number.
vString vLinkTextFor(const char* key, int32_t moduleId, int32_t docNo) {
  const std::string text = key ? key : "";
  // The parts between '/', '#' and '?': module, document, anchor.
  std::vector<std::string> parts;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find_first_of("/#?", at);
    // Empty pieces are dropped, so the leading '/' does not shift the module out of the first
    // place.
    if (end != at) parts.push_back(text.substr(at, end == std::string::npos ? end : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  // Accepts digits only, at most ten of them: the largest value fits easily in 64 bits, so a long
  // number cannot wrap round and match a real document.
  auto number = [](const std::string& s, int64_t& out) {
    if (s.empty() || s.size() > 10) return false;
    out = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    return true;
  };
  int64_t m = 0, d = 0;
  if (parts.size() >= 2 && number(parts[0], m) && number(parts[1], d) && m == moduleId &&
      d == docNo) {
    vString local("#");
    local.append(parts.size() >= 3 ? parts[2].c_str() : "l0");
    return local;
  }
  return vString(text.c_str());
}

vString vBookmarkName(const vString& given, const vString& documentName) {
  if (!given.isEmpty()) return given;
  const int32_t n = std::min<int32_t>(64, documentName.getLength());
  return vString(std::string(documentName.c_str(), size_t(n)).c_str());
}

// Only the copy is edited. A list of document, old position and words becomes document, new
// position and words: the old item is removed first, so the insertion at 1 puts the words back at
// index 2. Other kinds are copied untouched.
std::unique_ptr<vViewDescriptor> vBookmarkDescriptor(const vViewDescriptor& shown,
                                                     const vString& position) {
  auto copy = std::make_unique<vViewDescriptor>(shown);
  if (copy->getKind() != vkDocText) return copy;
  vPrmList* list = copy->getParameters();
  if (!list) {
    list = new vPrmList;
    copy->setParameters(list);
  }
  if (list->getCount() > 1) list->removeAndDeleteAt(1);
  auto* item = new vPrm(position);
  if (list->getCount() >= 1)
    list->insert(item, 1);
  else
    list->add(item);
  return copy;
}

vAnalysisList vDocumentAnalysis(const vString& title, const vString& text,
                                const std::string& annotation) {
  // Converts the literals below to code page 1251; the caller's title, text and annotation go in
  // as they are.
  auto cp = [](const char* s) { return vString(vToCp1251(s).c_str()); };
  vAnalysisList list;
  list.title = title;
  list.items.push_back({0, text, 0, 14, {}});
  list.items.push_back({0, cp("Анализ документа:"), 0, 14, {}});
  list.items.push_back({2, cp("Навигатор"), 6900, 14, {}});
  list.items.push_back({2, cp("Похожие"), 6902, 14, {}});
  list.items.push_back({2, cp("Обратные ссылки"), 33169, 14, {}});
  vAnalysisItem block;
  block.kind = 1;
  block.style = 0;
  block.block = annotation;
  list.items.push_back(std::move(block));
  list.items.push_back({3, cp("Закрыть"), 0, 14, {}});
  return list;
}

// Halving a code gives the type's index, and an odd code means the back name. Type 1 with two
// different names gives codes 2 and 3; type 2 with equal names gives only 4. Codes can therefore
// have gaps and are not positions in the box.
std::vector<vLinkTypeEntry> vLinkTypeEntries(vsLinkTypeList* types) {
  std::vector<vLinkTypeEntry> out;
  if (!types) return out;
  for (int32_t i = 0; i < types->getCount(); ++i) {
    const vsLinkType* t = types->item(i);
    out.push_back({t->name, 2 * i});
    if (i >= 1 && !(t->backName == t->name)) out.push_back({t->backName, 2 * i + 1});
  }
  return out;
}

// Only the saved corner is tested, not the whole window. On a screen 1280 wide a window of 300
// with a saved left of -1 goes to (980, 0); a window wider than the screen starts at 0.
void vMakeLinkPlacement(int32_t savedLeft, int32_t savedTop, int32_t windowWidth,
                        int32_t screenWidth, int32_t screenHeight, int32_t& left, int32_t& top) {
  if (savedLeft < 0 || savedTop < 0 || savedLeft >= screenWidth || savedTop >= screenHeight) {
    left = std::max(0, screenWidth - windowWidth);
    top = 0;
    return;
  }
  left = savedLeft;
  top = savedTop;
}

// The count alone decides where a text goes, so it must be 0 again before another answer is read
// into the same view.
void vCardLogView::onItem(const vString& text) {
  if (count == 0)
    dates = text;
  else
    authors = text;
  count = count == 0 ? 1 : count + 1;
}

keyValueEntry* keyValueFind(std::vector<std::unique_ptr<keyValueEntry>>& list, int32_t key) {
  for (auto& e : list)
    if (e && e->key == key) return e.get();
  return nullptr;
}

// The value is left untouched when the key is not found, so a caller can preset a default.
bool keyValueLookup(std::vector<std::unique_ptr<keyValueEntry>>& list, int32_t key,
                    int32_t& value) {
  keyValueEntry* e = keyValueFind(list, key);
  if (!e) return false;
  value = e->value;
  return true;
}

// True means that a stored value really changed. An equal value and an unknown key both give
// false, and an unknown key is not added.
bool keyValueSet(std::vector<std::unique_ptr<keyValueEntry>>& list, int32_t key, int32_t value) {
  keyValueEntry* e = keyValueFind(list, key);
  if (!e || e->value == value) return false;
  e->value = value;
  return true;
}
