/*
 * Runs the administration window: it builds the pages the user's modules call for, holds the job
 * queue and passes it to an executor. Pages add jobs to the queue, whose changed callback
 * refreshes the list, the run button and the run-after checks; startJobs() then starts the
 * executor, which reports back through callbacks set in the constructor. One static pointer marks
 * the open sheet, and open() reuses it instead of making a second one. The page makers have to be
 * registered before a sheet is constructed. The owner window is disabled while the sheet is open
 * and enabled again in onClose().
 */
#include "admin/vwxadminsheet.h"

#include <algorithm>
#include <cstdint>

#include <wx/button.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include "admin/vadminexecutor.h"
#include "admin/vadmintexts.h"
#include "admin/vwxadminart.h"
#include "admin/vwxadminpage.h"
#include "admin/vwxindexpage.h"
#include "admin/vwxcommonpage.h"
#include "admin/vwxloadpage.h"
#include "admin/vwxmiscpage.h"
#include "admin/vwxmodifypage.h"
#include "admin/vwxshippage.h"
#include "admin/vwxsourcespage.h"
#include "admin/vwxupdatepage.h"
#include "admin/vadminprogramports.h"
#include "admin/vprocessmodel.h"
#include "admin/vwxprocessdlg.h"
#include "admin/vwxjoblist.h"
#include "admin/vwxlockwait.h"
#include "connect/vconnglobals.h"
#include "connect/vdatasourcelist.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "foundation/vinifile.h"
#include "shell/vappsettings.h"
#include "shell/vcommandtable.h"
#include "shell/vmessagebox.h"
#include "shell/vmodulejobs.h"
#include "shell/vwxboxowner.h"
#include "shell/vwxconnutil.h"
#include "shell/vwximagebutton.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxmodulecombo.h"

namespace {

// Set by the constructor and cleared by the destructor; open() tests it to decide between making a
// sheet and raising the present one.
CModuleAdminSheet* theSheet = nullptr;

constexpr int idJobList = 4096;
constexpr int idRun = 4097;
constexpr int idClear = 4098;
// This id and the next are shared by the context menu and the accelerator keys, so one handler for
// each serves both ways.
constexpr int idDelete = 32809;
constexpr int idClearAll = 32810;
const char* const kPlacement = "InterfaceChMod";

// A static inside a function is built at the first call, so registration does not depend on the
// order in which global objects are initialised. Kinds not registered hold an empty function,
// which addPage() skips.
std::array<CModuleAdminSheet::PageMaker, apKindCount>& makers() {
  static std::array<CModuleAdminSheet::PageMaker, apKindCount> all;
  return all;
}

// Null when there is no main frame; the placement is then neither read nor saved.
vIniFile* profile() {
  return CMainFrame::instance() ? &CMainFrame::instance()->profileFile() : nullptr;
}

} // namespace

void CModuleAdminSheet::registerPage(vAdminPageKind kind, PageMaker maker) {
  // A second registration of a kind replaces the first. The kind is used as an index unchecked, so
  // it must be below apKindCount.
  makers()[size_t(kind)] = std::move(maker);
}

