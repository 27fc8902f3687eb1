/*
 * Drives an export as a chain of small steps that hand over to one another through the port, so no
 * call here waits for an answer. runList picks the next document, stepOn asks for its card and
 * then its text, onNotify sorts the answers into the collected paragraphs or the grouping table,
 * and writeDocument waits for pictures before afterPictures writes and returns to runList.
 * Grouping leaves the chain after the card and writes its one table in finish. The flags over,
 * aborted and failed are shared by these steps and tested at their start, because a step already
 * posted can still run after the state has changed. Normal ends and aborts alike go through
 * finish, which reports to the port last.
 */
#include "docwindows/vexportrun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "connect/vanswerroutines.h"
#include "connect/vconnglobals.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "docwindows/vdocstyles.h"
#include "docwindows/vdoctextdescriptor.h"
#include "docwindows/vloaders.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vviewdescriptor.h"
#include "foundation/vcodepage.h"
#include "foundation/vdurablefile.h"
#include "foundation/vstatus.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "shell/vappsettings.h"
#include "storage/vscardsections.h"
#include "storage/vsscheme.h"
#include "view/vhtmlreader.h"
#include "view/vicons.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vpicture.h"
#include "view/vtable.h"
#include "view/vtextrun.h"
#include "view/vviewsettings.h"
#include "view/vwriter.h"

namespace {

// The field whose presence in the module's scheme decides whether a document's text is asked for;
// its name also serves as the heading above the text.
constexpr int32_t kBodyField = 5;
// Fields with lower ids get no column in the default grouping template; a field with exactly this
// id does.
constexpr int32_t kFirstGroupedField = 6;
constexpr uint32_t kMbIconWarning = 0x30;

// Walks depth first in child order, so the pictures come out in reading order. The pointers are
// borrowed from the paragraphs and die with them.
void collectPictures(vParagraph* p, std::vector<vPictureElement*>& out) {
  for (int32_t i = 0; i < p->getChildCount(); ++i) {
    vElement* e = p->getChild(i);
    if (e->getType() == etPicture)
      out.push_back(static_cast<vPictureElement*>(e));
    else if (auto* inner = dynamic_cast<vParagraph*>(e))
      collectPictures(inner, out);
  }
}

// Writes the low byte first, as bitmap headers require, whatever the byte order of the machine:
// putLe(out, 822, 4) appends 36 03 00 00 in hexadecimal.
void putLe(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xFF);
}

// The missing-picture icon as a Windows bitmap file (24 bits, on white).
std::string missingPictureBmp() {
  std::vector<uint8_t> bits;
  vIconPixels(iconMissingPicture, true, bits);
  // Bitmap rows are padded to 4 bytes; 16 pixels of 3 bytes make 48, so no padding is needed.
  // Another icon width could need it.
  const uint32_t rowBytes = 16 * 3; // a multiple of 4 already
  const uint32_t pixelBytes = rowBytes * 16;
  std::string out;
  out += "BM";
  // The whole file's size: 14 bytes of file header, 40 of info header and 48 * 16 = 768 of pixels,
  // 822 in all. The second sum below, 54, is the offset at which the pixels start.
  putLe(out, 14 + 40 + pixelBytes, 4);
  putLe(out, 0, 4);
  putLe(out, 14 + 40, 4);
  putLe(out, 40, 4);
  putLe(out, 16, 4);
  // The height is positive, which in a bitmap means that the bottom row is stored first.
  putLe(out, 16, 4);
  putLe(out, 1, 2);
  putLe(out, 24, 2);
  putLe(out, 0, 4);
  putLe(out, pixelBytes, 4);
  // Pixels per metre across and down: 2835 * 0.0254 is about 72 dots per inch.
  putLe(out, 2835, 4);
  putLe(out, 2835, 4);
  putLe(out, 0, 4);
  putLe(out, 0, 4);
  // The headers above promise 768 bytes here, so the icon's pixels must stay 16 by 16 at 24 bits.
  out.append(reinterpret_cast<const char*>(bits.data()), bits.size());
  return out;
}

