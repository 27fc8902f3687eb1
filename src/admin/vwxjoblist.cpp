/*
 * Draws the job queue as a list and turns mouse actions into changes to it. The list holds a
 * reference to the queue and no copy of the jobs, so refresh must follow a change in their number.
 * A click on the mark at the left edge switches a job's dependence; a press elsewhere on a row may
 * grow into a drag, which ends in the dropped callback if the button is released over the clear
 * button. Painting goes in two steps, the background first and then the icons and caption.
 */
#include "admin/vwxjoblist.h"

#include <wx/dc.h>
#include <wx/dcclient.h>

#include <algorithm>
#include <wx/renderer.h>
#include <wx/settings.h>

#include "admin/vjobqueue.h"
#include "admin/vwxadminart.h"
#include "shell/vwxconnutil.h"

CJobQueueList::CJobQueueList(wxWindow* parent, wxWindowID id, vJobQueue& q)
    : wxVListBox(parent, id, wxDefaultPosition, wxDefaultSize,
                 wxLB_MULTIPLE | wxBORDER_SUNKEN | wxHSCROLL | wxWANTS_CHARS, "jobList"),
      queue(q),
      images(vAdminListImages()) {
  Bind(wxEVT_LEFT_DOWN, &CJobQueueList::onLeftDown, this);
  // A second click soon after the first is a double click: on the mark it
  // switches the mark again.
  Bind(wxEVT_LEFT_DCLICK, &CJobQueueList::onLeftDown, this);
  Bind(wxEVT_MOTION, &CJobQueueList::onMotion, this);
  Bind(wxEVT_LEFT_UP, &CJobQueueList::onLeftUp, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { endDrag(); });
  refresh();
}

CJobQueueList::~CJobQueueList() = default;

void CJobQueueList::refresh() {
  SetItemCount(size_t(queue.count()));
  // The horizontal extent follows the widest caption.
  wxClientDC dc(this);
  dc.SetFont(GetFont());
  int wide = 0;
  // The 34 pixels are the room for the mark and the icon: captions 120 and 200 pixels wide give a
  // widest row of 234.
  for (int32_t i = 0; i < queue.count(); ++i)
    wide = std::max(wide, dc.GetTextExtent(vWxFromCp(queue.job(i)->getCaption())).x + 34);
  widest = wide;
  if (clearTarget) clearTarget->Enable(!queue.isEmpty());
  Refresh();
}

void CJobQueueList::attachButton(wxWindow* button, std::function<void()> dropped) {
  clearTarget = button;
  onDropped = std::move(dropped);
  // The refresh in the constructor ran before there was a button, so its state is set here too.
  if (clearTarget) clearTarget->Enable(!queue.isEmpty());
}

void CJobQueueList::onLeftDown(wxMouseEvent& event) {
  event.Skip(); // the list box selects first
  const int row = VirtualHitTest(event.GetPosition().y);
  // Row 0 has no job before it and so no mark to switch. On row 2 a click at x = 10 switches the
  // mark, while one at x = 16 is already outside it and prepares a drag.
  if (row != wxNOT_FOUND && row > 0 && event.GetPosition().x < markWidth) {
    // Put off until the list box has handled the click itself; the row is redrawn only if the
    // queue reports a change.
    CallAfter([this, row] {
      if (queue.toggleDependence(row)) RefreshRow(size_t(row));
    });
    return;
  }
  pressed = clearTarget != nullptr && row != wxNOT_FOUND;
}

void CJobQueueList::onMotion(wxMouseEvent& event) {
  event.Skip();
  if (!pressed || !event.LeftIsDown() || dragging) return;
  if (GetSelectedCount() == 0) return;
  dragging = true;
  // With the mouse captured, the release reaches onLeftUp even when the pointer is over the clear
  // button.
  if (!HasCapture()) CaptureMouse();
  SetCursor(wxCursor(wxCURSOR_HAND));
}

