/*
 * Gathers the paragraphs of an export and writes them to a file as RTF, HTML or plain text. The
 * collector owns the paragraphs it is given; card values, archive fields, copied text and text
 * answers reach it through one adding step, which also lays them out. Writing sends link-stripped
 * copies to the writer that the output object made for the chosen format. An output must be opened
 * before its writer is used and finished afterwards, since only finishing completes the file;
 * abandoning or destroying it drops the writer and the stream.
 */
#include "docwindows/vdocexport.h"

#include <sys/stat.h>

#include <cstring>

#include "docwindows/vdocstyles.h"
#include "foundation/vcodepage.h"
#include "docwindows/vdoctextdescriptor.h"
#include "foundation/vfilestream.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "shell/vappsettings.h"
#include "storage/vscardsections.h"
#include "storage/vsscheme.h"
#include "view/vhtmlreader.h"
#include "view/vparagraph.h"
#include "view/vrtfwriter.h"
#include "view/vtable.h"
#include "view/vtextrun.h"
#include "view/vviewsettings.h"
#include "view/vwriter.h"

namespace {

// Holds for the table of field values only; the archive fields in addCard are not tested against
// it, just for type and visibility.
constexpr int32_t kFirstExportedField = 6;

// Characters that end the suggested name of a document's export.
bool isNameStop(char c, bool colon) {
  // strchr also finds the string's closing zero, so a zero character counts as a stop.
  return (colon && c == ':') || std::strchr("\"'<> #%;/\\", c) != nullptr;
}

// Kind 2, used for separators, is centred and other kinds are justified. Empty text gives a
// paragraph with no runs, which serves as a blank line.
vParagraph* kindParagraph(int32_t kind, const vString& text, uint8_t bits) {
  vParagraphStyle* style = vDocStyle(kind);
  auto* p = new vParagraph(style, kind == 2 ? alignCentre : alignJustify);
  if (!text.isEmpty()) {
    auto* run = new vTextRun(text.c_str(), style->font(bits), style->color());
    run->setAttributes(bits);
    p->addChild(run);
  }
  return p;
}

// Takes off every link that names another document (not an anchor of this
// text: "#..."); the runs keep their text.
void dropDocumentLinks(vParagraph* p) {
  for (int32_t i = 0; i < p->getChildCount(); ++i) {
    vElement* e = p->getChild(i);
    if (auto* inner = dynamic_cast<vParagraph*>(e)) {
      dropDocumentLinks(inner);
      continue;
    }
    const vLink* link = e->getLink();
    if (!link) continue;
    const vString& target = link->getTarget();
    if (target.getLength() > 0 && target.c_str()[0] == '#') continue;
    // A link with target number 0 points to no numbered document, so it stays, as "#..." anchors
    // do.
    if (link->targetNumber() == 0) continue;
    p->removeLink(e);
  }
}

bool hasNamedAnchor(vParagraph* p) {
  vAnchor* a = p->nextAnchor(nullptr);
  return a != nullptr;
}

} // namespace

// With neither part chosen the export would be empty, so the text is switched on; any other choice
// is left alone.
void vExportFixContent(vExportLayout& settings) {
  if (!settings.exportText && !settings.exportCard) settings.exportText = 1;
}

// Returned by reference so that a caller can store the new choice; it lasts as long as the
// process.
int32_t& vLastExportFilter() {
  static int32_t last = 1;
  return last;
}

const char* const vExportFilterText =
    "Rich Text Format(*.RTF)|*.RTF|HTML Format(*.HTML)|*.HTML|Windows Text (*.TXT)|*.TXT|MS-DOS "
    "Text (*.TXT)|*.TXT||";

// Keeps the formats in the same order as vExportFilterText, so a position means the same format in
// both. Both letter cases are listed because file names can be case-sensitive.
std::string vExportWildcard() {
  return "Rich Text Format(*.RTF)|*.RTF;*.rtf|HTML Format(*.HTML)|*.HTML;*.html;*.HTM;*.htm|"
         "Windows Text, CP1251 (*.TXT)|*.TXT;*.txt|MS-DOS Text, CP866 (*.TXT)|*.TXT;*.txt";
}

