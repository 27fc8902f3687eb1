// The export requests through the dispatcher on the sample base: the update
// export (21) between two dates holds exactly the new, changed and deleted
// documents of change records the test wrote at dates of its own choosing,
// in a package of many small volumes whose descriptor and entries the test
// reads back with the package reader; the whole-module export (107) unpacks
// to files equal to the module's own, which open as a module that answers
// every document's card and text as the source did.
#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/vcodepage.h"
#include "foundation/vdirenum.h"
#include "foundation/vfilestream.h"
#include "foundation/vhandle.h"
#include "foundation/vinifile.h"
#include "foundation/vprogress.h"
#include "foundation/vsystem.h"
#include "recorddb/dbtrans.h"
#include "service/service_fixture.h"
#include "service/vschangeselection.h"
#include "service/vsexportfiles.h"
#include "service/vsupdatedescriptor.h"
#include "service/vsupdatepackage.h"
#include "storage/vsdocarchive.h"
#include "storage/vsgalary.h"
#include "storage/vsdocstore.h"
#include "storage/vsmask.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vspack.h"
#include "common/test_text.h"

namespace {

using service_test::ask;
using service_test::kCourt;
using service_test::kLaw;
using service_test::RecordingSink;
using Docs = std::set<uint32_t>;

using test_text::setOf;

using storage_test::readFile;

class UpdateExport : public service_test::BoxServiceBase {
 protected:
  void TearDown() override {
    vsSetExportDiskVolumeSize(0);
    BoxServiceBase::TearDown();
  }

  // Adds the document to the received or changed set of a change record
  // dated `date` (both its dates), as a store on that day would have.
  void addChange(uint32_t docNo, const vDateTime& date, bool received) {
    ASSERT_TRUE(ws->lockBaseRead("test"));
    ASSERT_TRUE(ws->selectModuleDatabase(kLaw, dbLaw));
    ASSERT_EQ(d_transbegin("test"), 0);
    ASSERT_EQ(createDbChange(docNo, date, date, received ? 1 : 0), 1);
    ASSERT_EQ(d_transend(), 0);
    ws->unlockBaseRead();
  }

  std::unique_ptr<service_test::Answer> exportUpdate(RecordingSink& sink, const char* folder,
                                                     int32_t flags, uint32_t from, uint32_t to,
                                                     const char* comment) {
    vHandleScope<vProgressSink> handle(&sink);
    vPrmList input;
    input.add(new vPrm(folder));
    input.add(new vPrm(flags));
    input.add(new vPrm(int32_t(from)));
    input.add(new vPrm(int32_t(to)));
    input.add(new vPrm(""));
    input.add(new vPrm(""));
    input.add(new vPrm(comment));
    input.add(new vPrm(int32_t(handle.get())));
    return ask(*ws, kLaw, RQ_GETUPDATE, input);
  }

  // The package's name: the description file's first three characters, then
  // today's month and day.
  std::string stem(int32_t module) {
    const std::string description = generator->getModule(module - 1).descriptionPath.c_str();
    const std::string file = description.substr(description.rfind('/') + 1);
    vDateTime now;
    now.setNow();
    char date[8];
    std::snprintf(date, sizeof date, "%02d%02d", int(now.month()), int(now.day()));
    return file.substr(0, 3) + date;
  }

