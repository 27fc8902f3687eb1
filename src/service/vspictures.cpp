// Pictures, the picture gallery and attachments of a module: pictures for the
// document windows (codes 38 and 53), the gallery read and stored (39, 40,
// 41), attachments read (84) and stored (83).
//
// Every name a request sends is a bare file name (vsNameItem), joined only to
// the folder of the module it belongs to; picture and attachment numbers are
// the decimal value of the name's base. Files are written through a
// temporary file beside them and a rename.
#include <limits.h>
#include <stdlib.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>

#include "foundation/vbarename.h"
#include "foundation/vcodepage.h"
#include "foundation/vfilestream.h"
#include "foundation/vinifile.h"
#include "foundation/vlogger.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "foundation/vstring.h"
#include "foundation/vsystem.h"
#include "service/vdatasocket.h"
#include "service/vsdocorder.h"
#include "service/vsrequesttable.h"
#include "storage/vscard.h"
#include "storage/vscardsections.h"
#include "storage/vsdocarchive.h"
#include "storage/vsdocstore.h"
#include "storage/vsgalary.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"

namespace {

// Attachments up to this size are unpacked into memory, larger ones into a
// temporary file.
constexpr uint32_t kAttachmentInMemory = 40960;
constexpr uint32_t kBlock = 4096;

// The decimal value of a name's base (the name without its extension).
uint32_t numberOf(const char* name) {
  return uint32_t(std::strtoul(name, nullptr, 10));
}

vString inFolder(const vString& folder, const char* name) {
  vString path(folder);
  path.setUnixStyle(true);
  path.addTrailingSeparator();
  path.append(name);
  return path;
}

// The module the request names, with its "law" database selected; null
// (nothing answered) otherwise.
vsModule* selectedModule(vDataSocket& session, int32_t moduleId) {
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr || !session.selectModuleDatabase(moduleId, dbLaw)) return nullptr;
  return module;
}

// The gallery file of the module, loaded into the gallery when it exists.
// False when it exists but does not read (the gallery holds why).
bool loadGallery(vsModule* module, vsGalary& gallery) {
  const vString file = vsGalleryFile(module);
  if (!vFileExists(file.c_str())) return true;
  return gallery.load(file.c_str());
}

// CRC-32 of the gallery's stored form.
uint32_t galleryChecksum(vsGalary& gallery) {
  vMemStream bytes(4096, 4096);
  gallery.put(&bytes);
  return uint32_t(crc32(0L, bytes.getBuffer(), bytes.getContentSize()));
}

// Writes the chunked stream at the items' cursor to the target; false when
// the items hold no chunked stream there or writing fails.
bool extractChunked(vPrmList& items, vStream* target) {
  if (items.getCursor() >= uint32_t(items.getCount()) ||
      items.getPrm(int32_t(items.getCursor()))->getType() != vPrm::typeInt)
    return false;
  return items.extractStream(target);
}

// Writes the chunked stream at the items' cursor to the file through a
// temporary file beside it and a rename.
bool writeChunkedFile(vPrmList& items, const vString& path, vStatus& failure) {
  const vString folder = path.getDirectory();
  vCreateFolder(folder.c_str());
  vTempFileStream file(folder.c_str());
  if (!extractChunked(items, &file)) {
    if (file.isError())
      failure.copyError(file);
    else
      failure.setError(erBadRequest, path.c_str());
    return false;
  }
  if (!file.commit(path.c_str())) {
    failure.copyError(file);
    return false;
  }
  return true;
}

// The real path of a folder or file, or empty when it does not resolve.
std::string realPathOf(const char* path) {
  char buffer[PATH_MAX];
  return ::realpath(path, buffer) ? std::string(buffer) : std::string();
}

// True when the file resolves (links followed) to a place inside one of the
// folders the module owns.
bool insideModule(vsModule* module, const char* path) {
  const std::string file = realPathOf(path);
  if (file.empty()) return false;
  for (const vString* folder : {&module->getFolder(), &module->getSourcePath(),
                                &module->getArchivePath(), &module->getImagesPath()}) {
    std::string root = realPathOf(folder->c_str());
    if (root.empty()) continue;
    if (root.back() != '/') root += '/';
    if (file.compare(0, root.size(), root) == 0) return true;
  }
  return false;
}

