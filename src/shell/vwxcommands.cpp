/*
 * Joins the main frame's menus, toolbars and keys to one table of commands. The constructor
 * registers the handlers, makes the toolbars and installs the shortcuts before it binds the
 * frame's events. Menu choices, shortcut keys and zoom events then all end in commands.run, while
 * state() collects the facts from which the table decides what is enabled. The menu bar is built
 * anew whenever the shortcuts change, and its list of windows is refilled when idle time finds a
 * difference. The message box at the top stands apart and translates button sets and answers.
 */
#include "shell/vwxcommands.h"
#include "shell/vwxassistant.h"

#include "shell/vpendingclose.h"

#include <wx/accel.h>
#include <wx/app.h>
#include <wx/aui/auibook.h>
#include <wx/button.h>
#include <wx/cmndata.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/printdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "connect/vdatasource.h"
#include "connect/vdatasourcelist.h"
#include "connect/vconnglobals.h"
#include "connect/vdialup.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vprogramsettings.h"
#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vprogramdir.h"
#include "shell/vfileopen.h"
#include "shell/vhotkeys.h"
#include "shell/vmessagebox.h"
#include "shell/vwxprintcommands.h"
#include "shell/vmodulejobs.h"
#include "shell/vtraining.h"
#include "shell/vworkfolder.h"
#include "shell/vwxcustomise.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxshortcutdlg.h"
#include <wx/aui/auibar.h>
#include <wx/event.h>
#include "shell/vwxtoolbars.h"
#include "shell/vwxtrainingdlg.h"
#include "view/vviewsettings.h"
#include "view/vwxviewcanvas.h"
#include "view/vwxtext.h"

namespace {

// The converter runs on a thread of its own; this box waits for it with a
// "Стоп" button and ends when the thread has.
class CImportWaitDlg : public wxDialog {
 public:
  // Both flags belong to the caller and must outlive the box. The button and the close box only
  // ask for a stop; the box itself ends when a poll, every 50 ms, finds that the worker has set
  // done.
  CImportWaitDlg(wxWindow* parent, std::atomic<bool>& done, std::atomic<bool>& stop)
      : wxDialog(parent, wxID_ANY, "Открыть"), finished(done), stopFlag(stop), poll(this) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, "Идет преобразование документа..."), 0, wxALL, 12);
    auto* button = new wxButton(this, wxID_STOP, "Стоп");
    sizer->Add(button, 0, wxALIGN_CENTER | wxBOTTOM, 12);
    SetSizerAndFit(sizer);
    button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { stopFlag = true; });
    // The event is not skipped, so closing does not end the box while the worker still runs.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { stopFlag = true; });
    poll.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      if (finished) EndModal(wxID_OK);
    });
    poll.Start(50);
  }

 private:
  std::atomic<bool>& finished;
  std::atomic<bool>& stopFlag;
  wxTimer poll;
};

constexpr uint32_t kConverterLimitMs = 120000;

// Alt with a key in a Latin layout opens the menu whose Russian mnemonic
// lies on that key: GTK finds a mnemonic by the letter typed, so by itself
// it opens the Russian menus only in the Russian layout. The menu opens as
// GTK opens it for its mnemonic. False when the key opens no menu.
bool openMenuOfAltKey(wxFrame& frame, const wxKeyEvent& event) {
#ifdef __WXGTK__
  // The modifiers must be Alt alone: Ctrl+Alt or Shift+Alt with the same key passes on.
  if (event.GetModifiers() != wxMOD_ALT) return false;
  // A Russian letter: the toolkit's own mnemonics find its menu.
  if (vLatinKeyOfCyrillic(uint32_t(event.GetUnicodeKey())) != 0) return false;
  const int code = event.GetKeyCode();
  wxMenuBar* bar = frame.GetMenuBar();
  // Only codes 33 to 126 can be a printable Latin key; function keys and control codes lie
  // outside.
  if (code <= ' ' || code >= 127 || bar == nullptr) return false;
  std::vector<std::string> titles;
  for (size_t i = 0; i < bar->GetMenuCount(); ++i)
    titles.push_back(bar->GetMenuLabel(i).utf8_string());
  const int32_t at = vMenuOfAltKey(titles, uint32_t(code));
  // GTK's function, taken from the toolkit the program runs on (the program
  // is not built against GTK's headers).
  using Activate = int (*)(void* widget, int groupCycling);
  // Looked up once, at the first use. When the toolkit does not export the function the pointer
  // stays null, and the key is left to the other handlers.
  static const auto activate =
      reinterpret_cast<Activate>(dlsym(RTLD_DEFAULT, "gtk_widget_mnemonic_activate"));
  wxMenu* menu = at >= 0 ? bar->GetMenu(size_t(at)) : nullptr;
  if (activate == nullptr || menu == nullptr || menu->m_owner == nullptr) return false;
  activate(menu->m_owner, 0);
  return true;
#else
  (void)frame;
  (void)event;
  return false;
#endif
}

} // namespace