  // The entry "update.ad" holds for a document, made from the module's own
  // card and text archives.
  std::string expectedEntry(uint32_t docNo, bool withText) {
    std::string entry = "<!><HTML><HEAD><META HTTP-EQUIV=\"Card\" CONTENT='\r\n";
    vsDocArchive* cards = vsModuleBase::moduleById(kLaw)->getCardArchive();
    vsDocArchive* texts = vsModuleBase::moduleById(kLaw)->getTextArchive();
    vMemStream card, text;
    if (!cards->exists(docNo) || !cards->get(&card, docNo, nullptr, vInfinite)) return entry;
    entry.append(reinterpret_cast<const char*>(card.getBuffer()), card.getContentSize());
    entry += "[]\r\n\r\n'></HEAD>\r\n";
    if (withText && texts->get(&text, docNo, nullptr, vInfinite))
      entry.append(reinterpret_cast<const char*>(text.getBuffer()), text.getContentSize());
    return entry;
  }
};

TEST_F(UpdateExport, BetweenTwoDatesThePackageHoldsExactlyTheChangedNewAndDeletedDocuments) {
  vDateTime today;
  today.setNow();
  auto daysAgo = [&](int32_t days) {
    vDateTime d(today.year(), today.month(), today.day(), 12, 0, 0);
    d.subtract(int64_t(days) * 86400);
    return d;
  };
  const uint32_t D = 1000; // the law module's documents are 1000 ... 1011
  // Beyond the range of the module's documents: in none of the sets.
  const uint32_t aboveRange = D + 400;
  // Before the period, in it (days 10 and 8), after it.
  for (uint32_t n : {D + 0, D + 1, D + 2}) addChange(n, daysAgo(20), true);
  for (uint32_t n : {D + 3, D + 4}) addChange(n, daysAgo(10), true);
  for (uint32_t n : {D + 5, D + 0}) addChange(n, daysAgo(10), false);
  for (uint32_t n : {D + 3, D + 6, D + 7, aboveRange}) addChange(n, daysAgo(8), false);
  addChange(D + 8, daysAgo(2), true);
  if (HasFatalFailure()) return;
  // Document D + 7 is deleted today (the record of that lies after the period).
  {
    vPrmList input;
    for (int32_t item : {int32_t(today.getSeconds()), int32_t(D + 7), 0}) input.add(new vPrm(item));
    auto deleted = ask(*ws, kLaw, RQ_DELETEDOCUMENT, input);
    ASSERT_EQ(deleted->result, 1) << std::hex << deleted->status;
  }

  vsSetExportDiskVolumeSize(4096);
  RecordingSink sink;
  // From day 12 to day 5: both ends move to the records found (days 10 and 8).
  auto answer = exportUpdate(sink, "out", vsExportVolumesDisk | 0x8, daysAgo(12).getSeconds(),
                             daysAgo(5).getSeconds(), vToCp1251("Пакет для проверки").c_str());
  ASSERT_EQ(answer->result, 1) << std::hex << answer->status;
  EXPECT_EQ(answer->items.getCount(), 0);
  EXPECT_TRUE(sink.hasMessageStarting("Уточнение дат для отгрузки пополнения: с " +
                                      std::string(daysAgo(10).formatDate().c_str())));
  ASSERT_TRUE(sink.has("Отгрузка обновления успешно завершена.")) << sink.texts.back();

  // The output folder keeps the state file and the volumes, nothing else.
  const std::string out = box + "/out";
  const std::string name = stem(kLaw);
  int32_t volumes = 0, others = 0;
  for (vDirEnum e((out + "/*").c_str(), vDirEnum::kindFiles); e.next();) {
    const std::string file = e.getName().c_str();
    if (file.rfind(name + "l.f", 0) == 0)
      ++volumes;
    else if (file != name + "l.sta")
      ++others;
  }
  EXPECT_GT(volumes, 2);
  EXPECT_EQ(others, 0);

  // Unpacked with the package reader.
  const std::string unpacked = dir / "unpacked";
  ASSERT_TRUE(vCreateFolder(unpacked.c_str()));
  vsPackReader reader((out + "/" + name + "l.fst").c_str());
  ASSERT_FALSE(reader.isError()) << std::hex << reader.getCode();
  ASSERT_TRUE(reader.unpack(unpacked.c_str(), nullptr, nullptr, 0)) << std::hex << reader.getCode();

  vsUpdateDescriptor d(0);
  const std::string header = readFile(unpacked + "/update.h");
  {
    vFileStream file;
    ASSERT_TRUE(file.openRead((unpacked + "/update.h").c_str()));
    ASSERT_TRUE(d.get(&file));
  }
  EXPECT_EQ(header.substr(0, 4), "VQ01"); // the sample module has no version description
  vMemStream again;
  ASSERT_TRUE(d.put(&again));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.getBuffer()), again.getContentSize()),
            header);

  const Docs all = setOf(*vsModuleBase::moduleById(kLaw)->findSortOrderExact(1, 2));
  EXPECT_EQ(d.moduleId, kLaw);
  EXPECT_EQ(setOf(d.setNews), (Docs{D + 3, D + 4}));
  EXPECT_EQ(setOf(d.setChanged), (Docs{D + 0, D + 5, D + 6}));
  EXPECT_EQ(setOf(d.setDeleted), (Docs{D + 7}));
  // The changed documents' texts changed long before the period (the sample's
  // dates): only the new documents' texts travel.
  EXPECT_EQ(setOf(d.setTexts), (Docs{D + 3, D + 4}));
  EXPECT_EQ(setOf(d.setAll), all);
  EXPECT_EQ(d.fromTime.getSeconds(), daysAgo(10).getSeconds());
  EXPECT_EQ(d.toTime.getSeconds(), daysAgo(8).getSeconds());
  EXPECT_EQ(d.upTime.getSeconds(), daysAgo(10).getSeconds());
  EXPECT_EQ(d.endTime.getSeconds(), daysAgo(8).getSeconds());
  EXPECT_EQ(vFromCp1251(d.note.c_str()), "Пакет для проверки");
  EXPECT_GT(d.files.getCount(), 0);

  // "update.ad": one entry per exported document, nothing else.
  vsDocArchive entries;
  ASSERT_TRUE(entries.reset((unpacked + "/update.ad").c_str()));
  EXPECT_EQ(entries.getHeader().documents, 5u);
  for (uint32_t n : {D + 0, D + 3, D + 4, D + 5, D + 6}) {
    vMemStream entry;
    ASSERT_TRUE(entries.get(&entry, n, nullptr, vInfinite)) << n;
    const std::string got(reinterpret_cast<const char*>(entry.getBuffer()), entry.getContentSize());
    const std::string expected = expectedEntry(n, d.setTexts.contains(n));
    EXPECT_GT(expected.size(), 100u) << n;
    EXPECT_TRUE(got == expected) << n << ": " << got.size() << " bytes, expected "
                                 << expected.size();
  }
  entries.close();

  // The state file: note lines, then the header a package list reads.
  vFileStream state;
  ASSERT_TRUE(state.openRead((unpacked + "/" + name + "l.sta").c_str()));
  vsUpdatePackage fromState((out + "/" + name + "l.sta").c_str(), nullptr, &state, nullptr, 1);
  ASSERT_TRUE(fromState.hasDescriptor());
  EXPECT_EQ(fromState.getDescriptor()->toTime.getSeconds(), daysAgo(8).getSeconds());
  const std::string note = vFromCp1251(fromState.getNote().c_str());
  EXPECT_NE(note.find("Комментарии: Пакет для проверки\n"), std::string::npos) << note;
  EXPECT_NE(note.find("Новых и заказанных документов : 2\n"), std::string::npos) << note;
  EXPECT_NE(note.find("Удаленных 1\n"), std::string::npos) << note;

  // The package list of the folder finds it, with its descriptor.
  vsUpdatePackageList list;
  list.scanFolder(out.c_str());
  ASSERT_EQ(list.getCount(), 1);
  EXPECT_EQ(setOf(list.package(0)->getDescriptor()->setDeleted), (Docs{D + 7}));
  EXPECT_EQ(list.package(0)->getVolumes().getCount(), volumes + 1);
}

