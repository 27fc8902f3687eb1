// The texts index's pass on several threads.
//
// A document's work splits in three:
//   - its own work, which needs nothing of the other documents: splitting
//     the text and counting its words (countWords), their normal forms, the
//     keywords and the card's new [Keywords] section (editCard). It runs on
//     any thread of the pass, each thread on tables of its own, and reads
//     only the index's settings (separators, least length, stop words) and
//     the morphology, which nobody changes while a pass runs;
//   - its words entering the index's collected table (enterWords), on the
//     pass's own thread, document after document in the order they were
//     handed over, each followed by `entered` (where the pass commits);
//   - its keywords entering the keyword dictionary and its card waiting to
//     be written (finishDocument), in the same order on one thread of their
//     own (the finisher), or on the pass's thread when the pass has fewer
//     than three. The finisher alone touches the keyword dictionary and the
//     waiting cards until the pass's thread waits for it (finishEntered:
//     before every commit, and before a document handed over again).
// So the same words reach the same tables in the same order as in the
// one-thread pass. With a finisher, a reader thread reads the cards of the
// expected documents a batch ahead of the pass, and the finisher writes the
// waiting cards, one at a time under the archive lock; with fewer threads
// the pass's thread reads them itself. A document handed over again waits
// until everything before it is finished and its card written, as one step
// after another would have it, and its card is then read alone.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "search/vstzindex.h"

namespace {

// Documents on their way at once, per thread, and the bytes of their texts.
constexpr size_t kJobsPerThread = 64;
constexpr size_t kWindowBytes = 64 << 20;
// A text stream larger than this is not kept for the next document.
constexpr uint32_t kKeptTextBytes = 1 << 20;
// The reader thread reads the expected documents' cards in batches of this
// many, at least one batch ahead of the document the pass hands over; its
// first batch is short, so the pass starts soon.
constexpr size_t kReadBatch = 512;
constexpr size_t kFirstReadBatch = 32;
constexpr int32_t kMostThreads = 6;
// Documents go from one thread to another this many at a time (a wake-up
// costs more than a document's work).
constexpr size_t kGroup = 16;

} // namespace

struct vsTzIndex::Job {
  uint32_t document = 0;
  uint32_t time = 0;
  bool hasText = false;
  bool hasCard = false;
  std::unique_ptr<vMemStream> text;
  std::string card;
  // Results: the document's words, each once in the order first met, and
  // its keyword step; set by the thread that worked them out before
  // `finished`.
  std::vector<vsWordKey> words;
  StepResult step;
  std::atomic<bool> finished{false};
};

// The threads of a pass and its window of documents. The pass's thread hands
// documents over into the window and publishes them to the working threads
// a group at a time; a thread takes a group, works each one out and marks it
// finished. The pass's thread enters the finished documents at the front of
// the window and passes them on to the finisher, again a group at a time;
// while the window is full it works out documents itself, or sleeps until
// the front one is finished.
class vsTzIndex::Threads {
 public:
  Threads(vsTzIndex& index, vsDocArchive* cards, int32_t threads, Entered entered)
      : index(index),
        cards(cards),
        entered(std::move(entered)),
        maxJobs(threads > 1 ? kJobsPerThread * size_t(threads) : 1),
        readFrom(index.expectedNext),
        readTo(readFrom),
        readWantedTo(std::min(index.expected.size(), readFrom + 2 * kReadBatch)) {
    try {
      if (threads >= 3) finisher = std::thread([this] { finish(); });
      if (finisher.joinable() && cards && cards == index.readAheadArchive &&
          readFrom < index.expected.size())
        reader = std::thread([this] { read(); });
    } catch (const std::system_error&) {
      // the pass's thread finishes the documents, or reads the cards, then
    }
    // The normal forms are found in one table by every thread of the pass;
    // a thread's own memo takes only what no longer fits there.
    sharedForms = std::make_unique<SharedForms>(index.expectedWords());
    ownTables.shared = sharedForms.get();
    ownTables.texts[1] = sharedForms->allTexts();
    for (int32_t i = finisher.joinable() ? 2 : 1; i < threads; ++i) {
      auto tables = std::make_unique<Tables>();
      tables->shared = sharedForms.get();
      tables->texts[1] = sharedForms->allTexts();
      try {
        workers.emplace_back([this, t = tables.get()] { work(*t); });
      } catch (const std::system_error&) {
        break; // fewer threads then; the pass's own thread does the rest
      }
      workerTables.push_back(std::move(tables));
    }
  }

