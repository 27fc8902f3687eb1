// Source lists and the module append: the two session requests that work on
// the source files of a module, and the steps of the append (link rewriting,
// copies of pictures and attachments).
//
// Input record of the append (items by position, vprm.h):
//   0     int     the source module id
//   1     binary  the source documents to append: a long set in its stored
//                 form (vlongset.h)
//   2     binary  field values to set on every appended document:
//                   offset 0  u32  N, the number of values
//                   offset 4  u32  L, then L characters: the owner given to
//                                  every value
//                   then N times:
//                             u32  field id
//                             u32  linked flag (0 or not)
//                             ...  the value's stream form (vsfieldvalue.h)
//   3     int     the load date, seconds since 1901-01-01 (vDateTime)
//   last  int     a handle (vhandle.h) of the caller's progress sink
//
// Links rewritten in a source text, in this order (vsLinkAddress reads the
// address after the pattern; only links of the source module are touched and
// they get the target's module id):
//   "<IMG SRC=\"/"        picture     + picture offset   modules differ   -> picture list
//   "<A HREF=\"/"         document    + document offset  document appended
//   "<A HREF=\"/attach/"  attachment  + attachment offset                -> attachment list
//   "<A HREF=\"file:///"  attachment  + attachment offset                -> attachment list
//   "Attachment=/"        attachment  + attachment offset                -> attachment list
//   "|/"                  attachment  + attachment offset                -> attachment list
// then the number lists " ID=" of the field anchors "<A VFIELD=" get the
// document offset.
#include "storage/vsappend.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "foundation/varray.h"
#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vdirenum.h"
#include "foundation/vfilestream.h"
#include "foundation/vhandle.h"
#include "foundation/vlogger.h"
#include "foundation/vlongset.h"
#include "foundation/vlongsetutil.h"
#include "foundation/vprm.h"
#include "foundation/vprogress.h"
#include "foundation/vstream.h"
#include "foundation/vstring.h"
#include "foundation/vsync.h"
#include "foundation/vsystem.h"
#include "protocol/vsprotocol.h"
#include "storage/vsstoragesession.h"
#include "storage/vscard.h"
#include "storage/vsdocarchive.h"
#include "storage/vsdoclock.h"
#include "storage/vsdocstore.h"
#include "storage/vsfieldvalue.h"
#include "storage/vsgalary.h"
#include "storage/vsmask.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsrequestsink.h"
#include "storage/vsscheme.h"