TEST_F(UpdateExport, ByADocumentListWithTheIndexUpdateStreams) {
  {
    RecordingSink indexing;
    ASSERT_EQ(service_test::indexModule(*ws, kLaw, &indexing)->result, 1);
  }
  const Docs wanted = {1001, 1002};
  vLongSet list(8, 8);
  for (uint32_t n : wanted) list.add(n);
  RecordingSink sink;
  vHandleScope<vProgressSink> handle(&sink);
  vPrmList input;
  input.add(new vPrm("list"));
  input.add(new vPrm(int32_t(0x10 | 0x40)));
  input.add(new vPrm(int32_t(0)));
  input.add(new vPrm(int32_t(0)));
  input.add(new vPrm("orders.VDL"));
  input.add(new vPrm(list));
  input.add(new vPrm(""));
  input.add(new vPrm(int32_t(handle.get())));
  auto answer = ask(*ws, kLaw, RQ_GETUPDATE, input);
  ASSERT_EQ(answer->result, 1) << std::hex << answer->status;
  ASSERT_TRUE(sink.has("Отгрузка обновления успешно завершена.")) << sink.texts.back();
  EXPECT_TRUE(sink.has("По файлу с 2 документами"));
  EXPECT_TRUE(sink.has("Отгрузка индекса текстов успешно завершена."));

  const std::string unpacked = dir / "unpacked";
  ASSERT_TRUE(vCreateFolder(unpacked.c_str()));
  vsPackReader reader((box + "/list/" + stem(kLaw) + "l.fst").c_str());
  ASSERT_TRUE(reader.unpack(unpacked.c_str(), nullptr, nullptr, 0));
  vsUpdateDescriptor d(0);
  {
    vFileStream file;
    ASSERT_TRUE(file.openRead((unpacked + "/update.h").c_str()));
    ASSERT_TRUE(d.get(&file));
  }
  EXPECT_EQ(setOf(d.setNews), wanted);
  EXPECT_EQ(setOf(d.setTexts), wanted);
  EXPECT_TRUE(setOf(d.setChanged).empty());
  EXPECT_TRUE(setOf(d.setDeleted).empty());
  EXPECT_NE(d.upTime.getSeconds(), vDateTime::maxValue);
  EXPECT_LE(d.upTime.getSeconds(), d.endTime.getSeconds());
  EXPECT_EQ(d.fromTime.getSeconds(), d.upTime.getSeconds());
  EXPECT_EQ(d.toTime.getSeconds(), d.endTime.getSeconds());

  // Both index update streams are zlib streams that begin with a stored set.
  for (const char* name : {"update.n", "update.t"}) {
    const std::string packed = readFile(unpacked + "/" + name);
    ASSERT_FALSE(packed.empty()) << name;
    std::vector<uint8_t> plain(1 << 24);
    uLongf length = uLongf(plain.size());
    ASSERT_EQ(uncompress(plain.data(), &length, reinterpret_cast<const Bytef*>(packed.data()),
                         uLong(packed.size())),
              Z_OK)
        << name;
    ASSERT_GT(length, 5u) << name;
    EXPECT_TRUE(plain[0] == 0 || plain[0] == 1 || plain[0] == 2 || plain[0] == 3) << name;
  }
}