// Looks at direct children only. Null is accepted because addCard passes the lower template cell
// even when there is none.
vTextRun* firstRun(vParagraph* p) {
  if (!p) return nullptr;
  for (int32_t i = 0; i < p->getChildCount(); ++i)
    if (p->getChild(i)->getType() == etText) return static_cast<vTextRun*>(p->getChild(i));
  return nullptr;
}

vTextRun* plainRun(const vString& text, vParagraphStyle* style) {
  return new vTextRun(text.c_str(), style->font(0), style->color());
}

} // namespace

// ------------------------------------------------------------ pictures

std::vector<vPictureElement*> vExportPicturesOf(vElementList& paragraphs) {
  std::vector<vPictureElement*> out;
  for (int32_t i = 0; i < paragraphs.getCount(); ++i)
    if (auto* p = dynamic_cast<vParagraph*>(paragraphs.at(i))) collectPictures(p, out);
  return out;
}

// The icon file is built at the first picture that needs it and reused for the rest, so a text
// with all its pictures costs nothing extra.
int32_t vExportMarkMissingPictures(vElementList& paragraphs) {
  int32_t count = 0;
  std::string bmp;
  for (vPictureElement* picture : vExportPicturesOf(paragraphs)) {
    if (picture->getPicture().getBits()) continue;
    if (bmp.empty()) bmp = missingPictureBmp();
    vMemStream bytes(uint32_t(bmp.size()), 1024);
    bytes.writeBlock(bmp.data(), uint32_t(bmp.size()));
    bytes.seek(0);
    picture->getPicture().readBmp(&bytes, true);
    picture->markLoaded();
    ++count;
  }
  return count;
}

// The clock's callback holds a plain pointer to this object, so the timer must be stopped before
// the object goes.
vExportPictureWait::~vExportPictureWait() {
  cancel();
}

void vExportPictureWait::start(vElementList& paragraphs, int32_t limitMs,
                               std::function<void()> done) {
  // A wait still running is dropped without its done being called. The new list is only borrowed
  // and must outlive the wait, since end goes over it again.
  cancel();
  list = &paragraphs;
  whenDone = std::move(done);
  limit = limitMs;
  elapsed = 0;
  for (vPictureElement* picture : vExportPicturesOf(paragraphs)) {
    if (picture->isLoaded() || picture->getPicture().getBits()) continue;
    if (picture->pictureNumber() != 0) {
      // A module's picture: fetched unless its module is gone (then it is
      // missing) or nobody could time the wait.
      if (!clock || !vActiveModules().findById(picture->pictureNumber())) continue;
      // A load may already be running for a picture on show; it is then joined rather than started
      // twice. The second test is needed because a load that is not running after the start has
      // nothing to wait for.
      if (!CPictureLoadDlg::isLoading(picture)) CPictureLoadDlg::startFor(nullptr, picture);
      if (CPictureLoadDlg::isLoading(picture)) pending.push_back(picture);
    } else if (!picture->isInert()) {
      // A local picture never enters pending; if it still has no pixels when the wait ends, it
      // gets the icon.
      picture->loadFile();
    }
  }
  if (pending.empty()) {
    end();
    return;
  }
  // The clock is not null here: without one, no module picture gets into pending and the wait has
  // already ended above.
  timer = clock->startTimer(pollMs, [this] { tick(); });
}

void vExportPictureWait::tick() {
  // Time is counted in polls, not read from a clock: with a limit of 20000 and polls of 100 the
  // wait ends at the 200th tick at the latest.
  elapsed += pollMs;
  pending.erase(std::remove_if(pending.begin(), pending.end(),
                               [](vPictureElement* p) { return !CPictureLoadDlg::isLoading(p); }),
                pending.end());
  if (pending.empty() || elapsed >= limit) end();
}

// The order matters: the timer stops first, then the remaining loads are given up, and only then
// are the pictures without pixels marked, so a late load cannot compete with the icon.
void vExportPictureWait::end() {
  if (timer && clock) clock->stopTimer(timer);
  timer = 0;
  // What has not come by now is not waited for any longer.
  for (vPictureElement* p : pending) CPictureLoadDlg::cancelForElement(p);
  pending.clear();
  if (list) vExportMarkMissingPictures(*list);
  list = nullptr;
  // The callback is moved out and the members are cleared before it runs, so it may start another
  // wait on this object without its new state being wiped afterwards.
  std::function<void()> done = std::move(whenDone);
  whenDone = nullptr;
  if (done) done();
}

