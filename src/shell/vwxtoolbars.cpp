#include "shell/vwxtoolbars.h"

#include <algorithm>

#include <wx/aui/auibar.h>
#include <wx/combobox.h>
#include <wx/dcscreen.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/mstream.h>
#include <wx/settings.h>
#include <wx/statusbr.h>

#include "foundation/vcodepage.h"
#include "shell/vcommandtable.h"
#include "shell/vwxmodulecombo.h"
#include "shell/vwxtoolart.h"

namespace {

wxString paneName(int32_t id) {
  return wxString::Format("tb%d", int(id));
}

} // namespace

// A button object on one bar.
class CToolbarManager::Button : public vToolbarButton {
 public:
  Button(int32_t command, wxAuiToolBar* bar, int toolId) : cmd(command), bar(bar), tool(toolId) {
    vToolbarButtonRegistry().add(this);
  }
  ~Button() override { vToolbarButtonRegistry().remove(this); }
  int32_t command() const override { return cmd; }
  bool onMessage(uint32_t, void*) override { return false; }

 protected:
  int32_t cmd;
  wxAuiToolBar* bar;
  int tool;
};

// The module box (255): the program's toolbar module box (vwxmodulecombo.h);
// a choice makes the module current.
class CToolbarManager::ModuleBox : public Button {
 public:
  ModuleBox(wxAuiToolBar* bar, int toolId) : Button(cmModuleBox, bar, toolId) {
    // Wider than the classic 150 pixels: the toolkit's box spends some 60 of
    // them on its frame, picture and arrow.
    box = new CToolbarModuleCombo(bar, toolId, wxSize(210, -1));
    box->SetName("moduleBox");
  }
  wxControl* window() const { return box; }
  bool onMessage(uint32_t message, void* data) override {
    if (message == tbmRefill || message == tbmFill) {
      box->Refill();
      return true;
    }
    if (message == tbmControl) {
      // Only a box the user can see answers.
      void** word = static_cast<void**>(data);
      if (box->IsShownOnScreen() && *word == nullptr) *word = static_cast<wxWindow*>(box);
      return true;
    }
    return false;
  }

 private:
  CToolbarModuleCombo* box;
};

// The boxes the document windows fill (zoom, paragraph and contents style,
// word search): the frame keeps them disabled, an active document window
// enables and fills them through the protocol.
class CToolbarManager::DocumentBox : public Button {
 public:
  DocumentBox(int32_t command, wxAuiToolBar* bar, int toolId) : Button(command, bar, toolId) {
    long style = command == cmZoom || command == cmWordSearchBox ? 0 : wxCB_READONLY;
    box = new wxComboBox(bar, toolId, "", wxDefaultPosition, wxSize(150, -1), 0, nullptr, style);
    box->SetName(wxString::FromUTF8(vToolbarButtonName(command)));
    // The zoom box is as wide as its widest scale with the button beside it
    // (a fixed width cut "100%" to "10").
    if (command == cmZoom) box->SetMinSize(box->GetSizeFromTextSize(box->GetTextExtent("5000%")));
    if (command == cmZoom) box->SetSize(box->GetMinSize());
    box->Disable();
  }
  wxControl* window() const { return box; }
  bool onMessage(uint32_t message, void* data) override {
    if (message == tbmControl) {
      void** word = static_cast<void**>(data);
      if (*word == nullptr) *word = static_cast<wxWindow*>(box);
      return true;
    }
    return message == tbmFill;
  }

 private:
  wxComboBox* box;
};

class CToolbarManager::DropMenu : public Button {
 public:
  DropMenu(CToolbarManager& owner, wxAuiToolBar* bar, int toolId)
      : Button(cmFavouritesDrop, bar, toolId), manager(owner) {}
  bool onMessage(uint32_t message, void*) override {
    if (message != tbmDropMenu) return false;
    manager.dropFavourites(bar, tool);
    return true;
  }

 private:
  CToolbarManager& manager;
};

class CToolbarManager::Busy : public Button {
 public:
  Busy(wxAuiToolBar* bar, int toolId) : Button(cmWebFirst, bar, toolId) {}
  void show(int32_t image) {
    bar->SetToolBitmap(tool, vToolArt(image));
    bar->Refresh(false);
  }
};

std::function<std::vector<CFavouriteItem>()>& CToolbarManager::favouritesSource() {
  static std::function<std::vector<CFavouriteItem>()> source;
  return source;
}

