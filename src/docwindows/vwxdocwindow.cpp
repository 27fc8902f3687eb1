/*
 * Builds the window that shows one document through several panes, with a row of tabs below them.
 * The core object, body, decides which pane is current and which commands it knows; the window
 * creates the panes on request, lays them out, paints the bevel around the current one and answers
 * the core's calls for dialogs, clipboard and titles. Tab clicks, shortcuts and the main frame's
 * menu events all end in the core's onCommand. The installer at the end completes the shared
 * dialog settings, registers openers for two window kinds and routes menu events to the active
 * page. An opener turns a request into a descriptor, puts a new window into the frame's notebook
 * and only then starts its core.
 */
#include "docwindows/vwxdocwindow.h"

#include "connect/vprogramsettings.h"
#include "docwindows/vspelldict.h"
#include "docwindows/vtextfind.h"

#include <wx/app.h>

#include <wx/filedlg.h>
#include "shell/vmessagebox.h"
#include "shell/vpendingclose.h"

#include <wx/aui/auibook.h>
#include <wx/clipbrd.h>
#include <wx/dcbuffer.h>
#include <wx/settings.h>
#include <wx/textdlg.h>

#include <strings.h>

#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "docwindows/vdoclinks.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vwxcardpane.h"
#include "docwindows/vwxfinddialogs.h"
#include "docwindows/vwxtoolcombos.h"
#include "docwindows/vwxdocpane.h"
#include "docwindows/vwxdocservices.h"
#include "docwindows/vwxnavview.h"
#include "foundation/vcodepage.h"
#include "searchforms/vfoundset.h"
#include "shell/vcommandtable.h"
#include "shell/vshortcuts.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxstatusbar.h"
#include "shell/vwxshortcutdlg.h"
#include "view/vwxtext.h"

namespace {

// Also the width of an icon-only tab. The strip below the panes is 30 pixels high: 5 for the
// frame's bevel, 24 for the tab and 1 left over.
constexpr int kTabHeight = 24;
constexpr int kBorder = 2;

wxColour face() {
  return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
}

// wxRect's right and bottom are the last pixels inside, and DrawLine leaves out its end point. The
// bottom line therefore runs to GetRight() + 1; without it the lower right corner would stay
// unpainted.
void frame3d(wxDC& dc, wxRect r, const wxColour& topLeft, const wxColour& bottomRight) {
  dc.SetPen(wxPen(topLeft));
  dc.DrawLine(r.GetLeft(), r.GetTop(), r.GetRight(), r.GetTop());
  dc.DrawLine(r.GetLeft(), r.GetTop(), r.GetLeft(), r.GetBottom());
  dc.SetPen(wxPen(bottomRight));
  dc.DrawLine(r.GetLeft(), r.GetBottom(), r.GetRight() + 1, r.GetBottom());
  dc.DrawLine(r.GetRight(), r.GetTop(), r.GetRight(), r.GetBottom());
}

// The tabs' own 16 x 16 pictures.
void drawTabIcon(wxDC& dc, int x, int y, int32_t icon, bool enabled) {
  const wxColour ink = enabled ? wxColour(40, 60, 120) : wxColour(150, 150, 150);
  dc.SetPen(wxPen(ink));
  dc.SetBrush(*wxWHITE_BRUSH);
  switch (icon) {
    case 786: // a card: a frame with two columns of lines
      dc.DrawRectangle(x + 1, y + 3, 14, 11);
      for (int i = 0; i < 3; ++i) {
        dc.DrawLine(x + 3, y + 6 + 3 * i, x + 6, y + 6 + 3 * i);
        dc.DrawLine(x + 8, y + 6 + 3 * i, x + 13, y + 6 + 3 * i);
      }
      break;
    case 787: // contents: bullets and indented lines
      // Four rows 4 pixels apart: the last bullet covers y + 14 and y + 15, the bottom of the 16
      // pixel picture. Rows 1 and 3 are indented.
      for (int i = 0; i < 4; ++i) {
        const int indent = i % 2 ? 4 : 0;
        dc.DrawRectangle(x + 1 + indent, y + 2 + 4 * i, 2, 2);
        dc.DrawLine(x + 5 + indent, y + 3 + 4 * i, x + 15, y + 3 + 4 * i);
      }
      break;
    case 788: // navigator: two arrows
      dc.DrawLine(x + 2, y + 5, x + 14, y + 5);
      dc.DrawLine(x + 10, y + 2, x + 14, y + 5);
      dc.DrawLine(x + 10, y + 8, x + 14, y + 5);
      dc.DrawLine(x + 2, y + 11, x + 14, y + 11);
      dc.DrawLine(x + 6, y + 8, x + 2, y + 11);
      dc.DrawLine(x + 6, y + 14, x + 2, y + 11);
      break;
    case 795: // similar documents: two pages
      dc.DrawRectangle(x + 1, y + 1, 9, 11);
      dc.DrawRectangle(x + 6, y + 4, 9, 11);
      break;
    default: // a page of text with a folded corner
      dc.DrawRectangle(x + 2, y + 1, 12, 14);
      dc.DrawLine(x + 10, y + 1, x + 14, y + 5);
      for (int i = 0; i < 4; ++i) dc.DrawLine(x + 4, y + 5 + 2 * i, x + 12, y + 5 + 2 * i);
      break;
  }
}

// Compares the extension without regard to case; ext is given without its dot. A dot before the
// last slash belongs to a folder, so "/a.b/file" has no extension, while "x.VTQ" matches "vtq".
bool hasExtension(const std::string& path, const char* ext) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  return strcasecmp(path.c_str() + dot + 1, ext) == 0;
}

} // namespace

