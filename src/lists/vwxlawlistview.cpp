/*
 * Ties a scrolled window to a row list and a set of command rules: the window turns paint, mouse,
 * key, scroll and menu events into calls on the renderer (list) or the rules, and both call back
 * into it for sizes, dialogs, the clipboard and new windows. Requests go out with the window as
 * their receiver, and their answers return through onNotify(), which feeds the renderer first and
 * the main frame's status bar after it. Printing reuses the same renderer through a separate
 * printout, laid out in screen units. The installer at the end connects the frame's menus and
 * window kinds to whichever list page is current, building a document first and then a window that
 * owns it.
 */
#include "lists/vwxlawlistview.h"

#include <wx/aui/auibook.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/print.h>
#include <wx/settings.h>

#include "connect/vconnglobals.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "foundation/vcodepage.h"
#include "docwindows/vtextfind.h"
#include "docwindows/vwxdocservices.h"
#include "docwindows/vwxfinddialogs.h"
#include "lists/vdoclistdescriptor.h"
#include "lists/vlistclipboard.h"
#include "lists/vlistdocument.h"
#include "lists/vsmarcer.h"
#include "lists/vsmarcerfiling.h"
#include "lists/vwxlistdialogs.h"
#include "foundation/vprm.h"
#include "shell/vcommandtable.h"
#include "shell/vmessagebox.h"
#include "shell/vshortcuts.h"
#include "shell/vwxdatetime.h"
#include "shell/vwxcommands.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxstatusbar.h"
#include "view/vwxdraw.h"
#include "view/vwxtext.h"

namespace {

// The field of the main status bar the list's text goes to.
constexpr int kStatusField = 2;

// The letter of a Ctrl shortcut in any keyboard layout: the Latin letter, or
// the Latin letter of the key's position for a layout without one.
int latinLetter(const wxKeyEvent& event) {
  // Lower case is folded to upper: 'c' is 99, and 99 - 97 + 65 = 67, 'C'. Any other code is looked
  // up by the key's position, and 0 means no Latin letter was found there either.
  const int code = event.GetKeyCode();
  if (code >= 'A' && code <= 'Z') return code;
  if (code >= 'a' && code <= 'z') return code - 'a' + 'A';
  const int32_t byPosition = vKeyOfScanCode(event.GetRawKeyFlags());
  return byPosition >= 'A' && byPosition <= 'Z' ? byPosition : 0;
}

} // namespace

// The document must not be null: the rules are bound to *doc while the members are being built.
// This relies on doc being declared before list and rules in the class, so keep that order.
CLawListView::CLawListView(wxWindow* parent, std::unique_ptr<CLawListDoc> document,
                           vListWindowServices given)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
               wxVSCROLL | wxALWAYS_SHOW_SB | wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE, "doclist"),
      doc(std::move(document)),
      services(std::move(given)),
      sortTimer(this) {
  // From here on services.find is never null, which textFind() and the word search dialog depend
  // on.
  if (!services.find) services.find = std::make_shared<vTextFindState>();
  // The paint handler's auto-buffered DC requires this style, and it must be set before the first
  // paint.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  // Text has to be measured outside paint events too, so a memory DC is kept for it. The DC needs
  // a bitmap selected into it, but nothing is shown from it, so 8 by 8 is enough. Each of the
  // three objects uses the one before it, which fixes the order.
  measureBitmap = std::make_unique<wxBitmap>(8, 8);
  measureDc = std::make_unique<wxMemoryDC>(*measureBitmap);
  measure = std::make_unique<vWxDraw>(*measureDc);
  Bind(wxEVT_PAINT, &CLawListView::onPaint, this);
  Bind(wxEVT_SIZE, &CLawListView::onSize, this);
  Bind(wxEVT_KEY_DOWN, &CLawListView::onKeyDown, this);
  Bind(wxEVT_MOUSEWHEEL, &CLawListView::onWheel, this);
  Bind(wxEVT_LEFT_DOWN, &CLawListView::onLeftDown, this);
  Bind(wxEVT_RIGHT_DOWN, &CLawListView::onRightDown, this);
  Bind(wxEVT_LEFT_DCLICK, &CLawListView::onDoubleClick, this);
  Bind(wxEVT_MENU, &CLawListView::onMenu, this);
  Bind(wxEVT_TIMER, &CLawListView::onTimer, this);
  Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
    showStatus();
    e.Skip();
  });
  // wxWidgets gives each kind of scroll movement its own event type, so the one handler is bound
  // to each of them and tells them apart by type.
  for (const wxEventTypeTag<wxScrollWinEvent>& type :
       {wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM, wxEVT_SCROLLWIN_LINEUP,
        wxEVT_SCROLLWIN_LINEDOWN, wxEVT_SCROLLWIN_PAGEUP, wxEVT_SCROLLWIN_PAGEDOWN,
        wxEVT_SCROLLWIN_THUMBTRACK, wxEVT_SCROLLWIN_THUMBRELEASE})
    Bind(type, &CLawListView::onScroll, this);
  SetScrollbar(wxVERTICAL, 0, 1, 1);
  // The descriptor is set only now, when measureContext() already returns a usable context.
  // Earlier in the constructor it would still return null.
  list.setDescriptor(doc->descriptor());
  if (const char* event = list.listEventName()) boxes().event(event, this);
}

