// The administration sheet and its process window driven by real input:
// "Администратор..." opens the sheet over the disabled frame; in the job list
// Del deletes the selected jobs, Ctrl+Del clears the queue, a click on a
// row's dependence mark switches it, rows dragged onto the clear button go;
// Enter runs the queue and Esc closes the sheet. In the process window
// "Прервать" asks once, the end shows "100%", and a watched job counts its
// refresh down. A document window's offer after a save opens the sheet on
// "Модификация" with its job queued.
#include <wx/button.h>
#include <wx/eventfilter.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "admin/fake_ports.h"
#include "admin/vadminexecutor.h"
#include "admin/vwxadminpage.h"
#include "admin/vwxadminsheet.h"
#include "admin/vwxjoblist.h"
#include "admin/vwxprocessdlg.h"
#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "docwindows/vwxdocwindow.h"
#include "foundation/vcodepage.h"
#include "foundation/vhandle.h"
#include "foundation/vinifile.h"
#include "foundation/vsystem.h"
#include "protocol/vsprotocol.h"
#include "searchcore/vdocset.h"
#include "shell/vcommandtable.h"
#include "shell/vmessagebox.h"
#include "shell/vmodulejobs.h"
#include "shell/vworkfolder.h"
#include "shell/vwxcommands.h"
#include "shell/vwximagebutton.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxsplash.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"
#include "sheet_window.h"

namespace fs = std::filesystem;

namespace {

// Counts the menus opened and the items lit, as the menus report them.
class MenuSteps : public wxEventFilter {
 public:
  MenuSteps() { wxEvtHandler::AddFilter(this); }
  ~MenuSteps() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() == wxEVT_MENU_OPEN) ++opened;
    if (event.GetEventType() == wxEVT_MENU_HIGHLIGHT) ++lit;
    return Event_Skip;
  }
  int opened = 0;
  int lit = 0;
};

struct SheetWindow : admintest::SheetWindowBase {
  void addJobs(CModuleAdminSheet* sheet, int n) {
    for (int i = 0; i < n; ++i)
      sheet->queue().add(std::make_unique<CAdminJob>(jkClear, &m7, false));
  }
  wxPoint rowPoint(CJobQueueList* list, int row, int x) {
    return list->ClientToScreen(wxPoint(x, row * CJobQueueList::rowHeight + 9));
  }
  vInfoModule m7{7, nullptr};
};

TEST_F(SheetWindow, TheAdministratorCommandOpensTheSheetOverTheDisabledFrame) {
  wxMenuItem* item = frame->GetMenuBar()->FindItem(vWindowIdOfCommand(cmAdministrator));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->GetItemLabelText().utf8_string(), "Администратор...");
  EXPECT_TRUE(item->IsEnabled());
  wxCommandEvent open(wxEVT_MENU, vWindowIdOfCommand(cmAdministrator));
  frame->ProcessWindowEvent(open);
  ASSERT_TRUE(wxtest::waitUntil([] {
    return CModuleAdminSheet::current() && CModuleAdminSheet::current()->IsShownOnScreen();
  }));
  CModuleAdminSheet* sheet = CModuleAdminSheet::current();
  EXPECT_EQ(sheet->GetTitle().utf8_string(), "Администрирование модулей");
  EXPECT_FALSE(frame->IsEnabled());
  sheet->Close();
  ASSERT_TRUE(wxtest::waitUntil([] { return CModuleAdminSheet::current() == nullptr; }));
  EXPECT_TRUE(frame->IsEnabled());
}