CToolbarManager::CToolbarManager(wxFrame* f, wxAuiManager& manager)
    : frame(f),
      aui(manager),
      busyCount([this](bool run) {
        if (run)
          busyTimer.Start(300);
        else
          busyTimer.Stop();
      }),
      busyTimer() {
  // The timer is its own owner: its ticks never reach the frame's timers.
  // The timer is its own owner: its ticks never reach the frame's timers.
  busyTimer.Bind(wxEVT_TIMER, &CToolbarManager::onBusyTick, this);
}

CToolbarManager::~CToolbarManager() {
  busyTimer.Stop();
  buttons.clear();
}

void CToolbarManager::onBusyTick(wxTimerEvent&) {
  busyCount.tick();
  for (auto& b : buttons)
    if (b->command() == cmWebFirst) static_cast<Busy*>(b.get())->show(busyCount.image());
}

wxAuiToolBar* CToolbarManager::makeBar(const vToolbarDef& def) {
  long style = wxAUI_TB_DEFAULT_STYLE | wxAUI_TB_GRIPPER | wxAUI_TB_PLAIN_BACKGROUND;
  if (def.anySide && (def.dock == dsLeft || def.dock == dsRight)) style |= wxAUI_TB_VERTICAL;
  auto* bar = new wxAuiToolBar(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, style);
  bar->SetName(paneName(def.id));
  bar->SetToolBitmapSize(wxSize(16, 16));
  for (int32_t cmd : def.buttons) {
    if (cmd == 0) {
      bar->AddSeparator();
      continue;
    }
    const int toolId = vWindowIdOfCommand(cmd);
    if (toolId == 0) continue;
    const wxString name = wxString::FromUTF8(vToolbarButtonName(cmd));
    if (cmd == cmModuleBox) {
      auto button = std::make_unique<ModuleBox>(bar, toolId);
      bar->AddControl(button->window(), name);
      buttons.push_back(std::move(button));
    } else if (cmd == cmZoom || cmd == cmParagraphBox || cmd == cmContentsBox ||
               cmd == cmWordSearchBox) {
      auto button = std::make_unique<DocumentBox>(cmd, bar, toolId);
      bar->AddControl(button->window(), name);
      buttons.push_back(std::move(button));
    } else {
      bar->AddTool(toolId, name, vToolArt(cmd), name);
      if (cmd == cmFavouritesDrop) {
        bar->SetToolDropDown(toolId, true);
        buttons.push_back(std::make_unique<DropMenu>(*this, bar, toolId));
      } else if (cmd >= cmWebFirst && cmd <= cmWebLast) {
        buttons.push_back(std::make_unique<Busy>(bar, toolId));
      }
    }
  }
  // The button under the pointer says in the status bar what it does; the
  // text there before comes back when the pointer leaves the bar.
  bar->Bind(wxEVT_MOTION, [this, bar](wxMouseEvent& event) {
    event.Skip();
    wxAuiToolBarItem* item = bar->FindToolByPosition(event.GetX(), event.GetY());
    showPrompt(item && item->GetKind() != wxITEM_SEPARATOR ? item->GetId() : 0);
  });
  bar->Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& event) {
    event.Skip();
    showPrompt(0);
  });
  bar->Bind(wxEVT_AUITOOLBAR_TOOL_DROPDOWN, [this, bar](wxAuiToolBarEvent& event) {
    if (vCommandOfWindowId(event.GetId()) == cmFavouritesDrop)
      dropFavourites(bar, event.GetId());
    else
      event.Skip();
  });
  bar->Realize();
  return bar;
}

wxString vToolbarPrompt(int32_t command) {
  static const vCommandTable table;
  const vCommandRow* row = table.find(command);
  std::string text = row ? row->text : std::string();
  // The menu's text without its key letter mark, its shortcut and dots.
  text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
  if (const size_t tab = text.find('\t'); tab != std::string::npos) text.erase(tab);
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  if (text.empty()) text = vToolbarButtonName(command);
  return wxString::FromUTF8(text);
}

void CToolbarManager::showPrompt(int toolId) {
  if (toolId == promptTool) return;
  wxStatusBar* status = frame->GetStatusBar();
  if (!status) return;
  if (promptTool == 0) promptBefore = status->GetStatusText(0);
  promptTool = toolId;
  const wxString text = toolId != 0 ? vToolbarPrompt(vCommandOfWindowId(toolId)) : promptBefore;
  if (status->GetStatusText(0) != text) status->SetStatusText(text, 0);
}

