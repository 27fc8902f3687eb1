// The Assistant: an animated character in a shaped window of its own, always
// on top beside the main window, that comments in a balloon on what the user
// does, presents the program's message boxes while it is switched on, can be
// dragged, switched off from its menu, and muted per context.
//
// The decisions are the headless model's (vassistantmodel.h) and the
// balloon's layout the headless one of vinfolayout.h; these classes are the
// windows over them. The main frame makes one CAssistantWnd when assist.ini
// stands beside the program and passes it to the message-box seam.
#pragma once

#include <wx/frame.h>
#include <wx/region.h>
#include <wx/timer.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/vassistantmodel.h"
#include "shell/vinfolayout.h"
#include "view/vpicture.h"

class vIniFile;
class wxButton;
class CAssistantWnd;
struct vMessageBoxes;

// A borderless shaped top-most tool window the user drags with the left
// button (by mouse capture), with a copy of the screen behind it taken when
// it is shown (X11), and a drawing operation of the derived class.
class CTranspWnd : public wxFrame {
 public:
  CTranspWnd() = default;
  bool Create(wxWindow* owner, const wxRect& rect, const wxString& title = "TranspWnd");
  // Moves the window back inside the screen.
  void keepOnScreen();
  void moveBy(int dx, int dy);
  // Puts the window there and keeps it there: a window manager that places
  // the window itself when it maps it is overruled (holdPlace).
  void placeAt(const wxPoint& at);
  void holdPlace();
  // The screen behind the window as copied when it was last shown (may be
  // invalid off X11).
  const wxBitmap& backgroundCopy() const { return background; }

 protected:
  virtual void Draw(wxDC& dc) = 0;
  // A drag starts; click set to false lets a press without movement count
  // as a click.
  virtual void beginDrag(bool& click) { (void)click; }
  virtual void endDrag() {}
  virtual void click() {}

 private:
  void onLeftDown(wxMouseEvent& event);
  void onMotion(wxMouseEvent& event);
  void onLeftUp(wxMouseEvent& event);
  void onCaptureLost(wxMouseCaptureLostEvent& event);
  void onPaint(wxPaintEvent& event);
  void onShow(wxShowEvent& event);
  void finishDrag();

  wxBitmap background;
  wxPoint home{-1, -1};
  bool dragging = false;
  bool clickFlag = false;
  wxPoint last;
};

// The balloon: a shaped borderless window with a tail towards the
// Assistant, showing one script; modeless it follows the Assistant's
// contexts, modal it is the program's message box.
class vInfoWnd : public wxFrame {
 public:
  explicit vInfoWnd(CAssistantWnd* assistant);
  ~vInfoWnd() override;
  // Shows a script for a window, without activating the balloon.
  void show(const std::vector<vInfoText>& items, void* key);
  // A modal message box; the pressed button's command, or -1 while another
  // modal run is in progress. focusButton: the button that has the focus
  // first.
  int runModal(const std::vector<vInfoText>& items, int focusButton = 0);
  void hideBalloon();
  void* key() const { return keyWindow; }
  bool modal() const { return modalRun; }
  // Refreshes the links' enabled state from the key window's update
  // handlers.
  void refreshLinks();
  // The balloon's layout (for the tests and the gallery).
  const vBalloonPlacement& placement() const { return place; }
  // An item was chosen: its command, and whether it closes the balloon.
  void itemChosen(int32_t command, bool closes);
  // The items stand where the balloon's layout put them: the frame's own
  // rule that a lone child fills the whole window (a script of a text and
  // one button) must not cover the texts with the button.
  bool Layout() override { return false; }
  // The window that had the keyboard focus when the script was shown.
  wxWindow* focusAtShow() const { return shownFocus; }

 private:
  struct Item;
  void build(const std::vector<vInfoText>& items);
  void clearItems();
  void onPaint(wxPaintEvent& event);
  void onKey(wxKeyEvent& event);
  vBalloonMeasure measure();

