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
#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "foundation/vcodepage.h"
#include "foundation/vstream.h"
#include "docwindows/vwxdocservices.h"
#include "docwindows/vdocstyles.h"
#include "docwindows/vtextfind.h"
#include "docwindows/vwxdocwindow.h"
#include "docwindows/vwxfinddialogs.h"
#include "lists/vdoclistdescriptor.h"
#include "lists/vlistclipboard.h"
#include "docwindows/vdocservices.h"
#include "lists/vlistdocument.h"
#include "lists/vlistexport.h"
#include "lists/vlistmarks.h"
#include "lists/vsmarcer.h"
#include "lists/vsmarcerfiling.h"
#include "protocol/vsprotocol.h"
#include "searchforms/vqueryhistory.h"
#include "lists/vsmarceritem.h"
#include "lists/vwxlistdialogs.h"
#include "foundation/vprm.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "shell/vcommandtable.h"
#include "shell/vmessagebox.h"
#include "shell/vshortcuts.h"
#include "shell/vwxdatetime.h"
#include "shell/vwxcommands.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxstatusbar.h"
#include "storage/vscard.h"
#include "view/vviewsettings.h"
#include "view/vwxdraw.h"
#include "view/vwxtext.h"

namespace {

// The field of the main status bar the list's text goes to.
constexpr int kStatusField = 2;

// The letter of a Ctrl shortcut in any keyboard layout: the Latin letter, or
// the Latin letter of the key's position for a layout without one.
int latinLetter(const wxKeyEvent& event) {
  const int code = event.GetKeyCode();
  if (code >= 'A' && code <= 'Z') return code;
  if (code >= 'a' && code <= 'z') return code - 'a' + 'A';
  const int32_t byPosition = vKeyOfScanCode(event.GetRawKeyFlags());
  return byPosition >= 'A' && byPosition <= 'Z' ? byPosition : 0;
}

} // namespace

CLawListView::CLawListView(wxWindow* parent, std::unique_ptr<CLawListDoc> document)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
               wxVSCROLL | wxALWAYS_SHOW_SB | wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE, "doclist"),
      doc(std::move(document)),
      sortTimer(this) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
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
  for (const wxEventTypeTag<wxScrollWinEvent>& type :
       {wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM, wxEVT_SCROLLWIN_LINEUP,
        wxEVT_SCROLLWIN_LINEDOWN, wxEVT_SCROLLWIN_PAGEUP, wxEVT_SCROLLWIN_PAGEDOWN,
        wxEVT_SCROLLWIN_THUMBTRACK, wxEVT_SCROLLWIN_THUMBRELEASE})
    Bind(type, &CLawListView::onScroll, this);
  SetScrollbar(wxVERTICAL, 0, 1, 1);
  list.setDescriptor(doc->descriptor());
  if (const char* event = list.listEventName()) AssistantEvent(event, this);
}

CLawListView::~CLawListView() {
  // No answer may reach the window once it goes.
  list.stopSort();
  cancelWindowRequests(this);
  if (vSearchQuery* q = query()) {
    q->detach();
    q->cancel();
  }
  list.setDescriptor(nullptr);
  measure.reset();
  measureDc.reset();
}

wxString CLawListView::titleText() const {
  if (!doc->title().isEmpty()) return vWxFromCp(doc->title());
  return wxString::FromUTF8("Список документов");
}

std::unique_ptr<vsMarcerItem> CLawListView::makeBookmark() {
  const vDocListDescriptor* shown = list.descriptor();
  if (!shown) return nullptr;
  // A list file is N and then the descriptor's stored form.
  const std::vector<uint8_t> bytes = vListFileBytes(*shown, false);
  if (bytes.size() <= 4) return nullptr;
  auto stored = std::make_unique<vsMarcerDescriptor>(vsMarcerDescriptor::classDocList);
  vMemStream m(uint32_t(bytes.size()) + 16, 1024);
  m.writeBlock(bytes.data() + 4, uint32_t(bytes.size() - 4));
  m.seek(0);
  if (!stored->get(&m)) return nullptr;
  auto item = std::make_unique<vsListMarcer>(std::string(), std::move(stored));
  if (!vsNameBookmark(*item, listName()))
    vsNameBookmark(*item, vString(vToCp1251("Список").c_str()));
  return item;
}

vString CLawListView::listName() const {
  return doc->title().isEmpty() ? vString(vToCp1251("Список документов").c_str()) : doc->title();
}

bool CLawListView::listDocuments(vString& name, vDocSet& all, vDocSet& current, vDocSet& selected) {
  vDocSet* set = list.content();
  if (!set) return false;
  name = listName();
  all = *set;
  current = vDocSet(-1);
  if (CLawListRow* row = list.findRow(list.currentRow()))
    current.add(row->moduleId, int32_t(row->docNo));
  selected = *list.markedSet();
  return true;
}

// ----------------------------------------------------------- list host

vDrawContext* CLawListView::measureContext() {
  return measure.get();
}

int32_t CLawListView::clientWidth() {
  const int w = GetClientSize().GetWidth();
  return w > 40 ? w : 600;
}