// Unlike end, this marks no pictures. Calling it again, or with nothing waiting, has no effect.
void vExportPictureWait::cancel() {
  if (timer && clock) clock->stopTimer(timer);
  timer = 0;
  for (vPictureElement* p : pending) CPictureLoadDlg::cancelForElement(p);
  pending.clear();
  list = nullptr;
  whenDone = nullptr;
}

// ------------------------------------------------------------ grouping

vExportGrouping::vExportGrouping(vsTemplate* form, vDrawContext* measure)
    : form(form), measure(measure) {}

// Defined here because destroying the two tables needs the complete vTable type, which the header
// only declares.
vExportGrouping::~vExportGrouping() = default;

// Every refusal gives an empty string, which useTemplate answers with the default template, so a
// missing or unsuitable file does not stop the export.
std::string vExportGrouping::readTemplateFile(const vString& moduleFolder) {
  std::string path = moduleFolder.c_str();
  if (path.empty()) return std::string();
  if (path.back() != '/') path += '/';
  path += "group.sdf";
  // O_NOFOLLOW makes the open fail when "group.sdf" itself is a symbolic link.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::string();
  std::string out;
  struct stat st {};
  // The checks use the open descriptor, so they concern the very file that is read below.
  // Directories and devices are turned down along with files above the limit.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= templateFileLimit) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out.append(buffer, size_t(n));
      // The file can grow after its size was checked. Too much data then drops the whole template
      // rather than leaving one cut in the middle.
      if (out.size() > templateFileLimit) {
        out.clear();
        break;
      }
    }
  }
  ::close(fd);
  return out;
}

// Must run before addCard, which needs the template, the column count and the header row made
// here. A second call discards the rows gathered so far.
bool vExportGrouping::useTemplate(const std::string& stored) {
  form2.reset();
  table.reset();
  bool taken = false;
  if (!stored.empty()) {
    vMemStream bytes(uint32_t(stored.size()) + 1, 1024);
    bytes.writeBlock(stored.data(), uint32_t(stored.size()));
    bytes.seek(0);
    vParagraphStyle* styles[7];
    vDocReaderStyles(styles);
    vHtmlReader reader(&bytes, styles, false);
    int32_t status = 0;
    // The reader's paragraphs belong to this loop: those before the first table are deleted and
    // the table goes to form2. Reading stops at that table, so a later one with two rows is not
    // considered when the first has, say, three.
    while (vParagraph* p = reader.next(status)) {
      if (auto* t = dynamic_cast<vTable*>(p)) {
        form2.reset(t);
        break;
      }
      delete p;
      if (status == vHtmlReader::readDocumentEnd) break;
    }
    if (form2 && form2->rowCount() == 2)
      taken = true;
    else
      form2.reset();
  }
  if (!form2) buildDefault();
  if (measure) {
    form2->measure(measure, nullptr);
    form2->setLayoutWidth(vExportParagraphs::pageWidth);
    form2->layout(measure, nullptr);
  }
  // dimensions fills both values; columns drives the loops of makeHeader and addCard, so it has to
  // be set before makeHeader is called.
  int32_t rows = 0;
  form2->dimensions(columns, rows);
  makeHeader();
  return taken;
}

// Without a form the table stays empty, no column names a field and the run ends with a warning.
// With fields 5, 6 and 7, none of type ftArchive, it gets two columns: the section names of 6 and
// 7 over empty cells.
void vExportGrouping::buildDefault() {
  vParagraphStyle* style = vDocStyle(5);
  form2 = std::make_unique<vTable>(style);
  if (!form) return;
  std::vector<vsField*> fields;
  for (int32_t f = 0; f < form->getCount(); ++f) {
    vsField* field = form->item(f);
    if (field->getId() >= kFirstGroupedField && field->getType() != ftArchive)
      fields.push_back(field);
  }
  for (vsField* field : fields) {
    auto* cell = new vTableCell(style, nullptr);
    cell->addChild(plainRun(field->getSection(), style));
    form2->addCell(cell, 1, 1, 1);
  }
  // addCell counts rows from 1 while cellAt counts from 0, so this row 2 is what addCard reads as
  // cellAt(1, c).
  for (size_t i = 0; i < fields.size(); ++i)
    form2->addCell(new vTableCell(style, nullptr), 2, 1, 1);
}

