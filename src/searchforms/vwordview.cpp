/*
 * Keeps one line of query words as a single paragraph and colours it by cutting it into text runs,
 * one for each piece and each gap between pieces. check reads the text and the caret, lets the
 * word rules split and colour them, stores the pieces in shown and has rebuildRuns make the runs
 * anew. insertWord and wordPoint rely on shown, whose offsets fit only the text of the last check,
 * so an edit needs another check before them. Caret and selection are carried as byte offsets,
 * since the runs do not outlive a rebuild.
 */
#include "searchforms/vwordview.h"

#include <algorithm>
#include <cstring>

#include "foundation/vinifile.h"
#include "view/vclipboard.h"
#include "view/vparagraph.h"
#include "view/vprofile.h"
#include "view/vtextrun.h"
#include "view/vviewsettings.h"

vWordView::vWordView(vViewHost* h) : vView(h) {
  setEditable(true);
  setCaretMode(true);
}

vWordView::~vWordView() {
  // The paragraphs hold fonts of the styles: they go first.
  clearPages();
  anchor.reset();
  hotLink.reset();
  paragraphs.deleteAll();
}

vParagraphStyle* vWordView::baseStyle() {
  if (theViewSettings) return vView::baseStyle();
  // Without global settings the view loads its own once, from an empty profile, and keeps them in
  // the member, because the paragraph goes on using the style returned here.
  if (!ownSettings) {
    ownSettings = std::make_unique<vViewSettings>();
    vIniFile empty;
    vIniProfile profile(empty);
    ownSettings->load(profile, true);
  }
  return ownSettings->styleOf(3);
}

vString vWordView::text() const {
  vString out;
  vParagraph* p = line();
  if (!p) return out;
  std::string all;
  for (int32_t i = 0; i < p->getChildCount(); ++i) {
    vString piece;
    p->getChild(i)->getText(piece, false);
    all += piece.c_str();
  }
  out.assign(all.c_str());
  return out;
}

int32_t vWordView::caretOffset() const {
  vParagraph* p = line();
  if (!p || anchor.getParagraph() != p) return 0;
  vElement* e = anchor.getElement();
  if (!e) return 0;
  const int32_t at = p->findChild(e);
  if (at < 0) return 0;
  // An element that is not text counts as 0 bytes, as in selectionRange and runAt. With runs of 4
  // and 3 bytes and the caret 2 bytes into the second, the offset is 4 + 2 = 6.
  const int32_t inside = std::min<int64_t>(anchor.getOffset(), e->isText() ? e->length() : 0);
  return p->charOffsetOf(e) + inside;
}

void vWordView::setCaretOffset(int32_t offset) {
  vParagraph* p = line();
  if (!p) return;
  clearSelection();
  anchor.reset();
  anchor.setParagraph(p);
  p->positionAtChar(&anchor, std::clamp(offset, 0, text().getLength()));
  updateCaret(false);
}

bool vWordView::selectionRange(int32_t& start, int32_t& end) const {
  vParagraph* p = line();
  start = end = -1;
  if (!p || !selectionPresent) return false;
  int32_t at = 0;
  for (int32_t i = 0; i < p->getChildCount(); ++i) {
    vElement* e = p->getChild(i);
    const int32_t n = e->isText() ? e->length() : 0;
    if (e->isText() && e->isSelected()) {
      auto* run = static_cast<vTextRun*>(e);
      // The first selected run sets the start and the last one the end. With runs of 4 and 3
      // bytes, selected from 2 to 4 and from 0 to 3, the range is 2 to 7.
      if (start < 0) start = at + int32_t(run->getSelStart());
      end = at + int32_t(run->getSelEnd());
    }
    at += n;
  }
  return start >= 0 && end > start;
}

void vWordView::setText(const char* t) {
  words.clearKnown();
  std::string value(t ? t : "");
  // The closing blank puts the end of the text behind the last word, so a caret there is not at a
  // word's end and the word does not count as being typed. Null or empty text becomes one blank.
  if (value.empty() || value.back() != ' ') value += ' ';
  clearPages();
  anchor.reset();
  hotLink.reset();
  selectionPresent = 0;
  paragraphs.deleteAll();
  documentWidth = documentHeight = 0;
  scrollX = scrollY = 0;
  auto* p = new vParagraph(baseStyle(), alignLeft, 0);
  p->setIndent(2);
  p->addText(value.c_str(), nullptr, 0, nullptr);
  addParagraph(p, true);
  anchor.setParagraph(p);
  p->positionAtChar(&anchor, int32_t(value.size()));
  selectAll();
  updateScrollBars();
  if (host) host->invalidate(nullptr, true);
}

