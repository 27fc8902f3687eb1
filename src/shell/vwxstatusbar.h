// The main frame's status bar: the message pane with the heading
// "Работайте ( Помощь - F1 )" or "Идет процесс ...", the progress pane
// filled from the left while some work runs, the selection pane and the
// three lock-key panes. The progress state lives in a vProgressModel; this
// window paints it and repaints only the newly filled strip, at once.
#pragma once

#include <wx/statusbr.h>

#include "shell/vprogressmodel.h"

class CMainStatusBar : public wxStatusBar {
 public:
  explicit CMainStatusBar(wxWindow* parent);

  void showProgress(int32_t position, int32_t total);
  void endProgress();
  const vProgressModel& model() const { return progress; }
  // The progress pane's rectangle in the bar's co-ordinates.
  wxRect progressRect() const;

 private:
  class ProgressPane;
  void onSize(wxSizeEvent& event);
  void onIdle(wxIdleEvent& event);
  void placePane();
  void setHeading();

  vProgressModel progress;
  ProgressPane* pane = nullptr;
  uint32_t shownHeading = 0;
};