TEST_F(SheetWindow, TheServiceMenuReachesTheSheetByKeys) {
  // F10 opens the menu bar; "Сервис" is the fourth menu and
  // "Администратор..." its third item.
  ASSERT_TRUE(wxtest::waitUntil([&] { return frame->IsActive(); }));
  // Each key waits for the menu to show what it did: a menu opened, an
  // item lit. A loaded machine shows a menu late, and keys sent before it
  // shows go to the frame.
  MenuSteps menus;
  sim.Char(WXK_F10);
  ASSERT_TRUE(wxtest::waitUntil([&] { return menus.opened >= 1; }));
  for (int i = 1; i <= 3; ++i) {
    sim.Char(WXK_RIGHT);
    ASSERT_TRUE(wxtest::waitUntil([&] { return menus.opened >= 1 + i; })) << "menu " << i;
  }
  for (int i = 1; i <= 3; ++i) {
    const int lit = menus.lit;
    sim.Char(WXK_DOWN);
    ASSERT_TRUE(wxtest::waitUntil([&] { return menus.lit > lit; })) << "item " << i;
  }
  sim.Char(WXK_RETURN);
  ASSERT_TRUE(wxtest::waitUntil([] {
    return CModuleAdminSheet::current() && CModuleAdminSheet::current()->IsShownOnScreen();
  }));
  CModuleAdminSheet* sheet = CModuleAdminSheet::current();
  EXPECT_FALSE(frame->IsEnabled());
  // Centred on the main frame, not left at the screen's corner (once the
  // window manager has placed it).
  auto middleOf = [](wxWindow* w) { return w->GetScreenRect().GetPosition() + w->GetSize() / 2; };
  EXPECT_TRUE(wxtest::waitUntil(
      [&] { return std::abs(middleOf(sheet).x - middleOf(frame).x) <= 40; }, 3000))
      << middleOf(sheet).x << " " << middleOf(frame).x;
  ASSERT_TRUE(wxtest::waitUntil([&] { return sheet->IsActive(); }));
  sim.Char(WXK_ESCAPE);
  ASSERT_TRUE(wxtest::waitUntil([] { return CModuleAdminSheet::current() == nullptr; }));
  EXPECT_TRUE(frame->IsEnabled());
}

TEST_F(SheetWindow, DeleteClearDependenceAndDrop) {
  CModuleAdminSheet* sheet = openSheet();
  CJobQueueList* list = sheet->jobList();
  addJobs(sheet, 3);
  CAdminJob* first = sheet->queue().job(0);
  CAdminJob* third = sheet->queue().job(2);
  // A click selects the second row; Del deletes it.
  clickAt(rowPoint(list, 1, 80));
  ASSERT_TRUE(wxtest::waitUntil([&] { return list->GetSelectedCount() == 1; }));
  sim.Char(WXK_DELETE);
  ASSERT_TRUE(wxtest::waitUntil([&] { return sheet->queue().count() == 2; }));
  EXPECT_EQ(sheet->queue().job(0), first);
  EXPECT_EQ(sheet->queue().job(1), third);
  // The dependence mark of the second row switches; the first row has none.
  EXPECT_FALSE(third->getRunAfterSuccess());
  clickAt(rowPoint(list, 1, 6));
  ASSERT_TRUE(wxtest::waitUntil([&] { return third->getRunAfterSuccess(); }));
  clickAt(rowPoint(list, 1, 6));
  ASSERT_TRUE(wxtest::waitUntil([&] { return !third->getRunAfterSuccess(); }));
  clickAt(rowPoint(list, 0, 6));
  wxtest::waitUntil([] { return false; }, 200);
  EXPECT_FALSE(first->getRunAfterSuccess());
  // Ctrl+Del clears the queue.
  list->SetFocus();
  sim.Char(WXK_DELETE, wxMOD_CONTROL);
  ASSERT_TRUE(wxtest::waitUntil([&] { return sheet->queue().isEmpty(); }));
  wxWindow* clear = wxWindow::FindWindowByName("clearQueue", sheet);
  ASSERT_NE(clear, nullptr);
  EXPECT_FALSE(clear->IsEnabled()) << "an empty queue disables the clear button";
  // A row dragged onto the clear button goes.
  addJobs(sheet, 2);
  EXPECT_TRUE(clear->IsEnabled());
  sim.MouseMove(rowPoint(list, 0, 80));
  wxtest::waitUntil([] { return false; }, 50);
  sim.MouseDown();
  wxtest::waitUntil([] { return false; }, 50);
  const wxPoint target = clear->GetScreenRect().GetPosition() + clear->GetSize() / 2;
  const wxPoint from = rowPoint(list, 0, 80);
  for (int i = 1; i <= 8; ++i) {
    sim.MouseMove(from + (target - from) * i / 8);
    wxtest::waitUntil([] { return false; }, 30);
  }
  sim.MouseUp();
  ASSERT_TRUE(wxtest::waitUntil([&] { return sheet->queue().count() == 1; }));
}

