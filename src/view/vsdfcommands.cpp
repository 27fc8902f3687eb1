/*
 * Holds the table of editor commands and the entry points that look up, query and run them. A
 * command id is looked up in the table; its state function decides whether it is enabled and
 * checked, and its action runs only when that state is enabled, so the actions use the host's view
 * without testing it for null. The table is built on first use from a list of single commands and
 * a list of families, whose members share two functions and are told apart by the id passed in.
 * The commands keep no state of their own: selection, caret and undo belong to the view, focus and
 * dialogs to the host.
 */
#include "view/vsdfcommands.h"

#include <algorithm>

#include "view/vclipboard.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vtable.h"
#include "view/vtabledialogbind.h"
#include "view/vtableprops.h"
#include "view/vtextrun.h"
#include "view/vview.h"
#include "view/vviewsettings.h"

namespace {

using State = vCommandState;

State off() {
  return {};
}
// The check is masked by the enable flag, so a command that is off never shows a check mark:
// on(false, true) gives {false, false}.
State on(bool enabled, bool checked = false) {
  return {enabled, enabled && checked};
}

// The element where the selection starts (the caret's without one).
vElement* selectionStart(vView& v) {
  if (!v.hasSelection()) return v.getAnchor().getElement();
  for (int32_t i = 0; i < v.paragraphCount(); ++i) {
    vParagraph* p = v.paragraphAt(i);
    // The paragraphs are walked from the first one, so the first selected paragraph holds the
    // start of the selection whichever way it was made.
    if (!p->isSelected()) continue;
    vTextPos pos;
    pos.setParagraph(p);
    p->selectionBoundary(&pos, true);
    vElement* e = pos.getElement();
    // For a table the boundary comes back as a cell, not as something inside it. A second look-up,
    // within that cell, finds the element where the selection really begins.
    if (e && e->getType() == etTableCell) {
      auto* cell = static_cast<vTableCell*>(e);
      vTextPos inner;
      inner.setParagraph(cell);
      cell->selectionBoundary(&inner, true);
      e = inner.getElement();
    }
    return e;
  }
  // Reached when the view reports a selection but no paragraph does; callers test for null.
  return nullptr;
}

// Looks at the caret's element only, not at the selection; null when there is none or when it is
// of another type.
vOleElement* selectedOle(vView& v) {
  vElement* e = v.getAnchor().getElement();
  return e && e->getType() == etOle ? static_cast<vOleElement*>(e) : nullptr;
}

// A null view counts as not editable. Rules rely on this when they write editable(h) &&
// h.getView()->...: the right side is reached only with a view.
bool editable(vSdfCommandHost& h) {
  return h.getView() && h.getView()->isEditable();
}
bool tableAt(vSdfCommandHost& h) {
  return h.getView() && h.getView()->tableAtCaret();
}

// ---- rules ----
State whenEditable(vSdfCommandHost& h, int32_t) {
  return on(editable(h));
}
State whenEditableTable(vSdfCommandHost& h, int32_t) {
  return on(editable(h) && tableAt(h));
}
// Inserting a table is off inside a table, so this command does not nest one table in another.
State whenEditableNoTable(vSdfCommandHost& h, int32_t) {
  return on(editable(h) && !tableAt(h));
}
State always(vSdfCommandHost& h, int32_t) {
  return on(h.getView() != nullptr);
}

// The default branch is what cmdBorderAll uses; it has no case of its own.
uint32_t borderBitsOf(int32_t id) {
  switch (id) {
    case cmdBorderLeft:
      return borderLeft;
    case cmdBorderRight:
      return borderRight;
    case cmdBorderTop:
      return borderTop;
    case cmdBorderBottom:
      return borderBottom;
    default:
      return borderAll;
  }
}
int32_t alignmentOf(int32_t id) {
  return id == cmdAlignLeft ? cellLeft : id == cmdAlignCentre ? cellCentre : cellRight;
}
// The default branch serves cmdStyleMonospaced (kind 6). Kind 5 is not offered here:
// vTableCell::setHorizontalAlignment gives it to cells that leave the preformatted alignment.
uint32_t styleKindOf(int32_t id) {
  switch (id) {
    case cmdStyleDocumentTitle:
      return 0;
    case cmdStyleSectionTitle:
      return 1;
    case cmdStyleCentred:
      return 2;
    case cmdStyleNormal:
      return 3;
    case cmdStyleRight:
      return 4;
    default:
      return 6;
  }
}
// The ids cannot be turned into levels by subtraction: level 4 is 33056 but level 5 is 33119.
// cmdLevelNone takes the default, 0.
int32_t levelOf(int32_t id) {
  switch (id) {
    case cmdLevel1:
      return 1;
    case cmdLevel2:
      return 2;
    case cmdLevel3:
      return 3;
    case cmdLevel4:
      return 4;
    case cmdLevel5:
      return 5;
    case cmdLevel6:
      return 6;
    case cmdLevel7:
      return 7;
    default:
      return 0;
  }
}
// The results are bit masks, not numbers of attributes: the action toggles the bit and the rule
// tests the same bit in the selection's attributes, so both must go through this function.
uint8_t attributeOf(int32_t id) {
  return id == cmdBold ? 1 : id == cmdItalic ? 2 : 4;
}

// ---- actions ----
void tableDialog(vSdfCommandHost& h, int32_t id) {
  vView* v = h.getView();
  // Five commands share this action. cmdInsertTable and cmdTableProperties both end in modeTable,
  // so the mode alone does not tell a new table from an existing one.
  const int32_t mode = id == cmdRowProperties      ? vTableProperties::modeRow
                       : id == cmdColumnProperties ? vTableProperties::modeColumn
                       : id == cmdCellProperties   ? vTableProperties::modeCell
                                                   : vTableProperties::modeTable;
  vTableProperties d(mode);
  // The preset has to come before the dialog, which shows the values of d; they are applied only
  // when the dialog is confirmed.
  vPresetTableDialog(*v, d);
  if (h.showTableDialog(d)) vApplyTableDialog(*v, d);
}

// A picture is taken only when nothing else is on offer. With text and a picture on the clipboard
// paste(-1) runs, and so it does when none of the four kinds is there.
void pasteBest(vView& v) {
  // Only a bitmap on the clipboard: it becomes a picture.
  if (vClipboardFormats::has(clipStored) || vClipboardFormats::has(clipText) ||
      vClipboardFormats::has(clipRtf) || !vClipboardFormats::has(clipPicture))
    v.paste(-1);
  else
    v.insertPicture("");
}

void fontColour(vSdfCommandHost& h, int32_t) {
  vView* v = h.getView();
  // The dialog starts at the colour of the text where the selection begins; if that is not text,
  // at the style colour of the caret's paragraph; without a style, at 0.
  vColour colour = 0;
  vElement* e = selectionStart(*v);
  if (e && e->getType() == etText) {
    colour = static_cast<vTextRun*>(e)->getColor(0);
  } else if (auto* p = static_cast<vParagraph*>(v->getAnchor().getParagraph());
             p && p->getStyle()) {
    colour = p->getStyle()->color();
  }
  if (h.chooseColour(colour)) v->setTextColor(colour);
}

void pasteSpecial(vSdfCommandHost& h, int32_t) {
  // The host may answer -1 for a cancelled dialog; it matches neither branch below and nothing is
  // pasted. A picture goes through insertPicture, the other three kinds through paste.
  const int32_t kind = h.choosePasteKind(vPasteSpecialKinds());
  vView* v = h.getView();
  if (kind == clipStored || kind == clipRtf || kind == clipText)
    v->paste(kind);
  else if (kind == clipPicture)
    v->insertPicture("");
}

void objectProperties(vSdfCommandHost& h, int32_t) {
  vView* v = h.getView();
  vOleElement* e = selectedOle(*v);
  if (!e || !e->getItem()) return;
  int32_t zoom = e->getItem()->zoom;
  if (!h.chooseZoom(zoom)) return;
  // The limits are enforced here too, whatever number the host's dialog hands back.
  zoom = std::clamp(zoom, 10, 500);
  // The old zoom divides the box size below, so it is raised to at least 1; a stored zoom of 0
  // would otherwise divide by zero.
  const int32_t old = std::max(e->getItem()->zoom, 1);
  // This leaves before recordUndo, so confirming the dialog with the same zoom adds no undo step.
  if (zoom == e->getItem()->zoom) return;
  // One step: undo puts the old zoom and box back (and the document's mark).
  v->recordUndo(undoChanged, v->getAnchor().getParagraph(), &v->getAnchor());
  // The box (without its 4-pixel frame) scales with the zoom; the item's
  // bytes stay as they are.
  const int32_t w = std::max(e->getWidth() - 4, 0), hgt = std::max(e->getHeight() - 4, 0);
  // The frame is taken off before scaling and added again after it. From 100 to 50 per cent a
  // width of 204 becomes (204 - 4) * 50 / 100 + 4 = 104. The zoom is stored only after this,
  // because old and new are both needed here.
  e->setSize(w * zoom / old + 4, hgt * zoom / old + 4);
  e->getItem()->zoom = zoom;
  v->relayoutCaretParagraph();
}

// Several captions repeat, so a command is told by its id and never by its text. The lambdas
// capture nothing, which is what lets them be stored as the plain function pointers of
// vSdfCommand.
const std::vector<vSdfCommand> kCommands = {
    {cmdInsertTable, "Таблицу...", tableDialog, whenEditableNoTable},
    {cmdTableProperties, "Свойства...", tableDialog, whenEditableTable},
    {cmdRowProperties, "Свойства...", tableDialog, whenEditableTable},
    {cmdColumnProperties, "Свойства...", tableDialog, whenEditableTable},
    {cmdCellProperties, "Свойства...", tableDialog, whenEditableTable},
    {cmdPasteTableProperties, "Установить скопированные свойства",
     [](vSdfCommandHost& h, int32_t) { h.getView()->paste(clipTable); },
     [](vSdfCommandHost& h, int32_t) {
       // The clipboard is asked each time the state is queried, so the item follows what was last
       // copied.
       return on(editable(h) && tableAt(h) && vClipboardFormats::has(clipTable));
     }},
    {cmdDeleteTable, "Удалить...", [](vSdfCommandHost& h, int32_t) { h.getView()->deleteTable(); },
     whenEditableTable},
    {cmdAddRow, "Добавить ...", [](vSdfCommandHost& h, int32_t) { h.getView()->addRow(); },
     whenEditableTable},
    {cmdDeleteRow, "Удалить ...", [](vSdfCommandHost& h, int32_t) { h.getView()->deleteRow(); },
     whenEditableTable},
    {cmdAddColumn, "Добавить ...", [](vSdfCommandHost& h, int32_t) { h.getView()->addColumn(); },
     whenEditableTable},
    {cmdDeleteColumn, "Удалить ...",
     [](vSdfCommandHost& h, int32_t) { h.getView()->deleteColumn(); }, whenEditableTable},
    {cmdMergeRight, "Слить вправо ...",
     [](vSdfCommandHost& h, int32_t) { h.getView()->mergeRight(); }, whenEditableTable},
    {cmdMergeDown, "Слить вниз ...", [](vSdfCommandHost& h, int32_t) { h.getView()->mergeDown(); },
     whenEditableTable},
    {cmdSplitCells, "Разделить ячейки ...",
     [](vSdfCommandHost& h, int32_t) { h.getView()->splitCells(); }, whenEditableTable},
};

// The groups of commands that share an action and a rule.
struct Family {
  std::vector<std::pair<int32_t, const char*>> members;
  // Both functions receive the id of the member that was chosen; a family with one member can
  // ignore it.
  void (*run)(vSdfCommandHost&, int32_t);
  State (*state)(vSdfCommandHost&, int32_t);
};

// The single commands come first, then the families in the order written, and that is the order in
// which readers of the table see them. The families are local, but each row copies the function
// pointers and points at a string literal, so nothing refers to them after the return.
std::vector<vSdfCommand> buildTable() {
  std::vector<vSdfCommand> all = kCommands;
  const Family families[] = {
      {{{cmdBorderLeft, "Левая граница"},
        {cmdBorderRight, "Правая граница"},
        {cmdBorderTop, "Верхняя граница"},
        {cmdBorderBottom, "Нижняя граница"},
        {cmdBorderAll, "Все границы"}},
       [](vSdfCommandHost& h, int32_t id) { h.getView()->toggleBorder(borderBitsOf(id)); },
       [](vSdfCommandHost& h, int32_t id) {
         // Both arguments are evaluated before on() is entered, so the check needs its own null
         // test even though editable(h) already covers a missing view.
         return on(editable(h) && tableAt(h),
                   h.getView() && h.getView()->borderState(borderBitsOf(id)));
       }},
      {{{cmdAlignLeft, "Выравнять ячейки влево"},
        {cmdAlignCentre, "Выравнять ячейки по центру"},
        {cmdAlignRight, "Выравнять ячейки вправо"}},
       [](vSdfCommandHost& h, int32_t id) { h.getView()->setCellAlignment(alignmentOf(id)); },
       [](vSdfCommandHost& h, int32_t id) {
         return on(editable(h) && tableAt(h),
                   h.getView() && h.getView()->cellAlignmentState(alignmentOf(id)));
       }},
      {{{cmdInsertRule, "Линию ..."}},
       [](vSdfCommandHost& h, int32_t) { h.getView()->insertRule(); },
       whenEditable},
      {{{cmdPageBreak, "Разрыв страницы ..."}},
       [](vSdfCommandHost& h, int32_t) { h.getView()->insertPageBreak(); },
       whenEditable},
      // Styles and levels change the document: only in an editable view.
      {{{cmdStyleDocumentTitle, "Заголовок документа"},
        {cmdStyleSectionTitle, "Заголовок раздела, главы"},
        {cmdStyleCentred, "Центрированный текст"},
        {cmdStyleNormal, "Нормальный текст"},
        {cmdStyleRight, "Правовыравненный текст"},
        {cmdStyleMonospaced, "Моноширинный текст"}},
       [](vSdfCommandHost& h, int32_t id) {
         // The styles belong to the view settings; without these the command changes nothing,
         // though it still counts as run.
         if (theViewSettings)
           h.getView()->setParagraphStyle(theViewSettings->styleOf(styleKindOf(id)));
       },
       whenEditable},
      {{{cmdLevelNone, "Не оглавление"},
        {cmdLevel1, "Оглавление 1 уровня"},
        {cmdLevel2, "Оглавление 2 уровня"},
        {cmdLevel3, "Оглавление 3 уровня"},
        {cmdLevel4, "Оглавление 4 уровня"},
        {cmdLevel5, "Оглавление 5 уровня"},
        {cmdLevel6, "Оглавление 6 уровня"},
        {cmdLevel7, "Оглавление 7 уровня"}},
       [](vSdfCommandHost& h, int32_t id) { h.getView()->setContentsLevel(levelOf(id)); },
       whenEditable},
      {{{cmdHiddenContentsItem, "Скрытый пункт оглавления"}},
       [](vSdfCommandHost& h, int32_t) { h.getView()->toggleHiddenContentsItem(); },
       [](vSdfCommandHost& h, int32_t) {
         // This rule asks getWindowFlagA, not isEditable, and is off while the caret is in a
         // table.
         vView* v = h.getView();
         return on(v && v->getWindowFlagA() && !v->tableAtCaret(), v && v->hiddenContentsState());
       }},
      {{{cmdFormattingMarks, "Служебные символы"}},
       [](vSdfCommandHost& h, int32_t) { h.getView()->toggleHiddenFields(); },
       [](vSdfCommandHost& h, int32_t) {
         return on(editable(h), h.getView() && h.getView()->hiddenFieldsShown());
       }},
      {{{cmdUndo, "Отменить"}},
       [](vSdfCommandHost& h, int32_t) {
         // The focus is tested in the action and not in the rule: the item stays enabled without
         // focus, and choosing it then does nothing.
         if (h.hasFocus()) h.getView()->undo();
       },
       [](vSdfCommandHost& h, int32_t) {
         return on(h.getView() && h.getView()->undoCount() != 0);
       }},
      {{{cmdCut, "Вырезать"}},
       [](vSdfCommandHost& h, int32_t) {
         if (!h.hasFocus()) return;
         // The copy must come first: typeChar with character 0 is the delete command and removes
         // the selection that copy reads.
         h.getView()->copy();
         h.getView()->typeChar(0, 0);
       },
       [](vSdfCommandHost& h, int32_t) { return on(editable(h) && h.getView()->hasSelection()); }},
      {{{cmdCopy, "Копировать"}},
       [](vSdfCommandHost& h, int32_t) {
         if (h.hasFocus()) h.getView()->copy();
       },
       [](vSdfCommandHost& h, int32_t) { return on(h.getView() && h.getView()->hasSelection()); }},
      {{{cmdPaste, "Вставить"}},
       [](vSdfCommandHost& h, int32_t) {
         if (h.hasFocus()) pasteBest(*h.getView());
       },
       [](vSdfCommandHost& h, int32_t) { return on(editable(h) && h.getView()->canPaste()); }},
      {{{cmdPasteSpecial, "Специальная вставка..."}},
       pasteSpecial,
       [](vSdfCommandHost& h, int32_t) { return on(editable(h) && h.getView()->canPaste()); }},
      {{{cmdDelete, "Удалить"}},
       [](vSdfCommandHost& h, int32_t) { h.getView()->typeChar(0, 0); },
       [](vSdfCommandHost& h, int32_t) { return on(editable(h) && h.hasFocus()); }},
      {{{cmdSelectAll, "Выделить все"}},
       [](vSdfCommandHost& h, int32_t) { h.getView()->selectAll(); },
       [](vSdfCommandHost& h, int32_t) {
         return on(h.getView() && h.getView()->paragraphCount() > 0);
       }},
      {{{cmdCopyTable, "Копировать таблицу"}},
       [](vSdfCommandHost& h, int32_t) { h.getView()->copyTable(); },
       always},
      {{{cmdSelectTable, "Выделить таблицу"}},
       [](vSdfCommandHost& h, int32_t) { h.getView()->selectTable(); },
       always},
      {{{cmdDeleteLink, "Удалить ссылку"}},
       [](vSdfCommandHost& h, int32_t) { h.deleteLink(); },
       always},
      {{{cmdFontColour, "Цвет шрифта..."}},
       fontColour,
       [](vSdfCommandHost& h, int32_t) { return on(editable(h) && h.getView()->hasSelection()); }},
      {{{cmdAutoColour, "Авто"}},
       [](vSdfCommandHost& h, int32_t) { h.getView()->setTextColor(vTextRun::noColour); },
       [](vSdfCommandHost& h, int32_t) { return on(editable(h) && h.getView()->hasSelection()); }},
      {{{cmdBold, "Полужирный"}, {cmdItalic, "Курсив"}, {cmdUnderline, "Подчеркнутый"}},
       [](vSdfCommandHost& h, int32_t id) { h.getView()->toggleAttribute(attributeOf(id)); },
       [](vSdfCommandHost& h, int32_t id) {
         vView* v = h.getView();
         // The button is off when the caret has no element or the selection does not begin in
         // text, for instance at a picture.
         if (!v || !v->isEditable() || !v->getAnchor().getElement()) return off();
         vElement* e = selectionStart(*v);
         if (!e || e->getType() != etText) return off();
         // Enabled only with a selection; the check shows this command's bit. With attributes 3,
         // bold (1) and italic (2) are checked and underline (4) is not.
         return on(v->hasSelection(), (v->getSelectionAttributes() & attributeOf(id)) != 0);
       }},
      // No embedded objects are made on this system: inserting one and
      // ending an in-place edit stay off; an item read with a document
      // can be zoomed.
      {{{cmdInsertObject, "Вставить объект..."}},
       [](vSdfCommandHost&, int32_t) {},
       [](vSdfCommandHost&, int32_t) { return off(); }},
      {{{cmdObjectProperties, "Свойства объекта..."}},
       objectProperties,
       [](vSdfCommandHost& h, int32_t) { return on(editable(h) && selectedOle(*h.getView())); }},
      {{{cmdEndObjectEdit, "Закончить редактирование OLE-объекта"}},
       [](vSdfCommandHost&, int32_t) {},
       [](vSdfCommandHost&, int32_t) { return off(); }},
  };
  // One row per member: the family of five borders gives five rows with different ids and texts
  // but the same two functions.
  for (const Family& f : families)
    for (const auto& [id, text] : f.members) all.push_back({id, text, f.run, f.state});
  return all;
}

} // namespace