namespace {

constexpr uint32_t kAdminRight = vsRightAdmin; // the administration right of a module

// Text flags of the sink: log list and log file (12); with the caption (13).
constexpr int32_t kTextList = vsSinkList;
constexpr int32_t kTextHeading = vsSinkHeading;

// The source pass keeps room for a text to grow while its links are
// rewritten: at least this much, and at least twice the file plus one byte.
constexpr size_t kMinTextRoom = 2u * 1024u * 1024u;

constexpr const char kFieldAnchor[] = "<A VFIELD=";
constexpr const char kAnchorIds[] = " ID=";

enum class LinkKind { picture, document, attachment };

struct LinkRow {
  const char* pattern;
  LinkKind kind;
};

// The links of a source text, in the order they are rewritten.
constexpr LinkRow kLinkRows[] = {
    {"<IMG SRC=\"/", LinkKind::picture},
    {"<A HREF=\"/", LinkKind::document},
    {"<A HREF=\"/attach/", LinkKind::attachment},
    {"<A HREF=\"file:///", LinkKind::attachment},
    {"Attachment=/", LinkKind::attachment},
    // The start of every further entry of an attachment list.
    {"|/", LinkKind::attachment},
};

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The decimal value of text[begin, end): digits only, at least one, at most
// 32 bits.
bool readDecimal(const char* text, size_t begin, size_t end, uint32_t& value) {
  if (begin >= end) return false;
  uint64_t v = 0;
  for (size_t i = begin; i < end; ++i) {
    if (!isDigit(text[i])) return false;
    v = v * 10 + uint64_t(text[i] - '0');
    if (v > 0xFFFFFFFFull) return false;
  }
  value = uint32_t(v);
  return true;
}

// A bare decimal file name ("12") as a number; anything else is refused.
bool numericName(const vString& name, uint32_t& value) {
  return readDecimal(name.c_str(), 0, size_t(name.getLength()), value);
}

void addNumberText(vSortedStringArray& list, uint32_t number) {
  vString text;
  text.format("%u", unsigned(number));
  if (list.findString(text.c_str()) != nullptr) return;
  vString* item = new vString(text);
  if (!list.add(item)) delete item;
}

// The highest number an archive holds, 0 without an archive.
uint32_t lastNumber(vsDocArchive* archive) {
  if (archive == nullptr) return 0;
  vStatus sink;
  return archive->getRealLastDocNo(&sink, vInfinite);
}

// Reads the whole file into text (replacing what it held); the buffer keeps
// the room the rewriting may use. False with the stream's error on status.
bool readWholeFile(const char* path, std::string& text, vStatus& status) {
  vFileStream file(-1, 0x10000);
  if (!file.openRead(path)) {
    status.copyError(file);
    return false;
  }
  const int32_t size = file.getSize();
  const size_t room = size > 0 ? 2 * size_t(size) + 1 : 0;
  text.reserve(room > kMinTextRoom ? room : kMinTextRoom);
  text.clear();
  char chunk[0x10000];
  for (;;) {
    const uint32_t n = file.readBlock(chunk, sizeof chunk);
    if (n == 0) break;
    text.append(chunk, n);
  }
  if (file.isError() && !file.isEndOfFile()) {
    status.copyError(file);
    return false;
  }
  return true;
}

// Writes the bytes as the whole content of path, through a temporary file in
// its folder and a rename; the folder is made when missing.
bool writeWholeFile(const vString& path, const void* data, size_t size, vStatus& status) {
  const vString folder = path.getDirectory();
  if (!vCreateFolder(folder.c_str())) {
    status.setError(erFileWrite, folder.c_str());
    return false;
  }
  vTempFileStream file(folder.c_str());
  if (!file.writeBlock(data, uint32_t(size)) || !file.commit(path.c_str())) {
    if (file.isError())
      status.copyError(file);
    else
      status.setError(erFileWrite, path.c_str());
    return false;
  }
  return true;
}

// The append's private work folder: "%08X" of the process id inside the
// process's own temporary folder (mode 0700, this user's only), emptied
// first; removed with its content when the object goes.
class WorkFolder {
 public:
  WorkFolder() {
    path = vGetProcessTempFolder();
    if (path.isEmpty()) return;
    vString name;
    name.format("%08X", unsigned(vGetProcessId()));
    path.append(name);
    vRemoveFolderTree(path.c_str());
    if (!vCreateFolder(path.c_str())) {
      path.clear();
      return;
    }
    path.setUnixStyle(true);
    path.addTrailingSeparator();
  }
  ~WorkFolder() {
    if (!path.isEmpty()) vRemoveFolderTree(path.c_str());
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  bool ok() const { return !path.isEmpty(); }
  const vString& get() const { return path; }

 private:
  vString path;
};

// The archive of the target that the copies go into: the module's own, else
// a new one. An archive whose files exist but did not open is never made
// anew over them (that would delete what it holds).
vsDocArchive* targetArchive(vsModule* target, bool gallery, vStatus& status) {
  vsDocArchive* archive = gallery ? target->getGalleryArchive() : target->getAttachArchive();
  if (archive != nullptr) return archive;
  vString header = gallery ? target->getImagesPath() + "/galery.ad"
                           : target->getArchivePath() + "attach/attach.ad";
  header.setUnixStyle(true);
  if (vFileExists(header.c_str())) {
    status.setError(erFileOpen, header.c_str());
    return nullptr;
  }
  archive = gallery ? target->createGalleryArchive() : target->createAttachArchive();
  if (archive == nullptr) {
    if (target->isError())
      status.copyError(*target);
    else
      status.setError(erFileWrite, header.c_str());
  }
  return archive;
}

// Extracts the documents of the source archive whose decimal numbers are in
// the list into files of the work folder, named by the number (and, with
// pictures, the extension their first bytes call for). One step each; true
// when the sink asked to stop or a file could not be written.
bool extractListed(vsDocArchive* archive, vSortedStringArray& list, const vString& folder,
                   bool pictures, vProgressSink* sink, vStatus& status) {
  if (archive == nullptr) return false;
  vStatus archiveStatus;
  vString key;
  for (uint32_t number = 0; archive->findNextDoc(number, &archiveStatus, vInfinite); ++number) {
    key.format("%u", unsigned(number));
    if (list.findString(key.c_str()) == nullptr) continue;
    vMemStream bytes(4096, 65536);
    if (!archive->get(&bytes, number, &archiveStatus, vInfinite)) {
      // A document that does not read is left out; its links then name
      // nothing in the target, which the store reports.
      archiveStatus.clearError();
      continue;
    }
    vString file(folder);
    file.append(key);
    if (pictures) {
      const bool gif = bytes.getContentSize() >= 3 && std::memcmp(bytes.getBuffer(), "GIF", 3) == 0;
      file.append(gif ? ".gif" : ".jpg");
    }
    vFileStream out;
    if (!out.openWrite(file.c_str()) ||
        !out.writeBlock(bytes.getBuffer(), bytes.getContentSize()) || !out.flush(-1)) {
      status.setError(erFileWrite, file.c_str());
      return true;
    }
    out.close();
    if (vProgressStep(sink, &status, 1) == 0) {
      status.setError(erUserBreak);
      return true;
    }
  }
  return false;
}

// Reads a work file whole into a memory stream.
bool readWorkFile(const vString& path, vMemStream& bytes, vStatus& status) {
  std::string text;
  if (!readWholeFile(path.c_str(), text, status)) return false;
  bytes.writeBlock(text.data(), uint32_t(text.size()));
  bytes.seek(0);
  return !bytes.isError();
}

// The offsets of the append and the lists its rewriting collects.
struct AppendPlan {
  uint32_t sourceId = 0;
  uint32_t targetId = 0;
  uint32_t documentOffset = 0;
  uint32_t pictureOffset = 0;
  uint32_t attachmentOffset = 0;
  const vLongSet* documents = nullptr;
  vSortedStringArray pictures;
  vSortedStringArray attachments;
};

// Rewrites the links of one source text by the table at the top of the file.
void rewriteSource(std::string& text, AppendPlan& plan) {
  for (const LinkRow& row : kLinkRows) {
    switch (row.kind) {
      case LinkKind::picture:
        if (plan.sourceId != plan.targetId)
          rewriteLinks(text, row.pattern, plan.sourceId, plan.targetId, plan.pictureOffset, nullptr,
                       &plan.pictures);
        break;
      case LinkKind::document:
        rewriteLinks(text, row.pattern, plan.sourceId, plan.targetId, plan.documentOffset,
                     plan.documents, nullptr);
        break;
      case LinkKind::attachment:
        rewriteLinks(text, row.pattern, plan.sourceId, plan.targetId, plan.attachmentOffset,
                     nullptr, &plan.attachments);
        break;
    }
  }
  shiftFieldLinks(text, plan.documentOffset);
}

// Reads input item 2: the values to set on every appended document. Values
// of fields the template does not know are read and dropped; reading stops
// at the first stream error.
void readValueList(vPrm* item, vsTemplate* main, const vDateTime& date, vsFieldValueList& values) {
  if (item == nullptr || item->getType() != vPrm::typeBinary || main == nullptr) return;
  vMemStream* stream = item->openStream();
  if (stream == nullptr) return;
  uint32_t count = 0;
  vString owner;
  if (stream->readLong(count) && stream->readString(owner)) {
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t id = 0;
      uint32_t linked = 0;
      if (!stream->readLong(id) || !stream->readLong(linked)) break;
      vsField* field = main->findField(int32_t(id));
      auto value = std::make_unique<vsFieldValue>(field);
      if (!value->get(stream) || stream->isError()) break;
      if (field == nullptr) continue;
      value->setOwner(owner.c_str());
      value->setDate(date);
      value->setLinked(linked != 0);
      if (values.add(value.get())) value.release();
    }
  }
  stream->release();
}

} // namespace

