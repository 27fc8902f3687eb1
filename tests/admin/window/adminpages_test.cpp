// The administration pages driven by real input: a module the user may
// only read leaves a page's controls disabled and "?" names the rights; on
// the update page a click on a package's box switches it, and a
// replacement from a folder to a document server is refused with its
// message; every page is worked from the keyboard (Tab to its controls,
// the queue button pressed by the space bar; on the update page the space
// bar switches a package and Enter on the queue button queues; the shipping
// dialog is filled and confirmed by Enter; the common page's buttons open
// their dialogs); the common page's "Галерея модуля" opens the module's
// gallery to administer.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dataview.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/treelist.h>

#include <dlfcn.h>

#include <set>

#include <gtest/gtest.h>

#include "admin/admin_test_util.h"
#include "admin/vpagejobs.h"
#include "admin/vwxadminpage.h"
#include "admin/vupdatejobs.h"
#include "admin/vwxcommonpage.h"
#include "admin/vwxshippage.h"
#include "admin/vwxupdatepage.h"
#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "foundation/vlongset.h"
#include "protocol/vsprotocol.h"
#include "shell/vwximagebutton.h"
#include "shell/vwxmodulecombo.h"
#include "storage/vslinechain.h"
#include "storage/vsmodulebase.h"
#include "sheet_window.h"
#include "users_steps.h"

namespace {

// A data source of a given type whose requests end at once with no item.
class QuietSource : public vDataSource {
 public:
  QuietSource(const char* host, int32_t kind, const char* name)
      : vDataSource(host, "5005", kind, vToCp1251(name).c_str(), nullptr) {}
  bool sendRequest(uint32_t code, int32_t, vPrmList* list, vAnswerTarget* target,
                   int32_t) override {
    delete list;
    target->onNotify(code, nullptr);
    return true;
  }
};

struct PagesWindow : admintest::SheetWindowBase {
  void SetUp() override {
    SheetWindowBase::SetUp();
    master = admintest::describedModule(scratch + "/master", 10001, "Кодексы");
    reader = admintest::describedModule(scratch + "/reader", 2, "Судебная практика");
    master->setFlags(vsRightAll | vsRightShip | vsRightMaster);
    reader->setFlags(vsRightRead);
    for (vInfoModule* m : {master.get(), reader.get()}) {
      m->setSession(vRemoteSessionMarker());
      vActiveModules().add(m);
    }
  }
  void TearDown() override {
    SheetWindowBase::TearDown();
    vActiveModules().forgetAll();
  }
  CAdminPage* show(CModuleAdminSheet* sheet, vAdminPageKind kind) {
    CAdminPage* page = sheet->page(kind);
    EXPECT_NE(page, nullptr) << kind;
    if (!page) return nullptr;
    // The tab strip takes the focus; the arrow keys walk to the page's tab.
    wxNotebook* book = sheet->pages();
    book->SetFocus();
    wxtest::waitUntil([] { return false; }, 100);
    for (int step = 0; step < 12 && book->GetCurrentPage() != page; ++step) {
      int at = 0;
      for (size_t i = 0; i < book->GetPageCount(); ++i)
        if (book->GetPage(i) == page) at = int(i);
      sim.Char(book->GetSelection() < at ? WXK_RIGHT : WXK_LEFT);
      wxtest::waitUntil([] { return false; }, 150);
    }
    EXPECT_TRUE(wxtest::waitUntil([&] { return page->IsShownOnScreen(); }));
    return page;
  }
  // The windows the keyboard focus visits from start on, Tab by Tab.
  std::vector<wxWindow*> tabWalk(wxWindow* start, int presses) {
    std::vector<wxWindow*> visited;
    start->SetFocus();
    wxtest::waitUntil([&] { return wxWindow::FindFocus() != nullptr; }, 2000);
    visited.push_back(wxWindow::FindFocus());
    for (int i = 0; i < presses; ++i) {
      wxtest::pressKey(WXK_TAB);
      visited.push_back(wxWindow::FindFocus());
    }
    return visited;
  }
  // Whether the toolkit's keyboard focus is in the control: a choice box
  // keeps it in an inner button of its own, which the windows do not know.
  static bool holdsKeyboard(wxWindow* control) {
    using Widget = void* (*)(void*);
    using Within = int (*)(void*, void*);
    static auto toplevel = reinterpret_cast<Widget>(dlsym(RTLD_DEFAULT, "gtk_widget_get_toplevel"));
    static auto focusOf = reinterpret_cast<Widget>(dlsym(RTLD_DEFAULT, "gtk_window_get_focus"));
    static auto inside = reinterpret_cast<Within>(dlsym(RTLD_DEFAULT, "gtk_widget_is_ancestor"));
    if (!control || !toplevel || !focusOf || !inside) return false;
    void* widget = control->GetHandle();
    void* focus = widget ? focusOf(toplevel(widget)) : nullptr;
    return focus && (focus == widget || inside(focus, widget));
  }
  // The controls the keyboard focus reaches from start on, Tab by Tab.
  std::set<wxWindow*> tabVisits(wxWindow* start, int presses,
                                const std::vector<wxWindow*>& controls) {
    std::set<wxWindow*> seen;
    start->SetFocus();
    wxtest::waitUntil([&] { return holdsKeyboard(start); }, 2000);
    for (int i = 0; i <= presses; ++i) {
      if (i > 0) wxtest::pressKey(WXK_TAB);
      for (wxWindow* c : controls)
        if (holdsKeyboard(c)) seen.insert(c);
    }
    return seen;
  }
  // Whether the walk reached the control (or a window inside it, as a tree
  // list's view).
  static bool reached(const std::vector<wxWindow*>& visited, wxWindow* control) {
    for (wxWindow* w : visited)
      for (wxWindow* up = w; up; up = up->GetParent())
        if (up == control) return true;
    return false;
  }
  static std::string names(const std::vector<wxWindow*>& visited) {
    std::string text;
    for (wxWindow* w : visited) text += (w ? w->GetName().utf8_string() : "-") + " ";
    return text;
  }
  // Tab from the control until the focus is in the target; false when it
  // never came.
  bool tabTo(wxWindow* from, wxWindow* target) {
    from->SetFocus();
    wxtest::waitUntil([&] { return wxWindow::FindFocus() != nullptr; }, 2000);
    for (int i = 0; i < 24; ++i) {
      if (reached({wxWindow::FindFocus()}, target)) return true;
      wxtest::pressKey(WXK_TAB);
    }
    return reached({wxWindow::FindFocus()}, target);
  }

