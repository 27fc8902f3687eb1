// Crash trials of the load request: a child process loads a few hundred new
// documents into a generated sample module in one load request and is killed
// with SIGKILL at a counted moment (a step of an engine commit, a step of a
// key-list rewrite, or just after a document's commit became final). The
// module base is then opened again and must hold every loaded document whole
// or not at all, key lists and the sorted list equal to a rebuild from the
// records, and records that pass the integrity checker.
//
// Shared by the storage tests (a few trials) and tools/loadcrashtrial (many).
// Everything runs without GoogleTest: each check answers a text naming what
// is wrong, empty when all is well.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/faultio.h"
#include "common/faultwalk.h"
#include "foundation/vdirenum.h"
#include "foundation/vfilestream.h"
#include "common/trial_base.h"
#include "foundation/vhandle.h"
#include "foundation/vlogger.h"
#include "foundation/vlongset.h"
#include "foundation/vprm.h"
#include "foundation/vset.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "recorddb/dbcheck.h"
#include "recorddb/dbdict.h"
#include "recorddb/dbkey.h"
#include "recorddb/dbnav.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbrecord.h"
#include "recorddb/dbschemas.h"
#include "recorddb/dbtrans.h"
#include "samplegen.h"
#include "storage/vscard.h"
#include "storage/vsdocarchive.h"
#include "storage/vsdocstore.h"
#include "storage/vsfieldvalue.h"
#include "storage/vskeylist.h"
#include "storage/vslinechain.h"
#include "storage/vslogin.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsscheme.h"
#include "storage/vsstoragesession.h"

namespace loadcrash {

// Where a child is killed: at the n-th step of the engine's commits, the n-th
// step of the key-list rewrites, or after the n-th commit became final.
enum class Moment : int32_t { commitStep = 0, keyListStep = 1, afterCommit = 2 };

inline const char* momentName(Moment m) {
  switch (m) {
    case Moment::commitStep:
      return "commit step";
    case Moment::keyListStep:
      return "key-list step";
    case Moment::afterCommit:
      return "after commit";
  }
  return "?";
}

// The counts of each kind of moment in a whole load (from a run that is not
// killed).
struct Counts {
  int32_t of[3] = {0, 0, 0};
};

namespace detail {

inline Moment killKind = Moment::commitStep;
inline int32_t killAt = 0; // 0: never
inline Counts seen;

inline void reached(Moment kind) {
  const int32_t n = ++seen.of[int32_t(kind)];
  if (kind == killKind && n == killAt) ::kill(::getpid(), SIGKILL);
}
inline int commitHook(int) {
  reached(Moment::commitStep);
  return 0;
}
inline bool keyListHook(int32_t) {
  reached(Moment::keyListStep);
  return false;
}
inline void committedHook() {
  reached(Moment::afterCommit);
}

inline uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline std::string readFile(const std::string& path) {
  vFileStream in;
  if (!in.openRead(path.c_str())) return "";
  std::string bytes(size_t(in.getSize()), '\0');
  if (!bytes.empty() && !in.readExact(bytes.data(), uint32_t(bytes.size()))) return "";
  return bytes;
}

} // namespace detail

// One scratch module base: a generated sample module of `stored` documents,
// into which trials load `loaded` more.
class Harness {
 public:
  Harness(std::string folder, int32_t stored, int32_t loaded)
      : folder(std::move(folder)), stored(stored), loaded(loaded) {}
  ~Harness() { close(); }

  // Writes the base afresh and stores the module's documents. Empty on
  // success, else what failed.
  std::string prepare() {
    close();
    vRemoveFolderTree(folder.c_str());
    vCreateFolder(folder.c_str());
    vsSampleOptions options;
    options.modules = 1;
    options.documents = stored;
    options.seed = 5;
    generator = std::make_unique<vsSampleGenerator>(options);
    if (!generator->loadProse()) return "fortunes-ru is not installed";
    // The engine's log and activity file go with the module base's log.
    engineLog = std::make_unique<vLogger>(0, (folder + "/engine").c_str());
    if (!generator->writeBase(folder.c_str())) return "the sample base was not written";
    std::string why = open();
    if (!why.empty()) return why;
    if (!storeGeneratedModule(*generator, 0)) return "the sample module was not stored";
    before = docNumbers();
    close();
    return "";
  }

