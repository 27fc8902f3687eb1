/*
 * Turns one phrase request into a series of searches, each asking for a looser match than the
 * last, and streams the hit blocks of the documents found. The constructor decodes the request and
 * builds the search list; run then sends that list, merges the documents found into the set for
 * the current word count and passes this set to fetchHitBlocks. Passes end once something was
 * forwarded or the word count runs out. Two flags steer every loop: stop, set when a post is
 * refused, and failed, set when an exchange or its answer is bad.
 */
#include "connect/vdoclinksworker.h"

#include "connect/vanswerroutines.h"
#include "foundation/vstream.h"
#include "foundation/vsync.h"
#include "protocol/vsprotocol.h"
#include "storage/vscard.h"

namespace {

// The scope of a phrase search: all words together first.
constexpr int32_t kPhraseValue = 5;
constexpr int32_t kAllTogether = 100;
// The document-set condition of the search list: target 2, field 5.
constexpr int32_t kSetTarget = 2;
constexpr int32_t kSetField = 5;

// Rebuilds an object from the bytes of a binary item; a null, non-binary or empty item gives false
// and leaves the object untouched.
bool readBinary(const vPrm* item, vStatus& into) {
  if (!item || item->getType() != vPrm::typeBinary || item->getSize() <= 0) return false;
  vMemStream in(uint32_t(item->getSize()), 1024);
  in.writeBlock(item->getData(), uint32_t(item->getSize()));
  // Writing left the position at the end, so reading needs the rewind.
  in.seek(0);
  return into.get(&in);
}

void replaceItem(vPrmList& list, int32_t index, vPrm* item) {
  list.removeAndDeleteAt(index);
  list.insert(item, index);
}

} // namespace

bool vFetchRequest::get(vStream* cli) {
  // Fields are read in the order put writes them; a failed read ends the chain and leaves the
  // later fields unchanged.
  return cli->readInt(module) && cli->readInt(document) && cli->readInt(level);
}

bool vFetchRequest::put(vStream* cli) {
  return cli->writeInt(uint32_t(module)) && cli->writeInt(uint32_t(document)) &&
         cli->writeInt(uint32_t(level));
}

int32_t hasDigit(const char* text) {
  if (!text) return 0;
  for (const char* p = text; *p; ++p)
    if (*p >= '0' && *p <= '9') return 1;
  return 0;
}

vDocLinksWorker::vDocLinksWorker(vWorkerPort& p, int32_t module, const vPrmList& request)
    : port(p), moduleId(module) {
  // A constructor cannot return the result, so it is kept for run, which answers a bad request
  // with a failure.
  inputRead = readInput(request);
}

vDocLinksWorker::~vDocLinksWorker() = default;

bool vDocLinksWorker::readInput(const vPrmList& request) {
  if (!readBinary(request.getPrm(0), set) || !readBinary(request.getPrm(1), condition))
    return false;
  if (const vPrm* c = request.getPrm(2); c && c->getType() == vPrm::typeInt) colour = c->getInt();
  vsSortSpec spec;
  // The result is ignored on purpose of the optional item: without it the default sort order is
  // sent.
  if (request.getCount() > 3) readBinary(request.getPrm(3), spec);
  sortItem = std::make_unique<vPrm>(static_cast<vStatus&>(spec));

  scope.value = kPhraseValue;
  scope.limit = kAllTogether;
  scope.flag = 1;
  for (int32_t i = 0; i < set.getCount(); ++i) scope.addModule(set.part(i)->moduleId);

  search.add(new vPrm(static_cast<vStatus&>(scope)));
  const bool local = port.inProcess();
  for (int32_t i = 0; i < condition.wordCount(); ++i) {
    vString word = condition.wordText(i);
    // The local index keeps no numbers as words: such a word would find
    // nothing there.
    if (local && hasDigit(word.c_str())) continue;
    vWordListCondition one(condition);
    one.addWord(word.toUpper().c_str());
    search.add(new vPrm(static_cast<vStatus&>(one)));
  }
  vDocSetCondition within(kSetTarget, kSetField, "", &set);
  search.add(new vPrm(static_cast<vStatus&>(within)));
  search.add(new vPrm(int32_t(-1)));

  // One set per query word, including words skipped above, because run starts its count at
  // wordCount and uses levels[n - 1].
  for (int32_t i = 0; i < condition.wordCount(); ++i)
    levels.push_back(std::make_unique<vDocSet>(-1));
  return true;
}

int32_t vDocLinksWorker::post(uint32_t code, int32_t value, vPrm* item) {
  // After a refusal nothing reaches the port any more, so the item is deleted here instead of
  // being handed over.
  if (stop) {
    delete item;
    return 0;
  }
  if (!port.post(code, value, item)) stop = true;
  return stop ? 0 : 1;
}

