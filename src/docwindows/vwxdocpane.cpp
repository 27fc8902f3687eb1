/*
 * Draws a renderer's paragraphs on a scrolled wx canvas and turns mouse, wheel, idle and size
 * events into calls on that renderer. The renderer belongs to a descriptor taken from the document
 * window when there is one, otherwise from the pane's own `shown`, and it may be null. Layout is
 * finished in short idle slices. The same idle handler lays a text editor over the canvas when the
 * document is in edit mode, and while that editor shows, painting, scrolling and redrawing are
 * left to it.
 */
#include "docwindows/vwxdocpane.h"

#include "docwindows/vwxdocservices.h"
#include "docwindows/vwxdoctextedit.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/menu.h>

#include "connect/vinfomodule.h"
#include "docwindows/vloaders.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vtextmenus.h"
#include "docwindows/vtextrenderer.h"
#include "shell/vcommandtable.h"
#include "shell/vmodulejobs.h"
#include "foundation/vcodepage.h"
#include "searchcore/vsearchcond.h"
#include "storage/vsrequestcode.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vwxdraw.h"
#include "view/vwxviewcanvas.h"
#include "view/vwxtext.h"

namespace {

// Pixels in one scroll unit. GetViewStart() counts units, so a view start of 3 means document y
// 48.
constexpr int kScrollStep = 16;
// The length of one idle slice of layout.
constexpr int32_t kIdleSliceMs = 10;

} // namespace

CDocPane::CDocPane(wxWindow* parent, CrutoWnd* window, int32_t kind)
    : wxScrolledCanvas(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                       wxVSCROLL | wxHSCROLL | wxFULL_REPAINT_ON_RESIZE | wxWANTS_CHARS),
      vDocPane(window, kind) {
  SetName("docpane");
  // With this style wx does not erase the background first, so onPaint has to clear the area
  // itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetScrollRate(kScrollStep, kScrollStep);
  // A memory DC measures text only with a bitmap selected.
  measureBitmap = std::make_unique<wxBitmap>(8, 8);
  measureDc = std::make_unique<wxMemoryDC>(*measureBitmap);
  measure = std::make_unique<vWxDraw>(*measureDc);
  Bind(wxEVT_PAINT, &CDocPane::onPaint, this);
  Bind(wxEVT_IDLE, &CDocPane::onIdle, this);
  Bind(wxEVT_SIZE, &CDocPane::onSize, this);
  Bind(wxEVT_LEFT_UP, &CDocPane::onClick, this);
  Bind(wxEVT_MIDDLE_UP, &CDocPane::onClick, this);
  Bind(wxEVT_RIGHT_UP, &CDocPane::onRightClick, this);
  Bind(wxEVT_LEFT_DCLICK, &CDocPane::onDoubleClick, this);
  Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
    SetFocus();
    e.Skip();
  });
  // The edited text takes the pane's focus.
  Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
    if (editor && editor->window()->IsShown()) editor->window()->SetFocus();
    e.Skip();
  });
  // Ctrl+wheel asks the frame for another scale; the wheel alone scrolls.
  Bind(wxEVT_MOUSEWHEEL, [this](wxMouseEvent& e) {
    if (!e.ControlDown() || e.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL) {
      e.Skip();
      return;
    }
    // Fine wheels send parts of a notch, so the rest is carried over. With a delta of 120 and
    // turns of 50, the first two give no notch, the third reaches 150, sends one and keeps 30.
    // Division truncates toward zero, so turning back works the same way with negative numbers.
    wheelRemainder += e.GetWheelRotation();
    const int delta = e.GetWheelDelta() > 0 ? e.GetWheelDelta() : 120;
    const int notches = wheelRemainder / delta;
    wheelRemainder -= notches * delta;
    if (notches == 0) return;
    wxCommandEvent zoom(vEVT_VIEW_ZOOM, GetId());
    zoom.SetEventObject(this);
    zoom.SetInt(notches);
    ProcessWindowEvent(zoom);
  });
  // New fonts (document 0 of a refresh): the view scale changed.
  fontsListener = vAddDocumentViewListener(vViewFamily::text, [this](int32_t, int32_t document) {
    if (document == 0) scaleChanged();
  });
}