// Exports by a document list over the law module (documents 1000 ... 1011,
// 1005 deleted): the sets of each descriptor, worked out by hand. A number
// the module does not hold is deleted when it lies within the range of the
// module's documents (their bitmap's words: 1000 ... 1031), and in no set
// when it lies beyond.
TEST_F(UpdateExport, ADocumentListsNumbersFallIntoTheSetsByTheModulesRange) {
  {
    vDateTime today;
    today.setNow();
    vPrmList input;
    for (int32_t item : {int32_t(today.getSeconds()), 1005, 0}) input.add(new vPrm(item));
    auto deleted = ask(*ws, kLaw, RQ_DELETEDOCUMENT, input);
    ASSERT_EQ(deleted->result, 1) << std::hex << deleted->status;
  }
  struct Case {
    Docs list;
    Docs news, deleted;
  };
  const Case cases[] = {
      {{1003, 1010, 1020, 1011, 1500}, {1003, 1010, 1011}, {1020}},
      {{1001, 1005, 1031, 1032}, {1001}, {1005, 1031}},
      {{1002, 4000}, {1002}, {}},
  };
  int32_t row = 0;
  for (const Case& c : cases) {
    const std::string folder = "bylist" + std::to_string(++row);
    SCOPED_TRACE(folder);
    vLongSet list(8, 8);
    for (uint32_t n : c.list) list.add(n);
    RecordingSink sink;
    vHandleScope<vProgressSink> handle(&sink);
    vPrmList input;
    input.add(new vPrm(folder.c_str()));
    input.add(new vPrm(int32_t(0x10)));
    input.add(new vPrm(int32_t(0)));
    input.add(new vPrm(int32_t(0)));
    input.add(new vPrm("orders.vdl"));
    input.add(new vPrm(list));
    input.add(new vPrm(""));
    input.add(new vPrm(int32_t(handle.get())));
    auto answer = ask(*ws, kLaw, RQ_GETUPDATE, input);
    ASSERT_EQ(answer->result, 1) << std::hex << answer->status;
    ASSERT_TRUE(sink.has("Отгрузка обновления успешно завершена.")) << sink.texts.back();
    vsUpdatePackageList packages;
    packages.scanFolder((box + "/" + folder).c_str());
    ASSERT_EQ(packages.getCount(), 1);
    const vsUpdateDescriptor& d = *packages.package(0)->getDescriptor();
    EXPECT_EQ(setOf(d.setNews), c.news);
    EXPECT_TRUE(setOf(d.setChanged).empty());
    EXPECT_EQ(setOf(d.setDeleted), c.deleted);
    EXPECT_EQ(setOf(d.setTexts), c.news);
    EXPECT_TRUE(sink.has("Удаленных " + std::to_string(c.deleted.size()))) << sink.texts.back();
  }
}

