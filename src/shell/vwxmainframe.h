// The main frame: the window the workstation lives in. Its creation builds
// the program's global objects in order (splash, status bar, settings, the
// connection objects, title, placement), fills the port the data sources
// call into the program through, listens for second starts, and runs two timers:
// 3000 ms until the first module lists are in, 20000 ms to refresh the data
// sources. Child windows are pages of a notebook docked by wxAuiManager; a
// window kind's subsystem registers its opener in kinds().
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/aui/aui.h>
#include <wx/frame.h>
#include <wx/weakref.h>
#include <wx/timer.h>

#include "connect/vclient.h"
#include "shell/vappsettings.h"
#include "shell/vbaseview.h"
#include "shell/vwindowkinds.h"
#include "shell/vwxboxowner.h"

class CFrameHotKeys;
class vDataSource;
class CHelp;
class CFrameModals;
class CMainCommands;
class CMainStatusBar;
class vAnswerQueue;
class vIniFile;
class vInstanceServer;
class wxAuiNotebook;
class CAssistantWnd;
struct vShellPort;
struct vMessageBoxes;

class CMainFrame : public wxFrame, public vAnswerTarget, public vBoxOwner {
 public:
  // profile: the application profile (owned by the application object).
  // target: a file or link of the command line, opened once the first module
  // list has arrived (never in update mode). box: the window's message box
  // of the program's boxes (none: the program's dialog); a test gives its
  // own.
  using MessageBoxShow = std::function<int32_t(const char* text, uint32_t type)>;
  CMainFrame(vIniFile& profile, const std::string& target, MessageBoxShow box = {});
  ~CMainFrame() override;

  static CMainFrame* instance();
  // What the frame's data sources ask of the program (its dialogs, its status
  // bar, its main window); every source of the frame's list holds it.
  vShellPort& shell() { return *shellPort; }
  // The program's message boxes and the Assistant's events, which the frame
  // hands the windows it opens and its data sources; the Assistant joins
  // them when the frame makes it.
  const std::shared_ptr<vMessageBoxes>& messageBoxes() const { return boxes; }
  // The box of those, as the frame gives it to a window it makes; the
  // windows standing in the frame reach it through vAskWindowBox.
  std::function<int32_t(const char* text, uint32_t type)> messageBox() const;
  int32_t askBox(const char* text, uint32_t type) override;
  // Libraries above the shell install their window openers (kinds()) and
  // command handlers (commands().table()) through a function the program
  // adds before the frame is made; each runs once the frame's commands and
  // kinds exist.
  using Installer = std::function<void(CMainFrame&)>;
  static void addInstaller(Installer installer);

  // The administration's users dialog of a data source, owned by a window
  // (the information components dialog offers it); set by its installer.
  std::function<void(vDataSource& source, wxWindow* owner)> usersOpener;
  // The module administration sheet over this frame, modeless: (start page,
  // data text, run the page's job at once) -> the job's result when run,
  // else the creation result; set by its installer. Without it there is no
  // "Администратор..." and no sheet opens.
  std::function<int32_t(int32_t page, const char* data, bool run)> adminSheet;
  // The sheet through adminSheet; 0 (nothing made) without one.
  int32_t showAdminSheet(int32_t page, const char* data, bool run);
  // What fetches the module pictures of the base view pages it opens; set
  // by the document windows' installer (none: they show as missing).
  vBaseViewPictureFetch basePictures;

  // (Re)connects the modules of every local base and document server.
  void ConnectAllServers();
  // Opens a file or a "vq://" link as the command line would.
  bool openTarget(const std::string& text);
  // A page in the children's notebook.
  void addChild(wxWindow* child, const wxString& title);
  // Closes a child window as the program's other closes do: it is asked
  // first (an edited document asks whether to save and gives its edit lock
  // back, and may close itself later), then taken out of the notebook. False
  // when it refused.
  bool closeChild(wxWindow* child);
  // Sends a child window its close event; true when it refused (only a close
  // that may be refused can be).
  static bool askToClose(wxWindow* child, bool mayRefuse);