  // Keeps the base as prepare left it, for restore.
  std::string keep() {
    const std::string cmd =
        "rm -rf '" + folder + ".kept' && cp -a '" + folder + "' '" + folder + ".kept'";
    return std::system(cmd.c_str()) == 0 ? "" : "the base was not copied";
  }
  // The base as keep found it, in the same place.
  std::string restore() {
    close();
    const std::string cmd =
        "rm -rf '" + folder + "' && cp -a '" + folder + ".kept' '" + folder + "'";
    return std::system(cmd.c_str()) == 0 ? "" : "the base was not copied back";
  }

  // The calls a fault walk counts on the base's files and folders during a
  // store.
  struct IoCounts {
    int32_t writes = 0, syncs = 0, opens = 0, renames = 0, truncates = 0;
    int32_t failed = 0; // 1 when the fault was met
    int32_t of(faultio::Kind kind) const {
      return kind == faultio::kWrite      ? writes
             : kind == faultio::kSync     ? syncs
             : kind == faultio::kRename   ? renames
             : kind == faultio::kTruncate ? truncates
                                          : opens;
    }
  };

  // How a fault child stores the cards: one load request, a document
  // request running one store per card (as the sample base tool stores), or
  // such a request rewriting documents stored before (each gets the card
  // and text of the card after its own).
  enum class Store { load, eachCard, rewrite };

  // Runs one child that stores the cards with the n-th call of a kind on
  // the base's files and folders (the module's archives, key lists, record
  // files and folders, the engine's log) failing with `error` (n 0: none),
  // then ends. counts gets the calls the child made and whether the fault
  // was met; a child without a fault also writes every call it made, in
  // order, into traceFile. Empty when the child ended, whatever its store
  // answered. With powerCut the power fails at that call instead: every
  // write not yet synced is lost and the child ends at once (its counts
  // are then not given).
  std::string runFaultChild(Store how, faultio::Kind kind, int32_t n, int error, IoCounts& counts,
                            bool powerCut = false, const std::string& traceFile = "") {
    close();
    int ends[2];
    if (::pipe(ends) != 0) return "no pipe";
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
      ::close(ends[0]);
      if (!open().empty() || !session->selectModuleDatabase(moduleId(), dbLaw)) _exit(2);
      static faultio::FaultIo io;
      const std::string base = this->folder;
      // Temporary files (made by mkstemp, not named to the layer) are the
      // store's too: nothing else runs in the child.
      io.watchOnly([base](const std::string& path) {
        return path.empty() || path == base || path.rfind(base + "/", 0) == 0;
      });
      if (powerCut)
        io.crashAt(kind, n, kPowerCut);
      else
        io.failAt(kind, n, false, error);
      io.traceCalls(n == 0);
      vSetIo(&io);
      if (how == Store::load)
        load();
      else
        storeEach(how == Store::rewrite);
      close();
      vSetIo(nullptr);
      if (n == 0 && !traceFile.empty() && !faultwalk::writeTrace(io, traceFile)) _exit(2);
      IoCounts got;
      got.writes = io.count(faultio::kWrite);
      got.syncs = io.count(faultio::kSync);
      got.opens = io.count(faultio::kOpen);
      got.renames = io.count(faultio::kRename);
      got.truncates = io.count(faultio::kTruncate);
      got.failed = io.failed() ? 1 : 0;
      if (::write(ends[1], &got, sizeof got) != sizeof got) _exit(2);
      _exit(0);
    }
    ::close(ends[1]);
    const bool full = ::read(ends[0], &counts, sizeof counts) == sizeof counts;
    ::close(ends[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return "the child was lost";
    if (powerCut && WIFEXITED(status) && WEXITSTATUS(status) == kPowerCut) return "";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !full)
      return "the child ended with status " + std::to_string(status);
    return "";
  }

  // The exit code of a fault child whose power was cut.
  static constexpr int kPowerCut = 9;