int32_t CLawListView::clientHeight() {
  const int h = GetClientSize().GetHeight();
  return h > 0 ? h : 400;
}

void CLawListView::setScrollBar(int32_t last, int32_t position) {
  SetScrollbar(wxVERTICAL, position, 1, last + 1);
}

void CLawListView::invalidate(bool now) {
  Refresh(false);
  if (now && IsShownOnScreen()) Update();
  showStatus();
}

bool CLawListView::sendRequest(vDocListDescriptor* d, uint8_t code, vPrmList* request,
                               int32_t flags) {
  if (!d) {
    delete request;
    return false;
  }
  return d->request(code, request, this, flags);
}

bool CLawListView::isWaiting() {
  vSearchQuery* q = query();
  return isWindowWaiting(this) || (q && q->isWaiting());
}

vSearchQuery* CLawListView::query() const {
  const vDocListDescriptor* shown = list.descriptor();
  return shown ? shown->query.get() : nullptr;
}

bool CLawListView::stepQuery(bool forward) {
  vSearchQuery* q = query();
  if (!q) return false;
  return forward ? q->next(this) : q->back(this);
}

void CLawListView::onQueryNotify(uint32_t code) {
  vSearchQuery* q = query();
  vDocListDescriptor* shown = list.descriptor();
  if (!q || !shown || code == 0) return;
  std::unique_ptr<vDocSet> set = q->copyResultSet();
  if (!set) return;
  // The list shows the portion now: its rows are read again from the top.
  list.setDescriptor(nullptr);
  shown->setContent(set.release());
  list.setDescriptor(shown);
  Refresh();
  showStatus();
}

void CLawListView::cancelRequests() {
  cancelWindowRequests(this);
}

bool CLawListView::askYesNo(const vString& text) {
  return AfxMessageBoxEx(text.c_str(), vMbYesNo | vMbIconQuestion) == vIdYes;
}

bool CLawListView::inProcess(vInfoModule* module) {
  return module && module->isLocal();
}

bool CLawListView::isRemote(vInfoModule* module) {
  return module && !module->isLocal();
}

vLogFont CLawListView::listFont() {
  if (CMainFrame* frame = CMainFrame::instance())
    if (frame->settings().docListFont.faceName[0] != 0) return frame->settings().docListFont;
  return vListHost::listFont();
}

vColour CLawListView::listColour() {
  if (CMainFrame* frame = CMainFrame::instance()) return frame->settings().docListColor;
  return 0;
}

void CLawListView::openCurrentText() {
  openDocument(lsText);
}

vInfoModule* CLawListView::rowModule(const CLawListRow& row) {
  if (vInfoModule* m = vActiveModules().findById(row.moduleId)) return m;
  vInfoModule* own = list.module();
  return own && int32_t(own->getId()) == row.moduleId ? own : nullptr;
}

// Through the test's opener, else the frame's window kinds: a window is made
// from the frame's own turn, not inside the key's or the command's.
bool CLawListView::openRequest(const vOpenRequest& request) {
  if (opener) return opener(request);
  CallAfter([request] {
    if (CMainFrame* f = CMainFrame::instance()) f->kinds().open(request);
  });
  return true;
}

bool CLawListView::openDocument(uint8_t kind) {
  if (kind == lsText && isWaiting()) return false;
  CLawListRow* row = list.findRow(list.currentRow());
  if (!row || row->docNo == 0) return false;
  vInfoModule* m = rowModule(*row);
  if (!m) return false;
  // A module that shows a document's original file in place of its text:
  // the first attachment, when it is the original ("BODY").
  if (kind == lsText && m->getShowOriginal()) {
    vString name, file;
    if (vsSplitBodyRef(row->attachments.c_str(), name, file))
      return list.openAttachment(CLawListRenderer::attachmentCommandFirst);
  }
  vWordListCondition words(1, 4);
  list.collectSearchWords(words, false);
  std::unique_ptr<vViewDescriptor> d = vListRowDescriptor(m, kind, row->docNo, &words);
  if (!d) return false;
  vOpenRequest request;
  request.kind = wkText;
  request.moduleId = uint16_t(row->moduleId);
  request.documentNumber = row->docNo;
  request.payload = vBoxDescriptor(std::move(d));
  return openRequest(request);
}

bool CLawListView::editDocument(uint8_t kind) {
  CLawListRow* row = list.findRow(list.currentRow());
  if (!row || row->docNo == 0) return false;
  std::unique_ptr<vViewDescriptor> d = vListEditDescriptor(rowModule(*row), kind, row->docNo);
  if (!d) return false;
  vOpenRequest request;
  request.kind = wkStoredDocument;
  request.moduleId = uint16_t(row->moduleId);
  request.documentNumber = row->docNo;
  request.payload = vBoxDescriptor(std::move(d));
  return openRequest(request);
}

bool CLawListView::editCards() {
  CLawListRow* row = list.firstLoadedRow();
  vDocSet* set = list.content();
  if (!row || !set) return false;
  std::unique_ptr<vViewDescriptor> d = vListGroupCardDescriptor(rowModule(*row), *set);
  if (!d) return false;
  vOpenRequest request;
  request.kind = wkStoredDocument;
  request.moduleId = uint16_t(row->moduleId);
  request.payload = vBoxDescriptor(std::move(d));
  return openRequest(request);
}

