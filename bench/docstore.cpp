// Documents stored per second and loaded per second on the generated sample
// module of 1,000 documents, on the disk the tests use ($TMPDIR):
//   store  every document through putDocument, each in a document transaction
//          of its own, its source file written, a request per 100 documents
//          whose key-list changes are written once (the sample generator's
//          store, given the generated cards made before the timing, as the
//          peer is);
//   load   the same cards through load requests of the session of 100 cards
//          each (base lock taken for batches of documents, the documents of a
//          batch committed in groups, linked documents checked);
// each in turns with SQLite storing the same documents, 100 at a time: a
// document row (name, card sections, the text deflated), one indexed row per
// field value, one transaction per document, on the same disk. Prints the
// ratios of the totals.
//
// Then, on a memory file system (/dev/shm when there is one) so that the
// figures show the work that grows with the module and not the disk: a
// module grown past 1,000, 10,000 and 50,000 documents (VLAW_BENCH_DOCS sets
// the largest), the cost per document at each size of both ways in, as the
// median of five load requests and of five store requests (putDocument, a
// document transaction each) of 200 documents each, taken in turns around
// the size (the module stored to 1,000 below it, so that the third pair ends
// at the size), with their spread; and, while a load request of 10,000
// documents runs, the time a second session's card request takes (base
// lock, card read from the card archive), its 95th percentile printed.
//
// This machine's speed drifts by a third for a minute or more at a time, and
// the sizes are measured minutes apart; so each request of the growth run is
// followed by the same request (the same documents' number within the
// requests) on a module of 1,000 documents in a process of its own, a fresh
// copy of it for each size, and the cost at each size is also printed as the
// median of the request's cost over that reference's, with the growth of
// that ratio: machine speed falls on both alike.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_modulecache.h"
#include "bench_samplebase.h"
#include "foundation/vdatetime.h"
#include "foundation/vhandle.h"
#include "foundation/vlongset.h"
#include "foundation/vprm.h"
#include "foundation/vprogress.h"
#include "foundation/vset.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "recorddb/dbdict.h"
#include "recorddb/dbio.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbstatus.h"
#include "samplegen.h"
#include "storage/vsstoragesession.h"
#include "storage/vscard.h"
#include "storage/vsdocarchive.h"
#include "storage/vsdocstore.h"
#include "storage/vsfieldvalue.h"
#include "storage/vslogin.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsscheme.h"

namespace {

constexpr int32_t kDocuments = 1000;

vsSampleOptions options() {
  vsSampleOptions o;
  o.modules = 1;
  o.documents = kDocuments;
  o.seed = 11;
  return o;
}

using bench::Scratch;
using Base = bench::SampleBase;

vsSampleGenerator& sampleGenerator() {
  static vsSampleGenerator* generator = [] {
    auto* g = new vsSampleGenerator(options());
    if (!g->loadProse()) {
      std::fprintf(stderr, "docstore bench: fortunes-ru is not installed\n");
      std::exit(1);
    }
    return g;
  }();
  return *generator;
}

double storeRate = 0, loadRate = 0, sqliteStoreRate = 0, sqliteLoadRate = 0;
// Syncs the engine made per document stored or loaded.
double storeSyncs = 0, loadSyncs = 0;

// Wall-clock seconds of the timed parts of a benchmark, for the ratios
// printed at the end.
class Stopwatch {
 public:
  void start() { begin = std::chrono::steady_clock::now(); }
  void stop() {
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  }
  double rate(double documents) const { return seconds > 0 ? documents / seconds : 0; }