std::string vExportPathWithExtension(const std::string& path, int32_t format) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot counts only inside the last path part and not as its first character: "/a/b.c/report"
  // (slash 6, dot 4) and "/a/.report" (slash 2, dot 3) both get an extension. An extension already
  // there is kept even when it differs from the format.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) return path;
  switch (format) {
    case exportRtf:
      return path + ".rtf";
    case exportHtml:
      return path + ".html";
    case exportWindowsText:
    case exportDosText:
      return path + ".txt";
    default:
      return path;
  }
}

// Skips leading stop characters and takes the text up to the next one: "#12 Order: new" gives
// "12". A title made only of stops comes back whole, so the name is empty only for an empty title.
vString vExportNameOfTitle(const vString& title) {
  const char* s = title.c_str();
  const int32_t n = int32_t(title.getLength());
  int32_t i = 0;
  while (i < n && isNameStop(s[i], true)) ++i;
  int32_t end = i;
  while (end < n && !isNameStop(s[end], true)) ++end;
  if (end == i) return title;
  return vString(s + i, uint32_t(end - i));
}

// Unlike vExportNameOfTitle, keeps colons and does not skip leading stops: "A:B c" gives "A:B",
// and a title that begins with a stop gives an empty name.
vString vNavigatorExportName(const vString& title) {
  const char* s = title.c_str();
  int32_t end = 0;
  while (end < int32_t(title.getLength()) && !isNameStop(s[end], false)) ++end;
  return vString(s, uint32_t(end));
}

// ------------------------------------------------------------ paragraphs

vExportParagraphs::vExportParagraphs(const vExportLayout& s) : settings(s) {}

vExportParagraphs::~vExportParagraphs() {
  paragraphs.deleteAll();
}

void vExportParagraphs::beginDocument(int32_t index) {
  // Set again for each document, so addTextAnswer looks for the first anchor of the new text too.
  leading = true;
  if (index > 0) add(kindParagraph(2, settings.documentSeparator, 0));
}

// Takes over the paragraph in every case: it is stored, or deleted when it is a table without
// children. The caller must not use it after a false result.
bool vExportParagraphs::add(vParagraph* p) {
  if (!p) return false;
  if (auto* table = dynamic_cast<vTable*>(p)) {
    if (table->getChildCount() == 0) {
      delete table;
      return false;
    }
  }
  layOut(p);
  paragraphs.add(p);
  return true;
}

void vExportParagraphs::layOut(vParagraph* p) {
  // Without a measure the paragraphs are collected and written without layout.
  if (!measure) return;
  p->measure(measure, nullptr);
  p->setLayoutWidth(pageWidth);
  p->layout(measure, nullptr);
}

void vExportParagraphs::addEmpty() {
  add(kindParagraph(3, vString(), 0));
}

void vExportParagraphs::addBoldLine(const vString& text) {
  add(kindParagraph(3, text, attrBold));
}

// Adds copies and leaves the list as it was. A gap in the selection only sets a flag; the
// separator is added when a later paragraph is taken. With 1, 2 and 4 selected, one separator
// stands before 4, and none comes before the first or after the last block.
void vExportParagraphs::copyTextParagraphs(const vElementList& list, bool selectedOnly) {
  bool anyTaken = false;
  bool separate = false;
  for (int32_t i = 0; i < list.getCount(); ++i) {
    auto* p = static_cast<vParagraph*>(list.at(i));
    const bool taken = !selectedOnly || p->isSelected();
    if (!taken) {
      separate = true;
      continue;
    }
    if (separate && anyTaken) add(kindParagraph(2, settings.blockSeparator, 0));
    separate = false;
    anyTaken = true;
    auto* copy = static_cast<vParagraph*>(p->clone(selectedOnly));
    if (!copy) continue;
    copy->clearSelection();
    if (selectedOnly) {
      // A paragraph selected only in part ends its block.
      vString whole, chosen;
      p->getText(whole, false);
      p->getText(chosen, true);
      const uint32_t wl = whole.getLength(), cl = chosen.getLength();
      // The block goes on only if the selection reaches the paragraph's end. For "abcdef",
      // choosing "abc" compares with the tail "def" and ends the block, while choosing "def" lets
      // it run on. An empty choice needs its own branch, as comparing zero bytes reports equality.
      if (cl < wl && std::memcmp(whole.c_str() + (wl - cl), chosen.c_str(), cl) != 0)
        separate = true;
      else if (cl < wl && cl == 0)
        separate = true;
    }
    add(copy);
  }
}