  // The update page from a folder to a server that has module 10002 (its own
  // id: the active list holds one module per id), showing two packages by
  // dates and a replacement; a null page when that failed.
  struct UpdateOfThree {
    CModuleAdminSheet* sheet = nullptr;
    CUpdatePage* page = nullptr;
    vInfoModule* remote = nullptr;
  };
  UpdateOfThree showUpdateOfThree(QuietSource& folder, QuietSource& server) {
    UpdateOfThree shown;
    admintest::describedModule(scratch + "/remote", 10002, "Кодексы сервера");
    shown.remote = server.addModule((scratch + "/remote/module.mdf").c_str(), "", "", "", false);
    if (!shown.remote) return shown;
    shown.remote->setFlags(vsRightAll | vsRightMaster);
    shown.remote->setSession(vRemoteSessionMarker());
    vActiveModules().add(shown.remote);
    shown.sheet = openSheet();
    auto* page = static_cast<CUpdatePage*>(show(shown.sheet, apUpdate));
    if (!page) return shown;
    page->chooseSource(&folder);
    page->chooseTarget(&server);
    if (!wxtest::waitUntil([&] { return page->isIdle(); })) return shown;
    vPackageView older, newer, replacement;
    older.moduleId = newer.moduleId = replacement.moduleId = 10002;
    older.endTime = 10;
    newer.endTime = 20;
    replacement.endTime = 30;
    replacement.replacement = true;
    older.title = admintest::cp("с 01.03.2031 по 05.03.2031");
    newer.title = admintest::cp("с 05.03.2031 по 09.03.2031");
    replacement.title = admintest::cp("Замена от 10.03.2031");
    older.file = "a0305l.fst";
    newer.file = "a0309l.fst";
    page->showPackages({older, newer, replacement});
    if (page->packages().size() == 3u) shown.page = page;
    return shown;
  }