CLawListView::~CLawListView() {
  // No answer may reach the window once it goes.
  list.stopSort();
  cancelWindowRequests(this);
  if (vSearchQuery* q = rules.query()) {
    q->detach();
    q->cancel();
  }
  // The descriptor is taken off while the measuring context still exists. The drawing wrapper then
  // goes before the DC it works on, and the bitmap is destroyed last, with the remaining members.
  list.setDescriptor(nullptr);
  measure.reset();
  measureDc.reset();
}

wxString CLawListView::titleText() const {
  if (!doc->title().isEmpty()) return vWxFromCp(doc->title());
  return wxString::FromUTF8("Список документов");
}

// ----------------------------------------------------------- list host

vDrawContext* CLawListView::measureContext() {
  return measure.get();
}

// A width of 40 or less is replaced by 600, so rows laid out before the window has a real size are
// not squeezed into a sliver: 20 gives 600, 41 stays 41.
int32_t CLawListView::clientWidth() {
  const int w = GetClientSize().GetWidth();
  return w > 40 ? w : 600;
}

int32_t CLawListView::clientHeight() {
  const int h = GetClientSize().GetHeight();
  return h > 0 ? h : 400;
}

// With a thumb of 1 the greatest position is the range minus 1, hence last + 1: for a last row of
// 9 the range is 10 and positions run from 0 to 9.
void CLawListView::setScrollBar(int32_t last, int32_t position) {
  SetScrollbar(wxVERTICAL, position, 1, last + 1);
}

// Refresh() only queues a repaint. With now set, Update() carries it out before returning, which
// matters when the caller goes on working without returning to the event loop.
void CLawListView::invalidate(bool now) {
  Refresh(false);
  if (now && IsShownOnScreen()) Update();
  showStatus();
}

// Without a descriptor the request is deleted here, so a caller must treat it as given away once
// it has made this call. Otherwise the window passes itself as the receiver, and the answers
// arrive in onNotify().
bool CLawListView::sendRequest(vDocListDescriptor* d, uint8_t code, vPrmList* request,
                               int32_t flags) {
  if (!d) {
    delete request;
    return false;
  }
  return d->request(code, request, this, flags);
}

// Two sources count as waiting: requests sent for the window and the rules' search query. While
// either is pending, showStatus() leaves the status bar alone.
bool CLawListView::isWaiting() {
  vSearchQuery* q = rules.query();
  return isWindowWaiting(this) || (q && q->isWaiting());
}

void CLawListView::cancelRequests() {
  cancelWindowRequests(this);
}

const vMessageBoxes& CLawListView::boxes() const {
  return services.boxes ? *services.boxes : vProgramMessageBoxes();
}

// The lambda holds its own share of the boxes, so it stays valid even if it outlives the window.
// An empty function stands for the program's boxes.
std::function<int32_t(const char*, uint32_t)> CLawListView::boxForDialog() const {
  if (!services.boxes) return {};
  return [b = services.boxes](const char* text, uint32_t type) { return b->ask(text, type); };
}

