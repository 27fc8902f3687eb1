// The search diagram's control: draws the diagram core (vsearchdiagram.h)
// through a graphics context into one bitmap, and turns clicks and its
// context menu into selections.
#pragma once

#include <functional>

#include <wx/panel.h>

#include "searchforms/vsearchdiagram.h"

class CSearchDiagCtrl : public wxPanel {
 public:
  explicit CSearchDiagCtrl(wxWindow* parent, wxWindowID id = wxID_ANY);
  vSearchDiagram& diagram() { return model; }
  void setModule(vInfoModule* module, bool selectAll);
  // The counts of the found documents by module; the total of the selected
  // cells.
  int32_t showCounts(const std::vector<std::pair<int32_t, int32_t>>& counts);
  // Told after every change of the selection.
  std::function<void()> onSelection;
  // The picture of the diagram in the given size.
  wxBitmap render(const wxSize& size);
  void toggleAt(const wxPoint& p);
  void selectAll(bool on);

 private:
  void onPaint(wxPaintEvent& event);
  void changed();
  vSearchDiagram model;
  wxPoint lastClick;
};