  std::unique_ptr<vInfoModule> master, reader;
};

} // namespace

TEST_F(PagesWindow, AModuleTheUserMayOnlyReadLeavesThePageDisabled) {
  vActiveModules().setCurrentById(2);
  CModuleAdminSheet* sheet = openSheet();
  CAdminPage* load = show(sheet, apLoad);
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(load->selectedModule(), nullptr) << "the reader's module does not pass the filter";
  for (const char* name : {"files", "browse", "copySources", "fastLoad", "queueJob"}) {
    wxWindow* w = wxWindow::FindWindowByName(name, load);
    ASSERT_NE(w, nullptr) << name;
    EXPECT_FALSE(w->IsEnabled()) << name;
  }
  click(wxWindow::FindWindowByName("moduleInfo", load));
  ASSERT_TRUE(wxtest::waitUntil([&] { return !messages.empty(); }));
  EXPECT_NE(messages.back().find("Права: чтение "), std::string::npos) << messages.back();
  EXPECT_EQ(messages.back().find("администрирование"), std::string::npos) << messages.back();

  // The master module chosen in the box by keys: the page comes alive.
  load->moduleBox()->SetFocus();
  wxtest::waitUntil([] { return false; }, 100);
  sim.Char(WXK_UP);
  wxtest::waitUntil([] { return false; }, 100);
  sim.Char(WXK_DOWN);
  ASSERT_TRUE(wxtest::waitUntil([&] { return load->selectedModule() == master.get(); }))
      << "the box lists " << load->moduleBox()->GetCount() << " modules";
  EXPECT_TRUE(wxtest::waitUntil([&] {
    return wxWindow::FindWindowByName("files", load)->IsEnabled();
  })) << "the page follows the module chosen by keys";
}

TEST_F(PagesWindow, APackagesBoxSwitchesItAndAReplacementToAServerIsRefused) {
  QuietSource folder("/srv/updates", dsFolderSource, "Папка обновлений");
  QuietSource server("192.168.10.5", dsRemoteServer, "Сервер отдела");
  const UpdateOfThree update = showUpdateOfThree(folder, server);
  CModuleAdminSheet* sheet = update.sheet;
  CUpdatePage* page = update.page;
  vInfoModule* remote = update.remote;
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->packages()[0].selected && page->packages()[1].selected);
  EXPECT_FALSE(page->packages()[2].selected) << "a replacement for a server is not checked";

  wxTreeListCtrl* tree = page->tree();
  wxDataViewCtrl* view = tree->GetDataView();
  const wxTreeListItem module = tree->GetFirstChild(tree->GetRootItem());
  ASSERT_TRUE(module.IsOk()) << "the server's module has its row";
  const wxTreeListItem first = tree->GetFirstChild(module);
  const wxTreeListItem third = tree->GetNextSibling(tree->GetNextSibling(first));
  auto boxOf = [&](const wxTreeListItem& item) {
    // The check box stands at the start of the name column, after the
    // row's indent.
    const wxRect cell = view->GetItemRect(wxDataViewItem(item.GetID()), view->GetColumn(0));
    return view->GetMainWindow()->ClientToScreen(wxPoint(cell.x + 10, cell.y + cell.height / 2));
  };
  ASSERT_TRUE(wxtest::waitUntil([&] { return tree->IsShownOnScreen(); }));
  // A click on the first package's box unchecks it; a second checks it.
  int x = 0;
  for (; x < 60 && page->packages()[0].selected; x += 6) {
    clickAt(boxOf(first) + wxPoint(x, 0));
    wxtest::waitUntil([&] { return !page->packages()[0].selected; }, 300);
  }
  ASSERT_FALSE(page->packages()[0].selected) << "no click switched the package";
  EXPECT_EQ(tree->GetCheckedState(first), wxCHK_UNCHECKED);
  clickAt(boxOf(first) + wxPoint(x - 6, 0));
  ASSERT_TRUE(wxtest::waitUntil([&] { return page->packages()[0].selected; }));
  // The replacement is refused with its message and stays unchecked.
  wxtest::waitUntil([] { return false; }, 500);
  clickAt(boxOf(third) + wxPoint(x - 6, 0));
  ASSERT_TRUE(wxtest::waitUntil([&] { return !messages.empty(); }));
  EXPECT_EQ(messages.back(),
            "Прием пополнений в виде замены модуля с локального источника данных на удаленный "
            "сервер программой не поддерживается.");
  EXPECT_FALSE(page->packages()[2].selected);
  EXPECT_EQ(tree->GetCheckedState(third), wxCHK_UNCHECKED);
  // A module's row cannot be collapsed.
  tree->Collapse(module);
  wxtest::waitUntil([] { return false; }, 100);
  EXPECT_TRUE(tree->IsExpanded(module));
  // The sheet goes before the data sources it was shown.
  sheet->Close(true);
  ASSERT_TRUE(wxtest::waitUntil([] { return CModuleAdminSheet::current() == nullptr; }));
  vActiveModules().remove(remote);
}

