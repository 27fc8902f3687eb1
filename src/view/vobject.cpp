/*
 * Implements the paragraph elements that stand for an object: how they are measured, painted,
 * stepped through by the caret, marked as deleted and copied. Draw methods paint at the pen's
 * place and, page breaks and hidden field markers aside, move pen->left past the element so the
 * next one follows. A reference string decides where content comes from: moduleReference tells a
 * file stored with a module, fetched through a window of the view, from a local path. An
 * attachment runs from open, by way of a loader window if its file is not at hand, to openNow; a
 * picture runs from loadOrRequest to loadFile or to the view's loader. Sizes include a border, one
 * pixel a side for icons and two for embedded items, attachments and pictures, which constructors
 * and clones have to keep in step.
 */
#include "view/vobject.h"
#include "view/vview.h"
#include "view/vviewdocument.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/vbarename.h"
#include "foundation/vbytes.h"
#include "foundation/vcodepage.h"
#include "foundation/vfilestream.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "view/vviewsettings.h"

namespace {

// The missing-picture icon is shrunk into a small picture's place down to
// this side; a place smaller still shows the background alone.
constexpr int32_t kSmallestIcon = 12;

// A null font falls back to a default log font. It is static because the function returns a
// reference, which has to outlive the call.
const vLogFont& logFontOf(const vFont* f) {
  static const vLogFont none;
  return f ? f->getLogFont() : none;
}

// The icon rectangle of an element: the pen's place inset by one pixel.
vRect insetRect(const vRect& pen, int32_t w, int32_t h) {
  // An 18 x 18 element at left 10 gives an icon from 11 to 27, which is 16 pixels and needs no
  // stretching.
  return {pen.left + 1, pen.top + 1, pen.left + w - 1, pen.top + h - 1};
}

vRect elementRect(const vRect& pen, int32_t w, int32_t h) {
  return {pen.left, pen.top, pen.left + w, pen.top + h};
}

// There is no guard against small rectangles: a 4 x 4 one deflated by 2 is empty.
vRect deflated(const vRect& r, int32_t by) {
  return {r.left + by, r.top + by, r.right - by, r.bottom - by};
}

// The first "/" token of a reference ("/" number "/" name) and the second.
bool slashTokens(const vString& reference, vString& first, vString& second) {
  // The tokens are read from a copy because the cursor belongs to the string and the reference is
  // const. A missing second token is cleared, so nothing the caller had in it survives.
  vString r(reference);
  r.setCursor(0);
  if (!r.nextToken(first, "/")) return false;
  if (!r.nextToken(second, "/")) second.clear();
  return true;
}

// Whether a reference names a file stored with a module: "/" number "/"
// name. On this system an absolute local path also starts with "/"; its
// first part is then no number.
bool moduleReference(const vString& reference, vString& first, vString& second) {
  // "/12/a.doc" passes with "12" and "a.doc"; "/home/a.doc" fails at the "h". The outputs may be
  // filled even when the result is false, so callers must test it first.
  if (reference.c_str()[0] != '/' || !slashTokens(reference, first, second)) return false;
  for (const char* c = first.c_str(); *c; ++c)
    if (*c < '0' || *c > '9') return false;
  return true;
}

// The module's number of a reference, 0 for a local file.
int32_t moduleNumber(const vString& reference) {
  vString first, second;
  return moduleReference(reference, first, second) ? std::atoi(first.c_str()) : 0;
}

// The part of a path after its last separator, a drive "X:" skipped.
vString baseName(const vString& path) {
  // Both kinds of separator count, and the later one wins: "C:\docs/a.txt" gives "a.txt". Skipping
  // the drive makes "C:a.txt" give "a.txt" too. A path that ends in a separator gives an empty
  // name.
  const char* s = path.c_str();
  if (std::strlen(s) >= 2 && s[1] == ':') s += 2;
  const char* slash = std::strrchr(s, '/');
  const char* back = std::strrchr(s, '\\');
  const char* cut = std::max(slash ? slash + 1 : s, back ? back + 1 : s);
  return vString(cut);
}

// The index of the extension's dot in a name, or -1.
int32_t extensionDot(const vString& name) {
  // A dot in first place does not start an extension, so ".doc" gives -1 while "a.tar.gz" gives 5,
  // the last dot.
  const int32_t dot = name.findLastChar('.');
  return dot > 0 ? dot : -1;
}

// Seconds since 1901-01-01 of a file's modification time; 0 when it has none.
uint32_t fileTime1901(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0) return 0;
  // The constant is the 25202 days from 1901 to 1970 in seconds (25202 x 86400). The sum is made
  // in 64 bits and then cut to 32.
  return uint32_t(int64_t(st.st_mtime) + 2177452800LL);
}

