// The document window's smaller services, without a window: the keys of a
// document and of a link target, the "vx:/" reference the user points out
// for a link, the bookmark a window makes of its text, request 27 on
// Shift+F4 and Shift+F5, the document analysis the Assistant shows, the
// link-type entries of the link dialogs and the placement of the
// hypertext-link tool window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/vstatus.h"
#include "foundation/vstring.h"

class CrutoWnd;
class vInfoModule;
class vViewDescriptor;
class vsLinkTypeList;

// "/%d/%d"; with an anchor "#anchor", and for a link target "#anchor?anchor".
vString vDocumentKeyOf(int32_t moduleId, int32_t docNo, const char* anchor = nullptr,
                       bool linkTarget = false);
// "vx:/" followed by the key.
vString vLinkReference(const vString& key);
// The key of a typed link: "/%d/%d" of its module and document (with
// "#target?target" when it names one), else the link text itself.
vString vOfferedLinkKey(const char* linkText);

// The link text a selection gets for a link target key: "#anchor" ("#l0"
// without one) when the key names the given document of the given module,
// else the key itself.
vString vLinkTextFor(const char* key, int32_t moduleId, int32_t docNo);

// The name of a new bookmark: the given text, or without one the first 64
// characters of the document's name.
vString vBookmarkName(const vString& given, const vString& documentName);
// The descriptor a text bookmark keeps: a copy with its parameters; for the
// document text (kind 11) the position (a text) becomes item 1 in place of
// an earlier one, the rest (the search words) kept after it.
std::unique_ptr<vViewDescriptor> vBookmarkDescriptor(const vViewDescriptor& shown,
                                                     const vString& position);

// One item of the document analysis list (the Assistant's information
// list): kind 0 text, 1 text block, 2 command link, 3 closing item.
struct vAnalysisItem {
  int32_t kind = 0;
  vString text;
  int32_t command = 0;
  int32_t style = 14;
  std::string block;
};
struct vAnalysisList {
  vString title;
  std::vector<vAnalysisItem> items;
};
vAnalysisList vDocumentAnalysis(const vString& title, const vString& text,
                                const std::string& annotation);

// The entries of a link-type box: the forward name of type i with code 2i,
// and for i ≥ 1 its back name with 2i + 1 when it differs.
struct vLinkTypeEntry {
  vString name;
  int32_t code = -1;
};
std::vector<vLinkTypeEntry> vLinkTypeEntries(vsLinkTypeList* types);

// Where the hypertext-link tool window goes: the saved (left, top) unless
// either is negative or off the screen's work area (screen width × height),
// then the top right corner (width - window width, 0).
void vMakeLinkPlacement(int32_t savedLeft, int32_t savedTop, int32_t windowWidth,
                        int32_t screenWidth, int32_t screenHeight, int32_t& left, int32_t& top);

// The module dialog's answer (request 68): the first item's text is the
// dates, every later one replaces the authors.
struct vCardLogView {
  vString dates;
  vString authors;
  int32_t count = 0;
  void onItem(const vString& text);
};

// A key and a value; lists of them are plain owning arrays.
class keyValueEntry : public vStatus {
 public:
  keyValueEntry(int32_t key = 0, int32_t value = 0) : key(key), value(value) {}
  int32_t key;
  int32_t value;
};
keyValueEntry* keyValueFind(std::vector<std::unique_ptr<keyValueEntry>>& list, int32_t key);
bool keyValueLookup(std::vector<std::unique_ptr<keyValueEntry>>& list, int32_t key, int32_t& value);
bool keyValueSet(std::vector<std::unique_ptr<keyValueEntry>>& list, int32_t key, int32_t value);