  // Opens the base again after a child whose load may have failed anywhere
  // and checks that each document is wholly there (record, name, card and
  // text of one loaded card) or wholly absent (no record, no card, no
  // text), and that the records pass the integrity checker. Empty when all
  // is well, else the first problem.
  std::string checkWholeOrAbsent(int32_t* loadedCount = nullptr) {
    std::string why = open();
    if (!why.empty()) return why;
    if (!session->selectModuleDatabase(moduleId(), dbLaw)) return "the module database is closed";
    const std::vector<uint32_t> now = docNumbers();
    if (now.size() < before.size() || !std::equal(before.begin(), before.end(), now.begin()))
      return "documents stored before the load changed";
    const std::set<uint32_t> present(now.begin(), now.end());
    for (size_t k = before.size(); k < now.size(); ++k) {
      const uint32_t n = now[k];
      vString name;
      if (d_findkey(lawdb::DOCID, &n) != 0) return "document " + std::to_string(n) + ": no record";
      readLineChainPart(name, lawdb::DOCNAME, 1);
      int32_t card = -1;
      for (int32_t i = 0; i < stored && card < 0; ++i)
        if (std::string(name.c_str()) == generator->makeName(0, i).c_str()) card = i;
      if (card < 0) return "document " + std::to_string(n) + ": a name no card has";
      why = expectWhole(n, card);
      if (!why.empty()) return why;
    }
    // No card or text without its record.
    const uint32_t last = std::max(module()->getCardArchive()->getLastEntryNumber(),
                                   module()->getTextArchive()->getLastEntryNumber());
    for (uint32_t n = before.empty() ? 1000 : before.back() + 1; n <= last; ++n) {
      if (present.count(n)) continue;
      if (module()->getCardArchive()->exists(n))
        return "document " + std::to_string(n) + ": a card without its record";
      if (module()->getTextArchive()->exists(n))
        return "document " + std::to_string(n) + ": a text without its record";
    }
    if (loadedCount) *loadedCount = int32_t(now.size() - before.size());
    std::vector<std::string> problems;
    if (!dbCheckIntegrity(0, problems)) return "integrity: " + problems[0];
    close();
    return "";
  }

  // A stored document as a reader meets it: its name, card and text.
  struct Stored {
    std::string name, card, text;
    bool operator==(const Stored&) const = default;
  };

  // The documents a rewrite changes (the first `loaded` stored before), as
  // they are now; empty when one cannot be read.
  std::map<uint32_t, Stored> rewrittenDocuments() {
    std::map<uint32_t, Stored> out;
    if (!open().empty() || !session->selectModuleDatabase(moduleId(), dbLaw)) return {};
    for (int32_t i = 0; i < loaded && size_t(i) < before.size(); ++i) {
      uint32_t n = before[size_t(i)];
      Stored doc;
      if (!read(n, doc)) return {};
      out[n] = doc;
    }
    close();
    return out;
  }

  // After a child that rewrote documents: each is wholly as before or wholly
  // as rewritten (name, card and text of one version), no other document
  // changed, and the records pass the integrity checker. rewritten counts
  // the documents found rewritten.
  std::string checkOldOrNew(const std::map<uint32_t, Stored>& old,
                            const std::map<uint32_t, Stored>& rewritten,
                            int32_t* rewrittenCount = nullptr) {
    std::string why = open();
    if (!why.empty()) return why;
    if (!session->selectModuleDatabase(moduleId(), dbLaw)) return "the module database is closed";
    if (docNumbers() != before) return "the documents stored are others";
    int32_t count = 0;
    for (const auto& [n, was] : old) {
      Stored now;
      if (!read(n, now)) return "document " + std::to_string(n) + ": not whole";
      auto then = rewritten.find(n);
      if (now == was) continue;
      if (then != rewritten.end() && now == then->second) {
        ++count;
        continue;
      }
      const bool oldName = now.name == was.name, oldCard = now.card == was.card,
                 oldText = now.text == was.text;
      return "document " + std::to_string(n) + ": neither old nor new (name " +
             (oldName ? "old" : "new") + ", card " + (oldCard ? "old" : "new") + ", text " +
             (oldText ? "old" : "new") + ")";
    }
    std::vector<std::string> problems;
    if (!dbCheckIntegrity(0, problems)) return "integrity: " + problems[0];
    if (rewrittenCount) *rewrittenCount = count;
    close();
    return "";
  }

