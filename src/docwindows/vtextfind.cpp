/*
 * Searches the text through a flat image of it, the paragraphs one after another with CR LF behind
 * each, and maps the hits back to paragraph and offset. Searching forward and replacing mark hits
 * from within the finder's callback, while searching backward collects them all first and then
 * picks one. The renderer keeps the paragraph lengths of the image, the place where the next
 * search begins and the start of the last hit between calls. The image must be written before
 * positions are computed or the finder runs, since that refreshes the lengths.
 */
#include "docwindows/vtextfind.h"

#include <algorithm>
#include <cstring>

#include "connect/vshellhooks.h"
#include "docwindows/vdescriptorrenderer.h"
#include "foundation/vcodepage.h"
#include "foundation/vstatus.h"
#include "foundation/vstream.h"
#include "searchcore/vswordindex.h"
#include "view/vparagraph.h"

// These texts pass through vToCp1251 before they are shown.
const char* const vAskFromStartText =
    "Слово(словосочетание) не найдено.\nПоискать от начала документа ?";
const char* const vAskFromEndText =
    "Слово(словосочетание) не найдено.\nПоискать от конца документа ?";

namespace {

constexpr uint32_t kIconQuestion = 0x20;

// Letters and digits of code page 1251.
bool isWordByte(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0xC0 ||
         c == 0xA8 || c == 0xB8;
}

int32_t textLengthOf(vParagraph* p) {
  vString t;
  p->getText(t, false);
  return t.getLength();
}

// The character offset of a paragraph's selection start (or end).
int32_t selectionOffset(vParagraph* p, bool start) {
  vTextPos pos;
  p->selectionBoundary(&pos, start);
  // Without a boundary element the selection counts as the whole paragraph, from 0 to its text
  // length.
  if (!pos.getElement()) return start ? 0 : textLengthOf(p);
  return p->charOffsetOf(pos.getElement()) + int32_t(pos.getOffset());
}

} // namespace

vTextFindState::vTextFindState() {
  // Both search the open text and the whole document.
  find.view = 0;
  replace.view = 0;
}

vString vWordNotFoundText(const vString& words) {
  vString text;
  text.format(vToCp1251("Слово(словосочетание) \"%s\" не найдено.").c_str(), words.c_str());
  return text;
}

vString vJoinedWords(const vWordListCondition& condition) {
  vString all;
  for (int32_t i = 0; i < condition.wordCount(); ++i) {
    if (i) all.append(" ");
    all.append(condition.wordText(i));
  }
  return all;
}

// The word-forms option set here goes to the finder only; vAddConditionWords tests the condition's
// own options.
int32_t vTextFinderOptions(const vWordListCondition& condition) {
  int32_t options = condition.options | vsFinder::fPlainText;
  if (condition.wordCount() > 0) options |= vsFinder::fWordForms;
  return options;
}

void vAddConditionWords(vsFinder& finder, const vWordListCondition& condition) {
  for (int32_t i = 0; i < condition.wordCount(); ++i) {
    // Trailing asterisks are cut, and a word of asterisks alone is dropped. The finder can thus
    // end up with no words, which the searches test through getCount().
    std::string word = condition.wordText(i).c_str();
    while (!word.empty() && word.back() == '*') word.pop_back();
    if (word.empty()) continue;
    // Words of up to three characters are searched as typed. Longer ones are put in upper case for
    // wordStem, and stay so when it gives no stem or an empty one.
    if ((condition.options & vsFinder::fWordForms) && word.size() > 3) {
      for (char& c : word) c = char(vCharUpper(uint8_t(c)));
      if (char* stem = wordStem(word.c_str())) {
        if (*stem) word = stem;
        // The stem belongs to this function; its text has been copied into the word before it is
        // freed.
        vFree(stem);
      }
    }
    finder.addWord(word.c_str());
  }
}

// ------------------------------------------------------------ finders

vTextSelectFinder::vTextSelectFinder(vDescriptorRenderer* r, int32_t options, int32_t distance,
                                     const vString* text, int32_t end)
    : vsFinder(options, distance), renderer(r), replacement(text), endPosition(end) {}

