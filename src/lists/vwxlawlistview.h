// The document list window: a plain window scrolled in rows (0 ... count - 1)
// that hosts a CLawListRenderer, receives the answers of its requests and
// carries the list's commands (open, select, copy, paste, remove, sort,
// save, stop). It owns the list's document (CLawListDoc). vInstallDocLists
// registers the opener of window kind 103, which takes a list descriptor
// handed over in the request's payload, or a ".vdq"/".VDL" file.
#pragma once

#include <wx/print.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <functional>
#include <memory>

#include "connect/vclient.h"
#include "shell/vwindowkinds.h"
#include "lists/vlawlistdoc.h"
#include "lists/vlawlistrenderer.h"
#include "searchforms/vfoundset.h"
#include "searchforms/vsearchquery.h"
#include "lists/vwxfavouritesdlg.h"

class CMainFrame;
class vWxDraw;
class wxBitmap;
class wxMemoryDC;
class wxMenu;

// The list's commands (context menu 115 and the list menu).
enum vListCommand : int32_t {
  lcToggle = 32805,
  lcSelectAll = 32830,
  lcUnselectAll = 32807,
  lcCopy = 57634,
  lcCut = 57635,
  lcPaste = 57637,
  lcRemove = 57632,
  lcText = 32847,
  lcCard = 32848,
  lcContents = 32850,
  lcSort = 33134,
  lcRefresh = 32841,
  lcStop = 32839,
  lcSave = 57603,
  lcSaveAs = 57604,
  lcGoTo = 33085,
  lcPrint = 57607,
  lcPreview = 57609,
  lcMarkModify = 32862,
  lcMarkRemove = 32863,
  lcSearchInList = 33092,
  lcDocMark1 = 33074,
  lcDocMark2 = 33075,
  lcDocModule = 33101,
  lcEditDocument = 33088,
  lcEditCard = 32880,
  lcEditCards = 33179,
  lcLinkHere = 32929,
  lcWordSearch = 32797,
  lcExport = 32853,
  lcGroup = 33149,
  lcQueryBack = 32855,
  lcQueryForward = 32856,
};