 private:
  std::chrono::steady_clock::time_point begin;
  double seconds = 0;
};

// Our side and the peer take turns, a chunk of documents each, so that what
// the shared disk does at any moment falls on both alike; the rates are
// those of the totals.
constexpr int32_t kChunk = 100;

// The peer: cards into SQLite, one transaction per document: a document row
// (name, card sections, the text deflated), one indexed row per field value.
class SqlitePeer {
 public:
  explicit SqlitePeer(const std::string& path) {
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(
        db,
        "CREATE TABLE doc(id INTEGER PRIMARY KEY, name TEXT, card BLOB, body BLOB);"
        "CREATE TABLE value(doc INTEGER, field INTEGER, text TEXT, changed INTEGER);"
        "CREATE INDEX value_field ON value(field, text); CREATE INDEX value_doc ON value(doc);",
        nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO doc VALUES(?,?,?,?)", -1, &insertDoc, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO value VALUES(?,?,?,?)", -1, &insertValue, nullptr);
  }
  ~SqlitePeer() {
    sqlite3_finalize(insertDoc);
    sqlite3_finalize(insertValue);
    sqlite3_close(db);
  }
  SqlitePeer(const SqlitePeer&) = delete;
  SqlitePeer& operator=(const SqlitePeer&) = delete;