// The attachment number a name of code 83 gives: the decimal value of the
// part after its last '/' ("<module>/<number>.<ext>", "/<module>/<number>"),
// read as atol reads it, so a part that is no number ("a/b.gif") gives 0; a
// name of one part (a leading '/' does not count) gives 0 too, the next free
// number. The name is never a path, yet one that holds a control character
// or a part ".." (between '/' or '\\'), an empty one and a number beyond the
// archive's range are refused (false).
bool attachmentNumber(const vPrm* item, uint32_t& number) {
  // Empty, or a NUL inside (here or in the client's frame): refused.
  if (!vsWholeText(item)) return false;
  const char* text = static_cast<const char*>(item->getData());
  if (*text == 0) return false;
  const char* part = text;
  for (const char* c = text;; ++c) {
    const auto ch = static_cast<unsigned char>(*c);
    if (ch == 0 || ch == '/' || ch == '\\') {
      if (c - part == 2 && part[0] == '.' && part[1] == '.') return false;
      if (ch == 0) break;
      part = c + 1;
    } else if (ch < 0x20 || ch == 0x7F) {
      return false;
    }
  }
  const char* p = text[0] == '/' ? text + 1 : text;
  const char* slash = std::strrchr(p, '/');
  const long long value = slash ? std::strtoll(slash + 1, nullptr, 10) : 0;
  if (value < 0 || value > (long long)vsMaxDocNumber) return false;
  number = uint32_t(value);
  return true;
}

// True when the document's card lists the attachment of that number in one
// of its values' attachment lists ("<link>|<name>|" pairs, the link's second
// '/'-separated part being the number).
bool documentHasAttachment(vDataSocket& session, int32_t moduleId, uint32_t docNo,
                           uint32_t number) {
  vsDocArchive* cards = session.getCardArchive(moduleId);
  if (cards == nullptr || !cards->exists(docNo)) return false;
  vMemStream card(4096, 4096);
  vStatus sink;
  if (!cards->get(&card, docNo, &sink, vsArchiveWait)) return false;
  card.seek(0);
  std::unique_ptr<vsCardSections> sections(vsCardSections::create(&card));
  if (!sections) return false;
  for (int32_t i = 0; i < sections->getCount(); ++i) {
    auto* section = static_cast<vIniSection*>(sections->getItem(i));
    const char* list = section->getValue("Attachment", "");
    for (const char* link = list; link && *link;) {
      const char* bar = std::strchr(link, '|');
      const std::string text(link, bar ? size_t(bar - link) : std::strlen(link));
      const size_t first = text.find('/', text[0] == '/' ? 1 : 0);
      if (first != std::string::npos && numberOf(text.c_str() + first + 1) == number) return true;
      if (bar == nullptr) break;
      const char* nameEnd = std::strchr(bar + 1, '|');
      link = nameEnd ? nameEnd + 1 : nullptr;
    }
  }
  return false;
}

// Opens the archive for writing for the scope when it is open for reading
// only, and back to reading afterwards.
class ArchiveForUpdate {
 public:
  explicit ArchiveForUpdate(vsDocArchive* archive)
      : archive(archive), reopened(!archive->isWritable()) {
    if (reopened) ok = archive->updateArchive();
  }
  ~ArchiveForUpdate() {
    if (reopened) archive->resetArchive();
  }
  ArchiveForUpdate(const ArchiveForUpdate&) = delete;
  ArchiveForUpdate& operator=(const ArchiveForUpdate&) = delete;
  bool isOpen() const { return ok; }

 private:
  vsDocArchive* archive;
  bool reopened;
  bool ok = true;
};

} // namespace

// ------------------------------------------------------------ codes 38, 53

int32_t vDataSocket::getImage(int32_t moduleId, int32_t code, const vPrmList* input,
                              vPrmList* output, uint32_t blockSize) {
  const char* request = code == RQ_GETIMAGE ? "RQ_GETIMAGE" : "RQ_GETIMAGE2";
  vString name;
  if (!vsNameItem(input, 0, name)) {
    setError(erBadRequest, request);
    return 0;
  }
  try {
    vsModule* module = selectedModule(*this, moduleId);
    if (module == nullptr) return 0;
    if (vsDocArchive* archive = module->getGalleryArchive()) {
      vsGalary gallery(module->getQuotedName().c_str(), archive);
      gallery.getPictureBlocks(numberOf(name.c_str()), *output, blockSize);
      if (gallery.isError()) copyError(gallery);
      return 1;
    }
    const vString path = inFolder(module->getImagesPath(), name.c_str());
    vFileStream file(-1, 0x10000);
    if (!vFileExists(path.c_str()) || !file.openRead(path.c_str())) return 1;
    const int32_t size = file.getSize();
    if (size > 0) vsAppendBlocks(output, &file, uint32_t(size), blockSize);
  } catch (...) {
    vLog("Exception at vDataSocket::getImage. Continue...", 5);
  }
  return 1;
}

