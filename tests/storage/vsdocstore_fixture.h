// A running module base with one generated sample module, for the tests of the
// document store and the document requests: the module's pictures and
// documents are stored through the system's store by the sample generator;
// small readers look at the records, masks and key lists without going
// through the code under test; and the integrity checker.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vdirenum.h"
#include "foundation/vfilestream.h"
#include "foundation/vhandle.h"
#include "foundation/vlogger.h"
#include "foundation/vlongset.h"
#include "foundation/vprm.h"
#include "foundation/vprogramdir.h"
#include "foundation/vprogress.h"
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
#include "common/sample_base.h"
#include "samplegen.h"
#include "storage/storage_test_util.h"
#include "storage/vsstoragesession.h"
#include "storage/vscard.h"
#include "storage/vsdocarchive.h"
#include "storage/vsdocstore.h"
#include "storage/vsfieldvalue.h"
#include "storage/vsgalary.h"
#include "storage/vskeylist.h"
#include "storage/vslinechain.h"
#include "storage/vslogin.h"
#include "storage/vsmask.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsscheme.h"
#include "storage/vssort.h"
#include "common/test_text.h"

namespace docstore_test {

using test_text::cp;

inline uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The DOC record of a document as stored (data part, 22 bytes).
struct DocRecord {
  bool found = false;
  uint32_t id = 0, length = 0, created = 0, nameDate = 0, textDate = 0;
  uint16_t status = 0;
};

// A sink that keeps every text it is given.
class TextSink : public vProgressSink {
 public:
  int32_t notify(vStatus*, uint32_t code, vProgressArg a, vProgressArg b, int32_t) override {
    if (code == PROGRESS_TEXT) {
      vString text;
      vProgressResolveText(a, text);
      texts.push_back(text.c_str());
      flags.push_back(int32_t(b));
    } else if (code == PROGRESS_BEGIN) {
      ++begins;
    } else if (code == PROGRESS_STEP) {
      steps += int32_t(a);
    }
    return 1;
  }
  bool has(const std::string& text) const {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  std::vector<std::string> texts;
  std::vector<int32_t> flags;
  int32_t begins = 0;
  int32_t steps = 0;
};

using sample_base::ScratchFolder;

// A folder in memory when the machine has one (/dev/shm), for tests whose
// many small commits would otherwise wait for the disk.
using sample_base::memoryFolder;

// A log file of its own in the folder for the scope: every log line written
// meanwhile can be read back.
class ScopedLogFolder {
 public:
  explicit ScopedLogFolder(const std::string& folder) : folder(folder) {
    vCreateFolder(folder.c_str());
    logger = std::make_unique<vLogger>(0, folder.c_str());
  }
  ~ScopedLogFolder() { logger.reset(); }
  std::string text() const {
    std::string all;
    vDirEnum logs((folder + "/*.log").c_str(), vDirEnum::kindFiles);
    while (logs.next()) all += storage_test::readFile(folder + "/" + logs.getName().c_str());
    return all;
  }

 private:
  std::string folder;
  std::unique_ptr<vLogger> logger;
};

// The base, its own session holding the base lock as the request dispatcher
// would, and one sample module of `documents` documents stored by the
// sample generator (seed 5).
class DocStoreTest : public sample_base::SampleBaseTest {
 protected:
  // documents: how many generated documents the module gets; scratchParent:
  // where the scratch folder goes (null: the system's temporary folder).
  explicit DocStoreTest(int32_t documents = 12, const char* scratchParent = nullptr)
      : SampleBaseTest(1, documents, 5, scratchParent) {}

  void SetUp() override {
    SampleBaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NE(module(), nullptr);
    selectLaw();
  }

  // Closes the base as a program would at its end, then opens it again.
  void reopenBase() {
    SampleBaseTest::reopenBase();
    selectLaw();
  }

  const vsSampleModule& sample() const { return generator->getModule(0); }
  int32_t moduleId() const { return sample().id; }
  vsModule* module() { return dbsGetBase()->findModule(moduleId()); }
  std::string folder() const { return sample().folder.c_str(); }
  void selectLaw() { ASSERT_TRUE(session->selectModuleDatabase(moduleId(), dbLaw)); }

  // The generated card of document index i.
  std::unique_ptr<vsCard> makeCard(int32_t i) {
    auto card = std::make_unique<vsCard>();
    EXPECT_TRUE(generator->makeCard(0, i, *module()->getScheme(), *card));
    return card;
  }