TEST_F(UpdateExport, ChangeSelectionEdges) {
  vDateTime today;
  today.setNow();
  vDateTime tenDaysAgo(today.year(), today.month(), today.day(), 12, 0, 0);
  tenDaysAgo.subtract(10 * 86400);
  addChange(1003, tenDaysAgo, true);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(ws->lockBaseRead("test"));
  ASSERT_TRUE(ws->selectModuleDatabase(kLaw, dbLaw));

  // An end before the first record's day: false, the start moved, no sets.
  vsUpdateDescriptor d(kLaw);
  vDateTime start(tenDaysAgo), end(tenDaysAgo);
  start.subtract(2 * 86400);
  end.subtract(86400);
  const uint32_t askedEnd = end.getSeconds();
  EXPECT_FALSE(collectChanges(d, start, end, nullptr, ws.get()));
  EXPECT_EQ(start.getSeconds(), tenDaysAgo.getSeconds());
  EXPECT_EQ(end.getSeconds(), askedEnd);
  EXPECT_EQ(d.setNews.getCount(), 0);

  // No record at or after the start: false, nothing moves.
  vDateTime later(2030, 1, 1);
  vDateTime laterEnd(later);
  EXPECT_FALSE(collectChanges(d, later, laterEnd, nullptr, ws.get()));
  EXPECT_EQ(later.getSeconds(), vDateTime(2030, 1, 1).getSeconds());

  // The time range of no documents, and of one with a number that has none.
  vLongSet none(4, 4), one(4, 4), withMissing(4, 4);
  uint32_t earliest = 1, latest = 1;
  documentTimeRange(none, earliest, latest);
  EXPECT_EQ(earliest, vDateTime::maxValue);
  EXPECT_EQ(latest, 0u);
  one.add(1003);
  withMissing.add(1003);
  withMissing.add(5000);
  uint32_t e1 = 0, l1 = 0, e2 = 0, l2 = 0;
  documentTimeRange(one, e1, l1);
  documentTimeRange(withMissing, e2, l2);
  EXPECT_EQ(e1, l1);
  EXPECT_NE(e1, vDateTime::maxValue);
  EXPECT_EQ(e2, e1);
  EXPECT_EQ(l2, l1);
  ws->unlockBaseRead();
}

TEST_F(UpdateExport, RefusalsAndStops) {
  RecordingSink sink;
  // A folder outside the box folder is refused before anything is written.
  for (const char* folder : {"../escape", "/tmp/elsewhere", "a/b"}) {
    auto refused = exportUpdate(sink, folder, 0x8, 0, vDateTime::maxValue, "");
    EXPECT_EQ(refused->status, erFileOpen) << folder;
  }
  EXPECT_TRUE(sink.texts.empty());

  // No change record in the period: the question, answered "stop".
  sink.answer = 0;
  vDateTime future(2030, 1, 1);
  auto none = exportUpdate(sink, "none", 0x8, future.getSeconds(), future.getSeconds() + 86400, "");
  EXPECT_TRUE(sink.hasMessageStarting("Нет новых и измененных документов для отгрузки."));
  EXPECT_TRUE(sink.has("Отгрузка пополнения завершена с ошибками."));
  EXPECT_FALSE(vFileExists((box + "/none").c_str()));
}