  // The child: opens the base, loads the cards in one load request with the
  // kill armed, and (when it was not killed) writes the counts of moments to
  // the pipe. Never returns.
  [[noreturn]] void child(int out, Moment kind, int32_t at) {
    detail::killKind = kind;
    detail::killAt = at;
    detail::seen = Counts();
    if (!open().empty() || !session->selectModuleDatabase(moduleId(), dbLaw)) _exit(2);
    if (load() != 1) _exit(3);
    if (::write(out, &detail::seen, sizeof detail::seen) != sizeof detail::seen) _exit(2);
    _exit(0);
  }

  // Stores the cards one by one in one document request, as the sample base
  // tool stores a module: 1 when every document was stored, 0 when one
  // failed (the request then ends), -1 when a card could not be made.
  // With rewrite the documents stored before are written again instead,
  // the i-th with the card and text of generated card i + 1.
  int32_t storeEach(bool rewrite = false) {
    vsDocumentRequest request(*session, moduleId(), "putDocument");
    const vDateTime date(2026, 3, 4, 5, 6, 7);
    int32_t result = 1;
    for (int32_t i = 0; i < loaded && result == 1; ++i) {
      vsCard card;
      if (rewrite ? !makeRewrittenCard(i, card) : !makeLoadedCard(i, card)) return -1;
      session->clearError();
      if (request.run(card, true, [&] {
            return session->putDocument(moduleId(), card, date, date, vsPutWriteSource);
          }) <= 0)
        result = 0;
    }
    session->clearError();
    if (!request.finish()) result = 0;
    return result;
  }

  // Loads the cards in one load request, with the trial hooks installed:
  // 1 when every document was stored, 0 when one failed, -1 when the
  // request was refused.
  int32_t load() {
    std::vector<std::unique_ptr<vsCard>> cards;
    std::vector<std::unique_ptr<vHandleScope<vsCard>>> handles;
    vPrmList input;
    const vDateTime date(2026, 3, 4, 5, 6, 7);
    input.add(new vPrm(int32_t(date.getSeconds())));
    input.add(new vPrm(int32_t(vsPutWriteSource)));
    for (int32_t i = 0; i < loaded; ++i) {
      cards.push_back(std::make_unique<vsCard>());
      if (!makeLoadedCard(i, *cards.back())) return -1;
      handles.push_back(std::make_unique<vHandleScope<vsCard>>(cards.back().get()));
      input.add(new vPrm(int32_t(handles.back()->get())));
    }
    input.add(new vPrm(int32_t(0)));
    // Batches by count, so that every run has the same moments.
    vsSetLoadBatchDocuments(25);
    dbSetCommitHook(detail::commitHook);
    vsSetKeyListFaultHook(detail::keyListHook);
    vsSetDocCommittedHook(detail::committedHook);
    vPrmList output;
    session->clearError();
    if (session->loadDocument(moduleId(), &input, &output) != 1) return -1;
    return output.getInt(0) == 0 ? 1 : 0;
  }

  // Runs one child killed at the moment (at 0: not killed). counts gets the
  // moments of a whole load when the child was not killed. Empty when the
  // child ended as planned, else what went wrong.
  std::string runChild(Moment kind, int32_t at, Counts* counts = nullptr) {
    close();
    int ends[2];
    if (::pipe(ends) != 0) return "no pipe";
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
      ::close(ends[0]);
      child(ends[1], kind, at);
    }
    ::close(ends[1]);
    Counts got;
    const bool full = ::read(ends[0], &got, sizeof got) == sizeof got;
    ::close(ends[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return "the child was lost";
    if (at == 0) {
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !full)
        return "the load failed, child status " + std::to_string(status);
      if (counts) *counts = got;
      return "";
    }
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
      return "the kill never came, child status " + std::to_string(status);
    return "";
  }