// Works in three steps: the button set and icon become a wx style, some buttons get other labels,
// and the pressed button is turned back into the answer the caller's set expects. Text in the
// program's code page is converted, and null shows as empty.
int32_t vWxShowMessageBox(const char* text, uint32_t type) {
  long style = 0;
  const uint32_t set = type & vMbButtonsMask;
  switch (set) {
    case vMbOkCancel:
    case vMbRetryCancel:
      style = wxOK | wxCANCEL;
      break;
    case vMbYesNo:
      style = wxYES_NO;
      break;
    case vMbYesNoCancel:
    case vMbAbortRetryIgnore:
    case vMbCancelTryContinue:
      style = wxYES_NO | wxCANCEL;
      break;
    default:
      style = wxOK;
      break;
  }
  switch (type & vMbIconMask) {
    case vMbIconHand:
      style |= wxICON_ERROR;
      break;
    case vMbIconQuestion:
      style |= wxICON_QUESTION;
      break;
    case vMbIconExclamation:
      style |= wxICON_WARNING;
      break;
    case vMbIconAsterisk:
      style |= wxICON_INFORMATION;
      break;
    default:
      break;
  }
  // The second button is No in the sets built on Yes and No, but Cancel in those built on OK and
  // Cancel, so each needs its own default flag.
  if ((type & vMbDefButton2) && (style & wxYES_NO)) style |= wxNO_DEFAULT;
  if ((type & vMbDefButton2) && (style & wxOK) && (style & wxCANCEL)) style |= wxCANCEL_DEFAULT;
  wxMessageDialog box(CMainFrame::instance(), vWxFromCp(text ? text : ""),
                      vWxFromCp(vShellProductName()), style);
  // Sets without a native equal take the three buttons under their names.
  if (set == vMbRetryCancel) box.SetOKCancelLabels("&Повтор", "Отмена");
  if (set == vMbAbortRetryIgnore) box.SetYesNoCancelLabels("&Прервать", "П&овтор", "Про&пустить");
  if (set == vMbCancelTryContinue) box.SetYesNoCancelLabels("Отмена", "&Повторить", "Пр&одолжить");
  if (set == vMbYesNo || set == vMbYesNoCancel) box.SetYesNoCancelLabels("&Да", "&Нет", "Отмена");
  const int answer = box.ShowModal();
  // Has to agree with the labels above. For abort, retry and ignore the native Yes button reads
  // "Прервать" and gives vIdAbort, No gives vIdRetry, and whatever else comes back gives
  // vIdIgnore. In the set with "Отмена" first, Yes therefore means vIdCancel.
  switch (set) {
    case vMbOkCancel:
      return answer == wxID_OK ? vIdOk : vIdCancel;
    case vMbRetryCancel:
      return answer == wxID_OK ? vIdRetry : vIdCancel;
    case vMbYesNo:
      return answer == wxID_YES ? vIdYes : vIdNo;
    case vMbYesNoCancel:
      return answer == wxID_YES ? vIdYes : answer == wxID_NO ? vIdNo : vIdCancel;
    case vMbAbortRetryIgnore:
      return answer == wxID_YES ? vIdAbort : answer == wxID_NO ? vIdRetry : vIdIgnore;
    case vMbCancelTryContinue:
      return answer == wxID_YES ? vIdCancel : answer == wxID_NO ? vIdTryAgain : vIdContinue;
    default:
      return vIdOk;
  }
}

std::string CMainCommands::shortcutFile() {
  return vShortcutFilePath(GetUserWorkFolder().c_str(), vProgramName().c_str());
}

