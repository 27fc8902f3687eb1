// The state of the status bar's progress: the heading of the message pane
// and how much of the progress pane is filled. The status bar window owns
// one and paints from it; the model says which strip a step must repaint, so
// that the window repaints only that strip, at once.
#pragma once

#include <cstdint>

class vProgressModel {
 public:
  static constexpr uint32_t headingIdle = 57345; // "Работайте ( Помощь - F1 )"
  static constexpr uint32_t headingBusy = 59144; // "Идет процесс ..."

  // A strip of the pane to repaint, in pixels from the pane's left edge;
  // empty when nothing changed.
  struct Strip {
    int32_t left = 0;
    int32_t right = 0;
    bool whole = false;
    bool empty() const { return !whole && right <= left; }
  };

  // Enters (or stays in) progress: a new total restarts at 0; then the
  // position is set. width: the pane's width in pixels.
  Strip showProgress(int32_t position, int32_t total, int32_t width);
  // The position clamped to 0..total (a total of 0 counts as 1).
  Strip setPosition(int32_t position, int32_t width);
  // Back to idle.
  void endProgress();

  // The filled part of a pane of this width.
  int32_t filledWidth(int32_t width) const;

  bool inProgress() const { return progress; }
  uint32_t headingId() const { return heading; }
  int32_t getTotal() const { return total; }
  int32_t getPosition() const { return position; }

  // The texts of the two headings (UTF-8, for the window).
  static const char* headingText(uint32_t id);

 private:
  uint32_t heading = headingIdle;
  int32_t total = 0;
  int32_t position = 0;
  bool progress = false;
};
