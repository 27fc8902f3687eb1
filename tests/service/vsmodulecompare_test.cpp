// The comparison with a local copy (77, and the update export by state
// file, 21) on the sample base. Copy A is the court module as its state
// file (76) describes it; the module then changes in known ways and, as
// copy B, compares A's state file with itself: the four sets are exactly
// the changes, the report names them, and the export by state file builds a
// package whose descriptor carries them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/vbytes.h"
#include "foundation/vfilestream.h"
#include "foundation/vhandle.h"
#include "foundation/vsystem.h"
#include "recorddb/dbkey.h"
#include "recorddb/dbrecord.h"
#include "recorddb/dbschemas.h"
#include "recorddb/dbtrans.h"
#include "service/service_fixture.h"
#include "service/vsupdatedescriptor.h"
#include "service/vsupdatepackage.h"
#include "storage/vsdocarchive.h"
#include "storage/vsmask.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "common/test_text.h"

namespace {

namespace fs = std::filesystem;
using service_test::ask;
using service_test::kCourt;
using service_test::RecordingSink;
using Docs = std::set<uint32_t>;

using test_text::setOf;

struct Found {
  bool returned = false;
  Docs add, replace, remove, texts;
  std::string report;
  RecordingSink sink;
};

class Compare : public service_test::BoxServiceBase {
 protected:
  void SetUp() override {
    BoxServiceBase::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    module = vsModuleBase::moduleById(kCourt);
  }

  Docs stored(int32_t kind) { return setOf(*module->findSortOrderExact(1, kind)); }

  // Copy A's state file, written by the analysis into the box's "from".
  void describe(const std::string& name) {
    RecordingSink sink;
    vHandleScope<vProgressSink> handle(&sink);
    vPrmList input;
    input.add(new vPrm((box + "/from/" + name).c_str()));
    input.add(new vPrm(int32_t(7)));
    input.add(new vPrm("copy A"));
    input.add(new vPrm(int32_t(handle.get())));
    auto a = ask(*ws, kCourt, RQ_GETMODULESUMMARY, input);
    ASSERT_EQ(a->result, 1) << std::hex << a->status;
    ASSERT_EQ(sink.texts.back(), "Анализ состояния модуля завершен.");
  }

  Found compare(const std::string& name) {
    Found f;
    vFileStream state;
    EXPECT_TRUE(state.openRead((box + "/from/" + name).c_str()));
    vMemStream report;
    vLongSet add, replace, remove, texts;
    int32_t flags = 0;
    EXPECT_TRUE(ws->lockBaseRead("test"));
    EXPECT_TRUE(ws->checkModule(kCourt));
    f.returned =
        ws->compareModule(kCourt, &f.sink, &state, &report, flags, add, replace, remove, texts);
    ws->unlockBaseRead();
    EXPECT_EQ(flags, 7);
    f.add = setOf(add);
    f.replace = setOf(replace);
    f.remove = setOf(remove);
    f.texts = setOf(texts);
    f.report = vFromCp1251(
        std::string(reinterpret_cast<const char*>(report.getBuffer()), report.getContentSize())
            .c_str());
    return f;
  }

  // Runs f with the module's database selected in a transaction.
  template <class F>
  void change(F f) {
    ASSERT_TRUE(ws->lockBaseRead("test"));
    ASSERT_TRUE(ws->selectModuleDatabase(kCourt, dbLaw));
    ASSERT_EQ(d_transbegin("test"), 0);
    f();
    ASSERT_EQ(d_transend(), 0);
    ASSERT_TRUE(ws->reopenModule(kCourt));
    ws->unlockBaseRead();
  }