const std::vector<vTypedWord>& vWordView::check(const vPrmList* answer, vString* typing,
                                                std::vector<vString>* lookup) {
  // The answer goes in before the split, so this same pass already colours by it.
  if (answer) words.addAnswer(*answer);
  if (!line()) {
    words.anyFound = 0;
    shown.clear();
    if (typing) typing->assign("");
    return shown;
  }
  shown = words.check(text().c_str(), caretOffset(), typing, lookup);
  rebuildRuns();
  return shown;
}

void vWordView::rebuildRuns() {
  vParagraph* p = line();
  if (!p) return;
  // Text, caret and selection are all worked out from the present runs, so they must be read
  // before deleteChildren removes them.
  const vString all = text();
  const char* t = all.c_str();
  const int32_t size = all.getLength();
  const int32_t caret = caretOffset();
  int32_t selStart = 0, selEnd = 0;
  const bool selected = selectionRange(selStart, selEnd);

  anchor.reset();
  hotLink.reset();
  selectionPresent = 0;
  p->deleteChildren();
  vParagraphStyle* style = p->getStyle();
  const vColour plain = style ? style->color() : vViewEnv().windowText;
  const vFont* font = style ? style->font(0) : nullptr;
  auto add = [&](int32_t from, int32_t to, vColour colour, bool struck) {
    if (to <= from) return;
    auto* run = new vTextRun(std::string(t + from, size_t(to - from)).c_str(),
                             struck && style ? style->font(attrStrike) : font, colour);
    if (struck) run->setAttributes(attrStrike);
    p->addChild(run);
  };
  int32_t at = 0;
  // Gaps stay plain and empty ranges make no run. For two known words in "дом кот " the runs are 0
  // to 3 known, 3 to 4 plain, 4 to 7 known and 7 to 8 plain.
  for (const vTypedWord& piece : shown) {
    add(at, piece.start, plain, false);
    vColour colour = plain;
    if (piece.colour == wcKnown)
      colour = knownColour;
    else if (piece.colour == wcUnknown)
      colour = unknownColour;
    else if (piece.colour == wcOverLimit)
      colour = greyColour;
    add(piece.start, piece.start + piece.length, colour, piece.colour == wcOverLimit);
    at = piece.start + piece.length;
  }
  add(at, size, plain, false);

  anchor.setParagraph(p);
  p->positionAtChar(&anchor, std::min(caret, size));
  remeasure(p);
  if (selected) {
    vTextPos a, b;
    a.setParagraph(p);
    b.setParagraph(p);
    p->positionAtChar(&a, selStart);
    p->positionAtChar(&b, std::min(selEnd, size));
    // A selection that reaches the end of the text is tied to the end of the last run rather than
    // to the place positionAtChar picks.
    if (selEnd >= size && p->getChildCount() > 0) {
      vElement* last = p->getChild(p->getChildCount() - 1);
      b.set(last, uint32_t(last->length()));
    }
    setSelection(a, b);
  }
  updateScrollBars();
  updateCaret(false);
  if (host) host->invalidate(nullptr, true);
}

void vWordView::replaceRange(int32_t start, int32_t end, const std::string& insert, int32_t caret) {
  vParagraph* p = line();
  if (!p) return;
  std::string value(text().c_str());
  start = std::clamp<int32_t>(start, 0, int32_t(value.size()));
  // The end is held at or behind the clamped start, so a reversed range such as 5 to 2 becomes an
  // insertion at 5 and the length below cannot go negative.
  end = std::clamp<int32_t>(end, start, int32_t(value.size()));
  value.replace(size_t(start), size_t(end - start), insert);
  // One undo step: the line as it was, the caret where it stood.
  recordUndo(undoChanged, p, &anchor);
  anchor.reset();
  hotLink.reset();
  selectionPresent = 0;
  p->deleteChildren();
  if (!value.empty()) p->addText(value.c_str(), nullptr, 0, nullptr);
  anchor.setParagraph(p);
  p->positionAtChar(&anchor, std::clamp<int32_t>(caret, 0, int32_t(value.size())));
  remeasure(p);
  updateScrollBars();
  updateCaret(true);
  if (host) host->invalidate(nullptr, true);
}

void vWordView::insertWord(const vString& word) {
  const int32_t caret = caretOffset();
  int32_t start = caret, end = caret;
  // A piece touching the caret at either edge is replaced whole; with none, the word goes in at
  // the caret. In "дом ко" with the caret at 6 the piece is 4 to 6, so кот gives "дом кот " and
  // the caret lands at 4 + 3 + 1 = 8.
  for (const vTypedWord& piece : shown)
    if (caret >= piece.start && caret <= piece.start + piece.length) {
      start = piece.start;
      end = piece.start + piece.length;
    }
  replaceRange(start, end, std::string(word.c_str()) + " ", start + word.getLength() + 1);
  // Marked as known, the word needs no lookup at the next check.
  words.addKnown(word, 1);
}