TEST_F(SheetWindow, EnterRunsAndEscCloses) {
  CModuleAdminSheet* sheet = openSheet();
  addJobs(sheet, 1);
  sheet->jobList()->SetFocus();
  sim.Char(WXK_RETURN);
  ASSERT_TRUE(wxtest::waitUntil([&] { return ports->pending() != nullptr; }));
  EXPECT_EQ(ports->pending()->code, uint32_t(RQ_CLEARMODULE));
  CProcessDlg* process = CProcessDlg::current();
  ASSERT_NE(process, nullptr);
  EXPECT_TRUE(wxtest::waitUntil([&] { return process->IsShownOnScreen(); }));
  EXPECT_TRUE(CProcessDlg::holds(sheet)) << "the process window has the sheet";
  ports->answer({new vPrm(int32_t(1))});
  ASSERT_TRUE(wxtest::waitUntil([&] { return sheet->queue().job(0)->getState() == jsDone; }));
  // The finished process window: "Выход" closes it and gives the sheet back.
  wxWindow* exit = wxWindow::FindWindowByName("exit", process);
  ASSERT_TRUE(wxtest::waitUntil([&] { return exit->IsEnabled(); }));
  click(exit);
  ASSERT_TRUE(wxtest::waitUntil([&] { return CProcessDlg::current() == nullptr; }));
  ASSERT_TRUE(wxtest::waitUntil([&] { return !CProcessDlg::holds(sheet) && sheet->IsActive(); }));
  sheet->jobList()->SetFocus();
  sim.Char(WXK_ESCAPE);
  ASSERT_TRUE(wxtest::waitUntil([] { return CModuleAdminSheet::current() == nullptr; }));
  EXPECT_TRUE(frame->IsEnabled());
}

// A run started while the last run's window is still open shows in that
// window: the log starts anew with the new run, the window before no longer
// follows the run before, and the sheet is held again until "Выход".
TEST_F(SheetWindow, TheNextRunShowsInTheOpenProcessWindow) {
  CModuleAdminSheet* sheet = openSheet();
  addJobs(sheet, 1);
  sheet->startJobs();
  ASSERT_TRUE(wxtest::waitUntil([&] { return ports->pending() != nullptr; }));
  CProcessDlg* process = CProcessDlg::current();
  ASSERT_NE(process, nullptr);
  ports->answer({new vPrm(int32_t(1))});
  ASSERT_TRUE(wxtest::waitUntil([&] { return sheet->queue().job(0)->getState() == jsDone; }));
  wxWindow* exit = wxWindow::FindWindowByName("exit", process);
  ASSERT_TRUE(wxtest::waitUntil([&] { return exit->IsEnabled(); }));
  auto* log = static_cast<wxTextCtrl*>(wxWindow::FindWindowByName("log", process));
  // A line of the first run, as a job's message leaves it.
  ports->models[0]->addLog(vString(vToCp1251("Строка первого прогона").c_str()));
  ASSERT_TRUE(wxtest::waitUntil([&] { return !log->IsEmpty(); }));

  addJobs(sheet, 1);
  sheet->startJobs();
  ASSERT_TRUE(wxtest::waitUntil([&] { return ports->pending() != nullptr; }));
  EXPECT_EQ(CProcessDlg::current(), process) << "the same window shows the next run";
  ASSERT_EQ(ports->models.size(), 2u);
  EXPECT_EQ(ports->models[0]->getDisplay(), nullptr) << "the run before has no window";
  EXPECT_EQ(process->model(), ports->models[1].get());
  EXPECT_TRUE(CProcessDlg::holds(sheet)) << "the process window holds the sheet again";
  EXPECT_FALSE(exit->IsEnabled());
  ports->answer({new vPrm(int32_t(1))});
  ASSERT_TRUE(wxtest::waitUntil([&] { return sheet->queue().job(1)->getState() == jsDone; }));
  ASSERT_TRUE(wxtest::waitUntil([&] { return exit->IsEnabled(); }));
  auto lines = [](wxString text) {
    text.Replace("\r", "");
    return text.utf8_string();
  };
  EXPECT_EQ(lines(log->GetValue()),
            lines(wxString::FromUTF8(vFromCp1251(ports->models[1]->getLog()))))
      << "the log holds the second run's lines only";
  EXPECT_EQ(log->GetValue().Find(wxString::FromUTF8("первого")), wxNOT_FOUND);
  click(exit);
  ASSERT_TRUE(wxtest::waitUntil([&] { return CProcessDlg::current() == nullptr; }));
  ASSERT_TRUE(wxtest::waitUntil([&] { return !CProcessDlg::holds(sheet); }));
}

