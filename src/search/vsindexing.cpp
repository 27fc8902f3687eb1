// Module indexing: the incremental passes that bring a module's word indexes
// up to date (request 20) and the summary of the indexes (request 62).
//
// A pass takes the documents changed since the index's currency from the
// change records of the module's "law" database (DBCHANGE, in DBCDLC order:
// received and changed documents), keeps those whose name or text date is
// later than the currency, reads each one's name or text and merges its words
// into the index. Deleted documents are indexed as empty texts, which takes
// them out of every word. The index's currency then moves to the newest
// document time of the pass; a pass that stops early leaves it where the last
// full commit put it, so the documents not yet committed are found again.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "foundation/vbytes.h"
#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vfilestream.h"
#include "foundation/vlogger.h"
#include "foundation/vlongset.h"
#include "foundation/vprm.h"
#include "foundation/vprogress.h"
#include "foundation/vstream.h"
#include "foundation/vstring.h"
#include "foundation/vsync.h"
#include "search/vslinkfinder.h"
#include "search/vssearchsession.h"
#include "search/vstzindex.h"
#include "searchcore/vswordindex.h"
#include "storage/vscard.h"
#include "storage/vscardsections.h"
#include "storage/vsdocarchive.h"
#include "storage/vslawread.h"
#include "storage/vslinechain.h"
#include "storage/vsmask.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsrequestsink.h"
#include "storage/vsscheme.h"
#include "storage/vssort.h"

namespace {

// Texts of the passes and of the summary.
constexpr int32_t kFlagsHeading = PROGRESS_TEXT_SEPARATOR | vsSinkList; // 28
constexpr int32_t kFlagsStage = vsSinkHeading;                          // 13
constexpr int32_t kFlagsPrepare = PROGRESS_TEXT_STATUS | vsSinkList;    // 14
// Sort order of a module's whole document mask.
constexpr int32_t kMaskAll = 2;

void sinkText(vProgressSink* sink, vStatus* status, const std::string& text, int32_t flags) {
  if (sink) sink->text(status, text.c_str(), flags);
}

std::string dateAndTime(uint32_t seconds, const char* format) {
  vDateTime date;
  date.setSeconds(seconds);
  vString text;
  text.format(format, date.formatDate().c_str(), date.formatTime().c_str());
  return text.c_str();
}

// One change record: its change date and the documents it received or changed.
struct ChangeRecord {
  uint32_t changeDate;
  vLongSet received;
  vLongSet changed;
};

// The change records whose DBCDLC is later than since, in DBCDLC order.
bool readChangesAfter(uint32_t since, std::vector<ChangeRecord>& out) {
  vsChangeRecords changes(vsChangeRecords::byReceived);
  bool more = changes.from(since);
  // Records of the currency itself were covered by the pass that set it.
  while (more && changes.received() <= since) more = changes.next();
  while (more) {
    ChangeRecord change{changes.received(), vLongSet(64, 64), vLongSet(64, 64)};
    if (!changes.broughtSet(change.received) || !changes.changedSet(change.changed)) return false;
    out.push_back(std::move(change));
    more = changes.next();
  }
  return !changes.failed();
}

// The change date of the document's name, text, or field `kind`; false when
// the document does not exist.
bool documentTime(uint32_t docNo, int32_t kind, uint32_t& time) {
  vsDocRecord doc;
  if (!vsReadDocRecord(docNo, doc)) return false;
  if (kind == vsIndexHeaders) {
    time = doc.nameChanged;
  } else if (kind == vsIndexTexts || kind == 5) {
    time = doc.textChanged;
  } else {
    time = vsDocFieldChanged(kind);
  }
  return true;
}

bool documentExists(uint32_t docNo) {
  return vsDocRecordExists(docNo);
}

void endText(vMemStream& stream) {
  stream.writeByte(0);
  stream.seek(0);
}

} // namespace

// ---------------------------------------------------------------- collecting

