// The main frame's commands in the window: the menu bar built from the
// command table, the accelerators from the shortcut file, the toolbars, the
// enabling of every command on idle, and the shell's own command handlers
// (search window, module choice, page setup, close all, favourites,
// toolbars, shortcuts, file opening, web page, courses, window bar).
//
// Later libraries put their handlers into the table through
// CMainFrame::commands().table().registerHandler(...); until then their
// rows stay disabled.
#pragma once

#include <functional>

#include <memory>
#include <string>

#include <wx/string.h>

#include "shell/vcommandtable.h"
#include "shell/vshortcuts.h"

class CMainFrame;
class CToolbarManager;
class vIniFile;
class wxAcceleratorTable;
class wxCommandEvent;
class wxKeyEvent;
class wxMenuEvent;
class wxIdleEvent;
class wxMenuBar;
class wxUpdateUIEvent;
class wxWindow;

class CMainCommands {
 public:
  // Builds menus, accelerators and toolbars on the frame and installs the
  // program's message box.
  CMainCommands(CMainFrame& frame, vIniFile& profile);
  ~CMainCommands();

  vCommandTable& table() { return commands; }
  const vCommandTable& table() const { return commands; }
  CToolbarManager& toolbars() { return *bars; }
  const vShortcutTable& shortcuts() const { return keys; }
  // The frame's state as the enabling rules see it.
  vCommandState state() const;

  // The shortcut table becomes the accelerators, the menus show its keys,
  // and it is written to its file.
  void installShortcuts(const vShortcutTable& table, bool write);
  // The profile's sections of the bars, at the frame's closing.
  void save(vIniFile& profile);

  // The shell's commands, also for the tests.
  bool openSearchWindow();
  // True when every document window agreed and all are closed. resume: the
  // action a window that closes later runs (empty: close all again).
  bool closeAll(std::function<void()> resume = {});
  // Before the data sources change ("Настройка модулей...", the module
  // wizard): with document windows open, asks "Все документы и списки
  // документов будут закрыты. Продолжать?" and closes them all on yes.
  // True when the command may go on.
  bool closeAllForSourceChange();
  void openFile();
  void openFile(const std::string& path, int32_t filterKind);
  void pageSetup();
  void customiseToolbars();
  void editShortcuts();
  void courses();
  void webPage(int32_t id);

  static std::string shortcutFile();

 private:
  wxMenuBar* buildMenuBar() const;
  void registerOwnHandlers();
  void onCommand(wxCommandEvent& event);
  void onUpdate(wxUpdateUIEvent& event);
  void onKey(wxKeyEvent& event);
  // Ctrl+wheel over a view: the scale steps and every view follows.
  void onViewZoom(wxCommandEvent& event);
  // The "Окно" menu lists the open windows under its commands ("&1 ...",
  // the active one checked); choosing one brings it up.
  void onMenuOpen(wxMenuEvent& event);
  void onWindowChosen(wxCommandEvent& event);
  void onIdle(wxIdleEvent& event);
  // What the window list shows: the active window and the titles.
  wxString windowListShown = "-";

 public:
  // The window ids of the listed windows (outside every command's id).
  static constexpr int windowListFirst = 15000;
  static constexpr int windowListCount = 9;
  // Lists the open windows in the "Окно" menu now.
  void fillWindowMenu();

 private:
  CMainFrame& frame;
  vCommandTable commands;
  vShortcutTable keys;
  std::unique_ptr<CToolbarManager> bars;
  bool windowBar = true;
};

// Whether a window lies in the active document window: walks up from the
// window (not past the frame) to the first page of the frame's document
// notebook; false for a window outside every document window.
bool FindOwningFrame(wxWindow* window);

// The program's message box as a window: the button set and icon of the
// type, the answer as the program's boxes give it.
int32_t vWxShowMessageBox(const char* text, uint32_t type);