void vTextSelectFinder::onFinish(vArray* missing) {
  delete missing;
}

// Takes ownership of the fragment. The result 1 lets the search go on, 0 stops it: a find stops at
// its first mark, a replacement goes on to the end of its range.
int32_t vTextSelectFinder::onFragment(vsHitFragment* fragment) {
  std::unique_ptr<vsHitFragment> hit(fragment);
  if (hit->positions.empty()) return 1;
  const int32_t first = hit->positions[0];
  // Places before the search's start, or up to the place marked last, are
  // passed over (the running offset moves them as the replacements did).
  const int32_t next = renderer->getNextFindPosition();
  // The image holds the text from before the replacements, but the next position counts in the
  // changed text, so the hit is shifted first. If "ab" at 10 became "abcd", the offset is 2, the
  // next position 11, and a hit at 20 is compared as 22.
  if (next != 0 && first + offset < next) return 1;
  // The end was computed from the unchanged image, so here the hit is compared without the offset.
  // A hit reaching beyond the end is not replaced.
  if (replacement && endPosition != 0 && first + hit->lengths[0] > endPosition) return 0;
  renderer->selectHits(*hit, replacement, offset);
  ++count;
  if (!replacement) return 0;
  // Grows by the difference in length, and is negative when the replacement is shorter.
  offset += replacement->getLength() - hit->lengths[0];
  return 1;
}

vTextCollectFinder::~vTextCollectFinder() {
  for (vsHitFragment* h : hits) delete h;
}

void vTextCollectFinder::onFinish(vArray* missing) {
  delete missing;
}

// Keeps the fragments until the destructor deletes them. Empty ones are dropped here, so
// positions[0] may be read from every kept hit.
int32_t vTextCollectFinder::onFragment(vsHitFragment* fragment) {
  if (fragment->positions.empty())
    delete fragment;
  else
    hits.push_back(fragment);
  return 1;
}

// ------------------------------------------------------------ the image

void vDescriptorRenderer::writeTextImage(vStream& out) {
  const int32_t n = paragraphCount();
  // The lengths and the walk belong together: selectHits goes on from the saved paragraph and its
  // base, which mean nothing once the lengths are new.
  imageLengths.assign(size_t(n), 0);
  walkParagraph = 0;
  walkBase = 0;
  vString t;
  for (int32_t i = 0; i < n; ++i) {
    paragraph(i)->getText(t, false);
    imageLengths[size_t(i)] = t.getLength();
    if (t.getLength()) out.writeBlock(t.c_str(), uint32_t(t.getLength()));
    // Written after an empty paragraph too; it is the 2 added per paragraph in imagePosition and
    // selectHits. The paragraphs "abc", "" and "de" begin at 0, 5 and 7.
    out.writeBlock("\r\n", 2);
  }
}

// An index equal to the paragraph count gives the size of the image, which findPreviousInText
// relies on for a caret in the last paragraph. The saved lengths serve while their number fits the
// paragraphs; otherwise each text is measured.
int32_t vDescriptorRenderer::imagePosition(int32_t index, int32_t offset) const {
  int32_t at = 0;
  for (int32_t i = 0; i < index && i < paragraphCount(); ++i)
    at += (size_t(i) < imageLengths.size() && int32_t(imageLengths.size()) == paragraphCount()
               ? imageLengths[size_t(i)]
               : textLengthOf(paragraph(i))) +
          2;
  return at + offset;
}

namespace {

// The paragraph at the top of the visible part.
int32_t topVisibleParagraph(vDescriptorRenderer& r) {
  for (int32_t i = 0; i < r.paragraphCount(); ++i) {
    vParagraph* p = r.paragraph(i);
    // The first paragraph whose lower edge lies below the scroll position, so one that is partly
    // scrolled out still counts.
    if (p->getTop() + p->getHeight() > r.getScrollY()) return i;
  }
  return 0;
}

void clearAllSelections(vDescriptorRenderer& r) {
  for (int32_t i = 0; i < r.paragraphCount(); ++i) r.paragraph(i)->clearSelection();
}

} // namespace