// A column is tied to a field by the trimmed text of its upper cell, which must be the field's
// section name. Null means a covered cell, an empty one or a text that names no section.
vsField* vExportGrouping::fieldOfColumn(int32_t column) const {
  vTableCell* top = form2 ? form2->cellAt(0, column) : nullptr;
  if (!form || !top || top->isCovered()) return nullptr;
  vString text;
  top->getText(text, false);
  text.trim();
  if (text.isEmpty()) return nullptr;
  return form->findFieldBySection(text.c_str());
}

void vExportGrouping::makeHeader() {
  table = std::make_unique<vTable>(vDocStyle(5));
  fieldColumns = 0;
  // Covered cells are skipped here and in addCard alike; if only one of them did so, values would
  // move away from their headings.
  for (int32_t c = 0; c < columns; ++c) {
    vTableCell* top = form2->cellAt(0, c);
    if (!top || top->isCovered()) continue;
    vsField* field = fieldOfColumn(c);
    vTableCell* cell = nullptr;
    if (field) {
      cell = new vTableCell(top->getStyle(), nullptr);
      cell->copyLook(*top);
      vTextRun* run = firstRun(top);
      // The heading's first run is cloned to keep its font and colour, and only its text changes,
      // from the section name to the field's name.
      vTextRun* name =
          run ? static_cast<vTextRun*>(run->clone(false)) : plainRun(vString(), top->getStyle());
      name->clearSelection();
      name->setText(field->getName().c_str());
      cell->addChild(name);
      ++fieldColumns;
    } else {
      // A column that names no field keeps its own heading, so that the
      // rows below stay under their columns.
      cell = static_cast<vTableCell*>(top->clone(false));
      cell->setMaster(nullptr);
    }
    table->addCell(cell, 1, 1, 1);
  }
}

void vExportGrouping::addCard(vsCardSections& card) {
  if (!table) return;
  // Taken once before any cell is added, because the first new cell may change the count. The
  // header is row 1, so the first card goes to row 2.
  const int32_t row = table->rowCount() + 1;
  for (int32_t c = 0; c < columns; ++c) {
    vTableCell* top = form2->cellAt(0, c);
    if (!top || top->isCovered()) continue;
    vTableCell* bottom = form2->cellAt(1, c);
    if (bottom && bottom->isCovered()) bottom = nullptr;
    vParagraphStyle* style = bottom ? bottom->getStyle() : vDocStyle(5);
    auto* cell = new vTableCell(style, nullptr);
    if (bottom) cell->copyLook(*bottom);
    // A column without a field still gets its empty cell, which keeps the cells after it in their
    // columns.
    if (vsField* field = fieldOfColumn(c)) {
      vTextRun* model = firstRun(bottom);
      // A lower cell without text receives a run of one space in the template itself, so later
      // cards find a model there. Only when there is no lower cell does the temporary fallback
      // serve, for this column alone.
      if (!model && bottom) {
        bottom->addChild(plainRun(vString(" "), style));
        model = firstRun(bottom);
      }
      std::unique_ptr<vTextRun> fallback;
      if (!model) {
        fallback.reset(plainRun(vString(" "), style));
        model = fallback.get();
      }
      const char* section = field->getSection().c_str();
      // A section the card lacks counts as 0 values and leaves the cell empty.
      const int32_t count = card.getInt(section, "Count", 0);
      bool firstLine = true;
      for (int32_t i = 1; i <= count; ++i) {
        vString key;
        key.format("Value%d", int(i));
        const vString stored = card.getString(section, key.c_str(), "");
        const vString shown = vCardDisplayValue(stored, field->getType(), field->getDictionary());
        for (const vString& line : vCardValueLines(shown)) {
          // The flag spans all values of the field, not one value: a value of two lines followed
          // by one of a single line gives three runs with two breaks between them.
          if (!firstLine) cell->addChild(new vLineBreak(model->getFont(), model->getColor(0)));
          firstLine = false;
          auto* run = static_cast<vTextRun*>(model->clone(false));
          run->clearSelection();
          run->setText(line.c_str());
          cell->addChild(run);
        }
      }
    }
    table->addCell(cell, row, 1, 1);
  }
}