bool CLawListView::offerLink() {
  CLawListRow* row = list.findRow(list.currentRow());
  if (!row || row->docNo == 0) return false;
  return vOfferLinkEverywhere(row->linkText(), -1);
}

void CLawListView::showDocumentModule() {
  CLawListRow* row = list.findRow(list.currentRow());
  vInfoModule* m = row ? rowModule(*row) : nullptr;
  if (!m) return;
  CDocModuleDlg dialog(this, m, int32_t(row->docNo));
  dialog.ShowModal();
}

bool CLawListView::searchInList() {
  vDocSet* set = list.content();
  if (!set || set->getCount() == 0) return false;
  const int32_t first = set->firstModule();
  vInfoModule* m = vActiveModules().findById(first);
  if (!m && list.module() && int32_t(list.module()->getId()) == first) m = list.module();
  if (!m) return false;
  auto criteria = vListSearchCriteria(*set, listName(), [](int32_t id) {
    vInfoModule* other = vActiveModules().findById(id);
    return other ? other->getName() : vString();
  });
  vOpenRequest request;
  request.kind = wkSearch;
  request.moduleId = uint16_t(first);
  request.payload = std::shared_ptr<vPrmList>(criteria.release());
  return openRequest(request);
}

bool CLawListView::wordSearch() {
  vDocSet* set = list.content();
  vInfoModule* m = list.module();
  if (!set || set->count() == 0 || !m || isWaiting()) return false;
  // The session's options without their words, with the list's words.
  vWordListCondition& session = vTextFind().find;
  vWordListCondition words(session);
  list.collectSearchWords(words, false);
  if (!(askWords ? askWords(words) : vRunWordSearchDialog(this, words, 326))) return false;
  vListWordSearch target =
      vListWordSearchTarget(m, *set, words, int32_t(vDocColour(vViewSettings::findWord)));
  vOpenRequest request;
  request.moduleId = uint16_t(m->getId());
  if (target.lines) {
    request.kind = wkText;
    request.payload = vBoxDescriptor(std::move(target.lines));
  } else if (target.documents) {
    request.kind = wkDocList;
    request.payload = std::shared_ptr<vDocListDescriptor>(target.documents.release());
  } else {
    return false;
  }
  return openRequest(request);
}

bool CLawListView::markDocument(int32_t mark) {
  CLawListRow* row = list.findRow(list.currentRow());
  if (!row || row->docNo == 0) return false;
  vInfoModule* m = rowModule(*row);
  if (!m) return false;
  auto* params = new vPrmList;
  params->add(new vPrm(int32_t(row->docNo)));
  params->add(new vPrm(int32_t(mark)));
  return m->request(lrDocMark, params, this, 0);
}

void CLawListView::closeList() {
  if (list.sortRunning()) {
    // Escape while the list is sorted stops the sort, not the window.
    list.stopSort();
    return;
  }
  if (closing) return;
  if (doc->isModified()) {
    const int32_t answer =
        AfxMessageBoxEx(vToCp1251("Сохранить изменения в списке документов?").c_str(),
                        vMbYesNoCancel | vMbIconQuestion);
    if (answer == vIdCancel) return;
    if (answer == vIdYes && !saveList(doc->path().empty())) return;
  }
  closing = true;
  CallAfter([this] {
    if (auto* book = dynamic_cast<wxAuiNotebook*>(GetParent())) {
      const int page = book->GetPageIndex(this);
      if (page != wxNOT_FOUND) {
        book->DeletePage(size_t(page));
        return;
      }
    }
    Destroy();
  });
}

// ---------------------------------------------------------- answers

void CLawListView::onNotify(uint32_t code, const void* value) {
  const auto* item = static_cast<const vPrm*>(value);
  // A word search inside a list reports its percentage between its rows.
  if (code == lrWordSearch && item && item->getType() == vPrm::typeInt)
    if (CMainFrame* frame = CMainFrame::instance(); frame && frame->statusBar())
      frame->statusBar()->showProgress(std::clamp(item->getInt(), 0, 100), 100);
  list.onAnswer(code, item);
  if (!value && CMainFrame::instance() && CMainFrame::instance()->statusBar())
    CMainFrame::instance()->statusBar()->endProgress();
  if (code == lrSort && value == nullptr) sortTimer.Stop();
  showStatus();
}

void CLawListView::listFilled(const char* event) {
  AssistantEvent(event, this);
}

void CLawListView::selectionChanged(bool anySelected) {
  if (anySelected)
    AssistantEvent("DocListSelected", this);
  else
    AssistantIdleEvent("DocListSelected", this);
}

void CLawListView::onStopCommand() {
  stopList();
}

void CLawListView::onTimer(wxTimerEvent&) {
  const vListSortProgress* p = list.sortProgress();
  CMainFrame* frame = CMainFrame::instance();
  if (!p || !frame || !frame->statusBar()) {
    sortTimer.Stop();
    return;
  }
  frame->statusBar()->showProgress(p->done.load(), std::max(1, p->total.load()));
}