int32_t vsSearchSession::collectDocsToIndex(uint32_t since, int32_t kind,
                                            std::vector<vsDocToIndex>& documents,
                                            vProgressSink* sink) {
  documents.clear();
  std::vector<ChangeRecord> changes;
  if (!readChangesAfter(since, changes)) return 0;
  if (changes.empty()) return 0;
  vLongSet all(64, 64);
  for (ChangeRecord& change : changes) {
    all.unite(change.received);
    all.unite(change.changed);
  }
  std::vector<uint32_t> numbers;
  for (uint32_t n = all.first(); n != vLongSet::none; n = all.next()) numbers.push_back(n);
  std::sort(numbers.begin(), numbers.end());
  if (sink) sink->begin(this, int32_t(numbers.size()));

  for (uint32_t docNo : numbers) {
    if (sink && !sink->step(this, 1)) return 0;
    uint32_t time = 0;
    if (documentTime(docNo, kind, time)) {
      if (time > since) documents.push_back({docNo, time});
      continue;
    }
    // A deleted document: the time of the change that took it away, so that
    // the currency moves past it (found in no changed set: a received one).
    uint32_t when = since;
    auto holds = [&](const ChangeRecord& c) { return c.changed.contains(docNo); };
    auto it = std::find_if(changes.begin(), changes.end(), holds);
    if (it == changes.end())
      it = std::find_if(changes.begin(), changes.end(),
                        [&](const ChangeRecord& c) { return c.received.contains(docNo); });
    if (it != changes.end() && it->changeDate > when) when = it->changeDate;
    documents.push_back({docNo, when});
  }
  return documents.empty() ? 0 : 1;
}

// ---------------------------------------------------------------- texts

int32_t vsSearchSession::getIndexStream(int32_t moduleId, uint32_t docNo, vMemStream& stream,
                                        int32_t kind) {
  stream.seek(0);
  if (kind == vsIndexHeaders) {
    vString name;
    if (documentExists(docNo)) name = vsDocNamePart(1);
    std::string text(name.c_str());
    // A name is no markup: its angle brackets must not hide words.
    std::replace(text.begin(), text.end(), '<', ' ');
    std::replace(text.begin(), text.end(), '>', ' ');
    stream.writeBlock(text.data(), uint32_t(text.size()));
    endText(stream);
    return 1;
  }
  bool done = false;
  try {
    if (kind == vsIndexTexts || kind == 5) {
      vsDocArchive* texts = getTextArchive(moduleId);
      if (texts && texts->exists(docNo)) {
        uint32_t size = 0, packed = 0;
        int32_t version = 0;
        if (texts->getDocInfo(docNo, &size, &packed, &version, this, vInfinite))
          stream.reserve(size + 1);
        done = texts->get(&stream, docNo, this, vInfinite);
        if (done) endText(stream);
      }
    } else {
      vsDocArchive* cards = getCardArchive(moduleId);
      vsModule* module = vsModuleBase::moduleById(moduleId);
      vsTemplate* main =
          module && module->getScheme() ? module->getScheme()->getTemplate(0) : nullptr;
      vsField* field = main ? main->findField(kind) : nullptr;
      if (cards && field && cards->exists(docNo)) {
        vMemStream card(1024, 1024);
        if (cards->get(&card, docNo, this, vInfinite) && card.seek(0) == 0) {
          std::unique_ptr<vsCardSections> sections(vsCardSections::create(&card));
          const vString value = sections->getString(field->getSection().c_str(), "Value1", "");
          stream.seek(0);
          stream.writeBlock(value.c_str(), uint32_t(value.getLength()));
          endText(stream);
          done = true;
        }
      }
    }
  } catch (...) {
    vLog("Exception at vDataSocket::getIndexStream. Continue...", 5);
  }
  if (done) return 1;
  clearError();
  if (documentExists(docNo)) return 0; // its text or card is missing
  stream.seek(0);
  endText(stream);
  return 1;
}

// ---------------------------------------------------------------- the word pass