// ------------------------------------------------------------ marking

void vDescriptorRenderer::selectHits(const vsHitFragment& hit, const vString* replacement,
                                     int32_t offset) {
  const int32_t n = paragraphCount();
  // Lengths whose number does not match the paragraphs are measured anew, and the walk restarts
  // with them.
  if (int32_t(imageLengths.size()) != n) {
    imageLengths.assign(size_t(n), 0);
    for (int32_t i = 0; i < n; ++i) imageLengths[size_t(i)] = textLengthOf(paragraph(i));
    walkParagraph = 0;
    walkBase = 0;
  }
  const bool editing = host->isEditing();
  int32_t last = -1;
  for (size_t j = 0; j < hit.positions.size() && j < hit.lengths.size(); ++j) {
    const int32_t target = hit.positions[j] + offset;
    int32_t length = hit.lengths[j];
    // The walk goes on from the paragraph of the last place (places come in
    // image order), or starts again at the top.
    if (target < walkBase) {
      walkParagraph = 0;
      walkBase = 0;
    }
    // With lengths 3, 0 and 2 a target of 7 passes the bases 0 and 5 and stops in paragraph 2 at
    // base 7, offset 0.
    while (walkParagraph < n && target >= walkBase + imageLengths[size_t(walkParagraph)] + 2) {
      walkBase += imageLengths[size_t(walkParagraph)] + 2;
      ++walkParagraph;
    }
    if (walkParagraph >= n) break;
    const int32_t index = walkParagraph;
    vParagraph* p = paragraph(index);
    const int32_t at = target - walkBase;
    if (replacement) {
      // The host is told before the text changes, while the paragraph is still the old one.
      host->paragraphWillChange(index);
      p->markRange(at, length, false, replacement->c_str());
      // Keeps the saved lengths equal to the changed text, so that later targets, shifted by the
      // running offset, land in the right paragraph.
      imageLengths[size_t(index)] += replacement->getLength() - length;
      // replaceFrom is -1 outside a batch, when the paragraph is laid out at once, and -2 in a
      // batch that has changed nothing yet. From then on it is the lowest changed index, from
      // which replaceInText lays out.
      if (replaceFrom == -1) {
        layoutThrough(index);
        relayoutParagraph(index);
      } else if (replaceFrom == -2 || index < replaceFrom) {
        replaceFrom = index;
      }
    } else {
      // A word found by its beginning (or stem) is marked to its end.
      vString t;
      p->getText(t, false);
      while (at + length < t.getLength() && isWordByte(uint8_t(t.c_str()[at + length]))) ++length;
      // A read-only text colours the found words; both kinds select them
      // (the copy takes them).
      layoutThrough(index);
      if (!editing) p->markRange(at, length, true, nullptr);
      // The line of the place, within the paragraph.
      const int32_t y = p->markRange(at, length, false, nullptr);
      relayoutParagraph(index);
      // Only the first place of a fragment sets the caret and the scroll position, so the view
      // doesn't jump along its words.
      if (j == 0) {
        lastFindStart = target;
        if (editing && !caretPlaced) {
          host->placeCaret(index, at);
          caretPlaced = 1;
        }
        setScrollY(std::max<int32_t>(0, p->getTop() + y - host->clientHeight() / 2));
      }
    }
    last = target;
  }
  // One past the start of the last place, so the next search passes over that place. The result is
  // at least 1, which leaves 0 to mean a search from the beginning.
  if (last >= 0) nextFindPosition = last + 1;
  if (replaceFrom == -1) host->redraw(true);
}

// ------------------------------------------------------------ searching

