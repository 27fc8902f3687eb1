// The report list of the workstation's dialogs: full-row selection whose
// band runs to the window's right edge, texts that do not fit their column
// cut with "..." in the list's real font (a cut text drawn from the left),
// and the columns' alignment honoured. Built on the toolkit's data view over
// a virtual model, so a screen reader lists the rows by their texts. Texts
// are code page 1251 in and out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <wx/dataview.h>

#include "shell/vlistcells.h"

class CListModel;
class wxMenu;

class CListCtrlEx : public wxDataViewCtrl {
 public:
  CListCtrlEx(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize);
  ~CListCtrlEx() override;

  // Appends a column (title UTF-8). Column 0 is the label column.
  void addColumn(const wxString& title, vCellAlign align, int width);
  int GetColumnCountEx() const { return int(aligns.size()); }
  // Appends a row with its label; returns its index.
  int InsertItem(const std::string& label);
  void SetItemText(int row, int column, const std::string& text);
  std::string GetItemText(int row, int column) const;
  int GetItemCount() const;
  void DeleteAllItems();
  void SelectRow(int row);
  int GetSelectedRow() const;

  // Shortens a text for a column of the given width in this list's font;
  // shortened tells whether it was cut.
  std::string makeShortString(const std::string& text, int width, int offset,
                              bool* shortened = nullptr) const;

 private:
  CListModel* model;
  std::vector<vCellAlign> aligns;
};

// The list of the bookmark view: a report list whose selection stays
// visible, with the editing menu "Редактировать" on the right mouse button,
// Shift+F10 or the menu key (not while a label is being edited). The menu's
// commands go to the top-level window as menu commands, their ids less
// 0x7FFF as the main frame numbers its commands.
class CContextListCtrl : public CListCtrlEx {
 public:
  CContextListCtrl(wxWindow* parent, wxWindowID id = wxID_ANY);

  // The menu's items: command id (as the program numbers it) and text; 0 a
  // separator.
  struct Item {
    int command;
    const char* text;
  };
  static const Item menuItems[10];
  static int menuId(int command) { return command - 0x7FFF; }
  // The menu (the caller owns it).
  static wxMenu* makeMenu();
  // Opens the menu at a point of the list's client area; false while a
  // label is being edited.
  bool showMenu(const wxPoint& at);
};
