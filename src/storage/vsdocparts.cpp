// Saving parts of a document that another service already prepared: a packed
// text, a card, a document's name record with its masks. The save dispatcher
// of the request service calls these with the module id, the request's input
// (item 0: the document number) and the data record:
//
//   saveDocText   0: i32 unpacked size of the text (0: no text is stored)
//                 1: i32 body kind
//                 2...: binary items whose concatenation is the text in the
//                 archive's compressed form (a zlib stream)
//   saveDocCard   the whole record is the card's data, stored in its
//                 serialised form
//   saveDocName   0: binary item holding a vsDocInfo in its stream form
//   saveDocData   not read
//
// They run on the request thread under the base lock the dispatcher holds.
#include <memory>

#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "recorddb/dbkey.h"
#include "recorddb/dbrecord.h"
#include "recorddb/dbschemas.h"
#include "recorddb/dbtrans.h"
#include "storage/vsstoragesession.h"
#include "storage/vscard.h"
#include "storage/vsdocarchive.h"
#include "storage/vsdocstore.h"
#include "storage/vslinechain.h"
#include "storage/vsmask.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"

namespace {

// Milliseconds saveDocText waits for the text archive's own lock.
constexpr uint32_t kTextArchiveWait = 5000;

uint32_t documentOf(const vPrmList* input) {
  return input ? uint32_t(input->getInt(0)) : 0;
}

// Adds the document to the module's in-memory set of the mask kind, when the
// module keeps one.
void addToSortOrder(vsModule* module, int32_t kind, uint32_t docNo) {
  if (vsSortedSet* order = module->findSortOrderExact(1, kind)) order->add(docNo);
}

} // namespace

int32_t vsStorageSession::saveDocText(int32_t moduleId, const vPrmList* input,
                                      const vPrmList* data) {
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr) return 0;
  const uint32_t docNo = documentOf(input);
  vsDocArchive* archive = getTextArchive(moduleId);
  if (archive == nullptr) archive = recreateTextArchive(moduleId);
  // Without an archive, or without its lock, nothing is stored: that is a
  // failure, with the reason on the session.
  if (archive == nullptr) {
    if (!isError()) copyError(*module);
    return 0;
  }
  int32_t result = 1;
  const bool locked = archive->lock(kTextArchiveWait);
  if (!locked) {
    if (!isError())
      setError(erArcTimeout, archive->getFileName().c_str(), int32_t(kTextArchiveWait));
    result = 0;
  } else {
    int32_t bodyKind = 0;
    if (data != nullptr && data->getCount() > 1) {
      const uint32_t unpacked = uint32_t(data->getInt(0));
      bodyKind = data->getInt(1);
      if (unpacked != 0) {
        auto packed = std::make_unique<vMemStream>(4096, 4096);
        for (int32_t i = 2; i < data->getCount(); ++i) {
          vPrm* item = data->getPrm(i);
          // Only binary items make up the packed text.
          if (item->getType() != vPrm::typeBinary) {
            packed->setError(erArcDocHeaderWrite, archive->getFileName().c_str(), int32_t(docNo));
            break;
          }
          packed->writeBlock(item->getData(), uint32_t(item->getSize()));
        }
        const int32_t packedSize = packed->getSize();
        packed->seek(0);
        if (packed->isError()) {
          if (!isError()) copyError(*packed);
          result = 0;
        } else if (!archive->storePacked(packed.get(), docNo, uint16_t(bodyKind), unpacked,
                                         uint32_t(packedSize), this))
          result = 0;
      }
    }
    if (result) {
      // The masks follow the text in a transaction of their own.
      if (d_transbegin("Start") != S_OKAY) {
        result = 0;
      } else {
        bool ok = createContentsParam(docNo, bodyKind) != 0;
        if (ok && bodyKind != 0) addToSortOrder(module, vsContentsKind, docNo);
        ok = ok && createParam(docNo, vsMaskTexts, module->getVersionInfo().getDbVersion()) != 0;
        if (ok) addToSortOrder(module, vsMaskTexts, docNo);
        result = vsEndTransaction(ok) ? 1 : 0;
      }
    }
    archive->resetArchive();
  }
  if (archive->isError() && !isError()) copyError(*archive);
  if (locked) archive->unlock();
  return result;
}