// The output folder of both exports is a whole bare name: one with a NUL
// inside (its first part is not what was sent) or with a folder in it is
// refused with nothing made in the box, as is an export whose selection
// file is refused.
TEST_F(UpdateExport, NamesWithANulOrAFolderAreRefusedAndNothingIsMade) {
  auto boxTree = [&] {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(box))
      names.insert(e.path().string());
    return names;
  };
  const std::set<std::string> before = boxTree();
  const std::string names[] = {std::string("base.dts\0/../../X", 17), std::string("pkg\0x", 5),
                               "law/INSIDE-LAW.txt", "../up", "a\\b"};
  for (const int32_t code : {int32_t(RQ_GETUPDATE), int32_t(RQ_EXPORTMODULE)}) {
    for (const std::string& name : names) {
      RecordingSink sink;
      vHandleScope<vProgressSink> handle(&sink);
      vPrmList input;
      input.add(new vPrm(vString(name.data(), int32_t(name.size()))));
      input.add(new vPrm(int32_t(code == RQ_GETUPDATE ? 0x8 : 0)));
      if (code == RQ_GETUPDATE) {
        input.add(new vPrm(int32_t(0)));
        input.add(new vPrm(int32_t(vDateTime::maxValue)));
        input.add(new vPrm(""));
        input.add(new vPrm(""));
      }
      input.add(new vPrm(""));
      input.add(new vPrm(int32_t(handle.get())));
      auto a = ask(*ws, kLaw, code, input);
      EXPECT_EQ(a->status, erFileOpen) << code << " " << name.c_str();
      EXPECT_EQ(boxTree(), before) << code << " " << name.c_str();
    }
  }
  // A selection file that names a path in a module folder: the update
  // export is refused before its output folder is made.
  RecordingSink sink;
  vHandleScope<vProgressSink> handle(&sink);
  vPrmList input;
  input.add(new vPrm("pkg"));
  input.add(new vPrm(int32_t(0x10)));
  input.add(new vPrm(int32_t(0)));
  input.add(new vPrm(int32_t(0)));
  input.add(new vPrm("law/INSIDE-LAW.txt"));
  input.add(new vPrm(""));
  input.add(new vPrm(""));
  input.add(new vPrm(int32_t(handle.get())));
  auto a = ask(*ws, kLaw, RQ_GETUPDATE, input);
  EXPECT_NE(a->status, 0u);
  EXPECT_FALSE(vFileExists((box + "/pkg").c_str()));
  std::set<std::string> after = boxTree();
  after.erase(box + "/from/INSIDE-LAW.cmp");
  EXPECT_EQ(after, before);
}

