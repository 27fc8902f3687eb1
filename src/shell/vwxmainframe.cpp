#include "shell/vwxmainframe.h"
#include "shell/vwxbaseview.h"
#include "shell/vwxprintcommands.h"

#include <wx/accel.h>
#include <wx/app.h>
#include <wx/aui/auibook.h>
#include <wx/msgdlg.h>
#include <wx/menu.h>
#include <wx/textdlg.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <cstdlib>
#include <strings.h>

#include "connect/vanswerbridge.h"
#include "connect/vconnglobals.h"
#include "connect/vdatasource.h"
#include "connect/vdatasourcelist.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vrequestchannel.h"
#include "connect/vprogramsettings.h"
#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vlogger.h"
#include "shell/vcommandtable.h"
#include "shell/vhandover.h"
#include "shell/vmessagebox.h"
#include "shell/vmodulejobs.h"
#include "shell/vwxcommands.h"
#include "shell/vwxtoolbars.h"
#include "shell/vhelp.h"
#include "shell/vhotkeys.h"
#include "shell/vwxhotkeys.h"
#include "shell/vwxhelp.h"
#include "shell/vwxoptions.h"
#include "shell/vworkfolder.h"
#include "shell/vwxabout.h"
#include "shell/vwxassistant.h"
#include "shell/vwxconnmenu.h"
#include "shell/vwxframemodals.h"
#include "shell/vwxsplash.h"
#include "shell/vwxstatusbar.h"
#include "shell/vwxtipdlg.h"
#include "storage/vsrequestcode.h"
#include "view/vwxtext.h"

namespace {

CMainFrame* theFrame = nullptr;
constexpr uint32_t kOverlappedWindow = 0x00CF0000;
enum { idTimerConnect = 3000, idTimerRefresh = 200, idTimerUp = 201 };

// A login and password asked in two boxes; false when either is cancelled.
bool askLogin(vDataSource& source, vString& login, vString& password) {
  wxString caption = vWxFromCp(source.getName().c_str());
  wxTextEntryDialog name(nullptr, "Пользователь:", caption, vWxFromCp(source.getLogin().c_str()));
  if (name.ShowModal() != wxID_OK) return false;
  wxPasswordEntryDialog secret(nullptr, "Пароль:", caption);
  if (secret.ShowModal() != wxID_OK) return false;
  login.assign(vToCp1251(name.GetValue().utf8_string()).c_str());
  password.assign(vToCp1251(secret.GetValue().utf8_string()).c_str());
  return true;
}

} // namespace

std::function<int32_t(const char*, uint32_t)> CMainFrame::messageBox() const {
  return [b = boxes](const char* text, uint32_t type) { return b->ask(text, type); };
}

int32_t CMainFrame::askBox(const char* text, uint32_t type) {
  return boxes->ask(text, type);
}

CMainFrame* CMainFrame::instance() {
  return theFrame;
}

int32_t CMainFrame::showAdminSheet(int32_t page, const char* data, bool run) {
  return adminSheet ? adminSheet(page, data ? data : "", run) : 0;
}

namespace {
std::vector<CMainFrame::Installer>& installers() {
  static std::vector<CMainFrame::Installer> all;
  return all;
}
} // namespace

void CMainFrame::addInstaller(Installer installer) {
  installers().push_back(std::move(installer));
}