// Right and bottom lie just outside the rectangle, hence the - 1: for 0, 0, 18, 18 the lines run
// at 0 and 17. Which of the two colours is darker makes the frame look raised or sunken.
void drawFrame(vDrawContext* dc, const vRect& r, vColour topLeft, vColour bottomRight) {
  dc->drawLine(r.left, r.bottom - 1, r.left, r.top, topLeft);
  dc->drawLine(r.left, r.top, r.right - 1, r.top, topLeft);
  dc->drawLine(r.right - 1, r.top, r.right - 1, r.bottom - 1, bottomRight);
  dc->drawLine(r.right - 1, r.bottom - 1, r.left, r.bottom - 1, bottomRight);
}

} // namespace

// The fill covers what is there, so it has to come before the object's own picture or lines.
void drawSelectionBackground(vDrawContext* dc, const vRect& rect, bool selected) {
  if (dc->isPrinter()) return;
  // A selected object stands on the selection's colour, as selected text
  // does: on the window-text colour (black) an insert's icon and name were
  // lost in a black box.
  dc->fillRect(rect, selected ? vViewEnv().highlight : vViewEnv().window);
}

// ---- vObjectElement ----

bool vObjectElement::moveCaret(uint32_t key, vTextPos* pos) {
  // Offsets are 0 before the object, 1 on it and 2 after it. At either end the move returns false
  // and leaves pos as it was.
  const uint32_t offset = pos->getOffset();
  switch (key) {
    case keyQuery:
      return offset < 2;
    case keyLeft:
      if (offset == 0) return false;
      pos->set(this, offset - 1);
      return true;
    case keyRight:
      if (offset >= 2) return false;
      pos->set(this, offset + 1);
      return true;
    default:
      return false;
  }
}

// Deleting clears the present mark, which makes length() 0. The element itself stays allocated;
// taking it out of its paragraph is left to others.
bool vObjectElement::deleteSelection() {
  if (!selected) return false;
  present = 0;
  return true;
}

// Character 0 means delete. Other characters are ignored, since an object holds no text, and the
// caret offset comes back unchanged.
uint32_t vObjectElement::editChar(char ch, uint32_t offset, vDrawContext*) {
  if (ch == 0) present = 0;
  return offset;
}

// ---- icons ----

vIconElement::vIconElement(vIcon icon, int32_t w, int32_t h, vElementType type)
    : vObjectElement(type, nullptr), icon(icon) {
  // The extra two pixels are the border that insetRect takes off again when drawing.
  setSize(w + 2, h + 2);
}

void vIconElement::draw(vDrawContext* dc, vRect* pen, bool) {
  drawIcon(dc, insetRect(*pen, width, height), icon);
  pen->left += width;
}

vElement* vIconElement::clone(bool) {
  // The constructor adds the border to the size it is given, so the copy is made with 0 x 0 and
  // then gets the finished size. Passing width and height would make each copy two pixels larger
  // than its source.
  auto* c = new vIconElement(icon, 0, 0);
  c->setSize(width, height);
  return c;
}

vElement* vIconElementEx::clone(bool) {
  auto* c = new vIconElementEx(icon, 0, 0);
  c->setSize(width, height);
  return c;
}

void vIconElementEx::drawFramed(vDrawContext* dc, vRect* pen, vColour topLeft,
                                vColour bottomRight) {
  // The rectangle is taken before draw, which moves the pen. The frame then falls on the one-pixel
  // border around the icon and covers none of it.
  const vRect covered = elementRect(*pen, width, height);
  draw(dc, pen, false);
  drawFrame(dc, covered, topLeft, bottomRight);
}

// Shadow at the upper left and highlight at the lower right make the button look pressed;
// drawRaised swaps the two.
void vIconElementEx::drawSunken(vDrawContext* dc, vRect* pen) {
  drawFramed(dc, pen, vViewEnv().buttonShadow, vViewEnv().buttonHighlight);
}

