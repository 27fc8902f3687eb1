// The card editor: a document's card (or the group card of a change applied
// to many documents) shown as rows of a label and a list of value editors,
// with a picker per row, edited in place and written back into the card's
// field values. This core decides everything without a window: which fields
// get rows and which pickers, the check boxes of the group card, moving
// between values and rows, the checks when a value is left, adding and
// removing values, the modified state, the layout of the rows and the
// storing of the values. The card pane's windows (vwxcardview.h) talk to it
// through vCardEditorPort and apply what it decides.
//
// Use: setCard() once with the card's value list and the mode, then feed
// the windows' events; storeValues() writes the edits back into the same
// value list (the caller keeps owning the card).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "docwindows/vcardgeometry.h"
#include "foundation/vdatetime.h"
#include "foundation/vstring.h"

class vPrmList;
class vsField;
class vsFieldValue;
class vsFieldValueList;

// The card's modes: one document, or the group card.
enum vCardMode : int32_t { cmSingleCard = 15, cmGroupCard = 16 };

enum vCardPickerKind : int32_t { cpNone = 0, cpDictionary, cpRubric, cpDate };

// What a field of the card becomes.
struct vCardFieldShape {
  bool shown = true;  // Archive and invisible fields have no row
  bool group = false; // a heading: no values, never focused
  bool bold = false;  // required fields and headings
  vString label;      // the name; one blank for a field named "Empty"
  vCardPickerKind picker = cpNone;
  int32_t firstYear = 1901; // of the date picker's year list
  bool dictionary = false;  // "DictionaryItems" present
  bool upperCase = false;   // a dictionary or value-list field not of case "NO"
  bool date = false;        // Date and LongDate values use the date editor
  int32_t maxLength = 4096;
};
vCardFieldShape vDescribeCardField(vsField* field);
// The parameters with which a value-list field's picker asks the module for
// the field's values (request 88): the field, 2, 0xFFFF and an empty text.
vPrmList* vFieldChoicesRequest(int32_t fieldId);

class mElmValues;
class mElmField;

// One value editor: the text of one value of a field.
class mElmValueEdit {
 public:
  vString text;        // what the window shows
  vString savedText;   // the last accepted text (dictionary-bound values)
  vString openingText; // the text when the window was made
  bool upperCase = false;
  bool dictionaryBound = false;
  bool date = false;
  bool invalidDate = false; // left with a text that is no date
  int32_t maxLength = 4096;
  int32_t modifiedState = 0;
  // Layout: the rectangle of the edit window in the body's client area.
  int32_t x = 0, y = 0, width = 0, height = 0;
};

// The label of a row.
class mElmLabel {
 public:
  vString labelText;
  bool bold = false;
  bool group = false;
  // 0 without check box, 1 unchecked, 2 checked.
  int32_t checkState = 0;
  void toggleCheck() { checkState = checkState == 1 ? 2 : checkState == 2 ? 1 : 0; }
  void setCheckState(int32_t s) {
    if (checkState != 0) checkState = s;
  }
};

// The values of a row.
class mElmValues {
 public:
  std::vector<std::unique_ptr<mElmValueEdit>> editors;
  mElmValueEdit* current = nullptr;
  bool multiValue = false;
  int32_t indexOf(const mElmValueEdit* e) const;
  // The current editor's modified state, 0 without one.
  int32_t currentModified() const { return current ? current->modifiedState : 0; }
};

// A row: a label and (unless a heading) its values.
class mElmField {
 public:
  vsFieldValue* value = nullptr;
  vsField* field = nullptr; // the value's field (it outlives the card)
  vCardFieldShape shape;
  mElmLabel label;
  std::unique_ptr<mElmValues> values; // null for a heading
  bool pickerCreated = false;
  bool pickerShown = false;
  // A value was added or removed since the card was shown.
  bool structureChanged = false;
  // Layout in the body's client coordinates.
  int32_t y = 0, height = 0;

  bool isDictionaryEntry(const vString& text) const;
  bool isModified() const;
};

// What the card editor asks of its windows.
class vCardEditorPort {
 public:
  virtual ~vCardEditorPort() = default;
  // An editor's window is to be made or destroyed.
  virtual void editorAdded(mElmField& row, mElmValueEdit& editor) {}
  virtual void editorRemoved(mElmField& row, mElmValueEdit& editor) {}
  // Put the keyboard focus into an editor's window.
  virtual void focusEditor(mElmField& row, mElmValueEdit& editor) {}
  // The editor's text was replaced by the card (a picker's choice, a
  // reverted dictionary text, an emptied date): show it.
  virtual void showEditorText(mElmField& row, mElmValueEdit& editor) {}
  // The row's picker: make its window (false: the row goes without),
  // show or hide it, read and follow its text.
  virtual bool createPicker(mElmField& row) { return false; }
  virtual void showPicker(mElmField& row, bool show) {}
  virtual vString pickerText(mElmField& row) { return vString(); }
  virtual void pickerFollow(mElmField& row, const vString& text) {}
  // The height of a text drawn in a width (memo values wrap).
  virtual int32_t textHeight(const vString& text, int32_t width, bool wrap) { return 16; }
  // The rows moved or changed size, or a check box changed.
  virtual void layoutChanged() {}
  virtual void checkChanged(mElmField& row) {}
  // The card became modified (1) or unmodified (0).
  virtual void reportModified(int32_t state) {}
  // The program's message box (code page 1251 text).
  virtual void message(const char* text) {}
};

