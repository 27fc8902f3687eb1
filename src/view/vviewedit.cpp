// The base view's edits: inserts, table commands, styles, contents levels,
// character attributes, colour, links, letter case, removal of blanks,
// re-wrapping of monospaced text, and the undo steps they leave.
//
// Every edit follows one frame: the paragraphs it touches are recorded
// (recordUndo) before their first change (kind undoChanged, or undoRemoved
// before a removal) or after their insertion (undoInserted), inside an undo
// group when the edit touches several, and then laid out again. A paragraph
// list change ends with the tops of the paragraphs restacked, so the
// document height is always the sum of the heights.
#include <algorithm>
#include <cstring>

#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vpicture.h"
#include "view/vtable.h"
#include "view/vtextreflow.h"
#include "view/vviewdocument.h"
#include "view/vtextrun.h"
#include "view/vview.h"
#include "view/vviewsettings.h"

namespace {

// Opens an undo group for the lifetime of the object.
struct UndoGroup {
  // The destructor closes the group, so an edit can return from its middle and its records still
  // form one step.
  explicit UndoGroup(vUndoList& list) : list(list) { list.beginGroup(); }
  ~UndoGroup() { list.endGroup(); }
  UndoGroup(const UndoGroup&) = delete;
  UndoGroup& operator=(const UndoGroup&) = delete;
  vUndoList& list;
};

// The caret pos of paragraph `from` mapped into its copy: the same child
// index and offset (and, in a table, the same cell). The copy's start when
// pos lies elsewhere.
void mapPosition(vElement* from, const vTextPos* pos, vElement* copy, vTextPos& out) {
  // The start of the copy is set before anything is checked, so each early return below leaves a
  // usable position.
  out.reset();
  out.setParagraph(copy);
  if (!pos || pos->getParagraph() != from) return;
  auto* src = static_cast<vParagraph*>(from);
  auto* dst = static_cast<vParagraph*>(copy);
  if (from->getType() == etTable) {
    vTableCell* cell = static_cast<vTable*>(from)->cellOf(pos);
    // Cells are matched by child index, because the copy has cells of its own. A caret outside any
    // cell gives -1 and keeps the start of the copy.
    const int32_t ci = cell ? src->findChild(cell) : -1;
    if (ci < 0 || ci >= dst->getChildCount()) return;
    auto* copyCell = static_cast<vTableCell*>(dst->getChild(ci));
    out.setCell(copyCell);
    src = cell;
    dst = copyCell;
  }
  vElement* e = pos->getElement();
  // The same matching one level down: a caret in child 2 at offset 5 becomes child 2, offset 5 of
  // the copy. No element, or one that is not a direct child here, keeps the start.
  const int32_t ei = e ? src->findChild(e) : -1;
  if (ei < 0 || ei >= dst->getChildCount()) return;
  out.set(dst->getChild(ei), pos->getOffset());
}

// The search starts from null, that is from the first child. applyUndoRecord uses the answer to
// decide whether fields must be refreshed after a paragraph comes back.
bool hasFieldMarker(vElement* p) {
  auto* para = static_cast<vParagraph*>(p);
  return para->nextOfType(nullptr, etFieldAnchor) != nullptr;
}

} // namespace

// ------------------------------------------------------------------ helpers

vParagraphStyle* vView::styleForKind(uint32_t kind) {
  // Falls back to the base style both when there are no settings and when the settings hold no
  // style of this kind, so callers use the result without a check of their own.
  if (theViewSettings && theViewSettings->styleOf(kind)) return theViewSettings->styleOf(kind);
  return baseStyle();
}

// Inserts into a table have to go into the cell at the caret, not into the table paragraph. The
// cell is found through anchor, so p must be the caret's paragraph. Callers still record p rather
// than the result, since recordUndo ignores whatever is not in the paragraph list.
vParagraph* vView::textTarget(vParagraph* p) {
  if (p && p->getType() == etTable) {
    vTableCell* cell = static_cast<vTable*>(p)->cellOf(&anchor);
    return cell ? cell : p;
  }
  return p;
}

// Swaps the old height of p for the new one: with a document height of 500 and a paragraph growing
// from 40 to 60, the sum goes to 460 and then to 520. The tops of later paragraphs are not moved
// here, so the caller must restack or lay out again.
void vView::remeasure(vParagraph* p) {
  documentHeight -= p->getHeight();
  layOut(p, anchor.getParagraph() == p ? &anchor : nullptr);
  documentHeight += p->getHeight();
  documentWidth = 0;
}

// The position is reset first, so nothing of the old element remains. With a null p the caret is
// normalized without a paragraph.
void vView::placeCaretAtStart(vParagraph* p) {
  anchor.reset();
  if (p) anchor.setParagraph(p);
  normalizePosition(anchor);
}

// A new empty paragraph after the last one when p is the last and not a
// table, so that the caret can always move past an object.
void vView::addTrailingParagraph(vParagraph* p) {
  // For an insert into a table cell p is the table itself, so nothing is added in that case.
  if (!p || p->getType() == etTable) return;
  if (paragraphs.indexOf(p) != paragraphs.getCount() - 1) return;
  auto* np = new vParagraph(styleForKind(3), alignJustify, 10);
  layOut(np);
  paragraphs.add(np);
  documentHeight += np->getHeight();
  // Recorded after the paragraph joins the list, because recordUndo looks up its index there and
  // records nothing when it is not found.
  recordUndo(undoInserted, np, nullptr);
  restack(paragraphs.getCount() - 1);
}