TEST_F(PagesWindow, EveryPageIsWorkedFromTheKeyboard) {
  vActiveModules().setCurrentById(10001);
  // Three documents marked for modification in the module's list.
  {
    vString modify, remove;
    vDefaultListPaths(master->getDbPath(), modify, remove);
    vLongSet numbers;
    for (int32_t n : {1000, 1001, 1002}) numbers.add(n);
    ASSERT_NE(0, saveDocSetFile(vDiskPath(modify).c_str(), 10001, numbers));
  }
  CModuleAdminSheet* sheet = openSheet();
  // On each page: Tab from the module box reaches the queue button; the
  // space bar on it queues the page's job.
  struct Step {
    vAdminPageKind kind;
    const char* typeInto; // an edit filled by keys first (may be null)
    const char* text;
    int32_t jobKind;
  } steps[] = {
      {apLoad, "files", "/tmp/a.sdf;", jkLoad},
      {apSources, "outputFile", "/tmp/sources.slf", jkSourceList},
      {apIndexing, nullptr, nullptr, jkIndex},
      {apMisc, nullptr, nullptr, jkWaitTime},
      {apModify, nullptr, nullptr, jkModify},
  };
  for (const Step& step : steps) {
    CAdminPage* page = show(sheet, step.kind);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->selectedModule(), master.get()) << step.kind;
    const int before = sheet->queue().count();
    if (step.typeInto) {
      auto* edit = static_cast<wxTextCtrl*>(wxWindow::FindWindowByName(step.typeInto, page));
      ASSERT_NE(edit, nullptr);
      // Tab from the box until the edit has the focus, then type.
      page->moduleBox()->SetFocus();
      for (int i = 0; i < 12 && wxWindow::FindFocus() != edit; ++i) {
        sim.Char(WXK_TAB);
        wxtest::waitUntil([] { return false; }, 80);
      }
      ASSERT_EQ(wxWindow::FindFocus(), edit) << step.typeInto;
      sim.Char('A', wxMOD_CONTROL);
      sim.Text(step.text);
      ASSERT_TRUE(wxtest::waitUntil([&] { return edit->GetValue() == step.text; }));
    }
    wxWindow* queue = page->queueButton();
    page->moduleBox()->SetFocus();
    for (int i = 0; i < 16 && wxWindow::FindFocus() != queue; ++i) {
      sim.Char(WXK_TAB);
      wxtest::waitUntil([] { return false; }, 80);
    }
    ASSERT_EQ(wxWindow::FindFocus(), queue) << "Tab reaches the queue button of page " << step.kind;
    sim.Char(' ');
    ASSERT_TRUE(wxtest::waitUntil([&] { return sheet->queue().count() == before + 1; }))
        << step.kind;
    EXPECT_EQ(sheet->queue().job(before)->getKind(), step.jobKind);
  }
}