int32_t vsSearchSession::indexWords(int32_t moduleId, int32_t kind, vProgressSink* sink,
                                    vsWordIndex* index) {
  if (!index || !selectModuleDatabase(moduleId, dbLaw)) return 0;
  vMemStream buffer(4096, 8192);
  sinkText(sink, this, vToCp1251("Подготовка к индексации"), kFlagsPrepare);

  const uint32_t since = index->getCurrency();
  std::vector<vsDocToIndex> documents;
  if (!collectDocsToIndex(since, kind, documents, sink)) return 0;

  vString text;
  text.format(vToCp1251("Документов к индексации %d, начиная с %s").c_str(), int(documents.size()),
              dateAndTime(since, "%s %s").c_str());
  sinkText(sink, this, text.c_str(), vsSinkList);
  index->setSink(sink);

  const std::string title = vToCp1251("Индексация документов");
  vsDocArchive* cards = getCardArchive(moduleId);
  std::vector<uint32_t> numbers;
  numbers.reserve(documents.size());
  for (const vsDocToIndex& document : documents) numbers.push_back(document.number);
  index->expectDocuments(numbers, cards);
  vLongSet reindexed(64, 64);
  bool stopped = false;
  bool failed = false;
  int32_t position = 0;
  if (!documents.empty() && sink) sink->begin(this, int32_t(documents.size()), title.c_str());
  // After each document has entered the index: the commit when its table is
  // full, and the progress; false to stop.
  const auto entered = [&](uint32_t number) {
    reindexed.add(number);
    if (index->tableFull()) {
      sinkText(sink, this, vToCp1251("Сохранение..."), PROGRESS_TEXT_STATUS);
      // Documents later in the pass may be older than those committed: the
      // stored currency stays where the pass began until the pass ends.
      index->holdCurrency(true, since);
      const int32_t committed = index->commit(&reindexed);
      index->holdCurrency(false);
      if (!committed) {
        failed = true;
        return false;
      }
      reindexed.clear();
      if (sink) sink->begin(this, int32_t(documents.size()), title.c_str());
    }
    if (sink && !sink->setPos(this, position++)) {
      stopped = true;
      return false;
    }
    return true;
  };
  if (auto* texts = dynamic_cast<vsTzIndex*>(index)) {
    // The texts index works out several documents at once; they enter in
    // this order.
    texts->beginThreaded(cards, vsTzIndex::passThreads(), entered);
    for (const vsDocToIndex& document : documents) {
      const bool read = getIndexStream(moduleId, document.number, texts->nextText(), kind) != 0;
      if (!texts->handOver(document.number, document.time, read)) break;
    }
    texts->endThreaded();
  } else {
    for (const vsDocToIndex& document : documents) {
      if (getIndexStream(moduleId, document.number, buffer, kind)) {
        char* words = reinterpret_cast<char*>(buffer.getBuffer());
        index->addText(words, document.time, document.number);
        words[0] = 0;
        index->indexDocumentExtras(document.number, cards, words);
      }
      if (!entered(document.number)) break;
    }
  }
  if (failed) {
    copyError(*index);
    return 0;
  }
  if (stopped && sink && !sink->step(this, 1)) {
    // Nothing more is committed; the words collected go, or they would be
    // merged by a later commit after their documents changed again.
    index->dropCollected();
    return 0;
  }
  sinkText(sink, this, vToCp1251("Сохранение..."), PROGRESS_TEXT_STATUS);
  index->commit(&reindexed);
  if (index->isError()) copyError(*index);
  return index->isError() ? 0 : 1;
}

// ---------------------------------------------------------------- the link pass

namespace {

// The fields whose texts the link pass scans: the main template's fields of
// type "Archive" (the document text is field 5).
std::vector<int32_t> linkFields(vsModule* module) {
  std::vector<int32_t> out;
  vsTemplate* main = module ? module->getMainTemplate() : nullptr;
  for (int32_t i = 0; main && i < main->getCount(); ++i)
    if (main->item(i)->getType() == ftArchive) out.push_back(main->item(i)->getId());
  return out;
}

// The documents whose link fields changed since the link index's currency,
// each with its newest change time over those fields.
bool linkDocsToIndex(vsSearchSession& session, vsModule* module, uint32_t since,
                     vProgressSink* sink, std::map<uint32_t, uint32_t>& documents) {
  int32_t stage = 0;
  for (int32_t field : linkFields(module)) {
    vString text;
    text.format(vToCp1251("Подготовка к индексации (стадия %d)").c_str(), int(++stage));
    sinkText(sink, &session, text.c_str(), kFlagsPrepare);
    std::vector<vsDocToIndex> found;
    session.collectDocsToIndex(since, field, found, sink);
    for (const vsDocToIndex& d : found) {
      uint32_t& time = documents[d.number];
      time = std::max(time, d.time);
    }
  }
  return !sink || sink->step(&session, 1);
}

} // namespace