// Returns the selected paragraphs in document order, or the caret paragraph alone when there is no
// selection; without either the list is empty. The pointers are collected up front, so callers may
// change the paragraphs but must not delete them while walking the list.
std::vector<vParagraph*> vView::selectedParagraphs() {
  std::vector<vParagraph*> out;
  if (selectionPresent) {
    for (int32_t i = 0; i < paragraphs.getCount(); ++i)
      if (paragraphAt(i)->isSelected()) out.push_back(paragraphAt(i));
  } else if (vParagraph* p = caretParagraph()) {
    out.push_back(p);
  }
  return out;
}

// --------------------------------------------------------------------- undo

void vView::recordUndo(int32_t kind, vElement* paragraph, const vTextPos* pos) {
  // A step without a paragraph could not be taken back; such calls (the
  // opening of an attachment, an embedded item's state) record nothing.
  if (!paragraph) return;
  // The index is the place in the list at this moment. It fits again at undo time because records
  // are taken back newest first, which has by then reversed the later list changes.
  const int32_t index = paragraphs.indexOf(paragraph);
  if (index < 0) return;
  auto record = std::make_unique<vUndoRecord>();
  record->kind = int16_t(kind);
  record->index = index;
  record->saved.reset(paragraph->clone(false));
  if (!record->saved) return;
  // The caret is stored as a position in the copy, since the elements of the live paragraph may be
  // gone by the time the record is applied.
  mapPosition(paragraph, pos, record->saved.get(), record->caret);
  undoList.add(std::move(record));
  if (document) document->setModified(true);
}

// Takes back one record. An inserted paragraph is deleted; a changed one is replaced by its saved
// copy; a removed one is put back. The caret is moved as well, and the caller finishes with the
// full restack and repaint.
void vView::applyUndoRecord(vUndoRecord& r) {
  const int32_t count = paragraphs.getCount();
  // The upper bound is count, not count - 1, so that a paragraph removed from the end of the list
  // can be put back behind the last one.
  const int32_t index = std::clamp(r.index, 0, count);
  vParagraph* restored = nullptr;
  if (r.kind == undoInserted) {
    if (index < count) {
      documentHeight -= paragraphAt(index)->getHeight();
      paragraphs.removeAndDelete(index);
    }
    // The caret goes to the paragraph before the deleted one, or to the first when index was 0.
    // With an empty list it gets no paragraph.
    restored = paragraphs.getCount() ? paragraphAt(std::max(index - 1, 0)) : nullptr;
    placeCaretAtStart(restored);
  } else {
    // Ownership passes from the record to the paragraph list, so a record can be applied only
    // once.
    auto* copy = static_cast<vParagraph*>(r.saved.release());
    if (!copy) return;
    paragraphs.insert(copy, index);
    // The copy has pushed the changed paragraph down by one. For a change at index 1, the copy now
    // stands at 1 and the paragraph it replaces at 2, which is deleted. A removed record has
    // nothing to replace and skips this.
    if (r.kind == undoChanged && index + 1 < paragraphs.getCount()) {
      documentHeight -= paragraphAt(index + 1)->getHeight();
      paragraphs.removeAndDelete(index + 1);
    }
    // Not counted in the document height yet.
    copy->setSize(copy->getWidth(), 0);
    // A picture copied while its load was pending asks for it again (the
    // load went with the element it was fetching for).
    for (vElement* e = copy->nextPicture(nullptr); e; e = copy->nextPicture(e)) {
      auto* picture = static_cast<vPictureElement*>(e);
      if (!picture->isLoaded() && !picture->getPicture().getBits()) picture->loadOrRequest(this);
    }
    restored = copy;
    anchor = r.caret;
    normalizePosition(anchor);
    // Normalizing may leave the caret in another paragraph; it is brought back so that the layout
    // of the caret paragraph below covers the restored copy.
    if (anchor.getParagraph() != copy) placeCaretAtStart(copy);
  }
  restack(std::max(index - 1, 0));
  documentWidth = 0;
  relayoutCaretParagraph();
  if (restored && hasFieldMarker(restored)) {
    refreshFields();
    if (host) host->invalidate(nullptr, true);
  }
}

void vView::undo() {
  if (undoList.count() == 0) return;
  // The window shows only the result, not each restored paragraph.
  struct RedrawOff {
    vViewHost* host;
    explicit RedrawOff(vViewHost* h) : host(h) {
      if (host) host->setRedraw(false);
    }
    ~RedrawOff() {
      if (host) host->setRedraw(true);
    }
  } redrawOff(host);
  // Undo removes and restores paragraphs: shown pages are made again.
  PagesPause pause(*this);
  // The selection and the hot link are dropped before any record is applied, because they may
  // refer to paragraphs that are about to be deleted.
  clearSelection();
  hotLink.reset();
  for (;;) {
    std::unique_ptr<vUndoRecord> r = undoList.takeLast();
    if (!r) break;
    // A record with a link is followed by an older one of the same step. A step of three records
    // is thus applied in three rounds, ending at the record whose link is null.
    const bool more = r->link != nullptr;
    applyUndoRecord(*r);
    if (!more) break;
  }
  restack(0);
  updateScrollBars();
  if (host) host->invalidate(nullptr, true);
  updateCaret(true);
  // An empty list alone does not show that the document is back in its unmodified state; the list
  // must also report that its history is complete.
  if (document && undoList.count() == 0 && undoList.completeHistory()) document->setModified(false);
}