void CJobQueueList::onLeftUp(wxMouseEvent& event) {
  event.Skip();
  // Saved first, because endDrag resets the flag.
  const bool wasDragging = dragging;
  endDrag();
  if (!wasDragging || !clearTarget || !onDropped) return;
  const wxPoint at = ClientToScreen(event.GetPosition());
  // The event's position is relative to the list, so both sides are compared in screen
  // coordinates. The callback may delete rows, so it runs after this event is finished.
  if (clearTarget->GetScreenRect().Contains(at)) CallAfter([this] { onDropped(); });
}

void CJobQueueList::endDrag() {
  pressed = false;
  if (!dragging) return;
  dragging = false;
  // When the capture was lost, the window no longer holds it, and wxWidgets does not allow
  // releasing it then.
  if (HasCapture()) ReleaseMouse();
  SetCursor(wxNullCursor);
}

std::vector<int32_t> CJobQueueList::selectedRows() const {
  std::vector<int32_t> rows;
  unsigned long cookie = 0;
  for (int i = GetFirstSelected(cookie); i != wxNOT_FOUND; i = GetNextSelected(cookie))
    rows.push_back(int32_t(i));
  return rows;
}

wxCoord CJobQueueList::OnMeasureItem(size_t) const {
  return rowHeight;
}

void CJobQueueList::OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const {
  // Left of the icons the background stays the window's.
  wxRect body = rect;
  body.x += 34;
  body.width -= 34;
  // The highlight shows only while the list has the focus. OnDrawItem uses the same condition for
  // the text colour, and the two must agree or the caption could become unreadable.
  const bool marked = IsSelected(n) && HasFocus();
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
  dc.DrawRectangle(rect);
  if (marked) {
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)));
    dc.DrawRectangle(body);
  }
  if (IsCurrent(n) && HasFocus())
    wxRendererNative::Get().DrawFocusRect(const_cast<CJobQueueList*>(this), dc, body);
}

void CJobQueueList::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const {
  const CAdminJob* job = queue.job(int32_t(n));
  // Centres a 16 pixel image: in a row 18 high it starts 1 pixel down.
  const int y = rect.y + (rect.height - 16) / 2;
  if (n > 0) {
    const int mark = job && job->getRunAfterSuccess() ? jiAfterSuccess : jiIndependent;
    images->Draw(mark, dc, rect.x, y, wxIMAGELIST_DRAW_TRANSPARENT);
  }
  if (!job) {
    images->Draw(jiAfterSuccess, dc, rect.x + 17, y, wxIMAGELIST_DRAW_TRANSPARENT);
    return;
  }
  images->Draw(CAdminJob::rowImage(job->getKind()), dc, rect.x + 17, y,
               wxIMAGELIST_DRAW_TRANSPARENT);
  // The state's image goes over the kind's icon at the same place, so it must be drawn second;
  // other states add nothing.
  switch (job->getState()) {
    case jsFailed:
      images->Draw(jiFailed, dc, rect.x + 17, y, wxIMAGELIST_DRAW_TRANSPARENT);
      break;
    case jsDone:
      images->Draw(jiDone, dc, rect.x + 17, y, wxIMAGELIST_DRAW_TRANSPARENT);
      break;
    case jsRunning:
      images->Draw(jiRunning, dc, rect.x + 17, y, wxIMAGELIST_DRAW_TRANSPARENT);
      break;
    default:
      break;
  }
  const bool marked = IsSelected(n) && HasFocus();
  dc.SetTextForeground(
      wxSystemSettings::GetColour(marked ? wxSYS_COLOUR_HIGHLIGHTTEXT : wxSYS_COLOUR_WINDOWTEXT));
  wxRect text = rect;
  text.x += 35;
  text.width -= 35;
  // Keeps a long caption inside its row; the clipping ends with the function.
  wxDCClipper clip(dc, text);
  dc.DrawText(vWxFromCp(job->getCaption()), text.x,
              rect.y + (rect.height - dc.GetCharHeight()) / 2);
}