int32_t vsSearchSession::indexLinks(int32_t moduleId, vProgressSink* sink) {
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr || !lockBaseRead("Индексация ссылок")) return 0;
  int32_t result = 0;
  try {
    if (!selectModuleDatabase(moduleId, dbNav)) {
      unlockBaseRead();
      return 0;
    }
    vsLinkFinder finder(moduleId);
    std::map<uint32_t, uint32_t> documents;
    const bool go = selectModuleDatabase(moduleId, dbLaw) &&
                    linkDocsToIndex(*this, module, finder.getStoredNumber(), sink, documents);
    unlockBaseRead();
    if (!go) return isError() ? 0 : 1;
    result = indexLinkDocuments(moduleId, finder, documents, sink);
    // The currency moves only past a pass that handled every document:
    // documents go in number order, not in time order.
    if (result && lockBaseRead("Индексация ссылок")) {
      if (!selectModuleDatabase(moduleId, dbNav) || !finder.storeNumber()) result = 0;
      unlockBaseRead();
    }
  } catch (...) {
    vLog("Exception at indexLinks. Continue...", 5);
    result = 0;
  }
  return result;
}

int32_t vsSearchSession::indexLinkDocuments(int32_t moduleId, vsLinkFinder& finder,
                                            const std::map<uint32_t, uint32_t>& documents,
                                            vProgressSink* sink) {
  const std::vector<int32_t> fields = linkFields(vsModuleBase::moduleById(moduleId));
  vMemStream buffer(4096, 8192);
  const char* operation = "Индексация ссылок";
  bool first = true;
  for (const auto& [docNo, time] : documents) {
    if (first && sink) {
      sink->begin(this, int32_t(documents.size()));
      sinkText(sink, this, vToCp1251("Индексация"), kFlagsPrepare);
    }
    first = false;
    // The scan: the document's links as stored, then its texts.
    if (!lockBaseRead(operation)) return 0;
    bool ok = selectModuleDatabase(moduleId, dbNav) && finder.loadLinks(docNo);
    for (size_t i = 0; ok && i < fields.size(); ++i) {
      buffer.seek(0);
      buffer.reserve(0);
      if (!selectModuleDatabase(moduleId, dbLaw)) {
        ok = false;
      } else if (getIndexStream(moduleId, docNo, buffer, fields[i])) {
        // Only the text up to its terminator: the buffer is reused.
        const char* text = reinterpret_cast<const char*>(buffer.getBuffer());
        buffer.reserve(uint32_t(strnlen(text, buffer.getContentSize())));
        buffer.seek(0);
        ok = selectModuleDatabase(moduleId, dbNav) &&
             (finder.scanText(&buffer, time, fields[i] == vsFieldBody ? 0 : fields[i]), true);
      }
    }
    ok = ok && selectModuleDatabase(moduleId, dbNav);
    unlockBaseRead();
    if (!ok || (sink && !sink->step(this, 1))) return 0;
    // The save, under the lock taken again.
    if (!lockBaseFor(sink, operation)) return 0;
    ok = selectModuleDatabase(moduleId, dbNav) && finder.saveLinks();
    unlockBaseRead();
    if (!ok) {
      if (!isError()) setError(erDbError, vsModuleBase::moduleById(moduleId)->getFolder().c_str());
      return 0;
    }
  }
  return 1;
}

// ---------------------------------------------------------------- request 20

namespace {

struct IndexStage {
  int32_t kind;
  const char* dumpFile;
  const char* dumpText;
  const char* indexText;
  const char* doneText;
  const char* failedText;
  const char* absentText;
};

const IndexStage kStages[] = {
    {vsIndexHeaders, "wordname.txt", "Выгрузка индекса названий", "Индексация названий документов",
     "Индексация названий документов успешно завершена.",
     "Индексация названий документов завершена с ошибками.", "Индекс названий не доступен."},
    {vsIndexTexts, "wordtext.txt", "Выгрузка индекса текстов", "Индексация текстов документов",
     "Индексация текстов документов успешно завершена.",
     "Индексация текстов документов завершена с ошибками.", "Индекс текстов не доступен."},
};

} // namespace