  // Cards [from, to); false when an insert failed.
  bool store(std::vector<std::unique_ptr<vsCard>>& cards, size_t from, size_t to) {
    bool ok = true;
    for (size_t i = from; i < to; ++i) {
      vsCard& card = *cards[i];
      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
      vMemStream sections(4096, 4096);
      card.writeSections(&sections);
      vMemStream* body = card.getBody();
      std::vector<uint8_t> packed(compressBound(uLong(body->getContentSize())));
      uLongf packedSize = uLongf(packed.size());
      compress2(packed.data(), &packedSize, static_cast<const Bytef*>(body->getBuffer()),
                body->getContentSize(), 6);
      sqlite3_bind_int64(insertDoc, 1, card.getDocNo());
      sqlite3_bind_text(insertDoc, 2, card.getValue(6)->getValue(0).c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_blob(insertDoc, 3, sections.getBuffer(), int(sections.getContentSize()),
                        SQLITE_STATIC);
      sqlite3_bind_blob(insertDoc, 4, packed.data(), int(packedSize), SQLITE_STATIC);
      ok = sqlite3_step(insertDoc) == SQLITE_DONE && ok;
      sqlite3_reset(insertDoc);
      vsFieldValueList& values = card.getValues();
      for (int32_t v = 0; v < values.getCount(); ++v) {
        vsFieldValue* value = values.item(v);
        if (!value->getField() || value->getField()->getId() <= 5) continue;
        for (int32_t k = 0; k < value->getCount(); ++k) {
          sqlite3_bind_int64(insertValue, 1, card.getDocNo());
          sqlite3_bind_int(insertValue, 2, value->getField()->getId());
          sqlite3_bind_text(insertValue, 3, value->getValue(k).c_str(), -1, SQLITE_STATIC);
          sqlite3_bind_int64(insertValue, 4, value->getDate().getSeconds());
          sqlite3_step(insertValue);
          sqlite3_reset(insertValue);
        }
      }
      ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    }
    return ok;
  }

 private:
  sqlite3* db = nullptr;
  sqlite3_stmt* insertDoc = nullptr;
  sqlite3_stmt* insertValue = nullptr;
};

// The generated cards of the 1,000 documents, for the peer and the load.
std::vector<std::unique_ptr<vsCard>> makeCards(vsSampleGenerator& generator, vsScheme& scheme) {
  std::vector<std::unique_ptr<vsCard>> cards;
  for (int32_t i = 0; i < kDocuments; ++i) {
    cards.push_back(std::make_unique<vsCard>());
    generator.makeCard(0, i, scheme, *cards.back());
  }
  return cards;
}

// Store beside SQLite: chunk by chunk, our store of the chunk's documents
// (one request each), then SQLite storing the same documents.
void BM_StoreBesideSQLite(benchmark::State& state) {
  vsSampleGenerator& generator = sampleGenerator();
  Stopwatch ours, peer;
  for (auto _ : state) {
    state.PauseTiming();
    Scratch scratch;
    {
      Base base(generator, scratch.path);
      if (!base.ok) {
        state.SkipWithError("the sample base did not open");
        break;
      }
      // Each side stores cards made before it is timed, its own copy.
      auto cards = makeCards(generator, *base.module()->getScheme());
      auto ourCards = makeCards(generator, *base.module()->getScheme());
      SqlitePeer sqlite(scratch.path + "/docs.sqlite");
      state.ResumeTiming();
      for (int32_t from = 0; from < kDocuments; from += kChunk) {
        const int32_t to = std::min(from + kChunk, kDocuments);
        const int64_t syncs = dbSyncCount();
        ours.start();
        if (!storeGeneratedDocuments(generator, 0, from, to, &ourCards))
          state.SkipWithError("storing failed");
        ours.stop();
        storeSyncs += dbSyncCount() - syncs;
        peer.start();
        if (!sqlite.store(cards, size_t(from), size_t(to))) state.SkipWithError("sqlite failed");
        peer.stop();
      }
      state.PauseTiming();
      cards.clear();
      ourCards.clear();
    }
    state.ResumeTiming();
  }
  const double documents = double(kDocuments) * double(state.iterations());
  state.counters["docs_per_s"] = benchmark::Counter(documents, benchmark::Counter::kIsRate);
  storeRate = ours.rate(documents);
  sqliteStoreRate = peer.rate(documents);
  storeSyncs /= documents;
}

// One load request of cards [from, to); true when it reported no warning.
bool loadCards(vsStorageSession* session, int32_t moduleId,
               std::vector<std::unique_ptr<vsCard>>& cards, size_t from, size_t to,
               const vDateTime& date) {
  std::vector<std::unique_ptr<vHandleScope<vsCard>>> handles;
  vPrmList input;
  input.add(new vPrm(int32_t(date.getSeconds())));
  input.add(new vPrm(int32_t(vsPutWriteSource)));
  for (size_t i = from; i < to; ++i) {
    handles.push_back(std::make_unique<vHandleScope<vsCard>>(cards[i].get()));
    input.add(new vPrm(int32_t(handles.back()->get())));
  }
  input.add(new vPrm(int32_t(0)));
  vPrmList output;
  session->clearError();
  return session->loadDocument(moduleId, &input, &output) == 1 && output.getInt(0) == 0;
}

bool loadCards(Base& base, std::vector<std::unique_ptr<vsCard>>& cards, size_t from, size_t to,
               const vDateTime& date) {
  return loadCards(base.session, base.moduleId(), cards, from, to, date);
}

// Load beside SQLite: the module is stored once for its gallery's pictures
// and cleared (the gallery stays); then chunk by chunk, a load request of the
// chunk's cards, then SQLite storing the same cards into a database of its
// own.
void BM_LoadBesideSQLite(benchmark::State& state) {
  vsSampleGenerator& generator = sampleGenerator();
  Stopwatch ours, peer;
  for (auto _ : state) {
    state.PauseTiming();
    Scratch scratch;
    {
      Base base(generator, scratch.path);
      if (!base.ok || !storeGeneratedModule(generator, 0)) {
        state.SkipWithError("the sample base did not open");
        break;
      }
      vPrmList clearInput;
      clearInput.add(new vPrm(int32_t(0)));
      base.session->clearModule(base.moduleId(), &clearInput);
      auto cards = makeCards(generator, *base.module()->getScheme());
      auto peerCards = makeCards(generator, *base.module()->getScheme());
      SqlitePeer sqlite(scratch.path + "/docs.sqlite");
      const vDateTime date = generator.makeChangeDate(0, 0);
      state.ResumeTiming();
      for (int32_t from = 0; from < kDocuments; from += kChunk) {
        const size_t to = size_t(std::min(from + kChunk, kDocuments));
        const int64_t syncs = dbSyncCount();
        ours.start();
        if (!loadCards(base, cards, size_t(from), to, date))
          state.SkipWithError("the load reported warnings");
        ours.stop();
        loadSyncs += dbSyncCount() - syncs;
        peer.start();
        if (!sqlite.store(peerCards, size_t(from), to)) state.SkipWithError("sqlite failed");
        peer.stop();
      }
      state.PauseTiming();
      cards.clear();
      peerCards.clear();
    }
    state.ResumeTiming();
  }
  const double documents = double(kDocuments) * double(state.iterations());
  state.counters["docs_per_s"] = benchmark::Counter(documents, benchmark::Counter::kIsRate);
  loadRate = ours.rate(documents);
  sqliteLoadRate = peer.rate(documents);
  loadSyncs /= documents;
}

// ---- growth: the cost per document as the module grows, and a second
// session's card requests during a long load

// The largest module of the growth run (VLAW_BENCH_DOCS, at least 22,000:
// the long load ends at 21,000 and the last size's requests begin 1,000
// under it).
int32_t growthDocuments() {
  const char* env = std::getenv("VLAW_BENCH_DOCS");
  const int32_t n = env && *env ? std::atoi(env) : 50000;
  return std::max(n, 22000);
}

// Each size is measured by kRequests load requests and as many store
// requests of kMeasured documents, a load and a store in turns, the first
// starting kBelow documents under the size: one request is a few hundred
// milliseconds, where a moment of another process's work moves a single
// timing a long way.
constexpr int32_t kMeasured = 200;
constexpr int32_t kRequests = 5;
constexpr int32_t kBelow = 1000;
constexpr int32_t kAbove = 2 * kMeasured * kRequests - kBelow;

// The cost per document of one way in at one size: the median of its
// requests' costs and their spread (the cheapest and the dearest).
struct GrowthCost {
  double msPerDocument = 0;
  double fastest = 0;
  double slowest = 0;
};
struct GrowthPoint {
  int32_t documents;
  GrowthCost load;
  GrowthCost store;
  // The medians of each request's cost over the reference's, 0 without it.
  double loadOverReference = 0;
  double storeOverReference = 0;
  // The reference's own medians, which show the machine's speed then.
  double referenceLoad = 0;
  double referenceStore = 0;
};
std::vector<GrowthPoint> growth;

GrowthCost growthCost(std::vector<double> msPerDocument) {
  std::sort(msPerDocument.begin(), msPerDocument.end());
  return {msPerDocument[msPerDocument.size() / 2], msPerDocument.front(), msPerDocument.back()};
}

// Generated cards [from, to) at their own places of a vector of to cards
// (the store takes the generator's cards by index).
std::vector<std::unique_ptr<vsCard>> cardsAt(vsSampleGenerator& generator, vsScheme& scheme,
                                             int32_t from, int32_t to) {
  std::vector<std::unique_ptr<vsCard>> cards(static_cast<size_t>(to));
  for (int32_t i = from; i < to; ++i) {
    cards[size_t(i)] = std::make_unique<vsCard>();
    generator.makeCard(0, i, scheme, *cards[size_t(i)]);
  }
  return cards;
}

// The two ways in that the growth run measures, over a module: the
// session's load request and the generator's store (putDocument, a document
// transaction each), each of the generator's cards [first, last) at their
// places in cards; true when the request succeeded.
enum class Way { load, store };
const char* nameOf(Way way) {
  return way == Way::load ? "load" : "store";
}
struct WaysIn {
  vsSampleGenerator& generator;
  vsStorageSession* session;
  int32_t moduleId;
  vDateTime date = generator.makeChangeDate(0, 0);