class vCardEditor {
 public:
  static constexpr int32_t margin = 2;

  explicit vCardEditor(vCardEditorPort& port) : port(port) {}
  vCardEditor(const vCardEditor&) = delete;
  vCardEditor& operator=(const vCardEditor&) = delete;

  // Builds the rows once; a second card is ignored (false). The list is
  // not owned and must outlive the editor.
  bool setCard(vsFieldValueList* values, int32_t mode);
  vsFieldValueList* card() const { return cardValues; }
  int32_t mode() const { return cardMode; }
  // Writes every row's texts back into its field value. In the group card
  // the values of checked rows are dated now and the others get the empty
  // date.
  void storeValues(const vDateTime& now);
  // The same into another card's values (a copy of the card being saved),
  // each row into the value of its field there; the editor's own card is
  // left as it was.
  void storeValuesInto(vsFieldValueList& target, const vDateTime& now);
  // The card was replaced by one with the same fields (a save adopted its
  // copy): the rows go on over the new values, their texts kept. False,
  // and nothing changed, when a row's field is not in the new values.
  bool rebind(vsFieldValueList* values);

  const std::vector<std::unique_ptr<mElmField>>& rows() const { return rowList; }
  mElmField* row(int32_t i) const { return rowList[size_t(i)].get(); }
  int32_t rowCount() const { return int32_t(rowList.size()); }
  mElmField* focusedRow() const { return focused; }
  int32_t indexOf(const mElmField* r) const;
  mElmField* rowOf(const mElmValueEdit* e) const;

  // ---- the windows' events ----
  // The first value of the first row takes the focus (the card was shown or
  // the body got the focus): the focused row's current value, else the
  // first row's first value; nothing for a heading.
  void focusStart();
  // An editor's window takes the focus: false when the row that had it
  // refuses to let go (the focus then stays where it was).
  bool focusEnter(mElmValueEdit* editor);
  // An editor's window loses the focus: the dictionary acceptance check.
  // toPicker: the focus goes to the row's own picker.
  void focusLeave(mElmValueEdit* editor, bool toPicker);
  // The text of an editor's window changed (typed, pasted, undone).
  // undo: the change came from the undo command (back at the opening text
  // the value counts as unchanged again).
  void textEdited(mElmValueEdit* editor, const vString& text, bool undo = false);
  // A key that moves: Enter, Shift+Enter, Tab, Shift+Tab, or Up on the first
  // line, Down on the last. Answers whether the key was used.
  bool navigate(mElmValueEdit* editor, int32_t move);
  // A new empty value after (true) or before the editor: false when the
  // field takes one value, or the editor is empty.
  bool insertValue(mElmValueEdit* editor, bool after);
  // The picker's choice (command 2909, Alt+W, a double click).
  bool applyChoice();
  // A click at a point of the body: toggles a group-card check box when the
  // point is inside a label. Answers whether a row took it.
  bool clickLabel(int32_t x, int32_t y);
  // The date window lost the focus with a text: keeps or empties it (the
  // window shows the result).
  void dateLeft(mElmValueEdit* editor, const vString& windowText);

  // ---- layout ----
  int32_t labelWidth() const { return labelColumn; }
  int32_t valueWidth() const { return valueColumn; }
  void setLabelWidth(int32_t w) { labelColumn = w; }
  void setValueWidth(int32_t w) { valueColumn = w; }
  // Lays the rows and their editors out for a client height.
  void relayout(int32_t clientHeight);
  vCardScroll& scroll() { return scroller; }
  int32_t labelTextHeight(const mElmField& r);
  bool anyModified() const;

 private:
  void buildRow(vsFieldValue* value);
  mElmValueEdit* makeEditor(mElmField& row, const vString& text);
  void addEditor(mElmField& row, std::unique_ptr<mElmValueEdit> e, int32_t at);
  // The values' check before another editor takes the focus.
  bool validate(mElmField& row, mElmValueEdit* next);
  void setModified(mElmField& row, mElmValueEdit& e, int32_t state);
  void focusRow(int32_t from, int32_t direction);
  void measure(mElmField& row, mElmValueEdit& e);

  vCardEditorPort& port;
  vsFieldValueList* cardValues = nullptr;
  int32_t cardMode = cmSingleCard;
  std::vector<std::unique_ptr<mElmField>> rowList;
  mElmField* focused = nullptr;
  int32_t labelColumn = 220;
  int32_t valueColumn = 350;
  vCardScroll scroller;
};

// Moves the navigation keys ask for (vCardKeyMove plus the arrows).
enum vCardMove : int32_t {
  cmvValueAfter = 1,
  cmvValueBefore = 2,
  cmvNext = 3,
  cmvPrevious = 4,
};
