// The card editing dialog's rules without its window: the rows of a group
// change's card (the fields after the card's five built-in ones), their
// marks (a marked value is dated now and is applied to every document of
// the change, an unmarked one has the empty date), the editor each field
// gets, and what an in-place edit stores. The dialog (vwxcardeditdlg.h)
// shows the rows and forwards its clicks and edits here. Texts are code
// page 1251.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/vdatetime.h"
#include "foundation/vstring.h"

class vsFieldValue;
class vsFieldValueList;

class vCardEditDlgCore {
 public:
  // The first five values of a card are its built-in fields; they get no row.
  static constexpr int32_t firstListed = 5;
  // A click counts for the mark only this far right of the list's left edge.
  static constexpr int32_t markZone = 15;

  enum Editor { edText, edList, edValues };
  enum Mark { unmarked = 2, marked = 3 };

  struct Row {
    vsFieldValue* value = nullptr;
    vString name;
    vString cell; // the value column's text
    int32_t mark = unmarked;
  };

  // Makes the rows; every listed value's date is emptied. The list is not
  // owned.
  explicit vCardEditDlgCore(vsFieldValueList* values);

  const std::vector<Row>& rows() const { return rowList; }
  int32_t count() const { return int32_t(rowList.size()); }

  // A click at x (from the list's left edge) on a row: marks a row whose
  // value passes its check, unmarks a marked row. True when the mark changed.
  bool click(int32_t row, int32_t x, const vDateTime& now);
  // The mark follows the value's check (after an edit).
  void updateMark(int32_t row, const vDateTime& now);

  Editor editorFor(int32_t row) const;
  // A dictionary field: its entries and the one to select (the last entry
  // equal to the cell, else the first).
  std::vector<vString> entries(int32_t row, int32_t& selected) const;

  // The end of an in-place edit with the edited text: a dictionary field
  // stores the number of the entry equal to the text without regard to
  // case. A text that names no entry changes nothing (false: the caller
  // beeps and the cell keeps its text).
  bool endEdit(int32_t row, const vString& text, const vDateTime& now);

  // The values dialog: its opening text, and its answer stored (empty lines
  // skipped, the cell shows the values joined by "; ").
  vString valuesText(int32_t row) const;
  void applyValuesText(int32_t row, const vString& text, const vDateTime& now);

 private:
  std::vector<Row> rowList;
};

// The values dialog's text: each value followed by "\r\n".
vString vValuesDialogText(const vsFieldValue& value);
// The lines of a text split at carriage returns and line feeds, empty ones
// skipped.
std::vector<vString> vSplitValueLines(const vString& text);