// ------------------------------------------------------------ codes 39, 40, 41

int32_t vDataSocket::getGallery(int32_t moduleId, const vPrmList* /*input*/, vPrmList* output) {
  vsModule* module = selectedModule(*this, moduleId);
  if (module == nullptr) return 0;
  vsGalary gallery(module->getQuotedName().c_str(), nullptr);
  if (!loadGallery(module, gallery)) {
    copyError(gallery);
    return 0;
  }
  output->add(new vPrm(gallery));
  return 1;
}

int32_t vDataSocket::rebuildGallery(int32_t moduleId) {
  vsModule* module = selectedModule(*this, moduleId);
  if (module == nullptr) return 0;
  vsDocArchive* archive = recreateGalleryArchive(moduleId);
  if (archive == nullptr) return 0;
  vsGalary gallery(module->getQuotedName().c_str(), archive);
  const bool ok = loadGallery(module, gallery) &&
                  gallery.moveFilesToArchive(nullptr, module->getImagesPath().c_str()) &&
                  gallery.save(vsGalleryFile(module).c_str());
  archive->resetArchive();
  if (!ok) copyError(gallery);
  return ok ? 1 : 0;
}

int32_t vDataSocket::putGallery(int32_t moduleId, const vPrmList* input, vPrmList* output) {
  vsModule* module = selectedModule(*this, moduleId);
  if (module == nullptr) return 0;
  const bool cleanUp = input->getCount() > 1;
  if (cleanUp && module->getGalleryArchive() == nullptr && !rebuildGallery(moduleId)) return 0;
  vCreateFolder(module->getImagesPath().c_str());
  vsGalary gallery(module->getQuotedName().c_str(), module->getGalleryArchive());
  // A gallery that does not read leaves the stored one as it is.
  if (!vsReadItem(input, 0, gallery)) {
    setError(erBadRequest, "RQ_PUTGALLERY");
    return 0;
  }
  if (cleanUp) {
    if (vsSortedSet* documents = findSortOrder(moduleId, 2)) gallery.retainDocuments(*documents);
  }
  if (!gallery.save(vsGalleryFile(module).c_str()) || (cleanUp && !gallery.packArchive())) {
    copyError(gallery);
    return 0;
  }
  output->add(new vPrm(gallery));
  return 1;
}

int32_t vDataSocket::putGalleryPictures(int32_t moduleId, const vPrmList* input, vPrmList* output) {
  const uint32_t checksum = uint32_t(vsIntItem(input, 0));
  vsModule* module = selectedModule(*this, moduleId);
  if (module == nullptr) return 0;
  const vString galleryFile = vsGalleryFile(module);
  if (!vFileExists(galleryFile.c_str()) && recreateGalleryArchive(moduleId) == nullptr) return 0;
  vsDocArchive* archive = module->getGalleryArchive();

  // The client's view of the gallery must be the stored one.
  if (checksum != 0) {
    vsGalary current(module->getQuotedName().c_str(), nullptr);
    if (!loadGallery(module, current) || galleryChecksum(current) != checksum) {
      output->add(new vPrm(int32_t(0)));
      return 1;
    }
  }
  // The new gallery must read whole before anything is stored.
  vsGalary fresh(module->getQuotedName().c_str(), archive);
  const int32_t last = input->getCount() - 1;
  if (checksum != 0 && !vsReadItem(input, last, fresh)) {
    output->add(new vPrm(int32_t(0)));
    return 1;
  }
  vsGalary gallery(module->getQuotedName().c_str(), archive);
  vPrmList items(input);
  items.seek(1);
  while (int32_t(items.getCursor()) < last) {
    vString name;
    const int32_t at = int32_t(items.getCursor());
    // A picture is named "<number>.<ext>" in the archive, or by a bare name
    // in the images folder.
    if (!vsNameItem(&items, at, name) ||
        (archive != nullptr && !vsGalary::isPictureName(name.c_str()))) {
      output->add(new vPrm(int32_t(0)));
      return 1;
    }
    items.seek(1, 1);
    vStatus failure;
    bool stored;
    if (archive != nullptr) {
      vTempFileStream picture(nullptr, 0x10000);
      stored =
          extractChunked(items, &picture) && gallery.putPicture(numberOf(name.c_str()), &picture);
    } else {
      stored = writeChunkedFile(items, inFolder(module->getImagesPath(), name.c_str()), failure);
    }
    if (!stored) {
      output->add(new vPrm(int32_t(0)));
      return 1;
    }
  }
  if (checksum != 0) {
    if (!fresh.save(galleryFile.c_str())) {
      output->add(new vPrm(int32_t(0)));
      return 1;
    }
  }
  output->add(new vPrm(int32_t(1)));
  return 1;
}