TEST_F(PagesWindow, TheCommonPagesGalleryButtonAdministersTheModulesGallery) {
  vActiveModules().setCurrentById(10001);
  CModuleAdminSheet* sheet = openSheet();
  auto* page = dynamic_cast<CCommonPage*>(show(sheet, apCommon));
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->selectedModule(), master.get());
  ASSERT_TRUE(page->galleryButton()->IsEnabled());
  // The gallery opens modally over the page: seen, then closed by Escape.
  std::string compress;
  bool centred = false;
  wxTimer poll;
  poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    auto* d = dynamic_cast<wxDialog*>(wxWindow::FindWindowByName("gallery601"));
    if (!d || !d->IsModal() || !d->IsShownOnScreen() || !compress.empty()) return;
    // Mode 4: the file button compresses the archive.
    if (wxWindow* b = d->FindWindow(1143)) compress = b->GetLabel().utf8_string();
    const wxRect over = sheet->GetScreenRect();
    const wxPoint middle = d->GetScreenRect().GetPosition() + d->GetSize() / 2;
    centred = std::abs(middle.x - (over.x + over.width / 2)) < 40;
    d->EndModal(wxID_CANCEL);
  });
  poll.Start(100);
  click(page->galleryButton());
  EXPECT_TRUE(wxtest::waitUntil([&] { return !compress.empty(); }));
  poll.Stop();
  EXPECT_EQ(compress, "Сжать");
  EXPECT_TRUE(centred);
  // Without a module that passes the page's filter the button is off.
  page->moduleBox()->SetSelection(wxNOT_FOUND);
  page->onModuleChanged();
  EXPECT_FALSE(page->galleryButton()->IsEnabled());
}