void vExportParagraphs::addCard(vsCardSections& card, vsTemplate* form, bool withCard) {
  if (!form) return;
  vParagraphStyle* style = vDocStyle(3);
  const vFont* plain = style->font(0);
  const vFont* bold = style->font(attrBold);
  const vColour ink = style->color();
  if (withCard) {
    auto table = std::make_unique<vTable>(vDocStyle(5));
    int32_t row = 1;
    for (int32_t f = 0; f < form->getCount(); ++f) {
      vsField* field = form->item(f);
      if (field->getId() < kFirstExportedField || field->getType() == ftArchive ||
          !field->isVisible())
        continue;
      auto* name = new vTableCell(style, nullptr);
      auto* label = new vTextRun(field->getName().c_str(), bold, ink);
      label->setAttributes(attrBold);
      name->addChild(label);
      table->addCell(name, row, 1, 1);
      auto* values = new vTableCell(style, nullptr);
      const char* section = field->getSection().c_str();
      // Values are numbered from 1: a Count of 2 reads Value1 and Value2 into one cell with a line
      // break between them. A missing Count leaves the cell empty, but the row still appears.
      const int32_t count = card.getInt(section, "Count", 0);
      for (int32_t i = 1; i <= count; ++i) {
        vString key;
        key.format("Value%d", int(i));
        const vString stored = card.getString(section, key.c_str(), "");
        if (i > 1) values->addChild(new vLineBreak(plain, ink));
        const vString shown = vCardDisplayValue(stored, field->getType(), field->getDictionary());
        bool first = true;
        for (const vString& line : vCardValueLines(shown)) {
          if (!first) values->addChild(new vLineBreak(plain, ink));
          first = false;
          values->addChild(new vTextRun(line.c_str(), plain, ink));
        }
      }
      table->addCell(values, row, 1, 1);
      ++row;
    }
    // Row still being 1 means no field qualified; the table is then freed by its unique_ptr.
    if (row > 1) {
      addEmpty();
      add(table.release());
    }
    addEmpty();
  }
  if (!withCard) return;
  // The formatted-text fields, each a document of its own.
  vParagraphStyle* styles[7];
  vDocReaderStyles(styles);
  for (int32_t f = 0; f < form->getCount(); ++f) {
    vsField* field = form->item(f);
    if (field->getType() != ftArchive || !field->isVisible()) continue;
    const vString value = card.getString(field->getSection().c_str(), "Value1", "");
    if (value.isEmpty()) continue;
    addBoldLine(field->getName());
    vMemStream html(value.getLength() + 1, 1024);
    html.writeBlock(value.c_str(), value.getLength());
    // Writing left the position at the end; the reader has to start from the beginning.
    html.seek(0);
    vHtmlReader reader(&html, styles, false);
    int32_t status = 0;
    while (vParagraph* p = reader.next(status)) {
      add(p);
      // Tested after adding, because the paragraph returned with the end status belongs to the
      // text as well.
      if (status == vHtmlReader::readDocumentEnd) break;
    }
  }
}

// Empties the list, taking over its paragraphs. Those before the first one with an anchor are
// deleted, and that state carries over when a document's text arrives in several answers.
void vExportParagraphs::addTextAnswer(vElementList& list) {
  while (list.getCount() > 0) {
    auto* p = static_cast<vParagraph*>(list.detach(0));
    if (leading) {
      if (!hasNamedAnchor(p)) {
        delete p;
        continue;
      }
      leading = false;
    }
    add(p);
  }
}

bool vExportParagraphs::write(vWriterBase& writer) {
  for (int32_t i = 0; i < paragraphs.getCount(); ++i) {
    auto* p = static_cast<vParagraph*>(paragraphs.at(i));
    // Links are removed from a copy, so the collected paragraphs stay intact and can be written
    // again. The copy is laid out anew before the writer gets it.
    std::unique_ptr<vParagraph> copy(static_cast<vParagraph*>(p->clone(false)));
    if (!copy) continue;
    dropDocumentLinks(copy.get());
    layOut(copy.get());
    if (!writer.writeParagraph(copy.get())) return false;
  }
  return true;
}

// ------------------------------------------------------------ output