void vIconElementEx::drawRaised(vDrawContext* dc, vRect* pen) {
  drawFramed(dc, pen, vViewEnv().buttonHighlight, vViewEnv().buttonShadow);
}

// Both edges get the face colour, which paints over a raised or sunken frame drawn earlier at the
// same place.
void vIconElementEx::drawFlat(vDrawContext* dc, vRect* pen) {
  drawFramed(dc, pen, vViewEnv().buttonFace, vViewEnv().buttonFace);
}

vElement* vMarcerIconElement::clone(bool) {
  // The copy points to the same bookmark, which has to outlive whatever uses the pointer of either
  // icon.
  auto* c = new vMarcerIconElement(icon, 0, 0, bookmark);
  c->setSize(width, height);
  return c;
}

// ---- field markers ----

vFieldAnchor::vFieldAnchor(int32_t number)
    : vIconElement(iconFieldMarker, 0, 0, etFieldAnchor), fieldNumber(number) {
  // The base constructor has turned 0 x 0 into 2 x 2 by adding the border. Width has to be exactly
  // 0, because isVisible and draw take that as hidden.
  setSize(0, 0);
}

vFieldAnchor::~vFieldAnchor() = default;

void vFieldAnchor::setVisible(bool on) {
  // 18 is a 16-pixel icon plus the border of one pixel on each side.
  setSize(on ? 18 : 0, on ? 18 : 0);
}

void vFieldAnchor::setReplacement(vString* text) {
  // Text held from an earlier call is deleted here.
  replacement.reset(text);
}

void vFieldAnchor::draw(vDrawContext* dc, vRect* pen, bool) {
  // A hidden marker paints nothing and leaves the pen where it is, so the text around it closes
  // up.
  if (width == 0) return;
  drawSelectionBackground(dc, elementRect(*pen, width, height), selected != 0);
  drawIcon(dc, insetRect(*pen, width, height), icon);
  pen->left += width;
}

vElement* vFieldAnchor::clone(bool) {
  // The copy starts hidden whatever the original shows. It needs a replacement text of its own, as
  // each anchor deletes the one it holds.
  auto* c = new vFieldAnchor(fieldNumber);
  if (replacement) c->setReplacement(new vString(*replacement));
  return c;
}

// ---- tree items ----

vTreeItemElement::vTreeItemElement(int32_t level)
    : vIconElement(iconNone, 16, 16, etTreeItem), level(level) {}

// An item without children draws no box but still moves the pen by its width, so the texts of both
// kinds line up.
void vTreeItemElement::draw(vDrawContext* dc, vRect* pen, bool) {
  if (hasChildren)
    drawIcon(dc, insetRect(*pen, width, height), expanded ? expandedIcon : collapsedIcon);
  pen->left += width;
}

vElement* vTreeItemElement::clone(bool) {
  auto* c = new vTreeItemElement(level);
  c->hasChildren = hasChildren;
  c->expanded = expanded;
  return c;
}

// ---- rules ----

vRuleElement::vRuleElement(int32_t number, const vFont* font, vColour colour)
    : vObjectElement(etRule, nullptr), number(number), font(font), color(colour) {}

// The width of one blank stands until fitTo sets the width of the line. Height and ascent are
// those of a text line in this font, and the previous font is put back at the end.
void vRuleElement::measure(vDrawContext* dc) {
  const vLogFont previous = dc->selectFont(logFontOf(font));
  const vFontMetrics m = dc->fontMetrics();
  width = dc->textExtent(" ", 1);
  height = m.height + m.externalLeading;
  ascent = m.ascent;
  dc->selectFont(previous);
}

void vRuleElement::draw(vDrawContext* dc, vRect* pen, bool) {
  dc->setTextColour(color);
  // The background band is five pixels high and the groove in its lower part three. With pen->top
  // 100 and height 20, mid is 110, the band covers 108 to 112 and the groove 110 to 112.
  const int32_t h = height, mid = pen->top + h / 2;
  const vRect band{pen->left, mid - 2, pen->right, mid + 3};
  drawSelectionBackground(dc, band, selected != 0);
  drawFrame(dc, {pen->left, mid, pen->right, mid + 3}, vViewEnv().buttonShadow,
            vViewEnv().buttonFace);
  // The number starts 100 pixels left of the line's right end, over the groove. Taking the font's
  // ascent from the baseline gives the top of the text: baseline 15 and ascent 12 put it 3 pixels
  // below pen->top.
  if (number > 0) {
    char text[24];
    const int n = std::snprintf(text, sizeof text, " %lu ", static_cast<unsigned long>(number));
    const vLogFont previous = dc->selectFont(logFontOf(font));
    const int32_t ascentNow = dc->fontMetrics().ascent;
    dc->drawText(pen->right - 100, pen->top + baseline - ascentNow, text, n, vTextAlign::left);
    dc->selectFont(previous);
  }
  // The rule uses up the rest of its line, so no room is left for an element after it.
  pen->left = pen->right;
}