TEST_F(UpdateExport, WholeModuleUnpacksToAModuleEqualToTheSource) {
  const vsSampleModule& source = generator->getModule(kCourt - 1);
  // Each document's card and text as the source answers them.
  std::map<uint32_t, std::string> answers;
  auto collect = [&](std::map<uint32_t, std::string>& into) {
    vLongSet docs(*vsModuleBase::moduleById(kCourt)->findSortOrderExact(1, 2));
    for (uint32_t n : setOf(docs)) {
      for (int32_t code : {RQ_GETDOCCARD, RQ_GETDOCTEXT, RQ_GETDOCINFORMATIONBYNUMBER}) {
        vPrmList input;
        input.add(new vPrm(int32_t(n)));
        auto a = ask(*ws, kCourt, code, input);
        vMemStream bytes;
        a->items.put(&bytes);
        into[n] +=
            std::to_string(a->result) + ":" +
            std::string(reinterpret_cast<const char*>(bytes.getBuffer()), bytes.getContentSize());
      }
    }
  };
  collect(answers);
  ASSERT_EQ(answers.size(), size_t(kDocuments));

  RecordingSink sink;
  {
    vHandleScope<vProgressSink> handle(&sink);
    vPrmList input;
    input.add(new vPrm("whole/"));
    input.add(new vPrm(int32_t(0)));
    input.add(new vPrm(""));
    input.add(new vPrm(int32_t(handle.get())));
    auto a = ask(*ws, kCourt, RQ_EXPORTMODULE, input);
    ASSERT_EQ(a->result, 1) << std::hex << a->status;
  }
  ASSERT_TRUE(sink.has("Отгрузка обновления успешно завершена.")) << sink.texts.back();

  const std::string out = box + "/whole/" + stem(kCourt) + "l.fst";
  vsUpdatePackage package(out.c_str(), nullptr, nullptr, nullptr, 1);
  ASSERT_TRUE(package.hasDescriptor());
  EXPECT_TRUE(package.isReplacement());
  EXPECT_EQ(package.getDescriptor()->moduleId, kCourt);
  EXPECT_NE(package.getDescriptor()->toTime.getSeconds(), 0u);

  // Every file of the module's folders comes out of the package equal to the
  // source, but the gallery's free-space table (".hsh"), which the package
  // does not carry; the archive's is carried.
  const std::string unpacked = dir / "restored";
  ASSERT_TRUE(vCreateFolder(unpacked.c_str()));
  vsPackReader reader(out.c_str());
  ASSERT_TRUE(reader.unpack(unpacked.c_str(), nullptr, nullptr, 0)) << std::hex << reader.getCode();
  struct Place {
    std::string folder;
    std::string target;
  };
  const std::string module = dir / "copy";
  const std::vector<Place> places = {
      {source.folder.c_str(), module},
      {source.imagesPath.c_str(), module + "/images"},
      {source.archivePath.c_str(), module + "/arx"},
      {std::string(source.archivePath.c_str()) + "attach", module + "/arx/attach"},
  };
  int32_t compared = 0;
  for (const Place& place : places) {
    ASSERT_TRUE(vCreateFolder(place.target.c_str()));
    for (vDirEnum e((place.folder + "/*").c_str(), vDirEnum::kindFiles); e.next();) {
      const std::string file = e.getName().c_str();
      // The counters of automatic numbers stay behind: the receiving side
      // derives them from the module's numbers.
      if (file == "galery.hsh") continue;
      if (file.size() > 4 && file.substr(file.size() - 4) == ".anf") {
        EXPECT_FALSE(vFileExists((unpacked + "/" + file).c_str())) << file;
        continue;
      }
      const std::string copy = unpacked + "/" + file;
      ASSERT_TRUE(vFileExists(copy.c_str())) << file;
      EXPECT_EQ(readFile(copy), readFile(std::string(e.getPath().c_str()))) << file;
      ASSERT_TRUE(vCopyFile(copy.c_str(), (place.target + "/" + file).c_str()));
      ++compared;
    }
  }
  EXPECT_GT(compared, 20);

  // The copy opens as a module: its record database passes the integrity
  // checker, and it answers every document as the source did.
  const std::string check =
      std::string(VLAW_BUILD_DIR "/tools/dbcheck ") + module + "/law > " + (dir / "check.txt");
  EXPECT_EQ(std::system(check.c_str()), 0) << readFile(dir / "check.txt");

  ws.reset();
  dbsDestroyBase();
  resetEngine();
  dbsCreateBase();
  dbsGetBase()->setProgramFolder((dir / "copybase").c_str());
  ASSERT_TRUE(vCreateFolder((dir / "copybase").c_str()));
  const std::string sourceDescription = source.descriptionPath.c_str();
  const std::string description = module + sourceDescription.substr(sourceDescription.rfind('/'));
  ASSERT_EQ(dbsAddModule(description.c_str(), (module + "/src").c_str(), (module + "/arx").c_str(),
                         (module + "/images").c_str(), openFlags),
            1);
  ASSERT_EQ(dbsOpenBase(), 1);
  ws = workstation();
  std::map<uint32_t, std::string> restored;
  collect(restored);
  EXPECT_EQ(restored, answers);
}

} // namespace

