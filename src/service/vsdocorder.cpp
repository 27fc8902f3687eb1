/*
 * Reads checked values out of request items, unpacks archived documents into streams, cuts streams
 * into answer items and picks the part of a document set that a list shows. The item readers test
 * index and type before using the data, so an unfit item gives false or a fallback. Unpacking
 * keeps the archive locked until the copy ends. vsDocOrder loads its sort keys once, in the
 * constructor, and window() walks them against the set, which is held by reference and must
 * outlive the object.
 */
#include "service/vsdocorder.h"

#include <cstring>

#include "foundation/varcstream.h"
#include "foundation/vbarename.h"
#include "foundation/vbytes.h"
#include "foundation/vfilestream.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "foundation/vstring.h"
#include "searchcore/vdocset.h"
#include "storage/vscard.h"
#include "storage/vsdocarchive.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsstoragesession.h"

bool vsReadItem(const vPrmList* input, int32_t index, vStatus& object) {
  if (input == nullptr || index < 0 || index >= input->getCount()) return false;
  vPrm* item = input->getPrm(index);
  if (item == nullptr || item->getType() != vPrm::typeBinary) return false;
  vMemStream* stream = item->openStream();
  if (stream == nullptr) return false;
  // The result is kept in a variable because the stream has to be released whether or not the
  // object could be read.
  const bool ok = object.get(stream);
  stream->release();
  return ok;
}

int32_t vsIntItem(const vPrmList* input, int32_t index, int32_t fallback) {
  if (input == nullptr || index < 0 || index >= input->getCount()) return fallback;
  const vPrm* item = input->getPrm(index);
  return item->getType() == vPrm::typeInt ? item->getInt() : fallback;
}

bool vsTextItem(const vPrmList* input, int32_t index, vString& out) {
  out.assign("");
  if (input == nullptr || index < 0 || index >= input->getCount()) return false;
  const vPrm* item = input->getPrm(index);
  if (item->getType() != vPrm::typeText) return false;
  const char* text = static_cast<const char*>(item->getData());
  // strnlen stops at the item's size, so data without a terminator is not read past its end. An
  // item with null data still counts as a text and leaves out empty.
  if (text != nullptr) out.assign(text, int32_t(strnlen(text, size_t(item->getSize()))));
  return true;
}

bool vsWholeText(const vPrm* item) {
  if (item == nullptr || item->getType() != vPrm::typeText || item->getData() == nullptr)
    return false;
  // The value word counts the terminator; a NUL before it would cut the text
  // the request really sent. A text read from a frame is cut at its first
  // NUL as it is read, and says so.
  const size_t size = size_t(item->getSize());
  // "abc" with its terminator has size 4, and 3 + 1 == 4 passes. With a NUL after the "a" the sum
  // is 2, and with no terminator it is size + 1, so both fail.
  return size != 0 && strnlen(static_cast<const char*>(item->getData()), size) + 1 == size &&
         !item->isCutText();
}

bool vsNameItem(const vPrmList* input, int32_t index, vString& out) {
  out.assign("");
  if (input == nullptr || index < 0 || index >= input->getCount()) return false;
  const vPrm* item = input->getPrm(index);
  if (!vsWholeText(item)) return false;
  const char* text = static_cast<const char*>(item->getData());
  if (!vIsBareName(text)) return false;
  out.assign(text);
  return true;
}

vsArchiveLock::vsArchiveLock(vsDocArchive* archive, uint32_t wait)
    : archive(archive), held(archive->lock(wait)) {}

vsArchiveLock::~vsArchiveLock() {
  if (held) archive->unlock();
}

void vsArchiveBusy(vStatus& session, vsDocArchive* archive) {
  session.setError(erArcTimeout, archive->getFileName().c_str());
}

std::unique_ptr<vStream> vsUnpackDocument(vStatus& session, vsDocArchive* archive, uint32_t number,
                                          uint32_t inMemory) {
  // The destructor gives the lock back on every return below, so it also covers the copy out of
  // the packed stream.
  vsArchiveLock lock(archive, vsArchiveWait);
  if (!lock.isHeld()) {
    vsArchiveBusy(session, archive);
    return nullptr;
  }
  // No status is set here, which lets a caller tell a missing document from a busy or failing
  // archive.
  if (!archive->existsUnlocked(number)) return nullptr;
  vsDocRecordHeader header;
  std::unique_ptr<vFileStream> packed = archive->openDocument(number, header, &session);
  if (!packed) return nullptr;
  std::unique_ptr<vStream> target;
  if (header.originalSize <= inMemory)
    target = std::make_unique<vMemStream>(1024, 1024);
  else
    target = std::make_unique<vTempFileStream>(nullptr, 0x10000);
  vInflateStream inflate(packed.release(), 4096, 15);
  if (!target->copyFrom(&inflate, int32_t(header.originalSize))) {
    // The reading side is asked first, then the writing side. When neither reports an error, the
    // archive's name and the document number make up the status.
    if (inflate.isError())
      session.copyError(inflate);
    else if (target->isError())
      session.copyError(*target);
    else
      session.setError(erArcDocHeader, archive->getFileName().c_str(), int32_t(number));
    return nullptr;
  }
  target->seek(0);
  return target;
}