  CAppSettings& settings() { return appSettings; }
  const CAppSettings& settings() const { return appSettings; }
  // The commands, menus, shortcuts and toolbars; later libraries register
  // their command handlers in commands().table().
  CMainCommands& commands() { return *mainCommands; }
  wxAuiManager& dockManager() { return aui; }
  vIniFile& profileFile() { return profile; }
  CMainStatusBar* statusBar() { return status; }
  // The module hot keys, kept as the frame's accelerators.
  CFrameHotKeys* moduleHotKeys() { return hotKeys.get(); }
  vWindowKinds& kinds() { return windowKinds; }
  // The Assistant, or null without assist.ini beside the program.
  CAssistantWnd* assistant() const { return assistantWnd; }
  wxAuiNotebook* children() const { return book; }
  bool firstModuleListPending() const { return firstModuleList; }
  // Runs the action once the main window is up: shown on the screen in its
  // placement with the first module lists in (at once, by the event loop,
  // when it is up already). The splash goes at that moment, and dialogs of
  // the start (the tips) open then, over a window that no longer moves.
  void whenUp(std::function<void()> action);
  bool isUp() const { return up; }
  // Shows the help topic of a request (a resource or command id plus its
  // help base); false when it shows nothing.
  bool showHelp(uint32_t data);
  // The help book, made at the first request.
  CHelp* help() { return helpBook.get(); }
  void setHelp(std::unique_ptr<CHelp> book);
  // The placement saved at close, as the window has it now.
  vMainPlacement placement() const;

  // vAnswerTarget: the module lists of ConnectAllServers.
  void onNotify(uint32_t code, const void* value) override;
  void onModulesAdded(const vString& sourceName) override;

 private:
  CAssistantWnd* assistantWnd = nullptr; // destroyed by the frame
  void createStatusBar();
  void applyPlacement();
  void installHooks();
  void startInstanceServer();
  void onTimer(wxTimerEvent& event);
  void onClose(wxCloseEvent& event);
  void registerFrameCommands();
  void pumpAnswers();
  void moduleListArrived();
  void onIdle(wxIdleEvent& event);
  // The main window is up (see whenUp); waits for the window to be on the
  // screen first.
  void reachUp();
  // Update mode: the reception with both data sources, else log and quit.
  void startAutoUpdate(bool sourcesFound);
  uint32_t activeHelpId() const;

  vIniFile& profile;
  CAppSettings appSettings;
  vWindowKinds windowKinds;
  wxAuiManager aui;
  wxAuiNotebook* book = nullptr;
  CMainStatusBar* status = nullptr;
  wxTimer connectTimer; // 3000
  wxTimer refreshTimer; // 200
  wxTimer upTimer;      // waits for the window to be shown
  int upWaits = 0;
  bool up = false;
  std::vector<std::function<void()>> whenUpActions;
  // The window whose state the status bar's document pane shows.
  wxWindow* statusPage = nullptr;
  wxWeakRef<wxWindow> statusPageAlive;
  // A request's progress shows in the status bar.
  bool requestProgress = false;
  std::shared_ptr<vAnswerQueue> queue;
  std::unique_ptr<vInstanceServer> instanceServer;
  std::unique_ptr<CHelp> helpBook;
  std::unique_ptr<CMainCommands> mainCommands;
  std::unique_ptr<CFrameHotKeys> hotKeys;
  std::shared_ptr<vShellPort> shellPort;
  std::shared_ptr<vMessageBoxes> boxes;
  std::string commandTarget;
  bool firstModuleList = true;
  bool closed = false;
  // The modal dialogs over the frame; a close waits for them to return.
  std::unique_ptr<CFrameModals> modals;
  bool closeForced = false;
};

// Closes a child window once the current event is over: its tab when it
// stands on the frame's tabs, else the window itself.
void vCloseChildWindowLater(wxWindow* window);
