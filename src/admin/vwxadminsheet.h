// The "Администрирование модулей" window: a resizable frame whose notebook
// holds the administration pages, over a strip with the job list and the
// run, close and clear buttons. The pages queue jobs; the executor
// (vadminexecutor.h) runs them and shows them in the process window. The
// main frame opens it through its adminSheet (vInstallAdmin puts the opener
// in place); the main frame stays disabled while the sheet is open.
//
// The pages come from the page makers registered by kind (registerPage):
// the update page always, the load, modify and sources pages when some
// active module is maintained by this copy, the shipping page when some
// module may ship updates, the indexing page when either holds, then the
// common and misc pages.
#pragma once

#include <wx/frame.h>
#include <wx/weakref.h>

#include <array>
#include <functional>
#include <memory>

#include "admin/vadminpage.h"
#include "admin/vjobqueue.h"
#include "admin/vwxprocessdlg.h"

class CAdminPage;
class CImageButton;
class CJobQueueList;
class CMainFrame;
class vAdminExecutor;
class vAdminPorts;
class vDataSource;
class vInfoModule;
class vIniFile;
class wxNotebook;
class wxStaticBitmap;

class CModuleAdminSheet : public wxFrame {
 public:
  // Makes a page of a kind; text: the sheet's text (1251, may be empty).
  using PageMaker = std::function<CAdminPage*(CModuleAdminSheet& sheet, const char* text)>;
  static void registerPage(vAdminPageKind kind, PageMaker maker);

  // page: the index of the page to show; text: for the load and modify
  // pages (1251, may be null). ports: the program's when null.
  CModuleAdminSheet(wxWindow* parent, int32_t page, const char* text,
                    std::unique_ptr<vAdminPorts> ports = nullptr);
  ~CModuleAdminSheet() override;

  // The sheet that is open, or null.
  static CModuleAdminSheet* current();
  // Opens the sheet over parent (the main frame) on the page, or brings the
  // open one forward; run: the page's job is queued at once. Returns 1.
  static int32_t open(wxWindow* parent, int32_t page, const char* data, bool run);

  vJobQueue& queue() { return jobs; }
  vAdminExecutor& executor() { return *runner; }
  vAdminPorts& ports() { return *port; }
  CJobQueueList* jobList() const { return list; }
  wxNotebook* pages() const { return book; }
  // The page of a kind, or null.
  CAdminPage* page(vAdminPageKind kind) const { return slots[size_t(kind)]; }
  CAdminPage* activePage() const;
  int32_t activePageIndex() const;
  // Shows the page at that index (none out of range).
  void selectPage(int32_t at);
  bool activatePage(CAdminPage* page);

  // The run button is enabled exactly when the queue holds a job; every
  // page's check 1333 the same.
  void onQueueChanged();
  // The run button and Enter.
  void startJobs();
  // Watches an operation that runs on a remote server (null: stops); the
  // polls name the module.
  void monitorRemoteProcess(vDataSource* source, vInfoModule* module = nullptr);
  // The load or modify page queues its job; then, when it was queued, the
  // indexing page an index job after it, and the misc page an information
  // field after that.
  void queueActivePageJob();
  // The current module: the data sources are asked for their module lists
  // with the sheet as the window.
  void setCurrentModule(vInfoModule* module);
  vInfoModule* currentModule() const { return chosen; }
  // Module lists arrived: pages appear when rights to maintain or ship a
  // module came; otherwise the pages' module boxes are refilled.
  void onRightsChanged();

  // Some active module may ship updates; some is maintained by this copy.
  bool anyShipping() const { return shipping; }
  bool anyMaster() const { return master; }

 private:
  void scanModules(bool& ship, bool& keep) const;
  void addPages(const char* text);
  void addPage(vAdminPageKind kind, const char* text);
  void buildStrip(wxWindow* strip);
  void onClose(wxCloseEvent& event);
  void onCharHook(wxKeyEvent& event);
  void onShow(wxShowEvent& event);
  void onFirstIdle(wxIdleEvent& event);
  void deleteSelected();
  void clearQueue();
  void showContextMenu(const wxPoint& at);
  void savePlacement();
  void restorePlacement();

  vJobQueue jobs;
  std::unique_ptr<vAdminPorts> port;
  std::unique_ptr<vAdminExecutor> runner;
  wxWindow* owner;
  int32_t firstPage;
  wxNotebook* book = nullptr;
  CJobQueueList* list = nullptr;
  CImageButton* runButton = nullptr;
  CImageButton* closeButton = nullptr;
  CImageButton* clearButton = nullptr;
  wxStaticBitmap* icon = nullptr;
  std::array<CAdminPage*, apKindCount> slots{};
  vInfoModule* chosen = nullptr;
  bool shipping = false;
  bool master = false;
  bool placed = false;
  bool closing = false;
  // The process window of the runs (made hidden on the first idle turn).
  wxWeakRef<CProcessDlg> processWindow;
};

// Registers the page makers of the pages built so far (vInstallAdmin does it
// for the program).
void vRegisterAdminPages();

// Gives the main frame the sheet's opener (command "Администратор...",
// window kind 0 of automatic update mode, the editors' "load into the
// module").
void vInstallAdmin(CMainFrame& frame);
