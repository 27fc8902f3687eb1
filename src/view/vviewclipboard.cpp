// The base view's copy and paste: what a copy puts on the clipboard (the
// stored-format fragment with its embedded items, RTF, plain text and the
// first picture, all at once), and how each clipboard kind is pasted back
// at the caret through insertParagraphs, one undo step. The best kind is
// the stored format, then a table's properties, then rich text (formatted
// text of other programs), then plain text.
//
// Pasted bytes come from other programs: they are capped in size
// (vClipboardFormats::kMostPaste), read by the stored-format reader with its
// own limits, and the pictures and attachments they name stay untrusted (no
// local file is read for them).
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/vfilestream.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "view/vclipboard.h"
#include "view/vhtmlreader.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vpicture.h"
#include "view/vrtfreader.h"
#include "view/vrtfwriter.h"
#include "view/vtable.h"
#include "view/vtextrun.h"
#include "view/vview.h"
#include "view/vviewsettings.h"
#include "view/vwriter.h"

namespace {

// Longest line of pasted plain text taken whole.
constexpr size_t kMostTextLine = 1 << 20;

// The styles of kinds 0, 1, 2, 3, 4, 6, 5, as the reader and the RTF writer
// take them; false without view settings.
bool readerStyles(vParagraphStyle* styles[7]) {
  if (!theViewSettings || !theViewSettings->styleOf(3)) return false;
  const uint32_t kinds[7] = {0, 1, 2, 3, 4, 6, 5};
  for (int i = 0; i < 7; ++i) styles[i] = theViewSettings->styleOf(kinds[i]);
  return true;
}

std::string contentOf(vMemStream& s) {
  const uint32_t n = s.getContentSize();
  std::string out(n, '\0');
  s.seek(0);
  if (n) s.readBlock(out.data(), n);
  return out;
}

std::unique_ptr<vMemStream> streamOf(const std::string& bytes) {
  auto s = std::make_unique<vMemStream>(4096, 4096);
  if (!bytes.empty()) s->writeBlock(bytes.data(), uint32_t(bytes.size()));
  s->seek(0);
  return s;
}

bool hasContent(vParagraph* p) {
  vString text;
  p->getText(text, false);
  if (!text.isEmpty()) return true;
  return p->nextOfType(nullptr, etFieldAnchor) || p->nextOfType(nullptr, etPicture);
}

vElement* lastChild(vParagraph* p) {
  return p->getChildCount() ? p->getChild(p->getChildCount() - 1) : nullptr;
}

} // namespace

// --------------------------------------------------------------------- copy

namespace {

// The blocks a copy of the given paragraphs puts on the clipboard; empty
// when they hold nothing worth copying.
std::vector<vClipItem> copyItems(std::vector<std::unique_ptr<vElement>>& copies) {
  std::vector<vClipItem> items;
  bool any = false;
  for (auto& c : copies) any = any || hasContent(static_cast<vParagraph*>(c.get()));
  if (!any) return items;
  // The stored-format fragment, then the embedded items in document order.
  {
    vMemStream out(4096, 4096);
    vHtmlWriter writer(&out);
    bool whole = true;
    for (auto& c : copies) {
      auto* p = static_cast<vParagraph*>(c.get());
      p->removeAnchors();
      if (!writer.writeParagraph(p)) {
        whole = false;
        break;
      }
    }
    if (whole && writer.endParagraph()) {
      out.seek(0, 2);
      for (auto& c : copies) {
        auto* p = static_cast<vParagraph*>(c.get());
        for (vElement* e = p->nextOle(nullptr); e; e = p->nextOle(e))
          if (vOleItem* item = static_cast<vOleElement*>(e)->getItem()) item->writeTo(&out);
      }
    }
    items.push_back({clipStored, vClipboardFormats::blockOf(clipStored, contentOf(out))});
  }
  vParagraphStyle* styles[7];
  if (readerStyles(styles)) {
    vMemStream out(4096, 4096);
    vRtfWriter writer(&out, styles);
    bool ok = writer.beginDocument();
    for (auto& c : copies) ok = ok && writer.writeParagraph(static_cast<vParagraph*>(c.get()));
    ok = ok && writer.endDocument();
    items.push_back({clipRtf, vClipboardFormats::blockOf(clipRtf, contentOf(out))});
  }
  {
    std::string text;
    for (auto& c : copies) {
      vString line;
      c->getText(line, false);
      text += line.c_str();
      text += "\r\n";
    }
    items.push_back({clipText, vClipboardFormats::blockOf(clipText, text)});
  }
  for (auto& c : copies) {
    auto* p = static_cast<vParagraph*>(c.get());
    vElement* e = p->nextPicture(nullptr);
    if (!e) continue;
    vMemStream out(4096, 4096);
    if (static_cast<vPictureElement*>(e)->getPicture().writeDib(&out))
      items.push_back({clipPicture, contentOf(out)});
    break;
  }
  return items;
}

} // namespace