  // Documents entered and not yet finished are finished first.
  ~Threads() {
    stopReading();
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    workReady.notify_all();
    for (std::thread& worker : workers) worker.join();
    if (finisher.joinable()) {
      passOn();
      {
        std::lock_guard<std::mutex> lock(finishMutex);
        finisherStopping = true;
      }
      finishReady.notify_all();
      finisher.join();
    }
  }

  vMemStream& nextText() {
    if (!next) {
      if (spare.empty() && finisher.joinable()) {
        std::lock_guard<std::mutex> lock(finishMutex);
        spare.swap(returned);
      }
      if (spare.empty()) {
        next = std::make_unique<Job>();
      } else {
        next = std::move(spare.back());
        spare.pop_back();
      }
    }
    if (!next->text) {
      if (texts.empty()) {
        next->text = std::make_unique<vMemStream>(1024, 8192);
      } else {
        next->text = std::move(texts.back());
        texts.pop_back();
      }
    }
    next->text->reserve(0);
    next->text->seek(0);
    return *next->text;
  }

  bool handOver(uint32_t document, uint32_t time, bool hasText) {
    if (refused) return false;
    const bool again = seenBefore(document);
    if (again) {
      // Met again: its card is read once everything before is finished and
      // written, never from the read-ahead.
      enterReady(true);
      if (refused) return false;
      finishAll();
      if (index.pendingDocuments.count(document) != 0) index.flushCards();
      index.readAhead.erase(document);
    }
    if (!next) nextText(); // a job even when the caller wrote no text
    std::unique_ptr<Job> job = std::move(next);
    job->document = document;
    job->time = time;
    job->hasText = hasText;
    job->hasCard = false;
    if (hasText) {
      if (!cards) {
        vAssertReport("arc", __FILE__, __LINE__);
      } else if (reader.joinable()) {
        job->hasCard = takeCard(document, again, job->card);
      } else {
        job->hasCard = index.takeCard(document, cards, job->card, &archiveMutex);
        index.readAheadWhileFree(cards, archiveMutex);
      }
    }
    windowBytes += job->text->getContentSize();
    unpublished.push_back(job.get());
    window.push_back(std::move(job));
    if (unpublished.size() >= kGroup) publish();
    enterReady(false);
    return !refused;
  }

  // Enters the documents at the front of the window that are worked out;
  // waits (or works out one itself) while the window is full, or until
  // every document has entered when `all`.
  void enterReady(bool all) {
    while (!window.empty() && !refused) {
      Job& front = *window.front();
      if (!front.finished.load(std::memory_order_acquire)) {
        if (!all && window.size() < maxJobs && windowBytes < kWindowBytes) return;
        publish();
        if (Job* mine = take()) {
          index.workOut(ownTables, *mine);
          mine->finished.store(true, std::memory_order_release);
        } else {
          waitFor(front);
        }
        continue;
      }
      std::unique_ptr<Job> job = std::move(window.front());
      window.pop_front();
      windowBytes -= job->text->getContentSize();
      index.enterWords(*job);
      // The words are out of the text: its stream serves the next document.
      if (job->text->getContentSize() <= kKeptTextBytes) texts.push_back(std::move(job->text));
      job->text.reset();
      const uint32_t document = job->document;
      if (finisher.joinable()) {
        toFinish.push_back(std::move(job));
        if (toFinish.size() >= kGroup) passOn();
      } else {
        index.finishDocument(*job, cards, nullptr);
        recycle(*job);
        spare.push_back(std::move(job));
      }
      if (!entered(document)) refused = true;
    }
  }

  // Waits until the finisher has finished every document entered.
  void finishAll() {
    if (!finisher.joinable()) return;
    passOn();
    std::unique_lock<std::mutex> lock(finishMutex);
    finishDone.wait(lock, [&] { return finishQueue.empty() && !finisherBusy; });
  }

  bool isRefused() const { return refused; }