int32_t CLawListView::askBox(const char* text, uint32_t type) {
  return boxes().ask(text, type);
}

bool CLawListView::askYesNo(const vString& text) {
  return boxes().ask(text.c_str(), vMbYesNo | vMbIconQuestion) == vIdYes;
}

// A null module is neither in process nor remote: both tests return false, so one is not simply
// the negation of the other.
bool CLawListView::inProcess(vInfoModule* module) {
  return module && module->isLocal();
}

bool CLawListView::isRemote(vInfoModule* module) {
  return module && !module->isLocal();
}

// An empty face name in the settings counts as no font chosen, and the host's default is used, as
// it is without a main frame.
vLogFont CLawListView::listFont() {
  if (CMainFrame* frame = CMainFrame::instance())
    if (frame->settings().docListFont.faceName[0] != 0) return frame->settings().docListFont;
  return vListHost::listFont();
}

vColour CLawListView::listColour() {
  if (CMainFrame* frame = CMainFrame::instance()) return frame->settings().docListColor;
  return 0;
}

// Through the test's opener, else the frame's window kinds: a window is made
// from the frame's own turn, not inside the key's or the command's.
bool CLawListView::openWindow(const vOpenRequest& request) {
  if (opener) return opener(request);
  // The request is copied into the lambda because the caller's object may be gone when it runs.
  // The true returned below says only that the opening was queued; a failure inside the frame's
  // opener is not reported back.
  CallAfter([request] {
    if (CMainFrame* f = CMainFrame::instance()) f->kinds().open(request);
  });
  return true;
}

int32_t CLawListView::messageBox(const vString& text, uint32_t flags) {
  return boxes().ask(text.c_str(), flags);
}

void CLawListView::showDocumentModule(vInfoModule* module, int32_t docNo) {
  CDocModuleDlg dialog(this, module, docNo);
  dialog.ShowModal();
}

bool CLawListView::askWordSearch(vWordListCondition& words) {
  return askWords ? askWords(words)
                  : vRunWordSearchDialog(this, words, 326, *services.find, services.settings);
}

void CLawListView::closeWindow() {
  // Closing is put off to a later turn of the event loop, because the call can come from one of
  // the window's own handlers, which would otherwise return into a destroyed object.
  CallAfter([this] {
    if (auto* book = dynamic_cast<wxAuiNotebook*>(GetParent())) {
      const int page = book->GetPageIndex(this);
      if (page != wxNOT_FOUND) {
        book->DeletePage(size_t(page));
        // DeletePage() has already destroyed the window, so Destroy() below must not be reached.
        // It serves a window whose parent is not a notebook or that is not one of its pages.
        return;
      }
    }
    Destroy();
  });
}

// ---------------------------------------------------------- answers

void CLawListView::onNotify(uint32_t code, const void* value) {
  // A null value is a legal answer: it ends the progress display, and for lrSort it also stops the
  // timer started by sortStarted(). The percentage of a word search is clamped, so 130 would be
  // shown as 100.
  const auto* item = static_cast<const vPrm*>(value);
  // A word search inside a list reports its percentage between its rows.
  if (code == lrWordSearch && item && item->getType() == vPrm::typeInt)
    if (CMainFrame* frame = CMainFrame::instance(); frame && frame->statusBar())
      frame->statusBar()->showProgress(std::clamp(item->getInt(), 0, 100), 100);
  // The list gets each answer, the null one included, before the status is shown again, so the
  // text written below already reflects the answer.
  list.onAnswer(code, item);
  if (!value && CMainFrame::instance() && CMainFrame::instance()->statusBar())
    CMainFrame::instance()->statusBar()->endProgress();
  if (code == lrSort && value == nullptr) sortTimer.Stop();
  showStatus();
}

void CLawListView::listFilled(const char* event) {
  boxes().event(event, this);
}

void CLawListView::selectionChanged(bool anySelected) {
  if (anySelected)
    boxes().event("DocListSelected", this);
  else
    boxes().idleEvent("DocListSelected", this);
}

