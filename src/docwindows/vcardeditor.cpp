/*
 * Turns a card's field values into rows of editors, follows focus and typing through them, and
 * writes the texts back. setCard builds the rows once; after that the window reports its events
 * here and is answered through port. The row in focus and each row's current editor are the shared
 * state: focusEnter validates the editor being left before it moves them. What counts as modified
 * is drawn from the label's check state, the editors' states and structureChanged. clickLabel
 * relies on the positions that the last relayout stored.
 */
#include "docwindows/vcardeditor.h"

#include <algorithm>

#include "docwindows/vcardfieldrules.h"
#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "storage/vsfieldvalue.h"
#include "storage/vsscheme.h"

namespace {

const vString& invalidDateText() {
  static const vString text(vToCp1251("Неверная дата!").c_str());
  return text;
}

} // namespace

vCardFieldShape vDescribeCardField(vsField* f) {
  vCardFieldShape s;
  if (!f) {
    s.shown = false;
    return s;
  }
  const vsFieldType type = f->getType();
  // An archive field gets no row even when it is marked visible.
  s.shown = type != ftArchive && f->isVisible();
  s.group = type == ftGroup;
  s.bold = f->isRequired() || s.group;
  s.label = f->getName().compareNoCase("Empty") == 0 ? vString(" ") : f->getName();
  s.dictionary = f->getDictionary() != nullptr;
  const bool request = f->getRequestCode() != 0;
  s.date = type == ftDate || type == ftLongDate;
  s.maxLength = s.date || type == ftNumber ? 10 : 4096;
  // Upper case applies just to fields with a list of choices, and there only if the field has a
  // case mode.
  s.upperCase = (s.dictionary || request) && f->getCaseMode() != caseNo;
  // The order decides for fields of several kinds: a rubric with a dictionary gets the rubric
  // picker, and a date with a dictionary or a request code gets the dictionary picker, with
  // firstYear left at its default.
  if (s.group)
    s.picker = cpNone;
  else if (type == ftRubric)
    s.picker = cpRubric;
  else if (s.dictionary || request)
    s.picker = cpDictionary;
  else if (s.date) {
    s.picker = cpDate;
    s.firstYear = type == ftLongDate ? 1701 : 1901;
  }
  return s;
}

// The list is newly allocated and not kept here, so the caller must release it or hand it on.
vPrmList* vFieldChoicesRequest(int32_t fieldId) {
  auto* list = new vPrmList;
  list->add(new vPrm(fieldId));
  list->add(new vPrm(int32_t(2)));
  list->add(new vPrm(int32_t(0xFFFF)));
  list->add(new vPrm(""));
  return list;
}

int32_t mElmValues::indexOf(const mElmValueEdit* e) const {
  for (size_t i = 0; i < editors.size(); ++i)
    if (editors[i].get() == e) return int32_t(i);
  return -1;
}

// Compares with regard to case, so "red" is no entry of a dictionary that holds "Red".
bool mElmField::isDictionaryEntry(const vString& text) const {
  vsField* f = value ? value->getField() : nullptr;
  vArrayOf<vString>* dict = f ? f->getDictionary() : nullptr;
  if (!dict) return false;
  for (int32_t i = 0; i < dict->getCount(); ++i)
    if (dict->item(i)->compare(text.c_str()) == 0) return true;
  return false;
}

bool mElmField::isModified() const {
  // A label with a check state decides alone: 2 is modified, 1 is not, whatever the editors hold.
  // setModified keeps the two in step by raising 1 to 2 on an edit.
  if (label.checkState != 0) return label.checkState == 2;
  if (!values) return false;
  // Any value of the row, not only the one that has the focus: a change
  // left in another value of the row still counts.
  for (const auto& e : values->editors)
    if (e->modifiedState != 0) return true;
  return structureChanged;
}

int32_t vCardEditor::indexOf(const mElmField* r) const {
  for (size_t i = 0; i < rowList.size(); ++i)
    if (rowList[i].get() == r) return int32_t(i);
  return -1;
}

// Null when no row holds the editor, for example after validate has removed it; the event methods
// then do nothing.
mElmField* vCardEditor::rowOf(const mElmValueEdit* e) const {
  for (const auto& r : rowList)
    if (r->values && r->values->indexOf(e) >= 0) return r.get();
  return nullptr;
}

bool vCardEditor::setCard(vsFieldValueList* values, int32_t m) {
  // A second card is refused; rebind exchanges the card under the existing rows.
  if (cardValues || !values) return false;
  cardValues = values;
  cardMode = m;
  for (int32_t i = 0; i < values->getCount(); ++i) buildRow(values->item(i));
  return true;
}