// The order matters: the handlers are in the table before the bars and menus are made, and events
// are bound last. A shortcut file that cannot be loaded gives the defaults, which are not written
// back, so the file changes only after an edit.
CMainCommands::CMainCommands(CMainFrame& f, vIniFile& profile) : frame(f) {
  registerOwnHandlers();
  bars = std::make_unique<CToolbarManager>(&frame, frame.dockManager());
  bars->create(profile);
  vShortcutTable table;
  if (!table.load(shortcutFile())) table = vShortcutTable::defaults();
  installShortcuts(table, false);
  frame.Bind(wxEVT_MENU, &CMainCommands::onCommand, this);
  frame.Bind(wxEVT_UPDATE_UI, &CMainCommands::onUpdate, this);
  frame.Bind(wxEVT_CHAR_HOOK, &CMainCommands::onKey, this);
  frame.Bind(vEVT_VIEW_ZOOM, &CMainCommands::onViewZoom, this);
  frame.Bind(wxEVT_MENU_OPEN, &CMainCommands::onMenuOpen, this);
  frame.Bind(wxEVT_IDLE, &CMainCommands::onIdle, this);
  // The window list has an id range of its own, and handlers bound later are tried first, so these
  // choices reach onWindowChosen before the general onCommand.
  frame.Bind(wxEVT_MENU, &CMainCommands::onWindowChosen, this, windowListFirst,
             windowListFirst + windowListCount - 1);
  // Workers report busy from their threads: the count lives on the main
  // thread.
  frame.shell().busy = [](bool on) {
    if (!wxTheApp) return;
    // The flag is captured by value because the worker's call has returned by the time the queued
    // one runs.
    wxTheApp->CallAfter([on] {
      CMainFrame* now = CMainFrame::instance();
      if (now == nullptr) return;
      vBusyCount& busy = now->commands().toolbars().busy();
      if (on)
        busy.start();
      else
        busy.stop();
    });
  };
  frame.shell().refreshModuleCombos = [] {
    SendToolbarButtonMessage(cmModuleBox, tbmRefill, nullptr);
  };
}

CMainCommands::~CMainCommands() {
  // The busy hook stays: a transport's worker may be calling it on its own
  // thread, and it holds nothing of this frame (a report arriving after the
  // frame is gone finds no frame and is dropped).
  frame.shell().refreshModuleCombos = nullptr;
  // Each binding carries a pointer to this object, so all of them must go before it does. The
  // arguments repeat those of the constructor, since Unbind removes only an exact match.
  frame.Unbind(wxEVT_MENU, &CMainCommands::onCommand, this);
  frame.Unbind(wxEVT_UPDATE_UI, &CMainCommands::onUpdate, this);
  frame.Unbind(wxEVT_CHAR_HOOK, &CMainCommands::onKey, this);
  frame.Unbind(vEVT_VIEW_ZOOM, &CMainCommands::onViewZoom, this);
  frame.Unbind(wxEVT_MENU_OPEN, &CMainCommands::onMenuOpen, this);
  frame.Unbind(wxEVT_IDLE, &CMainCommands::onIdle, this);
  frame.Unbind(wxEVT_MENU, &CMainCommands::onWindowChosen, this, windowListFirst,
               windowListFirst + windowListCount - 1);
  if (bars) bars->busy().stopAll();
}