int32_t vsStorageSession::saveDocCard(int32_t moduleId, const vPrmList* input,
                                      const vPrmList* data) {
  vsDocArchive* archive = getCardArchive(moduleId);
  if (archive == nullptr) archive = recreateCardArchive(moduleId);
  if (archive == nullptr) {
    // Nothing stored is a failure, with the reason on the session.
    if (vsModule* module = vsModuleBase::moduleById(moduleId); module != nullptr && !isError())
      copyError(*module);
    return 0;
  }
  if (data == nullptr) return 0;
  vMemStream stream(4096, 4096);
  if (!const_cast<vPrmList*>(data)->put(&stream) || stream.seek(0) != 0) {
    if (!isError()) copyError(stream);
    return 0;
  }
  return archive->put(&stream, documentOf(input), 0, this, vInfinite, 6) ? 1 : 0;
}

int32_t vsStorageSession::saveDocName(int32_t moduleId, const vPrmList* input,
                                      const vPrmList* data) {
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr || !selectModuleDatabase(moduleId, dbLaw)) return 0;
  const uint32_t docNo = documentOf(input);

  vsDocInfo info;
  vPrm* item = data ? data->getPrm(0) : nullptr;
  if (item == nullptr || item->getType() != vPrm::typeBinary) return 0;
  vMemStream* stream = item->openStream();
  if (stream == nullptr) return 0;
  const bool read = info.get(stream);
  stream->release(); // hands the block back and ends the stream
  if (!read || !info.hasMember(2)) return 0;

  if (d_transbegin("Start") != S_OKAY) return 0;
  int32_t result = 0;
  bool present = d_findkey(lawdb::DOCID, &docNo) == S_OKAY || createDocRecord(docNo);
  if (present) {
    uint8_t length[4];
    uint8_t status[2];
    for (int i = 0; i < 4; ++i) length[i] = uint8_t(uint32_t(info.length) >> (8 * i));
    status[0] = uint8_t(info.status);
    status[1] = uint8_t(info.status >> 8);
    result = d_writefield(lawdb::DOCLEN, length) == S_OKAY &&
             d_writefield(lawdb::DOCSTATUS, status) == S_OKAY &&
             d_setowner(lawdb::DOCNAME) == S_OKAY && clearSet(lawdb::DOCNAME) &&
             putLineToSet(info.name.c_str(), lawdb::DOCNAME, lawdb::LINE, 0);
  }
  if (result) {
    const int32_t dbVersion = module->getVersionInfo().getDbVersion();
    result = createParam(docNo, vsMaskAllDocuments, dbVersion);
    if (result) addToSortOrder(module, vsMaskAllDocuments, docNo);
    if (result && info.hasMember(1)) {
      result = createContentsParam(docNo, 1);
      if (result) addToSortOrder(module, vsContentsKind, docNo);
    }
    if (result && info.hasMember(5)) {
      result = createParam(docNo, vsMaskTexts, dbVersion);
      if (result) addToSortOrder(module, vsMaskTexts, docNo);
    }
  }
  return vsEndTransaction(result != 0) ? 1 : 0;
}

int32_t vsStorageSession::saveDocData(int32_t moduleId, const vPrmList* input,
                                      const vPrmList* /*data*/) {
  if (!selectModuleDatabase(moduleId, dbLaw)) return 0;
  const uint32_t docNo = documentOf(input);
  if (d_transbegin("Start") != S_OKAY) return 0;
  d_findkey(lawdb::DOCID, &docNo);
  d_transabort();
  return 0;
}