vElement* vRuleElement::clone(bool) {
  auto* c = new vRuleElement(number, font, color);
  c->setSize(width, height);
  return c;
}

// ---- page breaks ----

vPageBreak::vPageBreak(int32_t page, const vFont* font)
    : vElement(etPageBreak, nullptr), pageNumber(page), font(font), hard(0) {}

vPageBreak::vPageBreak(const vFont* font)
    : vElement(etPageBreak, nullptr), pageNumber(0), font(font), hard(1) {}

// A break takes no width in its line. Height and ascent both grow by one pixel, which makes room
// for the drawn line above the text and moves the baseline down with it.
void vPageBreak::measure(vDrawContext* dc) {
  const vLogFont previous = dc->selectFont(logFontOf(font));
  const vFontMetrics m = dc->fontMetrics();
  dc->selectFont(previous);
  width = 0;
  height = m.height + m.externalLeading + 1;
  ascent = m.ascent + 1;
}

void vPageBreak::draw(vDrawContext* dc, vRect* pen, bool) {
  // A soft break is a step: below what stands left of the pen, up, then above what follows. With
  // the pen at 50, 100, right edge 400 and height 20, it runs along y 119 to x 48, up to y 99 and
  // on to x 400. For a hard break t equals b, which flattens the step into one line at half
  // height, here y 109. The pen is not moved.
  const int32_t l = pen->left;
  int32_t t = pen->top, b = pen->top + height;
  if (hard) t = b = pen->top + height / 2;
  const vColour black = 0;
  if (l != 0) dc->drawLine(0, b - 1, l - 2, b - 1, black);
  if (l != pen->right) {
    dc->drawLine(l - 2, b - 1, l - 2, t - 1, black);
    dc->drawLine(l - 2, t - 1, pen->right, t - 1, black);
  }
}

vElement* vPageBreak::clone(bool) {
  // Code that clones a run of elements has to expect null here.
  return hard ? new vPageBreak(font) : nullptr;
}

// ---- embedded items ----

bool vOleItem::readFrom(vStream* stream, uint32_t maxLength) {
  // The length is checked before memory is reserved for it, and zoom and data are set after the
  // last read has succeeded, which keeps the item unchanged on failure. The stream has moved on
  // even then. The header 64 00 00 00 03 00 00 00 means zoom 100 and three bytes of data.
  uint8_t head[8];
  if (!stream->readExact(head, 8)) return false;
  const uint32_t z = vGetLe32(head), n = vGetLe32(head + 4);
  if (n > maxLength) return false;
  std::vector<uint8_t> bytes(n);
  if (n && !stream->readExact(bytes.data(), n)) return false;
  zoom = int32_t(z);
  data.swap(bytes);
  return true;
}

// The order has to match readFrom: zoom, length, data. An item without data ends after its zero
// length.
bool vOleItem::writeTo(vStream* stream) const {
  return stream->writeInt(uint32_t(zoom)) && stream->writeInt(uint32_t(data.size())) &&
         (data.empty() || stream->writeBlock(data.data(), uint32_t(data.size())));
}

vOleElement::vOleElement(vOleItem* it) : vObjectElement(etOle, nullptr) {
  // 4 x 4 is the bare border with nothing inside; whoever makes the element sets the real size
  // afterwards, as clone does.
  setSize(4, 4);
  takeItem(it);
}

vOleElement::vOleElement(int32_t w, int32_t h) : vObjectElement(etOle, nullptr) {
  setSize(w + 4, h + 4);
}

vOleElement::~vOleElement() {
  // The item is already null when the document went first and called forgetItem. Otherwise an item
  // with a document has to be deleted through it, as the document owns it; a loose one is deleted
  // directly.
  if (!item) return;
  if (item->document)
    item->document->deleteItem(item);
  else
    delete item;
}