// The handlers capture this, which is sound because the table holding them is a member. A command
// registered here can be run from a menu, a key or other code alike.
void CMainCommands::registerOwnHandlers() {
  auto own = [this](int32_t id, vCommandHandler h) { commands.registerHandler(id, std::move(h)); };
  own(cmFindDocuments, [this](int32_t) { openSearchWindow(); });
  own(cmFindInModule, [this](int32_t) { openSearchWindow(); });
  own(cmSelectModule, [](int32_t) { vSelectModuleCommand(); });
  own(cmPageSetup, [this](int32_t) { pageSetup(); });
  own(cmCloseAll, [this](int32_t) { closeAll(); });
  own(cmFavouritesDrop,
      [](int32_t) { SendToolbarButtonMessage(cmFavouritesDrop, tbmDropMenu, nullptr); });
  own(cmCustomiseToolbars, [this](int32_t) { customiseToolbars(); });
  own(cmShortcuts, [this](int32_t) { editShortcuts(); });
  own(cmOpen, [this](int32_t) { openFile(); });
  own(cmWebFirst, [this](int32_t id) { webPage(id); });
  own(cmCourses, [this](int32_t) { courses(); });
  own(cmDial, [](int32_t) { rasConnect(); });
  own(cmHangUp, [](int32_t) { rasHangUp(); });
  // Does not change the scale itself: onViewZoom stores the new one in theViewSettings and then
  // runs this command.
  own(cmZoom, [this](int32_t) {
    // Every view takes its fonts at the new scale and is laid out again:
    // the page views here, the windows of the later libraries through
    // their listeners.
    wxAuiNotebook* book = frame.children();
    for (size_t i = 0; book && i < book->GetPageCount(); ++i)
      if (auto* page = dynamic_cast<vWxViewCanvas*>(book->GetPage(i))) page->documentChanged();
    RefreshDocumentViews(0, 0);
  });
  own(cmExit, [this](int32_t) { frame.Close(); });
  own(cmWindowBar, [this](int32_t) {
    windowBar = !windowBar;
    // A height of -1 lets the notebook choose its own, and 0 hides the tabs.
    frame.children()->SetTabCtrlHeight(windowBar ? -1 : 0);
  });
  own(cmCascade, [this](int32_t) {
    // Every window back into one stack of tabs.
    wxAuiNotebook* book = frame.children();
    for (size_t i = 1; i < book->GetPageCount(); ++i) book->Split(i, wxCENTER);
  });
  own(cmTile, [this](int32_t) {
    wxAuiNotebook* book = frame.children();
    // Page 0 stays where it is. With four pages, 1 and 3 are split off to the right and 2 to the
    // bottom.
    for (size_t i = 1; i < book->GetPageCount(); ++i) book->Split(i, i % 2 ? wxRIGHT : wxBOTTOM);
  });
}

// In a layout 0 stands for a separator, a negative id for the submenu and a positive one for a
// command. Each positive id needs a row in the table, as the row is used without a test. The
// caller owns the bar until it is given to a frame.
wxMenuBar* CMainCommands::buildMenuBar() const {
  auto* bar = new wxMenuBar;
  for (const vMenuLayout& layout : vCommandTable::menus()) {
    auto* menu = new wxMenu;
    for (int32_t id : layout.items) {
      if (id == 0) {
        menu->AppendSeparator();
        continue;
      }
      if (id < 0) {
        // A submenu another library fills ("Пользователи").
        auto* sub = new wxMenu;
        menu->AppendSubMenu(sub, "&Пользователи");
        continue;
      }
      const vCommandRow* row = commands.find(id);
      std::string text = row->text;
      // The menu shows the shortcut file's key, not a fixed one.
      size_t tab = text.find('\t');
      // What follows the tab is cut off and the first bound key put in its place. A command with
      // several keys shows just the first, and one with none shows no key.
      if (tab != std::string::npos) text.erase(tab);
      std::vector<vShortcut> bound = keys.keysOf(id);
      if (!bound.empty() && !vShortcutText(bound.front()).empty())
        text += "\t" + vShortcutText(bound.front());
      // onUpdate sets the check mark of exactly these three commands, and wx accepts a check only
      // on an item made checkable.
      wxItemKind kind = id == cmShowAssistant || id == cmWindowBar || id == cmShowPages
                            ? wxITEM_CHECK
                            : wxITEM_NORMAL;
      // The window id differs from the command's number; onCommand and onUpdate convert it back
      // with vCommandOfWindowId.
      menu->Append(vWindowIdOfCommand(id), wxString::FromUTF8(text), "", kind);
    }
    bar->Append(menu, wxString::FromUTF8(layout.title));
  }
  return bar;
}

void CMainCommands::installShortcuts(const vShortcutTable& table, bool write) {
  // Has to come before buildMenuBar, which reads the key names from this table.
  keys = table;
  // The keys are looked up in the table on every key press (onKey), by key
  // code or, for a layout without Latin letters, by the key's position; the
  // menus show them.
  wxMenuBar* old = frame.GetMenuBar();
  frame.SetMenuBar(buildMenuBar());
  // SetMenuBar only detaches the former bar, so it is deleted here, after the new one is in place.
  delete old;
  // The new bar has no window list yet. This value can never equal the text onIdle builds, which
  // is empty or starts with a whole number, so the next idle event fills the list.
  windowListShown = "-";
  if (write) keys.save(shortcutFile());
}

