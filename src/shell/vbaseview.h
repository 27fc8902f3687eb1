// The view of a plain base view page (a stored document or a module text
// shown without a document window) and where its module pictures come from.
#pragma once

#include <functional>
#include <utility>

#include "view/vview.h"

class vPictureElement;

// What fetches the module pictures of a base view: it starts a load that
// draws into the view as the picture arrives and forgets the element if it
// goes first; false when it makes none (no such module).
using vBaseViewPictureFetch = std::function<bool(vView* view, vPictureElement* element)>;

// The read-only view of such a page: lays the whole document out again when
// the window changes its width or folds a tree.
class CBaseView : public vView {
 public:
  // fetch: the program's picture loads (the main frame's, which the
  // document windows give it); none: module pictures show as missing.
  explicit CBaseView(vViewHost* host, vBaseViewPictureFetch fetch = nullptr)
      : vView(host), fetch(std::move(fetch)) {}
  void relayout() override { relayoutAll(true); }
  bool createPictureWindow(vPictureElement* element) override;

 private:
  vBaseViewPictureFetch fetch;
};
