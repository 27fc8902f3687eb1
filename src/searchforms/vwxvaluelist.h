// The field value list window and its page. CValueListBox paints the value
// list model (vvaluelist.h): rows as high as the font asks, the marked
// values highlighted, a starred value blue, the typed beginning of the
// current value red; its keys, characters, wheel, clicks and drags go to the
// model. CFieldValuesPage is the search card's page for a line field
// without a dictionary: the list, its scroll bar (start, end, page up and
// down), the field's filter and the add and clear buttons.
#pragma once

#include <functional>

#include <wx/scrolbar.h>
#include <wx/vlbox.h>

#include "searchforms/vvaluelist.h"
#include "searchforms/vwxsearchwindow.h"

class CImageButton;
class wxCheckBox;
class wxComboBox;

class CValueListBox : public wxVListBox, public vValueListView {
 public:
  CValueListBox(wxWindow* parent, wxWindowID id);
  ~CValueListBox() override;

  // The module, the scroll bar, the sheet (its lists take the criteria and
  // the drops), request code, target and field.
  void attach(vInfoModule* module, wxScrollBar* bar, vSearchSheetCore* sheet, uint32_t code,
              int32_t target, int32_t fieldId);
  vValueListModel& model() { return values; }
  // Fits the rows to the window (asks for values the first time).
  void fitRows();
  int rowHeight() const { return row; }
  void updateScrollPos();
  // Where a drag of the marked values may end: the two lists' windows.
  void setDropTargets(wxWindow* criteria, wxWindow* exclusions) {
    drops[0] = criteria;
    drops[1] = exclusions;
  }
  // Told after every answer (the page's WM_USER+100).
  std::function<void()> onAnswer;
  // A double click or a drop added criteria.
  std::function<void()> onAdded;
  // Another value became the current one.
  std::function<void()> onCurrent;
  // A double click on a value of a list without a sheet (the wizard's).
  std::function<void()> onActivated;

  // ---- vValueListView
  void onValuesChanged() override;
  void onCurrentChanged(int32_t index) override;
  void onBeep() override;
  void onAnswerEnded() override;

 protected:
  void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
  void OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const override;
  wxCoord OnMeasureItem(size_t n) const override { return row; }

 private:
  // The row under a client point, or wxNOT_FOUND.
  int rowAt(const wxPoint& p) const;
  void onKeyDown(wxKeyEvent& event);
  void onChar(wxKeyEvent& event);
  void onLeftDown(wxMouseEvent& event);
  void onLeftUp(wxMouseEvent& event);
  void onRightDown(wxMouseEvent& event);
  void onDoubleClick(wxMouseEvent& event);
  void onMotion(wxMouseEvent& event);
  void onWheel(wxMouseEvent& event);
  void onSize(wxSizeEvent& event);

  vValueListModel values;
  wxScrollBar* bar = nullptr;
  wxWindow* drops[2] = {nullptr, nullptr};
  int row = 18;
  bool dragging = false;
  wxPoint dragStart;
};

// The page of a line field without a dictionary.
class CFieldValuesPage : public CSearchPagePanel {
 public:
  CFieldValuesPage(wxWindow* parent, vInfoModule* module, vSearchSheetCore& sheet, int32_t fieldId);
  CValueListBox* list() const { return values; }
  wxScrollBar* scrollBar() const { return bar; }
  wxCheckBox* filterCheck() const { return filterOn; }
  wxComboBox* filterCombo() const { return filter; }
  bool takeFocused(wxWindow* focus) override;
  void stop() override { values->model().stop(); }
  bool isWaiting() override { return values->model().isWaiting(); }
  void refresh() override { values->model().reloadFromStart(); }
  void addMarked();
  void applyFilter();

 private:
  void onScroll(wxScrollEvent& event);

  vSearchSheetCore& sheet;
  CValueListBox* values;
  wxScrollBar* bar;
  wxComboBox* filter = nullptr;
  wxCheckBox* filterOn = nullptr;
  CImageButton* addButton;
  CImageButton* clearButton;
};

// The pictures of the pages' small buttons (drawn here): 0 add, 1 clear.
CImageButton* vSmallArtButton(wxWindow* parent, wxWindowID id, int32_t art, const wxString& name,
                              const wxString& tip);