bool vDescriptorRenderer::findNextInText(const vWordListCondition& condition,
                                         int32_t continueSearch, int32_t wordsToMatch) {
  clearAllSelections(*this);
  caretPlaced = 0;
  vTextSelectFinder finder(this, vTextFinderOptions(condition), condition.distance, nullptr, 0);
  vAddConditionWords(finder, condition);
  const bool editing = host->isEditing();
  int32_t start = -1;
  // Outside editing, or without a usable caret paragraph, the search starts at the paragraph on
  // top of the window.
  if (!editing || !host->caretParagraph(start) || start < 0 || start >= paragraphCount())
    start = topVisibleParagraph(*this);
  vMemStream image(4096, 4096);
  if (!editing)
    for (int32_t i = 0; i < paragraphCount(); ++i) paragraph(i)->clearHighlights(false);
  writeTextImage(image);
  // Needs the lengths just written by writeTextImage. A continued search keeps the position that
  // selectHits left.
  if (!continueSearch) nextFindPosition = imagePosition(start, 0);
  const int32_t kept = nextFindPosition;
  const int32_t size = int32_t(image.getSize());
  bool found = false;
  if (finder.getCount() > 0) {
    image.seek(0);
    finder.find(&image, size, 0, 0, wordsToMatch);
    found = finder.marked() > 0;
    // A start of 0 has already covered the whole text, so the question is asked only after a later
    // start.
    if (!found && kept != 0 &&
        host->messageBox(vToCp1251(vAskFromStartText).c_str(), vMbYesNo | kIconQuestion) ==
            vIdYes) {
      image.seek(0);
      // With 0 onFragment passes over nothing, so the second run takes the first hit of the text.
      nextFindPosition = 0;
      finder.find(&image, size, 0, 0, wordsToMatch);
      found = finder.marked() > 0;
    }
  } else {
    nextFindPosition = 0;
  }
  // When the user declines the question the position is still not 0, so no second message follows.
  // It appears after a search from the beginning, or when there were no words to search.
  if (!found && (nextFindPosition == 0 || finder.getCount() == 0)) {
    nextFindPosition = 0;
    host->redraw(false);
    host->messageBox(vWordNotFoundText(vJoinedWords(condition)).c_str(), vMbIconInformation);
  }
  if (!(condition.view & 1)) host->focusWordBox(vJoinedWords(condition));
  return found;
}

bool vDescriptorRenderer::findPreviousInText(const vWordListCondition& condition) {
  clearAllSelections(*this);
  caretPlaced = 0;
  vTextCollectFinder finder(vTextFinderOptions(condition), condition.distance);
  vAddConditionWords(finder, condition);
  const bool editing = host->isEditing();
  vMemStream image(4096, 4096);
  if (!editing)
    for (int32_t i = 0; i < paragraphCount(); ++i) paragraph(i)->clearHighlights(false);
  writeTextImage(image);
  const int32_t size = int32_t(image.getSize());
  // Before the place marked last; with none, from the caret's paragraph
  // (its end) or from the end of the text.
  int32_t limit = size;
  bool fromEnd = true;
  int32_t caret = -1;
  // After an earlier mark the search continues before that mark's first place, not before the
  // caret.
  if (nextFindPosition != 0 && lastFindStart >= 0) {
    limit = lastFindStart;
    fromEnd = false;
  } else if (editing && host->caretParagraph(caret) && caret >= 0 && caret < paragraphCount()) {
    // The start of the following paragraph, so hits in the caret's own paragraph count. In the
    // last paragraph this is the image size, and the search already runs from the end.
    limit = imagePosition(caret + 1, 0);
    fromEnd = limit >= size;
  }
  if (finder.getCount() > 0) {
    image.seek(0);
    finder.find(&image, size, 0, 0, -1);
  }
  const vsHitFragment* chosen = nullptr;
  // The finder runs forward, so the last hit that starts below the limit is the nearest one before
  // it: hits at 5, 40 and 90 with limit 60 give 40.
  for (const vsHitFragment* h : finder.hits)
    if (h->positions[0] < limit) chosen = h;
  if (!chosen && !fromEnd && !finder.hits.empty() &&
      host->messageBox(vToCp1251(vAskFromEndText).c_str(), vMbYesNo | kIconQuestion) == vIdYes)
    chosen = finder.hits.back();
  if (chosen) {
    selectHits(*chosen, nullptr, 0);
  } else if (fromEnd || finder.hits.empty()) {
    // Forgets the last mark, so the next search backward starts from the caret or the end again.
    nextFindPosition = 0;
    lastFindStart = -1;
    host->redraw(false);
    host->messageBox(vWordNotFoundText(vJoinedWords(condition)).c_str(), vMbIconInformation);
  }
  if (!(condition.view & 1)) host->focusWordBox(vJoinedWords(condition));
  return chosen != nullptr;
}

