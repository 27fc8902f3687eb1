// The connection windows' states: the information components over a sample
// base, a document server on loopback and an FTP source; the remote
// server's countdown; a detected proxy; the module dialog; found modules
// with one ticked; the toolbar's module box open with its states; the server
// management with three users, and with the server stopped.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/sizer.h>

#include <filesystem>
#include <memory>
#include <string>
#include <cstdio>

#include "connect/vcentralusers.h"
#include "connect/vconnglobals.h"
#include "connect/vshellhooks.h"
#include "foundation/vsystem.h"
#include "storage/vsmodulebase.h"
#include "connect/vdatasource.h"
#include "connect/vdatasourcelist.h"
#include "connect/vinfocomp.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vsclient.h"
#include "foundation/vfilestream.h"
#include "foundation/vstatus.h"
#include "gallery/gallery.h"
#include "gallery/gallery_servers.h"
#include "shell/vwxconndlgs.h"
#include "shell/vwxinfocomp.h"
#include "shell/vappsettings.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxmodulecombo.h"
#include "shell/vwxmoduledlgs.h"
#include "shell/vwxservercontrol.h"
#include "storage/vsrequestcode.h"
#include "users/vsecuserlist.h"

extern char** environ;

using namespace gallery;

namespace {

const char* kLogin = "admin";
const char* kPassword = "gallery-pw";
const char* kDemoPassword = "demo-pw";

bool writeUsers(const std::string& path) {
  vSetPasswordIterations(2000);
  vSecUserList list;
  auto* demo = new vSecUser;
  demo->setFields("DEMO", "Demo", "", 5, 0, "VP", 2);
  demo->setPassword(kDemoPassword);
  demo->setModuleRights(1, true, false, false, false, false);
  demo->setModuleRights(2, true, false, false, false, false);
  list.add(demo);
  auto* u = new vSecUser;
  u->setFields(kLogin, "Administrator", "", 5, 1, "VP", 1);
  u->setPassword(kPassword);
  u->setModuleRights(1, true, true, true, true, true);
  u->setModuleRights(2, true, true, true, true, true);
  list.add(u);
  vFileStream f;
  return f.openWrite(path.c_str()) && list.put(&f) && f.close();
}

} // namespace