// An item held before is not released here, so callers have to let go of it first, as loadItem
// does.
void vOleElement::takeItem(vOleItem* it) {
  item = it;
  if (item) item->owner = this;
}

bool vOleElement::loadItem(vStream* stream, CViewDocument* document) {
  // Reading into a fresh item means that a failed read leaves the element with the item it had.
  auto it = std::make_unique<vOleItem>();
  if (!it->readFrom(stream)) return false;
  if (item) {
    // A second read replaces the first item.
    vOleItem* old = item;
    // The pointer is cleared before the old item is deleted, so the element does not point to a
    // dying item while the document works on it.
    item = nullptr;
    if (old->document)
      old->document->deleteItem(old);
    else
      delete old;
  }
  // With a document the item passes into its ownership; without one, release leaves it to this
  // element, whose destructor deletes it.
  takeItem(document ? document->adopt(std::move(it)) : it.release());
  return true;
}

void vOleElement::draw(vDrawContext* dc, vRect* pen, bool) {
  const vRect r = elementRect(*pen, width, height);
  drawSelectionBackground(dc, r, selected != 0);
  const vRect inner = deflated(r, 2);
  // The icon keeps its full 32 pixels, and the margin centres it up to a limit of 10: width 40
  // gives 4, width 100 gives 10 instead of 34. A place narrower than the icon gets no margin.
  const int32_t mx = width < vIconSide ? 0 : std::min(10, (width - vIconSide) / 2);
  const int32_t my = height < vIconSide ? 0 : std::min(10, (height - vIconSide) / 2);
  drawIcon(
      dc,
      {inner.left + mx, inner.top + my, inner.left + mx + vIconSide, inner.top + my + vIconSide},
      iconMissingObject);
  pen->left += width;
}

vElement* vOleElement::clone(bool) {
  if (item) {
    // The zoom and bytes are copied but not the owner, which takeItem sets to the new element.
    // Sharing one item would have both elements delete it.
    auto copy = std::make_unique<vOleItem>();
    copy->zoom = item->zoom;
    copy->data = item->data;
    CViewDocument* document = item->document;
    auto* c = new vOleElement(document ? document->adopt(std::move(copy)) : copy.release());
    c->setSize(width, height);
    return c;
  }
  // The constructor adds the 4 again, so the placeholder keeps its size.
  return new vOleElement(width - 4, height - 4);
}

// ---- attachments ----

vAttachElement::vAttachElement(const char* ref, const vFont* font, vColour colour, bool trusted)
    : vObjectElement(etAttach, nullptr),
      reference(ref),
      title(ref),
      font(font),
      color(colour),
      trusted(trusted ? 1 : 0) {
  vString first, second;
  // "/12/a.doc" gets the title "a.doc", and "/12" without a name gets "12". A local path gets its
  // last part as title and becomes the source at once, not owned, so the destructor leaves the
  // user's file alone.
  if (moduleReference(reference, first, second)) {
    title = second.isEmpty() ? first : second;
  } else {
    title = baseName(reference);
    setSource(reference.c_str(), false);
  }
  // The icon follows from the title's extension, so the title has to be settled first.
  icon = vIconForMimeType(vMimeTypeOf(title.c_str()));
  // This comes to 100 x 68 pixels: a row for the icon, one for the title, and the border.
  setSize(3 * vIconSide + 4, 2 * vIconSide + 4);
}

vAttachElement::~vAttachElement() {
  // A file is removed only if it was handed over with owns set.
  if (ownsFile && !filePath.isEmpty()) {
    ::chmod(filePath.c_str(), 0600);
    vRemoveFile(filePath.c_str());
  }
}

int32_t vAttachElement::number() const {
  return moduleNumber(reference);
}

vString vAttachElement::fileName() const {
  vString first, second;
  if (!moduleReference(reference, first, second)) return reference;
  return second.isEmpty() ? first : second;
}

void vAttachElement::rename(const char* text) {
  // The old extension is copied out before the title is overwritten. Title "a.doc" with text
  // "b.txt" becomes "b.doc", and with text "b" also "b.doc"; title "note" with text "b.txt"
  // becomes "b.txt".
  const int32_t dot = extensionDot(title);
  // A title without an extension has none to put back: the text keeps its
  // own (cutting it lost the text after its last dot on every reading).
  const vString extension(dot >= 0 ? title.c_str() + dot : "");
  title.assign(text);
  if (dot < 0) {
    // The icon is looked up again here because the text may bring a new extension. On the other
    // path the extension, and so the icon, stays the same.
    icon = vIconForMimeType(vMimeTypeOf(title.c_str()));
    return;
  }
  // A text that is only an extension (".doc") is replaced whole.
  const int32_t own = title.findLastChar('.');
  if (own >= 0) title.truncate(own);
  title.append(extension);
}

