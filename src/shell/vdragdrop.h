// Dragging items from a control onto other registered windows, without the
// window system: CDragDropManager tracks a press, waits until the pointer
// has left a small rectangle around the press point, shows through the
// cursor table's numbers whether the window under the pointer takes a drop,
// and tells the source which target the button was released over. The
// source does the drop itself. The window layer gives the seam below
// (vwxdragdrop.h fills it with wx calls).
#pragma once

#include <cstdint>
#include <vector>

// The cursor numbers of the cursor table (CCursorTable, vwxdragdrop.h).
enum vCursorNumber : int32_t {
  curArrow = 0,
  curDragging = 1,
  curDropAllowed = 2,
  curDropRefused = 3,
  curHand = 4,
  curIBeam = 5,
  curRight = 6,
  curLeft = 7,
  curDown = 8,
  curUp = 9,
  curPaperClip = 10,
  curCount = 11, // and any other number: no cursor
};

struct vPoint32 {
  int32_t x = 0, y = 0;
};

// A window as the manager sees it: an opaque handle.
using vWindowHandle = const void*;

// A control that takes drops embeds one and registers it with the sources.
class CDragDropTarget {
 public:
  explicit CDragDropTarget(vWindowHandle window = nullptr) : targetWindow(window) {}
  virtual ~CDragDropTarget() = default;
  // True: a drop here is allowed (the target may highlight itself).
  virtual bool onDragOver() { return true; }
  // Removes any highlight.
  virtual void onDragLeave() {}
  vWindowHandle window() const { return targetWindow; }
  void setWindow(vWindowHandle window) { targetWindow = window; }

 private:
  vWindowHandle targetWindow;
};

// What the manager needs of the window system.
struct vDragSeam {
  virtual ~vDragSeam() = default;
  virtual vPoint32 toScreen(vWindowHandle owner, vPoint32 client) = 0;
  virtual vWindowHandle windowAt(vPoint32 screen) = 0;
  // The system's drag distances (half the rectangle's width and height).
  virtual vPoint32 dragDistance() = 0;
  virtual void setCursor(int32_t number) = 0;
  virtual void capture(vWindowHandle owner) = 0;
  virtual void release(vWindowHandle owner) = 0;
};

class CDragDropManager {
 public:
  CDragDropManager() = default;
  // seam must outlive the manager.
  void setSeam(vDragSeam* s) { seam = s; }
  void setOwner(vWindowHandle source) { owner = source; }
  // Targets are not owned.
  void addTarget(CDragDropTarget* target) { targets.push_back(target); }

  // On a left-button press over an item: with no target registered nothing
  // starts (and the mouse is not captured).
  void beginTracking(vPoint32 client);
  // On every mouse move: false when no press is tracked (the source does
  // its own handling), else true.
  bool onMouseMove(vPoint32 client);
  // The registered target under the point while tracking, else null.
  CDragDropTarget* targetAt(vPoint32 client);
  // On release, after the drop: highlights removed, capture released,
  // arrow cursor.
  void endTracking();

  bool isTracking() const { return tracking; }
  bool insideThresholdNow() const { return insideThreshold; }

 private:
  CDragDropTarget* findTarget(vWindowHandle window);

  vDragSeam* seam = nullptr;
  vWindowHandle owner = nullptr;
  std::vector<CDragDropTarget*> targets;
  bool tracking = false;
  bool insideThreshold = false;
  int32_t left = 0, top = 0, right = 0, bottom = 0; // screen threshold rectangle
};