// The fonts listener captures this pane, so it is removed first; a font refresh can then no longer
// call into a pane that is being taken apart.
CDocPane::~CDocPane() {
  vRemoveViewListener(fontsListener);
  cancelRequests();
  // The edited text goes back to its renderer while the pane stands.
  if (editor) {
    editor->release();
    editor->window()->Destroy();
    editor = nullptr;
  }
  // The renderer draws with the measuring context: it goes first.
  shown.reset();
  measure.reset();
  measureDc.reset();
}

// The document window's descriptor wins; `shown` counts only in a pane that has no such window.
vViewDescriptor* CDocPane::descriptor() const {
  if (documentWindow()) return documentWindow()->descriptorOfPane(paneKind());
  return shown.get();
}

vDescriptorRenderer* CDocPane::renderer() const {
  vViewDescriptor* d = descriptor();
  return d ? d->renderer() : nullptr;
}

// Takes ownership of the descriptor. The previous one is destroyed by the assignment, so pointers
// to its renderer must not be used afterwards. A null descriptor leaves the pane empty.
void CDocPane::showDescriptor(std::unique_ptr<vViewDescriptor> d) {
  shown = std::move(d);
  if (shown) shown->show(this, false);
  scrollBarsChanged();
  Refresh();
}

// The context is backed by a memory bitmap, so text can be measured outside a paint event.
vDrawContext* CDocPane::drawContext() {
  return measure.get();
}

// A client area 40 pixels wide or less counts as not sized yet and gives 600, so text is not laid
// out in a sliver: 41 stays 41, 40 becomes 600.
int32_t CDocPane::clientWidth() {
  const int w = GetClientSize().GetWidth();
  return w > 40 ? w : 600;
}

int32_t CDocPane::clientHeight() {
  const int h = GetClientSize().GetHeight();
  return h > 0 ? h : 400;
}

// While the editor shows, this only queues its new layout and `now` has no effect.
void CDocPane::redraw(bool now) {
  if (editorShows()) {
    editorChanged();
    return;
  }
  Refresh(false);
  if (now) Update();
}

// The band is in window coordinates, not document ones: 100 to 140 repaints a strip 40 pixels
// high. An empty or reversed band repaints the whole pane.
void CDocPane::redrawBand(int32_t top, int32_t bottom, bool now) {
  if (editorShows() || bottom <= top) {
    redraw(now);
    return;
  }
  RefreshRect(wxRect(0, top, GetClientSize().GetWidth(), bottom - top), false);
  if (now) Update();
}

// The editor object is kept after edit mode ends, so its existence alone is not enough: its window
// must be shown and it must hold a view.
bool CDocPane::editorShows() const {
  return editor && editor->window()->IsShown() && editor->editView();
}

void CDocPane::editorChanged() {
  // The renderer changed the edited text (a link, a field marker): the
  // editor lays it out again once the change is done.
  if (relayoutQueued) return;
  // Several changes in one go share one queued layout. The flag is cleared before the editor is
  // called, so a change made during that layout can queue another, and editorShows() is asked
  // again because the editor may have been hidden meanwhile.
  relayoutQueued = true;
  CallAfter([this] {
    relayoutQueued = false;
    if (editorShows()) editor->documentChanged();
  });
}

// Brings the editor in line with the document's state. It runs on idle, so it must be cheap when
// nothing changed and must cope with the renderer being replaced between two calls.
void CDocPane::syncEditor() {
  CrutoWnd* w = documentWindow();
  vDescriptorRenderer* r = renderer();
  auto* text = dynamic_cast<vTextRenderer*>(r);
  // The text and the archive fields of an edited document are edited here.
  const bool editedKind =
      paneKind() == vkDocText || (paneKind() >= vkCardFieldFirst && paneKind() <= vkCardFieldLast);
  // The text must be complete before it can be edited; until then the pane goes on drawing it.
  const bool wanted = w && w->isEditMode() && editedKind && text && text->isComplete();
  if (!wanted) {
    if (editor && editor->editView()) {
      // The edited text is released but the window is only hidden, so the next edit reuses it.
      editor->release();
      editor->window()->Hide();
    }
    return;
  }
  // Already editing this renderer. A different one falls through and is handed to the existing
  // editor.
  if (editor && editor->window()->IsShown() && editor->editedRenderer() == r) return;
  // Noted before the editor covers the pane, so that keyboard focus passes to it only if the pane
  // had it.
  const bool focused = FindFocus() == this;
  if (!editor) {
    CDocTextEditor::CardFields fields;
    fields.choices = [this] {
      // The window is looked up at each call rather than captured, and without one the list is
      // empty.
      CrutoWnd* w = documentWindow();
      return w ? w->cardFieldChoices() : std::vector<vCardFieldChoice>();
    };
    fields.set = [this](vView& view, int32_t fieldId, const vString& text) {
      CrutoWnd* w = documentWindow();
      return w && w->setCardFieldFromText(view, fieldId, text);
    };
    editor = CDocTextEditor::create(
        this,
        [this](const vTextPos& pos, vElement* e, wxWindow* on, const wxPoint& at) {
          popupMenu(pos, e, on, at);
        },
        std::move(fields), spelling);
  }
  // The editor scrolls the text itself.
  ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_NEVER);
  vFillPane(editor->window(), GetClientSize());
  editor->edit(*r);
  editor->window()->Show();
  if (focused) editor->window()->SetFocus();
}