// ------------------------------------------------------------------ inserts

int32_t vView::insertPicture(const char* fileName) {
  vParagraph* p = caretParagraph();
  if (!p) return 0;
  vString name(fileName ? fileName : "");
  // A null or empty file name means that the picture is taken from the clipboard.
  if (name.isEmpty()) name = pictureFromClipboard();
  UndoGroup group(undoList);
  recordUndo(undoChanged, p, &anchor);
  vPictureElement* e = textTarget(p)->insertPicture(name.c_str(), &anchor);
  e->loadOrRequest(this);
  // Comes after the record of p, so undo removes the extra paragraph first and then restores p at
  // an index that still fits.
  addTrailingParagraph(p);
  if (e->pictureNumber() == 0) relayoutCaretParagraph();
  return 1;
}

int32_t vView::insertFile(const char* fileName) {
  vParagraph* p = caretParagraph();
  if (!p) return 0;
  UndoGroup group(undoList);
  recordUndo(undoChanged, p, &anchor);
  textTarget(p)->insertAttachment(fileName ? fileName : "", &anchor);
  addTrailingParagraph(p);
  relayoutCaretParagraph();
  return 1;
}

int32_t vView::insertRule() {
  vParagraph* p = caretParagraph();
  if (!p) return 1;
  UndoGroup group(undoList);
  recordUndo(undoChanged, p, &anchor);
  textTarget(p)->addRule(&anchor);
  addTrailingParagraph(p);
  relayoutCaretParagraph();
  return 1;
}

int32_t vView::insertPageBreak() {
  vParagraph* p = caretParagraph();
  if (!p) return 0;
  UndoGroup group(undoList);
  vParagraph* target = p;
  // A paragraph with content keeps it, and the break goes into a new paragraph behind it. An empty
  // one holds the break itself.
  if (p->getChildCount() > 0) {
    target = new vParagraph(styleForKind(3), alignJustify, 10);
    paragraphs.insert(target, paragraphs.indexOf(p) + 1);
    recordUndo(undoInserted, target, nullptr);
  } else {
    // The caret paragraph itself takes the break: undo gives it back as it
    // was (an inserted-record would remove the user's paragraph).
    recordUndo(undoChanged, p, nullptr);
  }
  target->addPageBreak();
  documentHeight -= target->getHeight();
  layOut(target);
  documentHeight += target->getHeight();
  // Restacking starts at p, which is either the target itself or the paragraph just before it, so
  // every top that can have moved is covered.
  restack(paragraphs.indexOf(p));
  placeCaretAtStart(target);
  relayoutCaretParagraph();
  return 1;
}

int32_t vView::insertField(int32_t fieldNumber, const char* text, const char* id) {
  vParagraph* p = caretParagraph();
  if (!p) return 0;
  UndoGroup group(undoList);
  recordUndo(undoChanged, p, &anchor);
  vFieldAnchor* marker = textTarget(p)->addField(text ? text : "", fieldNumber, &anchor);
  // The marker follows the view's current setting for hidden fields, so a new field looks like
  // those already in the text.
  marker->setVisible(hiddenFieldsShown());
  marker->setFieldId(id ? id : "");
  relayoutCaretParagraph();
  return 1;
}

int32_t vView::insertOleItem(std::unique_ptr<vOleItem> item) {
  vParagraph* p = caretParagraph();
  // On this return an item that was passed in is destroyed with the parameter.
  if (!p || !item) return 0;
  UndoGroup group(undoList);
  recordUndo(undoChanged, p, &anchor);
  vParagraph* target = textTarget(p);
  const int32_t w = 100, h = 100;
  vOleItem* it = document ? document->adopt(std::move(item)) : item.release();
  vOleElement* e = target->addOleItem(it, w, h);
  // addOleItem appends: move it to the caret.
  target->detachChild(e);
  vElement* at = anchor.getElement();
  // Turns the caret into a child index. With the caret at offset 3 of child 1, which has 8
  // positions, the tail split off goes to index 2, index then becomes 2, and the object lands
  // between the two halves. At the end of a child nothing is split and the object follows it; at
  // offset 0 it goes in front.
  int32_t index = at ? target->findChild(at) : -1;
  if (index >= 0 && anchor.getOffset() > 0) {
    if (anchor.getOffset() < at->positionCount())
      if (vElement* tail = at->splitAt(anchor.getOffset())) target->insertChild(tail, index + 1);
    ++index;
  }
  // Without a caret element among the target's children the object goes to the end.
  if (index < 0) index = target->getChildCount();
  target->insertChild(e, index);
  anchor.set(e, e->positionCount());
  relayoutCaretParagraph();
  return 1;
}