// The selected part of every paragraph that holds one, bound and measured.
static std::vector<std::unique_ptr<vElement>> selectedCopies(vView& view, vDrawContext* dc) {
  std::vector<std::unique_ptr<vElement>> copies;
  for (int32_t i = 0; i < view.paragraphCount(); ++i) {
    vParagraph* p = view.paragraphAt(i);
    if (!p->isSelected()) continue;
    std::unique_ptr<vElement> c(p->clone(true));
    if (!c) continue;
    auto* cp = static_cast<vParagraph*>(c.get());
    cp->measure(dc, nullptr);
    cp->setLayoutWidth(640);
    cp->layout(dc, nullptr);
    copies.push_back(std::move(c));
  }
  return copies;
}

int32_t vView::copy() {
  auto copies = selectedCopies(*this, getDC());
  std::vector<vClipItem> items = copyItems(copies);
  if (!items.empty()) vClipboardFormats::put(items);
  return 1;
}

int32_t vView::copyTable() {
  vTable* t = selectedTable();
  if (!t) return 1;
  selectTable();
  auto copies = selectedCopies(*this, getDC());
  std::vector<vClipItem> items = copyItems(copies);
  clearSelection();
  vMemStream out(4096, 4096);
  vHtmlWriter writer(&out);
  std::unique_ptr<vElement> whole(t->clone(false));
  if (writer.writeParagraph(static_cast<vParagraph*>(whole.get())) && writer.endParagraph())
    items.push_back({clipTable, vClipboardFormats::blockOf(clipTable, contentOf(out))});
  if (!items.empty()) vClipboardFormats::put(items);
  if (host) host->invalidate(nullptr, true);
  return 1;
}

// -------------------------------------------------------------------- paste

bool vView::canPaste() {
  return editable && (vClipboardFormats::has(clipStored) || vClipboardFormats::has(clipText) ||
                      vClipboardFormats::has(clipRtf) || vClipboardFormats::has(clipPicture));
}

int32_t vView::paste(int32_t kind) {
  if (!editable || !caretParagraph()) return 0;
  static const int32_t order[] = {clipStored, clipTable, clipRtf, clipText};
  for (int32_t k : order) {
    if (kind >= 0 && kind != k) continue;
    std::string bytes;
    if (!vClipboardFormats::get(k, bytes)) continue;
    auto stream = streamOf(bytes);
    switch (k) {
      case clipStored:
        return pasteStoredFormat(stream.get());
      case clipTable:
        return applyTableProperties(stream.get());
      case clipRtf: {
        // Rich text of other programs (vrtfreader.h) in the paste's style;
        // nothing readable: the next kind.
        std::vector<vParagraph*> list =
            vReadRtf(bytes, baseStyle() ? baseStyle() : styleForKind(3));
        if (list.empty()) continue;
        return insertParagraphs(list);
      }
      default:
        return insertPlainText(stream.get());
    }
  }
  return 0;
}

int32_t vView::pasteStoredFormat(vStream* stream) {
  vParagraphStyle* styles[7];
  if (!stream || !readerStyles(styles)) return 0;
  std::vector<vParagraph*> list;
  bool fields = false;
  {
    vHtmlReader reader(stream, styles, true);
    for (;;) {
      int32_t status = 0;
      vParagraph* p = reader.next(status);
      if (!p) break;
      list.push_back(p);
    }
    fields = reader.hasFields();
  }
  // The embedded items follow the text in document order.
  for (vParagraph* p : list)
    for (vElement* e = p->nextOle(nullptr); e; e = p->nextOle(e))
      static_cast<vOleElement*>(e)->loadItem(stream, document);
  for (vParagraph* p : list)
    for (vElement* e = p->nextPicture(nullptr); e; e = p->nextPicture(e))
      static_cast<vPictureElement*>(e)->loadOrRequest(this);
  const int32_t done = insertParagraphs(list);
  if (fields) {
    refreshFields();
    if (host) host->invalidate(nullptr, true);
  }
  return done;
}