CModuleAdminSheet::CModuleAdminSheet(wxWindow* parent, int32_t page, const char* text,
                                     std::unique_ptr<vAdminPorts> ports)
    : wxFrame(parent, wxID_ANY, vWxFromCp(vAdminString(817)), wxDefaultPosition, wxSize(780, 580),
              wxCAPTION | wxSYSTEM_MENU | wxRESIZE_BORDER | wxMAXIMIZE_BOX | wxCLOSE_BOX |
                  wxFRAME_FLOAT_ON_PARENT,
              "adminSheet"),
      owner(parent),
      firstPage(page) {
  theSheet = this;
  // Ports handed in are used as they are; otherwise the program's own are made and tied to this
  // sheet.
  if (ports) {
    port = std::move(ports);
  } else {
    auto program = std::make_unique<vProgramAdminPorts>(static_cast<wxWindow*>(this));
    // The boxes of the frame the sheet stands over.
    if (auto* frame = dynamic_cast<CMainFrame*>(parent)) program->boxes = frame->messageBoxes();
    // The owner arrives as void* and is cast back to wxWindow*, so it must have been exactly a
    // wxWindow* when it was converted; a pointer of another class type may hold a different
    // address.
    program->lockWait = [](void* owner, vInfoModule& module) {
      CModuleLockWaitDlg wait(module, true, static_cast<wxWindow*>(owner));
      wait.ShowModal();
    };
    program->updatePageRefresh = [this] {
      // A null module refills the box and keeps the present choice. The page is looked up at the
      // time of the call, because it may not have been made.
      if (CAdminPage* p = this->page(apUpdate)) p->setModule(nullptr);
    };
    program->onQuit = [] {
      // The close is put off until the current event handler has returned. The frame is looked up
      // again then, since it may be gone by that time.
      if (CMainFrame* frame = CMainFrame::instance())
        frame->CallAfter([] {
          if (CMainFrame* f = CMainFrame::instance()) f->Close(true);
        });
    };
    port = std::move(program);
  }
  // The run's process window: made once, shown again for each run while it
  // stays open ("Выход" closes it).
  auto* program = dynamic_cast<vProgramAdminPorts*>(port.get());
  // Ports handed in get the process window too when they are program ports and bring no
  // makeProcess of their own.
  if (program && !program->makeProcess)
    program->makeProcess = [this](std::shared_ptr<vProcessModel> model) {
      // Taken from the settings each time a process window is asked for, so a changed refresh
      // period applies from the next one on.
      if (CMainFrame* frame = CMainFrame::instance())
        model->setRefreshPeriod(frame->settings().startOptions[soRefreshSeconds]);
      processWindow = CProcessDlg::showFor(this, processWindow, *model);
    };
  runner = std::make_unique<vAdminExecutor>(jobs, *port);
  runner->redraw = [this] {
    // The executor is made before buildStrip() creates the list, hence the test.
    if (list) list->refresh();
  };
  runner->modulesChanged = [this] { onRightsChanged(); };
  runner->runEnded = [this] {
    // What the run changed shows on the pages that read the module's state:
    // the index summary, the lists of the modify page.
    for (vAdminPageKind kind : {apIndexing, apModify})
      if (CAdminPage* p = this->page(kind)) p->onModuleChanged();
  };

  auto* body =
      new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "adminBody");
  book = new wxNotebook(body, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "adminPages");
  auto* strip =
      new wxPanel(body, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "adminStrip");
  // Has to come before addPages(), which chooses the pages by these two flags.
  scanModules(shipping, master);
  addPages(text);
  buildStrip(strip);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(book, 1, wxEXPAND | wxALL, 4);
  column->Add(strip, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 4);
  body->SetSizer(column);
  // Hooked up once the list and the run button exist; the direct call of onQueueChanged() below
  // sets their first state.
  jobs.changed = [this] { onQueueChanged(); };
  jobs.refused = [this](const vString& message) {
    vAskWindowBox(this, message.c_str(), vMbIconError);
  };
  // page is a tab position, not a vAdminPageKind, and what it means depends on the pages present.
  // With all kinds registered and both flags set, position 1 is the load page; with neither flag
  // it is the common page. A position out of range leaves the notebook's own choice.
  if (page >= 0 && size_t(page) < book->GetPageCount()) book->SetSelection(size_t(page));
  onQueueChanged();
  // Done here and not in the page's base constructor, where a virtual call would not reach the
  // derived page.
  for (CAdminPage* p : slots)
    if (p) p->onModuleChanged();

  // The sheet is never smaller than its tallest page needs: GTK squeezes
  // the controls of a page that does not fit (and says so on stderr).
  auto* whole = new wxBoxSizer(wxVERTICAL);
  whole->Add(body, 1, wxEXPAND);
  SetSizer(whole);
  // Measured after the sizers are set, since it is computed from them. A need of 1000 by 450 gives
  // a minimum of 1000 by 480.
  const wxSize need = GetBestSize();
  SetMinSize(wxSize(std::max(640, need.x), std::max(480, need.y)));
  // At first every page's tab in sight.
  wxSize size = GetSize();
  // IncTo() only enlarges: a minimum of 1000 by 480 opens the sheet at 1000 by 640.
  size.IncTo(GetMinSize());
  size.IncTo(wxSize(960, 640));
  SetSize(size);
  Bind(wxEVT_CLOSE_WINDOW, &CModuleAdminSheet::onClose, this);
  Bind(wxEVT_CHAR_HOOK, &CModuleAdminSheet::onCharHook, this);
  Bind(wxEVT_SHOW, &CModuleAdminSheet::onShow, this);
  Bind(wxEVT_IDLE, &CModuleAdminSheet::onFirstIdle, this);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { deleteSelected(); }, idDelete);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { clearQueue(); }, idClearAll);
  wxAcceleratorEntry keys[] = {{wxACCEL_NORMAL, WXK_DELETE, idDelete},
                               {wxACCEL_CTRL, WXK_DELETE, idClearAll}};
  SetAcceleratorTable(wxAcceleratorTable(2, keys));
  // Makes the sheet act as modal towards its owner without a modal loop; onClose() has to undo it.
  if (owner) owner->Disable();
  CentreOnParent();
}

