// The bookmark tree of the search card's stored-query page: the bookmark
// store's folders, document lists and stored queries of the sheet's module.
// A document list dropped on (or double-clicked into) a parameter list
// becomes a criterion holding the list's documents; a stored query loads
// its criteria into the sheet (duplicates refused) and counts once. Folders
// do not drag. The page (CConditionTreePage) holds the tree and its add
// button; the search window gets it through the stored-query page maker.
#pragma once

#include <functional>
#include <memory>

#include <wx/treectrl.h>

#include "lists/vbookmarkcriteria.h"
#include "lists/vsmarcer.h"
#include "searchforms/vwxsearchwindow.h"

class CImageButton;
class vDocSet;
class vParamListModel;
class vsMarcerItem;

class CBookmarkTree : public wxTreeCtrl, public vsMarcerTreeSink {
 public:
  CBookmarkTree(wxWindow* parent, wxWindowID id);
  ~CBookmarkTree() override;
  // Refills from the store for the module; the sheet's lists take the
  // criteria; criteria, exclusions: the windows drops may end on.
  void attach(vsMarcer* store, vInfoModule* module, vSearchSheetCore* sheet, wxWindow* criteria,
              wxWindow* exclusions);
  // The store was read again: its items are new, so the tree is filled
  // anew from it (the old items' pointers must not be touched again).
  void reload();
  int32_t addSelectedTo(vParamListModel* list);
  vsMarcerItem* selectedItem() const;
  // The sheet's exclusion list got items from a stored query: show it.
  std::function<void()> showExclusions;

  void* insert(void* parent, const vString& label, vsMarcerItem* item, int32_t image) override;
  void expand(void* node) override;

 private:
  void onLeftDown(wxMouseEvent& event);
  void onMotion(wxMouseEvent& event);
  void onLeftUp(wxMouseEvent& event);
  void onActivated(wxTreeEvent& event);
  void onExpanded(wxTreeEvent& event);
  // The store's picture of the item: a folder open or closed as shown.
  void showImageOf(const wxTreeItemId& id);

  vInfoModule* module = nullptr;
  vsMarcer* store = nullptr;
  vSearchSheetCore* sheet = nullptr;
  wxWindow* drops[2] = {nullptr, nullptr};
  bool tracking = false;
  bool dragging = false;
  wxPoint dragStart;
};

class CConditionTreePage : public CSearchPagePanel {
 public:
  CConditionTreePage(wxWindow* parent, vInfoModule* module, vSearchSheetCore& sheet);
  CBookmarkTree* tree() const { return bookmarks; }
  void onCriterionChanged(const vSearchCriterion& c, int32_t change) override {}
  bool takeFocused(wxWindow* focus) override;
  void reattach();

 private:
  vInfoModule* module;
  vSearchSheetCore& sheet;
  CBookmarkTree* bookmarks;
  CImageButton* addButton;
};

// Every bookmark tree fills itself anew (after the store was read again).
void vReloadBookmarkTrees();
// Makes the search window's stored-query pages bookmark trees.
void vInstallStoredQueryPage();
