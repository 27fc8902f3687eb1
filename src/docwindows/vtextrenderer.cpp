/*
 * Builds the paragraphs of a text, its contents or a card field, from answer items as they arrive
 * or from a whole stream, and works hits, back links and a printed contents into them.
 * onAnswerItem hands each item to the handler of the renderer's kind; a null item ends the answer.
 * While collecting is set, the paragraphs before the first one with an anchor count as the
 * contents block: a text withholds them, a contents shows just them. A place to open at, the first
 * hit or pendingAnchor, keeps layoutEagerly on until it is reached or the text ends. The withheld
 * entries serve markHeadings, which marks the headings of a text read from a stream, and
 * preparePrint.
 */
#include "docwindows/vtextrenderer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "connect/vanswerroutines.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "docwindows/vdocstyles.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "foundation/vcodepage.h"
#include "foundation/vstream.h"
#include "searchcore/vslncore.h"
#include "storage/vsscheme.h"
#include "view/vhtmlreader.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vtable.h"
#include "view/vtextrun.h"
#include "view/vviewsettings.h"

namespace {

constexpr int32_t kIconSide = 16;
constexpr int32_t kEntryIndent = 20;
// Back links: the longest part of a document's name shown, and how many
// paragraphs after a line's own one are searched for a heading.
constexpr int32_t kNameShown = 80;
constexpr int32_t kHeadingReach = 10;
// Most back-link records an answer may hold (the count comes from outside).
constexpr uint32_t kMaxBackLinks = 100000;

vString textOf(vElement* e) {
  vString t;
  e->getText(t, false);
  return t;
}

vString trimmed(const vString& s) {
  vString t(s);
  t.trim();
  return t;
}

// Whether one of the paragraph's anchors begins with the letter.
bool hasAnchorStarting(vParagraph* p, char letter) {
  for (vAnchor* a = p->nextAnchor(nullptr); a; a = p->nextAnchor(a))
    if (a->getName().c_str()[0] == letter) return true;
  return false;
}

// One back-link record of request 98, as read.
struct BackLink {
  uint32_t module = 0;
  uint32_t document = 0;
  int32_t line = 0;  // the line of the shown document (0 or less: the whole)
  int32_t there = 0; // the line of the linking document
  int32_t type = 0;
  vString name;
  uint32_t date = 0;
};

// False means that not even the count could be read. A list that breaks off still gives true with
// the records read so far, so the caller looks at the list and not at the result.
bool readBackLinks(const vPrm* item, std::vector<BackLink>& out) {
  if (!item || item->getType() != vPrm::typeBinary) return false;
  vMemStream bytes(1024, 1024);
  bytes.writeBlock(item->getData(), uint32_t(item->getSize()));
  bytes.seek(0);
  uint32_t count = 0;
  if (!bytes.readLong(count)) return false;
  for (uint32_t i = 0; i < count && i < kMaxBackLinks; ++i) {
    vsLinkRecordEx record;
    // A record that cannot be read is dropped; what follows it cannot be
    // found either.
    if (!record.get(&bytes)) break;
    BackLink b;
    b.module = record.getModule();
    b.document = record.getDocument();
    b.line = record.getLabel();
    b.there = record.getValue();
    b.type = record.getKind();
    b.name = record.getText();
    b.date = record.getDate().getSeconds();
    out.push_back(b);
  }
  return true;
}

// The line has to stay the first key: onLinkListAnswer relies on the records with a line of 0 or
// less standing in front, and searches the rest by line with lower_bound.
bool backLinkOrder(const BackLink& a, const BackLink& b) {
  if (a.line != b.line) return a.line < b.line;
  if (a.module != b.module) return a.module < b.module;
  if (a.date != b.date) return a.date < b.date;
  return a.document < b.document;
}

} // namespace

// A level set on the paragraph wins; otherwise the indent gives it, ten units a level and never
// below 1: an indent of 25 gives 2, an indent of 5 gives 1. Because of this fallback, code that
// changes the indent must ask for the level first.
int32_t vContentsLevelOf(const vParagraph* p) {
  if (p->getContentsLevel() > 0) return p->getContentsLevel();
  return std::max(1, p->getIndent() / 10);
}