// Runs every 200 ms from sortStarted() on. It stops itself when there is no sort progress to read
// or no status bar to show it on, so a missed final answer does not leave it ticking.
void CLawListView::onTimer(wxTimerEvent&) {
  const vListSortProgress* p = list.sortProgress();
  CMainFrame* frame = CMainFrame::instance();
  if (!p || !frame || !frame->statusBar()) {
    sortTimer.Stop();
    return;
  }
  // The counters are atomics read at one moment each. A total still at 0 is raised to 1, so the
  // progress range is never empty.
  frame->statusBar()->showProgress(p->done.load(), std::max(1, p->total.load()));
}

void CLawListView::showStatus() {
  CMainFrame* frame = CMainFrame::instance();
  // Only the focused list may write here, since the status field is shared by the windows of the
  // frame. While requests are pending the field is left as it is.
  if (!frame || !frame->statusBar() || !HasFocus() || isWaiting()) return;
  const wxString text = statusText();
  // An empty text keeps the former one, and an unchanged text is not written again, which spares
  // needless repaints as this is called after nearly every action.
  if (!text.empty() && frame->statusBar()->GetStatusText(kStatusField) != text)
    frame->statusBar()->SetStatusText(text, kStatusField);
}

wxString CLawListView::statusText() const {
  return vWxFromCp(list.statusText());
}

// ---------------------------------------------------------- painting

void CLawListView::onPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  vWxDraw draw(dc);
  list.draw(&draw);
}

void CLawListView::onSize(wxSizeEvent& event) {
  // The rows are laid out for the new size before the repaint is queued, so the next paint does
  // not use the old layout.
  list.relayoutRows();
  Refresh(false);
  event.Skip();
}

void CLawListView::onScroll(wxScrollWinEvent& event) {
  // The table is built on the first call rather than at program start, since wxWidgets assigns its
  // event type values at run time.
  static const std::pair<wxEventType, vListScroll> kinds[] = {
      {wxEVT_SCROLLWIN_TOP, vListScroll::top},
      {wxEVT_SCROLLWIN_BOTTOM, vListScroll::bottom},
      {wxEVT_SCROLLWIN_LINEUP, vListScroll::lineUp},
      {wxEVT_SCROLLWIN_LINEDOWN, vListScroll::lineDown},
      {wxEVT_SCROLLWIN_PAGEUP, vListScroll::pageUp},
      {wxEVT_SCROLLWIN_PAGEDOWN, vListScroll::pageDown},
      {wxEVT_SCROLLWIN_THUMBTRACK, vListScroll::thumbTrack},
      {wxEVT_SCROLLWIN_THUMBRELEASE, vListScroll::thumbRelease},
  };
  for (const auto& [type, how] : kinds)
    if (event.GetEventType() == type) {
      // The rules decide where the list really ends up, and the scroll bar is set to the position
      // they return, which need not be the one the event carried.
      SetScrollPos(wxVERTICAL, rules.scroll(how, event.GetPosition()));
      return;
    }
}

void CLawListView::onWheel(wxMouseEvent& event) {
  // One event moves one step whatever its size: rotations of 120 and 240 both act as a single Up
  // key.
  list.onKey(event.GetWheelRotation() > 0 ? lkUp : lkDown, false);
}

void CLawListView::onLeftDown(wxMouseEvent& event) {
  SetFocus();
  uint32_t flags = lmLeft;
  if (event.ShiftDown()) flags |= lmShift;
  if (event.ControlDown()) flags |= lmControl;
  // The list handles the press first, so the clicked row is already current when the attachment
  // menu below asks for the current row's files.
  list.onMouse(event.GetX(), event.GetY(), flags);
  // A press on the attachment icon: the row's attachments as a menu under
  // the icon.
  vRect icon;
  // Presses with Shift or Ctrl go to the list alone and never open the attachment menu.
  if (!(flags & (lmShift | lmControl)) && list.attachmentIconAt(event.GetX(), event.GetY(), &icon))
    showAttachmentMenu(wxPoint(icon.left, icon.bottom));
  showStatus();
}