// ------------------------------------------------------------------- tables

int32_t vView::insertTable(int32_t rows, int32_t columns, int32_t widthPercent,
                           int32_t cellAlignment, int32_t tableAlignment,
                           int32_t cellVerticalAlignment, int32_t noWrap) {
  // The table may take an empty paragraph's place.
  PagesPause pause(*this);
  UndoGroup group(undoList);
  vParagraph* p = caretParagraph();
  // Typing a return splits the paragraph at the caret, so the table can stand between the two
  // parts. The caret paragraph must be read again, since the split moves the caret.
  if (p && p->getChildCount() > 0) {
    typeChar('\r', 0);
    p = caretParagraph();
  }
  rows = std::clamp(rows, 1, vTable::kMostSpan);
  columns = std::clamp(columns, 1, vTable::kMostSpan);
  vParagraphStyle* style = styleForKind(5);
  auto* t = new vTable(style);
  t->setAlignment(uint16_t(tableAlignment));
  // A negative percentage leaves the table's own width setting alone; values above 100 are cut to
  // 100.
  if (widthPercent >= 0) t->setWidthPercentage(uint32_t(std::min(widthPercent, 100)));
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c) {
      auto* cell = t->addCell(new vTableCell(style, nullptr), r + 1, 1, 1);
      cell->setHorizontalAlignment(uint16_t(cellAlignment));
      cell->setVerticalAlignment(uint16_t(cellVerticalAlignment));
      if (noWrap != -1) cell->setNoWrap(noWrap != 0);
    }
  t->normalize();
  t->setShowFrames(editable != 0);
  if (p) {
    const int32_t index = paragraphs.indexOf(p);
    // The table takes the index of p and pushes p down, so a paragraph that is kept stands
    // directly below the table.
    paragraphs.insert(t, index);
    recordUndo(undoInserted, t, nullptr);
    const bool empty = p->getChildCount() == 0 && p->getType() != etTable;
    // The count already includes the new table. In a document of one empty paragraph it is 2 and
    // the paragraph stays, leaving a place for text below the table; from 3 on the empty paragraph
    // is removed.
    if (empty && paragraphs.getCount() > 2) {
      // The record has to come before the removal, as it needs both the index of p in the list and
      // its content to copy.
      recordUndo(undoRemoved, p, nullptr);
      documentHeight -= p->getHeight();
      paragraphs.removeAndDelete(paragraphs.indexOf(p));
    }
  } else {
    paragraphs.add(t);
    recordUndo(undoInserted, t, nullptr);
  }
  placeCaretAtStart(t);
  // The table's height was not added by hand above; the full layout accounts for it.
  relayoutAll(true);
  return 1;
}

namespace {

// The table at the caret changed as one undo step: its paragraph is
// recorded, then changed and laid out again. 0 without a table.
template <class F>
int32_t tableStep(vView& view, vTable* t, const vTextPos& caret, F change) {
  // The record comes before change, because change may move the caret and rebuild the cells. The
  // layout afterwards goes through the caret paragraph, so change must leave the caret in the
  // table.
  if (!t) return 0;
  view.recordUndo(undoChanged, t, &caret);
  change(t);
  view.relayoutCaretParagraph();
  return 1;
}

} // namespace

int32_t vView::setTableProperties(int32_t rows, int32_t columns, int32_t widthPercent,
                                  int32_t cellAlignment, int32_t tableAlignment,
                                  int32_t cellVerticalAlignment, int32_t noWrap) {
  return tableStep(*this, selectedTable(), anchor, [&](vTable* t) {
    t->setAlignment(uint16_t(tableAlignment));
    if (widthPercent >= 0) t->setWidthPercentage(uint32_t(std::min(widthPercent, 100)));
    for (int32_t k = 0; k < t->getChildCount(); ++k) {
      vTableCell* cell = t->cellChild(k);
      if (cellAlignment >= 0) cell->setHorizontalAlignment(uint16_t(cellAlignment));
      if (cellVerticalAlignment >= 0) cell->setVerticalAlignment(uint16_t(cellVerticalAlignment));
      if (noWrap != -1) cell->setNoWrap(noWrap != 0);
    }
    // The table only grows here. A table of 2 rows and 3 columns asked for 4 rows and 2 columns
    // ends with 4 rows and 3 columns; zero or negative counts add nothing.
    const int32_t wantRows = std::min(rows, vTable::kMostSpan);
    const int32_t wantColumns = std::min(columns, vTable::kMostSpan);
    int32_t cols = 0, rs = 0;
    // The column count comes back first and the row count second, the reverse of the order of this
    // method's own parameters.
    t->dimensions(cols, rs);
    for (; rs < wantRows; ++rs) t->addRow(nullptr);
    for (; cols < wantColumns; ++cols) t->addColumn(nullptr);
    remeasure(t);
  });
}

int32_t vView::setRowProperties(int32_t alignment, int32_t percent, uint32_t borderBits,
                                uint32_t borderMask, int64_t background, int32_t vAlignment,
                                int32_t noWrap) {
  return tableStep(*this, selectedTable(), anchor, [&](vTable* t) {
    t->setRowProperties(&anchor, alignment, percent, borderBits, borderMask, background, vAlignment,
                        noWrap);
  });
}