  vsModule* module = nullptr;
};

TEST_F(Compare, AnUnchangedCopyNeedsNothing) {
  describe("same.sta");
  Found f = compare("same.sta");
  EXPECT_TRUE(f.returned);
  EXPECT_EQ(f.sink.texts.back(), "Анализ состояния модуля завершен.");
  EXPECT_TRUE(f.add.empty() && f.replace.empty() && f.remove.empty() && f.texts.empty());
  EXPECT_NE(f.report.find("Количество и состав документов совпадают."), std::string::npos);
  EXPECT_NE(f.report.find("Количество и состав документов с текстом совпадают."),
            std::string::npos);
}

TEST_F(Compare, KnownChangesGiveExactlyTheirSetsThroughCompareAndTheExport) {
  const Docs withText = stored(vsMaskTexts);
  const std::vector<uint32_t> texts(withText.begin(), withText.end());
  ASSERT_GE(texts.size(), 4u);
  const uint32_t added = texts[0];    // copy A never had it
  const uint32_t deleted = texts[1];  // this module deletes it after A
  const uint32_t replaced = texts[2]; // changes after A
  const uint32_t retexted = texts[3]; // its text changes size after A
  const int32_t version = module->getVersionInfo().getDbVersion();

  // Copy A: the module without `added`.
  change([&] {
    ASSERT_EQ(deleteParam(added, vsMaskAllDocuments, version), 1);
    ASSERT_EQ(deleteParam(added, vsMaskTexts, version), 1);
  });
  describe("a.sta");
  change([&] {
    ASSERT_EQ(createParam(added, vsMaskAllDocuments, version), 1);
    ASSERT_EQ(createParam(added, vsMaskTexts, version), 1);
  });

  // The module moves on: one document deleted, one changed later than A's
  // time for it, one text rewritten with another size.
  ASSERT_TRUE(ws->lockBaseRead("test"));
  ASSERT_TRUE(ws->selectModuleDatabase(kCourt, dbLaw));
  vDateTime now;
  now.setNow();
  ASSERT_EQ(ws->repairDocument(deleted, module->getTextArchive(), module->getAttachArchive(), now,
                               nullptr),
            1);
  uint32_t key = replaced;
  ASSERT_EQ(d_transbegin("test"), 0);
  ASSERT_EQ(d_findkey(lawdb::DOCID, &key), 0);
  uint8_t later[4];
  vPutLe32(later, now.getSeconds() + 3600);
  ASSERT_EQ(d_writefield(lawdb::DOCDLCTEXT, later), 0);
  ASSERT_EQ(d_transend(), 0);
  vMemStream text;
  text.writeLine("<HTML><BODY>A text of another size.</BODY></HTML>");
  text.seek(0);
  ASSERT_TRUE(module->getTextArchive()->put(&text, retexted, 0, nullptr, vInfinite));
  ASSERT_TRUE(ws->reopenModule(kCourt));
  ws->unlockBaseRead();

  Found f = compare("a.sta");
  EXPECT_TRUE(f.returned);
  EXPECT_EQ(f.sink.texts.back(), "Анализ состояния модуля завершен.");
  EXPECT_EQ(f.add, Docs{added});
  EXPECT_EQ(f.replace, Docs{replaced});
  EXPECT_EQ(f.remove, Docs{deleted});
  EXPECT_EQ(f.texts, (Docs{added, retexted}));
  for (const char* line : {"Добавить 1 документов", "Заменить 1 документов", "Удалить 1 документов",
                           "Добавить 1 текстов", "Заменить 1 текстов"})
    EXPECT_NE(f.report.find(line), std::string::npos) << line << "\n" << f.report;

  // Code 77 with a path whose folder part does not count: the report is
  // written beside the state file, and equals the direct comparison's.
  {
    RecordingSink sink;
    vHandleScope<vProgressSink> handle(&sink);
    vPrmList input;
    input.add(new vPrm("C:\\elsewhere\\a.sta"));
    input.add(new vPrm(int32_t(handle.get())));
    auto a = ask(*ws, kCourt, RQ_COMPAREMODULE, input);
    EXPECT_EQ(a->result, 1) << std::hex << a->status;
    EXPECT_EQ(vFromCp1251(storage_test::readFile(box + "/from/a.cmp").c_str()), f.report);
  }

  // The update export by state file carries the same sets.
  RecordingSink sink;
  {
    vHandleScope<vProgressSink> handle(&sink);
    vPrmList input;
    input.add(new vPrm("bystate"));
    input.add(new vPrm(int32_t(0x10)));
    input.add(new vPrm(int32_t(0)));
    input.add(new vPrm(int32_t(0)));
    input.add(new vPrm("a.sta"));
    input.add(new vPrm(""));
    input.add(new vPrm(""));
    input.add(new vPrm(int32_t(handle.get())));
    auto a = ask(*ws, kCourt, RQ_GETUPDATE, input);
    ASSERT_EQ(a->result, 1) << std::hex << a->status;
  }
  ASSERT_TRUE(sink.has("Отгрузка обновления успешно завершена.")) << sink.texts.back();
  std::string package;
  for (const auto& e : fs::directory_iterator(box + "/bystate"))
    if (e.path().extension() == ".fst") package = e.path().string();
  ASSERT_FALSE(package.empty());
  vsUpdatePackage read(package.c_str(), nullptr, nullptr, nullptr, 1);
  ASSERT_TRUE(read.hasDescriptor());
  const vsUpdateDescriptor* d = read.getDescriptor();
  EXPECT_EQ(setOf(d->setNews), Docs{added});
  EXPECT_EQ(setOf(d->setChanged), Docs{replaced});
  EXPECT_EQ(setOf(d->setDeleted), Docs{deleted});
  EXPECT_EQ(setOf(d->setTexts), (Docs{added, retexted}));
}

TEST_F(Compare, AStateFileThatEndsEarlyOrLiesOutsideTheBoxFails) {
  describe("whole.sta");
  const std::string bytes = storage_test::readFile(box + "/from/whole.sta");
  std::ofstream(box + "/from/cut.sta", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  Found f = compare("cut.sta");
  EXPECT_EQ(f.sink.texts.back(), "Анализ состояния модуля завершен с ошибками.");

  for (const char* name : {"../../etc/passwd", "", "nothere.sta"}) {
    RecordingSink sink;
    vHandleScope<vProgressSink> handle(&sink);
    vPrmList input;
    input.add(new vPrm(name));
    input.add(new vPrm(int32_t(handle.get())));
    auto a = ask(*ws, kCourt, RQ_COMPAREMODULE, input);
    EXPECT_EQ(sink.texts.back(), "Анализ состояния модуля завершен с ошибками.") << name;
    EXPECT_NE(a->status, 0u) << name;
  }
  EXPECT_FALSE(fs::exists(box + "/from/passwd.cmp"));
}

} // namespace