void CLawListView::onRightDown(wxMouseEvent& event) {
  SetFocus();
  const int32_t row = list.rowAtPoint(event.GetY());
  // The row under the pointer becomes current before the menu is built, so the commands and their
  // enabled state refer to that row. Below the last row the result is negative and the current row
  // stays.
  if (row >= 0) list.setCurrentRow(row);
  showContextMenu(event.GetPosition());
}

void CLawListView::onDoubleClick(wxMouseEvent&) {
  runCommand(lcText);
}

void CLawListView::onKeyDown(wxKeyEvent& event) {
  using K = vListKeyCode;
  static const std::pair<int, vListKeyCode> keys[] = {
      {WXK_ESCAPE, K::escape},
      {WXK_RETURN, K::enter},
      {WXK_NUMPAD_ENTER, K::enter},
      {WXK_SPACE, K::space},
      {WXK_PAGEUP, K::pageUp},
      {WXK_NUMPAD_PAGEUP, K::pageUp},
      {WXK_PAGEDOWN, K::pageDown},
      {WXK_NUMPAD_PAGEDOWN, K::pageDown},
      {WXK_END, K::end},
      {WXK_NUMPAD_END, K::end},
      {WXK_HOME, K::home},
      {WXK_NUMPAD_HOME, K::home},
      {WXK_UP, K::up},
      {WXK_NUMPAD_UP, K::up},
      {WXK_DOWN, K::down},
      {WXK_NUMPAD_DOWN, K::down},
      {WXK_INSERT, K::insert},
      {WXK_NUMPAD_INSERT, K::insert},
      {WXK_DELETE, K::del},
      {WXK_NUMPAD_DELETE, K::del},
      {WXK_F2, K::f2},
      {WXK_F4, K::f4},
      {WXK_F5, K::f5},
      {WXK_F9, K::f9},
      {WXK_F10, K::f10},
  };
  // The key and the letter are filled in independently: Ctrl+C arrives as letter 'C' with ctrl set
  // and the key left at its default, as it is not in the table.
  vListKeyPress press;
  for (const auto& [code, key] : keys)
    if (event.GetKeyCode() == code) press.key = key;
  press.letter = latinLetter(event);
  press.ctrl = event.ControlDown();
  press.shift = event.ShiftDown();
  press.alt = event.AltDown();
  // A key the rules do not take is passed on, so the default handling can still use it.
  if (!rules.keyDown(press)) event.Skip();
}

// ---------------------------------------------------------- commands

bool CLawListView::showAttachmentMenu(const wxPoint& at) {
  const std::vector<vString> files = rules.attachmentFiles();
  if (files.empty()) return false;
  // A menu id is the first attachment command plus the file's index, so the order here must match
  // the order in which the rules number the files: with 7000 as the first, the third file is 7002.
  wxMenu menu;
  for (size_t i = 0; i < files.size(); ++i)
    menu.Append(CLawListRenderer::attachmentCommandFirst + int(i), vWxFromCp(files[i]));
  if (popup) {
    popup(menu, at);
    return true;
  }
  // The selection is returned instead of being sent as a menu event, so onMenu() is not involved
  // and the command is run here directly. Dismissing the menu gives wxID_NONE, yet the result is
  // still true because there were files to offer.
  const int chosen = GetPopupMenuSelectionFromUser(menu, at);
  if (chosen != wxID_NONE) runCommand(chosen);
  return true;
}

void CLawListView::onMenu(wxCommandEvent& event) {
  // Window ids are translated back to list commands. A command the list does not run, because it
  // is unknown or disabled, goes on to the parent windows.
  if (!runCommand(vCommandOfWindowId(event.GetId()))) event.Skip();
}

