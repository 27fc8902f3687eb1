// The bookmark dialogs: "Избранное" (CFavoritesDlg) names a new or existing
// bookmark, gives it a comment and a marker colour and chooses its folder;
// its variant CListFavoritesDlg files a document-list bookmark with the
// documents chosen; "Добавить в список" (CAddToListDlg) adds documents to a
// list bookmark or to a new one. Both show the store's folders in
// CMarcerTreeCtrl, where folders can be made and renamed in place.
//
// Each dialog holds the store inside a change bracket for its whole life, so
// the favourites window is rebuilt once after it is gone.
//
// Windows that offer their content to "Сделать закладку ..." and "Добавить в
// список ..." implement vBookmarkSource; the main frame's commands ask the
// active page for it (vInstallBookmarkDialogs).
#pragma once

#include <functional>
#include <memory>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/treectrl.h>

#include "foundation/vstring.h"
#include "lists/vsmarceritem.h"
#include "shell/vmessagebox.h"

class CMainFrame;
class vDocSet;
class vsMarcer;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;

// A tree of the store's folders (and, for lists, of its list bookmarks).
class CMarcerTreeCtrl : public wxTreeCtrl {
 public:
  CMarcerTreeCtrl(wxWindow* parent, wxWindowID id, const wxPoint& at, const wxSize& size,
                  long extraStyle = 0);

  // Every folder of the store, expanded as the folders were left open.
  void attachFolders(vsMarcer& store);
  // Every folder but the history, and the list bookmarks of connected
  // modules; all expanded.
  void attachLists(vsMarcer& store, int32_t moduleId);
  // Files the item (a new folder when null, named "Новая папка", then
  // "Новая папка2", ...) last under the selected folder, selects it and
  // starts editing its label. Returns the filed item.
  vsMarcerItem* addItem(std::unique_ptr<vsMarcerItem> item);
  // Inserts an item filed elsewhere under parent (after the sibling when
  // given), with the item's image; selects it.
  wxTreeItemId insertFiled(const wxTreeItemId& parent, const wxTreeItemId& after,
                           vsMarcerItem* item);

  vsMarcerItem* itemOf(const wxTreeItemId& id) const;
  vsMarcerItem* selectedItem() const { return itemOf(GetSelection()); }
  wxTreeItemId firstTopLevel() const;
  // Whether no item of the tree bears the text (exact comparison).
  bool nameIsFree(const wxString& name) const;
  // The string, or the string with 2, 3, ... after it: the first free one.
  wxString uniqueName(const char* utf8) const;

 private:
  void fill(bool lists, int32_t moduleId);
  void onBeginEdit(wxTreeEvent& event);
  void onEndEdit(wxTreeEvent& event);
  void onExpanded(wxTreeEvent& event);

  vsMarcer* store = nullptr;
};

// The marker colour button: the colour as its face; a click chooses another
// with the colour dialog and the custom colours of the view settings.
class CColorButton : public wxButton {
 public:
  CColorButton(wxWindow* parent, wxWindowID id, const wxPoint& at, const wxSize& size);
  // 0x00BBGGRR.
  void setColour(int32_t colour, bool repaint = true);
  int32_t colour() const { return value; }
  void choose();
  // A sample of this size beside the button's label (default: the sample
  // fills the button).
  void setSampleSize(const wxSize& size);
  // Told of a colour chosen in the colour dialog.
  std::function<void(int32_t)> chosen;

 private:
  void paintFace();
  int32_t value = 0;
  wxSize sample;
};

class CFavoritesDlg : public wxDialog {
 public:
  enum Mode { modeNew = 1, modeEdit = 2 };
  // Mode 1 takes the new item (filed on OK, dropped on cancel); mode 2 edits
  // an item of the store. box: the dialog's message box (none: the
  // program's).
  CFavoritesDlg(wxWindow* parent, std::unique_ptr<vsMarcerItem> item, vMessageBox box = {});
  CFavoritesDlg(wxWindow* parent, vsMarcerItem* existing, vMessageBox box = {});
  ~CFavoritesDlg() override;

  // "Создать в >>": the folder tree comes into view.
  void expand();
  bool isCompact() const { return compact; }
  CMarcerTreeCtrl* tree() const { return folders; }
  wxTextCtrl* nameEdit() const { return name; }
  wxTextCtrl* commentEdit() const { return comment; }
  CColorButton* colourButton() const { return colourButtonCtrl; }
  // The item filed by OK (mode 1), or the edited one.
  vsMarcerItem* result() const { return filed; }
  // OK: true when the dialog ended.
  bool accept();