void vCardEditor::buildRow(vsFieldValue* v) {
  vCardFieldShape shape = vDescribeCardField(v ? v->getField() : nullptr);
  if (!shape.shown) return;
  auto row = std::make_unique<mElmField>();
  row->value = v;
  row->field = v ? v->getField() : nullptr;
  row->shape = shape;
  row->label.labelText = shape.label;
  row->label.bold = shape.bold;
  row->label.group = shape.group;
  // A shown row that is no group has a field, so v is not null from here on.
  if (!shape.group) {
    if (cardMode == cmGroupCard) row->label.checkState = 1;
    row->values = std::make_unique<mElmValues>();
    row->values->multiValue = v->getField()->isMultiValue();
    for (int32_t i = 0; i < v->getCount(); ++i) {
      vString text;
      // Asked before the date, because a dictionary value is shown by its display text whatever
      // the field's type.
      if (shape.dictionary) {
        text = v->getDisplay(i);
      } else if (shape.date) {
        text = vDateEditOpeningText(v->getValue(i).c_str());
      } else {
        text = v->getValue(i);
        text.trimRight();
      }
      // A field that takes one value shows only its first.
      if (!row->values->multiValue && !row->values->editors.empty()) break;
      auto e = std::unique_ptr<mElmValueEdit>(makeEditor(*row, text));
      row->values->editors.push_back(std::move(e));
    }
    // A field without values still gets one empty editor; without it the row could not take the
    // focus or any text.
    if (row->values->editors.empty())
      row->values->editors.push_back(std::unique_ptr<mElmValueEdit>(makeEditor(*row, vString())));
  }
  rowList.push_back(std::move(row));
}

// The caller takes ownership. openingText stays as the measure for textEdited, while savedText
// moves along with each accepted text and is what focusLeave goes back to.
mElmValueEdit* vCardEditor::makeEditor(mElmField& row, const vString& text) {
  auto* e = new mElmValueEdit;
  e->text = text;
  e->savedText = text;
  e->openingText = text;
  e->date = row.shape.date && !row.shape.dictionary;
  e->upperCase = !e->date && row.shape.upperCase;
  e->dictionaryBound = row.shape.dictionary;
  e->maxLength = row.shape.maxLength;
  return e;
}

void vCardEditor::storeValues(const vDateTime& now) {
  if (cardValues) storeValuesInto(*cardValues, now);
}

bool vCardEditor::rebind(vsFieldValueList* values) {
  if (!values) return false;
  // All values are looked up before anything changes, so a card that lacks one of the fields
  // leaves the editor bound to the old card. The editors keep their texts.
  std::vector<vsFieldValue*> found;
  for (const auto& r : rowList) {
    vsFieldValue* v = r->field ? values->findByField(r->field->getId()) : nullptr;
    if (!v) return false;
    found.push_back(v);
  }
  cardValues = values;
  for (size_t i = 0; i < rowList.size(); ++i) rowList[i]->value = found[i];
  return true;
}

void vCardEditor::storeValuesInto(vsFieldValueList& target, const vDateTime& now) {
  for (const auto& r : rowList) {
    if (!r->values) continue;
    // The editor's own card is reached through the row; another card is searched by field id, and
    // a field missing there is passed over.
    vsFieldValue* v = &target == cardValues ? r->value
                      : r->field            ? target.findByField(r->field->getId())
                                            : nullptr;
    if (!v) continue;
    v->clearValues();
    for (const auto& e : r->values->editors) {
      vString text = e->text;
      // A text that is no usable date is treated as empty and so not stored.
      if (e->date && !text.isEmpty() && !vIsEditableDate(text.c_str())) text.clear();
      // An empty value is not stored: a card opened and stored unchanged
      // stays as it was.
      vString trimmed = text;
      // Trimmed for the test only; the text is stored with its spaces.
      trimmed.trim();
      if (trimmed.isEmpty()) continue;
      if (r->shape.dictionary)
        v->addText(text.c_str());
      else
        v->addValue(text.c_str());
    }
    // Check state 1 empties the date and 2 sets it to now; 0, a row outside a group card, leaves
    // the date alone.
    if (r->label.checkState == 1) v->setDate(vDateTime());
    if (r->label.checkState == 2) v->setDate(now);
  }
}

void vCardEditor::focusStart() {
  mElmField* r = focused;
  if (!r && !rowList.empty()) r = rowList.front().get();
  if (!r || !r->values || r->values->editors.empty()) return;
  mElmValueEdit* e = r->values->current ? r->values->current : r->values->editors.front().get();
  port.focusEditor(*r, *e);
}

