/*
 * Lays the card editor over a document window's card pane and wires it to that window. The editor
 * is an ordinary child of the pane, so a search of the pane's children is the one record of it and
 * a second request gets the same editor.
 */
#include "docwindows/vwxcardpane.h"

#include "docwindows/vhistory.h"
#include "docwindows/vrutownd.h"
#include "docwindows/vviewdescriptor.h"
#include "docwindows/vwxcardview.h"
#include "docwindows/vwxdocpane.h"

CVCardView* vCardViewOf(wxWindow* pane) {
  if (!pane) return nullptr;
  for (wxWindow* child : pane->GetChildren())
    if (auto* v = dynamic_cast<CVCardView*>(child)) return v;
  return nullptr;
}

CVCardView* vAttachCardView(CDocPane* pane, CrutoWnd& window) {
  if (!pane || !window.isEditMode() || pane->paneKind() != vkDocCard) return nullptr;
  if (CVCardView* v = vCardViewOf(pane)) return v;
  vHistoryEntry* entry = window.currentEntry();
  if (!entry || !entry->card) return nullptr;
  vViewDescriptor* d = entry->current();
  const int32_t mode = d && d->getKind() == vkEmptyCard ? cmGroupCard : cmSingleCard;
  auto* view = new CVCardView(pane, mode);
  view->SetSize(pane->GetClientSize());
  // The editor is looked up at each resize rather than captured, so the handler does nothing once
  // it is gone.
  pane->Bind(wxEVT_SIZE, [pane](wxSizeEvent& e) {
    e.Skip();
    if (CVCardView* v = vCardViewOf(pane)) v->SetSize(pane->GetClientSize());
  });
  // Set before showCard, so a state reported while the card is being filled already reaches the
  // window, which must outlive the view.
  view->onModified = [&window](int32_t state) { window.markPaneModified(vkDocCard, state != 0); };
  view->showCard(d ? d->getModule() : nullptr, entry->card.get());
  return view;
}