// Collects everything afresh at each call, so an answer is never older than the event that asks
// for it. The page's kind is looked at only when a page is really selected.
vCommandState CMainCommands::state() const {
  vCommandState s;
  vInfoModule* current = vActiveModules().getCurrent();
  s.readableModule = current != nullptr && current->canRead() && current->isAvailable();
  s.childActive = frame.children() && frame.children()->GetPageCount() > 0;
  if (s.childActive && frame.children()->GetSelection() != wxNOT_FOUND)
    s.pageView = dynamic_cast<vWxViewCanvas*>(frame.children()->GetPage(
                     size_t(frame.children()->GetSelection()))) != nullptr;
  s.dialOption = frame.settings().dialOpt != 0;
  s.phoneEntries = rasHasEntries();
  s.dialActive = rasHasConnections();
  s.coursesFile = vCoursesAvailable(vShellProgramFolder().c_str());
  s.assistantExists = frame.assistant() != nullptr;
  s.assistantOn = s.assistantExists && frame.assistant()->isActive();
  // A bookmark of a module that cannot be read is shown disabled.
  if (CToolbarManager::favouritesSource())
    s.favouriteReadable = [](int32_t id) {
      for (const CFavouriteItem& item : CToolbarManager::favouritesSource()())
        if (item.id == id) return item.enabled;
      // An id that is not among the favourites counts as readable, so this test disables nothing
      // else.
      return true;
    };
  return s;
}

void CMainCommands::onViewZoom(wxCommandEvent& event) {
  if (!theViewSettings) return;
  const int32_t scale = vScaleAfterNotches(theViewSettings->viewScale, event.GetInt());
  // When the notches leave the scale as it was, the costly new layout of every view is spared.
  if (scale == theViewSettings->viewScale) return;
  theViewSettings->viewScale = scale;
  commands.run(cmZoom);
}

void CMainCommands::onMenuOpen(wxMenuEvent& event) {
  event.Skip();
  fillWindowMenu();
}

void CMainCommands::onIdle(wxIdleEvent& event) {
  event.Skip();
  // The list is made before the menu opens (GTK sizes a menu before it
  // tells of its opening): whenever the windows or their titles change.
  wxString shown;
  // With pages A and B and the second selected the text is "1", "A" and "B" on three lines. The
  // selection is part of it so that the check mark follows a mere change of page.
  if (wxAuiNotebook* book = frame.children()) {
    shown << book->GetSelection();
    for (size_t i = 0; i < book->GetPageCount(); ++i) shown << '\n' << book->GetPageText(i);
  }
  if (shown == windowListShown) return;
  windowListShown = shown;
  fillWindowMenu();
}

// Can run any number of times, from idle time or an opening menu, because it first removes the
// list it made before. Without a menu bar or the menu "Окно" it does nothing.
void CMainCommands::fillWindowMenu() {
  wxMenuBar* bar = frame.GetMenuBar();
  const int at = bar ? bar->FindMenu(wxString::FromUTF8("Окно")) : wxNOT_FOUND;
  if (at == wxNOT_FOUND) return;
  wxMenu* menu = bar->GetMenu(size_t(at));
  // The menu's own commands stay; what follows them is the list.
  size_t own = 0;
  // The title must equal the label buildMenuBar appended, mnemonic sign included. Without a match
  // own stays 0 and the loop below would empty the whole menu. Separators count too, as each item
  // of the layout makes one menu item.
  for (const vMenuLayout& layout : vCommandTable::menus())
    if (wxString::FromUTF8(layout.title) == bar->GetMenuLabel(size_t(at)))
      own = layout.items.size();
  while (menu->GetMenuItemCount() > own)
    menu->Destroy(menu->FindItemByPosition(menu->GetMenuItemCount() - 1));
  wxAuiNotebook* book = frame.children();
  // The limit keeps the ids inside the range bound in the constructor; pages beyond it are not
  // listed.
  const size_t pages = book ? std::min<size_t>(book->GetPageCount(), windowListCount) : 0;
  if (pages == 0) return;
  menu->AppendSeparator();
  for (size_t i = 0; i < pages; ++i) {
    wxString title = book->GetPageText(i);
    // A single & would be taken for a mnemonic, so "A&B" is written "A&&B".
    title.Replace("&", "&&");
    wxMenuItem* item = menu->AppendCheckItem(windowListFirst + int(i),
                                             wxString::Format("&%d %s", int(i + 1), title));
    item->Check(int(i) == book->GetSelection());
  }
}