bool vDocLinksWorker::fetchHitBlocks(vDocSet& docs, int32_t n) {
  vPrmList fetch;
  fetch.add(new vPrm(static_cast<vStatus&>(docs)));
  fetch.add(new vPrm(static_cast<vStatus&>(condition)));
  fetch.add(new vPrm(colour));
  fetch.add(new vPrm(int32_t(0)));
  fetch.add(new vPrm(n));
  fetch.add(new vPrm(int32_t(0)));
  fetch.add(new vPrm(*sortItem));
  const int32_t count = docs.count();
  bool forwarded = false;
  for (int32_t i = 0; i < count; ++i) {
    // Item 3 is the position in the set; the rest of the request stays the same for each document.
    replaceItem(fetch, 3, new vPrm(i));
    vPrmList answer;
    if (!port.exchange(RQ_GETDOCHIPERDOC, moduleId, fetch, answer)) {
      failed = true;
      break;
    }
    if (answer.getCount() > 0) {
      const int32_t last = answer.getCount() - 1;
      vFetchRequest further;
      // A document with fewer words together waits for its own pass: with n = 4, level 3 goes into
      // levels[2], which run uses when n is 3. Levels of n or more are not queued, so the set
      // being walked does not grow.
      if (readBinary(answer.getPrm(last), further) && further.level >= 2 && further.level < n)
        levels[size_t(further.level - 1)]->add(further.module, further.document);
      // The closing record is for this loop only and must go before the count is posted.
      answer.removeAndDeleteAt(last);
    }
    if (answer.getCount() > 0) forwarded = true;
    if (!post(ANSWER_BEGIN, answer.getCount())) break;
    for (int32_t k = 0; k < answer.getCount() && !stop; ++k) {
      post(ANSWER_ITEM, 0, new vPrm(*answer.getPrm(k)));
      vYield();
    }
    if (stop) break;
    // Progress for three documents runs 0, 33, 66; the 64-bit product cannot overflow.
    if (!post(ANSWER_ITEM, 0, new vPrm(int32_t(int64_t(i) * 100 / count)))) break;
  }
  // A stop counts as forwarded, but a failure does not, so the caller must check failed as well.
  return forwarded || stop;
}

void vDocLinksWorker::run() {
  if (!inputRead) {
    post(ANSWER_FAILED, int32_t(erBadRequest));
    return;
  }
  const bool local = port.inProcess();
  int32_t n = condition.wordCount();
  // Nothing to look for, or nowhere: an empty answer.
  if (n == 0 || set.count() == 0) {
    post(ANSWER_DONE, 1);
    return;
  }
  bool markerPosted = false;
  vDocSet found(-1);
  while (!stop && !failed) {
    replaceItem(search, 0, new vPrm(static_cast<vStatus&>(scope)));
    vPrmList answer;
    if (!port.exchange(RQ_SEARCHFIELDMODULES, set.firstModule(), search, answer)) {
      failed = true;
      break;
    }
    found.clear();
    // The scope is replaced by the one the service returned, so the limit tests below and the next
    // pass work with its values.
    if (!readBinary(answer.getPrm(0), scope) || !readBinary(answer.getPrm(1), found)) {
      failed = true;
      break;
    }
    const bool foundAny = found.count() > 0;
    if (!foundAny && scope.limit == kAllTogether) break;
    // The all-together pass keeps n; each later pass lowers it first. Three words use levels[2],
    // levels[1] and levels[0], and the next decrement to 0 ends the loop.
    if (scope.limit != kAllTogether && --n <= 0) break;
    vDocSet& level = *levels[size_t(n - 1)];
    // The set may already hold documents queued by earlier passes, so it can have work even when
    // this search found nothing.
    level.unite(found);
    const bool forwarded = fetchHitBlocks(level, n);
    if (stop || failed) break;
    const int32_t lastValue = foundAny ? found.relevanceAt(found.count() - 1) : 0;
    if (local && ((foundAny && scope.limit == kAllTogether && lastValue != kAllTogether) ||
                  (!forwarded && !markerPosted))) {
      markerPosted = true;
      post(ANSWER_ITEM, 0, new vPrm(int32_t(-1)));
      post(ANSWER_ITEM, 0, new vPrm(int32_t(0)));
      if (stop) break;
    }
    if (!forwarded && foundAny) {
      // Below the last value found, never back up to "all together": a pass
      // that keeps its limit would run again with the same words.
      scope.limit = lastValue - 1;
      if (scope.limit >= kAllTogether) scope.limit = kAllTogether - 1;
    }
    if (forwarded || scope.flag == 0) break;
  }
  // A refused post means no end report; otherwise a port error turns even a completed run into a
  // failure.
  if (stop) return;
  const uint32_t error = port.errorCode();
  if (failed || error != 0)
    post(ANSWER_FAILED, int32_t(error != 0 ? error : uint32_t(erServe)));
  else
    post(ANSWER_DONE, 1);
}

void docLinksWorker(vWorkerPort& port, int32_t moduleId, const vPrmList& request) {
  vDocLinksWorker worker(port, moduleId, request);
  worker.run();
}

void vRegisterDocLinksWorker() {
  vAnswerRoutine routine;
  routine.runWorker = docLinksWorker;
  // The in-process port calls the session's dispatcher directly, so the same request code sent
  // from fetchHitBlocks does not enter this routine again.
  vRegisterAnswerRoutine(RQ_GETDOCHIPERDOC, routine);
}