TEST_F(PagesWindow, TheUpdatePageIsWorkedFromTheKeyboard) {
  QuietSource folder("/srv/updates", dsFolderSource, "Папка обновлений");
  QuietSource server("192.168.10.5", dsRemoteServer, "Сервер отдела");
  const UpdateOfThree update = showUpdateOfThree(folder, server);
  CModuleAdminSheet* sheet = update.sheet;
  CUpdatePage* page = update.page;
  vInfoModule* remote = update.remote;
  ASSERT_NE(page, nullptr);
  wxTreeListCtrl* tree = page->tree();
  ASSERT_TRUE(wxtest::waitUntil([&] { return tree->IsShownOnScreen(); }));

  // Tab reaches every control of the page, from "?" to the queue button.
  wxWindow* info = wxWindow::FindWindowByName("moduleInfo", page);
  ASSERT_NE(info, nullptr);
  const std::vector<wxWindow*> controls = {info,
                                           wxWindow::FindWindowByName("source", page),
                                           wxWindow::FindWindowByName("target", page),
                                           tree,
                                           wxWindow::FindWindowByName("deleteAfter", page),
                                           page->queueButton()};
  const std::set<wxWindow*> seen = tabVisits(info, 8, controls);
  for (wxWindow* control : controls)
    EXPECT_TRUE(control && seen.count(control))
        << (control ? control->GetName().utf8_string() : "?") << " not reached";
  // In that order: the queue button comes after the page's own controls.
  {
    info->SetFocus();
    wxtest::waitUntil([&] { return holdsKeyboard(info); }, 2000);
    wxtest::pressKey(WXK_TAB);
    EXPECT_TRUE(holdsKeyboard(controls[1])) << "Tab goes from \"?\" to the source";
  }

  // In the tree the arrows go to a package and the space bar switches it.
  ASSERT_TRUE(tabTo(info, tree));
  const wxTreeListItem module = tree->GetFirstChild(tree->GetRootItem());
  const wxTreeListItem first = tree->GetFirstChild(module);
  const wxTreeListItem third = tree->GetNextSibling(tree->GetNextSibling(first));
  for (int i = 0; i < 4 && tree->GetSelection() != first; ++i)
    wxtest::pressKey(tree->GetSelection().IsOk() ? WXK_DOWN : WXK_HOME);
  ASSERT_TRUE(tree->GetSelection() == first) << "the arrows reach the first package";
  ASSERT_TRUE(page->packages()[0].selected);
  wxtest::pressKey(WXK_SPACE);
  ASSERT_TRUE(wxtest::waitUntil([&] { return !page->packages()[0].selected; }))
      << "the space bar unchecks the package";
  EXPECT_EQ(tree->GetCheckedState(first), wxCHK_UNCHECKED);
  wxtest::pressKey(WXK_SPACE);
  ASSERT_TRUE(wxtest::waitUntil([&] { return page->packages()[0].selected; }));
  EXPECT_EQ(tree->GetCheckedState(first), wxCHK_CHECKED);
  // The replacement for a server is refused by the keys as by a click.
  wxtest::pressKey(WXK_DOWN);
  wxtest::pressKey(WXK_DOWN);
  ASSERT_TRUE(tree->GetSelection() == third);
  const size_t shown = messages.size();
  wxtest::pressKey(WXK_SPACE);
  ASSERT_TRUE(wxtest::waitUntil([&] { return messages.size() > shown; }));
  EXPECT_NE(messages.back().find("не поддерживается"), std::string::npos) << messages.back();
  EXPECT_FALSE(page->packages()[2].selected);
  EXPECT_EQ(tree->GetCheckedState(third), wxCHK_UNCHECKED);

  // The space bar on the box of 1335; Enter on the queue button queues the
  // jobs (the button's own, not the sheet's run).
  auto* deleteAfter = static_cast<wxCheckBox*>(wxWindow::FindWindowByName("deleteAfter", page));
  ASSERT_TRUE(tabTo(tree, deleteAfter));
  wxtest::pressKey(WXK_SPACE);
  ASSERT_TRUE(wxtest::waitUntil([&] { return deleteAfter->IsChecked(); }));
  ASSERT_TRUE(tabTo(deleteAfter, page->queueButton()));
  wxtest::pressKey(WXK_RETURN);
  ASSERT_TRUE(wxtest::waitUntil([&] { return sheet->queue().count() >= 1; }));
  EXPECT_EQ(sheet->queue().firstQueued(), sheet->queue().job(0)) << "queued, not run";
  const CAdminJob* reception = nullptr;
  for (int32_t i = 0; i < sheet->queue().count(); ++i)
    if (sheet->queue().job(i)->getKind() == jkReceiveUpdate) reception = sheet->queue().job(i);
  ASSERT_NE(reception, nullptr);
  EXPECT_EQ(reception->getList()->getInt(0), 0x20) << "1335 checked by the space bar";
  // Enter elsewhere on the page is the sheet's default button: the queue
  // runs.
  deleteAfter->SetFocus();
  ASSERT_TRUE(wxtest::waitUntil([&] { return deleteAfter->HasFocus(); }));
  wxtest::pressKey(WXK_RETURN);
  EXPECT_TRUE(wxtest::waitUntil([&] { return sheet->queue().job(0)->getState() != jsQueued; }))
      << "Enter runs the queue";
  sheet->Close(true);
  ASSERT_TRUE(wxtest::waitUntil([] { return CModuleAdminSheet::current() == nullptr; }));
  vActiveModules().remove(remote);
}