bool vHasNamedAnchor(vParagraph* p) {
  return p->nextAnchor(nullptr) != nullptr;
}

// A null or empty type name gets the default wording. A name of 80 characters is shown whole; one
// of 81 is cut to its first 80 with "..." after them.
vString vBackLinkText(const char* typeName, const vString& documentName) {
  vString text(typeName && *typeName ? typeName : vToCp1251("упоминается в").c_str());
  text.append(" : ");
  if (documentName.getLength() > kNameShown) {
    text.append(documentName.c_str(), kNameShown);
    text.append("...");
  } else {
    text.append(documentName);
  }
  return text;
}

// ------------------------------------------------------------ construction

vTextRenderer::vTextRenderer(vRendererHost* h, vViewDescriptor* d, bool parsed)
    : vDescriptorRenderer(h, d), receivesParsed(parsed ? 1 : 0) {
  // Only a renderer that gets raw bytes needs a stream and reader of its own; cardFieldItem feeds
  // them. With parsed items the paragraphs come ready-made.
  if (!parsed) {
    ownStream = std::make_unique<vMemStream>(4096, 4096);
    vParagraphStyle* styles[7];
    vDocReaderStyles(styles);
    ownReader = std::make_unique<vHtmlReader>(ownStream.get(), styles, false);
  }
  if (auto* text = dynamic_cast<vModuleTextDescriptor*>(d)) {
    if (d->getParameters() && d->getParameters()->getCount() > 1)
      pendingAnchor = text->anchorName();
    vHitAnchor* hits = text->hitAnchor();
    // Layout runs ahead of the screen until the place to open at is reached.
    if (!pendingAnchor.isEmpty() || (hits && hits->hitCount != 0)) layoutEagerly = 1;
  }
  host->redraw(true);
}

vTextRenderer::vTextRenderer(vRendererHost* h, vViewDescriptor* d, vStream* text)
    : vDescriptorRenderer(h, d) {
  editable = kind != vkDocContents ? 1 : 0;
  contentsEditing = (kind == vkDocText || kind == vkDocContents) ? 1 : 0;
  buildFromStream(text);
}

// Each heading of the text gives one entry here and one pointer in withheld, in the same order, so
// an index means the same heading in both. The pointers are borrowed and hold only as long as the
// text keeps those paragraphs.
vTextRenderer::vTextRenderer(vRendererHost* h, vViewDescriptor* d, vTextRenderer& text)
    : vDescriptorRenderer(h, d) {
  withheld = std::make_unique<vElementList>(10, 100);
  withheldBorrowed = true;
  contentsEditing = 1;
  for (int32_t i = 0; i < text.paragraphCount(); ++i) {
    vParagraph* heading = text.paragraph(i);
    if (heading->getContentsLevel() == 0) continue;
    withheld->add(heading);
    auto* entry = new vParagraph(vDocStyle(3));
    vString target("#");
    if (vAnchor* a = heading->nextAnchor(nullptr)) target.append(a->getName());
    vIconElement* icon = entry->addIcon(vContentsIcon);
    icon->setSize(kIconSide, kIconSide);
    icon->setLink(new vLink(target.c_str(), 0));
    vString caption = trimmed(textOf(heading));
    entry->addText(caption.c_str(), nullptr, 0, nullptr);
    // The explicit level keeps vContentsLevelOf right for this entry: at level 3 the indent set
    // next is 60, which would read as level 6 on its own.
    entry->setContents(heading->getContentsLevel(), heading->isContentsHidden());
    entry->setIndent(heading->getContentsLevel() * kEntryIndent);
    if (heading->isContentsHidden()) entry->setColor(vViewEnv().window, 0, false);
    addParagraph(entry);
  }
  complete = 1;
  host->redraw(true);
}

vTextRenderer::~vTextRenderer() {
  // The headings of a contents built from a text belong to the text.
  if (withheldBorrowed && withheld)
    while (withheld->getCount() > 0) withheld->detach(withheld->getCount() - 1);
}

// ------------------------------------------------------------ answers

void vTextRenderer::onAnswerItem(const vPrm* item) {
  if (kind == vkDocText)
    textItem(item);
  else if (kind == vkDocContents)
    contentsItem(item);
  else if (kind >= vkCardFieldFirst && kind <= vkCardFieldLast)
    cardFieldItem(item);
}