// Documents with attachments: "updateat.ad" holds each attachment they list,
// byte-equal to the generated file; "update.i" is a zlib stream of the
// gallery's pictures dated from the package's start on (length-prefixed
// name, length, bytes), each byte-equal to the generated JPEG of that name.
TEST_F(UpdateExport, AttachmentsAndGalleryPicturesTravelByteEqual) {
  const vsSampleModule& law = generator->getModule(kLaw - 1);
  ASSERT_GE(law.attachments.size(), 2u);
  ASSERT_FALSE(law.pictures.empty());
  vLongSet list(8, 8);
  std::map<int32_t, std::string> expectedAttachments;
  for (const vsSampleAttachment& a : law.attachments) {
    list.add(law.docNo(a.index));
    expectedAttachments[a.number] = a.bytes;
  }
  RecordingSink sink;
  vHandleScope<vProgressSink> handle(&sink);
  vPrmList input;
  input.add(new vPrm("withfiles"));
  input.add(new vPrm(int32_t(0x10)));
  input.add(new vPrm(int32_t(0)));
  input.add(new vPrm(int32_t(0)));
  input.add(new vPrm("orders.VDL"));
  input.add(new vPrm(list));
  input.add(new vPrm(""));
  input.add(new vPrm(int32_t(handle.get())));
  auto answer = ask(*ws, kLaw, RQ_GETUPDATE, input);
  ASSERT_EQ(answer->result, 1) << std::hex << answer->status;
  ASSERT_TRUE(sink.has("Отгрузка файлов-вставок успешно завершена.")) << sink.texts.back();
  EXPECT_TRUE(
      sink.has("Отгружено " + std::to_string(expectedAttachments.size()) + " файлов-вставок"));

  const std::string unpacked = dir / "unpacked";
  ASSERT_TRUE(vCreateFolder(unpacked.c_str()));
  vsPackReader reader((box + "/withfiles/" + stem(kLaw) + "l.fst").c_str());
  ASSERT_TRUE(reader.unpack(unpacked.c_str(), nullptr, nullptr, 0));

  vsDocArchive attachments;
  ASSERT_TRUE(attachments.reset((unpacked + "/updateat.ad").c_str()));
  EXPECT_EQ(attachments.getHeader().documents, uint32_t(expectedAttachments.size()));
  for (const auto& [number, bytes] : expectedAttachments) {
    vMemStream got;
    ASSERT_TRUE(attachments.get(&got, uint32_t(number), nullptr, vInfinite)) << number;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.getBuffer()), got.getContentSize()),
              bytes)
        << number;
  }
  attachments.close();

  std::map<std::string, std::string> jpegs;
  for (const vsSamplePicture& p : law.pictures) jpegs[p.name.c_str()] = p.jpeg;
  const std::string packed = readFile(unpacked + "/update.i");
  ASSERT_FALSE(packed.empty());
  std::vector<uint8_t> plain(1 << 24);
  uLongf length = uLongf(plain.size());
  ASSERT_EQ(uncompress(plain.data(), &length, reinterpret_cast<const Bytef*>(packed.data()),
                       uLong(packed.size())),
            Z_OK);
  size_t at = 0;
  auto int32At = [&](size_t p) {
    return uint32_t(plain[p]) | uint32_t(plain[p + 1]) << 8 | uint32_t(plain[p + 2]) << 16 |
           uint32_t(plain[p + 3]) << 24;
  };
  std::set<std::string> seen;
  while (at < length) {
    ASSERT_LE(at + 4, length);
    const uint32_t nameLength = int32At(at);
    ASSERT_LE(at + 8 + nameLength, length);
    const std::string name(reinterpret_cast<const char*>(&plain[at + 4]), nameLength);
    const uint32_t size = int32At(at + 4 + nameLength);
    at += 8 + nameLength;
    ASSERT_LE(at + size, length) << name;
    ASSERT_TRUE(jpegs.count(name)) << name;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&plain[at]), size), jpegs[name]) << name;
    seen.insert(name);
    at += size;
  }
  // The pictures dated from the package's start on travel, the older not.
  vsUpdateDescriptor d(0);
  {
    vFileStream file;
    ASSERT_TRUE(file.openRead((unpacked + "/update.h").c_str()));
    ASSERT_TRUE(d.get(&file));
  }
  vsGalary gallery(vsModuleBase::moduleById(kLaw)->getQuotedName().c_str(),
                   ws->getGalleryArchive(kLaw));
  ASSERT_TRUE(gallery.load(vsGalleryFile(vsModuleBase::moduleById(kLaw)).c_str()));
  std::set<std::string> dated;
  for (const auto& [name, bytes] : jpegs) {
    vsGalaryItem* item = gallery.findItem(name.c_str());
    ASSERT_NE(item, nullptr) << name;
    if (item->getDate().getSeconds() >= d.upTime.getSeconds()) dated.insert(name);
  }
  EXPECT_FALSE(dated.empty());
  EXPECT_EQ(seen, dated);
}