// The process window holds the sheet from the start of a run until it is
// left by "Выход", with the sheet drawn as it was: clicks on the sheet's
// run and close buttons do nothing meanwhile, and work once it is left.
// The window was made hidden before the run and serves the runs after.
TEST_F(SheetWindow, TheProcessWindowHoldsTheSheetUntilItIsLeft) {
  CModuleAdminSheet* sheet = openSheet();
  CProcessDlg* made = nullptr;
  ASSERT_TRUE(wxtest::waitUntil([&] {
    for (wxWindow* w : sheet->GetChildren())
      if (auto* p = dynamic_cast<CProcessDlg*>(w)) made = p;
    return made != nullptr;
  })) << "the sheet makes its process window when it is idle";
  EXPECT_FALSE(made->IsShown()) << "made ahead, hidden";
  EXPECT_EQ(CProcessDlg::current(), nullptr);
  EXPECT_FALSE(CProcessDlg::holds(sheet));
  addJobs(sheet, 1);
  sheet->startJobs();
  EXPECT_EQ(CProcessDlg::current(), made) << "the run shows the window made ahead";
  EXPECT_TRUE(sheet->IsEnabled()) << "the sheet is not drawn again greyed";
  ASSERT_TRUE(wxtest::waitUntil([&] { return made->IsShownOnScreen(); }));
  wxtest::settled(made);
  ports->answer({new vPrm(int32_t(1))});
  ASSERT_TRUE(wxtest::waitUntil([&] { return sheet->queue().job(0)->getState() == jsDone; }));
  wxWindow* exit = wxWindow::FindWindowByName("exit", made);
  ASSERT_TRUE(wxtest::waitUntil([&] { return exit->IsEnabled(); }));

  // The run has ended, its window is still open: the sheet is held.
  addJobs(sheet, 1);
  wxWindow* run = wxWindow::FindWindowByName("runQueue", sheet);
  wxWindow* close = wxWindow::FindWindowByName("closeSheet", sheet);
  ASSERT_TRUE(run && close && run->IsEnabled());
  const size_t sent = ports->sent.size();
  click(run);
  click(close);
  wxtest::waitUntil([] { return false; }, 300);
  EXPECT_EQ(ports->sent.size(), sent) << "a click on the held sheet's run button ran the queue";
  EXPECT_EQ(sheet->queue().job(1)->getState(), jsQueued);
  EXPECT_EQ(CModuleAdminSheet::current(), sheet) << "the held sheet was closed";

  click(exit);
  ASSERT_TRUE(wxtest::waitUntil([&] { return !CProcessDlg::holds(sheet); }));
  EXPECT_FALSE(made->IsShown());
  ASSERT_TRUE(wxtest::waitUntil([&] { return sheet->IsActive(); }));
  click(run);
  ASSERT_TRUE(wxtest::waitUntil([&] { return ports->pending() != nullptr; }))
      << "the sheet given back runs its queue";
  EXPECT_EQ(CProcessDlg::current(), made) << "the next run shows in the same window";
  EXPECT_TRUE(CProcessDlg::holds(sheet));
}

TEST_F(SheetWindow, AbortAsksOnceAndTheEndShowsAHundred) {
  CModuleAdminSheet* sheet = openSheet();
  addJobs(sheet, 2);
  sheet->startJobs();
  CProcessDlg* process = CProcessDlg::current();
  ASSERT_NE(process, nullptr);
  ASSERT_TRUE(wxtest::waitUntil([&] { return process->IsShownOnScreen() && process->IsActive(); }));
  wxtest::settled(process);
  wxWindow* abort = wxWindow::FindWindowByName("abort", process);
  wxStaticText* percent =
      static_cast<wxStaticText*>(wxWindow::FindWindowByName("percent", process));
  ASSERT_NE(abort, nullptr);
  click(abort);
  ASSERT_TRUE(wxtest::waitUntil([&] { return messages.size() == 1; }));
  EXPECT_EQ(messages[0], "Прервать процесс?");
  EXPECT_FALSE(abort->IsEnabled());
  click(abort);
  wxtest::waitUntil([] { return false; }, 200);
  EXPECT_EQ(messages.size(), 1u) << "asked once";
  // The service hears the stop at its next step; the job ends.
  vProgressSink* sink =
      vHandleRegistry::find<vProgressSink>(uint32_t(ports->pending()->list->getInt(0)));
  ASSERT_NE(sink, nullptr);
  EXPECT_EQ(sink->step(nullptr, 1), 0);
  ports->answer({new vPrm(int32_t(1))});
  ASSERT_TRUE(wxtest::waitUntil([&] { return percent->GetLabel() == "100%"; }));
  EXPECT_EQ(sheet->queue().job(1)->getState(), jsQueued) << "the queue stopped";
  const std::string log = static_cast<wxTextCtrl*>(wxWindow::FindWindowByName("log", process))
                              ->GetValue()
                              .utf8_string();
  EXPECT_NE(log.find("Процесс прерван. Подождите ..."), std::string::npos) << log;
}