std::string vExportGrouping::writeResult() {
  if (!table) return std::string();
  std::string base = vGetProcessTempFolder().c_str();
  if (base.empty()) base = "/tmp/";
  if (base.back() != '/') base += '/';
  std::string folder = base + "group-XXXXXX";
  // mkdtemp replaces the six X in the string itself, so folder holds the real name from here on.
  if (::mkdtemp(folder.data()) == nullptr) return std::string();
  // The name is taken at once (an empty file, 0600); the page then
  // replaces it whole.
  std::string path = folder + "/XXXXXX.htm";
  // The 4 is the length of ".htm", which stays in place behind the random part.
  const int fd = ::mkstemps(path.data(), 4);
  if (fd < 0) {
    ::rmdir(folder.c_str());
    return std::string();
  }
  ::close(fd);
  vMemStream bytes(65536, 65536);
  bool ok;
  {
    // The inner block ends the writer, after its flush, before the bytes are detached from the
    // stream it writes to.
    vHtmlWriter writer(&bytes);
    vParagraphStyle* style = vDocStyle(3);
    vParagraph before(style, alignJustify), after(style, alignJustify);
    ok = writer.beginDocument() && writer.writeParagraph(&before) &&
         writer.writeParagraph(table.get()) && writer.writeParagraph(&after) &&
         writer.endDocument() && writer.getCode() == 0;
    writer.flush(-1);
  }
  uint32_t size = 0;
  // The detached buffer belongs to this function and is freed on success and failure alike, once
  // the file has been written.
  void* data = bytes.detach(&size);
  ok = ok && vWriteFileDurably(path, data, size, 0600);
  vFree(data);
  // The file goes before the folder, since rmdir removes only an empty one.
  if (!ok) {
    ::unlink(path.c_str());
    ::rmdir(folder.c_str());
    return std::string();
  }
  return path;
}

// ------------------------------------------------------------ the run

vExportRun::vExportRun(const vExportLayout& s, Port& p, vLoaderClock* c)
    : settings(s),
      port(p),
      clock(c),
      collected(std::make_unique<vExportParagraphs>(s)),
      pictures(c) {}

// over is set first so that anything that reaches the run during the clean-up returns at once.
vExportRun::~vExportRun() {
  over = true;
  pictures.cancel();
  cancelWindowRequests(this);
}

// Has to be called before start, which hands the context to the grouping when it creates it.
void vExportRun::setMeasure(vDrawContext* dc) {
  measure = dc;
  collected->setMeasure(dc);
}

bool vExportRun::openOutput(const std::string& path, int32_t format, bool append,
                            const vString& title) {
  formatCode = format;
  // Grouping has no output file yet; finish creates one when the table is complete.
  if (format == exportGrouping) return true;
  if (output.open(path, format, append, title)) return true;
  failed = true;
  port.message(output.errorText(), vMbIconError);
  return false;
}

void vExportRun::setProgress(int32_t position) {
  // The product is taken in 64 bits to avoid overflow, and the division rounds down: document 3 of
  // 8 shows 37. A total of 0 shows 100.
  port.progress(total > 0 ? int32_t(int64_t(position) * 100 / total) : 100);
}

void vExportRun::start(std::vector<vExportDocument> documents, vInfoModule* m) {
  list = std::move(documents);
  next = 0;
  listModule = m;
  // Without a module from the caller the first document's decides, so its scheme and template file
  // shape the table for the whole list.
  if (!listModule && !list.empty()) listModule = vActiveModules().findById(list[0].moduleId);
  if (formatCode == exportGrouping) {
    grouping =
        std::make_unique<vExportGrouping>(listModule ? listModule->getScheme() : nullptr, measure);
    grouping->useTemplate(listModule ? vExportGrouping::readTemplateFile(listModule->getDbPath())
                                     : std::string());
    if (!grouping->hasFieldColumn()) {
      port.message(
          vString(vToCp1251("Не установлено ни одного поля документа для экспорта.").c_str()),
          kMbIconWarning);
      finish(false);
      return;
    }
  }
  // For a single document total stays 100, so positions such as the 50 in stepOn are percentages
  // as they stand.
  if (list.size() > 1) total = int32_t(list.size());
  runList();
}

