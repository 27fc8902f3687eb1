// The window side of dragging: the cursor table (our own 32 x 32 pictures
// with the table's hot spots; number 11 and above hide the cursor), the wx
// seam of CDragDropManager, and CDragSource, which ties a manager to a
// source window's mouse events (press, moves, release and a lost capture,
// which ends the drag without a drop).
#pragma once

#include <functional>

#include <wx/cursor.h>
#include <wx/window.h>

#include "shell/vdragdrop.h"

class CCursorTable {
 public:
  // The program's one table, its pictures made at the first request.
  static CCursorTable& instance();
  // Sets the cursor of the number on the window (the whole application
  // while window is null).
  void setCursor(int32_t number, wxWindow* window = nullptr);
  const wxCursor& cursor(int32_t number);
  bool loaded() const { return isLoaded; }

 private:
  void load();
  wxCursor cursors[curCount];
  wxCursor blank;
  bool isLoaded = false;
};

class vWxDragSeam : public vDragSeam {
 public:
  vPoint32 toScreen(vWindowHandle owner, vPoint32 client) override;
  vWindowHandle windowAt(vPoint32 screen) override;
  vPoint32 dragDistance() override;
  void setCursor(int32_t number) override;
  void capture(vWindowHandle owner) override;
  void release(vWindowHandle owner) override;
  wxWindow* owner = nullptr;
};

// A target window's handle for the manager.
inline vWindowHandle vHandleOf(wxWindow* window) {
  return window;
}

class CDragSource {
 public:
  // window: the source; canStart(point) says whether a press there is over
  // an item; drop(target) is called on release over a registered target.
  CDragSource(wxWindow* window, std::function<bool(wxPoint)> canStart,
              std::function<void(CDragDropTarget*)> drop);
  CDragDropManager& manager() { return dragManager; }

 private:
  wxWindow* window;
  vWxDragSeam seam;
  CDragDropManager dragManager;
  std::function<bool(wxPoint)> canStart;
  std::function<void(CDragDropTarget*)> drop;
};
