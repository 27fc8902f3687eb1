// The main frame's toolbars: panes of the frame's docking manager, one
// toolbar each, built from the layout (defaults or the profile's "Toolbar"
// section). Buttons that are more than a picture are objects of their own
// that join the button registry, so the protocol (162, 165, 166, 135)
// reaches every instance on whatever bar shows it: the module box (255),
// the favourites drop-down (32820), the busy button (33033) and the boxes
// of the document windows (32900, 32912, 32914, 402).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <wx/aui/aui.h>
#include <wx/bmpbndl.h>
#include <wx/timer.h>

#include "shell/vtoolbarmodel.h"

class vIniFile;
class wxAuiToolBar;
class wxFrame;

// One bookmark of the favourites menu.
struct CFavouriteItem {
  int32_t id = 0; // 5000..5999
  wxString name;
  wxBitmapBundle icon; // may be empty
  bool enabled = true;
};

class CToolbarManager {
 public:
  CToolbarManager(wxFrame* frame, wxAuiManager& aui);
  ~CToolbarManager();

  // Makes the bars of the profile's layout (the defaults when it has none
  // or another version), every pane before the docking layout is loaded,
  // and the captions set again after it.
  void create(vIniFile& profile);
  void save(vIniFile& profile);
  // The layout as the bars have it now.
  vToolbarLayout current() const;
  // Makes the bars anew from a layout (the customising sheet's OK).
  void apply(const vToolbarLayout& layout);

  wxAuiToolBar* bar(int32_t id) const;
  vBusyCount& busy() { return busyCount; }
  // Opens the favourites menu under the button (message 135).
  void dropFavourites(wxAuiToolBar* bar, int toolId);

  // The bookmark store's items; the store (a later library) installs it.
  static std::function<std::vector<CFavouriteItem>()>& favouritesSource();

 private:
  class Button;
  class ModuleBox;
  class DocumentBox;
  class DropMenu;
  class Busy;
  friend class Busy;

  wxAuiToolBar* makeBar(const vToolbarDef& def);
  void destroyBars();
  void onBusyTick(wxTimerEvent&);
  // The prompt of the button of that window id in the status bar's message
  // pane; 0: the text that stood there before.
  void showPrompt(int toolId);

  wxFrame* frame;
  int promptTool = 0;
  wxString promptBefore;
  wxAuiManager& aui;
  std::vector<vToolbarDef> defs;
  std::map<int32_t, wxAuiToolBar*> bars;
  std::vector<std::unique_ptr<Button>> buttons;
  vBusyCount busyCount;
  wxTimer busyTimer;
  vToolbarLayout loaded;
};

// The module box of the toolbar as the frame's command 33147 finds it
// (message 165): drops its list and puts the mouse on it. False when no
// module box is shown.
bool vSelectModuleCommand();

// What a toolbar button's command does, for the status bar: its menu text
// without the key letter mark, shortcut and dots, else the button's name.
wxString vToolbarPrompt(int32_t command);