int32_t vView::setColumnProperties(int32_t alignment, int32_t percent, uint32_t borderBits,
                                   uint32_t borderMask, int64_t background, int32_t vAlignment,
                                   int32_t noWrap) {
  return tableStep(*this, selectedTable(), anchor, [&](vTable* t) {
    t->setColumnProperties(&anchor, alignment, percent, borderBits, borderMask, background,
                           vAlignment, noWrap);
  });
}

int32_t vView::setCellProperties(int32_t alignment, int32_t percent, uint32_t borderBits,
                                 uint32_t borderMask, int64_t background, int32_t vAlignment,
                                 int32_t noWrap) {
  return tableStep(*this, selectedTable(), anchor, [&](vTable* t) {
    t->setCellProperties(&anchor, alignment, percent, borderBits, borderMask, background,
                         vAlignment, noWrap);
  });
}

// deleteRow and deleteColumn also come here when the table is down to its last row or column, so
// that no table without cells remains.
int32_t vView::deleteTable() {
  PagesPause pause(*this);
  vParagraph* p = caretParagraph();
  if (!p) return 0;
  UndoGroup group(undoList);
  const int32_t index = paragraphs.indexOf(p);
  recordUndo(undoRemoved, p, nullptr);
  clearSelection();
  // The height must be read before the deletion, which destroys the paragraph.
  documentHeight -= p->getHeight();
  paragraphs.removeAndDelete(index);
  if (paragraphs.getCount() == 0) {
    // An empty document keeps one paragraph to type into.
    auto* np = new vParagraph(styleForKind(3), alignJustify, 10);
    paragraphs.add(np);
    // Undo takes this record first, which empties the list again, and then puts the removed
    // paragraph back at index 0.
    recordUndo(undoInserted, np, nullptr);
  }
  // The caret moves to the paragraph that has taken the freed index. When the last of five was
  // deleted, index 4 becomes 3 and the new last paragraph gets it.
  placeCaretAtStart(paragraphAt(std::min(index, paragraphs.getCount() - 1)));
  relayoutAll(true);
  return 1;
}

int32_t vView::addRow() {
  return tableStep(*this, selectedTable(), anchor, [&](vTable* t) { t->addRow(&anchor); });
}

int32_t vView::addColumn() {
  return tableStep(*this, selectedTable(), anchor, [&](vTable* t) { t->addColumn(&anchor); });
}

int32_t vView::deleteRow() {
  PagesPause pause(*this);
  vTable* t = selectedTable();
  if (!t) return 0;
  int32_t columns = 0, rows = 0;
  t->dimensions(columns, rows);
  if (rows <= 1) return deleteTable();
  return tableStep(*this, t, anchor, [&](vTable* table) {
    // The whole height leaves the sum here and is set to 0 below, so that the table counts for
    // nothing until tableStep lays it out again. Doing only one of the two would put the document
    // height out by the table's old height.
    documentHeight -= table->getHeight();
    table->deleteRow(&anchor);
    table->setSize(table->getWidth(), 0);
  });
}

int32_t vView::deleteColumn() {
  PagesPause pause(*this);
  vTable* t = selectedTable();
  if (!t) return 0;
  int32_t columns = 0, rows = 0;
  t->dimensions(columns, rows);
  if (columns <= 1) return deleteTable();
  return tableStep(*this, t, anchor, [&](vTable* table) {
    // Same bookkeeping as in deleteRow: the height is taken out of the sum and zeroed as a pair
    // before the new layout.
    documentHeight -= table->getHeight();
    table->deleteColumn(&anchor);
    table->setSize(table->getWidth(), 0);
  });
}

int32_t vView::toggleBorder(uint32_t which) {
  return tableStep(*this, selectedTable(), anchor,
                   [&](vTable* t) { t->toggleBorders(&anchor, which); });
}

bool vView::borderState(uint32_t which) {
  vTable* t = selectedTable();
  return t && t->hasBorder(&anchor, which);
}

int32_t vView::setCellAlignment(int32_t which) {
  return tableStep(*this, selectedTable(), anchor,
                   [&](vTable* t) { t->setCellAlignment(&anchor, uint16_t(which)); });
}

bool vView::cellAlignmentState(int32_t which) {
  vTable* t = selectedTable();
  return t && t->hasCellAlignment(&anchor, uint16_t(which));
}

int32_t vView::mergeDown() {
  return tableStep(*this, selectedTable(), anchor,
                   [&](vTable* t) { t->mergeDown(&anchor, getDC()); });
}

int32_t vView::mergeRight() {
  return tableStep(*this, selectedTable(), anchor,
                   [&](vTable* t) { t->mergeRight(&anchor, getDC()); });
}

int32_t vView::splitCells() {
  return tableStep(*this, selectedTable(), anchor, [&](vTable* t) { t->splitCell(&anchor); });
}