// ------------------------------------------------------------------ link addresses

vsLinkAddress::vsLinkAddress(const char* text, size_t length) {
  if (text == nullptr) return;
  const size_t end = length < window ? length : window;
  size_t i = 0;
  while (i < end && (text[i] == '/' || text[i] == '\\')) ++i;
  const size_t idStart = i;
  while (i < end && text[i] != '/') ++i;
  if (i >= end) return; // no '/' after the module id
  const size_t idStop = i;
  const size_t numberStart = ++i;
  while (i < end && isDigit(text[i])) ++i;
  // The number's digits must end inside the window (or with the text).
  if (i == end && end < length && isDigit(text[end])) return;
  uint32_t id = 0;
  uint32_t n = 0;
  if (!readDecimal(text, idStart, idStop, id) || !readDecimal(text, numberStart, i, n)) return;
  moduleId = id;
  number = n;
  idBegin = idStart;
  idEnd = idStop;
  numberBegin = numberStart;
  numberEnd = i;
  ok = true;
}

// ------------------------------------------------------------------ text rewriting

void replaceSpan(std::string& text, size_t at, size_t oldLength, std::string_view replacement) {
  if (at > text.size()) at = text.size();
  if (oldLength > text.size() - at) oldLength = text.size() - at;
  text.replace(at, oldLength, replacement.data(), replacement.size());
}

