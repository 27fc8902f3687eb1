// The document window: CChildTxtFrame is the child window (a page of the main
// frame's notebook) whose body holds the panes of one document and a row of
// painted tab buttons under the visible pane. It owns the window's core
// (CrutoWnd, vrutownd.h) and serves as its port: panes are CDocPane windows,
// message boxes go through the program's box, a link opened "in a new
// window" becomes a new document window through the shell's window kinds.
//
// Layout: the pane fills the client area less 10 pixels at the top, left and
// right and 30 at the bottom; a raised outer and sunken inner frame surround
// it; the tabs stand 5 pixels under it, 24 pixels high and caption + 24 wide,
// or 24 x 24 (icon only) while their full widths add up to at least the
// pane's width. The tab of the visible pane is joined to the pane's frame.
//
// Keys (in the us and ru layouts alike): F3 and Shift+F3 the next and the
// previous hit, Ctrl+C and Ctrl+Insert copy, Ctrl+A selects everything,
// Backspace goes back, Esc closes the window when the option says so; F4
// opens the document for editing, F2 and Ctrl+S save an edited one, Ctrl+E
// exports and Ctrl+P prints.
//
// Closing asks the core first (the save question of an edited document):
// a window that waits for its save or unlock stays until the answers have
// come and then closes itself.
#pragma once

#include <wx/panel.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "docwindows/vrutownd.h"
#include "docwindows/vviewdescriptor.h"
#include "shell/vbookmarkoffer.h"
#include "shell/vmessagebox.h"
#include "shell/vwxboxowner.h"

class CAppSettings;
class CDocPane;
class CMainFrame;
class vSpellDictionaries;
class CNavView;
class CChildTxtFrame;

// One painted tab button.
class CPaneButton : public wxWindow {
 public:
  CPaneButton(CChildTxtFrame* parent, const vPaneButton& button);
  // The full width: caption (with the right edge's 3 pixels) + 24.
  int fullWidth() const { return captionWidth + 24; }
  void setIconOnly(bool on);
  bool isIconOnly() const { return iconOnly; }
  int32_t command() const { return button.command; }
  void setEnabledState(bool on);
  // Draws the tab at its size (what its paint shows).
  void draw(wxDC& dc);
  const vPaneButton& model() const { return button; }

 private:
  void onPaint(wxPaintEvent& event);
  void onClick(wxMouseEvent& event);

  CChildTxtFrame* frame;
  vPaneButton button;
  wxString caption;
  int captionWidth = 0;
  bool iconOnly = false;
};

// The panes a library above the document windows makes (the link scheme,
// kind 93): a maker puts its window into the pane window of its kind, where
// it fills the pane, and gives the pane its content (vDocPane::setContent).
using vPaneMaker = std::function<wxWindow*(CDocPane& pane, CrutoWnd& window)>;
using vPaneMakers = std::map<int32_t, vPaneMaker>;

// The export file dialog over parent (CExportFileDialog, vwxexport.h):
// name is the file name suggested (code page 1251); false on Cancel.
struct vExportChoice;
using vExportFileAsk =
    std::function<bool(wxWindow* parent, const vString& name, vExportChoice& choice)>;
bool CExportFileDialog(wxWindow* parent, const vString& name, vExportChoice& choice);

// Reads a text bookmark file (.vtq) into the descriptor it names (the
// library that keeps bookmarks has the reader). Null when the file cannot
// be read.
using vBookmarkFileReader = std::function<std::unique_ptr<vViewDescriptor>(const std::string&)>;

// Where the export window hands a finished file (vwxexport.h): an exported
// file to the program that opens it (the desktop's application for its
// type, by default), a grouping's table to a stored-document window of the
// main frame (by default). True when it was taken.
using vExportedFileOpen = std::function<bool(const std::string& path)>;
bool vOpenExportedFile(const std::string& path);
bool vOpenGroupedTable(const std::string& path);
struct vExportHandOver {
  vExportedFileOpen file = vOpenExportedFile;
  vExportedFileOpen grouping = vOpenGroupedTable;
};