// ------------------------------------------------------------ codes 83, 84

int32_t vDataSocket::getAttachment(int32_t moduleId, const vPrmList* input, vPrmList* output) {
  vString name;
  if (!vsNameItem(input, 0, name) || input->getCount() < 2 ||
      input->getPrm(1)->getType() != vPrm::typeInt) {
    setError(erBadRequest, "RQ_GETATTACHMENT");
    return 0;
  }
  const uint32_t number = numberOf(name.c_str());
  const uint32_t docNo = uint32_t(input->getInt(1));
  vsDocArchive* archive = getAttachArchive(moduleId);
  if (archive == nullptr) return 1;
  try {
    // An attachment is read only through a document that lists it and that
    // the session may read with the attachment right.
    if (docNo == 0 || !canRead(moduleId, docNo) || !canAttach(moduleId, docNo) ||
        !documentHasAttachment(*this, moduleId, docNo, number)) {
      const std::string text = vToCp1251("Нет прав доступа к данному документу");
      void* block = vAlloc(uint32_t(text.size()));
      if (block == nullptr) return 1;
      std::memcpy(block, text.data(), text.size());
      output->add(new vPrm(block, uint32_t(text.size())));
      return 1;
    }
    std::unique_ptr<vStream> data = vsUnpackDocument(*this, archive, number, kAttachmentInMemory);
    if (data && !isError()) {
      const int32_t size = data->getSize();
      if (size > 0 && !vsAppendBlocks(output, data.get(), uint32_t(size), kBlock)) copyError(*data);
    }
  } catch (...) {
    vLog("Exception at vDataSocket::getAttachment. Continue...", 5);
  }
  return 1;
}

int32_t vDataSocket::putAttachments(int32_t moduleId, const vPrmList* input, vPrmList* output) {
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr) return 0;
  vsDocArchive* archive = getAttachArchive(moduleId);
  if (archive == nullptr) archive = recreateAttachArchive(moduleId);
  if (archive == nullptr) return 1;
  ArchiveForUpdate update(archive);
  if (!update.isOpen()) {
    copyError(*archive);
    return 0;
  }
  vPrmList items(input);
  items.seek(0);
  while (int32_t(items.getCursor()) + 1 < items.getCount()) {
    uint32_t number = 0;
    if (!attachmentNumber(items.getPrm(int32_t(items.getCursor())), number)) {
      setError(erBadRequest, "RQ_PUTATTACHMENTS");
      break;
    }
    items.seek(1, 1);
    // The bytes: a chunked stream, or (in process) a file of the module.
    std::unique_ptr<vStream> source;
    const vPrm* what = items.getPrm(int32_t(items.getCursor()));
    if (what->getType() == vPrm::typeText) {
      vString path;
      vsTextItem(&items, int32_t(items.getCursor()), path);
      if (isRemote()) {
        setError(erInProcessOnly, "RQ_PUTATTACHMENTS");
        break;
      }
      auto file = std::make_unique<vFileStream>(-1, 0x10000);
      if (!vsWholeText(what) || !insideModule(module, path.c_str()) ||
          !file->openRead(path.c_str())) {
        setError(erFileOpen, path.c_str());
        break;
      }
      items.seek(1, 1);
      source = std::move(file);
    } else {
      auto bytes = std::make_unique<vTempFileStream>(nullptr, 0x10000);
      if (!extractChunked(items, bytes.get())) {
        setError(erBadRequest, "RQ_PUTATTACHMENTS");
        break;
      }
      source = std::move(bytes);
    }
    if (number == 0) number = archive->getRealLastDocNo(this, vsArchiveWait) + 1;
    source->seek(0);
    if (isError() || !archive->put(source.get(), number, 0, this, vsArchiveWait, 6)) {
      if (!isError()) copyError(*archive);
      break;
    }
    output->add(new vPrm(int32_t(number)));
  }
  return 1;
}