void CLawListView::showStatus() {
  CMainFrame* frame = CMainFrame::instance();
  if (!frame || !frame->statusBar() || !HasFocus() || isWaiting()) return;
  const wxString text = statusText();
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
  list.relayoutRows();
  Refresh(false);
  event.Skip();
}

void CLawListView::onScroll(wxScrollWinEvent& event) {
  const wxEventType type = event.GetEventType();
  if (type == wxEVT_SCROLLWIN_LINEUP) {
    if (list.firstVisibleRow() >= 0) list.setTopRow(list.topRow() - 1);
  } else if (type == wxEVT_SCROLLWIN_LINEDOWN) {
    if (list.lastVisibleRow() >= 0) list.setTopRow(list.topRow() + 1);
  } else if (type == wxEVT_SCROLLWIN_PAGEUP) {
    const int32_t first = list.firstVisibleRow();
    if (first >= 0) list.scrollRowToBottom(first);
  } else if (type == wxEVT_SCROLLWIN_PAGEDOWN) {
    const int32_t last = list.lastVisibleRow();
    if (last >= 0) list.scrollToRow(last);
  } else if (type == wxEVT_SCROLLWIN_THUMBRELEASE) {
    list.scrollToRow(event.GetPosition());
  } else if (type == wxEVT_SCROLLWIN_TOP) {
    list.scrollToRow(0);
  } else if (type == wxEVT_SCROLLWIN_BOTTOM) {
    list.scrollRowToBottom(list.rowCount() - 1);
  }
  // Thumb tracking does not scroll: the rows would be asked for on the way.
  SetScrollPos(wxVERTICAL, list.topRow());
}

void CLawListView::onWheel(wxMouseEvent& event) {
  list.onKey(event.GetWheelRotation() > 0 ? lkUp : lkDown, false);
}

void CLawListView::onLeftDown(wxMouseEvent& event) {
  SetFocus();
  uint32_t flags = lmLeft;
  if (event.ShiftDown()) flags |= lmShift;
  if (event.ControlDown()) flags |= lmControl;
  list.onMouse(event.GetX(), event.GetY(), flags);
  // A press on the attachment icon: the row's attachments as a menu under
  // the icon.
  vRect icon;
  if (!(flags & (lmShift | lmControl)) && list.attachmentIconAt(event.GetX(), event.GetY(), &icon))
    showAttachmentMenu(wxPoint(icon.left, icon.bottom));
  showStatus();
}

void CLawListView::onRightDown(wxMouseEvent& event) {
  SetFocus();
  const int32_t row = list.rowAtPoint(event.GetY());
  if (row >= 0) list.setCurrentRow(row);
  showContextMenu(event.GetPosition());
}

void CLawListView::onDoubleClick(wxMouseEvent&) {
  runCommand(lcText);
}

void CLawListView::onKeyDown(wxKeyEvent& event) {
  const int code = event.GetKeyCode();
  const bool ctrl = event.ControlDown();
  const bool shift = event.ShiftDown();
  if (code == WXK_F10 && shift) {
    showContextMenu(wxPoint(5, 5));
    return;
  }
  if (code == WXK_F9 && ctrl && !shift && !event.AltDown()) {
    runCommand(lcLinkHere);
    return;
  }
  if (code == WXK_F4 && !shift && !ctrl && !event.AltDown()) {
    runCommand(lcEditDocument);
    return;
  }
  if (event.AltDown() && !ctrl && latinLetter(event) == 'G') {
    runCommand(lcGoTo);
    return;
  }
  if (event.AltDown() && !ctrl && latinLetter(event) == 'I') {
    runCommand(lcDocModule);
    return;
  }
  if (event.AltDown() && !ctrl && latinLetter(event) == 'S') {
    runCommand(lcSort);
    return;
  }
  if (ctrl && !shift) {
    switch (latinLetter(event)) {
      case 'A':
        runCommand(lcSelectAll);
        return;
      case 'C':
        runCommand(lcCopy);
        return;
      case 'V':
        runCommand(lcPaste);
        return;
      case 'X':
        runCommand(lcCut);
        return;
      case 'S':
        runCommand(lcSave);
        return;
      case 'P':
        runCommand(lcPrint);
        return;
      case 'T':
        runCommand(lcWordSearch);
        return;
      case 'E':
        runCommand(lcExport);
        return;
      default:
        break;
    }
  }
  int32_t key = 0;
  switch (code) {
    case WXK_ESCAPE:
      key = lkEscape;
      break;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
      runCommand(lcText);
      return;
    case WXK_SPACE:
      key = lkSpace;
      break;
    case WXK_PAGEUP:
    case WXK_NUMPAD_PAGEUP:
      key = lkPageUp;
      break;
    case WXK_PAGEDOWN:
    case WXK_NUMPAD_PAGEDOWN:
      key = lkPageDown;
      break;
    case WXK_END:
    case WXK_NUMPAD_END:
      key = lkEnd;
      break;
    case WXK_HOME:
    case WXK_NUMPAD_HOME:
      key = lkHome;
      break;
    case WXK_UP:
    case WXK_NUMPAD_UP:
      key = lkUp;
      break;
    case WXK_DOWN:
    case WXK_NUMPAD_DOWN:
      key = lkDown;
      break;
    case WXK_INSERT:
    case WXK_NUMPAD_INSERT:
      if (ctrl)
        runCommand(lcCopy);
      else if (shift)
        runCommand(lcPaste);
      else
        runCommand(lcToggle);
      return;
    case WXK_DELETE:
    case WXK_NUMPAD_DELETE:
      runCommand(shift ? lcCut : lcRemove);
      return;
    case WXK_F2:
      runCommand(lcSave);
      return;
    case WXK_F4:
    case WXK_F5:
      if (shift && !ctrl) {
        runCommand(code == WXK_F4 ? lcDocMark1 : lcDocMark2);
        return;
      }
      break;
    default:
      break;
  }
  if (key == 0 || list.onKey(key, ctrl) == 0) event.Skip();
  showStatus();
}