int32_t vView::applyTableProperties(vStream* stream) {
  vParagraphStyle* styles[7];
  vParagraph* p = caretParagraph();
  if (!stream || !p || !readerStyles(styles)) return 0;
  {
    vUndoList& list = undoList;
    list.beginGroup();
    recordUndo(undoChanged, p, &anchor);
    list.endGroup();
  }
  vHtmlReader reader(stream, styles, true);
  for (;;) {
    int32_t status = 0;
    std::unique_ptr<vParagraph> e(reader.next(status));
    if (!e) break;
    if (e->getType() != etTable) continue;
    auto* source = static_cast<vTable*>(e.get());
    source->measure(getDC(), nullptr);
    if (vTable* t = selectedTable()) t->copyProperties(source);
    break;
  }
  remeasure(p);
  relayoutCaretParagraph();
  return 1;
}

int32_t vView::insertPlainText(vStream* stream) {
  if (!stream) return 0;
  // The text up to its zero byte or its end: Linux text ends its lines with
  // LF alone, so lines are not counted by their CR LF.
  std::string text;
  char buffer[4096];
  for (;;) {
    const uint32_t n = stream->readBlock(buffer, sizeof buffer);
    if (n == 0) break;
    const char* zero = static_cast<const char*>(std::memchr(buffer, 0, n));
    text.append(buffer, zero ? size_t(zero - buffer) : n);
    if (zero || text.size() > vClipboardFormats::kMostPaste) break;
  }
  std::vector<vParagraph*> list;
  vTable* table = nullptr;
  int32_t rows = 0;
  auto finishTable = [&] {
    if (!table) return;
    table->normalize();
    list.push_back(table);
    table = nullptr;
    rows = 0;
  };
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool last = end == std::string::npos;
    if (last) end = text.size();
    std::string line = text.substr(start, std::min(end - start, kMostTextLine));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    const size_t tab = line.find('\t');
    if (tab != std::string::npos && tab > 0) {
      if (!table) table = new vTable(styleForKind(5));
      if (rows < 10000) {
        size_t from = 0;
        for (int32_t column = 0; column < vTable::kMostSpan; ++column) {
          const size_t next = line.find('\t', from);
          table->addTextCell(line.substr(from, next - from).c_str(), rows + 1, 1, 1);
          if (next == std::string::npos) break;
          from = next + 1;
        }
        ++rows;
      }
      continue;
    }
    // A line without a tab ends an open table and is a paragraph of its own
    // (it is not lost).
    finishTable();
    auto* p = new vParagraph(baseStyle() ? baseStyle() : styleForKind(3), alignJustify, 10);
    if (!line.empty()) p->addText(line.c_str(), nullptr, 0, nullptr);
    list.push_back(p);
  }
  finishTable();
  return insertParagraphs(list);
}

int32_t vView::pasteText(const char* text) {
  if (!editable || !caretParagraph()) return 0;
  if (selectionPresent) typeChar(0, 0);
  vMemStream stream(4096, 4096);
  const std::string t(text ? text : "");
  stream.writeBlock(t.data(), uint32_t(t.size()));
  stream.seek(0);
  return insertPlainText(&stream);
}

// ------------------------------------------------------- insertParagraphs