TEST_F(PagesWindow, TheShippingPageAndItsDialogAreWorkedFromTheKeyboard) {
  // The box the dialog ships into.
  if (!vsModuleBase::instance()) dbsCreateBase();
  ASSERT_NE(vsModuleBase::instance(), nullptr);
  const vString keptBox = dbsGetBoxPath();
  vsModuleBase::instance()->setBoxPath((scratch + "/box/").c_str());
  vActiveModules().setCurrentById(10001);
  CModuleAdminSheet* sheet = openSheet();
  CAdminPage* page = show(sheet, apShipping);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->selectedModule(), master.get());
  ASSERT_TRUE(tabTo(page->moduleBox(), page->queueButton()));

  // In the dialog: Tab visits each enabled control; the space bar switches
  // "отгружать индексы"; Enter in the comment box's neighbour, the folder,
  // is the default button OK, which queues the export.
  userstest::Script script;
  std::vector<std::string> missed; // controls the Tab walk did not reach
  std::string walked;
  bool dialogSeen = false, indexesSwitched = false;
  script.add(
      [&] {
        auto* d = userstest::shown<CShipUpdateDlg>();
        return d && d->IsActive();
      },
      [&] {
        wxDialog* dialog = userstest::shown<CShipUpdateDlg>();
        dialogSeen = true;
        const std::vector<wxWindow*> walk = tabWalk(dialog->FindWindow("folder"), 24);
        walked = names(walk);
        for (const char* name :
             {"folder", "folderBrowse", "ordinary", "dateRange", "from", "fromButton", "to",
              "toButton", "listCheck", "indexes", "unlimited", "comment"})
          if (!reached(walk, dialog->FindWindow(name))) missed.push_back(name);
        for (int id : {wxID_OK, wxID_CANCEL})
          if (!reached(walk, dialog->FindWindow(id))) missed.push_back(std::to_string(id));
        auto* indexes = static_cast<wxCheckBox*>(dialog->FindWindow("indexes"));
        const bool was = indexes->IsChecked();
        indexes->SetFocus();
        wxtest::waitUntil([&] { return indexes->HasFocus(); }, 2000);
        wxtest::pressKey(WXK_SPACE);
        indexesSwitched = wxtest::waitUntil([&] { return indexes->IsChecked() != was; }, 3000);
        wxWindow* folder = dialog->FindWindow("folder");
        folder->SetFocus();
        wxtest::waitUntil([&] { return folder->HasFocus(); }, 2000);
        wxtest::pressKey(WXK_RETURN);
      });
  script.start();
  const int before = sheet->queue().count();
  sim.Char(' ');
  ASSERT_TRUE(wxtest::waitUntil(
      [&] { return script.done() && !userstest::exists<CShipUpdateDlg>(); }, 60000));
  ASSERT_TRUE(dialogSeen) << "the space bar on the queue button opens the dialog";
  EXPECT_TRUE(missed.empty()) << missed.size() << " missed, first " << missed[0] << "; walked "
                              << walked;
  EXPECT_TRUE(indexesSwitched) << "the space bar switches a check box";
  ASSERT_EQ(sheet->queue().count(), before + 1) << "Enter is OK: the export is queued";
  const CAdminJob* job = sheet->queue().job(before);
  EXPECT_EQ(job->getKind(), jkShipUpdate);
  EXPECT_EQ(job->listInt(1) & sfIndexes, 0) << "without the indexes, as switched";
  vsModuleBase::instance()->setBoxPath(keptBox.c_str());
}

TEST_F(PagesWindow, TheCommonPageIsWorkedFromTheKeyboard) {
  vActiveModules().setCurrentById(10001);
  CModuleAdminSheet* sheet = openSheet();
  auto* page = dynamic_cast<CCommonPage*>(show(sheet, apCommon));
  ASSERT_NE(page, nullptr);
  wxWindow* statistics = wxWindow::FindWindowByName("statistics", page);
  ASSERT_NE(statistics, nullptr);
  const std::vector<wxWindow*> walk = tabWalk(page->moduleBox(), 6);
  for (wxWindow* control :
       {static_cast<wxWindow*>(page->moduleBox()), wxWindow::FindWindowByName("moduleInfo", page),
        statistics, static_cast<wxWindow*>(page->galleryButton())})
    EXPECT_TRUE(reached(walk, control))
        << control->GetName().utf8_string() << " not in " << names(walk);
  // The space bar on "Статистика модуля" opens dialog 764; Enter is its OK.
  userstest::Script script;
  bool seen = false;
  script.add(
      [&] {
        auto* d = userstest::shown<CModuleStatisticsDlg>();
        return d && d->IsActive();
      },
      [&] {
        seen = true;
        wxtest::pressKey(WXK_RETURN);
      });
  script.start();
  ASSERT_TRUE(tabTo(page->moduleBox(), statistics));
  sim.Char(' ');
  ASSERT_TRUE(wxtest::waitUntil(
      [&] { return script.done() && !userstest::exists<CModuleStatisticsDlg>(); }, 30000));
  EXPECT_TRUE(seen);
}
