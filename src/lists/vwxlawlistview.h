// The document list window: a plain window scrolled in rows (0 ... count - 1)
// that hosts a CLawListRenderer, receives the answers of its requests and
// hands its keys, scroll bar and commands to the list's rules (vLawListCore,
// vlawlistcore.h), for which it shows the dialogs, menus and clipboard. It
// owns the list's document (CLawListDoc). vInstallDocLists
// registers the opener of window kind 103, which takes a list descriptor
// handed over in the request's payload, or a ".vdq"/".VDL" file.
#pragma once

#include <wx/print.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <functional>
#include <memory>

#include "connect/vclient.h"
#include "docwindows/vwxdocwindow.h"
#include "shell/vwindowkinds.h"
#include "lists/vlawlistcore.h"
#include "lists/vlawlistdoc.h"
#include "lists/vlawlistrenderer.h"
#include "lists/vlistdocument.h"
#include "searchforms/vfoundset.h"
#include "searchforms/vsearchquery.h"
#include "lists/vwxfavouritesdlg.h"

class CMainFrame;
struct vMessageBoxes;
class vWxDraw;
class wxBitmap;
class wxMemoryDC;
class wxMenu;

// What the list window asks of the other windows, given by whoever makes
// it: the program's by default, a test's fakes in its tests.
struct vListWindowServices {
  // Offers a pointed-out link target to the windows that edit a text; true
  // when one took it.
  std::function<bool(const vString& key, int32_t type)> offerLink = vOfferLinkEverywhere;
  // Where "Экспорт" of the marked rows writes, and where the exported file
  // or the grouped table goes.
  vExportFileAsk exportFile = CExportFileDialog;
  vExportHandOver exported;
  // The session's find conditions shared with the other windows (none: the
  // window keeps its own).
  std::shared_ptr<vTextFindState> find;
  // The settings the word search dialog keeps its history and the
  // session's conditions in (the frame's, for a window opened on a frame;
  // none: not kept).
  CAppSettings* settings = nullptr;
  // The program's message boxes and the Assistant's events (none: the main
  // frame's).
  std::shared_ptr<vMessageBoxes> boxes;
};

class CLawListView : public wxWindow,
                     public vListHost,
                     public vLawListPort,
                     public vAnswerTarget,
                     public vBookmarkSource,
                     public vBoxOwner {
 public:
  CLawListView(wxWindow* parent, std::unique_ptr<CLawListDoc> document,
               vListWindowServices services = {});
  ~CLawListView() override;

  CLawListRenderer& renderer() { return list; }
  CLawListDoc& document() { return *doc; }
  // The list's rules (what may run, what keys do).
  vLawListCore& core() { return rules; }
  // Runs a list command; false when it is disabled now.
  bool runCommand(int32_t id) { return rules.runCommand(id); }
  bool isEnabled(int32_t id) { return rules.isEnabled(id); }
  // Whether the list handles the command (the frame's menu, toolbar and
  // keys send it the list's commands while it is the active window).
  static bool knowsCommand(int32_t id) { return vLawListCore::knowsCommand(id); }
  // The status-bar text of the list (what pane 2 of the main status bar
  // shows while the window is active).
  wxString statusText() const;
  // "Сделать закладку ...": a list bookmark of the list, named by its title.
  std::unique_ptr<vsMarcerItem> makeBookmark() override { return rules.makeBookmark(); }
  // "Добавить в список ...": the list's documents, the current row's and the
  // selected ones (or the current alone), under the list's title.
  bool listDocuments(vString& name, vDocSet& all, vDocSet& current, vDocSet& selected) override {
    return rules.listDocuments(name, all, current, selected);
  }
  // The list's title, or "Список документов" without one (1251).
  vString listName() const { return rules.listName(); }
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
  bool openDocument(uint8_t kind) { return rules.openDocument(kind); }
  // Asks for the words of a word search (true: OK); unset: dialog 326.
  std::function<bool(vWordListCondition& words)> askWords;
  // Shows the context menu at the client point; unset: the menu pops up.
  std::function<void(wxMenu&, const wxPoint&)> popup;
  // The current row's attachments as a menu (commands 7000 + index) under
  // its icon; true when it had any the user may fetch.
  bool showAttachmentMenu(const wxPoint& at);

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
  void openCurrentText() override { rules.openDocument(lsText); }
  void closeList() override { rules.closeList(); }
  void setModified() override { doc->setModified(true); }
  void listFilled(const char* event) override;
  void selectionChanged(bool anySelected) override;

  // ---- vLawListPort ----
  vAnswerTarget* answerTarget() override { return this; }
  int32_t messageBox(const vString& text, uint32_t flags) override;
  // ---- vBoxOwner: the dialogs and panes in the window ask its box ----
  int32_t askBox(const char* text, uint32_t type) override;
  bool openWindow(const vOpenRequest& request) override;
  bool offerLink(const vString& key, int32_t type) override {
    return services.offerLink && services.offerLink(key, type);
  }
  vTextFindState* textFind() override { return services.find.get(); }
  void statusChanged() override { showStatus(); }
  void repaint() override { Refresh(); }
  void closeWindow() override;
  void showContextMenu(int32_t x, int32_t y) override { showContextMenu(wxPoint(x, y)); }
  void putRows(const vListClipboardRows& rows) override;
  bool clipboardHasSet() override;
  bool clipboardSet(std::vector<uint8_t>& bytes) override;
  bool askSortOrder(const std::vector<vSortField>& fields, vsSortSpec& spec) override;
  bool askSavePath(const std::string& proposed, std::string& path) override;
  bool askRowNumber(vString& number) override;
  bool askWordSearch(vWordListCondition& words) override;
  void showDocumentModule(vInfoModule* module, int32_t docNo) override;
  void sortStarted() override { sortTimer.Start(200); }
  void printRows(bool preview) override;
  // "Экспорт" (Ctrl+E) and "Группировка": the marked rows' documents through
  // the export window, into a file the user names or grouped into a table
  // that opens as a document.
  bool exportRows(bool grouping) override;

  // ---- vAnswerTarget ----
  void onNotify(uint32_t code, const void* value) override;
  void onStopCommand() override { rules.stopList(); }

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
  void showStatus();

  std::unique_ptr<CLawListDoc> doc;
  vListWindowServices services;
  // The boxes given, or the main frame's; and their box for a dialog the
  // window opens (none: the program's).
  const vMessageBoxes& boxes() const;
  std::function<int32_t(const char* text, uint32_t type)> boxForDialog() const;
  CLawListRenderer list{*this};
  vLawListCore rules{*this, list, *doc};
  std::unique_ptr<wxBitmap> measureBitmap;
  std::unique_ptr<wxMemoryDC> measureDc;
  std::unique_ptr<vWxDraw> measure;
  wxTimer sortTimer;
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
// path in any letter case. Its windows are made with the services given.
void vInstallDocLists(CMainFrame& frame, const vListWindowServices& services);
// Opens a list window in the frame's children for the document.
CLawListView* vOpenListWindow(CMainFrame& frame, std::unique_ptr<CLawListDoc> document,
                              vListWindowServices services = {});