// ------------------------------------------------------------ tab button

CPaneButton::CPaneButton(CChildTxtFrame* parent, const vPaneButton& b)
    : wxWindow(parent, wxID_ANY, wxPoint(0, 0), wxSize(40, 20), wxFULL_REPAINT_ON_RESIZE),
      frame(parent),
      button(b),
      caption(vWxFromCp(b.caption)) {
  // Needed by the buffered paint DC in onPaint, which draws the whole background itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetName(caption);
  SetToolTip(b.tip.isEmpty() ? caption : vWxFromCp(b.tip));
  wxClientDC dc(this);
  // The caption must be measured in the font that draw uses, or the tab's width would not fit its
  // text.
  dc.SetFont(GetFont());
  // The caption's extent and the 3 pixels of the tab's right edge, so that
  // the edge never cuts into the last letter.
  captionWidth = dc.GetTextExtent(caption).GetWidth() + 3;
  SetSize(fullWidth(), kTabHeight);
  Bind(wxEVT_PAINT, &CPaneButton::onPaint, this);
  Bind(wxEVT_LEFT_UP, &CPaneButton::onClick, this);
}

// Changes the size but not the position, so the tabs to the right must be moved afterwards;
// layoutTabs does both in one pass.
void CPaneButton::setIconOnly(bool on) {
  iconOnly = on;
  SetSize(on ? kTabHeight : fullWidth(), kTabHeight);
}

void CPaneButton::setEnabledState(bool on) {
  // buttonsChanged calls this for the whole row each time, so an unchanged state must not cost a
  // repaint.
  if (button.enabled == on) return;
  button.enabled = on;
  Refresh();
}

void CPaneButton::onPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  draw(dc);
}

void CPaneButton::draw(wxDC& dc) {
  const wxSize size = GetClientSize();
  // right and bottom are one past the last pixel, which is why the edge lines below are drawn at
  // right - 1 and bottom - 1.
  const int left = 0, top = 0, right = size.GetWidth(), bottom = size.GetHeight();
  dc.SetBackground(wxBrush(face()));
  dc.Clear();
  dc.SetPen(wxPen(*wxWHITE, 2));
  dc.DrawLine(left + 1, top, left + 1, bottom - 3);
  dc.SetPen(wxPen(*wxBLACK, 1));
  dc.DrawLine(left + 3, bottom - 1, right - 3, bottom - 1);
  dc.DrawLine(right - 3, bottom - 1, right - 1, bottom - 3);
  dc.DrawLine(right - 1, bottom - 3, right - 1, top - 1);
  const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
  dc.SetPen(wxPen(shadow, 1));
  dc.DrawLine(left + 3, bottom - 3, left + 3, bottom - 2);
  dc.DrawLine(left + 3, bottom - 2, right - 3, bottom - 2);
  dc.DrawLine(right - 2, bottom - 3, right - 2, top - 1);
  drawTabIcon(dc, left + 4, top + 4, button.icon, button.enabled);
  if (iconOnly) return;
  dc.SetFont(GetFont());
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  const int y = (size.GetHeight() - dc.GetCharHeight()) / 2;
  // Keeps the text off the 3 pixels of the right edge; captionWidth has the same 3 pixels added.
  dc.SetClippingRegion(0, 0, right - 3, bottom);
  // A disabled caption is drawn twice: a highlight copy one pixel to the right and down, then the
  // grey text over it, which gives the engraved look.
  if (!button.enabled) {
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT));
    dc.DrawText(caption, left + 25, y + 1);
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
  } else {
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
  }
  dc.DrawText(caption, left + 24, y);
}

void CPaneButton::onClick(wxMouseEvent&) {
  if (!button.enabled) return;
  // Both values are copied out because running the command may rebuild the tab row and destroy
  // this button. The queued call must therefore not touch the button's own members.
  const int32_t id = button.command;
  // The click ends before the panes change.
  CChildTxtFrame* f = frame;
  f->CallAfter([f, id] { f->runCommand(id); });
}

// ------------------------------------------------------------ the window