CModuleAdminSheet::~CModuleAdminSheet() {
  // The executor goes before the pages and the list it redraws.
  runner->redraw = nullptr;
  // The callbacks capture this, so they are emptied before the executor is taken down.
  runner->modulesChanged = nullptr;
  runner->runEnded = nullptr;
  // Needs the runner's address, so it has to come before the reset.
  cancelWindowRequests(runner.get());
  runner.reset();
  if (theSheet == this) theSheet = nullptr;
}

CModuleAdminSheet* CModuleAdminSheet::current() {
  return theSheet;
}

// Overwrites both results and stops as soon as both are true. The constructor stores them in the
// members; onRightsChanged() takes them into locals to compare.
void CModuleAdminSheet::scanModules(bool& ship, bool& keep) const {
  ship = keep = false;
  vInfoModuleList& active = vActiveModules();
  for (int32_t i = 0; i < active.getCount() && !(ship && keep); ++i) {
    vInfoModule* m = active.module(i);
    ship = ship || m->canShip();
    keep = keep || m->isMaster();
  }
}

void CModuleAdminSheet::addPage(vAdminPageKind kind, const char* text) {
  const PageMaker& make = makers()[size_t(kind)];
  // A missing maker, or one that returns null, leaves the slot null, which is why the loops over
  // slots test each entry.
  if (!make) return;
  CAdminPage* p = make(*this, text ? text : "");
  if (!p) return;
  slots[size_t(kind)] = p;
  // Only now has the derived constructor made its own controls, so only now can the queue row be
  // put after them.
  p->keepQueueLast();
  book->AddPage(p, p->getTitle());
}

// The order of the calls fixes the tab positions that open() and selectPage() take.
void CModuleAdminSheet::addPages(const char* text) {
  addPage(apUpdate, text);
  if (master) {
    addPage(apLoad, text);
    addPage(apModify, text);
    addPage(apSources, text);
  }
  if (shipping) addPage(apShipping, text);
  if (shipping || master) addPage(apIndexing, text);
  addPage(apCommon, text);
  addPage(apMisc, text);
}

void CModuleAdminSheet::buildStrip(wxWindow* strip) {
  clearButton = vAdminArtButton(strip, idClear, vAdminButton::clear, "clearQueue",
                                wxString::FromUTF8("Удалить (двойной щелчок: очистить)"));
  list = new CJobQueueList(strip, idJobList, jobs);
  list->SetToolTip(vWxFromCp(vAdminString(821)));
  list->SetMinSize(wxSize(-1, 84));
  runButton =
      vAdminArtButton(strip, idRun, vAdminButton::run, "runQueue", wxString::FromUTF8("Выполнить"));
  closeButton = vAdminArtButton(strip, wxID_CANCEL, vAdminButton::close, "closeSheet",
                                wxString::FromUTF8("Закрыть"));
  icon = new wxStaticBitmap(strip, wxID_ANY, vAdminSheetIcon(), wxDefaultPosition, wxSize(42, 42),
                            0, "sheetIcon");
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  buttons->Add(runButton, 0, wxBOTTOM, 4);
  buttons->Add(closeButton, 0);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(clearButton, 0, wxALIGN_TOP | wxRIGHT, 4);
  row->Add(list, 1, wxEXPAND | wxRIGHT, 4);
  row->Add(buttons, 0, wxALIGN_TOP | wxRIGHT, 4);
  row->Add(icon, 0, wxALIGN_BOTTOM);
  strip->SetSizer(row);
  list->attachButton(clearButton, [this] { deleteSelected(); });
  runButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { startJobs(); });
  closeButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
  clearButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { deleteSelected(); });
  // Empties the whole queue, whatever is selected.
  clearButton->Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent&) { clearQueue(); });
  list->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent& event) {
    wxPoint at = event.GetPosition();
    // A menu asked for from the keyboard has no mouse position; it then opens 5 pixels inside the
    // list's corner. Both positions are in screen coordinates and are converted for
    // showContextMenu().
    at = at == wxDefaultPosition ? list->GetScreenPosition() + wxPoint(5, 5) : at;
    showContextMenu(ScreenToClient(at));
  });
}