// Fits the scroll range to the layout and moves the view to the renderer's position, rounded down
// to a unit: 100 becomes unit 6, pixel 96, which the next paint hands back to the renderer.
void CDocPane::scrollBarsChanged() {
  vDescriptorRenderer* r = renderer();
  if (editorShows()) {
    editorChanged();
    return;
  }
  if (!r || syncingScroll) return;
  // Resizing or scrolling may lead back here; the flag makes such a nested call return at once.
  syncingScroll = true;
  SetVirtualSize(std::max(r->getWidest(), clientWidth()), r->getTotalHeight() + kScrollStep);
  int x = 0, y = 0;
  GetViewStart(&x, &y);
  if (y * kScrollStep != r->getScrollY()) Scroll(x, r->getScrollY() / kScrollStep);
  syncingScroll = false;
}

// Without a document window `newWindow` is ignored. The replacement is deferred because the
// renderer of the current descriptor may still be handling the click, and showing the new one
// destroys it. The pointer is released since the queued callable must be copyable.
void CDocPane::openDescriptor(std::unique_ptr<vViewDescriptor> d, bool newWindow) {
  if (documentWindow()) {
    vDocPane::openDescriptor(std::move(d), newWindow);
    return;
  }
  // A pane of its own: the followed link replaces the pane's content.
  CallAfter([this, keep = d.release()] { showDescriptor(std::unique_ptr<vViewDescriptor>(keep)); });
}

// Without a document window the key is built from the shown module text: module 3, document 120
// give "/3/120". Other descriptors leave it unset.
vString CDocPane::documentKey() {
  if (documentWindow()) return vDocPane::documentKey();
  vString key;
  if (auto* text = dynamic_cast<vModuleTextDescriptor*>(shown.get()))
    key.format("/%d/%d", int(text->getModuleId()), int(text->documentNumber()));
  return key;
}

bool CDocPane::linkProperties(vLinkProperties& link) {
  return linkDialog && linkDialog(this, link);
}

void CDocPane::onNotify(uint32_t code, const void* value) {
  if (documentWindow()) {
    vDocPane::onNotify(code, value);
    return;
  }
  // An answer that arrives when no renderer is there is dropped. Either kind of answer can change
  // the text's height, hence the scroll bar update after it.
  vDescriptorRenderer* r = renderer();
  if (!r) return;
  if (code == RQ_GETDOCBACKLINKS)
    r->onLinkListAnswer(static_cast<const vPrm*>(value));
  else
    r->onAnswerItem(static_cast<const vPrm*>(value));
  scrollBarsChanged();
}

void CDocPane::onPaint(wxPaintEvent&) {
  // The paint DC is created before any early return, because wx requires one in each paint handler
  // to mark the region as painted.
  wxPaintDC dc(this);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  vDescriptorRenderer* r = renderer();
  if (!r || editorShows()) return;
  int x = 0, y = 0;
  GetViewStart(&x, &y);
  // Keeps scrollBarsChanged() from scrolling the pane during painting if the renderer reports the
  // new position.
  syncingScroll = true;
  r->setScrollY(y * kScrollStep);
  syncingScroll = false;
  vWxDraw draw(dc);
  // Only the paragraphs in the part to be painted are drawn (the device
  // context is clipped to it).
  const wxRect box = GetUpdateRegion().GetBox().Intersect(wxRect(GetClientSize()));
  // wxRect's right and bottom are the last pixels inside, while the renderer gets edges one past
  // them: x 10 and width 20 give right 29, passed as 30.
  r->draw(&draw, vRect{box.GetLeft(), box.GetTop(), box.GetRight() + 1, box.GetBottom() + 1});
}