void vView::selectTable() {
  vTable* t = selectedTable();
  if (!t) return;
  const bool had = selectionPresent != 0;
  clearSelection();
  // Starts from the old selection's attributes, or from all four low bits when nothing was
  // selected, and is then narrowed to what the cells have in common: 15 with common attributes 2
  // gives 2.
  uint8_t bits = had ? selectionAttributes : 15;
  for (int32_t k = 0; k < t->getChildCount(); ++k) {
    vTableCell* cell = t->cellChild(k);
    for (int32_t i = 0; i < cell->getChildCount(); ++i) {
      vElement* e = cell->getChild(i);
      // The end is the largest unsigned value, so the element is selected to its end whatever its
      // length.
      e->select(0, uint32_t(-1));
    }
    cell->select(0, uint32_t(-1));
  }
  bits &= t->commonAttributes();
  selectionAttributes = bits;
  selectionPresent = 1;
  if (host) host->invalidate(nullptr, true);
}

// --------------------------------------------------- styles and contents

void vView::setParagraphStyle(vParagraphStyle* style) {
  // Style kind 5 is the one insertTable gives to tables and their cells; it is not accepted for
  // ordinary paragraphs.
  if (!style || style->kind() == 5) return;
  UndoGroup group(undoList);
  const bool withSelection = selectionPresent != 0;
  for (vParagraph* p : selectedParagraphs()) {
    // Paragraphs that already have the style are left out before recording, so they add no record
    // to the undo step.
    if (p->getType() == etTable || p->getStyle() == style) continue;
    recordUndo(undoChanged, p, &anchor);
    if (style->kind() == 6) {
      // Monospaced text keeps its first-line indent as blanks.
      auto* blanks = new vTextRun("   ", style->font(0), style->color());
      int32_t at = 0;
      // Leading invisible children are passed over, so the blanks stand directly before the first
      // visible one. If none is visible, they go to the very front.
      for (; at < p->getChildCount(); ++at)
        if (p->getChild(at)->isVisible()) break;
      if (at >= p->getChildCount()) at = 0;
      p->insertChild(blanks, at);
    }
    p->setStyle(style);
    const bool italicStyle = style->kind() == 4;
    // The value 0xFF also has bit 2 set, so it is excluded by name; otherwise it would be taken
    // for a paragraph that is italic throughout.
    const bool hasItalic = (p->commonAttributes() & 2) != 0 && p->commonAttributes() != 0xFF;
    if (italicStyle || hasItalic) {
      // setAttributes works on the selection, so the whole paragraph is selected for the call. Its
      // third argument asks for removal: the bit is added for a style of kind 4 and taken away for
      // others. If the user had no selection, this temporary one is cleared again.
      p->selectRange(nullptr, nullptr);
      for (int32_t k = 0; k < p->getChildCount(); ++k) p->getChild(k)->select(0, uint32_t(-1));
      p->setAttributes(nullptr, 2, !italicStyle, nullptr);
      if (italicStyle)
        selectionAttributes |= 2;
      else
        selectionAttributes &= uint8_t(~2);
      if (!withSelection) p->clearSelection();
    }
    // Without a selection only this paragraph has changed and is measured alone; with one, the
    // full layout after the loop covers them all.
    if (!withSelection) remeasure(p);
  }
  if (withSelection) {
    relayoutAll(true);
  } else {
    relayoutCaretParagraph();
  }
  updateStyleIndicator();
}

void vView::setContentsLevel(int32_t level) {
  UndoGroup group(undoList);
  for (vParagraph* p : selectedParagraphs()) {
    if (p->getType() == etTable || p->getContentsLevel() == level) continue;
    recordUndo(undoChanged, p, &anchor);
    // A hidden item stays hidden when it moves from level 2 to level 3, but the flag is dropped at
    // level 0, where there is no contents item left to hide.
    p->setContents(level, level != 0 && p->isContentsHidden());
    remeasure(p);
  }
  // remeasure has corrected only the heights and their sum, so the tops are set anew from the
  // first paragraph.
  restack(0);
  relayoutCaretParagraph();
  updateLevelIndicator();
}

void vView::toggleHiddenContentsItem() {
  vParagraph* p = caretParagraph();
  if (!p || p->getType() == etTable || p->getContentsLevel() == 0) return;
  p->setContents(p->getContentsLevel(), !p->isContentsHidden());
  relayoutCaretParagraph();
}

bool vView::hiddenContentsState() {
  vParagraph* p = caretParagraph();
  return p && p->getContentsLevel() != 0 && p->isContentsHidden();
}

bool vView::hasContentsItems() {
  for (int32_t i = 0; i < paragraphs.getCount(); ++i)
    if (paragraphAt(i)->getContentsLevel() != 0) return true;
  return false;
}

// ------------------------------------------ attributes, colour and links

namespace {

// Applies change to every selected paragraph with elements, each recorded
// first. One undo step for the whole command: a command over many
// paragraphs must not fill the list with steps of its own.
template <class F>
bool forSelected(vView& view, vUndoList& undo, std::vector<vParagraph*> list, const vTextPos& caret,
                 F change) {
  UndoGroup group(undo);
  bool any = false;
  for (vParagraph* p : list) {
    if (p->getChildCount() == 0) continue;
    // The caret lies in at most one of these paragraphs; for the others the record keeps the start
    // of the copy.
    view.recordUndo(undoChanged, p, &caret);
    change(p);
    any = true;
  }
  return any;
}

} // namespace

