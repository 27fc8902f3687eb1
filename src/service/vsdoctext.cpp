// Document texts and attachments: the stored (packed) text in blocks (codes
// 11 and 17), the unpacked text or attachment as a stream object for callers
// in the same process (codes 52 and 102), the text with the words of a query
// marked (code 12), and the number-set echo (code 33).
//
// An archive is locked only while one document is read from it; a lock not
// had within kArchiveWait is answered with the archive's busy status
// (erArcTimeout), never with an empty text.
#include <algorithm>
#include <cstring>
#include <memory>

#include "foundation/varcstream.h"
#include "foundation/vcodepage.h"
#include "foundation/vfilestream.h"
#include "foundation/vhandle.h"
#include "foundation/vlogger.h"
#include "foundation/vlongset.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "foundation/vstring.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vswordindex.h"
#include "service/vdatasocket.h"
#include "service/vsdocorder.h"
#include "service/vshitcollector.h"
#include "service/vsrequesttable.h"
#include "foundation/vbytes.h"
#include "foundation/vsync.h"
#include "storage/vscard.h"
#include "storage/vsdocarchive.h"
#include "storage/vslinechain.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vslawtrans.h"

namespace {

constexpr uint32_t kArchiveWait = vsArchiveWait;
// Texts up to this size are unpacked into memory, larger ones into a
// temporary file.
constexpr uint32_t kInMemory = 4096;

// The text a session that may not read the document gets, in the stored
// document format.
vString noRightsText() {
  vString text("<P><A NAME=\"l0\"></A>");
  text.append(vToCp1251("Нет прав доступа к данному документу").c_str());
  text.append("<BR><hr><BR></P>");
  return text;
}

// Answers the stream as a handle of the process's registry; the receiver
// removes the handle and deletes the stream.
void answerStream(vPrmList* output, std::unique_ptr<vStream> stream) {
  const uint32_t handle = vHandleRegistry::add<vStream>(stream.get());
  if (handle == 0) return;
  stream.release();
  output->add(new vPrm(int32_t(handle)));
}

} // namespace

// ------------------------------------------------------------ codes 11, 17

int32_t vDataSocket::getDocText(int32_t moduleId, const vPrmList* input, vPrmList* output,
                                int32_t blockSize) {
  const uint32_t docNo = uint32_t(vsIntItem(input, 0));
  if (!canRead(moduleId, docNo)) {
    const vString text = noRightsText();
    vMemStream packed(1024, 1024);
    {
      vDeflateStream deflate(&packed, 6, 4096, 15);
      deflate.writeBlock(text.c_str(), uint32_t(text.getLength()));
      deflate.flush(-1);
      deflate.getPipe();
    }
    output->setFlags(output->getFlags() | vPrmList::flagPlain);
    output->add(new vPrm(text.getLength()));
    output->add(new vPrm(int32_t(0)));
    const uint32_t size = packed.getContentSize();
    packed.seek(0);
    vsAppendBlocks(output, &packed, size, uint32_t(blockSize));
    return 1;
  }
  vsDocArchive* archive = getTextArchive(moduleId);
  if (archive == nullptr) return 1;
  try {
    vsArchiveLock lock(archive, kArchiveWait);
    if (!lock.isHeld()) {
      vsArchiveBusy(*this, archive);
      return 0;
    }
    if (!archive->existsUnlocked(docNo)) return 1;
    vsDocRecordHeader header;
    std::unique_ptr<vFileStream> data = archive->openDocument(docNo, header, this);
    if (!data) return 0;
    output->setFlags(output->getFlags() | vPrmList::flagPlain);
    output->add(new vPrm(int32_t(header.originalSize)));
    output->add(new vPrm(int32_t(header.version)));
    if (blockSize == 0 && header.packedSize == 0) {
      vLogFormat(5, "Doc archive Error %d", int(docNo));
      return 1;
    }
    // Exactly the record's packed bytes: never what follows it in the volume.
    if (!vsAppendBlocks(output, data.get(), header.packedSize, uint32_t(blockSize))) {
      if (data->isError())
        copyError(*data);
      else
        setError(erArcDocHeader, archive->getFileName().c_str(), int32_t(docNo));
      return 0;
    }
  } catch (...) {
    vLog("Exception at vDataSocket::getDocText. Continue...", 5);
  }
  return 1;
}