void CDocPane::onIdle(wxIdleEvent& event) {
  syncEditor();
  vDescriptorRenderer* r = renderer();
  if (!r || !r->hasPendingLayout()) return;
  // More idle time is requested only while layout remains, and the scroll bars follow the growing
  // height after each slice.
  if (r->layoutPending(kIdleSliceMs)) event.RequestMore();
  scrollBarsChanged();
}

// Room below kLeastPaneRoom in either direction leaves the child at its old size, and an equal
// size is not set again.
void vFillPane(wxWindow* child, const wxSize& room) {
  if (room.x >= kLeastPaneRoom && room.y >= kLeastPaneRoom && child->GetSize() != room)
    child->SetSize(room);
}

void CDocPane::onSize(wxSizeEvent& event) {
  if (editor) vFillPane(editor->window(), GetClientSize());
  if (editorShows()) {
    event.Skip();
    return;
  }
  relayout();
  event.Skip();
}

// With paragraphs 100 high and a scroll position of 250, paragraph 2 (200 to 300) is the anchor;
// if its top is 240 after the new layout, the position becomes 240. Paragraphs of zero height
// cannot be the anchor.
void CDocPane::relayout() {
  if (vDescriptorRenderer* r = renderer()) {
    // The paragraph at the top stays at the top.
    int32_t top = -1;
    for (int32_t i = 0; i < r->paragraphCount() && top < 0; ++i) {
      vParagraph* p = r->paragraph(i);
      if (p->getHeight() > 0 && p->getTop() + p->getHeight() > r->getScrollY()) top = i;
    }
    r->layoutAll();
    // Nothing is moved when no anchor was found (-1) or when it is the first paragraph (0).
    if (top > 0) r->setScrollY(r->paragraph(top)->getTop());
    scrollBarsChanged();
    Refresh(false);
  }
}

void CDocPane::scaleChanged() {
  // Fonts come before relayout(), since the new heights are measured with them.
  if (vDescriptorRenderer* r = renderer())
    for (int32_t i = 0; i < r->paragraphCount(); ++i) r->paragraph(i)->refreshFonts();
  relayout();
  if (editorShows())
    if (auto* canvas = dynamic_cast<vWxViewCanvas*>(editor->window())) canvas->documentChanged();
}

void CDocPane::onClick(wxMouseEvent& event) {
  vDescriptorRenderer* r = renderer();
  if (!r) return;
  int x = 0, y = 0;
  GetViewStart(&x, &y);
  // A click at y 30 with the view start at unit 5 is document y 110.
  const int32_t docY = event.GetY() + y * kScrollStep;
  for (int32_t i = 0; i < r->paragraphCount(); ++i) {
    vParagraph* p = r->paragraph(i);
    // The range is half open: top 100 and height 20 cover 100 to 119, so a border pixel belongs to
    // one paragraph and a paragraph of zero height is never hit.
    if (docY < p->getTop() || docY >= p->getTop() + p->getHeight()) continue;
    vTextPos pos;
    const bool hit =
        p->hitTest(event.GetX(), docY - p->getTop(), clientWidth(), &pos, measure.get(), true);
    if (hit)
      if (vElement* e = pos.getElement(); e && e->getLink()) {
        // A link takes precedence over the other click targets; the middle button asks for a new
        // window. Returning at once keeps the paragraph from being used after the link was
        // followed.
        r->followLink(*e->getLink(), event.GetEventType() == wxEVT_MIDDLE_UP);
        return;
      }
    // Attachments, and the target of a link being made.
    vPaneClicked(*this, r, i, hit ? pos.getElement() : nullptr);
    return;
  }
}

// True only when an element lies under the point, given in window coordinates. On false `pos` may
// still have been changed, so callers must not use it.
bool CDocPane::positionAt(const wxPoint& at, vTextPos& pos) {
  vDescriptorRenderer* r = renderer();
  if (!r) return false;
  int x = 0, y = 0;
  GetViewStart(&x, &y);
  const int32_t docY = at.y + y * kScrollStep;
  for (int32_t i = 0; i < r->paragraphCount(); ++i) {
    vParagraph* p = r->paragraph(i);
    if (docY < p->getTop() || docY >= p->getTop() + p->getHeight()) continue;
    if (!p->hitTest(at.x, docY - p->getTop(), clientWidth(), &pos, measure.get(), true))
      return false;
    if (!pos.getParagraph()) pos.setParagraph(p);
    return pos.getElement() != nullptr;
  }
  return false;
}