void vExportRun::runList() {
  request.reset();
  while (!over) {
    if (aborted || failed || next >= int32_t(list.size())) {
      setProgress(total);
      // The port may delete the run inside finish, so the return must follow directly and no
      // member may be touched after it.
      finish(!aborted && !failed);
      return;
    }
    const vExportDocument doc = list[size_t(next)];
    module = vActiveModules().findById(doc.moduleId);
    documentNumber = doc.documentNumber;
    // Moved on before the document starts: a skipped module cannot hold the loop, and
    // beginDocument finds the current document at next - 1.
    ++next;
    if (list.size() > 1) setProgress(next);
    if (!module) continue; // a module not active: skipped silently
    beginDocument();
    return;
  }
}

void vExportRun::beginDocument() {
  // With neither card nor text chosen there is nothing to ask for, and the run ends as
  // unsuccessful instead of writing empty documents.
  if (!settings.exportText && !settings.exportCard && formatCode != exportGrouping) {
    finish(false);
    return;
  }
  if (formatCode != exportGrouping) collected->beginDocument(next - 1);
  step = stepStart;
  stepOn();
}

// Each case sets the following step before it sends its request, because onNotify accepts a card
// only in stepCard and a text only in stepText. When no request is needed or it cannot be sent,
// the call repeats itself and falls through to the next step.
void vExportRun::stepOn() {
  if (over) return;
  if (aborted) {
    finish(false);
    return;
  }
  request.reset();
  switch (step) {
    case stepStart:
      step = stepCard;
      if (documentNumber != 0 && (settings.exportCard || formatCode == exportGrouping)) {
        auto* params = new vPrmList;
        params->add(new vPrm(int32_t(documentNumber)));
        request = std::make_unique<vDocTextDescriptor>(module, uint8_t(vkDocCard), params);
        if (request->requestWithParams(this, 1)) return;
        request.reset();
      }
      stepOn();
      return;
    case stepCard: {
      step = stepText;
      // The card's row was added when its answer came, so grouping needs neither text nor pictures
      // and takes the next document.
      if (formatCode == exportGrouping) {
        runList();
        return;
      }
      if (list.size() <= 1) setProgress(50);
      vsTemplate* form = module ? module->getScheme() : nullptr;
      vsField* body = form ? form->findField(kBodyField) : nullptr;
      if (settings.exportText && body && documentNumber != 0) {
        // Added before the text is requested, so the heading stands between the card's lines and
        // the text.
        if (settings.exportCard) collected->addBoldLine(body->getName());
        auto* params = new vPrmList;
        params->add(new vPrm(int32_t(documentNumber)));
        request = std::make_unique<vModuleTextDescriptor>(module, uint8_t(vkDocText), params);
        // Cleared for each document, so that a marker left over from the one before cannot make
        // the first batch of this text pass for the tail.
        tailFollows = false;
        if (request->requestWithParams(this, 1)) return;
        request.reset();
      }
      stepOn();
      return;
    }
    case stepText:
      // With stepWrite set, a further stepOn for this document does nothing.
      step = stepWrite;
      writeDocument(false);
      return;
    default:
      return;
  }
}

void vExportRun::writeCollected() {
  // The caller's paragraphs are the only document, so the list is emptied and the run ends after
  // this write.
  list.clear();
  next = 0;
  step = stepWrite;
  writeDocument(true);
}

void vExportRun::writeDocument(bool last) {
  pictures.start(collected->list(), pictureLimit, [this, last] {
    // Out of the clock's call: the writing may take a while and the run
    // may end.
    port.post([this, last] { afterPictures(last); });
  });
}

void vExportRun::afterPictures(bool last) {
  // The run can end between the posting of this step and its turn.
  if (over) return;
  if (aborted) {
    finish(false);
    return;
  }
  if (output.writer() && !collected->write(*output.writer())) {
    // The run ends with this document; the writer's error is shown.
    failed = true;
    vString text;
    output.writer()->getErrorText(text, true);
    port.message(text.isEmpty() ? vString(output.path().c_str()) : text, vMbIconError);
  }
  // Deleted only now: the picture wait pointed into these paragraphs, and the next document must
  // start from an empty list.
  collected->list().deleteAll();
  anyWritten = true;
  if (last) {
    setProgress(total);
    finish(!failed);
    return;
  }
  if (list.size() <= 1) setProgress(total);
  runList();
}