bool vsAppendBlocks(vPrmList* output, vStream* stream, uint32_t total, uint32_t blockSize) {
  // With total 10 and blockSize 4 the items hold 4, 4 and 2 bytes. A total of 0 adds nothing and
  // returns true.
  const uint32_t step = blockSize == 0 ? total : blockSize;
  for (uint32_t done = 0; done < total;) {
    const uint32_t n = total - done < step ? total - done : step;
    void* block = vAlloc(n);
    if (block == nullptr || !stream->readExact(block, n)) {
      // The block has not been handed to an item yet, so it is freed here. Items added by earlier
      // rounds stay in the output.
      vFree(block);
      return false;
    }
    output->add(new vPrm(block, n));
    done += n;
  }
  return true;
}

namespace {

void takeKeys(const uint8_t* bytes, uint32_t size, std::vector<uint32_t>& keys) {
  // Whole 8-byte pairs only: 20 bytes give 2 pairs, so 4 keys, and the last 4 bytes are dropped.
  const uint32_t pairs = size / 8;
  keys.resize(size_t(pairs) * 2);
  for (uint32_t i = 0; i < pairs * 2; ++i) keys[i] = vGetLe32(bytes + 4 * i);
}

// Any failure leaves keys empty, and window() then falls back to the set's own order.
void readKeyFile(const vString& path, std::vector<uint32_t>& keys) {
  vFileStream file;
  if (!file.openRead(path.c_str())) return;
  const int32_t size = file.getSize();
  if (size <= 0) return;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (!file.readExact(bytes.data(), uint32_t(size))) return;
  takeKeys(bytes.data(), uint32_t(size), keys);
}

void copyKeys(vMemStream* stream, std::vector<uint32_t>& keys) {
  if (stream == nullptr || stream->getBuffer() == nullptr) return;
  takeKeys(stream->getBuffer(), stream->getContentSize(), keys);
}

} // namespace

vsDocOrder::vsDocOrder(vsStorageSession& session, vsModule* module, const vDocSet& set,
                       const vsSortSpec* spec, bool reverse)
    : set(set), reverse(reverse), several(const_cast<vDocSet&>(set).getCount() > 1) {
  vDocSet& members = const_cast<vDocSet&>(set);
  if (spec != nullptr && !spec->getFileName().isEmpty() && module != nullptr) {
    vsSortSpec* kept = module->keptSortSpec(*spec);
    if (kept != nullptr && kept->getFileName().compare(spec->getFileName().c_str()) == 0)
      readKeyFile(kept->getFileName(), keys);
    // Returns even when no kept file matched: a request that names a sort file does not fall back
    // to the date order.
    return;
  }
  if (members.count() == 0) return;
  if (several) {
    if (vsModuleBase* base = vsModuleBase::instance()) copyKeys(base->getDateOrder(), keys);
  } else {
    copyKeys(session.getModuleBufferStream(members.firstModule()), keys);
  }
}

std::vector<vsDocOrder::Doc> vsDocOrder::window(int32_t start, int32_t count) const {
  std::vector<Doc> out;
  vDocSet& members = const_cast<vDocSet&>(set);
  if (start < 0 || count <= 0 || start >= members.count()) return out;
  if (keys.empty()) {
    for (int32_t i = start; i < members.count() && int32_t(out.size()) < count; ++i) {
      int32_t moduleId = 0;
      const int32_t docNo = members.at(i, &moduleId);
      out.push_back({moduleId, uint32_t(docNo)});
    }
    return out;
  }
  // Walk the order over a copy of the set, taking each member out as it is
  // met, so that the rest are the members the order lacks.
  vDocSet rest(members);
  const int32_t first = members.firstModule();
  const size_t pairs = keys.size() / 2;
  int32_t position = 0;
  for (size_t k = 0; k < pairs && int32_t(out.size()) < count; ++k) {
    // In reverse with 5 pairs, k = 0 reads pair 4 and k = 4 reads pair 0.
    const size_t i = reverse ? pairs - 1 - k : k;
    const uint32_t docNo = keys[2 * i];
    const int32_t moduleId = several ? int32_t(keys[2 * i + 1]) : first;
    // Skips keys of documents outside the set, and repeated keys too, since a member leaves rest
    // when first met.
    if (!rest.contains(moduleId, int32_t(docNo))) continue;
    rest.remove(moduleId, int32_t(docNo));
    // position counts members met, not keys read, so skipped keys do not shift the window.
    if (position++ >= start) out.push_back({moduleId, docNo});
  }
  // Reached with room left in out only after all keys were read, so rest then holds just the
  // members the order lacks. With 5 members, 3 of them in the order, start 2 and count 2, the
  // order gives position 2 and rest gives position 3. reverse does not affect this tail.
  for (int32_t i = 0; i < rest.count() && int32_t(out.size()) < count; ++i) {
    if (position++ < start) continue;
    int32_t moduleId = 0;
    const int32_t docNo = rest.at(i, &moduleId);
    out.push_back({moduleId, uint32_t(docNo)});
  }
  return out;
}