vElement* CDocPane::elementAt(const wxPoint& at) {
  vTextPos pos;
  return positionAt(at, pos) ? pos.getElement() : nullptr;
}

void CDocPane::onDoubleClick(wxMouseEvent& event) {
  vDescriptorRenderer* r = renderer();
  vTextPos pos;
  if (!r || !positionAt(event.GetPosition(), pos)) return;
  // The active link is set first so that the renderer already knows the position when the element
  // is activated.
  r->setActiveLink(pos);
  r->activateElement(pos.getElement());
}

void CDocPane::onRightClick(wxMouseEvent& event) {
  vTextPos pos;
  vElement* e = positionAt(event.GetPosition(), pos) ? pos.getElement() : nullptr;
  popupMenu(pos, e, this, event.GetPosition());
}

// Serves both the pane and its editor: `on` is the window that shows the menu and `at` is relative
// to it. The menu is modal, and the chosen command is carried out here after it closes.
void CDocPane::popupMenu(const vTextPos& pos, vElement* e, wxWindow* on, const wxPoint& at) {
  CrutoWnd* w = documentWindow();
  vDescriptorRenderer* r = renderer();
  if (!w) return;
  // The link or icon under the pointer is the one the menu works on.
  if (r) r->setActiveLink(e ? pos : vTextPos());
  vMenuPlace place;
  place.hasView = r != nullptr;
  place.currentKind = w->currentDescriptor() ? w->currentDescriptor()->getKind() : 0;
  place.editingDocument = w->isEditMode();
  place.onLink = e && e->getLink();
  // An edited document's link gets the editable link's menu; the editing
  // menus of the text itself come with the edit mode.
  place.editable = w->isEditMode() && place.onLink;
  place.onBookmarkIcon = e && e->getType() == etMarcerIcon;
  const int32_t id = vTextContextMenuId(place);
  const std::vector<vMenuItem> items = vTextContextMenuItems(id);
  if (items.empty()) return;
  wxMenu menu;
  for (const vMenuItem& i : items) {
    if (i.command == 0) {
      menu.AppendSeparator();
      continue;
    }
    menu.Append(vWindowIdOfCommand(i.command), vWxFromCp(i.caption.c_str()));
    // The pane's own commands on the element under the pointer.
    const bool own = i.command == cmdOpenLink || i.command == cmdOpenLinkNewWindow ||
                     i.command == cmdDeleteLink || i.command == cmdDeleteBookmark ||
                     i.command == cmdBookmarkProperties;
    // The pane's own commands are carried out below through the renderer, so the window is not
    // asked about them.
    menu.Enable(vWindowIdOfCommand(i.command), own || w->isCommandEnabled(i.command));
  }
  auto* attachment = e && e->getType() == etAttach ? static_cast<vAttachElement*>(e) : nullptr;
  if (attachment) {
    menu.AppendSeparator();
    menu.Append(vWindowIdOfCommand(cmdSaveAttachmentAs), wxString::FromUTF8("Сохранить как..."));
    menu.Enable(vWindowIdOfCommand(cmdSaveAttachmentAs),
                !attachment->isInert() && !attachment->hasLoaderWindow());
  }
  const int chosen = vCommandOfWindowId(on->GetPopupMenuSelectionFromUser(menu, at));
  if (chosen == cmdSaveAttachmentAs && attachment) {
    vSaveAttachmentAs(r, attachment);
  } else if (chosen == cmdOpenLink && r && place.editable && place.onLink) {
    // For a link in an edited document the open command edits the link. This test must stay ahead
    // of the next branch, which would follow it.
    r->editLink();
  } else if (chosen == cmdOpenLink || chosen == cmdOpenLinkNewWindow) {
    if (r && e && e->getLink()) r->followLink(*e->getLink(), chosen == cmdOpenLinkNewWindow);
  } else if (chosen == cmdDeleteLink) {
    if (r) r->deleteLink();
  } else if (chosen == cmdDeleteBookmark) {
    if (r) r->deleteBookmark(e);
  } else if (chosen == cmdBookmarkProperties) {
    if (r) r->activateElement(e);
  } else if (chosen > 0) {
    // Commands not handled above go to the document window; zero or less means there is nothing to
    // run.
    w->onCommand(chosen);
  }
}