// ---------------------------------------------------------- commands

bool CLawListView::isEnabled(int32_t id) {
  const bool waiting = isWaiting();
  const bool loaded = list.loadedCount() > 0;
  CLawListRow* row = list.findRow(list.currentRow());
  switch (id) {
    case lcToggle:
    case lcCopy:
      return loaded;
    case lcSelectAll:
      return !waiting && loaded;
    case lcUnselectAll:
      return list.selectedCount() > 0;
    case lcCut:
      return !waiting && loaded;
    case lcPaste:
      return !waiting && list.content() && canPaste();
    case lcRemove:
      return !waiting && list.rowCount() > 0;
    case lcText:
      return !waiting && row && row->hasProperty(5);
    case lcCard:
      return !waiting && row && row->hasProperty(2);
    case lcContents:
      return !waiting && row && row->hasProperty(1);
    case lcSort:
      return !waiting && loaded && list.module();
    case lcRefresh:
      return !waiting;
    case lcStop:
      return waiting || list.sortRunning();
    case lcSave:
    case lcSaveAs:
      return loaded || list.rowCount() == 0;
    case lcEditDocument:
    case lcEditCard:
      return !waiting && editableCurrentRow();
    case lcLinkHere:
      return loaded;
    case lcEditCards:
      return !waiting && !doc->hasSeveralModules() && list.everyLoadedRowHas(vsRightEdit);
    case lcMarkModify:
    case lcMarkRemove:
      return !waiting && editableCurrentRow();
    case lcSearchInList:
      return !waiting && loaded;
    case lcWordSearch:
      return !waiting && list.module() && list.rowCount() > 0;
    case lcDocMark1:
    case lcDocMark2:
      return true;
    case lcDocModule: {
      CLawListRow* row = list.findRow(list.currentRow());
      return row && row->docNo != 0 && rowModule(*row) != nullptr;
    }
    case lcPrint:
    case lcPreview:
    case lcGoTo:
      return !waiting && loaded;
    case lcQueryForward: {
      vSearchQuery* q = query();
      return !waiting && loaded && q && q->hasNext();
    }
    case lcQueryBack: {
      // Also from a portion that holds no document: the way back stays
      // open from an empty list.
      vSearchQuery* q = query();
      return !waiting && q && q->hasBack();
    }
    case lcExport:
    case lcGroup: {
      vInfoModule* m = list.module();
      const std::vector<CLawListRow*> marked = list.markedRows();
      if (waiting || !m) return false;
      return id == lcExport ? vListMayExport(m->canCopy(), loaded, marked)
                            : vListMayGroup(m->canCopy(), loaded, marked, list.content());
    }
    default:
      return id >= CLawListRenderer::attachmentCommandFirst &&
             id <= CLawListRenderer::attachmentCommandLast;
  }
}

bool CLawListView::knowsCommand(int32_t id) {
  switch (id) {
    case lcToggle:
    case lcSelectAll:
    case lcUnselectAll:
    case lcCopy:
    case lcCut:
    case lcPaste:
    case lcRemove:
    case lcText:
    case lcCard:
    case lcContents:
    case lcSort:
    case lcRefresh:
    case lcStop:
    case lcSave:
    case lcSaveAs:
    case lcGoTo:
    case lcPrint:
    case lcPreview:
    case lcMarkModify:
    case lcMarkRemove:
    case lcSearchInList:
    case lcDocMark1:
    case lcDocMark2:
    case lcDocModule:
    case lcEditDocument:
    case lcEditCard:
    case lcEditCards:
    case lcLinkHere:
    case lcWordSearch:
    case lcExport:
    case lcGroup:
    case lcQueryBack:
    case lcQueryForward:
      return true;
    default:
      return false;
  }
}