// The dialogs a window asks, given by whoever makes it: those of libraries
// above the document windows, and the export file dialog (the program's
// unless another is given).
struct vDocWindowDialogs {
  // "Установить поле карты" over parent: a vCardFieldAnswer.
  std::function<int32_t(wxWindow* parent, vCardFieldAsk& ask)> cardField;
  // Where "Экспорт" writes, for the document and for the navigator's tree.
  vExportFileAsk exportFile = CExportFileDialog;
  // Where the exported file goes.
  vExportHandOver exported;
  // The bookmark store's text bookmarks (none: the texts show none).
  vTextBookmarks bookmarks;
  // The session's find conditions, shared by the windows given them (none:
  // a window keeps its own).
  std::shared_ptr<vTextFindState> find;
  // Reads the text bookmark files the frame's window kinds are asked to
  // open (none: such a file opens nothing).
  vBookmarkFileReader bookmarkFile;
  // The spelling dictionaries of the edited texts (none: no spelling
  // check). The installer makes the frame's when none is given.
  std::shared_ptr<vSpellDictionaries> spelling;
  // The settings the find dialogs keep their histories and the session's
  // conditions in (the frame's, for a window opened on a frame; none: the
  // session's histories, conditions not kept).
  CAppSettings* settings = nullptr;
  // The window's message box (none: the program's; a window the frame opens
  // is given the frame's).
  vMessageBox messageBox;
};