  // Ends the reader: from here on nothing of the pass reads the archive.
  void stopReading() {
    if (!reader.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(readMutex);
      readerStopping = true;
    }
    readWanted.notify_one();
    reader.join();
  }

 private:
  // The documents handed over since the last call go to the working threads.
  void publish() {
    if (unpublished.empty()) return;
    size_t wake = 0;
    {
      std::lock_guard<std::mutex> lock(mutex);
      queue.insert(queue.end(), unpublished.begin(), unpublished.end());
      wake = std::min(idle, (unpublished.size() + kGroup - 1) / kGroup);
    }
    unpublished.clear();
    for (size_t i = 0; i < wake; ++i) workReady.notify_one();
  }

  // Whether the document was handed over before (it is noted as handed
  // over now). While documents come in ascending order, as a pass hands
  // them over, each one is new and goes at the end of a list; the first
  // one out of order moves the list into a set.
  bool seenBefore(uint32_t document) {
    if (!outOfOrder) {
      if (ascending.empty() || document > ascending.back()) {
        ascending.push_back(document);
        return false;
      }
      outOfOrder = true;
      seen.insert(ascending.begin(), ascending.end());
      std::vector<uint32_t>().swap(ascending);
    }
    return !seen.insert(document).second;
  }

  // A published document no thread has taken yet, or null.
  Job* take() {
    std::lock_guard<std::mutex> lock(mutex);
    if (queue.empty()) return nullptr;
    Job* job = queue.front();
    queue.pop_front();
    return job;
  }

  void waitFor(Job& job) {
    std::unique_lock<std::mutex> lock(mutex);
    passWaiting.store(true);
    jobDone.wait(lock, [&] { return job.finished.load(); });
    passWaiting.store(false);
  }