void vAttachElement::setSource(const char* path, bool owns) {
  filePath.assign(path);
  ownsFile = owns ? 1 : 0;
  // Path and ownership have to be set before this call, which reads both. Passing false records
  // the file's present time as the base for later checks without marking a change.
  refreshState(false);
}

void vAttachElement::refreshState(bool checkChanged) {
  // A stored attachment counts as changed when the time of its fetched file differs from the one
  // noted last; the new time is then the base for the next check. A local one is marked by any
  // check, without looking at the file. The mark is not taken back here.
  if (number() != 0) {
    if (filePath.isEmpty() || !ownsFile) return;
    if (!vFileExists(filePath.c_str())) return;
    const uint32_t t = fileTime1901(filePath.c_str());
    if (checkChanged && t != fileTime) changed = 1;
    fileTime = t;
  } else if (checkChanged) {
    changed = 1;
  }
}

const char* vAttachElement::choiceText() const {
  // The labels are static because the caller gets a pointer into them. A stored attachment is
  // offered as keep or replace, a local one as leave out or add, depending on the changed mark.
  static const std::string keep = vToCp1251("Не заменять"), keepNew = vToCp1251("Не добавлять"),
                           replace = vToCp1251("Заменить"), add = vToCp1251("Добавить");
  const bool stored = number() != 0;
  if (!changed) return stored ? keep.c_str() : keepNew.c_str();
  return stored ? replace.c_str() : add.c_str();
}

bool vAttachElement::isBody() const {
  const int32_t dot = extensionDot(title);
  // The comparison is exact in letter case, and a title of just ".BODY" does not count, since a
  // leading dot starts no extension.
  return dot >= 0 && std::strcmp(title.c_str() + dot + 1, "BODY") == 0;
}

void vAttachElement::makeBodyName() {
  if (isBody()) return;
  title.append(".BODY");
  // A stored reference is cut to its name: "/12/a.doc" becomes "a.doc". From then on number()
  // gives 0, as for a local attachment. A local reference stays the same.
  reference = fileName();
}

bool vAttachElement::open(vView* view, bool save) {
  if (isInert()) return false;
  saveMode = save ? 1 : 0;
  // Without a path the test below fails, so saving goes by way of the loader window.
  if (saveMode) filePath.clear();
  if (!filePath.isEmpty() && vFileExists(filePath.c_str())) return openNow();
  // The content has to be fetched first; the document window's loader opens
  // it when it has arrived. Without a view that makes one nothing happens.
  if (!loaderWindow) loaderWindow = view && view->createAttachmentWindow(this);
  // True here means that a loader window is at work, whether made now or by an earlier call. While
  // the flag is set no second window is made.
  return loaderWindow;
}

bool vAttachElement::openNow() {
  if (isInert() || filePath.isEmpty()) return false;
  bool ok = false;
  vViewEnvironment& env = vViewEnv();
  // Without an askSavePath in the environment, or when it returns false, nothing is copied and the
  // result is false.
  if (saveMode) {
    vString chosen;
    if (env.askSavePath && env.askSavePath(title.c_str(), chosen))
      ok = vCopyFile(filePath.c_str(), chosen.c_str());
  } else {
    // The application sees a private copy, never the stored file itself: a
    // folder of this user only (0700) holding the file (0600).
    vString folder = vGetProcessTempFolder();
    folder.append("attach-XXXXXX");
    // mkdtemp writes the unique letters over the X's in place, so it needs a buffer it may change.
    // It also creates the folder.
    std::string buffer(folder.c_str());
    if (::mkdtemp(buffer.data())) {
      // The title becomes the last part of a path and may come from a document. One that
      // vIsBareName rejects gives way to a fixed name, so the copy stays inside the new folder.
      const vString name = vIsBareName(title.c_str()) ? title : vString("attachment");
      vString copy(buffer.c_str());
      copy.append("/");
      copy.append(name);
      // The application is started only once the copy is complete and its mode is set. shownCopy
      // is noted before the start and so stays set even if that fails.
      if (vCopyFile(filePath.c_str(), copy.c_str()) && ::chmod(copy.c_str(), 0600) == 0) {
        shownCopy = copy;
        ok = env.launchFile && env.launchFile(copy.c_str());
      }
    }
    if (!ok && env.showError) {
      const std::string format = vToCp1251("Ошибка (код=%d) запуска просмотра для \"%s\"");
      char text[1024];
      // A long path is cut to fit the buffer.
      std::snprintf(text, sizeof text, format.c_str(), 0, filePath.c_str());
      env.showError(text);
    }
  }
  // The flag is cleared whether or not opening worked, so a later open can ask the view for a new
  // window.
  loaderWindow = false;
  return ok;
}