int32_t vView::toggleAttribute(uint8_t bit) {
  if (!selectionPresent) return 0;
  // The direction is chosen once for the whole command, so paragraphs do not flip one by one. With
  // selectionAttributes 5, bit 4 is removed everywhere and leaves 1, while bit 2 is added
  // everywhere and gives 7.
  const bool set = (bit & selectionAttributes) != 0;
  std::vector<vParagraph*> list;
  for (int32_t i = 0; i < paragraphs.getCount(); ++i)
    if (paragraphAt(i)->isSelected()) list.push_back(paragraphAt(i));
  forSelected(*this, undoList, list, anchor, [&](vParagraph* p) {
    p->setAttributes(nullptr, bit, set, &anchor);
    remeasure(p);
  });
  if (set)
    selectionAttributes &= uint8_t(~bit);
  else
    selectionAttributes |= bit;
  restack(0);
  updateScrollBars();
  if (host) host->invalidate(nullptr, true);
  return 1;
}

int32_t vView::setTextColor(vColour color) {
  if (!selectionPresent) return 0;
  std::vector<vParagraph*> list;
  for (int32_t i = 0; i < paragraphs.getCount(); ++i)
    if (paragraphAt(i)->isSelected()) list.push_back(paragraphAt(i));
  forSelected(*this, undoList, list, anchor, [&](vParagraph* p) {
    p->colorSelection(color, 0, &anchor);
    remeasure(p);
  });
  restack(0);
  updateScrollBars();
  if (host) host->invalidate(nullptr, true);
  return 1;
}

int32_t vView::makeLink(const char* linkText, int32_t linkType) {
  if (!selectionPresent) return 0;
  std::vector<vParagraph*> list;
  for (int32_t i = 0; i < paragraphs.getCount(); ++i)
    if (paragraphAt(i)->isSelected()) list.push_back(paragraphAt(i));
  const vString target(linkText ? linkText : "");
  forSelected(*this, undoList, list, anchor, [&](vParagraph* p) {
    p->linkSelection(target, linkType);
    remeasure(p);
  });
  clearSelection();
  restack(0);
  updateScrollBars();
  if (host) host->invalidate(nullptr, true);
  return 1;
}

// ------------------------------------------------- case and blanks

int32_t vView::caseSelection(bool upper) {
  PagesPause pause(*this);
  if (!selectionPresent) return 0;
  // The first run of consecutive selected paragraphs, one line each, so
  // the paragraphs stay paragraphs.
  vString text;
  bool started = false;
  for (int32_t i = 0; i < paragraphs.getCount(); ++i) {
    vParagraph* p = paragraphAt(i);
    // Collecting stops at the first gap: with paragraphs 1, 2 and 4 selected, only the text of 1
    // and 2 is gathered.
    if (!p->isSelected()) {
      if (started) break;
      continue;
    }
    if (started) text += "\r\n";
    vString part;
    p->getText(part, true);
    text += part;
    started = true;
  }
  if (upper)
    text.toUpper();
  else
    text.toLower();
  // Nothing has been changed or recorded up to here, so a selection without text leaves the
  // document and the undo list as they were.
  if (text.isEmpty()) return 0;
  UndoGroup group(undoList);
  return pasteText(text.c_str());
}

int32_t vView::removeSpacesInSelection() {
  PagesPause pause(*this);
  vParagraph* p = nullptr;
  // Only the first selected paragraph that is not a table is handled, even when the selection
  // covers more.
  for (int32_t i = 0; i < paragraphs.getCount() && !p; ++i)
    if (paragraphAt(i)->isSelected() && paragraphAt(i)->getType() != etTable) p = paragraphAt(i);
  if (!p) return 0;
  UndoGroup group(undoList);
  recordUndo(undoChanged, p, &anchor);
  vString selected;
  p->getText(selected, true);
  std::string squeezed;
  // Only the blank character is dropped, so "a b c" becomes "abc"; tabs and other white space are
  // kept.
  for (const char* c = selected.c_str(); *c; ++c)
    if (*c != ' ') squeezed += *c;
  vTextPos start;
  start.setParagraph(p);
  p->selectionBoundary(&start, true);
  // The selection start as (child index, offset), which survives the
  // deletion of the selected children.
  int32_t index = start.getElement() ? p->findChild(start.getElement()) : -1;
  uint32_t offset = start.getOffset();
  const int32_t before = p->getChildCount();
  p->deleteSelection();
  p->clearSelection();
  if (index >= 0 && (index >= p->getChildCount() || p->getChildCount() != before)) {
    // The start element itself may have gone with the selection: then the
    // squeezed text goes where it stood.
    if (index < p->getChildCount() && offset == 0) {
      // keeps index
    } else if (index < p->getChildCount() && offset >= uint32_t(p->getChild(index)->length())) {
      // The start lay at the end of a child that survived, so the text goes before the next child.
      // With runs "ab", "cd", "ef" and "cd" deleted from a start at child 0, offset 2, this gives
      // child 1, offset 0, which is now "ef".
      offset = 0;
      ++index;
    }
  }
  vTextPos at;
  at.setParagraph(p);
  // An index past the last child leaves the position without an element, and addText then receives
  // null instead of a place.
  if (index >= 0 && index < p->getChildCount()) at.set(p->getChild(index), offset);
  vTextRun* run = p->addText(squeezed.c_str(), nullptr, 0, at.getElement() ? &at : nullptr);
  // The old caret element may have gone with the selection, so the caret is rebuilt from nothing
  // and put behind the new run.
  anchor.reset();
  anchor.setParagraph(p);
  anchor.set(run, run->positionCount());
  clearSelection();
  relayoutAll(true);
  return 1;
}