// The list is made at the first paragraph held back, so a null withheld simply means there were
// none.
void vTextRenderer::withhold(vParagraph* p) {
  if (!withheld) withheld = std::make_unique<vElementList>(10, 100);
  withheld->add(p);
}

// A hit is known by its colour alone, with no second search for the words. Only the direct
// children are examined, just as in showFirstHit, so both agree on which paragraphs hold one.
bool vTextRenderer::holdsHit(vParagraph* p) const {
  auto* text = dynamic_cast<vModuleTextDescriptor*>(descriptor);
  vHitAnchor* hits = text ? text->hitAnchor() : nullptr;
  if (!hits || hits->hitCount == 0) return false;
  const vColour hit = vDocColour(vViewSettings::word);
  for (int32_t k = 0; k < p->getChildCount(); ++k) {
    vElement* e = p->getChild(k);
    if (e->getType() == etText && static_cast<vTextRun*>(e)->getColor(0) == hit) return true;
  }
  return false;
}

// The first paragraph with an anchor ends the contents block and is itself the first of the text.
// Each paragraph is handed on, to withheld or to the renderer, and addParagraph must come before
// the hit test because showFirstHit searches the renderer's own paragraphs.
void vTextRenderer::takeTextParagraph(vParagraph* p) {
  if (collecting) {
    if (!vHasNamedAnchor(p)) {
      withhold(p);
      return;
    }
    collecting = 0;
  }
  addParagraph(p);
  if (layoutEagerly && !hitShown && holdsHit(p)) {
    // The batch holding the first hit: the text opens there at once.
    hitShown = showFirstHit() ? 1 : 0;
    if (hitShown) layoutEagerly = 0;
  }
  if (!pendingAnchor.isEmpty()) {
    for (vAnchor* a = p->nextAnchor(nullptr); a; a = p->nextAnchor(a)) {
      if (a->getName() != pendingAnchor) continue;
      // Cleared at the first match, so a later paragraph with the same anchor does not move the
      // view again.
      pendingAnchor.clear();
      setScrollY(p->getTop());
      layoutEagerly = 0;
      host->redraw(true);
      break;
    }
  }
}

void vTextRenderer::textItem(const vPrm* item) {
  if (!item) {
    finishText();
    return;
  }
  // The items are object handles, apart from the one 0 that announces the tail. That 0 only sets
  // tailFollows; the item after it is then taken as a stream and not as a batch.
  if (item->getType() != vPrm::typeInt) return;
  if (item->getInt() == 0 && !tailFollows) {
    tailFollows = 1;
    return;
  }
  if (tailFollows) {
    // The document's embedded items, in the order of their placeholders;
    // kept as they were stored.
    std::unique_ptr<vMemStream> tail(vTakeObject<vMemStream>(item));
    tailFollows = 0;
    if (tail) {
      tail->seek(0);
      attachOleItems(tail.get());
    }
    return;
  }
  std::unique_ptr<vElementList> batch(vTakeObject<vElementList>(item));
  if (!batch) return;
  const int32_t n = batch->getCount();
  // The paragraphs now belong to the renderer or to withheld while the batch still points at them.
  // The detach loop below must empty it before it is destroyed, or they would be deleted while in
  // use.
  for (int32_t i = 0; i < n; ++i) takeTextParagraph(static_cast<vParagraph*>(batch->at(i)));
  while (batch->getCount() > 0) batch->detach(batch->getCount() - 1);
  host->scrollBarsChanged();
}

void vTextRenderer::finishText() {
  complete = 1;
  addBookmarkIcons();
  auto* text = dynamic_cast<vModuleTextDescriptor*>(descriptor);
  vHitAnchor* hits = text ? text->hitAnchor() : nullptr;
  // The first hit may still be unshown here, for instance when the pending anchor was reached
  // first and switched layoutEagerly off. With hits present the view ends at the hit and not at
  // the anchor's absence.
  if (hits && hits->hitCount != 0) {
    if (!hitShown) showFirstHit();
  } else if (!pendingAnchor.isEmpty()) {
    // An anchor no paragraph carries: the text stays at its top.
    pendingAnchor.clear();
    host->redraw(false);
  }
  // The page ends marked when the settings show pages (not in a text being
  // edited: the marks would become part of it).
  if (kind == vkDocText && theViewSettings && theViewSettings->showPages && !host->isEditing())
    setPageMode(true);
  layoutEagerly = 0;
}

