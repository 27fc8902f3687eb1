// The toolbar customising sheet "Панели инструментов": the bars (shown or
// not, back to their default buttons, a bar of the user's removed) and the
// commands page "Команды" with the seven button groups, from which buttons
// go onto a bar. It works on a copy of the layout; OK hands it back.
#pragma once

#include <wx/dialog.h>

#include "shell/vtoolbarmodel.h"

class wxCheckListBox;
class wxChoice;
class wxListBox;
class wxNotebook;

class CToolbarCustomiseSheet : public wxDialog {
 public:
  CToolbarCustomiseSheet(wxWindow* parent, const vToolbarLayout& layout);
  const vToolbarLayout& layout() const { return work; }
  wxNotebook* pages() const { return book; }
  wxCheckListBox* barList() const { return bars; }
  // "&Как было" on the selected bar: asks first; true when it was reset
  // (or removed).
  bool resetSelected();

 private:
  void fillBars();
  void fillGroup();
  void fillButtons();
  vToolbarDef* targetBar();

  vToolbarLayout work;
  wxNotebook* book = nullptr;
  wxCheckListBox* bars = nullptr;
  wxListBox* groups = nullptr;
  wxListBox* commands = nullptr;
  wxChoice* target = nullptr;
  wxListBox* barButtons = nullptr;
};