// ----------------------------------------------------------- codes 52, 102

int32_t vDataSocket::getDocTextStream(int32_t moduleId, const vPrmList* input, vPrmList* output) {
  const uint32_t docNo = uint32_t(vsIntItem(input, 0));
  if (!canRead(moduleId, docNo)) {
    auto text = std::make_unique<vMemStream>(1024, 1024);
    const vString plain = noRightsText();
    text->writeBlock(plain.c_str(), uint32_t(plain.getLength()));
    text->seek(0);
    answerStream(output, std::move(text));
    return 1;
  }
  vsDocArchive* archive = getTextArchive(moduleId);
  if (archive == nullptr) return 1;
  try {
    if (std::unique_ptr<vStream> text = vsUnpackDocument(*this, archive, docNo, kInMemory))
      answerStream(output, std::move(text));
  } catch (...) {
    vLog("Exception at vDataSocket::getDocText. Continue...", 5);
  }
  return 1;
}

int32_t vDataSocket::getAttachmentStream(int32_t moduleId, const vPrmList* input,
                                         vPrmList* output) {
  vsDocArchive* archive = getAttachArchive(moduleId);
  if (archive == nullptr || getModuleRights(moduleId, vsRightAttach) == 0) return 1;
  try {
    if (std::unique_ptr<vStream> data =
            vsUnpackDocument(*this, archive, uint32_t(vsIntItem(input, 0)), kInMemory))
      answerStream(output, std::move(data));
  } catch (...) {
    vLog("Exception at vDataSocket::getAttachmentHTTP. Continue...", 5);
  }
  return 1;
}

// ------------------------------------------------------------------ code 33

int32_t vDataSocket::echoNumberSet(int32_t /*moduleId*/, const vPrmList* input, vPrmList* output) {
  vLongSet numbers;
  vWordListCondition condition;
  if (!vsReadItem(input, 0, numbers) || !vsReadItem(input, 1, condition)) {
    setError(erBadRequest, "RQ_FINDBYKEYS");
    return 0;
  }
  output->add(new vPrm(numbers));
  output->add(new vPrm(""));
  return 1;
}

// ------------------------------------------------------------------ code 12

namespace {

// Option bits of the word-list condition that the hypertext request reads.
constexpr int32_t kWordForms = 0x40; // cut words to their stems
constexpr int32_t kOrderFromEnd = 0x100;

// The name of the document (its DOC record's first name part); false when
// the DOC record is missing.
bool documentName(uint32_t docNo, vString& name) {
  return vsDocName(docNo, name);
}

// The words of the condition as the finder searches them: without a
// trailing '*', and cut to their stems when forms are asked for.
void addConditionWords(vsFinder& finder, vWordListCondition& condition) {
  for (int32_t i = 0; i < condition.wordCount(); ++i) {
    int32_t prefix = 0;
    vString word = condition.wordAtEx(i, &prefix);
    if (word.isEmpty()) continue;
    if (!prefix && (condition.options & kWordForms) && word.getLength() > 3) {
      word.toUpper();
      char* stem = wordStem(word.c_str());
      word.assign(stem);
      vFree(stem);
    }
    finder.addWord(word.c_str());
  }
}

} // namespace