VLAW_GALLERY_STATES(300, "connect") {
  int failed = 0;
  CMainFrame* frame = gallery.frame;
  vDataSourceList* list = vDataSources();
  if (!list) {
    fail("no data-source list");
    return 1;
  }
  const std::string tools = toolFolder();
  const std::string base = gallery.scratch + "/sample";
  const std::string remote = gallery.scratch + "/remote";
  if (!run({tools + "/samplebase", base, "--modules", "2", "--docs", "12", "--seed", "31"}) ||
      !run({tools + "/samplebase", remote, "--modules", "1", "--docs", "12", "--seed", "31"}) ||
      !writeUsers(remote + "/users.sam")) {
    fail("the sample bases were not made");
    return 1;
  }
  // The sample base as DEMO, with its users in an engine folder of the
  // gallery's own; no login dialog while the states are made.
  vCreateFolder((gallery.scratch + "/engine").c_str());
  dbsSetEnginePath((gallery.scratch + "/engine").c_str());
  writeUsers(centralUsersFilePath().c_str());
  vShellPort& shell = *list->shellShared();
  auto loginHook = shell.loginDialog;
  auto connectionHook = shell.connectionDialog;
  shell.loginDialog = [](vDataSource&) { return false; };
  shell.connectionDialog = [](vDataSource&) { return false; };
  auto* local = new vDataSource("localbase", (base + "/base.dts").c_str(), list->shellShared());
  local->setLocalLogin("DEMO", "DEMO", kDemoPassword);
  list->add(local);
  {
    Ended e;
    local->sendRequest(0, 0, nullptr, &e, 0);
    settleUntil([&] { return e.done; });
  }
  local->activateAll();
  // The document server on loopback, and its service beside it.
  const int port = freePort();
  Child server, service;
  run({tools + "/../apps/docserver", remote, "--service", "--port", std::to_string(port)},
      &service.pid);
  run({tools + "/../apps/docserver", remote, "--port", std::to_string(port)}, &server.pid);
  settleUntil([&] { return portAnswers(port) && portAnswers(port - 1); });
  auto* server1 = new vDataSource("127.0.0.1", std::to_string(port).c_str(), list->shellShared());
  server1->setConnection(("127.0.0.1:" + std::to_string(port)).c_str(), kLogin, kPassword, false,
                         "", "", "", "", false);
  list->add(server1);
  {
    Ended e;
    server1->sendRequest(RQ_GETMODULELIST, 0, nullptr, &e, 0);
    settleUntil([&] { return e.done; });
    server1->activateAll();
  }
  auto* ftp = new vFTPSource("ftp.example.org", "21", list->shellShared());
  ftp->setConnection("ftp.example.org:21/to", "anonymous", "", false, "", "", "", "", false);
  ftp->setFolder("/to");
  list->add(ftp);

  {
    CInfoCompDlg dlg(frame);
    present(&dlg);
    dlg.selectSource(local);
    failed += !grab("connect-components");
    dlg.Hide();
  }
  {
    server1->setError(erServerNoAnswer, "127.0.0.1");
    vDataSource* s = server1;
    const int32_t seconds = frame->settings().startOptions[soRefreshSeconds];
    frame->settings().startOptions[soRefreshSeconds] = 0;
    CRemoteServerDlg dlg(vDlgExisting, &s, frame);
    dlg.FreezeCountdown();
    frame->settings().startOptions[soRefreshSeconds] = seconds;
    present(&dlg);
    failed += !grab("connect-remote-countdown");
    dlg.Hide();
    server1->clearError();
  }
  {
    vConnOptions options;
    CConnectionOptionsDlg dlg(server1, options, false, frame);
    dlg.Detect([](const char* name) -> const char* {
      return std::string(name) == "http_proxy" ? "http://10.0.0.5:3128/" : nullptr;
    }, nullptr);
    present(&dlg);
    failed += !grab("connect-options-proxy");
    dlg.Hide();
  }
  if (local->getCount() > 0) {
    vInfoModule* m = local->module(0);
    m->setHotKeys(0x0200 | 'L', 0x0600 | 0x74);
    CModuleDlg dlg(local, &m, 2, frame);
    present(&dlg);
    failed += !grab("connect-module");
    dlg.Hide();
  }
  {
    // Two descriptions of the sample base as a search finds them.
    std::vector<std::unique_ptr<vInfoModule>> found;
    for (const char* folder : {"law", "court"}) {
      const std::string d = base + "/" + folder + "/";
      found.push_back(std::make_unique<vInfoModule>((d + folder + ".mdf").c_str(),
                                                    (d + "src").c_str(), (d + "arx").c_str(),
                                                    (d + "images").c_str(), local));
    }
    CFoundModulesDlg dlg(found, frame);
    if (!found.empty()) dlg.Flip(0);
    present(&dlg);
    failed += !grab("connect-found");
    dlg.Hide();
  }
  {
    // The toolbar's box in a window of its own, open, with the states.
    auto* holder = new wxDialog(frame, wxID_ANY, "Модуль", wxDefaultPosition, wxSize(360, 80));
    auto* box = new CToolbarModuleCombo(holder);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(box, 0, wxEXPAND | wxALL, 10);
    holder->SetSizer(sizer);
    // The states: the server's module off line; the base's other module
    // held exclusively by this workstation; its first module (whose id the
    // server's module has) shown beside them as one whose exclusive session
    // another workstation holds.
    vInfoModule* waiting = local->getCount() >= 2 ? local->module(0) : nullptr;
    vInfoModule* locked = local->getCount() >= 2 ? local->module(1) : nullptr;
    vsLoginSession* waitingSession = waiting ? waiting->getSession() : nullptr;
    const int32_t waitingSort = waiting ? waiting->getSortNumber() : 0;
    if (waiting && locked) {
      waiting->setSession(nullptr);
      waiting->setShared(false);
      waiting->setSortNumber(0x7FFFFFF0);
      if (!vActiveModules().contains(waiting)) vActiveModules().add(waiting);
      locked->setShared(false);
    }
    server1->setOnLine(false);
    box->Refill();
    present(holder);
    // The list drops where the box stands once the window manager has
    // placed the window.
    settle(300);
    box->Popup();
    failed += !grab("connect-modulebox");
    box->Dismiss();
    if (waiting && locked) {
      vActiveModules().remove(waiting);
      waiting->setSortNumber(waitingSort);
      waiting->setSession(waitingSession);
      waiting->setShared(true);
      locked->setShared(true);
    }
    server1->setOnLine(true);
    holder->Destroy();
  }
  {
    vsClient one(nullptr, "127.0.0.1", port, kLogin, kPassword);
    vsClient two(nullptr, "127.0.0.1", port, kLogin, kPassword);
    one.connectNow();
    two.connectNow();
    CServerControlDlg dlg("127.0.0.1", port, kLogin, kPassword, false, "", 0, "", "", frame);
    present(&dlg);
    settleUntil([&] { return dlg.model().rows.size() >= 3 && dlg.model().refreshEnabled; });
    failed += !grab("connect-server");
    // Stopped: the service answers for it.
    dlg.StartOrStop();
    settleUntil([&] { return dlg.model().refreshEnabled; });
    settleUntil([&] { return !portAnswers(port); });
    dlg.RefreshStatus();
    settleUntil([&] { return dlg.model().startEnabled && dlg.model().nextAction == 1; });
    failed += !grab("connect-server-stopped");
    dlg.Hide();
  }
  // The sources of the states go again.
  for (vDataSource* s : {static_cast<vDataSource*>(ftp), server1, local}) {
    for (int32_t i = 0; i < list->getCount(); ++i)
      if (list->source(i) == s) {
        list->removeAndDeleteAt(i);
        break;
      }
  }
  shell.loginDialog = loginHook;
  shell.connectionDialog = connectionHook;
  return failed;
}