bool CLawListView::runCommand(int32_t id) {
  if (!isEnabled(id)) return false;
  switch (id) {
    case lcToggle:
      list.toggleSelection(list.currentRow());
      list.onKey(lkDown, false);
      break;
    case lcSelectAll:
      list.selectAll(true);
      break;
    case lcUnselectAll:
      list.selectAll(false);
      break;
    case lcCopy:
      copyRows();
      break;
    case lcCut:
      copyRows();
      list.removeSelectedRows();
      break;
    case lcPaste:
      pasteRows();
      break;
    case lcRemove:
      list.removeSelectedRows();
      break;
    case lcText:
      openDocument(lsText);
      break;
    case lcCard:
      openDocument(lsCard);
      break;
    case lcContents:
      openDocument(lsContents);
      break;
    case lcSort:
      sortList();
      break;
    case lcRefresh:
      list.refresh();
      break;
    case lcStop:
      stopList();
      break;
    case lcSave:
      saveList(doc->path().empty());
      break;
    case lcSaveAs:
      saveList(true);
      break;
    case lcEditDocument:
      editDocument(lsText);
      break;
    case lcEditCard:
      editDocument(lsCard);
      break;
    case lcEditCards:
      editCards();
      break;
    case lcLinkHere:
      offerLink();
      break;
    case lcMarkModify:
      markRows(mkModify);
      break;
    case lcMarkRemove:
      markRows(mkRemove);
      break;
    case lcGoTo:
      goToRow();
      break;
    case lcSearchInList:
      searchInList();
      break;
    case lcWordSearch:
      wordSearch();
      break;
    case lcDocMark1:
      markDocument(1);
      break;
    case lcDocMark2:
      markDocument(2);
      break;
    case lcDocModule:
      showDocumentModule();
      break;
    case lcPrint:
      printRows(false);
      break;
    case lcPreview:
      printRows(true);
      break;
    case lcExport:
      exportRows(false);
      break;
    case lcGroup:
      exportRows(true);
      break;
    case lcQueryBack:
    case lcQueryForward:
      stepQuery(id == lcQueryForward);
      break;
    default:
      if (id < CLawListRenderer::attachmentCommandFirst ||
          id > CLawListRenderer::attachmentCommandLast)
        return false;
      list.openAttachment(id);
      break;
  }
  showStatus();
  return true;
}

bool CLawListView::showAttachmentMenu(const wxPoint& at) {
  CLawListRow* row = list.findRow(list.currentRow());
  vInfoModule* m = row ? rowModule(*row) : nullptr;
  if (!m || !m->canAttach()) return false;
  const std::vector<vListAttachment> pairs = vListAttachments(row->attachments);
  if (pairs.empty()) return false;
  wxMenu menu;
  for (size_t i = 0; i < pairs.size() && i <= size_t(CLawListRenderer::attachmentCommandLast -
                                                     CLawListRenderer::attachmentCommandFirst);
       ++i)
    menu.Append(CLawListRenderer::attachmentCommandFirst + int(i), vWxFromCp(pairs[i].file));
  if (popup) {
    popup(menu, at);
    return true;
  }
  const int chosen = GetPopupMenuSelectionFromUser(menu, at);
  if (chosen != wxID_NONE) runCommand(chosen);
  return true;
}

void CLawListView::onMenu(wxCommandEvent& event) {
  if (!runCommand(vCommandOfWindowId(event.GetId()))) event.Skip();
}

void CLawListView::showContextMenu(const wxPoint& at) {
  wxMenu menu;
  auto add = [&](wxMenu& m, int32_t id, const char* text) {
    const int item = vWindowIdOfCommand(id);
    m.Append(item, wxString::FromUTF8(text));
    m.Enable(item, isEnabled(id));
  };
  add(menu, lcToggle, "Выделить/Снять выделение\tIns");
  menu.AppendSeparator();
  add(menu, lcCut, "Вырезать\tCtrl+X");
  add(menu, lcCopy, "Копировать\tCtrl+C");
  add(menu, lcPaste, "Вставить\tCtrl+V");
  add(menu, lcRemove, "Удалить из списка\tDel");
  menu.AppendSeparator();
  auto* show = new wxMenu;
  add(*show, lcText, "&Текст");
  add(*show, lcCard, "&Карта");
  add(*show, lcContents, "&Оглавление");
  menu.AppendSubMenu(show, wxString::FromUTF8("Показать документ"));
  add(menu, lcEditDocument, "Редактировать документ\tF4");
  add(menu, lcEditCards, "Редактировать карты");
  add(menu, lcLinkHere, "Указать для ссылки\tCtrl+F9");
  menu.AppendSeparator();
  add(menu, lcSelectAll, "Выделить все\tCtrl+A");
  add(menu, lcUnselectAll, "Отменить выделение всех");
  add(menu, lcSort, "Сортировка\tAlt+S");
  add(menu, lcSearchInList, "Поиск в списке");
  add(menu, lcWordSearch, "Поиск словосо&четаний\tCtrl+T");
  auto* mark = new wxMenu;
  add(*mark, lcMarkModify, "модификации");
  add(*mark, lcMarkRemove, "удаления");
  menu.AppendSubMenu(mark, wxString::FromUTF8("Отметить для ..."));
  add(menu, lcRefresh, "Обновить");
  add(menu, lcStop, "Стоп");
  menu.AppendSeparator();
  add(menu, lcSave, "&Сохранить\tCtrl+S");
  add(menu, lcSaveAs, "Сохранить &как...");
  add(menu, lcPrint, "&Печать...\tCtrl+P");
  add(menu, lcPreview, "Просмотр п&ечати");
  if (popup)
    popup(menu, at);
  else
    PopupMenu(&menu, at);
}