void vTextRenderer::contentsItem(const vPrm* item) {
  if (!item) {
    complete = 1;
    return;
  }
  std::unique_ptr<vElementList> batch(vTakeObject<vElementList>(item));
  if (!batch) return;
  // Everything after the contents block is not wanted: deleted with the list.
  if (!collecting) return;
  while (batch->getCount() > 0) {
    // Each paragraph is owned here from the moment it leaves the batch, so every continue below
    // deletes it. Once an anchor ends the block, the loop goes on only to drain the rest this way.
    std::unique_ptr<vParagraph> p(static_cast<vParagraph*>(batch->detach(0)));
    if (p->getChildCount() == 0) continue;
    if (collecting && vHasNamedAnchor(p.get())) collecting = 0;
    if (!collecting) continue;
    // Read before setIndent changes what it may be derived from: an indent of 30 means level 3 and
    // becomes 60, which would read as 6.
    const int32_t level = vContentsLevelOf(p.get());
    // An entry learns that it has children only from its successor. With levels 1, 2, 2 the first
    // 2 marks the 1 before it, and the second 2 marks nothing since its neighbour is not lower.
    if (paragraphCount() > 0) {
      vParagraph* last = paragraph(paragraphCount() - 1);
      if (vTreeItemElement* t = last->treeItem(); t && t->getLevel() < level)
        t->setHasChildren(true);
    }
    p->setIndent(level * kEntryIndent);
    auto* tree = new vTreeItemElement(level);
    tree->setExpanded(level == 1);
    p->insertChild(tree, 0);
    auto* icon = new vIconElement(vContentsIcon, kIconSide, kIconSide);
    p->insertChild(icon, 1);
    addParagraph(p.release());
  }
  host->scrollBarsChanged();
}

void vTextRenderer::cardFieldItem(const vPrm* item) {
  if (!item) {
    complete = 1;
    // The reader goes before the stream it reads from. With both gone, a late item is ignored by
    // the test below.
    ownReader.reset();
    ownStream.reset();
    return;
  }
  if (item->getType() != vPrm::typeBinary || !ownStream || !ownReader) return;
  // The new bytes go to the end, then the position returns to where the reader stopped, so a
  // paragraph cut between two items is read on without loss.
  const int32_t at = ownStream->getPosition();
  ownStream->seek(0, 2);
  ownStream->writeBlock(item->getData(), uint32_t(item->getSize()));
  ownStream->seek(at, 0);
  int32_t status = 0;
  while (vParagraph* p = ownReader->next(status)) addParagraph(p);
  // Running out of bytes is normal between items; the state is cleared so that reading can go on
  // with the next one.
  if (ownReader->isEndOfFile()) ownReader->clearError();
  host->scrollBarsChanged();
}

// ------------------------------------------------------------ anchors and hits

bool vTextRenderer::gotoAnchor(const char* name) {
  // False also covers an anchor that is merely noted for later. A new name replaces one still
  // pending, and in a text finishText drops a name that never arrived.
  if (vDescriptorRenderer::gotoAnchor(name)) return true;
  // Not there yet: taken when it arrives.
  if (!complete && name && *name) {
    pendingAnchor.assign(name);
    layoutEagerly = 1;
  }
  return false;
}