CMainFrame::CMainFrame(vIniFile& prof, const std::string& target, MessageBoxShow box)
    : wxFrame(nullptr, 101, vWxFromCp(vShellProductName()), wxDefaultPosition, wxSize(1000, 700)),
      profile(prof),
      windowKinds([this](const char* text, uint32_t type) { return boxes->ask(text, type); }),
      connectTimer(this, idTimerConnect),
      refreshTimer(this, idTimerRefresh),
      upTimer(this, idTimerUp),
      commandTarget(target) {
  SetName("main");
  theFrame = this;
  boxes = std::make_shared<vMessageBoxes>();
  vSetProgramMessageBoxes(boxes);
  modals = std::make_unique<CFrameModals>([this] { CallAfter([this] { Close(closeForced); }); });
  queue = vAnswerQueue::current();
  ShowSplash(this);
  createStatusBar();
  appSettings.loadAll(profile, false);
  hotKeys = std::make_unique<CFrameHotKeys>(this);
  installHooks();
  createGlobalObjects(shellPort);
  if (vProgramSettings::global() && !vProgramSettings::global()->getTitle().isEmpty())
    SetTitle(vWxFromCp(vProgramSettings::global()->getTitle().c_str()));

  aui.SetManagedWindow(this);
  // The tabs share the bar's width, so that every window's tab and its close
  // button stay in sight: documents' names are long, and a tab beyond the
  // bar's end could only be reached by its scroll arrows.
  book = new wxAuiNotebook(
      this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
      wxAUI_NB_DEFAULT_STYLE | wxAUI_NB_CLOSE_ON_ALL_TABS | wxAUI_NB_TAB_FIXED_WIDTH);
  book->SetName("children");
  // A tab's close button: the notebook would delete the page unasked, and an
  // edited document would keep its edit lock after its window had gone.
  book->Bind(wxEVT_AUINOTEBOOK_PAGE_CLOSE, [this](wxAuiNotebookEvent& event) {
    event.Veto();
    const int at = event.GetSelection();
    if (at == wxNOT_FOUND || size_t(at) >= book->GetPageCount()) return;
    wxWeakRef<wxWindow> page(book->GetPage(size_t(at)));
    // After the tab's own event: the tab control may go with its last page.
    CallAfter([this, page] {
      if (!closed && page && book->GetPageIndex(page.get()) != wxNOT_FOUND) closeChild(page.get());
    });
  });
  aui.AddPane(book, wxAuiPaneInfo().CenterPane().Name("children"));
  aui.Update();
  // Menus, shortcuts and toolbars (their layout read from the profile).
  mainCommands = std::make_unique<CMainCommands>(*this, profile);
  // The boxes show from here on, in the window's box (or the one the
  // frame's maker gave); until now they only went to the log.
  boxes->show = box ? std::move(box) : MessageBoxShow(vWxShowMessageBox);
  registerFrameCommands();
  // "Настройка модулей...", the connection dialogs and the module boxes.
  InstallConnectionWindows(this);
  // Stored documents (.sdf) open in a base view page.
  vRegisterBaseViewWindows(*this);
  vRegisterPrintCommands(*this);
  for (const Installer& install : installers()) install(*this);
  // "Администратор..." once a library installed the administration sheet.
  if (adminSheet)
    mainCommands->table().registerHandler(cmAdministrator,
                                          [this](int32_t) { showAdminSheet(0, nullptr, false); });
  // The Assistant, when assist.ini stands beside the program.
  assistantWnd = vCreateAssistant(this, &profile, *boxes);
  mainCommands->table().registerHandler(cmShowAssistant, [this](int32_t) {
    if (assistantWnd) assistantWnd->setActive(!assistantWnd->isActive());
  });
  applyPlacement();
  // The client size stated once more before the frame shows: otherwise GTK
  // first lays the frame out at no size at all, the menu bar narrower than
  // its menus (and warns of it).
  SetClientSize(GetClientSize());
  startInstanceServer();

  Bind(wxEVT_TIMER, &CMainFrame::onTimer, this);
  Bind(wxEVT_IDLE, &CMainFrame::onIdle, this);
  Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::onClose, this);
  // The splash was made before the frame appeared: it goes back on top.
  Bind(wxEVT_SHOW, [](wxShowEvent& event) {
    if (event.IsShown() && CSplashWnd::current()) {
      CSplashWnd::current()->Raise();
      CSplashWnd::current()->SetFocus();
    }
    event.Skip();
  });
  // While the splash is up it keeps the keys, even when the frame (with its
  // toolbar boxes) is activated after it.
  Bind(wxEVT_ACTIVATE, [](wxActivateEvent& event) {
    if (event.GetActive() && CSplashWnd::current())
      wxTheApp->CallAfter([] {
        if (CSplashWnd* splash = CSplashWnd::current()) {
          splash->Raise();
          splash->SetFocus();
        }
      });
    event.Skip();
  });
  // The module hot keys (the commands keep their own keys in the shortcut
  // table).
  hotKeys->setBase({});
  refreshTimer.Start(20000);
  connectTimer.Start(3000);
}