void CToolbarManager::destroyBars() {
  buttons.clear();
  for (auto& [id, bar] : bars) {
    aui.DetachPane(bar);
    bar->Destroy();
  }
  bars.clear();
}

void CToolbarManager::apply(const vToolbarLayout& layout) {
  destroyBars();
  defs = layout.bars;
  int row = 0;
  for (const vToolbarDef& def : defs) {
    wxAuiToolBar* bar = makeBar(def);
    bars[def.id] = bar;
    wxAuiPaneInfo info;
    info.Name(paneName(def.id)).Caption(wxString::FromUTF8(def.title)).ToolbarPane().Row(row++);
    switch (def.dock) {
      case dsTop:
        info.Top();
        break;
      case dsBottom:
        info.Bottom();
        break;
      case dsLeft:
        info.Left();
        break;
      case dsRight:
        info.Right();
        break;
    }
    if (!def.anySide) info.LeftDockable(false).RightDockable(false);
    info.Show(def.shown);
    aui.AddPane(bar, info);
  }
  aui.Update();
}

void CToolbarManager::create(vIniFile& profile) {
  loaded.load(profile);
  apply(loaded);
  if (!loaded.perspective.empty()) {
    // The bars all exist: the docking layout can place each of them. The
    // captions are not kept in it and come from the bars again.
    aui.LoadPerspective(wxString::FromUTF8(loaded.perspective), false);
    for (const vToolbarDef& def : defs) {
      wxAuiPaneInfo& info = aui.GetPane(paneName(def.id));
      if (info.IsOk()) info.Caption(wxString::FromUTF8(def.title));
    }
    wxAuiPaneInfo& children = aui.GetPane("children");
    if (children.IsOk()) children.CenterPane().Show();
    aui.Update();
  }
}

vToolbarLayout CToolbarManager::current() const {
  vToolbarLayout layout = loaded;
  layout.bars = defs;
  for (vToolbarDef& def : layout.bars) {
    wxAuiPaneInfo& info = aui.GetPane(paneName(def.id));
    if (info.IsOk()) def.shown = info.IsShown();
  }
  layout.perspective = aui.SavePerspective().utf8_string();
  return layout;
}

void CToolbarManager::save(vIniFile& profile) {
  current().save(profile);
}

wxAuiToolBar* CToolbarManager::bar(int32_t id) const {
  auto it = bars.find(id);
  return it == bars.end() ? nullptr : it->second;
}

void CToolbarManager::dropFavourites(wxAuiToolBar* bar, int toolId) {
  wxMenu menu;
  const vCommandTable table;
  for (int32_t id : {cmMakeBookmark, cmAddToList, cmOrganiseFavourites}) {
    menu.Append(vWindowIdOfCommand(id), wxString::FromUTF8(table.find(id)->text));
  }
  menu.AppendSeparator();
  if (favouritesSource()) {
    // The menu cannot be drawn by us here: the width rule cuts the label and
    // the item carries the bookmark's picture.
    wxScreenDC dc;
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    auto measure = [&](const std::string& text) {
      return int32_t(dc.GetTextExtent(wxString::FromUTF8(text)).x);
    };
    for (const CFavouriteItem& item : favouritesSource()()) {
      if (item.id < cmFavouriteFirst || item.id >= cmFavouriteLast) continue;
      int32_t imageWidth = item.icon.IsOk() ? 16 : 0;
      std::string label = vFavouriteLabel(item.name.utf8_string(), imageWidth, measure);
      auto* entry = new wxMenuItem(&menu, vWindowIdOfCommand(item.id), wxString::FromUTF8(label));
      if (item.icon.IsOk()) entry->SetBitmap(item.icon);
      menu.Append(entry);
      entry->Enable(item.enabled);
    }
  }
  wxRect rect = bar->GetToolRect(toolId);
  bar->PopupMenu(&menu, rect.GetBottomLeft());
}

bool vSelectModuleCommand() {
  auto* window = static_cast<wxWindow*>(vToolbarControl(cmModuleBox));
  auto* box = dynamic_cast<CToolbarModuleCombo*>(window);
  if (box == nullptr) return false;
  box->SelectModuleCommand();
  return true;
}