bool rewriteLinkTarget(std::string& text, size_t position, uint32_t moduleId, uint32_t number) {
  if (position > text.size()) return false;
  const vsLinkAddress address(text.data() + position, text.size() - position);
  if (!address.valid()) return false;
  char digits[16];
  // The number first: it lies behind the module id, whose length may change.
  std::snprintf(digits, sizeof digits, "%u", unsigned(number));
  replaceSpan(text, position + address.numberBegin, address.numberEnd - address.numberBegin,
              digits);
  std::snprintf(digits, sizeof digits, "%u", unsigned(moduleId));
  replaceSpan(text, position + address.idBegin, address.idEnd - address.idBegin, digits);
  return true;
}

bool rewriteLinks(std::string& text, const char* pattern, uint32_t sourceId, uint32_t targetId,
                  uint32_t offset, const vLongSet* filter, vSortedStringArray* numbers) {
  if (pattern == nullptr || *pattern == 0) return false;
  const size_t patternLength = std::char_traits<char>::length(pattern);
  bool rewritten = false;
  for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at)) {
    const size_t after = at + patternLength;
    at = after + 1; // the search goes on one character after the pattern
    if (after < text.size() && text[after] == '#') continue;
    const vsLinkAddress address(text.data() + after, text.size() - after);
    if (!address.valid() || address.moduleId != sourceId) continue;
    if (filter != nullptr && !filter->contains(address.number)) continue;
    const uint64_t renumbered = uint64_t(address.number) + offset;
    if (renumbered > 0xFFFFFFFFull) continue;
    if (!rewriteLinkTarget(text, after, targetId, uint32_t(renumbered))) continue;
    if (numbers != nullptr) addNumberText(*numbers, address.number);
    rewritten = true;
  }
  return rewritten;
}