CChildTxtFrame::CChildTxtFrame(wxWindow* parent, OpenNew open, vPaneMakers panes,
                               vDocWindowDialogs asked)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
              wxTAB_TRAVERSAL | wxFULL_REPAINT_ON_RESIZE),
      body(std::make_unique<CrutoWnd>(*this, asked.find)),
      openNew(std::move(open)),
      paneMakers(std::move(panes)),
      dialogs(std::move(asked)) {
  SetName("docwindow");
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CChildTxtFrame::onPaint, this);
  Bind(wxEVT_SIZE, &CChildTxtFrame::onSize, this);
  // The char hook event travels up from the focused child before that child gets the key, so onKey
  // sees shortcuts whichever pane control has the focus.
  Bind(wxEVT_CHAR_HOOK, &CChildTxtFrame::onKey, this);
  Bind(wxEVT_IDLE, &CChildTxtFrame::onIdle, this);
  Bind(wxEVT_CLOSE_WINDOW, &CChildTxtFrame::onClose, this);
}

CChildTxtFrame::~CChildTxtFrame() {
  // The core goes first: its entries hold the renderers the panes show; the
  // pane windows follow, while this window's members still stand.
  body.reset();
  // From here on body is null, so whatever the dying children call in this window has to test it,
  // as runCommand, currentPane and recalcLayout do.
  DestroyChildren();
  paneWindows.clear();
  contentWindows.clear();
  tabRow.clear();
}

bool CChildTxtFrame::initialize(std::unique_ptr<vViewDescriptor> first, bool editMode,
                                const std::string& filePath) {
  // The layout and repaint below happen whether or not the core started; its result is passed on
  // to the caller.
  const bool ok = body->initialize(std::move(first), editMode, filePath);
  recalcLayout();
  Refresh();
  return ok;
}

CDocPane* CChildTxtFrame::pane(int32_t kind) const {
  // The empty card has no pane of its own: it is looked up as the document card's pane.
  auto it = paneWindows.find(kind == vkEmptyCard ? int32_t(vkDocCard) : kind);
  return it == paneWindows.end() ? nullptr : it->second;
}

CDocPane* CChildTxtFrame::currentPane() const {
  return pane(body ? body->currentKind() : 0);
}

wxWindow* CChildTxtFrame::paneContentWindow(int32_t kind) const {
  auto it = contentWindows.find(kind);
  return it == contentWindows.end() ? nullptr : it->second;
}

// The area inside the margins: 10 pixels left, top and right, 30 below for the tabs. A client area
// of 400 x 300 gives 380 x 260 at (10, 10). The lower limit of 1 keeps the size positive in a tiny
// window.
wxRect CChildTxtFrame::paneRect() const {
  const wxSize size = GetClientSize();
  return wxRect(10, 10, std::max(1, size.GetWidth() - 20), std::max(1, size.GetHeight() - 40));
}

void CChildTxtFrame::runCommand(int32_t id) {
  if (body) body->onCommand(id);
}

int32_t CChildTxtFrame::messageBox(const char* text, uint32_t flags) {
  return vAskBox(dialogs.messageBox, text, flags);
}

bool CChildTxtFrame::openWindow(std::unique_ptr<vViewDescriptor> d) {
  return openNew && openNew(std::move(d));
}

void CChildTxtFrame::closeFrame() {
  // Queued, because the caller may be a key handler or a command of the core that still runs
  // inside this window. The question is asked here since deleting the page or calling Destroy
  // sends no close event, so onClose does not run.
  CallAfter([this] {
    // An edited document is asked first; it may stay (Cancel) or close
    // itself later (after its save and unlock).
    if (body && body->editSession() && body->queryClose(body->isModified()) == 0) return;
    if (auto* book = dynamic_cast<wxAuiNotebook*>(GetParent())) {
      const int at = book->GetPageIndex(this);
      if (at != wxNOT_FOUND) {
        // This destroys the window as well, so no member may be used after it.
        book->DeletePage(size_t(at));
        return;
      }
    }
    Destroy();
  });
}

vDocPane* CChildTxtFrame::makePane(int32_t kind) {
  // The wx parent owns the pane; paneWindows keeps a bare pointer that is valid as long as this
  // window keeps its children.
  auto* p = new CDocPane(this, body.get(), kind);
  p->SetName(wxString::Format("pane%d", int(kind)));
  p->linkDialog = &vEditLinkProperties;
  p->bookmarks = dialogs.bookmarks;
  p->spelling = dialogs.spelling;
  // The pane gets its real size before a content window is made on it, because that content is
  // sized from the pane's client area.
  p->SetSize(paneRect());
  paneWindows[kind] = p;
  // The navigator's tree stands on a pane of its own.
  if (kind == vkDocLinks) navView = new CNavView(p, body.get());
  // So do the panes of other libraries.
  if (auto maker = paneMakers.find(kind); maker != paneMakers.end() && maker->second)
    if (wxWindow* content = maker->second(*p, *body)) {
      // Filed by kind so that paneChanged can give it the focus. When a maker returns null nothing
      // is filed, and the pane itself takes the focus.
      contentWindows[kind] = content;
      content->SetSize(p->GetClientSize());
    }
  return p;
}

bool CChildTxtFrame::hasPaneFor(int32_t kind) {
  // This kind depends on what the window was opened with: it has a pane when a maker was given for
  // it.
  if (kind == vkDocLinksWithSelf) return paneMakers.count(kind) != 0;
  // No pane lists the similar documents.
  return kind != vkFindByKeywords;
}