CMainFrame::~CMainFrame() {
  vDestroyAssistant(assistantWnd, *boxes);
  assistantWnd = nullptr;
  connectTimer.Stop();
  refreshTimer.Stop();
  upTimer.Stop();
  instanceServer.reset();
  vAnswerQueue::setWakeHook(nullptr);
  mainCommands.reset();
  boxes->show = nullptr;
  aui.UnInit();
  destroyGlobalObjects();
  // A source made outside the list may still hold the port: it reaches
  // nothing of this frame any more.
  *shellPort = vShellPort();
  if (theFrame == this) {
    theFrame = nullptr;
    vSetProgramMessageBoxes(nullptr);
  }
}

void CMainFrame::createStatusBar() {
  status = new CMainStatusBar(this);
  SetStatusBar(status);
}

vMainPlacement CMainFrame::placement() const {
  vMainPlacement p;
  wxRect rect = IsMaximized() ? wxRect(GetPosition(), GetSize()) : GetRect();
  p.rect = {rect.x, rect.y, rect.GetRight() + 1, rect.GetBottom() + 1};
  p.style =
      kOverlappedWindow | (IsMaximized() ? vWsMaximize : 0) | (IsIconized() ? vWsMinimize : 0);
  p.bookMode = appSettings.mainBookMode;
  return p;
}

void CMainFrame::applyPlacement() {
  const uint32_t style = appSettings.mainStyle;
  const vRect32& rect = appSettings.mainPos;
  if (style == 0 || (style & vWsMaximize) != 0) {
    Maximize();
  } else if ((style & vWsMinimize) == 0 && rect.width() != 0) {
    SetSize(rect.left, rect.top, rect.width(), rect.bottom - rect.top);
  }
  // The workbook's tabs: off on a screen 640 pixels wide.
  if (appSettings.mainBookMode) appSettings.mainBookMode = wxGetDisplaySize().x != 640;
}

void CMainFrame::installHooks() {
  shellPort = std::make_shared<vShellPort>();
  vShellPort& port = *shellPort;
  port.messageBox = [b = boxes](const char* text, uint32_t type) { return b->ask(text, type); };
  // Module hot keys become the frame's accelerators; nothing system-wide is
  // registered.
  port.hotKey = [this](bool on, int32_t id, uint32_t modifiers, uint32_t key) {
    return hotKeys && hotKeys->set(on, id, modifiers, key);
  };
  // The profile belongs to whoever made the frame; the port is emptied when
  // the frame goes.
  port.profile = &profile;
  port.updateMode = IsUpdateMode();
  port.workFolder = GetUserWorkFolder();
  port.mainWindow = this;
  port.loginDialog = [](vDataSource& source) {
    vString login, password;
    if (!askLogin(source, login, password)) return false;
    return source.setLocalLogin(source.getName().c_str(), login.c_str(), password.c_str());
  };
  port.connectionDialog = [](vDataSource& source) {
    vString login, password;
    if (!askLogin(source, login, password)) return false;
    return source.setConnection(source.getName().c_str(), login.c_str(), password.c_str(),
                                source.usesProxy(), source.getProxyHost().c_str(),
                                source.getProxyPort().c_str(), source.getProxyLogin().c_str(),
                                source.getProxyPassword().c_str(), source.cachesAnswers());
  };
  port.openUrl = [](const char* url) {
    // Only web pages go to the browser.
    if (url && (strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0))
      wxLaunchDefaultBrowser(vWxFromCp(url));
    else
      vLog("Address refused: not http or https", 1);
  };
  port.escapeDown = [] { return wxGetKeyState(WXK_ESCAPE); };
  port.progressStep = [this](vAnswerTarget*, int32_t position, int32_t total) {
    requestProgress = true;
    status->showProgress(position, total);
  };
  port.progressEnd = [this](vAnswerTarget*) {
    requestProgress = false;
    status->endProgress();
  };
  port.idle = [this] { UpdateWindowUI(wxUPDATE_UI_RECURSE); };
  // Reports queued by workers wake the main thread, which drains them.
  vAnswerQueue::setWakeHook([] {
    if (wxTheApp)
      wxTheApp->CallAfter([] {
        if (theFrame) theFrame->pumpAnswers();
      });
  });
}

