/*
 * Fetches a document's card and shows it as a table. The descriptor's show creates the renderer
 * and sends the request; each answer item with text goes through onAnswerItem to addCard, which
 * adds rows to the table. The closing null item moves the table into the pane and lays it out,
 * after which the renderer accepts no more cards. Until a reload or a release, later calls of show
 * reuse the filled renderer.
 */
#include "docwindows/vdoctextdescriptor.h"

#include <cstdlib>
#include <cstring>

#include "connect/vinfomodule.h"
#include "docwindows/vdocstyles.h"
#include "foundation/vdatetime.h"
#include "foundation/vstream.h"
#include "storage/vscardsections.h"
#include "storage/vsscheme.h"
#include "view/vparagraph.h"
#include "view/vtable.h"
#include "view/vtextrun.h"
#include "view/vviewsettings.h"

namespace {

// Fields below this id are the built-in ones no card table shows.
constexpr int32_t kFirstShownField = 6;
// The room between a card cell's border and its text, on either side.
constexpr int32_t kCardCellPadding = 10;

// Whether the whole text is a decimal number (a sign allowed).
bool readNumber(const vString& text, int32_t& n) {
  const char* s = text.c_str();
  if (!*s) return false;
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (end == s) return false;
  n = int32_t(v);
  return true;
}

} // namespace

// A dictionary takes precedence over the field type. With three entries "2" shows the second one,
// while "0" and "4" lie outside the range and are shown as stored. A date that cannot be parsed is
// also shown as stored.
vString vCardDisplayValue(const vString& value, int32_t fieldType,
                          const vArrayOf<vString>* dictionary) {
  if (dictionary) {
    int32_t n = 0;
    auto* d = const_cast<vArrayOf<vString>*>(dictionary);
    if (readNumber(value, n) && n >= 1 && n <= d->getCount()) return *d->item(n - 1);
    return value;
  }
  if (!value.isEmpty() && (fieldType == ftDate || fieldType == ftLongDate)) {
    vDate date;
    if (date.parse(value.c_str())) return date.formatDate();
  }
  return value;
}

// The result has at least one line. "A\r\nB" gives "A" and "B", and "A\r\n" gives "A" and an empty
// line; a CR or LF standing alone stays inside its piece.
std::vector<vString> vCardValueLines(const vString& shown) {
  std::vector<vString> lines;
  if (shown.isEmpty()) {
    lines.emplace_back("...");
    return lines;
  }
  const char* s = shown.c_str();
  for (;;) {
    const char* cut = std::strstr(s, "\r\n");
    vString piece;
    piece.assign(s, cut ? int32_t(cut - s) : int32_t(std::strlen(s)));
    lines.push_back(piece);
    if (!cut) break;
    s = cut + 2;
  }
  return lines;
}

// ------------------------------------------------------------ renderer

vCardRenderer::vCardRenderer(vRendererHost* h, vViewDescriptor* d)
    : vDescriptorRenderer(h, d), table(std::make_unique<vTable>(vDocStyle(5))) {
  table->setWidthPercentage(100);
}

vCardRenderer::~vCardRenderer() = default;

void vCardRenderer::layoutAll() {
  totalHeight = 0;
  widest = 0;
  // Raised only after a paragraph has been laid out, so it holds the number of finished paragraphs
  // throughout the loop.
  laidOut = 0;
  for (int32_t i = 0; i < paragraphCount(); ++i) {
    layoutOne(paragraph(i));
    laidOut = i + 1;
  }
}

void vCardRenderer::onAnswerItem(const vPrm* item) {
  if (item) {
    if (item->getType() == vPrm::typeText || item->getType() == vPrm::typeBinary) {
      const char* text = static_cast<const char*>(item->getData());
      int32_t length = item->getSize();
      // A text item's size counts its terminator.
      if (item->getType() == vPrm::typeText && length > 0) length = int32_t(std::strlen(text));
      if (text) addCard(text, length);
    }
    return;
  }
  // The table is gone after the first closing item, so a second one adds nothing to the pane.
  if (!table) return;
  addParagraph(new vParagraph(vDocStyle(3)));
  // Ownership passes to the pane here, and from now on cardTable() gives null and addCard returns
  // at once.
  addParagraph(table.release());
  addParagraph(new vParagraph(vDocStyle(3)));
  // Layout comes before the host is told, because the scroll bars depend on the new total height.
  layoutAll();
  host->scrollBarsChanged();
  host->redraw(true);
}