vString CChildTxtFrame::whyNoPane(int32_t kind) {
  const char* utf8 = kind == vkFindByKeywords
                         ? "Похожие: список похожих документов в этой версии программы не строится"
                         : "Эта панель в этой версии программы не открывается";
  // The literals are UTF-8, while the core's strings are in code page 1251, so the text must be
  // converted before it goes into a vString.
  return vString(vToCp1251(utf8).c_str());
}

void CChildTxtFrame::paneChanged(int32_t kind) {
  // The layout comes first: it hides the old pane and shows the new one, so the card view, the
  // editor and the focus are then set on a visible pane.
  recalcLayout();
  vAttachCardView(currentPane(), *body);
  if (CDocPane* p = currentPane()) p->syncEditor();
  // The focus is taken only when no control of the program holds it. Otherwise a pane change
  // started from a search box, say, would pull the caret out of it.
  if (CDocPane* p = currentPane(); p && IsShownOnScreen() && !FindFocus()) {
    wxWindow* content = paneContentWindow(kind);
    if (content)
      content->SetFocus();
    else
      p->SetFocus();
  }
}

// Brings the tab row in line with the core's buttons. The tabs are rebuilt when the number, order,
// command or caption differs; otherwise the existing ones stay and just their enabled state is
// updated.
void CChildTxtFrame::buttonsChanged() {
  const auto& model = body->buttons();
  bool same = model.size() == tabRow.size();
  for (size_t i = 0; same && i < model.size(); ++i)
    same = model[i].command == tabRow[i]->command() &&
           model[i].caption.compare(tabRow[i]->model().caption.c_str()) == 0;
  if (!same) {
    for (CPaneButton* b : tabRow) b->Destroy();
    tabRow.clear();
    // totalWidth adds up the widths with captions, even while the row shows icons; layoutTabs
    // needs it to tell when the captions fit again.
    totalWidth = 0;
    compact = false;
    for (const vPaneButton& b : model) {
      auto* tab = new CPaneButton(this, b);
      totalWidth += tab->fullWidth();
      tabRow.push_back(tab);
    }
  }
  for (size_t i = 0; i < model.size() && i < tabRow.size(); ++i)
    tabRow[i]->setEnabledState(model[i].enabled);
  recalcLayout();
  Refresh(false);
}

// The title is kept in pageTitle in any case, but the tab text changes only if the notebook
// already holds this window as a page.
void CChildTxtFrame::setTitle(const vString& title) {
  pageTitle = vWxFromCp(title);
  if (auto* book = dynamic_cast<wxAuiNotebook*>(GetParent())) {
    const int at = book->GetPageIndex(this);
    if (at != wxNOT_FOUND) {
      book->SetPageText(size_t(at), pageTitle);
      book->SetPageToolTip(size_t(at), pageTitle);
    }
  }
}

void CChildTxtFrame::putClipboard(const vString& text) {
  // Another program may hold the clipboard; the text is then dropped without a message.
  if (!wxTheClipboard->Open()) return;
  // The clipboard takes over the data object, so it is not deleted here.
  wxTheClipboard->SetData(new wxTextDataObject(vWxFromCp(text)));
  wxTheClipboard->Close();
}

bool CChildTxtFrame::askWords(vWordListCondition& condition) {
  return vRunWordSearchDialog(this, condition, 325, body->textFind(), dialogs.settings);
}

void CChildTxtFrame::findReplace() {
  vRunFindReplaceDialog(this, *this, dialogs.settings);
}

void CChildTxtFrame::focusWordBox(const vString& words) {
  vFocusWordBox(words);
}

// Runs f after the current event has been handled. Calls still waiting when this window is
// destroyed go with it, so f may use the window.
void CChildTxtFrame::post(std::function<void()> f) {
  CallAfter(std::move(f));
}

const vShellPort* CChildTxtFrame::shell() {
  CMainFrame* main = CMainFrame::instance();
  return main ? &main->shell() : nullptr;
}

// Makes the visible pane match the core's current kind and fits it and its content into paneRect.
// Hidden panes keep their old size; they catch up when they become current, because paneChanged
// comes through here.
void CChildTxtFrame::recalcLayout() {
  if (!body) return;
  const wxRect r = paneRect();
  // A window a few pixels across (its frame is still being decorated) is
  // not laid out: the panes' scroll bars would get less room than GTK lets
  // them have.
  if (r.GetWidth() < kLeastPaneRoom || r.GetHeight() < kLeastPaneRoom) return;
  CDocPane* current = currentPane();
  for (auto& [kind, p] : paneWindows) {
    if (p == current) continue;
    if (p->IsShown()) p->Hide();
  }
  if (current) {
    // Setting an unchanged size is skipped, so repeated calls cause no needless layout of the
    // pane.
    if (current->GetRect() != r) current->SetSize(r);
    if (!current->IsShown()) current->Show();
    const wxSize room = current->GetClientSize();
    if (navView && navView->GetParent() == current) vFillPane(navView, room);
    for (auto& [kind, content] : contentWindows)
      if (content->GetParent() == current) vFillPane(content, room);
  }
  layoutTabs(r);
}