bool shiftFieldLinks(std::string& text, uint32_t offset) {
  const size_t anchorLength = sizeof kFieldAnchor - 1;
  const size_t idsLength = sizeof kAnchorIds - 1;
  bool changed = false;
  vString shiftedText;
  for (size_t at = text.find(kFieldAnchor); at != std::string::npos;
       at = text.find(kFieldAnchor, at)) {
    at += anchorLength;
    const size_t close = text.find('>', at);
    if (close == std::string::npos) break;
    const size_t ids = text.find(kAnchorIds, at);
    if (ids == std::string::npos || ids > close) continue;
    const size_t listBegin = ids + idsLength;
    const std::string list = text.substr(listBegin, close - listBegin);
    std::unique_ptr<vLongSet> numbers = parseNumberList(list.c_str());
    vLongSet shifted(64, 64);
    for (uint32_t n = numbers->first(); n != vLongSet::none; n = numbers->next()) {
      const uint64_t moved = uint64_t(n) + offset;
      if (moved <= 0xFFFFFFFFull) shifted.add(uint32_t(moved));
    }
    if (shifted.getCount() == 0) continue;
    formatNumberList(shiftedText, shifted);
    const std::string_view replacement(shiftedText.c_str(), size_t(shiftedText.getLength()));
    if (replacement != list) changed = true;
    replaceSpan(text, listBegin, list.size(), replacement);
    at = listBegin + replacement.size();
  }
  return changed;
}

// ------------------------------------------------------------------ pictures and attachments

bool appendGallery(vsModule* source, vsModule* target, uint32_t offset, vProgressSink* sink,
                   vSortedStringArray& pictures, vStatus& status) {
  if (sink != nullptr) sink->begin(&status, 2 * pictures.getCount());
  WorkFolder work;
  if (!work.ok()) {
    status.setError(erFileWrite, vGetProcessTempFolder().c_str());
    return true;
  }
  if (extractListed(source->getGalleryArchive(), pictures, work.get(), true, sink, status))
    return true;

  vsDocArchive* archive = targetArchive(target, true, status);
  if (archive == nullptr) return true;
  vsGalary gallery(target->getQuotedName().c_str(), archive);
  const vString galleryFile = vsGalleryFile(target);
  if (vFileExists(galleryFile.c_str()) && !gallery.load(galleryFile.c_str())) {
    // A gallery that does not read is never saved over.
    status.copyError(gallery);
    return true;
  }

  vsGalaryItem* root = gallery.getRoot();
  vDirEnum files((work.get() + "*.jpg;*.gif").c_str(), vDirEnum::kindFiles);
  while (files.next()) {
    const vString name = files.getName();
    const int32_t dot = name.findLastChar('.');
    uint32_t number = 0;
    if (dot <= 0 || !numericName(name.left(dot), number)) continue;
    const uint64_t renumbered = uint64_t(number) + offset;
    if (renumbered > vsMaxDocNumber) {
      status.setError(erFileWrite, name.c_str());
      return true;
    }
    const vString extension = name.mid(dot + 1);
    const bool gif = extension.compareNoCase("gif") == 0;

    vsGalaryItem* item = vsGalaryItem::create(gif ? mtGalaryGif : mtGalaryJpg);
    vString pictureName;
    pictureName.format("%u.%s", unsigned(renumbered), extension.c_str());
    item->setName(pictureName.c_str());
    item->setTitle(pictureName.c_str());
    item->setParent(root);
    vString title;
    for (uint32_t i = 0; item->findSameFile() != nullptr; ++i) {
      title.format("%08X%08X.%s", unsigned(vGetThreadId()), unsigned(vGetTickCount() + i),
                   extension.c_str());
      item->setTitle(title.c_str());
    }
    root->addChild(item);
    gallery.raiseCounter(uint32_t(renumbered));

    vMemStream bytes(4096, 65536);
    if (!readWorkFile(files.getPath(), bytes, status)) return true;
    if (!gallery.putPicture(uint32_t(renumbered), &bytes)) {
      status.copyError(gallery);
      return true;
    }
    if (vProgressStep(sink, &status, 1) == 0) {
      status.setError(erUserBreak);
      return true;
    }
  }

  gallery.setChanged(true);
  if (!gallery.save(galleryFile.c_str())) {
    if (gallery.isError())
      status.copyError(gallery);
    else
      status.setError(erFileWrite, galleryFile.c_str());
    return true;
  }
  return false;
}

