// What a window of the main frame offers to the bookmark commands
// ("Сделать закладку ...", "Добавить в список ..."): the shown text's
// descriptor and the place in the text for a text bookmark, a search's
// criteria for a query bookmark, and its documents for a list. The bookmark library makes the bookmark from it, so
// a window needs nothing of that library.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/vprm.h"
#include "foundation/vstring.h"

class vDocSet;

struct vTextBookmarkOffer {
  // The shown text's descriptor in its stored form.
  std::string descriptor;
  // The mark's start and end: an anchor name and a distance in characters
  // after it (an empty end: to the end of the text).
  vString startAnchor;
  int32_t startDistance = 0;
  vString endAnchor;
  int32_t endDistance = 0;
  // The text the mark opens with and the document's name (1251).
  vString text;
  vString description;
};

class vDocumentOffer {
 public:
  virtual ~vDocumentOffer() = default;
  // The text bookmark the window would make now; false when it has none.
  virtual bool textBookmark(vTextBookmarkOffer& offer) {
    (void)offer;
    return false;
  }
  // The query bookmark the window would make now: the module, the request
  // code and the stored criteria, and its name (1251); false when it has
  // none.
  virtual bool queryBookmark(int32_t& moduleId, uint8_t& kind, std::unique_ptr<vPrmList>& criteria,
                             vString& name) {
    (void)moduleId, (void)kind, (void)criteria, (void)name;
    return false;
  }
  // Its documents: all, the current one, the selected ones, and the name of
  // a new list (1251); false when it has none.
  virtual bool documents(vString& name, vDocSet& all, vDocSet& current, vDocSet& selected) {
    (void)name, (void)all, (void)current, (void)selected;
    return false;
  }
  // The window's own page view: the status bar's page indicator (1251, one
  // blank when none) and whether the pages show; false when the window has
  // none of its own (the frame then asks the base view it shows).
  virtual bool pageState(vString& indicator, bool& showsPages) {
    (void)indicator, (void)showsPages;
    return false;
  }
};