// Places the tabs from left to right, with captions if they fit and as icons if not. In a window
// 400 wide r is 380 wide: captions adding up to 379 are shown, 380 switches the row to icons, and
// four tabs then take 96 pixels.
void CChildTxtFrame::layoutTabs(const wxRect& r) {
  if (tabRow.empty()) return;
  if (!compact && totalWidth >= r.GetWidth())
    compact = true;
  else if (compact && totalWidth < r.GetWidth())
    compact = false;
  // The strip between frame and tab is painted by this window, not by the tabs. If the last tab
  // moves or changes width, the whole window is repainted so that no old joint stays behind.
  const wxRect lastBefore = tabRow.back()->GetRect();
  int x = r.GetLeft();
  for (CPaneButton* b : tabRow) {
    b->setIconOnly(compact);
    // GetBottom() is the pane's last row; 1 steps below it and 5 passes the bevel that onPaint
    // draws, so the tabs touch the frame's outer edge.
    b->Move(x, r.GetBottom() + 1 + 5);
    x += b->GetSize().GetWidth();
  }
  if (tabRow.back()->GetRect() != lastBefore) Refresh();
}

void CChildTxtFrame::onPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(face()));
  dc.DrawRectangle(0, 0, size.GetWidth(), 10);
  dc.DrawRectangle(0, 10, 10, size.GetHeight() - 10);
  dc.DrawRectangle(size.GetWidth() - 10, 10, 10, size.GetHeight() - 10);
  dc.DrawRectangle(10, size.GetHeight() - 30, size.GetWidth() - 20, 30);
  CDocPane* current = currentPane();
  if (!current) return;
  wxRect r = paneRect();
  // The bevel is four rings lying 5, 4, 2 and 1 pixels outside the pane; the third pixel keeps the
  // face colour. The outer pair looks raised and the inner pair sunken. All of it fits into the 10
  // pixel margin.
  r.Inflate(kBorder + 3, kBorder + 3);
  const wxColour frameColour = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWFRAME);
  const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
  const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
  frame3d(dc, r, face(), frameColour);
  r.Deflate(1, 1);
  frame3d(dc, r, highlight, shadow);
  r.Deflate(kBorder, kBorder);
  frame3d(dc, r, shadow, highlight);
  r.Deflate(1, 1);
  frame3d(dc, r, frameColour, face());
  // The tab of the visible pane joins the frame.
  const int32_t command = CrutoWnd::commandOfKind(body->currentKind());
  for (CPaneButton* b : tabRow) {
    if (b->command() != command) continue;
    const wxRect br = b->GetRect();
    // Erases the two outer bevel lines above the current tab and leaves the two inner ones. In a
    // window 300 high the pane ends at row 269, the tab starts at 275, and rows 272 to 274 are
    // filled with the face colour.
    const int top = paneRect().GetBottom() + 1 + kBorder / 2 + 1;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(face()));
    dc.DrawRectangle(br.GetLeft() + 1, top, br.GetWidth() - 2, br.GetTop() - top);
  }
}

void CChildTxtFrame::onSize(wxSizeEvent& event) {
  const wxSize size = GetClientSize();
  if (size.GetWidth() > 0 && size.GetHeight() > 0) recalcLayout();
  Refresh(false);
  event.Skip();
}

void CChildTxtFrame::onIdle(wxIdleEvent& event) {
  event.Skip();
  // The status panes of the active document window: the progress pane
  // (while no progress runs) and the selection pane.
  CMainFrame* main = CMainFrame::instance();
  CMainStatusBar* status = main ? main->statusBar() : nullptr;
  // Idle events reach the windows of inactive pages too; without this test they would overwrite
  // each other's status text.
  if (!status || !body || main->children()->GetCurrentPage() != this) return;
  CDocPane* p = currentPane();
  if (p && p->isWaiting()) return;
  const wxString selection = vWxFromCp(body->statusText(59135));
  // Idle events come often, so the text is set only when it differs; this spares the status bar
  // constant repainting.
  if (status->GetStatusText(2) != selection) status->SetStatusText(selection, 2);
  // While a progress runs, that field belongs to it and is left alone.
  if (!status->model().inProgress()) {
    const wxString word = vWxFromCp(body->statusText(59142));
    if (status->GetStatusText(1) != word) status->SetStatusText(word, 1);
  }
}

