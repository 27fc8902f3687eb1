// The favourites window "Избранное": the folders of the bookmark store on
// the left, the bookmarks of the current folder with the address combo on
// the right. It keeps nothing of its own: every command goes to the store,
// which writes to disk at once, and both panes are rebuilt from the store
// after its change message. Also here: the store's host in the program (the
// change message, its timer, the watchers, the opener) and the set-up that
// wires the main frame's favourites commands.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <wx/odcombo.h>
#include <wx/panel.h>

#include "shell/vmessagebox.h"

class CMainFrame;
class vsMarcer;
class vsMarcerItem;
class wxImageList;
class wxListCtrl;
class wxListEvent;
class wxSplitterWindow;
class wxTreeCtrl;
class wxTreeEvent;
class wxTreeItemId;

// The address combo: every folder of the store, indented one image width
// per level, the current folder with the open-folder image.
class CMarcerCombo : public wxOwnerDrawnComboBox {
 public:
  CMarcerCombo(wxWindow* parent, vsMarcer& store);
  void OnDrawItem(wxDC& dc, const wxRect& rect, int item, int flags) const override;
  wxCoord OnMeasureItem(size_t item) const override;
  // Index of the entry of that item, -1 when none.
  int findItem(const vsMarcerItem* item) const;
  vsMarcerItem* itemAt(int index) const;

 private:
  vsMarcer& store;
};

class CFavouritesWindow : public wxPanel {
 public:
  // box: the window's message box (none: the program's).
  CFavouritesWindow(wxWindow* parent, vsMarcer& store, vMessageBox box = {});
  ~CFavouritesWindow() override;

  // The open favourites window, null when none.
  static CFavouritesWindow* live();

  void reloadTree();
  void syncSelection();
  void refreshList();
  // Both panes from the store.
  void refreshAll();

  // Commands (the context menus call them).
  void addFolder();
  void addRootPath(const std::string& path);
  void deleteSelected();
  void startRename();
  // The selected row (the list has the focus) or folder to the clipboard as
  // "Marcer Format"; cut also deletes it from disk (never a root).
  bool copySelected(bool cut);
  // Files the clipboard's bookmark in the current folder.
  bool paste();
  // "Свойства...": the bookmark dialog for the selected row (text and query
  // bookmarks only).
  bool editProperties();
  bool hasProperties(const vsMarcerItem* item) const;
  // Printing: nothing of the window prints until a tree printer is set;
  // print() hands it the folder tree.
  static std::function<bool(wxTreeCtrl& tree, bool preview)>& treePrinter();
  bool canPrint() const;
  bool print(bool preview);

  wxTreeCtrl* tree() const { return folders; }
  wxListCtrl* list() const { return marks; }
  CMarcerCombo* combo() const { return address; }
  wxSplitterWindow* splitter() const { return split; }
  vsMarcerItem* selectedFolder() const;
  vsMarcerItem* selectedRow() const;

 private:
  void onTreeSelection(wxTreeEvent& event);
  void onTreeBeginEdit(wxTreeEvent& event);
  void onTreeEndEdit(wxTreeEvent& event);
  void onTreeMenu(wxTreeEvent& event);
  void onListSelected(wxListEvent& event);
  void onListActivated(wxListEvent& event);
  void onListBeginEdit(wxListEvent& event);
  void onListEndEdit(wxListEvent& event);
  void onListMenu(wxListEvent& event);
  void showMenu(bool fromTree);
  bool editable(const vsMarcerItem* item) const;
  std::string uniqueFolderName() const;

  vsMarcer& store;
  vMessageBox box;
  wxSplitterWindow* split = nullptr;
  wxTreeCtrl* folders = nullptr;
  wxListCtrl* marks = nullptr;
  CMarcerCombo* address = nullptr;
  bool syncing = false;
};

// The clipboard format of bookmarks, and whether the clipboard holds one.
class wxDataFormat;
wxDataFormat vMarcerClipboardFormat();
bool clipboardHasBookmark();

// The store's images: open folder, closed folder, text bookmark, list
// bookmark, separator, query bookmark, note (16 by 16, our own drawing).
wxImageList* vMarcerImageList();

// Makes the program's bookmark store over the work folder and servers.ini's
// roots, and wires the frame: "Упорядочить избранное..." opens (or brings
// forward) the favourites window, the bookmark commands 5000-6000 open
// bookmarks, the toolbar's favourites drop-down lists them.
void vInstallBookmarks(CMainFrame& frame);
// The program's host of the store: change messages queued to the main
// thread, one-shot timers, watchers whose reports are queued, the frame's
// openers and message boxes.
class vsMarcerHost;
vsMarcerHost& vMarcerWxHost();
// Replaces the host's module check (the active-module list by default).
void vSetMarcerModuleCheck(std::function<bool(int32_t)> connected);
// Writes servers.ini again, with the store's extra roots.
void saveRootPaths();
// Opens the favourites window, or brings the open one forward.
CFavouritesWindow* vOpenFavourites();
// The store's change message as the main window handles it: ignored while
// the store writes; otherwise the store reloads and the windows follow.
void vBookmarksChanged();
