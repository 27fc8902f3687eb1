// The logic of the table and cell properties dialog, apart from any window:
// the values the dialog shows and gives back, and what each control does to
// the others. The window (CTablePropertiesDlg, vwxtabledialog.h) shows a
// vTableProperties and forwards every click to it; the host view fills it
// from the table under the caret and applies the result.
#pragma once

#include <cstdint>

#include "foundation/vstring.h"
#include "view/vdraw.h"

class vTableProperties {
 public:
  // What the dialog sets: a new table or a table (0), the selected rows
  // (1), columns (2) or cells (3).
  enum Mode : int32_t { modeTable = 0, modeRow = 1, modeColumn = 2, modeCell = 3 };
  // Three-state values: 2 means the selected cells differ and the property
  // is left as it is.
  enum : int32_t { unchecked = 0, checked = 1, undetermined = 2 };
  // The nine alignment buttons, row by row: top, middle, bottom; left,
  // centre, right. In the table mode only the middle row counts.
  enum : int32_t { noAlignment = -1, middleCentre = 4 };

  explicit vTableProperties(int32_t mode);

  // The caption ("Таблица", "Строка", "Столбец", "Ячейка"), code page 1251.
  const vString& caption() const { return title; }
  // The state the dialog opens in.
  void open();

  // ---- the controls' actions ----
  void setWidthSwitch(int32_t state);
  void setAllBorders(bool on);
  // which: 0 bottom, 1 left, 2 right, 3 top.
  void setBorder(int32_t which, int32_t state);
  void chooseAlignment(int32_t button);
  void setMonospaced(bool on);
  // The colour dialog's result (its custom colours are kept in the view
  // settings by the window).
  void takeColour(vColour colour);
  // The colour the colour dialog starts with: white instead of the button
  // face.
  vColour colourForDialog() const;

  // ---- values ----
  int32_t mode;
  vString rows, columns; // at most 3 characters each
  vString width = "100";
  int32_t widthSwitch = unchecked;
  int32_t alignment = noAlignment;
  bool monospaced = false;
  int32_t noLineBreaks = undetermined;
  int32_t borders[4] = {checked, checked, checked, checked}; // bottom, left, right, top
  bool allBorders = false;
  int32_t backgroundSwitch = undetermined;
  vColour background;

  // ---- control states ----
  bool rowsEnabled = true;   // rows and columns boxes
  bool widthEnabled = false; // the width box
  bool noLineBreaksEnabled = true;
  int32_t widthMaximum = 100; // spin ranges from 0
  int32_t sizeMaximum = 100;

 private:
  vString title;
};
