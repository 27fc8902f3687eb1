/*
 * Sets a card field from document text, asking the user in between. The field list serves the menu
 * and the selected run supplies the text; the command then checks a date, has the port flush the
 * card editor, asks, stores the answer and may insert a linked marker. Reading and storing the
 * texts both treat a dictionary field by its words.
 */
#include "docwindows/vcardfromtext.h"

#include <string>

#include "docwindows/vtexteditcmds.h"
#include "storage/vscard.h"
#include "storage/vsfieldvalue.h"
#include "storage/vsscheme.h"
#include "view/vparagraph.h"
#include "view/vview.h"

namespace {

bool isDateField(const vsField* f) {
  return f && (f->getType() == ftDate || f->getType() == ftLongDate);
}

// The lines of a text, split at CR LF (a bare LF ends a line too).
std::vector<std::string> linesOf(const vString& text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char* c = text.c_str(); *c; ++c) {
    if (*c == '\r' && c[1] == '\n') continue;
    if (*c == '\n') {
      lines.push_back(line);
      line.clear();
      continue;
    }
    line += *c;
  }
  // The last line is added even when empty, so an empty text gives one empty line, which the
  // caller skips.
  lines.push_back(line);
  return lines;
}

} // namespace

std::vector<vCardFieldChoice> vCardFieldChoices(vsCard& card) {
  std::vector<vCardFieldChoice> out;
  vsFieldValueList& values = card.getValues();
  for (int32_t i = 0; i < values.getCount(); ++i) {
    vsField* f = values.item(i)->getField();
    if (!f) continue;
    vCardFieldChoice c;
    c.fieldId = f->getId();
    c.fieldType = f->getType();
    c.name = f->getName();
    out.push_back(c);
  }
  return out;
}

vString vSelectedRunText(vView& view) {
  vString text;
  bool started = false;
  for (int32_t i = 0; i < view.paragraphCount(); ++i) {
    vParagraph* p = view.paragraphAt(i);
    if (!p->isSelected()) {
      // Unselected paragraphs before the run are passed over; one after it ends the run, so a
      // later separate selection is ignored.
      if (started) break;
      continue;
    }
    vString part;
    p->getText(part, true);
    text += part;
    started = true;
  }
  return text;
}

vString vCardValueText(vsFieldValue& value) {
  vsField* f = value.getField();
  const bool dictionary = f && f->getDictionary();
  vString out;
  for (int32_t i = 0; i < value.getCount(); ++i) {
    if (i > 0) out += "\r\n";
    out += dictionary ? value.getDisplay(i) : value.getValue(i);
  }
  return out;
}

void vSetCardValueText(vsFieldValue& value, const vString& text) {
  vsField* f = value.getField();
  const std::vector<std::string> lines = linesOf(text);
  value.clearValues();
  if (f && (f->getDictionary() || f->isMultiValue())) {
    for (const std::string& line : lines) {
      // Empty lines make no value, so a text of line breaks alone leaves the field empty: the old
      // values are already cleared.
      if (line.empty()) continue;
      if (f->getDictionary())
        value.addText(line.c_str());
      else
        value.addValue(line.c_str());
    }
    return;
  }
  std::string joined;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += line;
  }
  if (!joined.empty()) value.addValue(joined.c_str());
}

bool vSetCardFieldFromText(vCardFromTextPort& port, vView& view, int32_t fieldId,
                           const vString& text) {
  vsCard* card = port.card();
  vsFieldValue* value = card ? card->getValues().findByField(fieldId) : nullptr;
  vsField* field = value ? value->getField() : nullptr;
  if (!field) return false;
  vString proposed = text;
  if (!proposed.isEmpty() && isDateField(field)) {
    vString date;
    // A refused date returns before cardEditBegins, so neither the card nor its editor has been
    // touched.
    if (!vCardDateValue(field->getType(), proposed.c_str(), date)) {
      port.error(vInvalidDateMessage(field->getName().c_str(), proposed.c_str()));
      return false;
    }
    proposed = date;
  }
  // Must come before the old text is read: it puts the editor's pending edits into the card, and
  // the dialog would otherwise show stale texts.
  port.cardEditBegins();
  vCardFieldAsk ask;
  ask.fieldName = field->getName();
  ask.maxLength = isDateField(field) ? 0 : field->getMaxLength();
  ask.oldText = vCardValueText(*value);
  ask.newText = proposed;
  ask.valueEditable = !field->isAutoNumber();
  // A date is replaced whole: a date before or after another is none.
  ask.placementAllowed = !isDateField(field);
  const int32_t answer = port.ask(ask);
  if (answer != cfaLink && answer != cfaFill) return false;
  // For a counter newText falls back to the old text, so a marker inserted below shows the value
  // the card holds.
  if (ask.valueEditable)
    vSetCardValueText(*value, ask.newText);
  else
    ask.newText = ask.oldText;
  // In a view that cannot be edited the value is still stored; just the marker and the linked flag
  // are left out.
  if (answer == cfaLink && view.isEditable()) {
    view.insertField(fieldId, ask.newText.c_str(), ask.linkedDocuments.c_str());
    value->setLinked(true);
  }
  // Every marker of the field shows its new texts, not only the new one.
  port.showCardValues();
  port.cardEditEnds();
  return true;
}