// -------------------------------------------------------------- re-wrap

int32_t vView::reflowPreformatted(vStream* scratch) {
  PagesPause pause(*this);
  vParagraph* first = nullptr;
  vParagraph* endMark = nullptr;
  vMemStream input(4096, 4096);
  // Marks where this command's records begin, so that a failed re-wrap can take back exactly those
  // and nothing older.
  const int32_t recordsBefore = undoList.count();
  // Remembered because recordUndo sets the modified flag, which a failed re-wrap has to put back.
  const bool wasModified = document && document->isModified();
  // One step: the emptied paragraphs, the re-wrapped text and the style.
  UndoGroup group(undoList);
  auto isMono = [](vParagraph* p) {
    return p->getType() != etTable && p->getStyle() && p->getStyle()->kind() == 6;
  };
  auto take = [&](vParagraph* p) {
    vString line;
    // The text must be taken before the paragraph is emptied or removed. Each paragraph becomes
    // one line of the input.
    p->getText(line, false);
    input.writeBlock(line.c_str(), uint32_t(line.getLength()));
    input.writeBlock("\r\n", 2);
  };
  // Keeps the paragraph in the list as the place for the new text. Its height is taken out of the
  // sum and zeroed together, so it counts for nothing until it is laid out.
  auto empty = [&](vParagraph* p) {
    recordUndo(undoChanged, p, &anchor);
    documentHeight -= p->getHeight();
    p->deleteChildren();
    p->setSize(p->getWidth(), 0);
  };
  if (selectionPresent) {
    // The index moves on only past paragraphs that stay. With 2, 3 and 4 selected, 2 is emptied
    // and kept, then 3 and 4 are both removed at index 3. The first paragraph that does not
    // qualify after that ends the run.
    for (int32_t i = 0; i < paragraphs.getCount();) {
      vParagraph* p = paragraphAt(i);
      if (!(p->isSelected() && isMono(p))) {
        if (first) {
          // Kept as a pointer and not an index, because inserting the re-wrapped text changes the
          // indexes. It stays null when the run reaches the end of the document.
          endMark = p;
          break;
        }
        ++i;
        continue;
      }
      take(p);
      if (!first) {
        first = p;
        empty(p);
        ++i;
      } else {
        recordUndo(undoRemoved, p, nullptr);
        documentHeight -= p->getHeight();
        paragraphs.removeAndDelete(i);
      }
    }
    clearSelection();
  } else if (vParagraph* p = caretParagraph(); p && isMono(p)) {
    take(p);
    first = p;
    empty(p);
    endMark = nextParagraph(p);
  }
  if (!first) return 0;
  restack(0);
  // insertPlainText gets only the stream, so the caret has to stand in the emptied paragraph
  // beforehand.
  placeCaretAtStart(first);
  input.seek(0);
  vMemStream ownOutput(4096, 4096);
  // The re-wrapped text goes through the caller's stream when one is given, and through a local
  // one otherwise.
  vStream& output = scratch ? *scratch : ownOutput;
  vTextReflow reflow(&output, 0, 66);
  if (!reflow.run(&input)) {
    // The emptied paragraphs must not stay empty: take the records back now.
    while (undoList.count() > recordsBefore) {
      std::unique_ptr<vUndoRecord> r = undoList.takeLast();
      applyUndoRecord(*r);
    }
    restack(0);
    relayoutAll(true);
    if (document) document->setModified(wasModified);
    return 0;
  }
  // Writing has left the position at the end, so the stream is rewound before it is read.
  output.seek(0);
  insertPlainText(&output);
  // Everything from the first paragraph to the end mark is monospaced text
  // again (the pasted lines took the base style).
  vParagraphStyle* mono = styleForKind(6);
  const int32_t from = paragraphs.indexOf(first);
  // The range excludes the end mark. Without one, or if it is no longer in the list, everything to
  // the end of the document belongs to the range.
  const int32_t to = endMark && paragraphs.indexOf(endMark) >= 0 ? paragraphs.indexOf(endMark)
                                                                 : paragraphs.getCount();
  for (int32_t i = std::max(from, 0); from >= 0 && i < to; ++i) {
    vParagraph* p = paragraphAt(i);
    if (p->getType() == etTable || p->getStyle() == mono) continue;
    // These records join the same group, so a single undo takes back the style, the new text and
    // the emptied paragraphs together.
    recordUndo(undoChanged, p, nullptr);
    p->setStyle(mono);
  }
  relayoutAll(true);
  return 1;
}