void CLawListView::showContextMenu(const wxPoint& at) {
  wxMenu menu;
  // The flat entry table becomes nested menus by means of a stack: open.back() is the menu being
  // filled, and titles holds the labels of the submenus not yet closed. For item A, submenu S,
  // item B, submenuEnd, A goes to the root, B to the new menu, and the end entry attaches that
  // menu to the root under S. The table must pair every submenu with a submenuEnd, or the stacks
  // run out of step.
  std::vector<wxMenu*> open{&menu};
  std::vector<const char*> titles;
  for (const vListMenuEntry& e : vLawListCore::contextMenu()) {
    switch (e.kind) {
      case vListMenuEntry::item: {
        const int item = vWindowIdOfCommand(e.command);
        open.back()->Append(item, wxString::FromUTF8(e.label));
        // Enabling looks the item up by id in this menu, so it has to follow the Append().
        open.back()->Enable(item, isEnabled(e.command));
        break;
      }
      case vListMenuEntry::separator:
        open.back()->AppendSeparator();
        break;
      case vListMenuEntry::submenu:
        open.push_back(new wxMenu);
        titles.push_back(e.label);
        break;
      case vListMenuEntry::submenuEnd: {
        wxMenu* sub = open.back();
        open.pop_back();
        // The parent menu takes ownership of the submenu here; until then only the stack refers to
        // it.
        open.back()->AppendSubMenu(sub, wxString::FromUTF8(titles.back()));
        titles.pop_back();
        break;
      }
    }
  }
  if (popup)
    popup(menu, at);
  else
    PopupMenu(&menu, at);
}

// ----------------------------------------------------- clipboard, dialogs

void CLawListView::putRows(const vListClipboardRows& rows) {
  if (!wxTheClipboard->Open()) return;
  // One composite carries the rows in several formats, so the receiving program picks what it
  // understands; plain text is marked as preferred. The composite owns the objects added to it,
  // and SetData() below passes the composite to the clipboard, so nothing is deleted here.
  auto* all = new wxDataObjectComposite;
  all->Add(new wxTextDataObject(vWxFromCp(rows.text)), true);
  auto* rtfData = new wxCustomDataObject(wxDataFormat("text/rtf"));
  rtfData->SetData(rows.rtf.size(), rows.rtf.data());
  all->Add(rtfData);
  auto* htmlData = new wxCustomDataObject(wxDataFormat("HTML Vestorin Format"));
  htmlData->SetData(rows.html.size(), rows.html.data());
  all->Add(htmlData);
  // Without a document set the format is left out altogether, so clipboardHasSet() answers false
  // instead of finding an empty set.
  if (!rows.set.empty()) {
    auto* setData = new wxCustomDataObject(wxDataFormat(vdlFormatName()));
    setData->SetData(rows.set.size(), rows.set.data());
    all->Add(setData);
  }
  wxTheClipboard->SetData(all);
  wxTheClipboard->Close();
}

bool CLawListView::clipboardHasSet() {
  if (!wxTheClipboard->Open()) return false;
  const bool has = wxTheClipboard->IsSupported(wxDataFormat(vdlFormatName()));
  wxTheClipboard->Close();
  return has;
}

bool CLawListView::clipboardSet(std::vector<uint8_t>& bytes) {
  if (!wxTheClipboard->Open()) return false;
  // Braces are needed: with parentheses this line would declare a function.
  wxCustomDataObject data{wxDataFormat(vdlFormatName())};
  const bool got = wxTheClipboard->GetData(data);
  wxTheClipboard->Close();
  if (!got) return false;
  const auto* begin = static_cast<const uint8_t*>(data.GetData());
  // The bytes are copied out because the data object frees its buffer on return. On any failure
  // above, the caller's vector is left untouched.
  bytes.assign(begin, begin + data.GetSize());
  return true;
}

bool CLawListView::askSortOrder(const std::vector<vSortField>& fields, vsSortSpec& spec) {
  CSortParamsDlg dialog(this, fields, spec);
  return dialog.ShowModal() == wxID_OK;
}

bool CLawListView::askRowNumber(vString& number) {
  CInputDataDlg dialog(this, wxString::FromUTF8("Номер документа в списке"), "", &number, 6, false);
  return dialog.ShowModal() == wxID_OK;
}

