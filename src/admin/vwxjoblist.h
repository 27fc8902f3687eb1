// The job list under the administration pages: one row per queued job,
// drawn with its dependence mark, its kind's icon, its state mark and its
// caption. It shows the sheet's job queue (vjobqueue.h) and lets the user
// delete jobs, clear the queue and switch a job's dependence on the job
// before it.
#pragma once

#include <wx/imaglist.h>
#include <wx/vlbox.h>

#include <functional>
#include <memory>
#include <vector>

class vJobQueue;
class wxButton;

class CJobQueueList : public wxVListBox {
 public:
  static constexpr int rowHeight = 18;

  CJobQueueList(wxWindow* parent, wxWindowID id, vJobQueue& queue);
  ~CJobQueueList() override;

  // Re-reads the queue: the row count, the widest row, a redraw.
  void refresh();
  // The selected rows, in ascending order.
  std::vector<int32_t> selectedRows() const;
  // The clear button: selected rows dragged onto it are deleted (through
  // dropped), and it is enabled exactly when the queue holds a job.
  void attachButton(wxWindow* button, std::function<void()> dropped);
  // The width of the dependence mark at a row's left edge.
  static constexpr int markWidth = 16;

 private:
  void onLeftDown(wxMouseEvent& event);
  void onMotion(wxMouseEvent& event);
  void onLeftUp(wxMouseEvent& event);
  void endDrag();

  void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
  wxCoord OnMeasureItem(size_t n) const override;
  void OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const override;

  vJobQueue& queue;
  std::unique_ptr<wxImageList> images;
  wxWindow* clearTarget = nullptr;
  std::function<void()> onDropped;
  bool pressed = false;
  bool dragging = false;
  int widest = 0;
};