void CLawListView::copyRows() {
  const std::vector<CLawListRow*> rows = list.markedRows();
  if (rows.empty() || !wxTheClipboard->Open()) return;
  auto* all = new wxDataObjectComposite;
  const vString text = list.markedText();
  all->Add(new wxTextDataObject(vWxFromCp(text)), true);
  const std::string rtf = vListRowsRtf(rows);
  auto* rtfData = new wxCustomDataObject(wxDataFormat("text/rtf"));
  rtfData->SetData(rtf.size(), rtf.data());
  all->Add(rtfData);
  const std::string html = vListRowsHtml(rows);
  auto* htmlData = new wxCustomDataObject(wxDataFormat("HTML Vestorin Format"));
  htmlData->SetData(html.size(), html.data());
  all->Add(htmlData);
  if (std::unique_ptr<vDocSet> set = list.markedSet()) {
    const std::vector<uint8_t> bytes = vListSetBytes(*set);
    auto* setData = new wxCustomDataObject(wxDataFormat(vdlFormatName()));
    setData->SetData(bytes.size(), bytes.data());
    all->Add(setData);
  }
  wxTheClipboard->SetData(all);
  wxTheClipboard->Close();
}

bool CLawListView::canPaste() {
  if (!wxTheClipboard->Open()) return false;
  const bool has = wxTheClipboard->IsSupported(wxDataFormat(vdlFormatName()));
  wxTheClipboard->Close();
  return has;
}

bool CLawListView::pasteRows() {
  if (!wxTheClipboard->Open()) return false;
  wxCustomDataObject data{wxDataFormat(vdlFormatName())};
  const bool got = wxTheClipboard->GetData(data);
  wxTheClipboard->Close();
  if (!got) return false;
  vDocSet set(-1);
  if (!vReadListSet(static_cast<const uint8_t*>(data.GetData()), data.GetSize(), set)) return false;
  return list.pasteSet(set);
}

void CLawListView::sortList() {
  vInfoModule* module = list.module();
  if (!module) return;
  vsSortSpec copy(module->getSortSpec());
  std::vector<vSortField> fields = vSortFieldsOf(module);
  CSortParamsDlg dialog(this, fields, copy);
  if (dialog.ShowModal() != wxID_OK) return;
  module->getSortSpec() = copy;
  list.requestSortOrder();
  if (list.sortRunning()) sortTimer.Start(200);
}

bool CLawListView::editableCurrentRow() {
  CLawListRow* row = list.findRow(list.currentRow());
  if (!row || row->docNo == 0) return false;
  vInfoModule* m = vActiveModules().findById(row->moduleId);
  if (!m)
    m = list.module() && int32_t(list.module()->getId()) == row->moduleId ? list.module() : nullptr;
  return m && m->canWrite() && !m->getSourceFolder().isEmpty() && row->hasProperty(vsRightEdit);
}

void CLawListView::markRows(int32_t kind) {
  vInfoModule* m = list.module();
  if (!m) return;
  std::vector<std::pair<int32_t, uint32_t>> documents;
  for (CLawListRow* row : list.markedRows()) documents.emplace_back(row->moduleId, row->docNo);
  const std::string login = m->getDataSource() ? m->getDataSource()->getLogin().c_str() : "";
  vStatus status;
  if (!vMarkDocuments(m->getDbPath().c_str(), vMarkKind(kind), documents, login, status)) {
    vString text;
    status.getErrorText(text);
    AfxMessageBoxEx(text.c_str(), vMbOk | vMbIconError);
  }
}

void CLawListView::goToRow() {
  vString number;
  CInputDataDlg dialog(this, wxString::FromUTF8("Номер документа в списке"), "", &number, 6, false);
  if (dialog.ShowModal() != wxID_OK) return;
  list.setCurrentRow(int32_t(atol(number.c_str())) - 1);
}

void CLawListView::stopList() {
  list.stopSort();
  cancelWindowRequests(this);
  list.stop();
}

bool CLawListView::saveList(bool askPath) {
  std::string path = doc->path();
  if (askPath || path.empty()) {
    wxFileDialog dialog(this, wxString::FromUTF8("Сохранить как"), "",
                        path.empty() ? wxString::FromUTF8(doc->proposedFileName()) : wxString(),
                        wxString::FromUTF8(vListFileFilter()), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK) return false;
    path = dialog.GetPath().utf8_string();
  }
  if (!doc->save(path)) {
    if (doc->status().isError()) {
      vString text;
      doc->status().getErrorText(text);
      AfxMessageBoxEx(text.c_str(), vMbOk | vMbIconError);
    }
    return false;
  }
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
  mapScreenToPage();
  vWxDraw draw(*dc, true);
  const wxSize size = pageSize();
  list.printPage(&draw, page, size.x, size.y);
  return true;
}