void CMainFrame::pumpAnswers() {
  if (queue) queue->pump(0);
}

void CMainFrame::startInstanceServer() {
  instanceServer = std::make_unique<vInstanceServer>([](const std::string& text, vHandOverKind) {
    // On the listening thread: the text goes to the main thread.
    if (wxTheApp)
      wxTheApp->CallAfter([text] {
        if (!theFrame) return;
        theFrame->Raise();
        theFrame->openTarget(text);
      });
  });
  if (!instanceServer->start(vInstanceFolder(std::getenv("XDG_RUNTIME_DIR"))))
    vLog("Another instance listens for second starts", 1);
}

void CMainFrame::ConnectAllServers() {
  vDataSourceList* list = vDataSources();
  for (int32_t i = 0; list != nullptr && i < list->getCount(); ++i) {
    vDataSource* source = list->source(i);
    if (source->getType() != dsLocalBase && source->getType() != dsRemoteServer) continue;
    source->sendRequest(RQ_GETMODULELIST, 0, nullptr, this, 0);
  }
  // No module list to wait for: the main window is up as soon as it shows.
  if (firstModuleList && !isWindowWaiting(this)) CallAfter([this] { reachUp(); });
}

void CMainFrame::whenUp(std::function<void()> action) {
  if (up) {
    CallAfter(std::move(action));
    return;
  }
  whenUpActions.push_back(std::move(action));
}

void CMainFrame::reachUp() {
  if (up || closed) return;
  // The window manager shows (and maximises) the frame after it was asked
  // to: a dialog centred on it before then would stand where it was not.
  constexpr int kMaxWaits = 50; // 5 s
  if (!IsShownOnScreen() && upWaits++ < kMaxWaits) {
    upTimer.StartOnce(100);
    return;
  }
  up = true;
  EndSplash();
  for (auto& action : whenUpActions) CallAfter(std::move(action));
  whenUpActions.clear();
}

void CMainFrame::onNotify(uint32_t code, const void* value) {
  if (code == RQ_GETMODULELIST && value == nullptr && !closed) {
    // The local base answers inside sendRequest: the rest is looked at once
    // every source has been asked.
    CallAfter([this] { moduleListArrived(); });
  }
}

void CMainFrame::onModulesAdded(const vString& sourceName) {
  vString text;
  text.format(vToCp1251("На %s появились новые модули. ").c_str(), sourceName.c_str());
  vLog(text.c_str(), 1);
}

void CMainFrame::moduleListArrived() {
  if (closed || isWindowWaiting(this)) return;
  if (firstModuleList) {
    firstModuleList = false;
    // The module the user worked with last time becomes current again.
    int32_t startModule = profile.getInt("ModuleSection", "CurrentModule", 0);
    if (startModule != 0) vActiveModules().setCurrentById(startModule);
    if (!IsUpdateMode() && !commandTarget.empty()) openTarget(commandTarget);
    // The Assistant greets a start without a file to open.
    if (commandTarget.empty()) whenUp([this] { boxes->event("StartProgram", this); });
  }
  if (appSettings.startOptions[soOpenSearchAtStart] && windowKinds.isRegistered(wkSearch) &&
      vActiveModules().getCurrent() != nullptr && book->GetPageCount() == 0) {
    vOpenRequest search;
    search.kind = wkSearch;
    windowKinds.open(search);
  }
  // The main window is up with its modules.
  reachUp();
}