bool vWordView::copyWords() {
  int32_t start = 0, end = 0;
  if (!selectionRange(start, end)) return false;
  const std::string all(text().c_str());
  const std::string part = all.substr(size_t(start), size_t(end - start));
  return vClipboardFormats::put({{clipText, vClipboardFormats::blockOf(clipText, part)}});
}

bool vWordView::canPasteWords() {
  return vClipboardFormats::has(clipText);
}

bool vWordView::pasteWords() {
  std::string pasted;
  if (!line() || !vClipboardFormats::get(clipText, pasted)) return false;
  const size_t zero = pasted.find('\0');
  if (zero != std::string::npos) pasted.resize(zero);
  // Line breaks and tabs become blanks, as the editor holds one paragraph; the first half of a CR
  // LF pair is skipped so that the pair gives one blank, not two.
  std::string flat;
  for (size_t i = 0; i < pasted.size(); ++i) {
    const char c = pasted[i];
    if (c == '\r' && i + 1 < pasted.size() && pasted[i + 1] == '\n') continue; // one blank
    flat += c == '\r' || c == '\n' || c == '\t' ? ' ' : c;
  }
  pasted.swap(flat);
  while (!pasted.empty() && pasted.back() == ' ') pasted.pop_back();
  int32_t start = 0, end = 0;
  if (!selectionRange(start, end)) start = end = caretOffset();
  // Room for the pasted words and the blank behind them.
  const int32_t room = maxText - (text().getLength() - (end - start)) - 1;
  bool cut = false;
  if (int32_t(pasted.size()) > room) {
    cut = true;
    pasted.resize(size_t(std::max(room, 0)));
    // A word cut in two is left out whole.
    const size_t blank = pasted.find_last_of(' ');
    pasted.resize(blank == std::string::npos ? 0 : blank);
    while (!pasted.empty() && pasted.back() == ' ') pasted.pop_back();
  }
  if (pasted.empty()) {
    if (cut && onTooLong) onTooLong(true);
    return true;
  }
  // The pasted words and the blank behind them go back as one step.
  undoList.beginGroup();
  replaceRange(start, end, pasted, start + int32_t(pasted.size()));
  // replaceRange does not call onEdited, so typing the blank is what reports the paste, once for
  // both edits. The byte kept free in room lets this blank pass the length test in typeChar.
  typeChar(' ', 0);
  undoList.endGroup();
  if (cut && onTooLong) onTooLong(true);
  return true;
}

vPoint vWordView::wordPoint() {
  vParagraph* p = line();
  if (!p) return {};
  const int32_t caret = caretOffset();
  int32_t start = caret;
  // With the caret at the end of a piece the point belongs to the piece's start: for a piece from
  // 4 to 6 and the caret at 6 it is taken at 4. Elsewhere the caret's own place is used.
  for (const vTypedWord& piece : shown)
    if (caret == piece.start + piece.length) start = piece.start;
  vTextPos pos;
  pos.setParagraph(p);
  p->positionAtChar(&pos, start);
  vRect r;
  const int32_t h = p->caretPoint(r, clientSize().width, pos, getDC());
  return {r.left - scrollX, r.top + p->getTop() - scrollY + std::max(h, 0)};
}

bool vWordView::runAt(int32_t n, vColour& colour, bool& struck) const {
  vParagraph* p = line();
  if (!p) return false;
  int32_t at = 0;
  for (int32_t i = 0; i < p->getChildCount(); ++i) {
    vElement* e = p->getChild(i);
    const int32_t len = e->isText() ? e->length() : 0;
    // A run owns its first byte but not the one after its last, so an offset at the end of the
    // text finds nothing and leaves colour and struck untouched.
    if (e->getType() == etText && n >= at && n < at + len) {
      auto* run = static_cast<vTextRun*>(e);
      colour = run->getColor(0);
      struck = (run->getAttributes() & attrStrike) != 0;
      return true;
    }
    at += len;
  }
  return false;
}

bool vWordView::typeChar(uint32_t ch, int32_t mode, bool shift) {
  if (ch == 13 || ch == 10) {
    // The editor stays one paragraph.
    if (onEnter) onEnter();
    return true;
  }
  int32_t start = 0, end = 0;
  const bool replaces = selectionRange(start, end) && end > start;
  // Only printable characters are stopped at the limit. Control characters such as backspace still
  // pass, so a full line can be shortened, and so does a character typed over a selection, which
  // frees at least the byte it needs.
  if (ch >= 32 && ch != 127 && !replaces && text().getLength() >= maxText) {
    if (onTooLong) onTooLong(false);
    return false;
  }
  const bool taken = vView::typeChar(ch, mode, shift);
  if (taken && onEdited) onEdited();
  return taken;
}