  // A working thread takes up to a group of documents at a time.
  void work(Tables& tables) {
    std::vector<Job*> mine;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      ++idle;
      workReady.wait(lock, [&] { return stopping || !queue.empty(); });
      --idle;
      if (stopping) return;
      const size_t n = std::min(kGroup, queue.size());
      mine.assign(queue.begin(), queue.begin() + ptrdiff_t(n));
      queue.erase(queue.begin(), queue.begin() + ptrdiff_t(n));
      lock.unlock();
      for (Job* job : mine) {
        index.workOut(tables, *job);
        job->finished.store(true);
        // The pass's thread sets passWaiting before it looks at `finished`
        // under the lock, so it either sees this job finished or is woken.
        if (passWaiting.load()) {
          std::lock_guard<std::mutex> woken(mutex);
          jobDone.notify_all();
        }
      }
      lock.lock();
    }
  }

  // The documents entered since the last call go to the finisher.
  void passOn() {
    if (toFinish.empty()) return;
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(finishMutex);
      for (std::unique_ptr<Job>& job : toFinish) finishQueue.push_back(std::move(job));
      wake = finisherWaiting;
    }
    toFinish.clear();
    if (wake) finishReady.notify_one();
  }

  // The finisher: documents in the order they entered; their jobs go back
  // to the pass's thread for the next documents.
  void finish() {
    std::vector<std::unique_ptr<Job>> mine;
    std::unique_lock<std::mutex> lock(finishMutex);
    for (;;) {
      finisherBusy = false;
      finishDone.notify_all();
      finisherWaiting = true;
      finishReady.wait(lock, [&] { return finisherStopping || !finishQueue.empty(); });
      finisherWaiting = false;
      if (finishQueue.empty()) return;
      mine.swap(finishQueue);
      finisherBusy = true;
      lock.unlock();
      // Jobs go back a group at a time, not after a batch of cards is written.
      size_t back = 0;
      for (size_t i = 0; i < mine.size(); ++i) {
        index.finishDocument(*mine[i], cards, &archiveMutex);
        recycle(*mine[i]);
        if (i + 1 - back < kGroup && i + 1 < mine.size()) continue;
        std::lock_guard<std::mutex> hold(finishMutex);
        for (; back <= i; ++back) returned.push_back(std::move(mine[back]));
      }
      mine.clear();
      lock.lock();
    }
  }

  void recycle(Job& job) {
    job.finished.store(false, std::memory_order_relaxed);
    job.words.clear();
    job.card.clear();
    job.step.card.reset();
    job.step.packed.reset();
  }

  // The stored card of a document handed over (read alone when met again,
  // or when the read-ahead did not bring it); false when it has none.
  bool takeCard(uint32_t document, bool again, std::string& bytes) {
    if (!again) {
      const std::vector<uint32_t>& expected = index.expected;
      auto at = std::find(expected.begin() + ptrdiff_t(passCursor), expected.end(), document);
      if (at != expected.end()) {
        const size_t place = size_t(at - expected.begin());
        passCursor = place + 1;
        if (place >= readFrom && takeReadAhead(place, document, bytes)) return true;
      }
    }
    std::lock_guard<std::mutex> hold(archiveMutex);
    return readStoredCard(*cards, document, bytes);
  }

  // The card of the expected document at `place`, once the reader has read
  // that far; keeps the reader a batch or two ahead.
  bool takeReadAhead(size_t place, uint32_t document, std::string& bytes) {
    const size_t expected = index.expected.size();
    std::unique_lock<std::mutex> lock(readMutex);
    if (readWantedTo < std::min(expected, place + kReadBatch)) {
      readWantedTo = std::min(expected, place + 2 * kReadBatch);
      readWanted.notify_one();
    }
    readDone.wait(lock, [&] { return readTo > place; });
    auto found = readCards.find(document);
    if (found == readCards.end()) return false;
    bytes = std::move(found->second);
    readCards.erase(found);
    return true;
  }

  // The reader: the expected documents' cards, a batch at a time, in the
  // order the pass hands them over.
  void read() {
    std::unordered_map<uint32_t, std::string> got;
    std::unique_lock<std::mutex> lock(readMutex);
    for (;;) {
      readWanted.wait(lock, [&] { return readerStopping || readTo < readWantedTo; });
      if (readerStopping) return;
      const size_t from = readTo;
      const size_t to =
          std::min(readWantedTo, from + (from == readFrom ? kFirstReadBatch : kReadBatch));
      lock.unlock();
      got.clear();
      {
        std::lock_guard<std::mutex> hold(archiveMutex);
        index.readExpectedCards(*cards, from, to, got);
      }
      lock.lock();
      for (auto& [number, bytes] : got) readCards[number] = std::move(bytes);
      readTo = to;
      readDone.notify_all();
      // Every expected card is read: nothing more will be wanted.
      if (readTo >= index.expected.size()) return;
    }
  }

  vsTzIndex& index;
  vsDocArchive* cards;
  Entered entered;
  const size_t maxJobs;

  // The pass's thread's own: handed over and not entered yet, in their
  // order, with the bytes of their texts; those not yet published; entered
  // and not yet passed on.
  std::deque<std::unique_ptr<Job>> window;
  size_t windowBytes = 0;
  std::vector<Job*> unpublished;
  std::vector<std::unique_ptr<Job>> toFinish;
  std::unique_ptr<Job> next;
  std::vector<std::unique_ptr<Job>> spare;
  std::vector<std::unique_ptr<vMemStream>> texts; // streams of entered documents
  size_t passCursor = 0;           // the expected documents before it were handed over
  std::vector<uint32_t> ascending; // the documents handed over, while in ascending order
  bool outOfOrder = false;         // then in seen
  std::unordered_set<uint32_t> seen;
  bool refused = false;
  // Made before any thread of the pass starts, gone after they end.
  std::unique_ptr<SharedForms> sharedForms;
  Tables ownTables;

  // The working threads.
  std::mutex mutex;
  std::condition_variable workReady;
  std::condition_variable jobDone;
  std::deque<Job*> queue; // published, not yet taken by a thread
  bool stopping = false;
  size_t idle = 0; // threads waiting for work
  std::atomic<bool> passWaiting{false};
  std::vector<std::unique_ptr<Tables>> workerTables;
  std::vector<std::thread> workers;

  // The finisher.
  std::mutex finishMutex;
  std::condition_variable finishReady;
  std::condition_variable finishDone;
  std::vector<std::unique_ptr<Job>> finishQueue;
  std::vector<std::unique_ptr<Job>> returned;
  bool finisherBusy = false;
  bool finisherWaiting = false;
  bool finisherStopping = false;
  std::mutex archiveMutex;
  std::thread finisher;

  // The reader: the expected documents from readFrom on; those before
  // readTo are read, and the pass wants those before readWantedTo read; the
  // cards read that the pass did not take yet.
  const size_t readFrom;
  std::mutex readMutex;
  std::condition_variable readWanted;
  std::condition_variable readDone;
  size_t readTo;
  size_t readWantedTo;
  bool readerStopping = false;
  std::unordered_map<uint32_t, std::string> readCards;
  std::thread reader;
};

