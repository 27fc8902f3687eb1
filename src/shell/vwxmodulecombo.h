// The module boxes: CToolbarModuleCombo, the main toolbar's box (its choice
// makes a module current for the whole program), and CModuleCombo, the box
// of dialogs and pages, which offers the modules carrying a set of rights.
// Both draw each active module with its icon and state text (greyed when it
// cannot be used now) from connect/vmodulebox.h.
//
// The toolbars place CToolbarModuleCombo as the button of command 255 (one
// per bar that shows it) and refill it by the button protocol; "Выбрать
// модуль" (Ctrl+Shift+M) calls SelectModuleCommand(). A choice makes the
// module current; then, with the start option "search on module choice", a
// search window opens, else the main window takes the focus and the
// Assistant hears "ModuleChanged" and "StartProgram". The chosen-hook runs
// after that.
#pragma once

#include <wx/odcombo.h>

#include <functional>
#include <vector>

#include "connect/vmodulebox.h"

class wxImageList;

class CModuleComboBase : public wxOwnerDrawnComboBox {
 public:
  CModuleComboBase(wxWindow* parent, wxWindowID id, const wxSize& size);
  ~CModuleComboBase() override;
  const std::vector<vModuleBoxItem>& items() const { return rows; }
  vInfoModule* moduleAt(int row) const;
  bool select(const vInfoModule* module);
  // The chosen row, whose text (with its state) is also what a screen reader
  // reads as the box's name.
  void SetSelection(int n) override;
  using wxOwnerDrawnComboBox::SetSelection;

 protected:
  void setItems(std::vector<vModuleBoxItem> items);
  void OnDrawItem(wxDC& dc, const wxRect& rect, int item, int flags) const override;
  wxCoord OnMeasureItem(size_t item) const override;
  wxCoord OnMeasureItemWidth(size_t item) const override;
  virtual bool drawnGrey(const vModuleBoxItem& item) const { return item.grey; }
  std::vector<vModuleBoxItem> rows;
  std::vector<wxBitmap> icons; // by each item's icon index
};

class CToolbarModuleCombo : public CModuleComboBase {
 public:
  CToolbarModuleCombo(wxWindow* parent, wxWindowID id = 255, const wxSize& size = wxSize(240, -1));
  ~CToolbarModuleCombo() override;
  // Refills from the active-module list and selects the current module.
  void Refill();
  // Drops the list down and puts the mouse on the box.
  void SelectModuleCommand();
  // After a choice made the module current.
  std::function<void(vInfoModule*)> onChosen;

 private:
  void onSelect(wxCommandEvent& event);
};

// Refills every toolbar module box.
void RefillModuleCombos();

class CModuleCombo : public CModuleComboBase {
 public:
  CModuleCombo(wxWindow* parent, wxWindowID id);
  void fill(uint32_t requiredRights);
  void refill(vInfoModule* module);
  // The selected module when it carries every required right, else null.
  vInfoModule* getSelected() const;
  void setNameOnly(bool on) { nameOnly = on; }

 protected:
  bool drawnGrey(const vModuleBoxItem& item) const override;

 private:
  uint32_t required = 0;
  bool nameOnly = false;
};

// The top at which one line of the context's font stands centred in rect
// (the top itself when the line is no lower than rect).
int CenterTextTop(wxDC& dc, const wxRect& rect);
// The settings' list font, in which the module boxes draw their rows; the
// window's own font when there is no main frame.
wxFont vWxListFont(const wxWindow* fallback);

struct vModuleIcon;
// A module's icon as a 16x16 bitmap: its own image, or a drawn book for the
// program's icons.
wxBitmap vWxModuleBitmap(const vModuleIcon& icon);