bool appendAttachments(vsModule* source, vsModule* target, uint32_t offset, vProgressSink* sink,
                       vSortedStringArray& attachments, vStatus& status) {
  if (sink != nullptr) sink->begin(&status, 2 * attachments.getCount());
  WorkFolder work;
  if (!work.ok()) {
    status.setError(erFileWrite, vGetProcessTempFolder().c_str());
    return true;
  }
  if (extractListed(source->getAttachArchive(), attachments, work.get(), false, sink, status))
    return true;

  vsDocArchive* archive = targetArchive(target, false, status);
  if (archive == nullptr) return true;
  vDirEnum files((work.get() + "*.*").c_str(), vDirEnum::kindFiles);
  while (files.next()) {
    uint32_t number = 0;
    if (!numericName(files.getName(), number)) continue;
    const uint64_t renumbered = uint64_t(number) + offset;
    if (renumbered > vsMaxDocNumber) {
      status.setError(erFileWrite, files.getName().c_str());
      return true;
    }
    vMemStream bytes(4096, 65536);
    if (!readWorkFile(files.getPath(), bytes, status)) return true;
    vStatus archiveStatus;
    if (!archive->put(&bytes, uint32_t(renumbered), 0, &archiveStatus, vInfinite, 6)) {
      status.copyError(archiveStatus);
      return true;
    }
    if (vProgressStep(sink, &status, 1) == 0) {
      status.setError(erUserBreak);
      return true;
    }
  }
  archive->clearError();
  return false;
}

// ------------------------------------------------------------------ session requests

int32_t vsStorageSession::sourceListModule(int32_t moduleId, const vPrmList* /*input*/,
                                           vPrmList* output) {
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr) return 0;
  try {
    if (output != nullptr) {
      vString folder(module->getSourcePath());
      folder.setUnixStyle(true);
      folder.addTrailingSeparator();
      output->add(new vPrm(folder));
      vsSortedSet* mask = findSortOrder(moduleId, vsMaskAllDocuments);
      vLongSet empty;
      output->add(new vPrm(mask ? static_cast<vStatus&>(*mask) : static_cast<vStatus&>(empty)));
    }
  } catch (...) {
    vLog("Exception at vsStorageSession::sourceListModule. Continue...", 5);
  }
  return 1;
}

namespace {

// One append of documents of a source module to a target module: what the
// request gives, the plan of new numbers, and the session's state between
// the passes.
class ModuleAppend {
 public:
  ModuleAppend(vsStorageSession& session, int32_t targetId, vsModule* target, int32_t sourceId,
               vsModule* source, vProgressSink* sink)
      : session(session),
        targetId(targetId),
        target(target),
        sourceId(sourceId),
        source(source),
        sink(sink),
        documents(64, 64) {}

  // The documents (in ascending order whatever order the set came in), the
  // load date and the values to set on every card.
  void readRequest(const vPrmList* input) {
    const int32_t items = input->getCount();
    if (vPrm* item = input->getPrm(1); item != nullptr && item->getType() == vPrm::typeBinary) {
      vLongSet given;
      if (vMemStream* stream = item->openStream()) {
        given.get(stream);
        stream->release();
      }
      for (int32_t i = 0; i < given.getCount(); ++i) documents.add(given.at(i));
    }
    loadDate.setSeconds(uint32_t(items > 3 ? input->getInt(3) : 0));
    readValueList(input->getPrm(2), target->getMainTemplate(), loadDate, values);
  }

  // Offsets past what the target holds, taken before anything is copied.
  void planNumbers() {
    plan.sourceId = uint32_t(sourceId);
    plan.targetId = uint32_t(targetId);
    plan.documents = &documents;
    const uint32_t lastText = lastNumber(session.getTextArchive(targetId));
    plan.documentOffset = lastText > 999 ? lastText - 999 : 0;
    if (sourceId != targetId) {
      const uint32_t lastPicture = lastNumber(session.getGalleryArchive(targetId));
      plan.pictureOffset = lastPicture ? lastPicture + 1 : 0;
    }
    const uint32_t lastAttachment = lastNumber(session.getAttachArchive(targetId));
    plan.attachmentOffset = lastAttachment ? lastAttachment + 1 : 0;
    vLogFormat(2, "arc1->getRealLastDocNo() : %u ddelta: %u", unsigned(lastText),
               unsigned(plan.documentOffset));
  }