void vAttachElement::draw(vDrawContext* dc, vRect* pen, bool) {
  dc->setTextColour(color);
  const vLogFont previous = dc->selectFont(logFontOf(font));
  const vRect r = elementRect(*pen, width, height);
  drawSelectionBackground(dc, r, selected != 0);
  const vRect inner = deflated(r, 2);
  // The margin is counted from the inner edge: width 100 gives 34. In an element narrower than the
  // icon it is 0.
  const int32_t mx = std::max(0, (width - vIconSide) / 2);
  drawIcon(dc, {inner.left + mx, inner.top, inner.left + mx + vIconSide, inner.top + vIconSide},
           icon);
  // The title is measured in the element's own font, which is why that is selected before this. A
  // title wider than the element starts at the inner edge and runs on to the right.
  const int32_t extent = dc->textExtent(title.c_str(), title.getLength());
  const int32_t tx = std::max(0, (width - extent) / 2);
  dc->drawText(inner.left + tx, inner.top + vIconSide + 1, title.c_str(), title.getLength(),
               vTextAlign::left);
  dc->selectFont(previous);
  pen->left += width;
}

vElement* vAttachElement::clone(bool) {
  auto* c = new vAttachElement(reference.c_str(), font, color, trusted != 0);
  // The constructor has derived the title from the reference, so a changed title has to be put
  // back. The file of a fetched attachment is not taken over; otherwise two elements would remove
  // the same file.
  c->rename(title.c_str());
  c->saveMode = saveMode;
  return c;
}

// ---- pictures ----

vPictureElement::vPictureElement(const char* src, bool trusted)
    : vPictureElement(src, 0, 0, trusted) {
  setSize(4, 4);
}

vPictureElement::vPictureElement(const char* src, int32_t w, int32_t h, bool trusted)
    : vObjectElement(etPicture, nullptr), source(src), trusted(trusted ? 1 : 0) {
  // Unlike the icon constructors, this one takes w and h as the finished size, border included.
  setSize(w, h);
}

vPictureElement::vPictureElement(const vPictureElement& o)
    : vObjectElement(etPicture, o.link ? new vLink(*o.link) : nullptr),
      source(o.source),
      loaded(o.loaded),
      trusted(o.trusted) {
  setSize(o.width, o.height);
  picture.copyFrom(o.picture);
}

vPictureElement::~vPictureElement() {
  if (vPictureLoadWatcher* w = watcher) {
    // Watcher and loader are cleared before the call, so a watcher that calls back finds the load
    // already ended. The members still exist at this point.
    watcher = nullptr;
    loader = false;
    w->pictureGone(this);
  }
}

int32_t vPictureElement::pictureNumber() const {
  return moduleNumber(source);
}

vString vPictureElement::fileName() const {
  vString first, second;
  if (!slashTokens(source, first, second)) return vString();
  return second;
}

// The outcome is not returned; isMissing tells it afterwards.
void vPictureElement::loadOrRequest(vView* view) {
  // A module picture waits for the view's loader; without one it shows as
  // missing rather than pending for ever.
  if (pictureNumber() != 0)
    loader = view && view->createPictureWindow(this);
  else
    loadFile();
}