void CMainCommands::onWindowChosen(wxCommandEvent& event) {
  wxAuiNotebook* book = frame.children();
  // The first id of the range is page 0. The menu may be older than the notebook's present pages,
  // hence the range test.
  const int page = event.GetId() - windowListFirst;
  if (!book || page < 0 || size_t(page) >= book->GetPageCount()) return;
  book->SetSelection(size_t(page));
  book->GetPage(size_t(page))->SetFocus();
}

void CMainCommands::onCommand(wxCommandEvent& event) {
  const int32_t id = vCommandOfWindowId(event.GetId());
  // An id that is no command, or one the table has no handler for, is passed on so that other
  // handlers can take it.
  if (id == 0 || !commands.run(id)) event.Skip();
}

// The frame sees a key here before the focused control does, and returning without Skip keeps it
// from that control. The shortcut table is asked first, then the menus.
void CMainCommands::onKey(wxKeyEvent& event) {
  const vShortcut key = vShortcutOfKeyEvent(event);
  const int32_t at = key.key != 0 ? keys.find(key.flags, key.key) : -1;
  if (at >= 0) {
    const int32_t id = keys.entries()[size_t(at)].command;
    const vCommandUi ui = commands.update(id, state());
    // The key of a disabled command is not swallowed: it goes on to the menu and then to the
    // focused window. A command whose update changes nothing counts as enabled.
    if ((!ui.change || ui.enable) && commands.run(id)) return;
  }
  if (openMenuOfAltKey(frame, event)) return;
  event.Skip();
}

void CMainCommands::onUpdate(wxUpdateUIEvent& event) {
  const int32_t id = vCommandOfWindowId(event.GetId());
  const vCommandRow* row = id ? commands.find(id) : nullptr;
  if (row == nullptr) {
    // A toolbar button of a document window's command: disabled here; the
    // window that handles it enables it first.
    // (Handled, not skipped: the toolbar applies only a handled answer.)
    if (id != 0 && event.GetEventObject() &&
        event.GetEventObject()->IsKindOf(wxCLASSINFO(wxAuiToolBar)))
      event.Enable(false);
    else
      event.Skip();
    return;
  }
  vCommandUi ui = commands.update(id, state());
  // The state of the window bar is a member of this class and not part of vCommandState, so the
  // table's answer is replaced.
  if (id == cmWindowBar) ui = {true, true, windowBar};
  if (!ui.change) return;
  event.Enable(ui.enable);
  if (id == cmShowAssistant || id == cmWindowBar) event.Check(ui.check);
  if (id == cmShowPages) event.Check(vActiveChildShowsPages(frame));
}

// Repeats the conditions behind readableModule in state(), because a command can be run without
// its enabled state having been asked.
bool CMainCommands::openSearchWindow() {
  vInfoModule* current = vActiveModules().getCurrent();
  if (current == nullptr || !current->canRead() || !current->isAvailable()) return false;
  vOpenRequest search;
  search.kind = wkSearch;
  search.moduleId = uint16_t(current->getId());
  return frame.kinds().open(search);
}

// askToClose answers true when a window stays open. If the third of three windows refuses, the
// first two have been asked but none is closed. A caller with more to do than closing passes
// resume, which then runs in place of a plain repeat.
bool CMainCommands::closeAll(std::function<void()> resume) {
  wxAuiNotebook* book = frame.children();
  // A window that closes later (after its answers) runs this again.
  vPendingCloseScope pending(resume ? std::move(resume) : [this] { closeAll(); });
  // Every window is asked first; one that refuses keeps them all open.
  for (size_t i = 0; i < book->GetPageCount(); ++i)
    if (CMainFrame::askToClose(book->GetPage(i), true)) return false;
  // Destroys the pages without asking them again, so it may only follow the full round of
  // questions.
  book->DeleteAllPages();
  return true;
}

// With no page open it agrees without a question. Any answer but Yes, or a window that refuses,
// gives false, and the caller must then leave the source as it is.
bool CMainCommands::closeAllForSourceChange() {
  if (frame.children()->GetPageCount() == 0) return true;
  if (frame.messageBoxes()->askId(963, vMbYesNo | vMbIconQuestion) != vIdYes) return false;
  return closeAll();
}