  // Opens the base again after a child and checks what it finds. Empty when
  // all is well, else the first problem. loadedCount gets the number of
  // loaded documents found.
  std::string check(int32_t* loadedCount = nullptr) {
    const std::string markerPath = moduleFolder() + vsDocTransactionMarker;
    const bool recovering = vFileExists(markerPath.c_str());
    // Key lists as the child left them, for a store that was not cut off.
    std::string why = open();
    if (!why.empty()) return why;
    if (!session->selectModuleDatabase(moduleId(), dbLaw)) return "the module database is closed";

    // Records: the documents before the load and a run of loaded ones, each
    // of them whole.
    const std::vector<uint32_t> now = docNumbers();
    if (now.size() < before.size() || !std::equal(before.begin(), before.end(), now.begin()))
      return "documents stored before the load changed";
    const uint32_t first = before.empty() ? 1000 : before.back() + 1;
    for (size_t k = before.size(); k < now.size(); ++k) {
      const int32_t i = int32_t(k - before.size());
      if (now[k] != first + uint32_t(i)) return "loaded documents are not a run from the first";
      why = expectWhole(now[k], i);
      if (!why.empty()) return why;
    }
    if (loadedCount) *loadedCount = int32_t(now.size() - before.size());
    std::vector<std::string> problems;
    if (!dbCheckIntegrity(0, problems)) return "integrity: " + problems[0];

    // Nothing of the cut-off request is left lying about.
    if (vFileExists(markerPath.c_str())) return "the marker is still there";
    vDirEnum leftovers((moduleFolder() + "oldkey.*;mailkey.tmp").c_str(), vDirEnum::kindFiles);
    if (leftovers.next()) return std::string("left over: ") + leftovers.getName().c_str();

    // The module's mask and sorted list name exactly the documents.
    vsModule* m = module();
    const int32_t kind = m->getVersionInfo().getDbVersion() ? 4 : 2;
    std::vector<uint32_t> masked;
    if (vsSortedSet* set = m->findSortOrderExact(1, kind))
      for (uint32_t n = set->first(); n != vLongSet::none; n = set->next()) masked.push_back(n);
    std::sort(masked.begin(), masked.end());
    if (masked != now) return "the mask of all documents differs from the records";
    const auto lists = keyLists();
    std::vector<uint32_t> order;
    auto rs1 = lists.find("mailkey.rs1");
    if (rs1 != lists.end())
      for (size_t at = 4; at + 8 <= rs1->second.size(); at += 8)
        order.push_back(detail::get32(reinterpret_cast<const uint8_t*>(rs1->second.data() + at)));
    std::sort(order.begin(), order.end());
    if (order != now) return "the sorted list does not hold exactly the documents";

    // Key lists and the sorted list as a rebuild from the records makes them.
    // Lists the open rebuilt must be the same bytes; lists the load wrote
    // itself hold the same entries (an inserted entry of a field whose case
    // rule is "NO" is keyed by its text as typed, a rebuilt one by the
    // upper-cased text, and documents sharing a value may stand in another
    // order), and the sorted list the same order.
    const auto rebuilt = rebuild();
    if (rebuilt.empty()) return "the module sort failed";
    if (recovering) {
      if (lists.size() != rebuilt.size()) return "the set of key lists differs from a rebuild";
      for (const auto& [name, bytes] : rebuilt) {
        auto own = lists.find(name);
        if (own == lists.end() || own->second != bytes) return name + " differs from a rebuild";
      }
    } else {
      // Lists the store keeps itself; a rebuild also makes lists of "Fast"
      // text fields, which no store keeps.
      for (const auto& [name, bytes] : lists)
        if (rebuilt.count(name) == 0) return name + " is not made by a rebuild";
      for (const auto& [name, bytes] : rebuilt) {
        auto own = lists.find(name);
        if (own == lists.end()) continue;
        if (name == "mailkey.rs1") {
          if (own->second != bytes) return "the sorted list differs from a rebuild";
        } else if (entries(name, own->second) != entries(name, bytes)) {
          return name + " differs from a rebuild";
        }
      }
    }
    close();
    return "";
  }

