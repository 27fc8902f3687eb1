// The module backup (70) through the dispatcher on the sample base: every
// file of the module's folders comes out of exactly one of the three
// packages byte for byte, the files put back into a fresh module layout open
// as a module that answers every document as the source did; the backup
// folder's rules (default name by date, only earlier volumes of its own
// packages deleted, nothing outside the module and box folders); a failed
// part stops the parts after it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/vdatetime.h"
#include "foundation/vcodepage.h"
#include "foundation/vhandle.h"
#include "foundation/vhostpath.h"
#include "foundation/vsystem.h"
#include "service/service_fixture.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vspack.h"
#include "service/vsupdatepackage.h"
#include "storage/vsdocarchive.h"

namespace {

namespace fs = std::filesystem;
using service_test::ask;
using service_test::kCourt;
using service_test::RecordingSink;

class Backup : public service_test::BoxServiceBase {
 protected:
  std::unique_ptr<service_test::Answer> backup(RecordingSink& sink, const std::string& folder,
                                               int32_t parts) {
    vHandleScope<vProgressSink> handle(&sink);
    vPrmList input;
    // Every byte of the name, a NUL too.
    input.add(new vPrm(vString(folder.data(), int32_t(folder.size()))));
    input.add(new vPrm(parts));
    input.add(new vPrm(int32_t(handle.get())));
    return ask(*ws, kCourt, RQ_BACKUPMODULE, input);
  }

  // Each document's card, text and information record as the module
  // answers them.
  std::map<uint32_t, std::string> answers() {
    std::map<uint32_t, std::string> into;
    vLongSet docs(*vsModuleBase::moduleById(kCourt)->findSortOrderExact(1, 2));
    for (uint32_t n = docs.first(); n != vLongSet::none; n = docs.next()) {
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
    return into;
  }

  // The module's files by folder: (folder, file name) -> path. The login
  // file is the running base's own, the gallery's free-space table is
  // rebuilt when missing, and sources are not part of a module backup.
  std::map<std::string, std::map<std::string, std::string>> moduleFiles() {
    const vsSampleModule& m = generator->getModule(kCourt - 1);
    const std::map<std::string, std::string> folders = {
        {"module", m.folder.c_str()},
        {"arx", m.archivePath.c_str()},
        {"arx/attach", std::string(m.archivePath.c_str()) + "/attach"},
        {"images", m.imagesPath.c_str()}};
    std::map<std::string, std::map<std::string, std::string>> files;
    for (const auto& [place, folder] : folders) {
      if (!fs::is_directory(folder)) continue;
      for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file() || name == "LOGIN" || name == "galery.hsh") continue;
        files[place][name] = e.path().string();
      }
    }
    return files;
  }
};