void CModuleAdminSheet::showContextMenu(const wxPoint& at) {
  wxMenu menu;
  menu.Append(idDelete, wxString::FromUTF8("Удалить\tDel"));
  menu.Append(idClearAll, wxString::FromUTF8("Очистить\tCtrl+Del"));
  // Pops up on the sheet itself, so the chosen id reaches the handlers bound in the constructor.
  // The local menu lives long enough, as the call returns after the menu is closed.
  PopupMenu(&menu, at);
}

CAdminPage* CModuleAdminSheet::activePage() const {
  const int at = book->GetSelection();
  // The cast relies on the notebook holding only CAdminPage objects, which is what addPage() puts
  // there.
  return at == wxNOT_FOUND ? nullptr : static_cast<CAdminPage*>(book->GetPage(size_t(at)));
}

void CModuleAdminSheet::selectPage(int32_t at) {
  if (at >= 0 && size_t(at) < book->GetPageCount()) book->SetSelection(size_t(at));
}

int32_t CModuleAdminSheet::activePageIndex() const {
  return book->GetSelection();
}

bool CModuleAdminSheet::activatePage(CAdminPage* p) {
  // A null page fails the loop condition at once and gives false.
  for (size_t i = 0; p && i < book->GetPageCount(); ++i)
    if (book->GetPage(i) == p) {
      book->SetSelection(i);
      return true;
    }
  return false;
}

void CModuleAdminSheet::onQueueChanged() {
  if (list) list->refresh();
  if (runButton) runButton->Enable(!jobs.isEmpty());
  // Looks only at the queue, not at the module; updateRunAfter() of a page weighs both.
  for (CAdminPage* p : slots)
    if (p) p->enableRunAfter(!jobs.isEmpty());
}

void CModuleAdminSheet::startJobs() {
  // Tested here as well as by the greyed button, because Enter in onCharHook() calls this
  // directly.
  if (jobs.isEmpty() || runner->isBusy()) return;
  runner->startJobs();
}

void CModuleAdminSheet::monitorRemoteProcess(vDataSource* source, vInfoModule* module) {
  runner->monitorRemoteProcess(source, module);
}

// Queues a chain from a load or modify page: its own job, then indexing, then the job of the misc
// page, the last two with the run-after check set. The chain ends at the first page that is
// missing or queues nothing; jobs queued before that stay. From other pages nothing is queued.
void CModuleAdminSheet::queueActivePageJob() {
  CAdminPage* first = activePage();
  if (!first || (first->getKind() != apLoad && first->getKind() != apModify)) return;
  // Read before anything is queued, so the later pages get the module the first job was made for.
  vInfoModule* module = first->selectedModule();
  if (!first->queueJobs()) return;
  if (CAdminPage* index = page(apIndexing)) {
    activatePage(index);
    index->setModule(module);
    // Called explicitly, because the base setModule() only changes the box.
    index->onModuleChanged();
    index->setRunAfter(true);
    if (index->queueJobs()) {
      CAdminPage* misc = page(apMisc);
      if (misc && vActiveModules().getCount() > 0 && module) {
        // The misc page gets the composite module found for this id, or the module itself when
        // there is none.
        vInfoModule* target = vActiveModules().findComposite(int32_t(module->getId()));
        activatePage(misc);
        misc->setModule(target ? target : module);
        misc->onModuleChanged();
        misc->setRunAfter(true);
        misc->queueJobs();
      }
    }
  }
  // Returns to the starting page however far the chain got.
  activatePage(first);
}