TEST_F(SheetWindow, AWatchedJobCountsItsRefreshDown) {
  CModuleAdminSheet* sheet = openSheet();
  vDataSource server("127.0.0.1", "5999");
  ports->remoteSource = &server;
  ports->of(m7).local = false;
  ports->refreshPeriod = 3;
  addJobs(sheet, 1);
  sheet->startJobs();
  CProcessDlg* process = CProcessDlg::current();
  ASSERT_NE(process, nullptr);
  auto* refresh = static_cast<wxButton*>(wxWindow::FindWindowByName("refresh", process));
  ASSERT_NE(refresh, nullptr);
  EXPECT_EQ(refresh->GetLabel().utf8_string(), "Обновить просмотр = 3 сек.");
  ASSERT_TRUE(wxtest::waitUntil(
      [&] { return refresh->GetLabel().utf8_string() == "Обновить просмотр = 2 сек."; }, 3000));
  ASSERT_TRUE(wxtest::waitUntil(
      [&] { return refresh->GetLabel().utf8_string() == "Обновить просмотр = 1 сек."; }, 3000));
  // At the period the job's server is asked.
  ASSERT_TRUE(wxtest::waitUntil(
      [&] {
        for (auto& r : ports->sent)
          if (r->code == uint32_t(RQ_GETUPDATEMESSENGER)) return true;
        return false;
      },
      3000));
  EXPECT_FALSE(refresh->IsEnabled()) << "the button waits for the answer";
  wxWindow* exit = wxWindow::FindWindowByName("exit", process);
  EXPECT_TRUE(exit->IsEnabled()) << "a watched job may be left";
}

} // namespace

// A document window's offer after a save (through the window, which asks
// the program's frame): the sheet opens over the frame on "Модификация"
// with the module's modify list queued; asked again while it is open, it
// shows that page again and queues once more.
TEST_F(SheetWindow, TheSavesOfferOpensTheModificationPageWithItsJob) {
  const std::string folder = scratch + "/fresh/";
  fs::create_directories(folder);
  std::ofstream(folder + "law.mdf", std::ios::binary) << "[Module]\r\nId=10001\r\nName=Fresh\r\n";
  auto module = std::make_unique<vInfoModule>((folder + "law.mdf").c_str(), "", "", "", nullptr);
  module->setFlags(vsRightAll | vsRightShip | vsRightMaster);
  module->setSession(vRemoteSessionMarker());
  vActiveModules().add(module.get());
  vActiveModules().setCurrentById(10001);
  vDocSet marked;
  ASSERT_TRUE(marked.add(10001, 1003));
  ASSERT_TRUE(marked.save((folder + "modify.vdq").c_str()));
  auto modifyJobs = [] {
    int n = 0;
    vJobQueue& q = CModuleAdminSheet::current()->queue();
    for (int32_t i = 0; i < q.count(); ++i) n += q.job(i)->getKind() == jkModify;
    return n;
  };
  auto* window = new CChildTxtFrame(frame, [](std::unique_ptr<vViewDescriptor>) { return false; });
  vDocWindowPort& port = *window;
  ASSERT_TRUE(port.hasAdminSheet()) << "the frame has the sheet's opener";
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round == 1 ? "opened" : "open already");
    if (round == 2) CModuleAdminSheet::current()->selectPage(0);
    port.openAdminSheet(vAdminModifyPage);
    ASSERT_TRUE(wxtest::waitUntil([] {
      return CModuleAdminSheet::current() && CModuleAdminSheet::current()->IsShownOnScreen();
    }));
    CModuleAdminSheet* sheet = CModuleAdminSheet::current();
    ASSERT_TRUE(sheet->activePage());
    EXPECT_EQ(sheet->activePage()->getKind(), apModify);
    EXPECT_EQ(sheet->activePage()->getTitle().utf8_string(), "Модификация");
    auto shown = [&](const char* name) {
      wxWindow* w = sheet->activePage()->FindWindow(name);
      return w ? w->GetLabel().utf8_string() : std::string("(none)");
    };
    EXPECT_EQ(modifyJobs(), round)
        << "count " << shown("modifyCount") << ", warning \"" << shown("listWarning") << "\", "
        << (messages.empty() ? "" : messages.back());
    EXPECT_FALSE(frame->IsEnabled()) << "the sheet stands over the program's frame";
  }
  CModuleAdminSheet::current()->Close(true);
  ASSERT_TRUE(wxtest::waitUntil([] { return CModuleAdminSheet::current() == nullptr; }));
  window->Destroy();
  vActiveModules().remove(module.get());
}