// Runs before the focus leaves the row's current editor for next; false means the focus must stay.
// Moving to the same editor passes at once.
bool vCardEditor::validate(mElmField& row, mElmValueEdit* next) {
  if (!row.values) return true;
  mElmValues& list = *row.values;
  mElmValueEdit* cur = list.current;
  if (!cur || cur == next) return true;
  if (cur->date && cur->invalidDate) {
    // Cleared first, so one wrong date gives one message; dateLeft sets it again if the text is
    // still wrong.
    cur->invalidDate = false;
    port.message(invalidDateText().c_str());
    port.focusEditor(row, *cur);
    return false;
  }
  // An emptied value is taken out unless it is the row's last: leaving the middle one of "A", "",
  // "C" keeps "A" and "C". The port is told while the editor still exists, and current is reset
  // because the erase destroys what it points to.
  if (cur->text.isEmpty() && list.editors.size() > 1) {
    const int32_t at = list.indexOf(cur);
    port.editorRemoved(row, *cur);
    list.current = nullptr;
    list.editors.erase(list.editors.begin() + at);
    row.structureChanged = true;
    port.layoutChanged();
  }
  return true;
}

bool vCardEditor::focusEnter(mElmValueEdit* editor) {
  mElmField* row = rowOf(editor);
  if (!row) return false;
  if (focused && !validate(*focused, editor)) return false;
  row->values->current = editor;
  if (focused != row) {
    // The picker is made on the row's first focus and then kept, merely shown and hidden.
    if (row->shape.picker != cpNone && !row->pickerCreated)
      row->pickerCreated = port.createPicker(*row);
    if (row->pickerCreated) {
      port.showPicker(*row, true);
      row->pickerShown = true;
    }
    // focused still names the row being left here, so it may be changed only after that row's
    // picker is hidden.
    if (focused && focused->pickerShown) {
      port.showPicker(*focused, false);
      focused->pickerShown = false;
    }
    focused = row;
  }
  if (row->pickerCreated) port.pickerFollow(*row, editor->text);
  return true;
}

void vCardEditor::focusLeave(mElmValueEdit* e, bool) {
  mElmField* row = rowOf(e);
  if (!row) return;
  // With the entries "RED" and "BLUE" and "RED" saved, a typed "GREE" goes back to "RED". If
  // nothing was saved, "GREE" stays and becomes the saved text.
  if (!e->dictionaryBound || e->text.isEmpty() || row->isDictionaryEntry(e->text)) {
    e->savedText = e->text;
  } else if (!e->savedText.isEmpty()) {
    e->text = e->savedText;
    port.showEditorText(*row, *e);
  } else {
    e->savedText = e->text;
  }
}

void vCardEditor::setModified(mElmField& row, mElmValueEdit& e, int32_t state) {
  e.modifiedState = state;
  if (state != 0 && row.label.checkState == 1) {
    row.label.setCheckState(2);
    port.checkChanged(row);
  }
  // Resetting one editor reports 0 only when no other row is modified either.
  port.reportModified(state != 0 || anyModified() ? 1 : 0);
}

bool vCardEditor::anyModified() const {
  for (const auto& r : rowList)
    if (r->isModified()) return true;
  return false;
}

void vCardEditor::textEdited(mElmValueEdit* e, const vString& text, bool undo) {
  mElmField* row = rowOf(e);
  if (!row) return;
  e->text = text;
  // Typing the opening text again does not reset the state; only an undo that arrives at it does.
  if (text.compare(e->openingText.c_str()) != 0)
    setModified(*row, *e, 1);
  else if (undo)
    setModified(*row, *e, 0);
  if (row->pickerCreated) port.pickerFollow(*row, text);
}

void vCardEditor::dateLeft(mElmValueEdit* e, const vString& windowText) {
  mElmField* row = rowOf(e);
  if (!row) return;
  // The check works on a copy, and what the copy holds afterwards becomes the editor's text. A
  // wrong date is just flagged here; validate gives the message when the focus moves on.
  vString t = windowText;
  e->invalidDate = !vDateLeaveText(t);
  const bool changed = t.compare(e->text.c_str()) != 0 || e->invalidDate;
  e->text = t;
  if (changed) port.showEditorText(*row, *e);
}

bool vCardEditor::insertValue(mElmValueEdit* editor, bool after) {
  mElmField* row = rowOf(editor);
  // An empty editor gets no neighbour, so repeated commands do not pile up empty values.
  if (!row || editor->text.isEmpty()) return false;
  mElmValues& list = *row->values;
  if (!list.multiValue && !list.editors.empty()) return false;
  // Beside the editor at index 1, after inserts at 2; before inserts at 1 and pushes the old one
  // to 2.
  const int32_t at = list.indexOf(editor) + (after ? 1 : 0);
  auto* e = makeEditor(*row, vString());
  list.editors.insert(list.editors.begin() + at, std::unique_ptr<mElmValueEdit>(e));
  row->structureChanged = true;
  port.editorAdded(*row, *e);
  port.layoutChanged();
  port.focusEditor(*row, *e);
  return true;
}