class CChildTxtFrame : public wxPanel,
                       public vDocWindowPort,
                       public vDocumentOffer,
                       public vBoxOwner {
 public:
  // openNew: opens a descriptor in a new document window; panes: the panes
  // of other libraries this window makes; dialogs: the dialogs it asks.
  using OpenNew = std::function<bool(std::unique_ptr<vViewDescriptor>)>;
  CChildTxtFrame(wxWindow* parent, OpenNew openNew, vPaneMakers panes = {},
                 vDocWindowDialogs dialogs = {});
  ~CChildTxtFrame() override;

  // The first entry; false when there is nothing to show.
  bool initialize(std::unique_ptr<vViewDescriptor> first, bool editMode,
                  const std::string& filePath = "");

  CrutoWnd& core() { return *body; }
  CDocPane* pane(int32_t kind) const;
  CDocPane* currentPane() const;
  // The window a pane maker put into the pane of the kind, or null.
  wxWindow* paneContentWindow(int32_t kind) const;
  const std::vector<CPaneButton*>& tabs() const { return tabRow; }
  bool compactTabs() const { return compact; }
  // The pane's rectangle in this window.
  wxRect paneRect() const;
  // Runs a command of the window (tabs, keys, menus).
  void runCommand(int32_t id);
  // The dialogs it asks (a library's dialog not given: the commands that
  // need it are not offered).
  void setDialogs(vDocWindowDialogs d) { dialogs = std::move(d); }

  // The window's message box as its maker gave it, for the dialogs it opens.
  const vMessageBox& messageBoxOfWindow() const { return dialogs.messageBox; }

  // ---- vBoxOwner: the panes' windows ask the window's box ----
  int32_t askBox(const char* text, uint32_t type) override { return messageBox(text, type); }

  // ---- vDocWindowPort ----
  int32_t messageBox(const char* text, uint32_t flags) override;
  bool openWindow(std::unique_ptr<vViewDescriptor> descriptor) override;
  void closeFrame() override;
  vDocPane* makePane(int32_t kind) override;
  bool hasPaneFor(int32_t kind) override;
  vString whyNoPane(int32_t kind) override;
  void paneChanged(int32_t kind) override;
  void buttonsChanged() override;
  void setTitle(const vString& title) override;
  void putClipboard(const vString& text) override;
  bool askWords(vWordListCondition& condition) override;
  void findReplace() override;
  void focusWordBox(const vString& words) override;
  void post(std::function<void()> f) override;
  const vShellPort* shell() override;
  bool frameCommandEnabled(int32_t id) override;
  void runFrameCommand(int32_t id) override;
  void showModuleDialog(vInfoModule* module, int32_t docNo) override;
  bool showNavigator() override;
  void openMakeLink(const vString& title, const vString& selection) override;
  bool askLinkType(vInfoModule* module, int32_t& code) override;
  void closeMakeLink() override;
  CNavView* navigator() const { return navView; }

  // ---- vDocumentOffer: the bookmark and list commands ----
  bool textBookmark(vTextBookmarkOffer& offer) override;
  bool documents(vString& name, vDocSet& all, vDocSet& current, vDocSet& selected) override;
  bool askSavePath(vString& path) override;
  bool openEditWindow(std::unique_ptr<vViewDescriptor> descriptor) override;
  bool activateEditingWindow(int32_t moduleId, int32_t docNo) override;
  bool hasAdminSheet() override;
  void openAdminSheet(int32_t page) override;
  // The status bar's page indicator and the check of "Показать страницы".
  bool pageState(vString& indicator, bool& showsPages) override;
  void resumeClose() override;
  // Printing and export (vwxdocwindow_output.cpp).
  void printPane(int32_t command) override;
  void exportDocument() override;
  void exportOptions() override;
  void cardChanged() override;
  void cardReplaced() override;
  bool canAskCardField() override { return bool(dialogs.cardField); }
  int32_t askCardField(vCardFieldAsk& ask) override;
  // The card editor's texts into the card (the copy being saved or printed).
  bool storeCardEdits(vsCard& card) override;
  bool runDocGallery(vInfoModule* module, vDocGalleryStore& store) override;
  bool runInsertsSave(vInfoModule* module, vInsertsStore& store, bool silent) override;

 private:
  void onClose(wxCloseEvent& event);
  void recalcLayout();
  void layoutTabs(const wxRect& pane);
  void onPaint(wxPaintEvent& event);
  void onSize(wxSizeEvent& event);
  void onKey(wxKeyEvent& event);
  void onIdle(wxIdleEvent& event);

  std::unique_ptr<CrutoWnd> body;
  OpenNew openNew;
  vPaneMakers paneMakers;
  vDocWindowDialogs dialogs;
  std::map<int32_t, CDocPane*> paneWindows;
  std::map<int32_t, wxWindow*> contentWindows;
  CNavView* navView = nullptr;
  std::vector<CPaneButton*> tabRow;
  int totalWidth = 0;
  bool compact = false;
  wxString pageTitle;
  // A copy of the frame's close under way, taken when this window was asked.
  std::function<void()> deferredClose;
};

// Registers the openers of kinds 102 (reading) and 107 (stored documents and
// editing) with the main frame, and routes the frame's menu and update
// events of the document commands to the active document window.
void vInstallDocumentWindows(CMainFrame& frame);
// The same as an installer of the main frame whose windows make the panes
// of other libraries with the makers given.
std::function<void(CMainFrame&)> vDocumentWindowsInstaller(vPaneMakers panes,
                                                           vDocWindowDialogs dialogs = {});
// Opens a new document window on the main frame (kind 102 or 107).
CChildTxtFrame* vOpenDocumentWindow(CMainFrame& frame, std::unique_ptr<vViewDescriptor> d,
                                    bool editMode, const std::string& filePath = "",
                                    const vPaneMakers& panes = {},
                                    const vDocWindowDialogs& dialogs = {});

// Brings the document window that edits a module's document to the front;
// false when none edits it.
bool vActivateDocumentWindow(CMainFrame& frame, int32_t moduleId, int32_t docNo);

// "Новый документ": the new-document dialog of the current module; its
// command is registered with the frame's command table. The new window is
// made with the dialogs given.
void vRunNewDocumentDialog(CMainFrame& frame, const vDocWindowDialogs& dialogs);
void vInstallNewDocumentCommand(CMainFrame& frame, vDocWindowDialogs dialogs);