  bool run(Way way, std::vector<std::unique_ptr<vsCard>>& cards, int32_t first,
           int32_t last) const {
    return way == Way::load ? loadCards(session, moduleId, cards, size_t(first), size_t(last), date)
                            : storeGeneratedDocuments(generator, 0, first, last, &cards);
  }
};

// The cost per document of a request of cards [first, first + kMeasured),
// its cards made before it is timed; a negative cost when it failed.
double timedRequest(const WaysIn& ways, vsScheme& scheme, Way way, int32_t first) {
  auto cards = cardsAt(ways.generator, scheme, first, first + kMeasured);
  const auto start = std::chrono::steady_clock::now();
  if (!ways.run(way, cards, first, first + kMeasured)) return -1;
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return ms / kMeasured;
}

// The growth run's reference: this program again, over a fresh copy of the
// cached module of no documents for each size, to which it then adds
// documents through the same requests as the run's. Asked through a pipe,
// it answers each request's cost per document.
class Reference {
 public:
  Reference() {
    int commands[2], answers[2];
    if (::pipe(commands) != 0) return;
    if (::pipe(answers) != 0) {
      ::close(commands[0]);
      ::close(commands[1]);
      return;
    }
    child = ::fork();
    if (child < 0) {
      for (int fd : {commands[0], commands[1], answers[0], answers[1]}) ::close(fd);
      return;
    }
    if (child == 0) {
      ::dup2(commands[0], 3);
      ::dup2(answers[1], 4);
      for (int fd : {commands[0], commands[1], answers[0], answers[1]})
        if (fd > 4) ::close(fd);
      ::setenv("VLAW_BENCH_REFERENCE", "3,4", 1);
      ::execl("/proc/self/exe", "bench_docstore", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(commands[0]);
    ::close(answers[1]);
    ask = ::fdopen(commands[1], "w");
    hear = ::fdopen(answers[0], "r");
    // Its first module and requests warm the reference up (the code and
    // the cache read in), before any that are compared.
    ok = ask && hear && exchange("fresh") == 0 && exchange("load 0") > 0 &&
         exchange("store 200") > 0;
  }
  ~Reference() {
    if (ask) std::fclose(ask);
    if (hear) std::fclose(hear);
    if (child > 0) ::waitpid(child, nullptr, 0);
  }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;

  // A fresh copy of the reference's module; false when it cannot be had.
  bool fresh() { return ok && (ok = exchange("fresh") == 0); }
  // The cost per document of the reference's request of the way in for its
  // documents [first, first + kMeasured); negative when it failed.
  double request(Way way, int32_t first) {
    if (!ok) return -1;
    const double ms = exchange(std::string(nameOf(way)) + " " + std::to_string(first));
    ok = ms > 0;
    return ms;
  }
  bool ok = false;

 private:
  double exchange(const std::string& command) {
    char line[64];
    if (std::fprintf(ask, "%s\n", command.c_str()) < 0 || std::fflush(ask) != 0 ||
        !std::fgets(line, sizeof line, hear))
      return -1;
    return std::atof(line);
  }

  pid_t child = -1;
  FILE* ask = nullptr;
  FILE* hear = nullptr;
};

// The reference's side (VLAW_BENCH_REFERENCE="in,out": the descriptors it
// is asked on and answers on): "fresh" answers 0 once a fresh copy of the
// module is open, "load N" and "store N" the request's cost per document.
int serveReference(int in, int out) {
  vsSampleOptions o = options();
  o.documents = kBelow + kAbove;
  FILE* commands = ::fdopen(in, "r");
  std::unique_ptr<bench::CachedModule> module;
  std::unique_ptr<WaysIn> ways;
  vsScheme* scheme = nullptr;
  char line[64];
  while (commands && std::fgets(line, sizeof line, commands)) {
    double answer = -1;
    char kind[16] = {};
    int first = 0;
    if (std::strncmp(line, "fresh", 5) == 0) {
      if (ways) ways->session->unlockBaseRead();
      ways.reset();
      module.reset();
      module = std::make_unique<bench::CachedModule>("docstore-growth", "3", o, 0, false);
      vsStorageSession* session = dbsGetBase() ? dbsGetBase()->getOwnSession() : nullptr;
      // The gallery's pictures first, as in the growth run.
      if (module->ok && session && session->lockBaseRead("bench") &&
          storeGeneratedDocuments(module->generator, 0, 0, 0)) {
        ways.reset(new WaysIn{module->generator, session, module->moduleId()});
        scheme = dbsGetBase()->findModule(module->moduleId())->getScheme();
        answer = 0;
      }
    } else if (ways && std::sscanf(line, "%15s %d", kind, &first) == 2) {
      answer =
          timedRequest(*ways, *scheme,
                       std::strcmp(kind, nameOf(Way::load)) == 0 ? Way::load : Way::store, first);
    }
    ::dprintf(out, "%.6f\n", answer);
  }
  if (ways) ways->session->unlockBaseRead();
  return 0;
}

double medianOf(const std::vector<double>& values) {
  return values.empty() ? 0 : growthCost(values).msPerDocument;
}

// The timed requests of one size: cards [from, from + 2 * kMeasured *
// kRequests) of the generator, kMeasured at a time, through a load request
// and a store request in turns, each followed by the reference's same
// request when there is one. False when one failed.
bool timeRequests(const WaysIn& ways, vsScheme& scheme, int32_t from, int32_t size,
                  Reference* reference = nullptr) {
  if (reference && !reference->fresh()) reference = nullptr;
  std::vector<double> loads, stores, loadRatios, storeRatios, theirLoads, theirStores;
  auto timed = [&](Way way, int32_t first, std::vector<double>& costs, std::vector<double>& ratios,
                   std::vector<double>& theirCosts) {
    const double ms = timedRequest(ways, scheme, way, first);
    if (ms < 0) return false;
    costs.push_back(ms);
    if (reference) {
      const double theirs = reference->request(way, first - from);
      if (theirs > 0) {
        ratios.push_back(ms / theirs);
        theirCosts.push_back(theirs);
      }
    }
    return true;
  };
  for (int32_t r = 0; r < kRequests; ++r) {
    const int32_t first = from + 2 * r * kMeasured;
    if (!timed(Way::load, first, loads, loadRatios, theirLoads) ||
        !timed(Way::store, first + kMeasured, stores, storeRatios, theirStores))
      return false;
  }
  GrowthPoint point{size, growthCost(loads), growthCost(stores)};
  if (reference && reference->ok) {
    point.loadOverReference = medianOf(loadRatios);
    point.storeOverReference = medianOf(storeRatios);
    point.referenceLoad = medianOf(theirLoads);
    point.referenceStore = medianOf(theirStores);
  }
  growth.push_back(point);
  return true;
}
std::vector<double> cardRequestMs;
int32_t cardFailures = 0, cardTimeouts = 0;
double longLoadRate = 0;

// A second session: card requests of documents [first, first + count) until
// told to stop, each timed from asking for the base lock to having the card.
class CardReader {
 public:
  CardReader(vsModule* module, uint32_t first, uint32_t count)
      : module(module), first(first), count(count), thread([this] { run(); }) {}
  ~CardReader() { stop(); }
  void stop() {
    stopping = true;
    if (thread.joinable()) thread.join();
  }
  std::vector<double> times;
  int32_t failures = 0; // the card was not read
  int32_t timeouts = 0; // the base lock was not given in time

 private:
  void run() {
    vsStorageSession session;
    uint32_t next = 0;
    while (!stopping) {
      const auto start = std::chrono::steady_clock::now();
      if (!session.lockBaseRead("card request")) {
        ++timeouts;
        continue;
      }
      vMemStream card(1024, 1024);
      vStatus status;
      if (!module->getCardArchive()->get(&card, first + next, &status, 5000)) ++failures;
      session.unlockBaseRead();
      times.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
      next = (next + 7919) % count;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  vsModule* module;
  uint32_t first;
  uint32_t count;
  std::atomic<bool> stopping{false};
  std::thread thread;
};

void BM_Growth(benchmark::State& state) {
  const int32_t largest = growthDocuments();
  vsSampleOptions o = options();
  // The requests of the largest size go past it.
  o.documents = largest + kAbove;
  vsSampleGenerator generator(o);
  if (!generator.loadProse()) {
    state.SkipWithError("fortunes-ru is not installed");
    return;
  }
  const char* memory = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : nullptr;
  for (auto _ : state) {
    Scratch scratch(memory);
    Base base(generator, scratch.path);
    if (!base.ok) {
      state.SkipWithError("the sample base did not open");
      break;
    }
    vsScheme& scheme = *base.module()->getScheme();
    const WaysIn ways{generator, base.session, base.moduleId()};
    Reference reference;
    if (!reference.ok) std::fprintf(stderr, "docstore bench: the reference did not start\n");
    // Grows the module past size: the store up to kBelow under it, then the
    // timed requests; the module then holds size + kAbove documents.
    auto growTo = [&](int32_t stored, int32_t size) {
      if (stored < size - kBelow && !storeGeneratedDocuments(generator, 0, stored, size - kBelow))
        return false;
      return timeRequests(ways, scheme, size - kBelow, size, &reference);
    };
    // The gallery's pictures first (a store from the first document on
    // brings them), since the first requests are a load.
    bool ok = storeGeneratedDocuments(generator, 0, 0, 0) && growTo(0, 1000) &&
              growTo(1000 + kAbove, 10000);
    // A load of 10,000 documents while a second session asks for cards of
    // the documents already stored.
    constexpr int32_t kLongFrom = 10000 + kAbove;
    if (ok) {
      auto cards = cardsAt(generator, scheme, kLongFrom, kLongFrom + 10000);
      CardReader reader(base.module(), generator.getModule(0).docNo(0), 10000);
      const auto start = std::chrono::steady_clock::now();
      ok = ways.run(Way::load, cards, kLongFrom, kLongFrom + 10000);
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // The load returns holding the session's read hold again, as the
      // dispatcher expects; the reader's last wait must not run into it.
      base.session->unlockBaseRead();
      reader.stop();
      base.session->lockBaseRead("bench");
      longLoadRate = seconds > 0 ? 10000 / seconds : 0;
      cardRequestMs = reader.times;
      cardFailures = reader.failures;
      cardTimeouts = reader.timeouts;
    }
    ok = ok && growTo(kLongFrom + 10000, largest);
    if (!ok) {
      vString why;
      generator.getErrorText(why);
      std::fprintf(stderr, "docstore bench: growing the module failed: %s\n", why.c_str());
      state.SkipWithError("growing the module failed");
    }
  }
}

// VLAW_BENCH_GROWTH_AT=N: only the cost per document at a module of N
// documents, measured as the growth run measures each size, the first
// N - kBelow documents stored once and kept in the bench cache
// (bench_modulecache.h), for profiling the growth without growing the module
// every run.
void BM_GrowthAt(benchmark::State& state, int32_t size) {
  vsSampleOptions o = options();
  o.documents = size + kAbove;
  for (auto _ : state) {
    state.PauseTiming();
    bench::CachedModule module("docstore-growth", "3", o, size - kBelow, false);
    std::printf("module of %d documents: %s\n", size - kBelow, module.how.c_str());
    vsStorageSession* session = dbsGetBase() ? dbsGetBase()->getOwnSession() : nullptr;
    if (!module.ok || session == nullptr || !session->lockBaseRead("bench")) {
      state.SkipWithError("the cached module did not open");
      break;
    }
    vsModule* target = dbsGetBase()->findModule(module.moduleId());
    const WaysIn ways{module.generator, session, module.moduleId()};
    state.ResumeTiming();
    const bool ok = timeRequests(ways, *target->getScheme(), size - kBelow, size);
    state.PauseTiming();
    session->unlockBaseRead();
    if (!ok) state.SkipWithError("a request failed or reported warnings");
    state.ResumeTiming();
  }
}

BENCHMARK(BM_StoreBesideSQLite)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadBesideSQLite)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Growth)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
  if (const char* fds = std::getenv("VLAW_BENCH_REFERENCE")) {
    int in = -1, out = -1;
    return std::sscanf(fds, "%d,%d", &in, &out) == 2 ? serveReference(in, out) : 2;
  }
  benchmark::Initialize(&argc, argv);
  if (const char* at = std::getenv("VLAW_BENCH_GROWTH_AT"); at && std::atoi(at) >= kBelow)
    benchmark::RegisterBenchmark("BM_GrowthAt", BM_GrowthAt, std::atoi(at))
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (storeRate > 0 && sqliteStoreRate > 0)
    std::printf(
        "store: %.0f documents/s, SQLite in turns with it %.0f documents/s, ratio %.2f; engine "
        "syncs per document %.2f\n",
        storeRate, sqliteStoreRate, storeRate / sqliteStoreRate, storeSyncs);
  if (loadRate > 0 && sqliteLoadRate > 0)
    std::printf(
        "load request: %.0f documents/s, SQLite in turns with it %.0f documents/s, ratio %.2f; "
        "engine syncs per document %.2f\n",
        loadRate, sqliteLoadRate, loadRate / sqliteLoadRate, loadSyncs);
  for (const GrowthPoint& point : growth) {
    for (const auto& [way, cost] : {std::pair{"load", point.load}, std::pair{"store", point.store}})
      std::printf(
          "%s requests at %d documents: %.3f ms per document (median of %d requests of %d; "
          "%.3f to %.3f)\n",
          way, point.documents, cost.msPerDocument, kRequests, kMeasured, cost.fastest,
          cost.slowest);
  }
  if (growth.size() >= 2 && growth.front().load.msPerDocument > 0 &&
      growth.front().store.msPerDocument > 0)
    std::printf(
        "per-document cost at %d / at %d documents: load requests %.2f, store requests %.2f\n",
        growth.back().documents, growth.front().documents,
        growth.back().load.msPerDocument / growth.front().load.msPerDocument,
        growth.back().store.msPerDocument / growth.front().store.msPerDocument);
  if (growth.size() >= 2 && growth.front().loadOverReference > 0 &&
      growth.back().loadOverReference > 0) {
    for (const GrowthPoint& point : growth)
      std::printf(
          "at %d documents, cost over a module of %d's in turns with it (median of %d requests "
          "each): load requests %.2f, store requests %.2f (its own: %.3f and %.3f ms)\n",
          point.documents, kBelow, kRequests, point.loadOverReference, point.storeOverReference,
          point.referenceLoad, point.referenceStore);
    std::printf(
        "per-document cost at %d / at %d documents, each over the module of %d's in turns: "
        "load requests %.2f, store requests %.2f\n",
        growth.back().documents, growth.front().documents, kBelow,
        growth.back().loadOverReference / growth.front().loadOverReference,
        growth.back().storeOverReference / growth.front().storeOverReference);
  }
  if (!cardRequestMs.empty()) {
    std::vector<double> sorted = cardRequestMs;
    std::sort(sorted.begin(), sorted.end());
    const double p95 = sorted[std::min(sorted.size() - 1, sorted.size() * 95 / 100)];
    std::printf(
        "during a load of 10,000 documents (%.0f documents/s): %zu card requests of a "
        "second session, median %.1f ms, p95 %.1f ms, longest %.1f ms\n",
        longLoadRate, sorted.size(), sorted[sorted.size() / 2], p95, sorted.back());
    std::printf("card requests refused: %d base-lock time-outs, %d failed reads\n", cardTimeouts,
                cardFailures);
  }
  return 0;
}