const std::vector<vSdfCommand>& vSdfCommands() {
  // A function-local static is built once, on the first call. The vector is constant after that,
  // so the pointers handed out by vFindSdfCommand stay valid.
  static const std::vector<vSdfCommand> table = buildTable();
  return table;
}

const vSdfCommand* vFindSdfCommand(int32_t id) {
  // A linear search; the first row with the id wins, so a second row with the same id would never
  // be reached.
  for (const vSdfCommand& c : vSdfCommands())
    if (c.id == id) return &c;
  return nullptr;
}

vCommandState vSdfCommandState(vSdfCommandHost& host, int32_t id) {
  const vSdfCommand* c = vFindSdfCommand(id);
  // The view is tested before the state function is called, so a host without a view gets every
  // command off.
  if (!c || !host.getView()) return off();
  return c->state(host, id);
}

// The state is worked out afresh right before the action, not taken from an earlier query by a
// menu. True means that the action was called, not that it changed something: a cancelled dialog
// also gives true.
bool vRunSdfCommand(vSdfCommandHost& host, int32_t id) {
  const vSdfCommand* c = vFindSdfCommand(id);
  if (!c || !host.getView() || !c->state(host, id).enabled) return false;
  c->run(host, id);
  return true;
}

std::vector<int32_t> vPasteSpecialKinds() {
  // The order is fixed by the list below, not by the clipboard; the result is empty when none of
  // the four kinds is present.
  std::vector<int32_t> kinds;
  for (int32_t k : {clipStored, clipRtf, clipText, clipPicture})
    if (vClipboardFormats::has(k)) kinds.push_back(k);
  return kinds;
}