// Turns a key into a command number. The modifiers must match exactly, so Ctrl+Shift+C is not a
// copy. A key that gives 0, or a command the core does not know, is skipped and goes on to the
// focused control; a handled key does not reach it.
void CChildTxtFrame::onKey(wxKeyEvent& event) {
  const vShortcut key = vShortcutOfKeyEvent(event);
  int32_t id = 0;
  const uint32_t f = key.flags;
  switch (key.key) {
    case WXK_F3:
      id = f == 0 ? cmdFindNext : (f == vModShift ? cmdFindPrevious : 0);
      break;
    case 'C':
      id = f == vModControl ? cmdCopy : 0;
      break;
    case WXK_INSERT:
      id = f == vModControl ? cmdCopy : 0;
      break;
    case 'A':
      id = f == vModControl ? cmdSelectAll : 0;
      break;
    case 'T':
      id = f == vModControl ? cmdWordSearch : 0;
      break;
    case 'H':
      id = f == vModControl ? cmdFindReplace : 0;
      break;
    case WXK_BACK:
      // While a document is edited, Backspace has to reach the editor to delete text, so it goes
      // back only in a window for reading.
      id = f == 0 && !body->isEditMode() ? cmdBack : 0;
      break;
    case WXK_F8:
      id = f == vModControl ? cmdMakeLink : 0;
      break;
    case WXK_F9:
      id = f == vModControl ? cmdLinkHere : 0;
      break;
    case WXK_F4:
      id = f == vModShift ? cmdNopOne : f == 0 ? cmdEditText : 0;
      break;
    case WXK_F5:
      id = f == vModShift ? cmdNopTwo : 0;
      break;
    case 'B':
      id = f == vModAlt ? cmdMakeBookmark : 0;
      break;
    case 'I':
      id = f == vModAlt ? cmdDocumentModule : 0;
      break;
    case WXK_F2:
      id = f == 0 ? cmdSave : 0;
      break;
    // The link scheme's zoom: Ctrl with the keypad's plus and minus.
    case WXK_NUMPAD_ADD:
      id = f == vModControl ? cmdPaneZoomIn : 0;
      break;
    case WXK_NUMPAD_SUBTRACT:
      id = f == vModControl ? cmdPaneZoomOut : 0;
      break;
    case 'S':
      id = f == vModControl ? cmdSave : 0;
      break;
    case 'E':
      id = f == vModControl ? cmdExport : 0;
      break;
    case 'P':
      id = f == vModControl ? cmdPrint : 0;
      break;
    case WXK_ESCAPE:
      // Escape has no command number: it closes the window directly if the user's start option
      // says so, and otherwise goes on to the focused control.
      if (f == 0 && CMainFrame::instance() &&
          CMainFrame::instance()->settings().startOptions[soCloseWithEsc]) {
        closeFrame();
        return;
      }
      break;
    default:
      break;
  }
  // The edited text copies and selects in its own editor.
  // (Without the copy right the window's own copy refuses.)
  if ((id == cmdSelectAll || (id == cmdCopy && body->mayCopy())) && currentPane() &&
      currentPane()->editorShows())
    id = 0;
  // Copy and select all, cleared to 0 above when the editor is showing, leave here too, and the
  // editor then gets the key.
  if (id == 0 || !body->knowsCommand(id)) {
    event.Skip();
    return;
  }
  body->onCommand(id);
}

void CChildTxtFrame::onClose(wxCloseEvent& event) {
  // The frame's close under way, to go on once this window has gone.
  deferredClose = vPendingCloseRequest();
  // A close that cannot be refused (the program ends with the desktop
  // session) asks nothing: the lock is given back, unsaved changes go.
  const bool ask = event.CanVeto() && body && body->isModified();
  // The core is asked even when nothing has changed, since an edit session also holds the lock. On
  // a veto deferredClose keeps the frame's request for resumeClose; the next close event replaces
  // it.
  if (body && body->editSession() && body->queryClose(ask) == 0 && event.CanVeto()) {
    event.Veto();
    return;
  }
  // The window is going now, so there is nothing left to resume.
  deferredClose = nullptr;
  event.Skip();
}

// Goes on with the frame's close that a veto in onClose held up. The action is taken out first, so
// it runs at most once, and is queued on the application rather than on this window, which may be
// gone by the time it runs.
void CChildTxtFrame::resumeClose() {
  std::function<void()> action = std::move(deferredClose);
  deferredClose = nullptr;
  if (action) wxTheApp->CallAfter([action] { action(); });
}

