/*
 * Feeds the items of a wxTreeCtrl to the tree printer and drives that printer from the wx print
 * callbacks. The source passes the control's own item ids around as plain handles, with 0 for no
 * item, so it holds no copy of the tree and the control must stay alive. Preparation builds the
 * target and the tree printer and sets the page count; page printing and the end of printing then
 * work on that state.
 */
#include "view/vwxtreeprint.h"

#include <wx/frame.h>
#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/treectrl.h>

#include <string>
#include <vector>

#include "foundation/vcodepage.h"
#include "view/vviewsettings.h"
#include "view/vwxdraw.h"
#include "view/vwxprint.h"

namespace {

vTreeSource::Item handleOf(const wxTreeItemId& id) {
  return id.IsOk() ? reinterpret_cast<vTreeSource::Item>(id.GetID()) : 0;
}

wxTreeItemId idOf(vTreeSource::Item item) {
  return wxTreeItemId(reinterpret_cast<void*>(item));
}

// The key colour that stands for the transparent pixels of an image.
constexpr uint32_t kKeyRgb = 0xFF00FF;

} // namespace

vTreeSource::Item vWxTreeSource::root() {
  wxTreeItemId r = tree.GetRootItem();
  if (!r.IsOk()) return 0;
  // A hidden root shows its children at the top.
  if (tree.HasFlag(wxTR_HIDE_ROOT)) {
    // The cookie only serves GetNextChild; the other top items are reached from this one by
    // nextSibling.
    wxTreeItemIdValue cookie;
    return handleOf(tree.GetFirstChild(r, cookie));
  }
  return handleOf(r);
}

vTreeSource::Item vWxTreeSource::firstChild(Item item) {
  wxTreeItemIdValue cookie;
  return handleOf(tree.GetFirstChild(idOf(item), cookie));
}

vTreeSource::Item vWxTreeSource::nextSibling(Item item) {
  return handleOf(tree.GetNextSibling(idOf(item)));
}

void vWxTreeSource::read(Item item, ItemData& out) {
  const wxTreeItemId id = idOf(item);
  out.text.assign(vToCp1251(std::string(tree.GetItemText(id).utf8_str())).c_str());
  out.image = tree.GetItemImage(id);
  out.bold = tree.IsBold(id);
  out.expanded = tree.IsExpanded(id);
  // Counts direct children only. An item marked as having children while none have been added yet
  // gives -1, which keeps it apart from a leaf with 0.
  out.childCount = tree.ItemHasChildren(id) ? int32_t(tree.GetChildrenCount(id, false)) : 0;
  if (out.childCount == 0 && tree.ItemHasChildren(id)) out.childCount = -1;
}

vIcon vWxTreeSource::iconOf(int32_t image) {
  auto known = icons.find(image);
  // Failures are cached too: an index without a usable picture stays iconNone, and a later change
  // of the image list is not noticed.
  if (known != icons.end()) return known->second;
  vIcon icon = iconNone;
  wxImageList* list = tree.GetImageList();
  if (list && image >= 0 && image < list->GetImageCount()) {
    wxImage picture = list->GetBitmap(image).ConvertToImage();
    if (picture.IsOk()) {
      const int w = picture.GetWidth(), h = picture.GetHeight();
      std::vector<uint8_t> bits(size_t(w) * size_t(h) * 3);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // Rows are stored bottom up, three bytes a pixel, without padding. In a picture 3 wide
          // and 2 high, pixel (1, 0) of the top row lands at ((2 - 1 - 0) * 3 + 1) * 3 = byte 12.
          uint8_t* p = &bits[(size_t(h - 1 - y) * size_t(w) + size_t(x)) * 3];
          // Transparency becomes all or nothing: alpha 127 turns into the key colour, alpha 128 is
          // drawn in full.
          const bool clear = (picture.HasAlpha() && picture.GetAlpha(x, y) < 128) ||
                             (picture.HasMask() && picture.GetRed(x, y) == picture.GetMaskRed() &&
                              picture.GetGreen(x, y) == picture.GetMaskGreen() &&
                              picture.GetBlue(x, y) == picture.GetMaskBlue());
          p[0] = clear ? 0xFF : picture.GetBlue(x, y);
          p[1] = clear ? 0x00 : picture.GetGreen(x, y);
          p[2] = clear ? 0xFF : picture.GetRed(x, y);
        }
      vBitmapRef ref;
      ref.bits = bits.data();
      ref.width = w;
      ref.height = h;
      ref.stride = w * 3;
      icon = vRegisterIconPicture(ref, kKeyRgb);
    }
  }
  icons[image] = icon;
  return icon;
}

vWxTreePrintout::vWxTreePrintout(wxTreeCtrl& tree, const wxString& title)
    : vWxPagedPrintout(title), source(tree) {}

vWxTreePrintout::~vWxTreePrintout() = default;

void vWxTreePrintout::OnPreparePrinting() {
  // The target comes first because the tree printer is built on its dc.
  makeTarget();
  treePrinter = std::make_unique<vTreePrinter>(target->dc);
  pages = treePrinter->preparePrinting(source, target.get());
  titleColontitle();
}

bool vWxTreePrintout::OnPrintPage(int page) {
  wxDC* dc = GetDC();
  if (!dc || !treePrinter || !HasPage(page)) return false;
  vWxDraw out(*dc, true);
  fitToContext(*dc, out);
  target->currentPage = page;
  treePrinter->printPage(&out, target.get());
  return true;
}

void vWxTreePrintout::OnEndPrinting() {
  if (treePrinter) treePrinter->endPrinting();
}

vWxPreviewFrame* vWxShowTreePreview(wxWindow* parent, wxTreeCtrl& tree, const wxString& title) {
  return vWxOpenPreview(parent, new vWxTreePrintout(tree, title), new vWxTreePrintout(tree, title),
                        title, true);
}