int32_t vsSearchSession::indexModule(int32_t moduleId, const vPrmList* input) {
  const bool dump = input && input->getCount() > 0 && input->getInt(0) != 0;
  vProgressSink* sink = nullptr;
  if (input && input->getCount() > 1 && !vsRequestSink(input, sink, this)) return 0;
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (!module) return 0;

  vString heading;
  heading.format(vToCp1251(dump ? "Выгрузка индексов модуля %s" : "Индексация модуля %s").c_str(),
                 module->getTitle().c_str());
  sinkText(sink, this, heading.c_str(), kFlagsHeading);

  bool stopped = false;
  for (const IndexStage& stage : kStages) {
    const bool wanted = stage.kind == vsIndexHeaders
                            ? module->getIndexNames() != 0
                            : module->getIndexTexts() != 0 && getTextArchive(moduleId) != nullptr;
    if (!wanted) continue;
    vsWordIndex* index = dbsGetFinder(moduleId, stage.kind);
    if (!index) {
      sinkText(sink, this, vToCp1251(stage.absentText), vsSinkList);
    } else if (dump) {
      sinkText(sink, this, vToCp1251(stage.dumpText), kFlagsStage);
      index->setSink(sink);
      // The listing goes to the process's current folder, whole or not at all.
      vTempFileStream listing(".");
      if (!index->dumpWords(&listing) || !listing.commit(stage.dumpFile)) {
        if (!isError()) setError(erFileWrite, stage.dumpFile);
      }
    } else {
      sinkText(sink, this, vToCp1251(stage.indexText), kFlagsStage);
      const int32_t done = indexWords(moduleId, stage.kind, sink, index);
      sinkText(sink, this, vToCp1251(done ? stage.doneText : stage.failedText), vsSinkList);
    }
    dbsReleaseFinder(moduleId, stage.kind);
    if (sink && !sink->step(this, 0)) {
      stopped = true;
      break;
    }
  }
  if (dump) sinkText(sink, this, vToCp1251("Выгрузка индексов завершена"), vsSinkList);
  if (module->getIndexNavigator() && !stopped && !dump) {
    // The link pass takes the base lock per document, so that other
    // sessions are served in between.
    unlockBaseRead();
    sinkText(sink, this, vToCp1251("Индексация ссылок"), kFlagsStage);
    const int32_t done = indexLinks(moduleId, sink);
    sinkText(sink, this,
             vToCp1251(done ? "Индексация ссылок успешно завершена."
                            : "Индексация ссылок завершена с ошибками."),
             vsSinkList);
    lockBaseRead("vDataSocket::indexModule");
  }
  return 1;
}

// ---------------------------------------------------------------- request 62

int32_t vsSearchSession::indexSummary(int32_t moduleId, const vPrmList* /*input*/,
                                      vPrmList* output) {
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (!module || !output || !selectModuleDatabase(moduleId, dbLaw)) return 0;
  vsSortedSet* all = findSortOrder(moduleId, kMaskAll);
  const int32_t allCount = all ? all->getCount() : 0;

  struct Summary {
    int32_t kind;
    const char* format;
    const char* absent;
  };
  const Summary summaries[] = {
      {vsIndexHeaders,
       "Индекс названий\nАктуальность : %s\nСлов в индексе : %d\nДокументов для индексации : %d",
       "Индекс названий не доступен."},
      {vsIndexTexts,
       "Индекс текстов\nАктуальность : %s\nСлов в индексе : %d\nДокументов для индексации : %d",
       "Индекс текстов не доступен."},
  };
  for (const Summary& s : summaries) {
    vsWordIndex* index = dbsGetFinder(moduleId, s.kind);
    if (!index) {
      output->add(new vPrm(vToCp1251(s.absent).c_str()));
      continue;
    }
    const uint32_t currency = index->getCurrency();
    int32_t toIndex = allCount;
    if (index->isLoaded()) {
      std::vector<vsDocToIndex> documents;
      collectDocsToIndex(currency, s.kind, documents, nullptr);
      toIndex = int32_t(documents.size());
    }
    vString text;
    text.format(vToCp1251(s.format).c_str(), dateAndTime(currency, "%s %s").c_str(),
                int(index->getWordCount()), int(toIndex));
    output->add(new vPrm(text.c_str()));
    dbsReleaseFinder(moduleId, s.kind);
  }

  // The link index: its currency is the finder's number.
  if (selectModuleDatabase(moduleId, dbNav)) {
    const uint32_t currency = vsLinkFinder(moduleId).getStoredNumber();
    int32_t toIndex = allCount;
    if (selectModuleDatabase(moduleId, dbLaw) && currency != 0) {
      std::map<uint32_t, uint32_t> documents;
      linkDocsToIndex(*this, module, currency, nullptr, documents);
      toIndex = int32_t(documents.size());
    }
    vString text;
    text.format(
        vToCp1251("Индекс ссылок\nАктуальность : %s\nДокументов для индексации : %d").c_str(),
        dateAndTime(currency, "%s %s").c_str(), int(toIndex));
    output->add(new vPrm(text.c_str()));
  }
  return 1;
}