bool CLawListView::askSavePath(const std::string& proposed, std::string& path) {
  wxFileDialog dialog(this, wxString::FromUTF8("Сохранить как"), "", wxString::FromUTF8(proposed),
                      wxString::FromUTF8(vListFileFilter()), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (dialog.ShowModal() != wxID_OK) return false;
  // The path is written only after OK, as UTF-8; a cancelled dialog leaves the caller's string as
  // it was.
  path = dialog.GetPath().utf8_string();
  return true;
}

// ----------------------------------------------------------- printing

void CLawListPrintout::OnPreparePrinting() {
  wxDC* dc = GetDC();
  if (!dc) return;
  // Logical units of the screen's size: rows are laid out as on the screen.
  mapScreenToPage();
  vWxDraw draw(*dc, true);
  const wxSize size = pageSize();
  // Even a list with nothing to print counts as one page, so the range reported by GetPageInfo()
  // stays valid. It is counted before printing begins, as the framework asks for the range after
  // this call.
  pages = std::max(1, list.countPrintPages(&draw, size.x, size.y));
}

void CLawListPrintout::GetPageInfo(int* minPage, int* maxPage, int* from, int* to) {
  *minPage = 1;
  *maxPage = pages;
  *from = 1;
  *to = pages;
}

bool CLawListPrintout::OnPrintPage(int page) {
  wxDC* dc = GetDC();
  if (!dc) return false;
  // The scale belongs to the DC, and a preview can supply a different one for each page, so it is
  // set again every time. Scale and page size must be obtained as in OnPreparePrinting(), or the
  // page breaks would not match the count.
  mapScreenToPage();
  vWxDraw draw(*dc, true);
  const wxSize size = pageSize();
  list.printPage(&draw, page, size.x, size.y);
  return true;
}

void CLawListPrintout::mapScreenToPage() {
  wxDC* dc = GetDC();
  int w = 0, h = 0;
  // The DC is used unchecked, so callers test GetDC() before they call this.
  dc->GetSize(&w, &h);
  if (w > 0 && h > 0) {
    MapScreenSizeToPage();
    return;
  }
  // A context without a size of its own (a PDF surface): its device units
  // are the page's pixels.
  int ppiScreenX = 96, ppiScreenY = 96, ppiPrinterX = 96, ppiPrinterY = 96;
  GetPPIScreen(&ppiScreenX, &ppiScreenY);
  GetPPIPrinter(&ppiPrinterX, &ppiPrinterY);
  if (ppiScreenX <= 0 || ppiScreenY <= 0) return;
  // At 600 dots per inch on the printer and 96 on the screen the scale is 6.25, so 96 logical
  // units cover 600 device units, one inch on both.
  dc->SetUserScale(double(ppiPrinterX) / ppiScreenX, double(ppiPrinterY) / ppiScreenY);
  dc->SetDeviceOrigin(0, 0);
}

wxSize CLawListPrintout::pageSize() {
  int ppiScreenX = 96, ppiScreenY = 96, ppiPrinterX = 96, ppiPrinterY = 96, w = 0, h = 0;
  GetPPIScreen(&ppiScreenX, &ppiScreenY);
  GetPPIPrinter(&ppiPrinterX, &ppiPrinterY);
  GetPageSizePixels(&w, &h);
  if (ppiPrinterX <= 0 || ppiPrinterY <= 0) return wxSize(w, h);
  // Multiplication comes first because this is integer arithmetic: 4960 pixels at 600 dots per
  // inch give 4960 * 96 / 600 = 793, while 96 / 600 alone would be 0. Fractions are dropped.
  return wxSize(w * ppiScreenX / ppiPrinterX, h * ppiScreenY / ppiPrinterY);
}

void CLawListView::printRows(bool preview) {
  if (preview) {
    // The first printout draws the preview and the second serves printing from it. The preview
    // owns and deletes both, which is why they are separate heap objects. They refer to the list
    // without owning it, so it must outlive them.
    auto* previewing = new wxPrintPreview(new CLawListPrintout(list, titleText()),
                                          new CLawListPrintout(list, titleText()));
    if (!previewing->IsOk()) {
      delete previewing;
      return;
    }
    // The preview frame takes the preview over and deletes it on closing, so only the failed case
    // above deletes it by hand.
    auto* frame = new wxPreviewFrame(previewing, wxGetTopLevelParent(this),
                                     wxString::FromUTF8("Просмотр печати"));
    frame->Initialize();
    frame->Show();
    return;
  }
  wxPrintDialogData data;
  // The rows printed are the marked ones: no "selection" choice.
  data.EnableSelection(false);
  wxPrinter printer(&data);
  CLawListPrintout printout(list, titleText());
  printer.Print(this, &printout, true);
}

// ------------------------------------------------------------ opener

CLawListView* vOpenListWindow(CMainFrame& frame, std::unique_ptr<CLawListDoc> document,
                              vListWindowServices services) {
  // The services are a copy, so filling the gaps from the frame does not change the caller's. The
  // settings are a plain pointer into the frame, which must therefore outlive the window.
  if (!services.settings) services.settings = &frame.settings();
  if (!services.boxes) services.boxes = frame.messageBoxes();
  // The parent window owns the view, and the returned pointer is only for use while the page is
  // open.
  auto* view = new CLawListView(frame.children(), std::move(document), std::move(services));
  frame.addChild(view, view->titleText());
  view->SetFocus();
  return view;
}

namespace {

CLawListDoc::Prompts listPrompts(const std::shared_ptr<vMessageBoxes>& boxes) {
  CLawListDoc::Prompts p;
  // Both lambdas keep a share of the boxes, so the document can go on asking for as long as it
  // lives. The pointer must not be null, as neither lambda checks it.
  p.warn = [boxes](const vString& text) { boxes->ask(text.c_str(), vMbOk | vMbIconExclamation); };
  // Yes and No, No the default button.
  p.askNo = [boxes](const vString& text) {
    return boxes->ask(text.c_str(), vMbYesNo | vMbIconQuestion | 0x100) == vIdYes;
  };
  return p;
}

} // namespace

void vInstallDocLists(CMainFrame& frame, const vListWindowServices& services) {
  // The frame's menu, toolbar and update events of the list's commands go
  // to the active list window.
  auto active = [&frame]() -> CLawListView* {
    wxAuiNotebook* book = frame.children();
    // The page is looked up at each event rather than remembered. A page of another kind, or no
    // page at all, gives null, and the handlers below then let the event pass to others.
    return book ? dynamic_cast<CLawListView*>(book->GetCurrentPage()) : nullptr;
  };
  frame.Bind(wxEVT_MENU, [active](wxCommandEvent& event) {
    const int32_t id = vCommandOfWindowId(event.GetId());
    CLawListView* view = active();
    if (!view || !CLawListView::knowsCommand(id)) {
      event.Skip();
      return;
    }
    // A known command is consumed here even if the list refuses it as disabled.
    view->runCommand(id);
  });
  frame.Bind(wxEVT_UPDATE_UI, [active](wxUpdateUIEvent& event) {
    const int32_t id = vCommandOfWindowId(event.GetId());
    CLawListView* view = active();
    if (!view || !CLawListView::knowsCommand(id)) {
      event.Skip();
      return;
    }
    event.Enable(view->isEnabled(id));
  });
  // "Новый список": an empty list of the current module in a new window.
  CMainFrame* main = &frame;
  frame.commands().table().registerHandler(cmNewList, [main](int32_t) {
    vInfoModule* current = vActiveModules().getCurrent();
    // With no current module there is nothing to attach the list to, and the command does nothing.
    if (!current) return;
    vOpenRequest request;
    request.kind = wkDocList;
    request.moduleId = uint16_t(current->getId());
    main->kinds().open(request);
  });
  // The opener runs long after this function has returned, so it captures the services by value;
  // the frame is held by reference and must outlive the registration.
  frame.kinds().registerKind(
      wkDocList, "Списки документов", [&frame, services](const vOpenRequest& request) {
        const std::shared_ptr<vMessageBoxes> boxes =
            services.boxes ? services.boxes : frame.messageBoxes();
        auto document = std::make_unique<CLawListDoc>(listPrompts(boxes));
        vString error;
        // The document is filled before a window exists: on failure the error is shown, the
        // document is freed on return and no empty page is left behind.
        if (!vFillListDocument(*document, request, vActiveModules().getCurrent(), error)) {
          boxes->ask(error.c_str(), vMbOk | vMbIconError);
          return false;
        }
        vOpenListWindow(frame, std::move(document), services);
        return true;
      });
}