int32_t vView::insertParagraphs(std::vector<vParagraph*>& list) {
  // A pasted block may take the place of the paragraph after it.
  PagesPause pause(*this);
  std::vector<std::unique_ptr<vParagraph>> owned;
  for (vParagraph* p : list) owned.emplace_back(p);
  list.clear();
  if (!caretParagraph() || owned.empty()) return 0;
  vUndoList& undo = undoList;
  undo.beginGroup();
  if (selectionPresent) deleteSelection();
  vParagraph* p = caretParagraph();
  if (!p) {
    undo.endGroup();
    return 0;
  }
  vDrawContext* dc = getDC();
  const int32_t width = clientSize().width;
  auto measureIn = [&](vParagraph* q) {
    q->measure(dc, anchor.getParagraph() == q ? &anchor : nullptr);
    q->setLayoutWidth(width);
    q->layout(dc, anchor.getParagraph() == q ? &anchor : nullptr);
  };
  if (p->getType() == etTable) {
    auto* t = static_cast<vTable*>(p);
    recordUndo(undoChanged, t, &anchor);
    std::vector<vParagraph*> raw;
    for (auto& e : owned) raw.push_back(e.get());
    t->insertParagraphs(&anchor, raw, dc);
    measureIn(t);
  } else {
    // Whether the caret stands at the paragraph's very start (a pasted
    // table then joins a table right before it).
    vElement* at = anchor.getElement();
    const bool atStart =
        p->getChildCount() == 0 || !at || (at == p->getChild(0) && anchor.getOffset() == 0);
    vParagraph* before = previousParagraph(p);
    vTextPos split = anchor;
    splitParagraph(split, p);
    // The caret at the end of the first half.
    anchor.reset();
    anchor.setParagraph(p);
    if (vElement* e = lastChild(p)) anchor.set(e, e->positionCount());
    vParagraph* lastHandled = p;
    int32_t insertAt = indexOf(p) + 1;
    for (size_t i = 0; i < owned.size(); ++i) {
      vParagraph* e = owned[i].get();
      if (i == 0 && e->getType() != etTable) {
        recordUndo(undoChanged, p, &anchor);
        p->appendParagraph(&anchor, e, dc);
        measureIn(p);
        lastHandled = p;
        continue;
      }
      if (i == 0 && atStart && before && before->getType() == etTable && indexOf(before) >= 0) {
        recordUndo(undoChanged, before, nullptr);
        before->appendParagraph(nullptr, e, dc);
        measureIn(before);
        continue;
      }
      vParagraph* q = owned[i].release();
      if (q->getType() == etTable) static_cast<vTable*>(q)->setShowFrames(editable != 0);
      paragraphs.insert(q, insertAt++);
      recordUndo(undoInserted, q, nullptr);
      measureIn(q);
      lastHandled = q;
    }
    if (lastHandled->getType() != etTable) {
      vTextPos end;
      end.setParagraph(lastHandled);
      if (vElement* e = lastChild(lastHandled)) end.set(e, e->positionCount());
      vParagraph* next = nextParagraph(lastHandled);
      if (next && next->getType() != etTable && indexOf(next) == insertAt) {
        recordUndo(undoChanged, lastHandled, &end);
        recordUndo(undoRemoved, next, nullptr);
        lastHandled->appendParagraph(&end, next, dc);
        paragraphs.removeAndDelete(indexOf(next));
        measureIn(lastHandled);
      }
      anchor = end;
    } else {
      placeCaretAtStart(nextParagraph(lastHandled) ? nextParagraph(lastHandled) : lastHandled);
    }
  }
  undo.endGroup();
  // Heights: the sum of the paragraphs again.
  restack(0);
  int32_t height = 0;
  for (int32_t i = 0; i < paragraphs.getCount(); ++i) height += paragraphAt(i)->getHeight();
  documentHeight = height;
  documentWidth = 0;
  clearSelection();
  normalizePosition(anchor);
  updateScrollBars();
  if (host) host->invalidate(nullptr, true);
  updateCaret(true);
  return 1;
}

// ---------------------------------------------------------- clipboard picture

vString vView::pictureFromClipboard() {
  std::string dib;
  if (!vClipboardFormats::get(clipPicture, dib)) return vString();
  vMemStream in(4096, 4096);
  in.writeBlock(dib.data(), uint32_t(dib.size()));
  in.seek(0);
  vPicture picture;
  if (!picture.readBmp(&in, false)) return vString();
  const int32_t depth = picture.getColourBits();
  const vString name = vMakeTempName(vGetProcessTempFolder().c_str(), depth > 8 ? "jpg" : "gif");
  vFileStream file(-1, 65536);
  if (!file.openWrite(name.c_str())) return vString();
  const bool ok = depth > 8 ? picture.writeJpeg(&file, 1, 75) : picture.writeGif(&file, 1, 256, -1);
  file.close();
  return ok ? name : vString();
}
