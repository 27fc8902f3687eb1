// The view of a plain base view page (a stored document or a module text
// shown without a document window) and where its module pictures come from.
#pragma once

#include <functional>

#include "view/vview.h"

class vPictureElement;

// The read-only view of such a page: lays the whole document out again when
// the window changes its width or folds a tree.
class CBaseView : public vView {
 public:
  using vView::vView;
  void relayout() override { relayoutAll(true); }
  // A module picture is fetched by the program's picture loads (see
  // vBaseViewPictureFetch); without them it shows as missing.
  bool createPictureWindow(vPictureElement* element) override;
};

// What fetches the module pictures of base views: set by the document
// windows when they are installed. It starts a load that draws into the view
// as the picture arrives and forgets the element if it goes first; false
// when it makes none (no such module).
std::function<bool(vView* view, vPictureElement* element)>& vBaseViewPictureFetch();