void CModuleAdminSheet::setCurrentModule(vInfoModule* module) {
  // Remembered for onRightsChanged(), which selects it again after the boxes are refilled. Null
  // forgets it but leaves the current module of the active list as it was.
  chosen = module;
  if (module) vActiveModules().setCurrentById(int32_t(module->getId()));
  if (module && module->getDataSource() && CMainFrame::instance())
    CMainFrame::instance()->ConnectAllServers();
}

void CModuleAdminSheet::onRightsChanged() {
  // With both flags set all pages are already there, so the scan can be left out.
  if (!(shipping && master)) {
    bool ship = false, keep = false;
    scanModules(ship, keep);
    // Only a gain counts: pages whose modules have lost the right stay for the life of this sheet.
    if ((ship && !shipping) || (keep && !master)) {
      // New pages: the sheet opens anew on the page it shows.
      const int32_t at = activePageIndex();
      wxWindow* parent = owner;
      CallAfter([parent, at] { open(parent, at, nullptr, false); });
      closing = true;
      Close(true);
      return;
    }
  }
  // Each box is refilled, but only the active page is told to update its controls.
  for (CAdminPage* p : slots)
    if (p) p->setModule(nullptr);
  if (CAdminPage* p = activePage()) {
    if (chosen) p->setModule(chosen);
    p->onModuleChanged();
  }
}

void CModuleAdminSheet::deleteSelected() {
  jobs.removeSelected(list->selectedRows());
  // Row numbers shift after a removal, so a selection left standing would mark other jobs.
  list->DeselectAll();
}

void CModuleAdminSheet::clearQueue() {
  jobs.clear();
  list->DeselectAll();
}

void CModuleAdminSheet::onCharHook(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  // Enter with a modifier key falls through to the end and goes on to the focused control.
  if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !event.HasAnyModifiers()) {
    // Enter runs the queue, except on the close button, which closes; the
    // other buttons take it themselves.
    wxWindow* focus = FindFocus();
    if (focus == closeButton) {
      Close();
    } else if (!dynamic_cast<wxButton*>(focus) || focus == runButton) {
      // Reached also when no window has the focus, since the cast of a null pointer gives null.
      startJobs();
    } else {
      event.Skip();
    }
    return;
  }
  if (key == WXK_ESCAPE && !event.HasAnyModifiers()) {
    // A normal close request, which onClose() may refuse while a job runs.
    Close();
    return;
  }
  event.Skip();
}

void CModuleAdminSheet::onShow(wxShowEvent& event) {
  event.Skip();
  if (event.IsShown() && !placed) {
    // Set before restoring, so that a show event raised on the way does not restore a second time.
    placed = true;
    restorePlacement();
  }
}

void CModuleAdminSheet::onFirstIdle(wxIdleEvent& event) {
  event.Skip();
  // Removes itself, so the work is done at the first idle moment only.
  Unbind(wxEVT_IDLE, &CModuleAdminSheet::onFirstIdle, this);
  // The process window is made now, hidden: a run only fills and shows it.
  if (!processWindow) processWindow = CProcessDlg::prepare(this);
}

void CModuleAdminSheet::restorePlacement() {
  vIniFile* ini = profile();
  if (!ini) return;
  // The maximised state wins over a saved rectangle, and a minimised one is not restored: the
  // sheet then opens as made.
  const uint32_t style = uint32_t(ini->getInt(kPlacement, "Style", 0));
  if (style & vWsMaximize) {
    Maximize(true);
    return;
  }
  if (style & vWsMinimize) return;
  // Nothing saved: the sheet stays as made, centred on its owner. (The
  // rectangle read back from a window just being shown is not yet the one
  // it was given, and setting it again moved the sheet to the corner.)
  constexpr int32_t unset = INT32_MIN;
  // Zero and negative values are valid screen coordinates, so unset is a number no window position
  // has. One missing edge is enough to ignore the rest.
  const int left = ini->getInt(kPlacement, "WindowLeft", unset);
  const int top = ini->getInt(kPlacement, "WindowTop", unset);
  const int right = ini->getInt(kPlacement, "WindowRight", unset);
  const int bottom = ini->getInt(kPlacement, "WindowBottom", unset);
  if (left == unset || top == unset || right == unset || bottom == unset) return;
  // Edges are stored, not sizes: left 100 and right 1060 give a width of 960. An empty or reversed
  // rectangle is ignored.
  if (right > left && bottom > top) SetSize(left, top, right - left, bottom - top);
}