vExportOutput::vExportOutput() = default;

vExportOutput::~vExportOutput() {
  abandon();
}

bool vExportOutput::fail(const char* text) {
  error.assign(text);
  return false;
}

bool vExportOutput::open(const std::string& path, int32_t format, bool append,
                         const vString& title) {
  abandon();
  error.clear();
  target = path;
  formatCode = format;
  // Appending needs a format that allows it and an existing file; otherwise a new file is made
  // through a temporary one.
  appending = append && vExportMayAppend(format) && vFileExists(path.c_str());
  if (format < exportRtf || format > exportDosText) return fail("Неизвестный формат экспорта");
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  if (!folder.empty() && !vCreateFolder(folder.c_str())) {
    vString text;
    text.format("Не удалось создать папку %s", folder.c_str());
    return fail(text.c_str());
  }
  if (appending) {
    file = std::make_unique<vFileStream>(-1, 0x10000);
    if (!file->openAppend(path.c_str())) {
      vString text;
      file->getErrorText(text, true);
      file.reset();
      return fail(text.isEmpty() ? path.c_str() : text.c_str());
    }
  } else {
    // Created in the target's folder; the target is not opened here, and finish passes its path to
    // the commit.
    auto temp = std::make_unique<vTempFileStream>(folder.c_str(), 0x10000);
    if (!temp->isOpen()) {
      vString text;
      text.format("Не удалось создать файл в папке %s", folder.c_str());
      return fail(text.c_str());
    }
    temporary = temp->getName().c_str();
    file = std::move(temp);
  }
  switch (format) {
    case exportRtf: {
      vParagraphStyle* styles[7];
      vDocReaderStyles(styles);
      writerObject = std::make_unique<vRtfWriter>(file.get(), styles);
      break;
    }
    case exportHtml: {
      auto html = std::make_unique<vHtmlWriter>(file.get());
      html->setStateCodePage(true);
      if (!title.isEmpty()) {
        html->setTitle(title.c_str());
      } else {
        // Without a title the file name serves: "/a/report.html" gives "report". A name without a
        // dot is used whole.
        std::string stem = slash == std::string::npos ? path : path.substr(slash + 1);
        stem = stem.substr(0, stem.find_last_of('.'));
        html->setTitle(vToCp1251(stem));
      }
      writerObject = std::move(html);
      break;
    }
    case exportWindowsText:
      // The second argument is all that separates the two text formats here: 1 for Windows, 0 for
      // MS-DOS.
      writerObject = std::make_unique<vTextWriter>(file.get(), 1);
      break;
    case exportDosText:
      writerObject = std::make_unique<vTextWriter>(file.get(), 0);
      break;
  }
  writerObject->beginDocument();
  return true;
}

bool vExportOutput::finish() {
  if (!file || !writerObject) return fail(error.isEmpty() ? "Нет файла экспорта" : error.c_str());
  bool ok = writerObject->endDocument() && writerObject->getCode() == 0;
  vString text;
  // The error text must be fetched before the writer is destroyed, and the writer goes before the
  // stream it was given.
  if (!ok) writerObject->getErrorText(text, true);
  writerObject.reset();
  if (ok && !file->flush(-1)) {
    ok = false;
    file->getErrorText(text, true);
  }
  if (ok && appending) {
    ok = file->flushToDisk() && file->close();
    if (!ok) file->getErrorText(text, true);
  } else if (ok) {
    // The cast holds because open creates a vTempFileStream whenever it is not appending. The
    // rights are set from the process mask before the commit: a mask of 022 gives 0644.
    auto* temp = static_cast<vTempFileStream*>(file.get());
    // The exported file is an ordinary document of the user's.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(temp->getHandle(), 0666 & ~mask);
    ok = temp->commitAndClose(target.c_str(), false);
    if (!ok) temp->getErrorText(text, true);
  }
  file.reset();
  temporary.clear();
  // When the stream supplies no error text, the target path is reported instead.
  if (!ok) return fail(text.isEmpty() ? target.c_str() : text.c_str());
  return true;
}

void vExportOutput::abandon() {
  // The writer was given a bare pointer to the stream, so it is released first.
  writerObject.reset();
  // A temporary file goes with its stream; an appended file keeps its text.
  file.reset();
  temporary.clear();
}