TEST_F(Backup, EveryFileInOnePackageAndTheRestoredModuleAnswersAsTheSource) {
  const std::map<uint32_t, std::string> before = answers();
  ASSERT_EQ(before.size(), size_t(kDocuments));

  RecordingSink sink;
  auto a = backup(sink, "saved", 7);
  ASSERT_EQ(a->result, 1) << std::hex << a->status;
  const std::vector<std::string> expected = {
      "Резервное копирование модуля " +
          vFromCp1251(vsModuleBase::moduleById(kCourt)->getTitle().c_str()),
      "Копирование ядра",
      "Копирование ядра успешно завершено.",
      "Копирование архивов",
      "Копирование архивов успешно завершено.",
      "Копирование индексов",
      "Копирование индексов успешно завершено.",
      "Резервное копирование модуля успешно завершено."};
  EXPECT_EQ(sink.texts, expected);

  // Unpack each package on its own; the files of all three together are
  // the module's files, each in one package only, byte for byte.
  std::map<std::string, std::string> unpacked; // name -> package
  const std::string root = dir / "unpacked";
  for (const char* package : {"law", "arxiv", "index"}) {
    const std::string out = root + "/" + package;
    ASSERT_TRUE(vCreateFolder(out.c_str()));
    vsPackReader reader((box + "/saved/" + package + ".fst").c_str());
    ASSERT_FALSE(reader.isError()) << package;
    ASSERT_TRUE(reader.unpack(out.c_str(), nullptr, nullptr, 0)) << std::hex << reader.getCode();
    // Each package begins with a replacement descriptor of the module.
    vsUpdatePackage described((box + "/saved/" + package + ".fst").c_str(), nullptr, nullptr,
                              nullptr, 1);
    ASSERT_TRUE(described.hasDescriptor()) << package;
    EXPECT_TRUE(described.isReplacement()) << package;
    EXPECT_EQ(described.getDescriptor()->moduleId, kCourt) << package;
    for (const auto& e : fs::directory_iterator(out)) {
      const std::string name = e.path().filename().string();
      if (name == "update.h") continue;
      EXPECT_EQ(unpacked.count(name), 0u) << name << " in two packages";
      unpacked[name] = package;
    }
  }
  size_t files = 0;
  const auto source = moduleFiles();
  for (const auto& [place, names] : source) {
    for (const auto& [name, path] : names) {
      ++files;
      ASSERT_EQ(unpacked.count(name), 1u) << place << "/" << name << " not backed up";
      const std::string copy = root + "/" + unpacked[name] + "/" + name;
      EXPECT_EQ(storage_test::readFile(copy), storage_test::readFile(path)) << name;
      // Word index files in "index", archives in "arxiv", the rest in "law".
      const bool index = name.rfind("index", 0) == 0 || name.rfind("keywords", 0) == 0;
      const char* package = index ? "index" : place == "module" ? "law" : "arxiv";
      if (place == "images" && name.size() > 4 && name.substr(name.size() - 4) == ".glr")
        package = "law";
      EXPECT_EQ(unpacked[name], package) << name;
    }
  }
  EXPECT_EQ(unpacked.size(), files);
  EXPECT_GT(files, size_t(20));
  ASSERT_TRUE(source.count("arx/attach")) << "the sample module has attachments";

  // Put back into a fresh layout, the module passes the integrity checker
  // and answers every document as before.
  const std::string copy = dir / "copy";
  const std::map<std::string, std::string> targets = {{"module", copy},
                                                      {"arx", copy + "/arx"},
                                                      {"arx/attach", copy + "/arx/attach"},
                                                      {"images", copy + "/images"}};
  for (const auto& [place, names] : source) {
    ASSERT_TRUE(vCreateFolder(targets.at(place).c_str()));
    for (const auto& [name, path] : names)
      ASSERT_TRUE(vCopyFile((root + "/" + unpacked[name] + "/" + name).c_str(),
                            (targets.at(place) + "/" + name).c_str()));
  }
  const std::string check =
      std::string(VLAW_BUILD_DIR "/tools/dbcheck ") + copy + "/law > " + (dir / "check.txt");
  EXPECT_EQ(std::system(check.c_str()), 0) << storage_test::readFile(dir / "check.txt");

  const std::string description = generator->getModule(kCourt - 1).descriptionPath.c_str();
  ws.reset();
  dbsDestroyBase();
  resetEngine();
  dbsCreateBase();
  dbsGetBase()->setProgramFolder((dir / "copybase").c_str());
  ASSERT_TRUE(vCreateFolder((dir / "copybase").c_str()));
  ASSERT_EQ(dbsAddModule((copy + description.substr(description.rfind('/'))).c_str(),
                         (copy + "/src").c_str(), (copy + "/arx").c_str(),
                         (copy + "/images").c_str(), openFlags),
            1);
  ASSERT_EQ(dbsOpenBase(), 1);
  ws = workstation();
  EXPECT_EQ(answers(), before);
}

TEST_F(Backup, TheReceptionOfTheBackupPackagesRestoresTheModule) {
  const std::map<uint32_t, std::string> before = answers();
  RecordingSink sink;
  ASSERT_EQ(backup(sink, "saved", 7)->result, 1);
  ASSERT_EQ(sink.texts.back(), "Резервное копирование модуля успешно завершено.");

  // The module changes: a document goes, a text is rewritten.
  vsModule* module = vsModuleBase::moduleById(kCourt);
  vLongSet docs(*module->findSortOrderExact(1, 2));
  const uint32_t gone = docs.first();
  const uint32_t retexted = docs.next();
  ASSERT_TRUE(ws->lockBaseRead("test"));
  ASSERT_TRUE(ws->selectModuleDatabase(kCourt, dbLaw));
  vDateTime now;
  now.setNow();
  ASSERT_EQ(
      ws->repairDocument(gone, module->getTextArchive(), module->getAttachArchive(), now, nullptr),
      1);
  vMemStream text;
  text.writeLine("<HTML><BODY>Another text.</BODY></HTML>");
  text.seek(0);
  ASSERT_TRUE(module->getTextArchive()->put(&text, retexted, 0, nullptr, vInfinite));
  ASSERT_TRUE(ws->reopenModule(kCourt));
  ws->unlockBaseRead();
  ASSERT_NE(answers(), before);

  // Request 22 on the three packages, by their full paths.
  RecordingSink received;
  {
    vHandleScope<vProgressSink> handle(&received);
    vPrmList input;
    input.add(new vPrm(int32_t(0)));
    for (const char* package : {"law", "arxiv", "index"}) {
      input.add(new vPrm(int32_t(1)));
      input.add(new vPrm((box + "/saved/" + package + ".fst").c_str()));
    }
    input.add(new vPrm(int32_t(handle.get())));
    auto a = ask(*ws, kCourt, RQ_GETMODULEPORTION, input);
    EXPECT_EQ(a->result, 1) << std::hex << a->status;
  }
  EXPECT_EQ(answers(), before);
}