// Tells whether the window lies in the notebook's selected page, and returns a bool, not a frame.
// It climbs the parents until it meets a page, which may be a child of the notebook or one level
// deeper. Null, a missing main frame and a window outside the notebook give false.
bool FindOwningFrame(wxWindow* window) {
  CMainFrame* frame = CMainFrame::instance();
  if (window == nullptr || frame == nullptr) return false;
  wxAuiNotebook* book = frame->children();
  for (wxWindow* w = window; w != nullptr && w != frame; w = w->GetParent()) {
    if (w->GetParent() == book || (w->GetParent() && w->GetParent()->GetParent() == book)) {
      // A page of the notebook (its tab control is a child too).
      int page = book->GetPageIndex(w);
      if (page == wxNOT_FOUND) continue;
      return page == book->GetSelection();
    }
  }
  return false;
}

void CMainCommands::openFile() {
  vDataSource* local = nullptr;
  if (vDataSourceList* list = vDataSources())
    for (int32_t i = 0; i < list->getCount(); ++i)
      if (list->source(i)->getType() == dsLocalBase) local = list->source(i);
  // Without program settings documents may be opened.
  bool documents =
      vProgramSettings::global() == nullptr || vProgramSettings::global()->getDocOpening();
  std::vector<vOpenFilter> filters = vOpenFilters(documents, local && local->getStateWord() != 0);
  wxFileDialog dialog(&frame, "Открыть", "", "", wxString::FromUTF8(vOpenFilterText(filters)),
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  // The remembered index counts from 1 and the dialog's from 0. The filters depend on the present
  // state and may be fewer than last time: a remembered 3 gives 2, but with only two filters it
  // falls back to 0.
  int index = vOpenFilterIndex() - 1;
  if (index < 0 || size_t(index) >= filters.size()) index = 0;
  dialog.SetFilterIndex(index);
  if (dialog.ShowModal() != wxID_OK) return;
  vOpenFilterIndex() = dialog.GetFilterIndex() + 1;
  const size_t chosen = size_t(dialog.GetFilterIndex());
  if (chosen >= filters.size()) return;
  openFile(dialog.GetPath().utf8_string(), filters[chosen].kind);
}

// Turns the file's kind into a window kind and leaves the opening to the registered opener. A Word
// file is converted first and then opened as a stored document from the converted path; an unknown
// kind opens nothing.
void CMainCommands::openFile(const std::string& path, int32_t kind) {
  vOpenRequest request;
  request.path = path;
  switch (kind) {
    case okDocList:
      request.kind = wkDocList;
      break;
    case okStoredDocument:
    case okHtml:
      request.kind = wkStoredDocument;
      break;
    case okModuleDescription:
      // The module wizard on the description: a later library registers
      // its opener under this kind.
      request.kind = wkModuleDescription;
      break;
    case okWord: {
      // The worker uses these locals by reference, so this block must not be left before the join.
      std::atomic<bool> done{false}, stop{false};
      std::string target;
      bool ok = false;
      vRunResult result;
      std::string folder = vShellProgramFolder().c_str();
      std::thread worker([&] {
        ok = ImportWordDocument(path, target, folder, kConverterLimitMs, &stop, &result);
        // Set last, when the converter has returned and its result is in place, because it lets
        // the waiting box close.
        done = true;
        wxWakeUpIdle();
      });
      {
        CImportWaitDlg wait(&frame, done, stop);
        // The modal loop keeps the program's windows painting while the conversion runs.
        wait.ShowModal();
      }
      // The box may end a moment before the thread does. A std::thread destroyed while joinable
      // would end the program, so the join comes before any return.
      worker.join();
      if (!ok) {
        // A stop the user asked for gives an empty text, and so no message.
        std::string why = result.state == rsMissing ? "Нет программы преобразования документов."
                          : result.state == rsTimedOut
                              ? "Преобразование документа не закончилось вовремя."
                          : result.state == rsStopped ? ""
                                                      : "Документ не удалось преобразовать.";
        if (!why.empty())
          frame.messageBoxes()->ask(vToCp1251(why).c_str(), vMbOk | vMbIconExclamation);
        return;
      }
      request.kind = wkStoredDocument;
      request.path = target;
      break;
    }
    default:
      return;
  }
  frame.kinds().open(request);
}

void CMainCommands::pageSetup() {
  wxPageSetupDialogData data;
  vMargins margins;
  if (theViewSettings) {
    const vRect& m = theViewSettings->margins;
    margins = {m.left, m.top, m.right, m.bottom};
  }
  // The dialog holds four margins in two points: left and top in one, right and bottom in the
  // other. The settings count in hundredths and the dialog in millimetres, so values are converted
  // both ways.
  data.SetMarginTopLeft(wxPoint(vHundredthsToMm(margins.left), vHundredthsToMm(margins.top)));
  data.SetMarginBottomRight(
      wxPoint(vHundredthsToMm(margins.right), vHundredthsToMm(margins.bottom)));
  const vRect& p = vViewEnv().printerMargins;
  const vMargins minimum{p.left, p.top, p.right, p.bottom};
  data.SetMinMarginTopLeft(wxPoint(vHundredthsToMm(minimum.left), vHundredthsToMm(minimum.top)));
  data.SetMinMarginBottomRight(
      wxPoint(vHundredthsToMm(minimum.right), vHundredthsToMm(minimum.bottom)));
  wxPageSetupDialog dialog(&frame, &data);
  if (dialog.ShowModal() != wxID_OK) return;
  const wxPageSetupDialogData& out = dialog.GetPageSetupDialogData();
  vMargins chosen{
      vMmToHundredths(out.GetMarginTopLeft().x), vMmToHundredths(out.GetMarginTopLeft().y),
      vMmToHundredths(out.GetMarginBottomRight().x), vMmToHundredths(out.GetMarginBottomRight().y)};
  // The question is asked only when a chosen margin lies below the printer's minimum; otherwise
  // the answer stays no. Cancelling the dialog has returned before this, with the settings
  // unchanged.
  bool widen = false;
  if (vMarginsBelowMinimum(chosen, minimum))
    widen = frame.messageBoxes()->askId(272, vMbYesNo | vMbIconQuestion) == vIdYes;
  vMargins stored = vMarginsAfterSetup(chosen, minimum, widen);
  if (theViewSettings) {
    theViewSettings->margins.left = stored.left;
    theViewSettings->margins.top = stored.top;
    theViewSettings->margins.right = stored.right;
    theViewSettings->margins.bottom = stored.bottom;
  }
}

void CMainCommands::customiseToolbars() {
  CToolbarCustomiseSheet sheet(&frame, bars->current());
  if (sheet.ShowModal() != wxID_OK) return;
  vToolbarLayout layout = sheet.layout();
  // The saved arrangement describes the bars as they were before the change, so it is not handed
  // on with the new layout.
  layout.perspective.clear();
  bars->apply(layout);
}

// Works on a copy read from the file, or on the keys in use when the file cannot be read. Only OK
// with a real change installs the table and writes it.
void CMainCommands::editShortcuts() {
  vShortcutTable table;
  if (!table.load(shortcutFile())) table = keys;
  CClientShortcutDlg dialog(&frame, commands, table);
  if (dialog.ShowModal() != wxID_OK || !dialog.changed()) return;
  installShortcuts(dialog.table(), true);
}

void CMainCommands::courses() {
  CTrainingDlg dialog(&frame, vCoursesFolder(vShellProgramFolder().c_str()));
  dialog.ShowModal();
}

void CMainCommands::webPage(int32_t) {
  std::string address;
  if (vProgramSettings::global()) address = vProgramSettings::global()->getLogoAddress().c_str();
  std::string lower;
  // The lower-case copy serves only the test of the scheme, so capitals in it pass, and the
  // browser gets the address as stored. The cast matters because tolower is undefined for negative
  // values, which letters beyond ASCII can have.
  for (char c : address) lower += char(std::tolower(uint8_t(c)));
  bool web = lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
  if (web && wxLaunchDefaultBrowser(vWxFromCp(address))) return;
  vString text;
  // The code shown is 2 when the address is empty or has another scheme, and 0 when the browser
  // could not be started.
  text.format(vToCp1251("Ошибка (код=%d) запуска просмотра для \"%s\"").c_str(), web ? 0 : 2,
              address.c_str());
  frame.messageBoxes()->ask(text.c_str(), vMbOk | vMbIconHand);
}

// Stores the toolbars only; the shortcuts were written by installShortcuts when they were edited.
void CMainCommands::save(vIniFile& profile) {
  bars->save(profile);
}