void vsTzIndex::workOut(Tables& t, Job& job) {
  job.words.clear();
  if (job.hasText) countWords(t, reinterpret_cast<char*>(job.text->getBuffer()), job.words);
  if (job.hasCard) {
    editCard(t, job.card, nullptr, job.step);
    // The card is compressed here, at the level the waiting cards are
    // written with, rather than by the archive on the finisher's thread.
    if (job.step.ok && job.step.card) {
      if (!job.step.packed) job.step.packed = std::make_unique<vsDocArchive::PackedDocument>();
      vStatus sink;
      if (!vsDocArchive::packDocument(job.step.card.get(), cardLevel, *job.step.packed, &sink) ||
          job.step.card->seek(0) != 0)
        job.step.packed.reset();
    }
  } else {
    resetDocument(t);
    job.step.keywords.clear();
    job.step.card.reset();
    job.step.ok = true;
  }
}

void vsTzIndex::enterWords(Job& job) {
  if (!job.hasText) return;
  collectWords(job.words.data(), job.words.size(), job.document, job.time);
  noteTime(job.time);
  lastTextTime = job.time;
}

void vsTzIndex::finishDocument(Job& job, vsDocArchive* cardArchive, std::mutex* archiveLock) {
  if (!job.hasText || !job.hasCard) return;
  addKeywords(job.step, job.document, job.time);
  if (!job.step.ok || !job.step.card) return;
  if (!keepCard(job.document, cardArchive, std::move(job.step.card), std::move(job.step.packed)))
    return;
  std::unique_lock<std::mutex> hold;
  if (archiveLock) hold = std::unique_lock<std::mutex>(*archiveLock);
  flushCards();
}

void vsTzIndex::finishEntered() {
  threaded->finishAll();
}

void vsTzIndex::EndThreads::operator()(Threads* threads) const {
  delete threads;
}

void vsTzIndex::beginThreaded(vsDocArchive* cardArchive, int32_t threads, Entered entered) {
  threaded.reset();
  joinRetiring();
  // Cards left waiting for another archive go first: within the pass only
  // the finisher writes.
  if (pendingArchive && pendingArchive != cardArchive) flushCards();
  // The collected table gets its room at once (the pass's shared normal
  // forms theirs as they are made).
  expectCollected(expectedWords());
  threaded.reset(new Threads(*this, cardArchive, std::max(1, threads), std::move(entered)));
}

vMemStream& vsTzIndex::nextText() {
  return threaded->nextText();
}

bool vsTzIndex::handOver(uint32_t document, uint32_t time, bool hasText) {
  return threaded && threaded->handOver(document, time, hasText);
}

bool vsTzIndex::endThreaded() {
  if (!threaded) return true;
  threaded->enterReady(true);
  threaded->finishAll();
  const bool done = !threaded->isRefused();
  if (done)
    retire();
  else
    threaded.reset(); // its threads may still be working out documents never entered
  return done;
}

void vsTzIndex::retire() {
  // Every document handed over has entered and is finished, so no thread
  // of the pass touches the index again; without the reader, nothing
  // touches the archive. What is left is the pass's own: its threads'
  // ends and its memory.
  threaded->stopReading();
  joinRetiring();
  Threads* ended = threaded.release();
  try {
    retiring = std::thread([ended] { EndThreads()(ended); });
  } catch (const std::system_error&) {
    EndThreads()(ended);
  }
}

void vsTzIndex::joinRetiring() {
  if (retiring.joinable()) retiring.join();
}

int32_t vsTzIndex::passThreads() {
  if (const char* set = std::getenv("VLAW_INDEX_THREADS"); set && *set)
    return std::clamp(std::atoi(set), 1, 64);
  return std::clamp(int32_t(vGetUsableCores()), 1, kMostThreads);
}