bool vTextRenderer::showFirstHit() {
  const vColour hit = vDocColour(vViewSettings::word);
  for (int32_t i = 0; i < paragraphCount(); ++i) {
    vParagraph* p = paragraph(i);
    for (int32_t k = 0; k < p->getChildCount(); ++k) {
      vElement* e = p->getChild(k);
      if (e->getType() != etText || static_cast<vTextRun*>(e)->getColor(0) != hit) continue;
      // The offset is taken before markRange touches the runs, and the selection below goes by
      // offsets: with start 12 and length 5, each text run beginning at 12 to 16 is selected,
      // however many runs the hit now has.
      const int32_t start = p->charOffsetOf(e);
      p->markRange(start, textOf(e).getLength(), true, nullptr);
      // The hit is also the selection (copying takes it).
      const int32_t length = textOf(e).getLength();
      for (int32_t j = 0; j < p->getChildCount(); ++j)
        if (vElement* m = p->getChild(j); m->getType() == etText) {
          const int32_t at = p->charOffsetOf(m);
          if (at >= start && at < start + length) m->select(0, uint32_t(textOf(m).getLength()));
        }
      // The layout has to reach this paragraph, with its marks, before getTop gives a position
      // worth scrolling to.
      layoutThrough(i);
      relayoutFrom(i);
      setScrollY(p->getTop());
      // F3 goes on after it.
      setLastFindStart(imagePosition(i, start));
      setNextFindPosition(getLastFindStart() + 1);
      host->redraw(true);
      return true;
    }
  }
  return false;
}

// ------------------------------------------------------------ back links

void vTextRenderer::onLinkListAnswer(const vPrm* item) {
  // The end of the answer needs no work, as the lines are inserted when the list itself comes.
  if (!item) return;
  setBackLinksRequested(true);
  std::vector<BackLink> links;
  readBackLinks(item, links);
  if (links.empty()) return;
  std::sort(links.begin(), links.end(), backLinkOrder);

  vsLinkTypeList* types = module ? module->getLinkTypes() : nullptr;
  auto make = [&](const BackLink& b) {
    auto* p = new vParagraph(vDocStyle(1));
    p->setColor(vViewEnv().buttonFace, 0, false);
    vIconElement* icon = p->addIcon(iconNone);
    icon->setSize(kIconSide, kIconSide);
    p->addText(" ", nullptr, 0, nullptr);
    const char* typeName = types ? types->getName(b.type, true) : nullptr;
    const vString text = vBackLinkText(typeName, b.name);
    auto* target = new vString;
    target->format("/%u/%u#l%d?l%d", unsigned(b.module), unsigned(b.document), int(b.there),
                   int(b.there));
    vTextRun* run = p->addText(text.c_str(), target, 0, nullptr);
    // The tip carries the full name, since vBackLinkText may have cut it.
    if (run && run->getLink()) run->getLink()->setTip(b.name.c_str());
    return p;
  };

  // 1. The whole-document links, at the top, each linking document once.
  size_t first = 0;
  int32_t top = 0;
  while (first < links.size() && links[first].line <= 0) {
    const BackLink& b = links[first];
    insertParagraph(make(b), top++);
    size_t k = first + 1;
    // After an erase the next record slides into place k, so k moves on only when nothing was
    // removed.
    for (; k < links.size() && links[k].line <= 0;)
      if (links[k].document == b.document)
        links.erase(links.begin() + long(k));
      else
        ++k;
    ++first;
  }
  // 2. The line links, at their line anchors.
  const auto lineBegin = links.begin() + long(first);
  // Starting at top passes over the whole-document lines just inserted.
  for (int32_t i = top; i < paragraphCount(); ++i) {
    vParagraph* p = paragraph(i);
    for (vAnchor* a = p->nextAnchor(nullptr); a; a = p->nextAnchor(a)) {
      const char* name = a->getName().c_str();
      if (name[0] != 'l') continue;
      // "l25" gives 25. A name with no number after the letter gives 0, which matches nothing
      // because the remaining records all have lines above 0.
      const int32_t line = std::atoi(name + 1);
      BackLink key;
      key.line = line;
      auto it =
          std::lower_bound(lineBegin, links.end(), key,
                           [](const BackLink& x, const BackLink& y) { return x.line < y.line; });
      for (; it != links.end() && it->line == line; ++it) {
        std::unique_ptr<vParagraph> made(make(*it));
        // Without a heading near, the line goes just below the anchor's paragraph; otherwise just
        // before the heading. With the anchor at 7 and a heading at 9 it is inserted at 9 and the
        // heading moves to 10.
        int32_t place = i + 1;
        for (int32_t h = i; h <= i + kHeadingReach && h < paragraphCount(); ++h)
          if (hasAnchorStarting(paragraph(h), 'h')) {
            place = h;
            break;
          }
        // A line with the same text as the paragraph just above its place is not repeated; made
        // deletes it. Before a heading, that paragraph is the line inserted last.
        if (place > 0 && textOf(paragraph(place - 1)) == textOf(made.get())) continue;
        insertParagraph(made.release(), place);
        // Happens when the examined paragraph is itself the heading: inserted at 7, the line
        // pushes it to 8, and i must follow or the loop would lose it.
        if (place <= i) ++i;
      }
      // The examined paragraph may have moved: go on from its new place.
      p = paragraph(i);
    }
  }
  setScrollY(scrollY);
  // The inserted lines move the page ends.
  if (isPageMode()) setPageMode(true);
  host->redraw(true);
}