bool vPictureElement::loadFile() {
  // The check comes before the first access to the disk, so an untrusted local path is not even
  // probed.
  if (isInert()) return false;
  vFileStream in(-1, 65536);
  if (!in.openRead(source.c_str())) {
    // The name as written first, then a file whose name differs only in
    // letter case (documents name pictures regardless of case).
    vString found;
    if (!vFindPathNoCase(source.c_str(), found)) return false;
    // The same stream is used again, so the error of the failed first attempt has to be cleared.
    in.clearError();
    if (!in.openRead(found.c_str())) return false;
    // The real name is kept, so that copySourceTo later opens the same file.
    source = found;
  }
  picture.load(&in, vPicture::kindNone, true);
  if (picture.getKind() == vPicture::kindBmp && picture.getBits()) {
    // Documents hold pictures as JPEG or GIF only.
    in.close();
    // A GIF holds at most 256 colours, so an 8-bit bitmap fits one, while a 24-bit bitmap goes to
    // JPEG.
    const bool deep = picture.getColourBits() > 8;
    // A name of its own: a/x.bmp and b/x.bmp must not share a converted file.
    const vString converted = vMakeTempName(vGetProcessTempFolder().c_str(), deep ? "jpg" : "gif");
    vFileStream out(-1, 65536);
    if (out.openWrite(converted.c_str())) {
      const bool written = deep ? picture.writeJpeg(&out, 1, 75) : picture.writeGif(&out, 1, 256);
      out.close();
      // The source changes only when the converted file was written and can be opened again; the
      // picture is then reloaded from it, so what is shown matches what copySourceTo delivers. If
      // a step fails, the bitmap and its own path stay in use.
      if (written && in.openRead(converted.c_str())) {
        source = converted;
        picture.reset();
        picture.load(&in, vPicture::kindNone, true);
      }
    }
  }
  // The 4 is the border: 200 x 100 pixels give 204 x 104. Without pixels the old size stays, which
  // keeps the place in the text.
  if (picture.getBits()) setSize(picture.getWidth() + 4, picture.getHeight() + 4);
  in.close();
  // This marks the attempt as ended, even if no pixels came of it.
  loaded = 1;
  return picture.getBits() != nullptr;
}

bool vPictureElement::isMissing() const {
  // A picture without pixels is pending, not missing, while a loader is set and loaded is not.
  // Once loaded is set it counts as missing even if the loader flag is still on.
  return !picture.getBits() && (!loader || loaded);
}

vPictureElement* vPictureElement::findSameSource(const std::vector<vElement*>& list,
                                                 bool after) const {
  // Searching before this element ends with null on reaching it; searching after it skips
  // everything up to it. The sources have to match as strings, so two spellings of one path count
  // as different. If this element is not in the list, the search after it finds nothing.
  bool passed = false;
  for (vElement* e : list) {
    if (e == this) {
      if (!after) return nullptr;
      passed = true;
      continue;
    }
    if (after && !passed) continue;
    if (e->getType() == etPicture && static_cast<vPictureElement*>(e)->source == source)
      return static_cast<vPictureElement*>(e);
  }
  return nullptr;
}

bool vPictureElement::copySourceTo(vStream* stream) const {
  vFileStream in(-1, 65536);
  if (isInert() || !in.openRead(source.c_str())) return false;
  uint8_t buffer[65536];
  for (;;) {
    const uint32_t n = in.readBlock(buffer, sizeof buffer);
    if (n == 0) break;
    if (!stream->writeBlock(buffer, n)) return false;
    // A block shorter than the buffer is taken as the end of the file. An empty file gives true
    // with nothing written; a failed write returns false with the earlier blocks already in the
    // stream.
    if (n < sizeof buffer) break;
  }
  return true;
}

void vPictureElement::draw(vDrawContext* dc, vRect* pen, bool) {
  const vRect r = elementRect(*pen, width, height);
  // A picture without pixels (missing, or still being fetched) stands on the
  // page's own background with the missing-picture icon, never as a dark
  // box: the user sees where a picture belongs, not a hole.
  drawSelectionBackground(dc, r, selected != 0);
  const vRect inner = deflated(r, 2);
  // A picture drawn on a window plays its frames into that window.
  if (dc->window()) picture.setNotifyWindow(dc->window());
  // Without pixels this only remembers the place, which the picture's
  // arrival repaints.
  picture.draw(dc, inner, true, false);
  if (!picture.getBits()) {
    // The icon is a square in the upper left corner, as large as fits up to 32: an inner place of
    // 20 x 40 gives 20, and one of 10 x 40 gives 10, which is too small to draw.
    const int32_t side = std::min({vIconSide, inner.width(), inner.height()});
    if (side >= kSmallestIcon)
      drawIcon(dc, {inner.left, inner.top, inner.left + side, inner.top + side}, missingIcon);
  }
  pen->left += width;
}
