// The page "Обновление": the update packages waiting at a source (a folder
// or FTP update source, the local base or a document server) for the
// modules of a target, per module, those newer than the module's state
// checked; its queue button queues the transfers and receptions of the
// checked packages. In automatic update mode it takes the source and the
// target from the profile, queues and starts the jobs by itself.
#pragma once

#include <memory>
#include <vector>

#include "admin/vupdatejobs.h"
#include "admin/vwxadminpage.h"
#include "connect/vclient.h"

class vDataSource;
class vsUpdatePackageList;
class wxCheckBox;
class wxChoice;
class wxTreeListCtrl;
class wxTreeListEvent;

class CUpdatePage : public CAdminPage, public vAnswerTarget {
 public:
  explicit CUpdatePage(CModuleAdminSheet& sheet);
  ~CUpdatePage() override;

  // Asks the source and target again (the module is not used).
  void setModule(vInfoModule* module) override;
  void onModuleChanged() override {}
  int32_t queueJobs() override;
  void showModuleInfo() override;
  void onNotify(uint32_t code, const void* value) override;

  void fillSources();
  void requestLastKeys();
  // The tree of the package list's answer.
  void fillTree();
  // The tree of these packages (in the list's order), those newer than
  // their module checked.
  void showPackages(std::vector<vPackageView> packages);
  // Toggles the package of a row (a click on its box); false when refused.
  bool togglePackage(size_t index);

  vDataSource* source() const { return from; }
  vDataSource* target() const { return to; }
  bool chooseSource(vDataSource* source);
  bool chooseTarget(vDataSource* target);
  const std::vector<vPackageView>& packages() const { return views; }
  wxTreeListCtrl* tree() const { return packageTree; }
  wxChoice* sourceChoice() const { return sourceBox; }
  wxChoice* targetChoice() const { return targetBox; }
  wxCheckBox* deleteAfterBox() const { return deleteAfter; }
  // The reception's answers are all in and the tree is built.
  bool isIdle() const { return idle; }

 private:
  void onChecked(wxTreeListEvent& event);
  std::vector<vInfoModule*> treeModules();
  vInfoModule* moduleOf(int32_t id);
  bool toUpdateSource() const;
  void enableControls(bool on);

  std::unique_ptr<vsUpdatePackageList> list;
  std::vector<vPackageView> views;
  std::vector<vDataSource*> sources;
  std::vector<vDataSource*> targets;
  vDataSource* from = nullptr;
  vDataSource* to = nullptr;
  wxChoice* sourceBox = nullptr;
  wxChoice* targetBox = nullptr;
  wxTreeListCtrl* packageTree = nullptr;
  wxCheckBox* deleteAfter = nullptr;
  bool idle = true;
  bool autoRun = false;
};