  int32_t moduleId() const { return generator->getModule(0).id; }

 private:
  std::string moduleFolder() const { return generator->getModule(0).folder.c_str(); }
  vsModule* module() { return dbsGetBase()->findModule(moduleId()); }

  // The rewrite of stored document i: generated card i + 1 under its number.
  bool makeRewrittenCard(int32_t i, vsCard& card) {
    if (size_t(i) >= before.size() ||
        !generator->makeCard(0, (i + 1) % stored, *module()->getScheme(), card))
      return false;
    card.setDocNo(before[size_t(i)]);
    return true;
  }

  // Card i of the load: a generated card made new, its registration number
  // left to the counter.
  bool makeLoadedCard(int32_t i, vsCard& card) {
    if (!generator->makeCard(0, i % stored, *module()->getScheme(), card)) return false;
    card.setDocNo(0);
    card.getValue(sfRegNumber)->clearValues();
    return true;
  }

  // The loaded document numbered n (card i) has its record, name, card and
  // text.
  std::string expectWhole(uint32_t n, int32_t i) {
    const std::string what = "document " + std::to_string(n) + ": ";
    if (d_findkey(lawdb::DOCID, &n) != 0) return what + "no record";
    vString name;
    readLineChainPart(name, lawdb::DOCNAME, 1);
    if (std::string(name.c_str()) != generator->makeName(0, i % stored).c_str())
      return what + "name differs";
    vStatus sink;
    vMemStream card(1024, 1024);
    if (!module()->getCardArchive()->get(&card, n, &sink, 5000)) return what + "no card";
    vMemStream text(1024, 1024);
    if (!module()->getTextArchive()->get(&text, n, &sink, 5000)) return what + "no text";
    std::string bytes(text.getContentSize(), '\0');
    text.seek(0);
    text.readExact(bytes.data(), uint32_t(bytes.size()));
    if (bytes != generator->makeBody(0, i % stored)) return what + "text differs";
    return "";
  }

  // Document n's name, card and text; false when one is missing.
  bool read(uint32_t n, Stored& doc) {
    if (d_findkey(lawdb::DOCID, &n) != 0) return false;
    vString name;
    readLineChainPart(name, lawdb::DOCNAME, 1);
    doc.name = name.c_str();
    vStatus sink;
    for (auto [archive, into] : {std::pair{module()->getCardArchive(), &doc.card},
                                 std::pair{module()->getTextArchive(), &doc.text}}) {
      vMemStream bytes(1024, 1024);
      if (archive == nullptr || !archive->get(&bytes, n, &sink, 5000)) return false;
      into->assign(reinterpret_cast<const char*>(bytes.getBuffer()), bytes.getContentSize());
    }
    return true;
  }

  std::vector<uint32_t> docNumbers() {
    std::vector<uint32_t> out;
    if (!session->selectModuleDatabase(moduleId(), dbLaw)) return out;
    uint8_t rec[22];
    for (int s = d_firstkeyread(lawdb::DOCID, rec); s == 0; s = d_nextkeyread(lawdb::DOCID, rec))
      out.push_back(detail::get32(rec));
    return out;
  }

  std::map<std::string, std::string> keyLists() {
    std::map<std::string, std::string> out;
    vDirEnum list((moduleFolder() + "mailkey.*").c_str(), vDirEnum::kindFiles);
    while (list.next())
      out[list.getName().c_str()] = detail::readFile(moduleFolder() + list.getName().c_str());
    return out;
  }