// ------------------------------------------------------------ printing

void vTextRenderer::preparePrint(bool selectionOnly) {
  // A preamble that is already filled is kept, so repeated calls do not add the contents twice.
  // Printing a selection, or anything but a text, gets none.
  if (preamble.getCount() > 0 || selectionOnly || kind != vkDocText) return;
  // The withheld contents block is preferred. A text built from a stream has dropped its own, so
  // there the paragraphs marked by markHeadings serve instead.
  const bool fromWithheld = withheld && withheld->getCount() > 0;
  const int32_t n = fromWithheld ? withheld->getCount() : paragraphCount();
  vDrawContext* dc = host->drawContext();
  const vColour ink = vViewEnv().windowText;
  for (int32_t i = 0; i < n; ++i) {
    auto* source = static_cast<vParagraph*>(fromWithheld ? withheld->at(i) : paragraph(i));
    int32_t depth = source->getContentsLevel();
    if (!fromWithheld && depth == 0) continue;
    if (depth == 0) depth = vContentsLevelOf(source);
    vString line;
    // Depth is shown by leading non-breaking spaces (0xA0 in code page 1251): none for level 1,
    // two for level 3.
    line.padRight(std::max(0, depth - 1), char(0xA0));
    line.append(trimmed(textOf(source)));
    auto* table = new vTable(vDocStyle(3));
    table->setWidthPercentage(100);
    auto* left = new vTableCell(vDocStyle(3), nullptr);
    left->setWidthPercentage(90);
    left->addChild(new vTextRun(line.c_str(), vDocStyle(3)->font(0), ink));
    table->addCell(left, 1, 1, 1);
    auto* right = new vTableCell(vDocStyle(4), nullptr);
    right->setWidthPercentage(10);
    right->addChild(new vTextRun("     ", vDocStyle(3)->font(0), ink));
    table->addCell(right, 1, 1, 1);
    // The name of the place the entry leads to, which becomes the anchor of the left cell: the
    // first child's link target without its first character ("#h12" gives "h12"), or else the
    // paragraph's first anchor.
    vString tip;
    if (source->getChildCount() > 0 && source->getChild(0)->getLink())
      tip.assign(source->getChild(0)->getLink()->getTarget().c_str() + 1);
    else if (vAnchor* a = source->nextAnchor(nullptr))
      tip = a->getName();
    if (!tip.isEmpty()) left->addAnchor(tip.c_str());
    // The rows are not among the renderer's paragraphs, so they are measured and laid out here, to
    // the width of the window's client area.
    table->measure(dc, nullptr);
    table->setLayoutWidth(host->clientWidth());
    table->layout(dc, nullptr);
    preamble.add(table);
  }
  if (preamble.getCount() == 0) return;
  // The closing page break and the title are added only when there are rows. The title is inserted
  // at 0 last, giving the order title, rows, page break.
  auto* end = new vParagraph(vDocStyle(3));
  end->addPageBreak();
  preamble.add(end);
  auto* title = new vParagraph(vDocStyle(0));
  title->addText(vToCp1251("Содержание").c_str(), nullptr, 0, nullptr);
  title->addLineBreak();
  title->addLineBreak();
  preamble.insert(title, 0);
}

// ------------------------------------------------------------ from a stream

