/*
 * Keeps the dialog's rows in step with the field values, which belong to the caller's list. The
 * value's date carries the mark, so each change of a mark sets the date with it: now when marked,
 * empty when not. An edit replaces the stored values, then the cell text, and lets updateMark
 * decide the mark from the new content. Only click checks its row number; the other methods index
 * with it directly and need 0 to count() - 1.
 */
#include "docwindows/vcardeditdlgcore.h"

#include "storage/vsfieldvalue.h"
#include "storage/vsscheme.h"

vCardEditDlgCore::vCardEditDlgCore(vsFieldValueList* values) {
  if (!values) return;
  for (int32_t i = firstListed; i < values->getCount(); ++i) {
    vsFieldValue* v = values->item(i);
    v->setDate(vDateTime());
    Row r;
    r.value = v;
    if (vsField* f = v->getField()) r.name = f->getName();
    rowList.push_back(r);
  }
}

bool vCardEditDlgCore::click(int32_t row, int32_t x, const vDateTime& now) {
  if (row < 0 || row >= count() || x > markZone) return false;
  Row& r = rowList[size_t(row)];
  if (r.mark == unmarked) {
    // A value that fails its check stays unmarked and undated, so it is not applied to the
    // documents.
    if (!r.value->check()) return false;
    r.value->setDate(now);
    r.mark = marked;
    return true;
  }
  if (r.mark == marked) {
    r.value->setDate(vDateTime());
    r.mark = unmarked;
    return true;
  }
  return false;
}

void vCardEditDlgCore::updateMark(int32_t row, const vDateTime& now) {
  Row& r = rowList[size_t(row)];
  if (r.value->check()) {
    r.value->setDate(now);
    r.mark = marked;
  } else {
    r.value->setDate(vDateTime());
    r.mark = unmarked;
  }
}

vCardEditDlgCore::Editor vCardEditDlgCore::editorFor(int32_t row) const {
  vsField* f = rowList[size_t(row)].value->getField();
  // Asked before the dictionary, so a field with both gets the values dialog.
  if (f && f->isMultiValue()) return edValues;
  if (f && f->getDictionary()) return edList;
  return edText;
}

std::vector<vString> vCardEditDlgCore::entries(int32_t row, int32_t& selected) const {
  std::vector<vString> out;
  selected = 0;
  const Row& r = rowList[size_t(row)];
  vsField* f = r.value->getField();
  vArrayOf<vString>* dict = f ? f->getDictionary() : nullptr;
  if (!dict) return out;
  for (int32_t i = 0; i < dict->getCount(); ++i) {
    out.push_back(*dict->item(i));
    if (dict->item(i)->compare(r.cell.c_str()) == 0) selected = i;
  }
  return out;
}

bool vCardEditDlgCore::endEdit(int32_t row, const vString& text, const vDateTime& now) {
  Row& r = rowList[size_t(row)];
  vString stored = text;
  vsField* f = r.value->getField();
  if (vArrayOf<vString>* dict = f ? f->getDictionary() : nullptr) {
    // Counted from 1 so that 0 can mean not found; a match at index 2 is stored as "3".
    int32_t found = 0;
    for (int32_t i = 0; i < dict->getCount() && !found; ++i)
      if (dict->item(i)->compareNoCase(text.c_str()) == 0) found = i + 1;
    // A text that names no entry would store an empty value that the
    // change then writes into every document: keep the value instead.
    if (!found) return false;
    stored.format("%u", unsigned(found));
  }
  r.value->clearValues();
  r.value->addValue(stored.c_str());
  r.cell = text;
  updateMark(row, now);
  return true;
}

vString vCardEditDlgCore::valuesText(int32_t row) const {
  return vValuesDialogText(*rowList[size_t(row)].value);
}

void vCardEditDlgCore::applyValuesText(int32_t row, const vString& text, const vDateTime& now) {
  Row& r = rowList[size_t(row)];
  // An answer with only empty lines leaves the field without values and the cell blank; updateMark
  // then sets the mark by the check of that empty value.
  r.value->clearValues();
  vString cell;
  for (const vString& line : vSplitValueLines(text)) {
    r.value->addValue(line.c_str());
    if (!cell.isEmpty()) cell.append("; ");
    cell.append(line);
  }
  r.cell = cell;
  updateMark(row, now);
}

vString vValuesDialogText(const vsFieldValue& value) {
  vString out;
  for (int32_t i = 0; i < value.getCount(); ++i) {
    out.append(value.getValue(i));
    out.append("\r\n");
  }
  return out;
}

std::vector<vString> vSplitValueLines(const vString& text) {
  std::vector<vString> out;
  vString line;
  for (const char* p = text.c_str();; ++p) {
    // The closing zero counts as a line end, so a last line without a break is kept. The empty
    // piece between CR and LF is dropped like an empty line: "a\r\n\r\nb" gives "a" and "b".
    if (*p == '\r' || *p == '\n' || *p == 0) {
      if (!line.isEmpty()) out.push_back(line);
      line.clear();
      if (*p == 0) break;
    } else {
      line.appendChar(*p);
    }
  }
  return out;
}