bool CMainFrame::openTarget(const std::string& text) {
  return vOpenTarget(windowKinds, text, [](uint16_t moduleId) {
    vInfoModule* m = vActiveModules().findById(moduleId);
    return m != nullptr;
  });
}

void CMainFrame::addChild(wxWindow* child, const wxString& title) {
  book->AddPage(child, title, true);
  // The tabs share the bar's width: the whole title shows under the pointer.
  book->SetPageToolTip(book->GetPageIndex(child), title);
}

bool CMainFrame::askToClose(wxWindow* child, bool mayRefuse) {
  wxCloseEvent ask(wxEVT_CLOSE_WINDOW, child->GetId());
  ask.SetEventObject(child);
  ask.SetCanVeto(mayRefuse);
  child->GetEventHandler()->ProcessEvent(ask);
  return mayRefuse && ask.GetVeto();
}

bool CMainFrame::closeChild(wxWindow* child) {
  if (askToClose(child, true)) return false;
  const int at = book->GetPageIndex(child);
  if (at != wxNOT_FOUND) book->DeletePage(size_t(at));
  return true;
}

namespace {

// A request of some data source is under way (its channel answers a window).
bool anyRequestUnderWay() {
  vDataSourceList* list = vDataSources();
  for (int32_t i = 0; list != nullptr && i < list->getCount(); ++i) {
    vDataSource* source = list->source(i);
    for (int32_t c = 0; c < source->channelCount(); ++c)
      if (source->channel(c)->getWindow() != nullptr) return true;
  }
  return false;
}

} // namespace

void CMainFrame::onIdle(wxIdleEvent& event) {
  event.Skip();
  if (closed || status == nullptr) return;
  // Idle reaches the frame before its children: the pane a document window
  // fills with its document's state is emptied when another window (or
  // none) becomes current, and the current one fills it again.
  wxWindow* page = book->GetCurrentPage();
  if ((page != statusPage || (page != nullptr && !statusPageAlive)) &&
      !status->model().inProgress()) {
    statusPage = page;
    statusPageAlive = page;
    if (status->GetStatusText(1) != " ") status->SetStatusText(" ", 1);
  }
  // A request's progress whose end never came (a request stopped or
  // dropped on a road that does not report its end): no request is under
  // way any more.
  if (requestProgress && !anyRequestUnderWay()) {
    requestProgress = false;
    status->endProgress();
  }
}

void CMainFrame::onTimer(wxTimerEvent& event) {
  if (event.GetId() == idTimerUp) {
    reachUp();
    return;
  }
  if (event.GetId() == idTimerConnect) {
    std::vector<vString> hosts;
    // A source is named in the settings by its host or, as the update
    // page finds it, by its display name.
    for (int32_t i = 0; vDataSources() && i < vDataSources()->getCount(); ++i) {
      hosts.push_back(vDataSources()->source(i)->getHost());
      hosts.push_back(vDataSources()->source(i)->getName());
    }
    const vConnectTick tick =
        vConnectTimerTick(isWindowWaiting(this), IsUpdateMode(), hosts,
                          appSettings.autoUpdateSource, appSettings.autoUpdateTarget);
    if (tick == vConnectTick::wait) return;
    connectTimer.Stop();
    if (tick != vConnectTick::done) startAutoUpdate(tick == vConnectTick::autoUpdate);
    return;
  }
  if (vDataSources() != nullptr) vDataSources()->refreshAll(true);
}

void CMainFrame::startAutoUpdate(bool sourcesFound) {
  if (sourcesFound) {
    // The reception itself belongs to the administration sheet.
    vOpenRequest admin;
    admin.kind = 0;
    windowKinds.open(admin);
    return;
  }
  vLog(vToCp1251("Отсутствует настройка источников данных для автоматического приема "
                 "обновления.")
           .c_str(),
       0);
  Close(true);
}

