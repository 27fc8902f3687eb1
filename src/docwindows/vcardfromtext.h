// A card field set from the text of an edited document ("Установить поле
// карты" of the editing menu): the selected text is read (a date for the
// date fields), the field dialog shows the field's old and proposed texts,
// and its answer changes the card's value; "Установить связь" also puts a
// marker of the field at the caret that shows the new text.
//
// The dialog and the document window come in through vCardFromTextPort; the
// dialog lives in a library above the document windows.
#pragma once

#include <cstdint>
#include <vector>

#include "docwindows/vcardfieldmenu.h"
#include "foundation/vstring.h"

class vView;
class vsCard;
class vsFieldValue;

// What the field dialog shows and gives back (texts in code page 1251).
struct vCardFieldAsk {
  vString fieldName;
  // 0: no limit (the date fields).
  int32_t maxLength = 0;
  // The field's present texts, one a line (CR LF between).
  vString oldText;
  // In: the proposed text; out: the dialog's result.
  vString newText;
  // False for a field whose value is made by the program (a counter).
  bool valueEditable = true;
  // "Добавить в начало", "Заменить", "Добавить в конец".
  bool placementAllowed = true;
  // In and out: "3-5,10".
  vString linkedDocuments;
};

// The dialog's answers.
enum vCardFieldAnswer : int32_t { cfaLink = 1, cfaCancel = 2, cfaFill = 6 };

class vCardFromTextPort {
 public:
  virtual ~vCardFromTextPort() = default;
  // The card of the shown document; null when it has none.
  virtual vsCard* card() = 0;
  // Before the dialog: what the card editor holds goes into the card.
  virtual void cardEditBegins() = 0;
  // After a change: the card editor shows the card anew and the text is
  // marked modified.
  virtual void cardEditEnds() = 0;
  // The card's values changed: the text shows them at its field markers.
  virtual void showCardValues() {}
  // The field dialog; a vCardFieldAnswer.
  virtual int32_t ask(vCardFieldAsk& ask) = 0;
  // An error box (code page 1251).
  virtual void error(const vString& text) = 0;
};

// The fields the editing menu offers, in the card's order.
std::vector<vCardFieldChoice> vCardFieldChoices(vsCard& card);

// The text the command takes: the selected text of the first run of
// selected paragraphs, joined without a separator (empty without one).
vString vSelectedRunText(vView& view);

// The field's texts as the dialog shows them: dictionary words for a field
// with a dictionary, the stored values otherwise, CR LF between.
vString vCardValueText(vsFieldValue& value);

// The dialog's text made the value's texts: one value a line (dictionary
// words for a field with a dictionary, separate values for a field of
// several values), else the lines joined by single blanks into one value.
void vSetCardValueText(vsFieldValue& value, const vString& text);

// The whole command for the field id; view: where the marker goes. False
// when nothing changed (no card or value, a refused date, Cancel).
bool vSetCardFieldFromText(vCardFromTextPort& port, vView& view, int32_t fieldId,
                           const vString& text);