void vExportRun::finish(bool ok) {
  if (over) return;
  // Set before anything else, so a second call, or a step still queued, returns without reporting
  // the end twice.
  over = true;
  pictures.cancel();
  request.reset();
  cancelWindowRequests(this);
  bool good = ok && !aborted && !failed;
  std::string path;
  if (formatCode == exportGrouping) {
    if (good && grouping) {
      path = grouping->writeResult();
      if (path.empty()) {
        good = false;
        port.message(vString(vToCp1251("Не удалось записать результат группировки.").c_str()),
                     vMbIconError);
      }
    }
  } else if (good) {
    if (!output.finish()) {
      good = false;
      port.message(output.errorText(), vMbIconError);
    }
    path = output.path();
  } else {
    // A failed or aborted run gives its output up here and reports an empty path.
    output.abandon();
  }
  // Must stay the last statement, as the run may no longer exist when it returns.
  port.ended(good, path);
}

void vExportRun::abort() {
  if (over) return;
  aborted = true;
  // Cancelling drops the wait's callback, so a run that was waiting for pictures would never end
  // by itself; the posted finish ends it, outside the caller's own call.
  pictures.cancel();
  port.post([this] { finish(false); });
}

// Falls back twice: without a full scheme to the module's plain one, and for a template number the
// scheme does not know to template 0. The result can be null when there is no module.
vsTemplate* vExportRun::cardForm(vsCardSections& card) const {
  vsScheme* scheme = module ? module->getFullScheme() : nullptr;
  if (!scheme) return module ? module->getScheme() : nullptr;
  vsTemplate* form = scheme->getTemplate(card.getInt("Template", "ID", 0));
  return form ? form : scheme->getTemplate(0);
}

void vExportRun::cardAnswer(const vPrm* item) {
  if (item->getType() != vPrm::typeText && item->getType() != vPrm::typeBinary) return;
  const char* text = static_cast<const char*>(item->getData());
  if (!text) return;
  // A text item is measured up to its terminating zero; a binary item may contain zeros, so its
  // stored size counts.
  uint32_t length = uint32_t(item->getSize());
  if (item->getType() == vPrm::typeText) length = uint32_t(std::strlen(text));
  vMemStream bytes(length + 1, 1024);
  bytes.writeBlock(text, length);
  bytes.seek(0);
  std::unique_ptr<vsCardSections> sections(vsCardSections::create(&bytes));
  if (!sections) return;
  if (formatCode == exportGrouping) {
    if (grouping) grouping->addCard(*sections);
    return;
  }
  collected->addCard(*sections, cardForm(*sections), settings.exportCard);
}

void vExportRun::textAnswer(const vPrm* item) {
  if (item->getType() != vPrm::typeInt) return;
  // The text arrives as batches, then a 0 as marker, then one item with the tail. For batch,
  // batch, 0, tail the first two are added, the 0 sets the flag, and the last is taken only to be
  // freed.
  if (item->getInt() == 0 && !tailFollows) {
    tailFollows = true;
    return;
  }
  if (tailFollows) {
    // The embedded items of the text: not exported.
    std::unique_ptr<vMemStream> tail(vTakeObject<vMemStream>(item));
    tailFollows = false;
    return;
  }
  std::unique_ptr<vElementList> batch(vTakeObject<vElementList>(item));
  if (!batch) return;
  collected->addTextAnswer(*batch);
}

void vExportRun::onNotify(uint32_t code, const void* value) {
  // Once the request has been dropped, a late answer has no document to belong to and is ignored.
  if (over || !request) return;
  const auto* item = static_cast<const vPrm*>(value);
  if (!item) {
    // The answer is complete: the next step runs after this call.
    port.post([this] { stepOn(); });
    return;
  }
  if (code == vkDocCard && step == stepCard) cardAnswer(item);
  if (code == vkDocText && step == stepText) textAnswer(item);
}

void vExportRun::onRequestFailed(uint32_t, uint32_t) {}