  // Source pass: every source text is rewritten into the target's sources.
  // False when the append stops.
  bool copySources() {
    if (sink != nullptr) sink->begin(&session, documents.getCount());
    const std::string openFailure = vToCp1251("Ошибка открытия файла ");
    std::string text;
    for (int32_t i = 0; i < documents.getCount(); ++i) {
      const uint32_t n = documents.at(i);
      vString from = vsCard(n).getSourcePath(source->getSourcePath().c_str());
      {
        vsEditLockPause pause(from);
        vStatus readStatus;
        if (!readWholeFile(from.c_str(), text, readStatus)) {
          vsSinkText(sink, &session, (openFailure + from.c_str()).c_str(), kTextList);
        } else {
          rewriteSource(text, plan);
          const vString to =
              vsCard(n + plan.documentOffset).getSourcePath(target->getSourcePath().c_str());
          if (!writeWholeFile(to, text.data(), text.size(), session)) return false;
        }
      }
      if (!stepOn()) return false;
    }
    return true;
  }

  // Pictures and attachments the rewritten texts name. False when the append
  // stops.
  bool copyPicturesAndAttachments() {
    if (plan.pictures.getCount() > 0) {
      vsSinkText(sink, &session, vToCp1251("Коррекция галереи").c_str(), kTextHeading);
      if (appendGallery(source, target, plan.pictureOffset, sink, plan.pictures, session))
        return false;
    }
    if (plan.attachments.getCount() > 0) {
      vsSinkText(sink, &session, vToCp1251("Коррекция аттачей").c_str(), kTextHeading);
      if (appendAttachments(source, target, plan.attachmentOffset, sink, plan.attachments, session))
        return false;
    }
    return true;
  }

  // Load pass: one document at a time, each under the base lock, so that
  // other sessions run between documents. The session's read hold is given
  // up first (readHoldGiven); locked tells whether a document's base lock is
  // held when an exception leaves. False when the append stops.
  bool loadDocuments(bool& readHoldGiven, bool& locked) {
    vsSinkText(sink, &session, vToCp1251("Загрузка документов").c_str(), kTextHeading);
    target->touch();
    if (sink != nullptr) sink->begin(&session, documents.getCount());
    session.unlockBaseRead();
    readHoldGiven = true;

    bool stopped = false;
    for (int32_t i = 0; !stopped && i < documents.getCount(); ++i) {
      std::this_thread::yield();
      const uint32_t n = documents.at(i);
      vsCard card(n + plan.documentOffset);
      const vString path = card.getSourcePath(target->getSourcePath().c_str());
      if (!readCard(card, path)) return false;
      vsApplyValues(card, values, loadDate);
      card.refreshFieldAnchors(loadDate, nullptr);

      locked = session.lockBaseFor(sink, "1") != 0;
      if (!locked) {
        // A document that cannot be stored must not pass unnoticed.
        setAccessError();
        return false;
      }
      stopped = !storeCard(card, path);
      reportWarnings(card, n);
      session.unlockBase();
      locked = false;
    }
    if (!session.isError() && firstFailure.isError()) static_cast<vStatus&>(session) = firstFailure;
    return !stopped;
  }

 private:
  bool stepOn() {
    if (vProgressStep(sink, &session, 1) != 0) return true;
    session.setError(erUserBreak);
    return false;
  }

  void setAccessError() {
    vString access(" ");
    access.append(target->getTitle());
    session.setError(erServe, access.c_str());
  }