// Rows without editors, such as groups, are stepped over. Going down enters a row at its first
// editor, going up at its last; with no such row left the focus stays. The direction must not be
// 0, or the loop would not advance.
void vCardEditor::focusRow(int32_t from, int32_t direction) {
  for (int32_t i = from + direction; i >= 0 && i < rowCount(); i += direction) {
    mElmField& r = *rowList[size_t(i)];
    if (!r.values || r.values->editors.empty()) continue;
    port.focusEditor(r, direction > 0 ? *r.values->editors.front() : *r.values->editors.back());
    return;
  }
}

bool vCardEditor::navigate(mElmValueEdit* editor, int32_t move) {
  mElmField* row = rowOf(editor);
  if (!row) return false;
  mElmValues& list = *row->values;
  const int32_t at = list.indexOf(editor);
  switch (move) {
    case cmvValueAfter:
      // The command counts as handled even when insertValue refuses.
      insertValue(editor, true);
      return true;
    case cmvValueBefore:
      insertValue(editor, false);
      return true;
    case cmvNext:
      if (at + 1 < int32_t(list.editors.size()))
        port.focusEditor(*row, *list.editors[size_t(at + 1)]);
      else if (focused)
        focusRow(indexOf(focused), 1);
      return true;
    case cmvPrevious:
      if (at > 0)
        port.focusEditor(*row, *list.editors[size_t(at - 1)]);
      else if (focused)
        focusRow(indexOf(focused), -1);
      return true;
    default:
      return false;
  }
}

bool vCardEditor::applyChoice() {
  if (!focused || !focused->values || !focused->values->current) return false;
  mElmValueEdit& e = *focused->values->current;
  // Without a created picker the choice is empty, and an empty choice changes nothing.
  const vString text = focused->pickerCreated ? port.pickerText(*focused) : vString();
  if (text.isEmpty()) return false;
  e.text = text;
  port.showEditorText(*focused, e);
  setModified(*focused, e, 1);
  port.pickerFollow(*focused, text);
  return true;
}

bool vCardEditor::clickLabel(int32_t x, int32_t y) {
  for (const auto& r : rowList) {
    if (!r->values) continue;
    // The bounds are exclusive: a row at y 20 with height 18 takes clicks from 21 to 35.
    if (!(0 < x && x < labelColumn - 2 && r->y < y && y < r->y + r->height - 2)) continue;
    r->label.toggleCheck();
    port.checkChanged(*r);
    port.reportModified(r->label.checkState == 2 || anyModified() ? 1 : 0);
    return true;
  }
  return false;
}

int32_t vCardEditor::labelTextHeight(const mElmField& r) {
  // The very large width keeps the label on one line.
  return port.textHeight(r.label.labelText, 1 << 20, false);
}

void vCardEditor::measure(mElmField& row, mElmValueEdit& e) {
  // An empty text is measured as a blank, so that an empty editor keeps the height of a line.
  // e.width must be set before, as relayout does.
  const vString& t = e.text.isEmpty() ? vString(" ") : e.text;
  const bool wrap =
      row.value && row.value->getField() && row.value->getField()->getType() == ftMemo;
  e.height = port.textHeight(t, e.width, wrap) + 3;
}

// Works in two passes, since the scroller needs all heights before it can give the tops. With a
// margin of 2, two editors of height 16 make a row of 36; at top 100 they stand at 102 and 118.
void vCardEditor::relayout(int32_t clientHeight) {
  std::vector<int32_t> heights;
  heights.reserve(rowList.size());
  for (const auto& r : rowList) {
    int32_t h;
    if (r->values) {
      h = 2 * margin;
      for (const auto& e : r->values->editors) {
        e->width = valueColumn - 2 * margin;
        measure(*r, *e);
        h += e->height;
      }
    } else {
      h = labelTextHeight(*r) + 2 * margin;
    }
    heights.push_back(h);
  }
  std::vector<int32_t> tops;
  scroller.layout(heights, clientHeight, tops);
  for (size_t i = 0; i < rowList.size(); ++i) {
    mElmField& r = *rowList[i];
    r.y = tops[i];
    r.height = heights[i];
    if (!r.values) continue;
    int32_t y = r.y + margin;
    for (const auto& e : r.values->editors) {
      e->x = labelColumn + margin;
      e->y = y;
      y += e->height;
    }
  }
}