class CLawListView : public wxWindow,
                     public vListHost,
                     public vAnswerTarget,
                     public vSearchQueryOwner,
                     public vBookmarkSource {
 public:
  CLawListView(wxWindow* parent, std::unique_ptr<CLawListDoc> document);
  ~CLawListView() override;

  CLawListRenderer& renderer() { return list; }
  CLawListDoc& document() { return *doc; }
  // Runs a list command; false when it is disabled now.
  bool runCommand(int32_t id);
  bool isEnabled(int32_t id);
  // The status-bar text of the list (what pane 2 of the main status bar
  // shows while the window is active).
  wxString statusText() const;
  // "Сделать закладку ...": a list bookmark of the list (the stored form of
  // its list file), named by the list's title.
  std::unique_ptr<vsMarcerItem> makeBookmark() override;
  // "Добавить в список ...": the list's documents, the current row's and the
  // selected ones (or the current alone), under the list's title.
  bool listDocuments(vString& name, vDocSet& all, vDocSet& current, vDocSet& selected) override;
  // The list's title, or "Список документов" without one (1251).
  vString listName() const;
  // The page title (the document's title, or "Список документов").
  wxString titleText() const;
  // The context menu at a client point (Shift+F10: at 5, 5).
  void showContextMenu(const wxPoint& at);
  // The clipboard format of the marked documents' set.
  static const char* vdlFormatName() { return "VDLII format"; }
  // Where "Текст", "Карта" and "Оглавление" send the document (a kind 102
  // request with the descriptor boxed in its payload); unset: the main
  // frame's window kinds.
  std::function<bool(const vOpenRequest&)> opener;
  // Opens the current row's text (11), card (15) or contents (17) in a new
  // document window, with the words of the list's search.
  bool openRequest(const vOpenRequest& request);
  bool openDocument(uint8_t kind);
  // "Редактировать документ" (11) and the editing "Карта" (15): the current
  // row's document in a window of the editing kind (107).
  bool editDocument(uint8_t kind);
  // "Редактировать карты": the group card of the list's first module part
  // in a window of the editing kind; its checked fields go to every
  // document of the part when saved.
  bool editCards();
  // "Указать для ссылки" (Ctrl+F9): the current row's "/module/number" is
  // offered to the windows editing a document; true when one took it.
  bool offerLink();
  // The current row's dates and authors in the module dialog (Alt+I).
  void showDocumentModule();
  // "Поиск в списке...": a search window of the first module part's module
  // that starts from the list's documents (kind 105, the criteria in the
  // request's payload as std::shared_ptr<vPrmList>).
  bool searchInList();
  // "Поиск слов и словосочетаний" (Ctrl+T): dialog 326 on the session's
  // word-search options with the list's search words; then the occurrences
  // in a new document window (kind 102, a linked-lines descriptor), or the
  // documents found in a new list (kind 103, a list descriptor of kind 12).
  bool wordSearch();
  // Asks for the words of wordSearch (true: OK); unset: dialog 326.
  std::function<bool(vWordListCondition& words)> askWords;
  // Shift+F4, Shift+F5: document mark 1 or 2 of the current row (request 27;
  // the answer is not used).
  bool markDocument(int32_t mark);
  // Shows the context menu at the client point; unset: the menu pops up.
  std::function<void(wxMenu&, const wxPoint&)> popup;
  // "Экспорт" (Ctrl+E) and "Группировка": the marked rows' documents through
  // the export window, into a file the user names or grouped into a table
  // that opens as a document.
  bool exportRows(bool grouping);
  // The current row's attachments as a menu (commands 7000 + index) under
  // its icon; true when it had any the user may fetch.
  bool showAttachmentMenu(const wxPoint& at);
  // Whether the list handles the command (the frame's menu, toolbar and
  // keys send it the list's commands while it is the active window).
  static bool knowsCommand(int32_t id);

  // ---- vListHost ----
  vDrawContext* measureContext() override;
  int32_t clientWidth() override;
  int32_t clientHeight() override;
  void setScrollBar(int32_t last, int32_t position) override;
  void invalidate(bool now) override;
  bool sendRequest(vDocListDescriptor* d, uint8_t code, vPrmList* list, int32_t flags) override;
  bool isWaiting() override;
  void cancelRequests() override;
  bool askYesNo(const vString& text) override;
  bool inProcess(vInfoModule* module) override;
  bool isRemote(vInfoModule* module) override;
  vLogFont listFont() override;
  vColour listColour() override;
  void openCurrentText() override;
  void closeList() override;
  void setModified() override { doc->setModified(true); }
  void listFilled(const char* event) override;
  void selectionChanged(bool anySelected) override;

  // ---- vSearchQueryOwner ----
  // The list's query answered a step back or forward: the list shows the
  // documents of the portion it stands at now.
  void onQueryNotify(uint32_t code) override;

  // ---- vAnswerTarget ----
  void onNotify(uint32_t code, const void* value) override;
  void onStopCommand() override;

 private:
  void onPaint(wxPaintEvent& event);
  void onSize(wxSizeEvent& event);
  void onKeyDown(wxKeyEvent& event);
  void onScroll(wxScrollWinEvent& event);
  void onWheel(wxMouseEvent& event);
  void onLeftDown(wxMouseEvent& event);
  void onRightDown(wxMouseEvent& event);
  void onDoubleClick(wxMouseEvent& event);
  void onMenu(wxCommandEvent& event);
  void onTimer(wxTimerEvent& event);
  void copyRows();
  bool pasteRows();
  bool canPaste();
  void sortList();
  bool saveList(bool askPath);
  void stopList();
  void markRows(int32_t kind);
  void printRows(bool preview);
  void goToRow();
  bool editableCurrentRow();
  // The current row's module when it is active (or the list's own).
  vInfoModule* rowModule(const CLawListRow& row);
  void showStatus();
  // "Назад по ссылке" and "Вперед по ссылке": the list's query steps to the
  // portion before or after the one shown.
  bool stepQuery(bool forward);
  vSearchQuery* query() const;

  std::unique_ptr<CLawListDoc> doc;
  CLawListRenderer list{*this};
  std::unique_ptr<wxBitmap> measureBitmap;
  std::unique_ptr<wxMemoryDC> measureDc;
  std::unique_ptr<vWxDraw> measure;
  wxTimer sortTimer;
  bool closing = false;
};

// The marked rows of a list on printer pages: the page count and the pages
// come from the renderer's layout at the page size in screen units.
class CLawListPrintout : public wxPrintout {
 public:
  CLawListPrintout(CLawListRenderer& list, const wxString& title) : wxPrintout(title), list(list) {}
  void OnPreparePrinting() override;
  bool HasPage(int page) override { return page >= 1 && page <= pages; }
  void GetPageInfo(int* minPage, int* maxPage, int* from, int* to) override;
  bool OnPrintPage(int page) override;
  int pageCount() const { return pages; }

 private:
  // The printable area at the screen's resolution.
  wxSize pageSize();
  // Logical units of the screen's size on the page.
  void mapScreenToPage();

  CLawListRenderer& list;
  int pages = 1;
};

// Prints the list's marked rows to a PDF file on the default paper of the
// print settings, no dialog; the number of pages printed, 0 on failure.
int vPrintListToFile(CLawListRenderer& list, const wxString& title, const wxString& path);

// Registers kind 103 with the frame: the opener takes a vDocListDescriptor
// (as std::shared_ptr<vDocListDescriptor> in the payload), or a list file
// path in any letter case.
void vInstallDocLists(CMainFrame& frame);
// Opens a list window in the frame's children for the document.
CLawListView* vOpenListWindow(CMainFrame& frame, std::unique_ptr<CLawListDoc> document);
// The list descriptor of a search's found documents (the search window's
// hand-over): the module, the request code, a copy of the request record
// and of the set.
std::unique_ptr<vDocListDescriptor> vListOfFoundDocuments(const vFoundDocuments& found);