  // The card from its rewritten source file in the target.
  bool readCard(vsCard& card, const vString& path) {
    vFileStream file(-1, 0x10000);
    if (!file.openRead(path.c_str())) {
      session.copyError(file);
      return false;
    }
    if (!card.load(target->getScheme(), &file, true)) {
      if (card.isError())
        session.copyError(card);
      else
        session.setError(erFileRead, path.c_str());
      return false;
    }
    return true;
  }

  // Under the base lock: the card's source file rewritten with the values
  // set, then the card stored in a document transaction of its own. False
  // when the append stops.
  bool storeCard(vsCard& card, const vString& path) {
    // Other sessions may have selected another database in between.
    session.clearError();
    if (!session.selectModuleDatabase(targetId, dbLaw)) {
      if (!session.isError()) setAccessError();
      return false;
    }
    vTempFileStream rewrite(path.getDirectory().c_str());
    if (!card.putHtml(&rewrite) || !rewrite.commit(path.c_str()))
      card.addWarning(vStatus(erDocumentLocked));
    vsDocumentTransaction(session, targetId, card, true, "putDocument", [&] {
      return session.putDocument(targetId, card, loadDate, loadDate, 0);
    });
    if (session.isError() && !firstFailure.isError())
      firstFailure = static_cast<const vStatus&>(session);
    // The failure of one document does not stop the others; a stop asked
    // for by the sink does.
    if (vProgressStep(sink, &session, 1) != 0) return true;
    session.setError(erUserBreak);
    return false;
  }

  void reportWarnings(vsCard& card, uint32_t n) {
    vArray& warnings = card.getWarnings();
    for (int32_t w = 0; w < warnings.getCount(); ++w) {
      vString warning;
      warnings.getItem(w)->getErrorText(warning);
      vString line;
      line.format("%u: %s", unsigned(n), warning.c_str());
      vsSinkText(sink, &session, line.c_str(), kTextList);
    }
  }

  vsStorageSession& session;
  const int32_t targetId;
  vsModule* const target;
  const int32_t sourceId;
  vsModule* const source;
  vProgressSink* const sink;
  vLongSet documents;
  vDateTime loadDate;
  vsFieldValueList values;
  AppendPlan plan;
  vStatus firstFailure; // the first store that failed, for the closing text
};

} // namespace

int32_t vsStorageSession::appendModule(int32_t moduleId, const vPrmList* input) {
  const int32_t sourceId = input && input->getCount() > 0 ? input->getInt(0) : 0;
  vsModule* target = vsModuleBase::moduleById(moduleId);
  vsModule* source = vsModuleBase::moduleById(sourceId);
  if (target == nullptr || source == nullptr) return 0;
  if (getModuleRights(moduleId, kAdminRight) == 0 || getModuleRights(sourceId, kAdminRight) == 0)
    return 0;

  // The caller's sink travels as a handle of the object registry.
  vProgressSink* sink = nullptr;
  if (!vsRequestSink(input, sink, this)) return 1;

  bool readHoldGiven = false; // the session's read hold was given up for the load pass
  bool locked = false;        // the base lock of one document of the load pass is held
  try {
    vString heading;
    heading.format(vToCp1251("Подготовка исходников модуля %s").c_str(),
                   source->getTitle().c_str());
    vsSinkText(sink, this, heading.c_str(), kTextHeading);

    ModuleAppend append(*this, moduleId, target, sourceId, source, sink);
    append.readRequest(input);
    append.planNumbers();
    bool done = append.copySources() && append.copyPicturesAndAttachments();
    if (done) {
      if (!selectModuleDatabase(moduleId, dbLaw)) return 0;
      done = append.loadDocuments(readHoldGiven, locked);
    }
    vsSinkOutcome(sink, *this, isError() || !done,
                  vToCp1251("Дополнение модуля НЕ произведено.").c_str(),
                  vToCp1251("Дополнение модуля произведено.").c_str());
  } catch (...) {
    vLog("Exception at vsStorageSession::appendModule. Continue...", 5);
  }

  if (locked) unlockBase();
  if (readHoldGiven) lockBaseRead("vsStorageSession::appendModule");
  return 1;
}