void CMainFrame::onClose(wxCloseEvent& event) {
  if (closed) {
    event.Skip();
    return;
  }
  // A modal dialog runs on its caller's stack with the frame as its parent:
  // it is answered "Отмена", and the frame closes once the last has
  // returned (the connection dialog of a failed request, say).
  if (modals->cancelAll()) {
    closeForced = closeForced || !event.CanVeto();
    if (event.CanVeto()) event.Veto();
    return;
  }
  // The child windows are asked first (an edited document's save question);
  // one that closes later closes the program again when it has gone.
  if (event.CanVeto() && !mainCommands->closeAll([this] { Close(); })) {
    event.Veto();
    return;
  }
  closed = true;
  // A close that could not be refused left the child windows open: they are
  // told (an edit window gives its lock back) and go now, while the modules
  // and connections they hold are alive (the destructor takes those down
  // before the toolkit destroys the children).
  if (book && book->GetPageCount() > 0) {
    for (size_t i = 0; i < book->GetPageCount(); ++i) askToClose(book->GetPage(i), false);
    book->DeleteAllPages();
  }
  connectTimer.Stop();
  refreshTimer.Stop();
  vMainPlacement now = placement();
  appSettings.saveAll(profile, &now);
  SaveOptionsViewSettings(profile);
  mainCommands->toolbars().busy().stopAll();
  mainCommands->save(profile);
  int32_t current =
      vActiveModules().getCurrent() ? int32_t(vActiveModules().getCurrent()->getId()) : 0;
  int32_t start = vStartModuleToSave(appSettings, current);
  if (start != 0) profile.setInt("ModuleSection", "CurrentModule", start);
  // The Assistant's position and the contexts muted in this run.
  if (assistantWnd) assistantWnd->saveSettings();
  profile.save();
  // Nothing opens over a frame that goes.
  modals->refuse();
  event.Skip();
}

uint32_t CMainFrame::activeHelpId() const {
  // A child window's id is its window kind or dialog id; the frame's is 101.
  if (book && book->GetPageCount() > 0 && book->GetSelection() != wxNOT_FOUND) {
    int id = book->GetPage(size_t(book->GetSelection()))->GetId();
    if (vHelpTopic(kHelpResourceBase + uint32_t(id)) != 0) return uint32_t(id);
  }
  return uint32_t(GetId());
}

void CMainFrame::setHelp(std::unique_ptr<CHelp> book) {
  helpBook = std::move(book);
}

bool CMainFrame::showHelp(uint32_t data) {
  if (!helpBook) helpBook = std::make_unique<CHelp>();
  return helpBook->show(data);
}

void CMainFrame::registerFrameCommands() {
  vCommandTable& table = mainCommands->table();
  // "Настройки...": the options sheet on its first page.
  table.registerHandler(cmOptions,
                        [this](int32_t) { RunOptionsSheet(this, 0, appSettings, profile); });
  table.registerHandler(cmAbout, [this](int32_t) {
    CAboutDlg about(this);
    about.ShowModal();
  });
  table.registerHandler(cmIntroduction, [this](int32_t) {
    CTipDlg tips(this, profile, CTipDlg::defaultTipsFile());
    tips.ShowModal();
  });
  // F1 and the help items: the help topic of the window the user works in.
  for (int32_t id : {cmContextHelp, cmHelpIndex, cmHelpDefault, cmWhatsThis})
    table.registerHandler(id, [this](int32_t) { showHelp(kHelpResourceBase + activeHelpId()); });
}

void vCloseChildWindowLater(wxWindow* window) {
  window->CallAfter([window] {
    if (auto* tabs = dynamic_cast<wxAuiNotebook*>(window->GetParent())) {
      const int index = tabs->GetPageIndex(window);
      if (index != wxNOT_FOUND) {
        tabs->DeletePage(size_t(index));
        return;
      }
    }
    window->Destroy();
  });
}