void CLawListPrintout::mapScreenToPage() {
  wxDC* dc = GetDC();
  int w = 0, h = 0;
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
  dc->SetUserScale(double(ppiPrinterX) / ppiScreenX, double(ppiPrinterY) / ppiScreenY);
  dc->SetDeviceOrigin(0, 0);
}

wxSize CLawListPrintout::pageSize() {
  int ppiScreenX = 96, ppiScreenY = 96, ppiPrinterX = 96, ppiPrinterY = 96, w = 0, h = 0;
  GetPPIScreen(&ppiScreenX, &ppiScreenY);
  GetPPIPrinter(&ppiPrinterX, &ppiPrinterY);
  GetPageSizePixels(&w, &h);
  if (ppiPrinterX <= 0 || ppiPrinterY <= 0) return wxSize(w, h);
  return wxSize(w * ppiScreenX / ppiPrinterX, h * ppiScreenY / ppiPrinterY);
}

void CLawListView::printRows(bool preview) {
  if (preview) {
    auto* previewing = new wxPrintPreview(new CLawListPrintout(list, titleText()),
                                          new CLawListPrintout(list, titleText()));
    if (!previewing->IsOk()) {
      delete previewing;
      return;
    }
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

CLawListView* vOpenListWindow(CMainFrame& frame, std::unique_ptr<CLawListDoc> document) {
  auto* view = new CLawListView(frame.children(), std::move(document));
  frame.addChild(view, view->titleText());
  view->SetFocus();
  return view;
}

std::unique_ptr<vDocListDescriptor> vListOfFoundDocuments(const vFoundDocuments& found) {
  vInfoModule* module = vActiveModules().findById(uint16_t(found.moduleId));
  auto descriptor = std::make_unique<vDocListDescriptor>(
      module, found.requestCode, found.request ? new vPrmList(found.request.get()) : new vPrmList);
  descriptor->setContent(new vDocSet(found.documents.get()));
  if (found.query) descriptor->query = std::make_unique<vSearchQuery>(*found.query);
  return descriptor;
}

namespace {

CLawListDoc::Prompts listPrompts() {
  CLawListDoc::Prompts p;
  p.warn = [](const vString& text) { AfxMessageBoxEx(text.c_str(), vMbOk | vMbIconExclamation); };
  // Yes and No, No the default button.
  p.askNo = [](const vString& text) {
    return AfxMessageBoxEx(text.c_str(), vMbYesNo | vMbIconQuestion | 0x100) == vIdYes;
  };
  return p;
}

} // namespace

void vInstallDocLists(CMainFrame& frame) {
  // Every search of a search window goes to the bookmark store's query
  // history.
  vSetQueryHistorySink(
      [](int32_t moduleId, uint8_t kind, std::unique_ptr<vPrmList> criteria, const vString& name) {
        vsMarcer* store = vsMarcer::instance();
        if (!store) return;
        if (std::unique_ptr<vsMarcerItem> item =
                vsMakeQueryBookmark(moduleId, kind, std::move(criteria), name))
          store->addToHistory(std::move(item));
      });
  // The frame's menu, toolbar and update events of the list's commands go
  // to the active list window.
  auto active = [&frame]() -> CLawListView* {
    wxAuiNotebook* book = frame.children();
    return book ? dynamic_cast<CLawListView*>(book->GetCurrentPage()) : nullptr;
  };
  frame.Bind(wxEVT_MENU, [active](wxCommandEvent& event) {
    const int32_t id = vCommandOfWindowId(event.GetId());
    CLawListView* view = active();
    if (!view || !CLawListView::knowsCommand(id)) {
      event.Skip();
      return;
    }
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
    if (!current) return;
    vOpenRequest request;
    request.kind = wkDocList;
    request.moduleId = uint16_t(current->getId());
    main->kinds().open(request);
  });
  frame.kinds().registerKind(wkDocList, "Списки документов", [&frame](const vOpenRequest& request) {
    auto document = std::make_unique<CLawListDoc>(listPrompts());
    auto* handed = std::any_cast<std::shared_ptr<vDocListDescriptor>>(&request.payload);
    auto* found = std::any_cast<vFoundDocuments>(&request.payload);
    if (handed && *handed) {
      document->takeDescriptor(std::make_unique<vDocListDescriptor>(handed->get()));
    } else if (found && found->documents) {
      document->takeDescriptor(vListOfFoundDocuments(*found));
    } else if (!request.path.empty()) {
      if (!document->open(request.path, vActiveModules().getCurrent())) {
        vString text;
        if (document->status().isError()) document->status().getErrorText(text);
        AfxMessageBoxEx(
            text.isEmpty() ? vToCp1251("Список документов не прочитан.").c_str() : text.c_str(),
            vMbOk | vMbIconError);
        return false;
      }
      if (document->title().isEmpty()) {
        const std::string& p = request.path;
        const size_t slash = p.rfind('/');
        document->setTitle(
            vString(vToCp1251(slash == std::string::npos ? p : p.substr(slash + 1)).c_str()));
      }
    } else {
      document->newList(vActiveModules().getCurrent());
    }
    vOpenListWindow(frame, std::move(document));
    return true;
  });
}