int32_t vDataSocket::getDocHiperDoc(int32_t moduleId, const vPrmList* input, vPrmList* output) {
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr) return 0;
  vDocSet set;
  vWordListCondition condition;
  if (!vsReadItem(input, 0, set) || !vsReadItem(input, 1, condition)) {
    setError(erBadRequest, "RQ_GETDOCHIPERDOC");
    return 0;
  }
  const uint32_t colour = uint32_t(vsIntItem(input, 2));
  const int32_t position = vsIntItem(input, 3);
  const int32_t minWords = vsIntItem(input, 4, -1);
  const int32_t startOffset = vsIntItem(input, 5, 0);
  const bool withSpec = input->getCount() > 6;
  try {
    // The order: the sorted list of the sort order, else the date order.
    vsSortSpec spec;
    vsSortSpec* sorted = nullptr;
    if (withSpec && vsReadItem(input, 6, spec) && !spec.isEmpty()) {
      vPrmList request;
      request.add(new vPrm(set));
      request.add(new vPrm(spec));
      request.add(new vPrm(int32_t(0)));
      vPrmList answer;
      if (getSortedList(moduleId, &request, &answer)) {
        spec.setFileName("");
        sorted = module->keptSortSpec(spec);
      }
    }
    if (position < 0 || position >= set.count()) return 1;
    const vsDocOrder order(*this, module, set, sorted, (condition.options & kOrderFromEnd) != 0);
    const std::vector<vsDocOrder::Doc> chosen = order.window(position, 1);
    if (chosen.empty()) return 1;
    const int32_t docModule = chosen[0].moduleId;
    const uint32_t docNo = chosen[0].docNo;
    vsModule* holder = vsModuleBase::moduleById(docModule);
    if (holder == nullptr || !selectModuleDatabase(docModule, dbLaw)) return 1;
    vsSortedSet* texts = holder->findSortOrderExact(1, 5);
    if (texts == nullptr || !texts->contains(docNo)) return 1;
    // Like every text request, the hypertext needs the read right on the
    // document itself.
    if (!canRead(docModule, docNo)) return 1;

    vString name;
    if (condition.view == 1 && !documentName(docNo, name)) {
      setError(erArcDocNotFound, "RQ_GETDOCHIPERDOC", int32_t(docNo));
      return 0;
    }
    vsDocArchive* archive = getTextArchive(docModule);
    std::unique_ptr<vStream> text;
    if (archive != nullptr) {
      text = vsUnpackDocument(*this, archive, docNo, kInMemory);
      if (isError()) return 0;
    }
    int32_t length = 0;
    if (text) {
      const int32_t size = text->getSize();
      if (startOffset < 0 || startOffset > size) {
        setError(erBadRequest, "RQ_GETDOCHIPERDOC");
        return 0;
      }
      text->seek(startOffset);
      length = size - startOffset;
    }

    std::unique_ptr<vsFinder> finder;
    vsFirstHitFinder* firstHit = nullptr;
    if (condition.view == 1) {
      // A remote caller cannot take objects of this process: it gets the
      // fragments' stored forms.
      auto marker = std::make_unique<vsHitCollector>(
          name.c_str(), condition.options, condition.distance, condition.contextLines, colour,
          output, condition.fragmentLimit, withSpec || isRemote());
      finder = std::move(marker);
    } else {
      auto first = std::make_unique<vsFirstHitFinder>(condition.options, condition.distance);
      firstHit = first.get();
      finder = std::move(first);
    }
    finder->allowInWords(holder->getExclude().c_str());
    addConditionWords(*finder, condition);
    if (text) finder->find(text.get(), length, docModule, int32_t(docNo), minWords);

    if (condition.view != 1) {
      if (firstHit->found()) {
        appendDocInformation(docModule, docNo, output, position);
      } else {
        vsDocInfo empty;
        output->add(new vPrm(empty));
      }
    }
    vRankedDoc ranked(docModule, int32_t(docNo), finder->getBestCount());
    output->add(new vPrm(ranked));
  } catch (...) {
    vLog("Exception at vDataSocket::getDocHiperDoc. Continue...", 5);
  }
  return 1;
}
