// The classifier tree window: a tree control that asks the module for a
// rubric field's values, shows them through the classifier model
// (vclassifier.h), filters them by words and turns the selected nodes into
// criteria of a search sheet (double-click, or the rubric page's add
// button). The rubric page of the search card holds one.
#pragma once

#include <functional>

#include <wx/treectrl.h>

#include "connect/vclient.h"
#include "searchforms/vclassifier.h"

class vInfoModule;
class vParamListModel;
class vSearchSheetCore;

class CClassifierTree : public wxTreeCtrl, public vAnswerTarget {
 public:
  CClassifierTree(wxWindow* parent, wxWindowID id);
  ~CClassifierTree() override;

  // Binds the tree to the module's field and the sheet that takes its
  // criteria, and asks for the values (code: the request, 88).
  void attach(vInfoModule* module, vSearchSheetCore* sheet, uint32_t code, int32_t fieldId);
  bool reload();
  // Null clears the filter; otherwise the number of nodes shown.
  int32_t setFilter(const char* text);
  // One criterion per selected node into the sheet's current list (the
  // sheet counts once, after the last).
  int32_t addSelectedTo();
  void stop();
  bool isWaiting();
  bool isLoaded() const { return loaded; }
  vClassifierModel& model() { return tree; }
  // Called when the values have arrived.
  std::function<void()> onLoaded;

  void onNotify(uint32_t code, const void* value) override;

 private:
  void rebuild();
  void onActivated(wxTreeEvent& event);
  void onExpand(wxTreeEvent& event);

  vClassifierModel tree;
  vInfoModule* module = nullptr;
  vSearchSheetCore* sheet = nullptr;
  uint32_t code = 88;
  int32_t fieldId = 0;
  bool loaded = false;
};