// Adds one row for each field shown. The row number lives in the renderer, so a second card would
// continue below the first. The template is the one the card names, else number 0 of the scheme;
// with no module, scheme or template no rows are added and the table stays as it was.
void vCardRenderer::addCard(const char* text, int32_t length) {
  if (!table) return;
  vMemStream bytes(1024, 1024);
  bytes.writeBlock(text, uint32_t(length));
  // The block has just been written, so the stream must go back to its start before the sections
  // are read from it.
  bytes.seek(0);
  std::unique_ptr<vsCardSections> card(vsCardSections::create(&bytes));
  const int32_t number = card->getInt("Template", "ID", 0);
  vsScheme* scheme = module ? module->getFullScheme() : nullptr;
  vsTemplate* form = scheme ? scheme->getTemplate(number) : nullptr;
  if (!form && scheme) form = scheme->getTemplate(0);
  if (!form) return;
  vParagraphStyle* style = vDocStyle(3);
  const vFont* font = style->font(0);
  const vColour ink = vViewEnv().windowText;
  // A cell's lines all start at one distance from its border: a field of
  // several values puts each on a line of its own, and the text style's
  // first-line indent would have moved the first alone.
  auto cell = [style] {
    auto* c = new vTableCell(style, nullptr);
    c->setFirstIndent(0);
    c->setIndent(2 * kCardCellPadding);
    return c;
  };
  for (int32_t f = 0; f < form->getCount(); ++f) {
    vsField* field = form->item(f);
    // Skipped fields do not advance the row, so the table has no gaps.
    if (field->getId() < kFirstShownField || field->getType() == ftArchive || !field->isVisible())
      continue;
    vTableCell* name = cell();
    name->addChild(new vTextRun(field->getName().c_str(), font, ink));
    table->addCell(name, row, 1, 1);
    vTableCell* values = cell();
    const char* section = field->getSection().c_str();
    // Values are numbered from 1: a count of 2 reads Value1 and Value2. A missing count is 0,
    // which leaves the field's name beside an empty cell.
    const int32_t count = card->getInt(section, "Count", 0);
    for (int32_t i = 1; i <= count; ++i) {
      vString key;
      key.format("Value%d", int(i));
      const vString stored = card->getString(section, key.c_str(), "");
      // Breaks go between values here and between the lines of one value below, never before the
      // first. The values "A\r\nB" and "" thus show as three lines: A, B and "...".
      if (i > 1) values->addChild(new vLineBreak(font, ink));
      const vString shown = vCardDisplayValue(stored, field->getType(), field->getDictionary());
      bool firstLine = true;
      for (const vString& line : vCardValueLines(shown)) {
        if (!firstLine) values->addChild(new vLineBreak(font, ink));
        firstLine = false;
        values->addChild(new vTextRun(line.c_str(), font, ink));
      }
    }
    table->addCell(values, row, 1, 1);
    ++row;
  }
}

// ------------------------------------------------------------ descriptor

vDocTextDescriptor::vDocTextDescriptor(vInfoModule* m, uint8_t k, vPrmList* list)
    : vViewDescriptor(m, k, list) {}

// The renderer is not copied: the new descriptor starts without one, and its first show sends a
// request of its own.
vDocTextDescriptor::vDocTextDescriptor(const vViewDescriptor& other) : vViewDescriptor(other) {}

vDocTextDescriptor::~vDocTextDescriptor() = default;

bool vDocTextDescriptor::readsCode(uint8_t code) const {
  return code == kind && (code == vkDocCard || code == vkDocLinks || code == vkDocLinksWithSelf);
}

// A reload drops the old renderer with its table, so the card is requested afresh. Otherwise an
// existing renderer is only moved to the new host and nothing is sent.
void vDocTextDescriptor::show(vRendererHost* host, bool reload) {
  if (reload) card.reset();
  if (!card) {
    // The renderer is stored before the request goes out, so renderer() can already supply it when
    // answers arrive.
    card = std::make_unique<vCardRenderer>(host, this);
    requestWithParams(host->answerTarget(), 1);
  } else {
    card->setHost(host);
  }
  host->scrollBarsChanged();
}