int32_t vDescriptorRenderer::replaceInText(const vWordListCondition& findCondition,
                                           const vWordListCondition& replaceCondition) {
  const bool inSelection = replaceCondition.view == 1;
  // Skipped for a replacement within the selection, because its range is still to be read from the
  // paragraphs.
  if (!inSelection) clearAllSelections(*this);
  vMemStream image(4096, 4096);
  writeTextImage(image);
  nextFindPosition = 0;
  int32_t end = 0;
  if (inSelection) {
    // The selection's exact range: from its first character to its last.
    int32_t first = -1, last = -1;
    // Takes the first unbroken run of selected paragraphs; a selected one after a gap is not
    // included.
    for (int32_t i = 0; i < paragraphCount(); ++i) {
      if (!paragraph(i)->isSelected()) {
        if (first >= 0) break;
        continue;
      }
      if (first < 0) first = i;
      last = i;
    }
    if (first < 0) return 0;
    // onFragment passes over hits that start before this position, and the end stops those that
    // reach past the selection.
    nextFindPosition = imagePosition(first, selectionOffset(paragraph(first), true));
    end = imagePosition(last, selectionOffset(paragraph(last), false));
    // A selection starting at the very top still limits the start.
    if (end == 0) return 0;
  }
  const vString findText = vJoinedWords(findCondition);
  const vString replacement = vJoinedWords(replaceCondition);
  vTextSelectFinder finder(this, findCondition.options | vsFinder::fPlainText, 0, &replacement,
                           end);
  // The joined words go in as one search text, so each hit is replaced as a whole.
  if (!findText.isEmpty()) finder.addWord(findText.c_str());
  replaceFrom = -2; // batch: the paragraphs are laid out once at the end
  if (finder.getCount() > 0) {
    image.seek(0);
    finder.find(&image, int32_t(image.getSize()), 0, 0, -1);
  }
  const int32_t from = replaceFrom;
  // Back to -1 before the layout, so that later marks are laid out and drawn at once again.
  replaceFrom = -1;
  if (from >= 0) {
    layoutThrough(std::min(from, paragraphCount() - 1));
    relayoutFrom(from);
    host->scrollBarsChanged();
  }
  host->redraw(true);
  if (finder.replaced() == 0)
    host->messageBox(vWordNotFoundText(findText).c_str(), vMbIconInformation);
  return finder.replaced();
}

// Puts the text in place of the first unbroken run of selected paragraphs; false when nothing is
// selected. The first paragraph receives the text and the others only lose their selected part, so
// none are joined: with "def" selected in "abcdef" and "gh" in "ghi", the text "X" gives "abcX"
// and "i".
bool vReplaceSelection(vDescriptorRenderer& r, const vString& text) {
  bool first = true;
  int32_t from = -1;
  for (int32_t i = 0; i < r.paragraphCount(); ++i) {
    vParagraph* p = r.paragraph(i);
    if (!p->isSelected()) {
      if (!first) break;
      continue;
    }
    // Both offsets must be read before clearSelection below, which removes the selection they come
    // from.
    const int32_t start = selectionOffset(p, true);
    const int32_t end = selectionOffset(p, false);
    r.getHost()->paragraphWillChange(i);
    p->clearSelection();
    p->markRange(start, end - start, false, first ? text.c_str() : "");
    if (from < 0) from = i;
    first = false;
  }
  if (from < 0) return false;
  // One layout from the first changed paragraph covers the later ones too.
  r.layoutThrough(from);
  r.relayoutFrom(from);
  r.getHost()->scrollBarsChanged();
  r.getHost()->redraw(true);
  return true;
}