 protected:
  void build();
  virtual void beforeFiling() {}
  vsMarcerItem* item() const { return owned ? owned.get() : edited; }

  int mode;
  std::unique_ptr<vsMarcerItem> owned;
  vsMarcerItem* edited = nullptr;
  vMessageBox box;
  vsMarcerItem* filed = nullptr;
  vsMarcer* store = nullptr;
  wxSize fullSize;
  bool compact = true;
  wxStaticText* description = nullptr;
  wxTextCtrl* name = nullptr;
  wxTextCtrl* comment = nullptr;
  wxStaticText* colourLabel = nullptr;
  CColorButton* colourButtonCtrl = nullptr;
  CMarcerTreeCtrl* folders = nullptr;
  wxButton* createIn = nullptr;
  wxStaticText* foldersLabel = nullptr;
  wxStaticText* includeLabel = nullptr;
  wxRadioButton* allRadio = nullptr;
  wxRadioButton* selectedRadio = nullptr;
  wxRadioButton* currentRadio = nullptr;
};

// A document-list bookmark: which documents it keeps.
class CListFavoritesDlg : public CFavoritesDlg {
 public:
  // currentSet, selectedSet: not owned; either may be null.
  CListFavoritesDlg(wxWindow* parent, std::unique_ptr<vsMarcerItem> item, vDocSet* currentSet,
                    vDocSet* selectedSet);
  wxRadioButton* radio(int which) const {
    return which == 0 ? allRadio : which == 1 ? selectedRadio : currentRadio;
  }

 protected:
  void beforeFiling() override;

 private:
  vDocSet* current;
  vDocSet* selected;
};

class CAddToListDlg : public wxDialog {
 public:
  // name: the name of a new list (1251); sets not owned, any may be null.
  CAddToListDlg(wxWindow* parent, const vString& name, vDocSet* allSet, vDocSet* currentSet,
                vDocSet* selectedSet);
  ~CAddToListDlg() override;

  CMarcerTreeCtrl* tree() const { return lists; }
  wxButton* okButton() const { return ok; }
  wxRadioButton* radio(int which) const {
    return which == 0 ? allRadio : which == 1 ? selectedRadio : currentRadio;
  }
  // "Новый ...": a new list bookmark after the selected one or in the
  // selected folder; its label is being edited.
  vsMarcerItem* newList();
  // OK: the chosen documents go into the selected list bookmark.
  void accept();

 private:
  vDocSet* chosenSet() const;

  vDocSet* all;
  vDocSet* current;
  vDocSet* selected;
  vsMarcer* store = nullptr;
  vString listName;
  CMarcerTreeCtrl* lists = nullptr;
  wxButton* ok = nullptr;
  wxRadioButton* allRadio = nullptr;
  wxRadioButton* selectedRadio = nullptr;
  wxRadioButton* currentRadio = nullptr;
};

// What a window offers to the bookmark commands of the main frame.
class vBookmarkSource {
 public:
  virtual ~vBookmarkSource() = default;
  // A new bookmark of what the window shows; null when it has none now.
  virtual std::unique_ptr<vsMarcerItem> makeBookmark() { return nullptr; }
  // The documents for "Добавить в список ...": all of them, the current one
  // and the selected ones (empty sets when there are none) and the name of
  // a new list (1251). False when the window has no documents now.
  virtual bool listDocuments(vString& name, vDocSet& all, vDocSet& current, vDocSet& selected) {
    (void)name, (void)all, (void)current, (void)selected;
    return false;
  }
};

// The bookmark source of the frame's active page (a document window's
// vDocumentOffer made into one), null when none.
vBookmarkSource* vActiveBookmarkSource();
// "Сделать закладку ..." and "Добавить в список ..." of the main frame: run
// for the active page, enabled while it offers a bookmark or documents.
void vInstallBookmarkDialogs(CMainFrame& frame);
// The dialogs for a window (also run by the windows' own commands).
bool vMakeBookmark(wxWindow* parent, vBookmarkSource& source);
bool vAddToList(wxWindow* parent, vBookmarkSource& source);