void CModuleAdminSheet::savePlacement() {
  vIniFile* ini = profile();
  if (!ini) return;
  const wxRect r = GetRect();
  // The fixed bits are written along, but restorePlacement() tests only the maximise and minimise
  // flags added below.
  uint32_t style = 0x16CF0000;
  if (IsMaximized()) style |= vWsMaximize;
  if (IsIconized()) style |= vWsMinimize;
  ini->setInt(kPlacement, "Style", int32_t(style));
  ini->setInt(kPlacement, "WindowLeft", r.x);
  ini->setInt(kPlacement, "WindowTop", r.y);
  ini->setInt(kPlacement, "WindowRight", r.x + r.width);
  ini->setInt(kPlacement, "WindowBottom", r.y + r.height);
}

void CModuleAdminSheet::onClose(wxCloseEvent& event) {
  // While a job runs, and until its process window is left, the sheet
  // stays: the process window has it.
  if ((runner->runningJob() || CProcessDlg::holds(this)) && event.CanVeto() && !closing) {
    event.Veto();
    return;
  }
  // Has to precede Destroy(), while the window still has its rectangle and state.
  savePlacement();
  if (owner) {
    // Enabled before the sheet goes, so that the owner can take the focus back.
    owner->Enable();
    owner->Raise();
  }
  Destroy();
}

// ---------------------------------------------------------------- installing

void vRegisterAdminPages() {
  // Only the load and modify pages take the text the sheet was opened with; the other makers drop
  // it.
  CModuleAdminSheet::registerPage(apLoad, [](CModuleAdminSheet& sheet, const char* text) {
    return new CLoadPage(sheet, text);
  });
  CModuleAdminSheet::registerPage(apModify, [](CModuleAdminSheet& sheet, const char* text) {
    return new CModifyPage(sheet, text);
  });
  CModuleAdminSheet::registerPage(
      apSources, [](CModuleAdminSheet& sheet, const char*) { return new CSourcesPage(sheet); });
  CModuleAdminSheet::registerPage(
      apIndexing, [](CModuleAdminSheet& sheet, const char*) { return new CIndexPage(sheet); });
  CModuleAdminSheet::registerPage(
      apMisc, [](CModuleAdminSheet& sheet, const char*) { return new CMiscPage(sheet); });
  CModuleAdminSheet::registerPage(
      apCommon, [](CModuleAdminSheet& sheet, const char*) { return new CCommonPage(sheet); });
  CModuleAdminSheet::registerPage(
      apShipping, [](CModuleAdminSheet& sheet, const char*) { return new CShipPage(sheet); });
  CModuleAdminSheet::registerPage(
      apUpdate, [](CModuleAdminSheet& sheet, const char*) { return new CUpdatePage(sheet); });
}

// data reaches only a newly made sheet. One already open ignores it, and changes its page only
// when run is set. The result is 1 in either case.
int32_t CModuleAdminSheet::open(wxWindow* parent, int32_t page, const char* data, bool run) {
  CModuleAdminSheet* sheet = current();
  if (!sheet) {
    // No one keeps this pointer to delete it: the frame destroys itself in onClose().
    sheet = new CModuleAdminSheet(parent, page, data ? data : "");
    sheet->Show();
  } else {
    // The sheet already open queues the job of the page asked for.
    if (run) sheet->selectPage(page);
    sheet->Raise();
  }
  // Works on the page now active, and does nothing unless that is a load or modify page.
  if (run) sheet->queueActivePageJob();
  return 1;
}

void vInstallAdmin(CMainFrame& frame) {
  // Comes first, so that the makers are in place before either way of opening below can be used.
  vRegisterAdminPages();
  // The frame is captured by reference and must outlive the function stored in it.
  frame.adminSheet = [&frame](int32_t page, const char* data, bool run) {
    return CModuleAdminSheet::open(&frame, page, data, run);
  };
  // Automatic update mode opens the sheet as window kind 0.
  frame.kinds().registerKind(0, "Администрирование модулей", [&frame](const vOpenRequest&) {
    // Opens on the first tab, with no text and without queueing a job; the request's contents are
    // not used.
    frame.showAdminSheet(0, nullptr, false);
    return true;
  });
}
