// The toolbars without their windows: the six default bars and the seven
// button groups of the customising sheet, the button protocol by which a
// window reaches every button of a command on whatever bar shows it, the
// busy button's count, and the bars' layout as the profile keeps it under
// "Toolbar".
//
// Button protocol messages:
//   162  initialise or fill the box (data: a pointer or null)
//   165  data is the address of a pointer: the button puts its control there
//        when it is still empty, so the first shown instance answers (the
//        module box only while it is shown)
//   166  refill the box from its source
//   135  open the drop-down menu
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class vIniFile;

enum : uint32_t {
  tbmFill = 162,
  tbmControl = 165,
  tbmRefill = 166,
  tbmDropMenu = 135,
};

enum vDockSide : uint8_t { dsTop, dsBottom, dsLeft, dsRight };

struct vToolbarDef {
  int32_t id = 0;
  std::string title;            // UTF-8
  std::vector<int32_t> buttons; // 0: a separator
  bool anySide = false;         // else top or bottom only
  vDockSide dock = dsTop;
  bool shown = false;
  bool operator==(const vToolbarDef& o) const {
    return id == o.id && title == o.title && buttons == o.buttons && anySide == o.anySide &&
           dock == o.dock && shown == o.shown;
  }
};

struct vToolbarGroup {
  std::string title;
  std::vector<int32_t> buttons;
};

const std::vector<vToolbarDef>& vDefaultToolbars();
const std::vector<vToolbarGroup>& vToolbarGroups();
// The short name of a toolbar command (UTF-8); "Команда N" when it has none.
std::string vToolbarButtonName(int32_t command);
// Bars the user made have ids above this one.
constexpr int32_t kLastDefaultToolbar = 59423;

// One button instance on some bar.
class vToolbarButton {
 public:
  virtual ~vToolbarButton() = default;
  virtual int32_t command() const = 0;
  // True when the button knew the message.
  virtual bool onMessage(uint32_t message, void* data) = 0;
};

// The buttons of every bar by command. A bar adds its buttons when it is
// made and removes them before they go.
class vToolbarButtons {
 public:
  void add(vToolbarButton* button);
  void remove(vToolbarButton* button);
  // Every button of the command gets the message, in the order added; the
  // number that knew it.
  int32_t send(int32_t command, uint32_t message, void* data);
  int32_t count(int32_t command) const;

 private:
  std::vector<vToolbarButton*> buttons;
};

// The process's registry (main thread only).
vToolbarButtons& vToolbarButtonRegistry();
int32_t SendToolbarButtonMessage(int32_t command, uint32_t message, void* data);
// The control of the box of a command (message 165), or null.
void* vToolbarControl(int32_t command);

// The busy button's count: the animation runs while the count is above 0.
// onRun(true) starts the 300 ms timer, onRun(false) stops it.
class vBusyCount {
 public:
  explicit vBusyCount(std::function<void(bool run)> onRun = nullptr) : run(std::move(onRun)) {}
  void start();
  void stop();
  void stopAll();
  bool running() const { return count > 0; }
  int32_t uses() const { return count; }
  // The image (command) the button shows; tick() moves it on
  // 33033 -> 33034 -> 33035 -> 33033.
  int32_t image() const { return current; }
  void tick();

 private:
  std::function<void(bool)> run;
  int32_t count = 0;
  int32_t current = 33033;
};

// The bars' layout in the profile, section "Toolbar":
//   "LayoutVersion"  the version below; another one means the defaults
//   "Perspective"    the docking layout (the window toolkit's text, pane
//                    captions left out: they are set from the bars again)
//   "Bars"           the number of bars
//   "Bar%d"          "id;title;b1,b2,...;anySide;dock;shown" (title in
//                    code page 1251 with ';' written as ',', 0 a
//                    separator; dock 0 top, 1 bottom, 2 left, 3 right)
// and "Toolbar-ToolBarManager" with the switches "ToolTips", "CoolLook",
// "LargeButtons".
struct vToolbarLayout {
  static constexpr int32_t version = 1;
  std::vector<vToolbarDef> bars;
  std::string perspective;
  bool toolTips = true;
  bool coolLook = true;
  bool largeButtons = false;

  static vToolbarLayout defaults();
  // False (and the layout left at the defaults) when the section is
  // missing, of another version or malformed.
  bool load(vIniFile& profile);
  void save(vIniFile& profile) const;
};
// A docking layout text without its "caption=...;" fields.
std::string vStripCaptions(const std::string& perspective);

// The favourites menu: every item is 300 pixels wide. A bookmark's name
// wider than that is cut to the widest prefix (whole characters) that fits
// 300 - imageWidth - 12 pixels, and "..." appended; a narrower name stays
// whole. measure gives a text's width in pixels (UTF-8).
constexpr int32_t kFavouriteItemWidth = 300;
std::string vFavouriteLabel(const std::string& name, int32_t imageWidth,
                            const std::function<int32_t(const std::string&)>& measure);