  CAssistantWnd* assistant;
  std::vector<vInfoText> shown;
  std::vector<std::unique_ptr<Item>> items;
  std::vector<wxButton*> buttons;
  // Document windows made while measuring, taken by build in order.
  std::vector<wxWindow*> measuredDocuments;
  vBalloonLayout layout;
  vBalloonPlacement place;
  wxRegion outline;
  bool outlineMapped = false;
  void* keyWindow = nullptr;
  wxWindow* shownFocus = nullptr;
  bool modalRun = false;
  int modalResult = -1;
  class wxGUIEventLoop* loop = nullptr;
};

class vAssistantPicture;

class CAssistantWnd : public CTranspWnd, public vPictureNotifyWindow {
 public:
  // programFolder ends with a separator; profile is the application profile;
  // systemBox the window's box, which shows the Assistant's failures and the
  // boxes asked while its balloon already asks one (null: they are logged).
  using SystemBox = std::function<int32_t(const char* text, uint32_t type)>;
  CAssistantWnd(const std::string& programFolder, vIniFile* profile, wxWindow* mainWindow,
                SystemBox systemBox = {});
  ~CAssistantWnd() override;
  bool Create(wxWindow* owner);

  bool isActive() const { return model.visible(); }
  void fireEvent(void* window, const std::string& path, const std::string& event);
  void fireIdleEvent(void* window, const std::string& path, const std::string& event);
  void onEvent(const vAssistantScript& script, void* window);
  int messageBox(const char* text, uint32_t type);
  void setActive(bool on);
  void saveSettings();
  void play(const std::string& name);
  bool setImage(const std::string& name);
  void applyRegion();
  // Plays the next picture of the index ("Мотор!").
  void playNext();

  CAssistantModel& getModel() { return model; }
  vInfoWnd* balloon() { return info; }
  wxWindow* mainWindow() const { return main; }
  // The picture's size (0 without one).
  wxSize pictureSize() const;
  // An item of the balloon was chosen (its command, and whether it closes).
  void balloonCommand(int32_t command, bool closes);
  // Ticks of the focus and foreground timers, for a test that cannot wait.
  void followFocus();
  void followForeground();

  // vPictureNotifyWindow: the frame timer draws the next frame here.
  vDrawContext* getDrawContext() override;
  void releaseDrawContext(vDrawContext* dc) override;

 protected:
  void Draw(wxDC& dc) override;
  void beginDrag(bool& click) override;
  void endDrag() override;

 private:
  vWindowTree tree() const;
  void showFailure(const std::string& text);
  void startFrames();
  void stopFrames();
  void onContextMenu(wxContextMenuEvent& event);
  void cycleEnded();

  CAssistantModel model;
  // A script shown while a modal dialog held its window: it shows when the
  // dialog has gone.
  vAssistantScript waitingScript;
  void* waitingWindow = nullptr;
  vInfoWnd* info = nullptr;
  std::unique_ptr<vAssistantPicture> picture;
  std::vector<vRegionBlock> regions;
  wxWindow* main;
  SystemBox systemBox;
  bool hiddenWithApp = false;
  int ticksBehind = 0; // foreground ticks in a row without the program in front
  wxTimer focusTimer;
  wxTimer foregroundTimer;
  int motor = 0;
  bool shapeMapped = false; // the shape was set while the window was shown
  struct FrameDraw;
  std::unique_ptr<FrameDraw> frameDraw;
};

// Makes the Assistant when assist.ini stands beside the program (and it is
// not update mode), and puts it into the boxes (their window's box shows its
// failures); null otherwise.
CAssistantWnd* vCreateAssistant(wxWindow* mainWindow, vIniFile* profile, vMessageBoxes& boxes);
// Takes the Assistant out of the boxes and destroys its window.
void vDestroyAssistant(CAssistantWnd* assistant, vMessageBoxes& boxes);