TEST_F(Backup, DefaultFolderByDateAndOnlyEarlierVolumesOfItsOwnPackagesGo) {
  vDateTime now;
  now.setNow();
  const std::string folder = std::string(generator->getModule(kCourt - 1).folder.c_str()) +
                             "/backup/" + std::to_string(now.toYmd());
  RecordingSink sink;
  auto first = backup(sink, "", 1);
  ASSERT_EQ(first->result, 1);
  ASSERT_TRUE(sink.has("Резервное копирование модуля успешно завершено."));
  ASSERT_TRUE(fs::exists(folder + "/law.fst"));
  EXPECT_FALSE(fs::exists(folder + "/arxiv.fst"));

  // Volumes of the earlier packages go; a user's own files stay.
  for (const char* name : {"law.f00", "arxiv.fst", "index.f07", "keep.txt", "law.txt"})
    std::ofstream(folder + "/" + name) << "x";
  RecordingSink again;
  backup(again, "", 0);
  EXPECT_EQ(again.texts.back(), "Резервное копирование модуля успешно завершено.");
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(folder)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"keep.txt", "law.txt"}));
}

TEST_F(Backup, AFailedPartStopsThePartsAfterIt) {
  RecordingSink sink;
  sink.stopAt = "arxiv.";
  backup(sink, "stopped", 6);
  EXPECT_TRUE(sink.has("Копирование архивов завершено с ошибками."));
  EXPECT_FALSE(sink.has("Копирование индексов"));
  EXPECT_EQ(sink.texts.back(), "Резервное копирование модуля завершено с ошибками.");
  EXPECT_FALSE(fs::exists(box + "/stopped/index.fst"));
}

TEST_F(Backup, FoldersOutsideTheModuleAndBoxFoldersAreRefused) {
  const vsSampleModule& m = generator->getModule(kCourt - 1);
  const std::string outside = dir / "outside";
  ASSERT_TRUE(vCreateFolder(outside.c_str()));
  ASSERT_EQ(::symlink(outside.c_str(), (box + "/link").c_str()), 0);
  const std::string cases[] = {"../escape",     outside + "/x",        box + "/../outside",
                               box + "/link/x", m.archivePath.c_str(), m.imagesPath.c_str(),
                               m.folder.c_str()};
  for (const std::string& folder : cases) {
    RecordingSink sink;
    auto a = backup(sink, folder, 7);
    EXPECT_EQ(a->status, erFileOpen) << folder;
    EXPECT_EQ(sink.texts.back(), "Резервное копирование модуля завершено с ошибками.") << folder;
    EXPECT_FALSE(sink.has("Копирование ядра")) << folder;
  }
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(std::string(m.folder.c_str()) + "/../escape"));
  EXPECT_FALSE(fs::exists(std::string(m.archivePath.c_str()) + "/law.fst"));
}

TEST_F(Backup, FolderNamesThatAreNotBareNamesAreRefused) {
  const std::set<std::string> before = [&] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(box)) names.insert(e.path().filename().string());
    return names;
  }();
  const std::string cases[] = {"..\\OUTSIDE-MARK.txt",
                               "C:OUTSIDE-MARK.txt",
                               "mark\nline",
                               "tab\there",
                               "good/..\\bad",
                               box + "/a\x7F",
                               std::string("safe\0/../../X", 13),
                               "./hidden"};
  for (const std::string& folder : cases) {
    RecordingSink sink;
    auto a = backup(sink, folder, 1);
    EXPECT_EQ(a->status, erFileOpen) << folder;
    EXPECT_FALSE(sink.has("Копирование ядра")) << folder;
  }
  std::set<std::string> after;
  for (const auto& e : fs::directory_iterator(box)) after.insert(e.path().filename().string());
  EXPECT_EQ(after, before) << "no folder made in the box";
  // A bare name of the box, in Russian too, still does; a name with a
  // folder in it, a path of the box and a name longer than 64 bytes do
  // not (their backups went where nobody looked for them).
  const struct {
    std::string folder;
    bool taken;
  } names[] = {{"plain", true},
               {vToCp1251("копия"), true},
               {std::string(64, 'L'), true},
               {"sub/dir", false},
               {box + "/deeper/still", false},
               {std::string(65, 'L'), false},
               {std::string(255, 'L'), false}};
  for (const auto& n : names) {
    RecordingSink sink;
    auto a = backup(sink, n.folder, 1);
    EXPECT_EQ(a->status, n.taken ? 0u : uint32_t(erFileOpen)) << vFromCp1251(n.folder.c_str());
    EXPECT_EQ(sink.has("Копирование ядра"), n.taken) << n.folder;
    EXPECT_EQ(fs::exists(vHostPath((box + "/" + n.folder + "/law.fst").c_str())), n.taken)
        << n.folder;
  }
  EXPECT_FALSE(fs::exists(box + "/sub")) << "nothing made for a refused name";
}

} // namespace