// path is the proposed name on entry and the chosen one on success, in UTF-8 both ways. It stays
// untouched when the user cancels.
bool CChildTxtFrame::askSavePath(vString& path) {
  wxFileDialog dialog(this, wxString::FromUTF8("Сохранить как"), wxEmptyString,
                      wxString::FromUTF8(path.c_str()), "Source Document Files (*.sdf)|*.sdf;*.SDF",
                      wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (dialog.ShowModal() != wxID_OK) return false;
  wxString chosen = dialog.GetPath();
  // Lower case is used for the test alone, so "a.SDF" stays as it is, while "a.txt" becomes
  // "a.txt.sdf".
  if (!chosen.Lower().EndsWith(".sdf")) chosen += ".sdf";
  path.assign(chosen.utf8_string().c_str());
  return true;
}

bool CChildTxtFrame::activateEditingWindow(int32_t moduleId, int32_t docNo) {
  CMainFrame* main = CMainFrame::instance();
  return main && vActivateDocumentWindow(*main, moduleId, docNo);
}

bool CChildTxtFrame::hasAdminSheet() {
  CMainFrame* main = CMainFrame::instance();
  return main && main->adminSheet;
}

void CChildTxtFrame::openAdminSheet(int32_t page) {
  // Over the program's main window, the page's job queued.
  if (CMainFrame* main = CMainFrame::instance()) main->showAdminSheet(page, nullptr, true);
}

// Returns true in every case. Without a core the indicator is a single blank, and without a
// renderer showsPages is false.
bool CChildTxtFrame::pageState(vString& indicator, bool& showsPages) {
  vViewDescriptor* d = body ? body->currentDescriptor() : nullptr;
  vDescriptorRenderer* r = d ? d->renderer() : nullptr;
  showsPages = r && r->isPageMode();
  indicator = body ? body->statusText(59135) : vString(" ");
  return true;
}

bool vActivateDocumentWindow(CMainFrame& frame, int32_t moduleId, int32_t docNo) {
  wxAuiNotebook* book = frame.children();
  if (!book) return false;
  for (size_t i = 0; i < book->GetPageCount(); ++i) {
    // The notebook may hold pages of other kinds; the cast gives null for them and they are passed
    // over.
    auto* w = dynamic_cast<CChildTxtFrame*>(book->GetPage(i));
    if (!w || !w->core().isEditingDocument(moduleId, docNo)) continue;
    book->SetSelection(i);
    if (CDocPane* p = w->currentPane()) p->SetFocus();
    return true;
  }
  return false;
}

bool CChildTxtFrame::openEditWindow(std::unique_ptr<vViewDescriptor> d) {
  CMainFrame* main = CMainFrame::instance();
  // Opens with edit mode on, unlike the openNew function made by vOpenDocumentWindow, and hands on
  // this window's own makers and dialogs so that the new window behaves the same.
  return main && vOpenDocumentWindow(*main, std::move(d), true, "", paneMakers, dialogs) != nullptr;
}

// ------------------------------------------------------------ openers

CChildTxtFrame* vOpenDocumentWindow(CMainFrame& frame, std::unique_ptr<vViewDescriptor> d,
                                    bool editMode, const std::string& filePath,
                                    const vPaneMakers& panes, const vDocWindowDialogs& given) {
  if (!d) return nullptr;
  CMainFrame* main = &frame;
  // A completed copy: the caller's struct stays as it was, and the opener below carries the copy
  // on, so windows opened from this one get the same settings and dialogs.
  vDocWindowDialogs dialogs = given;
  if (!dialogs.settings) dialogs.settings = &frame.settings();
  if (!dialogs.messageBox) dialogs.messageBox = frame.messageBox();
  auto* window = new CChildTxtFrame(
      frame.children(),
      [main, panes, dialogs](std::unique_ptr<vViewDescriptor> next) {
        return vOpenDocumentWindow(*main, std::move(next), false, "", panes, dialogs) != nullptr;
      },
      panes, dialogs);
  wxString title;
  // The module has to be read now, because d is moved into the window two steps further on.
  // Without a module the page starts with an empty title.
  if (vInfoModule* m = d->getModule()) title = vWxFromCp(m->getName());
  // Must come before initialize: setTitle can relabel only a page that the notebook already holds.
  frame.addChild(window, title);
  window->initialize(std::move(d), editMode, filePath);
  return window;
}

namespace {

// The descriptor a request names: a boxed descriptor, a list of
// occurrences, a module's document (with an optional anchor), or a text
// bookmark file (read by reader).
std::unique_ptr<vViewDescriptor> descriptorOf(const vOpenRequest& request,
                                              const vBookmarkFileReader& reader) {
  // Taking the descriptor empties the box, although the request itself is const. A second call
  // with the same request finds the box empty and tries the cases below.
  if (const auto* box = std::any_cast<vDescriptorBox>(&request.payload); box && *box && **box)
    return std::move(**box);
  if (const auto* list = std::any_cast<vOccurrenceList>(&request.payload);
      list && list->parameters) {
    vInfoModule* m = vActiveModules().findById(list->moduleId);
    if (!m) return nullptr;
    return std::make_unique<vDocLinksDescriptor>(m, new vPrmList(list->parameters.get()));
  }
  if (request.moduleId != 0 && request.documentNumber != 0) {
    // Module 5 and document 12 give "/5/12". A target of "7" makes it "/5/12#7", while "?x"
    // already has its mark and gives "/5/12?x".
    std::string link =
        "/" + std::to_string(request.moduleId) + "/" + std::to_string(request.documentNumber);
    if (!request.target.empty())
      link += (request.target[0] == '#' || request.target[0] == '?') ? request.target
                                                                     : "#" + request.target;
    auto d = std::make_unique<vModuleTextDescriptor>(link.c_str(), nullptr);
    // A link into a module that cannot be found yields null, so no window is opened for it.
    if (!d->getModule()) return nullptr;
    return d;
  }
  if (!request.path.empty() && hasExtension(request.path, "vtq") && reader)
    return reader(request.path);
  return nullptr;
}

} // namespace

namespace {

void installDocumentWindows(CMainFrame& frame, const vPaneMakers& panes,
                            const vDocWindowDialogs& given) {
  CMainFrame* main = &frame;
  // The frame's windows share one set of find conditions when the maker
  // gave none.
  vDocWindowDialogs dialogs = given;
  // The find state is held by a shared pointer, so the copies of dialogs made below all refer to
  // the same one. It must be set before those copies are captured.
  if (!dialogs.find) dialogs.find = std::make_shared<vTextFindState>();
  vInstallFindTools(frame);
  // The frame's spelling dictionaries when the maker gave none: the
  // personal one beside the user's settings file, the general ones in the
  // settings' folder or the program's dictionary folder; their choices are
  // saved when the frame goes.
  const vString profilePath = frame.profileFile().getFileName();
  if (!dialogs.spelling && !profilePath.isEmpty()) {
    vProgramSettings* program = vProgramSettings::global();
    const vString general = program ? program->getOrphoPath() : vString();
    dialogs.spelling = std::make_shared<vSpellDictionaries>(profilePath.c_str(), general.c_str());
  }
  if (dialogs.spelling)
    frame.Bind(wxEVT_DESTROY,
               [main, profilePath, set = dialogs.spelling](wxWindowDestroyEvent& event) {
                 event.Skip();
                 // Destroy events of child windows also travel up to the frame, so the test keeps
                 // the save to the frame's own end. The captured pointer keeps the dictionaries
                 // alive until then.
                 if (event.GetEventObject() == main) set->save(profilePath.c_str());
               });
  // A new document's window marks the store's bookmarks, exports and finds
  // as the others do; it makes no other library's panes and asks no card
  // field.
  vDocWindowDialogs forNew;
  forNew.exportFile = dialogs.exportFile;
  forNew.exported = dialogs.exported;
  forNew.bookmarks = dialogs.bookmarks;
  forNew.find = dialogs.find;
  forNew.spelling = dialogs.spelling;
  vInstallNewDocumentCommand(frame, forNew);
  frame.kinds().registerKind(
      wkText, "Тексты документов", [main, panes, dialogs](const vOpenRequest& request) {
        std::unique_ptr<vViewDescriptor> d = descriptorOf(request, dialogs.bookmarkFile);
        if (!d) return false;
        return vOpenDocumentWindow(*main, std::move(d), false, "", panes, dialogs) != nullptr;
      });
  // Kind 107 with a descriptor: a window for editing; a stored-document
  // file goes on to the opener registered before (the base view page).
  vWindowKinds::Opener files = frame.kinds().openerOf(wkStoredDocument);
  // The earlier opener has to be fetched before this call, while the table still gives it for this
  // kind; the new opener falls back on it.
  frame.kinds().registerKind(
      wkStoredDocument, "Текст документа",
      [main, files, panes, dialogs](const vOpenRequest& request) {
        // The payload's type decides: with a descriptor box a failure is final and returns false,
        // and the earlier opener is not tried.
        if (std::any_cast<vDescriptorBox>(&request.payload)) {
          std::unique_ptr<vViewDescriptor> d = descriptorOf(request, dialogs.bookmarkFile);
          return d && vOpenDocumentWindow(*main, std::move(d), true, request.path, panes,
                                          dialogs) != nullptr;
        }
        return files && files(request);
      });
  vInstallDocumentServices(frame);
  // The frame's menu, accelerator and update events of the document
  // commands go to the active document window, whichever control has the
  // focus.
  auto active = [main]() -> CChildTxtFrame* {
    // The page is looked up at the time of the event, so the handlers below follow the user from
    // tab to tab. Pages that are not document windows give null.
    wxAuiNotebook* book = main->children();
    return book ? dynamic_cast<CChildTxtFrame*>(book->GetCurrentPage()) : nullptr;
  };
  frame.Bind(wxEVT_MENU, [active](wxCommandEvent& event) {
    const int32_t id = vCommandOfWindowId(event.GetId());
    CChildTxtFrame* w = active();
    // Skipping lets the frame's other handlers have the commands this window does not know.
    if (!w || id == 0 || !w->core().knowsCommand(id)) {
      event.Skip();
      return;
    }
    w->runCommand(id);
  });
  frame.Bind(wxEVT_UPDATE_UI, [active](wxUpdateUIEvent& event) {
    const int32_t id = vCommandOfWindowId(event.GetId());
    CChildTxtFrame* w = active();
    if (!w || id == 0 || !w->core().knowsCommand(id)) {
      event.Skip();
      return;
    }
    // The same core answers here and in the menu handler above, so an item's state belongs to the
    // window its command would go to.
    event.Enable(w->core().isCommandEnabled(id));
    if (id == cmdShowPages) event.Check(w->core().isCommandChecked(id));
  });
}

} // namespace

void vInstallDocumentWindows(CMainFrame& frame) {
  installDocumentWindows(frame, {}, {});
}

std::function<void(CMainFrame&)> vDocumentWindowsInstaller(vPaneMakers panes,
                                                           vDocWindowDialogs dialogs) {
  // The arguments are copied into the installer, which may run later and for more than one frame.
  // Frames then share a find state given here; if none is given, each run makes its own.
  return [panes, dialogs](CMainFrame& frame) { installDocumentWindows(frame, panes, dialogs); };
}