void vTextRenderer::buildFromStream(vStream* text) {
  // The whole text is at hand, so nothing stays pending. Card fields have no contents block and
  // switch collecting off, otherwise their paragraphs before an anchor would be treated as one.
  complete = 1;
  if (kind >= vkCardFieldFirst) collecting = 0;
  if (text) {
    text->seek(0, 0);
    withheld = std::make_unique<vElementList>(10, 100);
    vParagraphStyle* styles[7];
    vDocReaderStyles(styles);
    vHtmlReader reader(text, styles, false);
    int32_t status = 0;
    bool ole = false, markers = false, ended = true;
    while (vParagraph* raw = reader.next(status)) {
      std::unique_ptr<vParagraph> p(raw);
      if (collecting) {
        // The first anchor ends the block. A contents has all its entries then and stops reading,
        // and p deletes the anchored paragraph; a text goes on and adds it.
        if (vHasNamedAnchor(p.get())) {
          collecting = 0;
          if (kind == vkDocContents) {
            ended = false;
            break;
          }
        } else if (kind == vkDocText) {
          withheld->add(p.release());
          continue;
        }
      }
      if (kind == vkDocContents) {
        if (p->getChildCount() == 0) continue;
        auto* icon = new vIconElement(vContentsIcon, kIconSide, kIconSide);
        p->insertChild(icon, 0);
        p->setIndent(vContentsLevelOf(p.get()) * kEntryIndent);
      } else {
        // Keeps the greatest number used after the first letter of an anchor name, whatever that
        // letter is: "l25" and "h7" leave 25.
        for (vAnchor* a = p->nextAnchor(nullptr); a; a = p->nextAnchor(a))
          highestAnchor = std::max(highestAnchor, std::atoi(a->getName().c_str() + 1));
        ole = ole || p->nextOle(nullptr) != nullptr;
        markers = markers || p->nextOfType(nullptr, etFieldAnchor) != nullptr;
      }
      addParagraph(p.release());
    }
    // Needs both the finished paragraphs, where the anchors are looked up, and the withheld
    // entries, so it stands between the reading loop and the reset.
    markHeadings();
    withheld.reset();
    // What follows the text in the stream is its tail.
    if (ole && ended) attachOleItems(text);
    if (markers) fillFieldMarkers();
  }
  // A null stream, or one that yields nothing, still leaves one empty paragraph.
  if (paragraphCount() == 0) addParagraph(new vParagraph(vDocStyle(3)));
}

// Carries the levels of the withheld contents entries over to the text's paragraphs. An entry
// without a link to a "#" target, or whose anchor no paragraph has, is passed over.
void vTextRenderer::markHeadings() {
  if (!withheld) return;
  int32_t from = 0;
  for (int32_t w = 0; w < withheld->getCount(); ++w) {
    auto* entry = static_cast<vParagraph*>(withheld->at(w));
    // The next withheld paragraph whose first child links to an anchor.
    if (entry->getChildCount() == 0) continue;
    vElement* lead = nullptr;
    for (int32_t k = 0; k < entry->getChildCount() && !lead; ++k)
      if (entry->getChild(k)->getLink()) lead = entry->getChild(k);
    if (!lead) continue;
    const vString target = lead->getLink()->getTarget();
    if (target.c_str()[0] != '#') continue;
    const vString anchor(target.c_str() + 1);
    const vString caption = trimmed(textOf(entry));
    const int32_t level = vContentsLevelOf(entry);
    const int32_t at = findAnchor(anchor.c_str());
    if (at < 0) continue;
    // The heading may run over several paragraphs: joined while the joined
    // text is the entry's beginning.
    vString joined;
    int32_t last = at;
    // For the entry "Part 1 General" and paragraphs "Part 1" and "General", the first is a
    // beginning of the caption and is marked; "Part 1 " plus "General" then equals it, so the
    // second is marked and the loop ends. A paragraph that does not fit stops the joining
    // unmarked.
    for (int32_t i = at; i < paragraphCount(); ++i) {
      vString next = joined;
      next.append(trimmed(textOf(paragraph(i))));
      if (std::strncmp(caption.c_str(), next.c_str(), size_t(next.getLength())) != 0) break;
      // Only the first paragraph is the visible heading; those continuing it get the same level
      // but are flagged hidden, which the contents built from this text copies.
      paragraph(i)->setContents(level, i != at);
      last = i;
      if (next == caption) break;
      next.append(" ");
      joined = next;
    }
    from = last + 1;
  }
  (void)from;
}