  // A key list's entries, sorted; keys of a field with case rule "NO" as 0.
  std::vector<std::pair<uint32_t, uint32_t>> entries(const std::string& name,
                                                     const std::string& bytes) {
    const int32_t id = std::atoi(name.c_str() + name.find('.') + 1);
    vsField* field = module()->getMainTemplate()->findField(id);
    const bool keyless = field != nullptr && field->getCaseMode() == caseNo;
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
      out.emplace_back(detail::get32(p), keyless ? 0 : detail::get32(p + 4));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // The key lists and the sorted list as the module sort builds them.
  std::map<std::string, std::string> rebuild() {
    vPrmList input;
    input.add(new vPrm(int32_t(0)));
    session->clearError();
    if (session->sortModule(moduleId(), &input) != 1 || session->isError()) return {};
    return keyLists();
  }

  std::string open() {
    trial_base::resetEngine();
    logins = std::make_unique<vsLoginList>();
    dbsCreateBase();
    dbsGetBase()->setProgramFolder(folder.c_str());
    const vsSampleModule& m = generator->getModule(0);
    if (dbsAddModule(m.descriptionPath.c_str(), m.sourcePath.c_str(), m.archivePath.c_str(),
                     m.imagesPath.c_str(), vsOpenCreate) != 1 ||
        dbsOpenBase() != 1)
      return "the module base did not open";
    session = dbsGetBase()->getOwnSession();
    if (session == nullptr || module() == nullptr || !session->lockBaseRead("trial"))
      return "the module did not open";
    return "";
  }

  void close() { trial_base::closeBase(session, logins); }

  std::string folder;
  int32_t stored;
  int32_t loaded;
  std::unique_ptr<vsSampleGenerator> generator;
  std::unique_ptr<vLogger> engineLog;
  std::unique_ptr<vsLoginList> logins;
  vsStorageSession* session = nullptr;
  std::vector<uint32_t> before;
};

// A trial's moment drawn from the seed's generator: the kind (commit steps
// one time in two, key-list steps in three of ten, after a commit in one of
// five) and a count within the whole load's moments of that kind.
inline std::pair<Moment, int32_t> drawMoment(std::mt19937& random, const Counts& counts) {
  const uint32_t roll = random() % 10;
  Moment kind = roll < 5   ? Moment::commitStep
                : roll < 8 ? Moment::keyListStep
                           : Moment::afterCommit;
  if (counts.of[int32_t(kind)] == 0) kind = Moment::commitStep;
  const int32_t total = std::max(counts.of[int32_t(kind)], 1);
  return {kind, 1 + int32_t(random() % uint32_t(total))};
}

// A store of the harness as the subject of a fault walk (faultwalk.h).
class StoreWalk : public faultwalk::Subject {
 public:
  StoreWalk(Harness& harness, Harness::Store how, std::string base)
      : harness(harness), how(how), base(std::move(base)) {}

  std::string name() const override {
    return how == Harness::Store::load      ? "load request"
           : how == Harness::Store::rewrite ? "rewrite of stored documents"
                                            : "store of each card";
  }
  std::string restore() override {
    std::string why = harness.restore();
    if (why.empty() && how == Harness::Store::rewrite && old.empty()) {
      old = harness.rewrittenDocuments();
      if (old.empty()) why = "the documents to rewrite cannot be read";
    }
    return why;
  }
  std::string run(faultio::Kind kind, int32_t n, int error, bool powerCut,
                  const std::string& traceFile, faultwalk::Counts& counts, bool& met) override {
    Harness::IoCounts got;
    const std::string why =
        harness.runFaultChild(how, kind, n, error, got, powerCut, n == 0 ? traceFile : "");
    for (const faultio::Kind k :
         {faultio::kWrite, faultio::kSync, faultio::kRename, faultio::kTruncate, faultio::kOpen})
      counts.of[k] = got.of(k);
    met = got.failed != 0;
    if (why.empty() && n == 0 && how == Harness::Store::rewrite) {
      rewritten = harness.rewrittenDocuments();
      if (rewritten.empty()) return "the rewritten documents cannot be read";
    }
    return why;
  }
  std::string check(std::string& found) override {
    int32_t changed = 0;
    if (how == Harness::Store::rewrite) {
      const std::string why = harness.checkOldOrNew(old, rewritten, &changed);
      found = std::to_string(changed) + " rewritten, the others as before";
      return why;
    }
    const std::string why = harness.checkWholeOrAbsent(&changed);
    found = std::to_string(changed) + " stored whole, the others absent";
    return why;
  }
  std::string basePrefix() const override { return base + "/"; }

 private:
  Harness& harness;
  Harness::Store how;
  std::string base;
  std::map<uint32_t, Harness::Stored> old, rewritten;
};

} // namespace loadcrash
