// What the server connections need of the application shell, and nothing more.
//
// The window layer (the shell) is built above this library. It hands each
// data source a port (vShellPort) when the source is made; a hook the port
// leaves empty answers with a stand-in: message boxes go to the log and answer
// "no", there is no application profile, the module selectors need no refresh
// and no system-wide hot key is registered. The connection classes call only
// the port, never the window system.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/vstring.h"

class vAnswerTarget;
class vDataSource;
class vIniFile;

// Message-box flags and answers, in the values the window layer takes.
constexpr uint32_t vMbYesNo = 0x04;
constexpr uint32_t vMbIconError = 0x10;
constexpr uint32_t vMbIconInformation = 0x40;
constexpr int32_t vIdYes = 6;
constexpr int32_t vIdNo = 7;

// What a data source asks of the shell, handed to it when it is made (the
// data-source list hands its own to every source it makes, the program's app
// fills one for the list). A hook left empty answers as the stand-in said
// above.
struct vShellPort {
  // The program's message box: shows the text (code page 1251) and returns
  // the button pressed.
  std::function<int32_t(const char* text, uint32_t flags)> messageBox;
  // The login dialog of the local module base and the connection dialog of a
  // remote source, modal: true when the user confirmed (the source then
  // holds the new login).
  std::function<bool(vDataSource& source)> loginDialog;
  std::function<bool(vDataSource& source)> connectionDialog;
  // Opens a page in the browser.
  std::function<void(const char* url)> openUrl;
  // The support page offered when the server announces a newer client.
  vString supportPage;
  // The main window as the answer window of the data sources' own requests
  // (server time, module changes); null: none.
  vAnswerTarget* mainWindow = nullptr;
  // The Esc key is held down.
  std::function<bool()> escapeDown;
  // The status bar's progress of a window's request: step (position of
  // total) and end.
  std::function<void(vAnswerTarget* window, int32_t position, int32_t total)> progressStep;
  std::function<void(vAnswerTarget* window)> progressEnd;
  // Brings the enabled state of commands up to date after a request ends.
  std::function<void()> idle;
  // Refills the module boxes (the toolbars' and any other) after the active
  // or current modules changed.
  std::function<void()> refreshModuleCombos;
  // The main window's busy indicator: on when a transport's worker starts,
  // off when it ends (called from the worker's thread).
  std::function<void(bool on)> busy;
  // Registers (on) or unregisters (off) a system-wide hot key under an id;
  // modifiers are vModAlt, vModControl, vModShift combined.
  std::function<bool(bool on, int32_t id, uint32_t modifiers, uint32_t virtualKey)> hotKey;
  // The application profile (the program's INI file); null: none, and the
  // per-module view settings and automatic-update logins are not kept.
  vIniFile* profile = nullptr;
  // The program runs in automatic update mode.
  bool updateMode = false;
  // The user's work folder; empty: "WorkPath" of program.ini, else the
  // user's configuration folder.
  vString workFolder;
  // Writes the bookmark store's root folders into servers.ini as it is
  // saved; null: the section is written back as it was read.
  std::function<void(vIniFile& ini)> saveMarcerPaths;

  // The calls, each answering as the stand-in when its hook is empty.
  // The box: the hook's answer, or the text logged and vIdNo.
  int32_t ask(const char* text, uint32_t flags) const;
  bool askLogin(vDataSource& source) const { return loginDialog && loginDialog(source); }
  bool askConnection(vDataSource& source) const {
    return connectionDialog && connectionDialog(source);
  }
  void browse(const char* url) const {
    if (openUrl) openUrl(url);
  }
  bool escapeHeld() const { return escapeDown && escapeDown(); }
  void stepProgress(vAnswerTarget* window, int32_t position, int32_t total) const {
    if (progressStep) progressStep(window, position, total);
  }
  void endProgress(vAnswerTarget* window) const {
    if (progressEnd) progressEnd(window);
  }
  void afterRequest() const {
    if (idle) idle();
  }
  void setBusy(bool on) const {
    if (busy) busy(on);
  }
  void refillModuleBoxes() const {
    if (refreshModuleCombos) refreshModuleCombos();
  }
  bool setHotKey(bool on, int32_t id, uint32_t modifiers, uint32_t virtualKey) const {
    return hotKey && hotKey(on, id, modifiers, virtualKey);
  }
  // The user's work folder with a trailing '/', created when missing.
  vString userWorkFolder() const;
};

constexpr uint32_t vModAlt = 0x0001;
constexpr uint32_t vModControl = 0x0002;
constexpr uint32_t vModShift = 0x0004;

// The folder of the program file, with a trailing '/'.
vString vShellProgramFolder();
// The product name used when program.ini names no title.
const char* vShellProductName();