  // Runs putDocument or eraseDocument in a document transaction.
  int32_t store(vsCard& card, const vDateTime& date, int32_t flags = 0) {
    return vsDocumentTransaction(*session, moduleId(), card, true, "putDocument", [&] {
      return session->putDocument(moduleId(), card, date, date, flags);
    });
  }
  int32_t erase(uint32_t docNo, const vDateTime& date) {
    vsCard card(docNo);
    return vsDocumentTransaction(*session, moduleId(), card, true, "eraseDocument", [&] {
      return session->eraseDocument(moduleId(), card, date, date, 0);
    });
  }

  DocRecord doc(uint32_t docNo) {
    selectLaw();
    DocRecord r;
    uint8_t rec[22] = {};
    if (d_findkey(lawdb::DOCID, &docNo) != 0 || d_readrecord(rec) != 0) return r;
    r.found = true;
    r.id = get32(rec);
    r.length = get32(rec + 4);
    r.created = get32(rec + 8);
    r.nameDate = get32(rec + 12);
    r.textDate = get32(rec + 16);
    r.status = uint16_t(rec[20] | rec[21] << 8);
    return r;
  }
  // The document's name chain (part 1) and attachment list (part 2).
  std::string docName(uint32_t docNo, int32_t part = 1) {
    selectLaw();
    if (d_findkey(lawdb::DOCID, &docNo) != 0) return "<none>";
    vString text;
    readLineChainPart(text, lawdb::DOCNAME, part);
    return text.c_str();
  }
  // The field ids of the document's PFIELD records, in set order.
  std::vector<int32_t> fieldIds(uint32_t docNo) {
    selectLaw();
    std::vector<int32_t> out;
    if (d_findkey(lawdb::DOCID, &docNo) != 0 || d_setowner(lawdb::DOCFLD) != 0) return out;
    uint8_t rec[8];
    for (int s = d_firstmemberread(lawdb::DOCFLD, rec); s == 0;
         s = d_nextmemberread(lawdb::DOCFLD, rec))
      out.push_back(int16_t(rec[0] | rec[1] << 8));
    return out;
  }
  // Every document number of the DOCID key, ascending.
  std::vector<uint32_t> docNumbers() {
    selectLaw();
    std::vector<uint32_t> out;
    uint8_t rec[22];
    for (int s = d_firstkeyread(lawdb::DOCID, rec); s == 0; s = d_nextkeyread(lawdb::DOCID, rec))
      out.push_back(get32(rec));
    return out;
  }
  // The module's in-memory mask of a kind, as the module read it from the
  // database when it was last opened.
  std::vector<uint32_t> mask(int32_t kind) {
    std::vector<uint32_t> out;
    vsSortedSet* set = module()->findSortOrderExact(1, kind);
    if (set == nullptr) return out;
    for (uint32_t n = set->first(); n != vLongSet::none; n = set->next()) out.push_back(n);
    std::sort(out.begin(), out.end());
    return out;
  }

  // The (document, key) entries of a key list or of the sorted list (which
  // has a leading word 0), as written on disk.
  std::vector<std::pair<uint32_t, uint32_t>> entries(const std::string& name) {
    const std::string bytes = storage_test::readFile(folder() + name);
    std::vector<std::pair<uint32_t, uint32_t>> out;
    const size_t start = name == "mailkey.rs1" ? 4 : 0;
    for (size_t at = start; at + 8 <= bytes.size(); at += 8) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
      out.emplace_back(get32(p), get32(p + 4));
    }
    return out;
  }
  // The documents of the sorted list, in its order.
  std::vector<uint32_t> sortedOrder() {
    std::vector<uint32_t> out;
    for (const auto& e : entries("mailkey.rs1")) out.push_back(e.first);
    return out;
  }

  void expectIntact() {
    selectLaw();
    std::vector<std::string> problems;
    EXPECT_TRUE(dbCheckIntegrity(0, problems)) << (problems.empty() ? "" : problems[0]);
  }

  // The text of a document in the text archive, empty when it has none.
  std::string text(uint32_t docNo) {
    vsDocArchive* archive = module()->getTextArchive();
    if (archive == nullptr || !archive->exists(docNo)) return "";
    vMemStream out(1024, 1024);
    vStatus sink;
    if (!archive->get(&out, docNo, &sink, 5000)) return "";
    std::string bytes(out.getContentSize(), '\0');
    out.seek(0);
    out.readExact(bytes.data(), uint32_t(bytes.size()));
    return bytes;
  }
};

} // namespace docstore_test
