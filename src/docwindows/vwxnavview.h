// The navigator pane (kind 37) of a document window: a tree control over the
// navigator's model (vnavigator.h). Opening a document item loads its links
// (one load at a time); Enter or a double click opens the selected document
// in this window, the context menu also in a new window; a branch's
// documents can be saved as a document list (.vdq), and the tree printed.
#pragma once

#include <wx/panel.h>
#include <wx/treectrl.h>

#include <map>
#include <memory>

#include "docwindows/vnavigator.h"
#include "docwindows/vwxdocwindow.h"

class CrutoWnd;

class CNavView : public wxPanel, public vNavListener {
 public:
  CNavView(wxWindow* parent, CrutoWnd* owner);
  ~CNavView() override;

  // The document window shows the pane: the road and the selection.
  void refreshFrom(CrutoWnd& window);
  vNavigatorModel& model() { return nav; }
  wxTreeCtrl* tree() const { return treeCtrl; }
  wxTreeItemId itemOf(vNavNode* node) const;

  // Commands 32931 (open), 32932 (in a new window), 33180 (save the
  // branch; path: no dialog), 57607 (print), 57609 (preview).
  bool openSelected(bool newWindow);
  bool saveBranch(const wxString& path = wxString());
  void print(bool preview);
  // Export (32853): the tree laid out as paragraphs, one per item, written
  // by the export window to the file the export file dialog (ask) chose,
  // then handed over as handOver says.
  bool exportTree(const vExportFileAsk& ask, const vExportHandOver& handOver);

  // ---- vNavListener ----
  void inserted(vNavNode* node) override;
  void removing(vNavNode* node) override;
  void expandChanged(vNavNode* node) override;
  void selected(vNavNode* node) override;
  void changed(vNavNode* node) override;

 private:
  vNavNode* nodeOf(const wxTreeItemId& id) const;
  void onExpanding(wxTreeEvent& event);
  void onCollapsing(wxTreeEvent& event);
  void onExpanded(wxTreeEvent& event);
  void onSelChanged(wxTreeEvent& event);
  void onActivated(wxTreeEvent& event);
  void onMenu(wxTreeEvent& event);
  void onKey(wxTreeEvent& event);

  CrutoWnd* owner;
  vNavigatorModel nav;
  wxTreeCtrl* treeCtrl;
  std::map<vNavNode*, wxTreeItemId> items;
  bool syncing = false;
};
