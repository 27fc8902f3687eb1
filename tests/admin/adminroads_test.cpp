// The administration's jobs on a real base, over both roads: a fresh module
// (maintained by this copy: its id is 10000 or more) beside the sample
// base's two, the sample module's source files loaded into it by a load
// job, then an index job run after it; a search then counts the documents
// and finds a phrase as often as in the sample module. In process the
// in-process service reports into the jobs' sinks; through the document
// server on loopback the jobs send the files' contents and are watched with
// request 58. A document window's saved edit of a loaded document offers the
// modify job and reaches a reader once that job has loaded the modify list,
// the text typed into the pane of an archive field included, with the
// picture file and the file put into that pane (stored with the save into
// the module's gallery and archive, fetched back by the field's reader). An update
// shipped from the fresh module is received into the document server's
// fresh module (a transfer into its box, its own reception job watched by
// polls), and into another base's by the program itself started with
// "-update" on the settings crudini writes.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include <zlib.h>

#include "admin/admin_test_util.h"
#include "admin/fake_ports.h"
#include "admin/vadminexecutor.h"
#include "admin/vadminprogramports.h"
#include "admin/vjobqueue.h"
#include "admin/vpagejobs.h"
#include "admin/vprocessmodel.h"
#include "admin/vupdatejobs.h"
#include "connect/docserver_fixture.h"
#include "connect/samplephrase.h"
#include "connect/vanswerroutines.h"
#include "connect/vinfomodulelist.h"
#include "docwindows/vdocedit.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vrutownd.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vtextrenderer.h"
#include "docwindows/vviewdescriptor.h"
#include "docwindows/vdescriptorrenderer.h"
#include "docwindows/window_port.h"
#include "lists/vlistmarks.h"
#include "searchcore/vdocset.h"
#include "shell/vmodulejobs.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vsearchscope.h"
#include "storage/vscard.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "storage/vsmodulebase.h"

using namespace docserver_test;

namespace {

constexpr int32_t kFresh = 10001;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What a shell command writes on its standard output.
std::string output(const std::string& command) {
  std::string text;
  if (FILE* p = popen(command.c_str(), "r")) {
    char line[512];
    while (fgets(line, sizeof line, p)) text += line;
    pclose(p);
  }
  return text;
}

// A base of one module without documents, made once by the sample base
// tool: its module is the empty module every test copies. (The tool says
// that a module without documents has no link index and ends with 1; the
// databases are made all the same.)
const std::string& emptyBase() {
  static const std::string folder = [] {
    static nettest::TempDir dir;
    const std::string base = dir.file("empty");
    const std::string cmd = std::string(VLAW_BUILD_DIR "/tools/samplebase ") + base +
                            " --modules 1 --docs 0 --seed 31 > " + dir.file("samplebase.log") +
                            " 2>&1";
    (void)std::system(cmd.c_str());
    return vFileExists((base + "/law/law.d00").c_str()) ? base : std::string();
  }();
  return folder;
}

// Adds a copy of the empty base's module to the base in folder, in the
// subfolder sub, with the id and name (UTF-8) and the description's lines
// more (CR LF, code page 866), as its next module in base.dts.
bool addEmptyModule(const std::string& folder, const std::string& sub, int32_t id,
                    const std::string& name, const std::string& more = "") {
  if (emptyBase().empty()) return false;
  std::error_code ec;
  fs::copy(emptyBase() + "/law", folder + "/" + sub, fs::copy_options::recursive, ec);
  if (ec) return false;
  fs::remove_all(folder + "/" + sub + "/LOGIN", ec);
  // The pictures the documents show: the sample module's gallery.
  fs::remove_all(folder + "/" + sub + "/images", ec);
  fs::copy(folder + "/law/images", folder + "/" + sub + "/images", fs::copy_options::recursive, ec);
  if (ec) return false;
  const std::string mdfPath = folder + "/" + sub + "/law.mdf";
  std::string mdf = readAll(mdfPath);
  if (mdf.empty()) return false;
  mdf = std::regex_replace(mdf, std::regex("\\nId=1\\r"), "\nId=" + std::to_string(id) + "\r");
  vString oem(vToCp1251(name).c_str());
  oem.toOem();
  mdf = std::regex_replace(mdf, std::regex("\\nName=[^\\r]*\\r"),
                           std::string("\nName=") + oem.c_str() + "\r");
  std::ofstream(mdfPath, std::ios::binary) << mdf << more;
  std::string dts = readAll(folder + "/base.dts");
  std::smatch count;
  if (!std::regex_search(dts, count, std::regex("ModulesCount=([0-9]+)"))) return false;
  const int n = std::stoi(count[1]);
  dts = std::regex_replace(dts, std::regex("ModulesCount=[0-9]+"),
                           "ModulesCount=" + std::to_string(n + 1));
  dts += "\r\n[Module" + std::to_string(n) + "]\r\nActive=True\r\nArxPath=" + sub +
         "/arx\r\nDBPath=" + sub + "/law.mdf\r\nImagesPath=" + sub + "/images\r\nSrcPath=" + sub +
         "/src\r\n";
  std::ofstream(folder + "/base.dts", std::ios::binary) << dts;
  return true;
}

// Adds the empty module "fresh" (the empty base's module under id 10001)
// to the base in folder.
bool addFreshModule(const std::string& folder, bool archiveField = false) {
  if (!archiveField) return addEmptyModule(folder, "fresh", kFresh, "Новый модуль");
  // With archiveField one more field: an archive field (a text of its own,
  // edited in its pane of the document window).
  vString appendix(vToCp1251("Приложения").c_str());
  appendix.toOem();
  if (!addEmptyModule(folder, "fresh", kFresh, "Новый модуль",
                      std::string("\r\n[Module.20]\r\nSection=Appendix\r\n[Appendix]\r\nName=") +
                          appendix.c_str() + "\r\nID=20\r\nFieldType=Archive\r\nVisible=True\r\n"))
    return false;
  const std::string mdfPath = folder + "/fresh/law.mdf";
  std::string mdf = readAll(mdfPath);
  mdf = std::regex_replace(mdf, std::regex("\\nFieldCount=19\\r"), "\nFieldCount=20\r");
  std::ofstream(mdfPath, std::ios::binary) << mdf;
  return true;
}

bool copyWithFresh(const std::string& to) {
  return copyBase(to) && addFreshModule(to);
}

// The same with the fresh module's archive field.
bool copyWithFreshArchive(const std::string& to) {
  return copyBase(to) && addFreshModule(to, true);
}

// The users: the tester with every right on the modules (the base's three
// unless told).
bool writeAdminUsers(const std::string& path, std::vector<int32_t> modules = {1, 2, kFresh}) {
  vSetPasswordIterations(2000);
  vSecUserList list;
  auto* t = new vSecUser;
  t->setFields(kLogin, "Test user", "", 5, 1, "VP", 1);
  t->setPassword(kPassword);
  for (int32_t id : modules) t->setModuleRights(id, true, true, true, true, true);
  list.add(t);
  vFileStream f;
  return f.openWrite(path.c_str()) && list.put(&f) && f.close();
}

// The program's ports with the module always held: the tests take no
// workstation lock and show no window.
class RoadPorts : public vProgramAdminPorts {
 public:
  RoadPorts() : vProgramAdminPorts(nullptr) {}
  bool isActive(vInfoModule&) override { return true; }
  // The polls of the update messenger, counted.
  bool sourceRequest(vDataSource& s, uint32_t code, int32_t argument,
                     std::unique_ptr<vPrmList> list, vAnswerTarget* target) override {
    if (code == uint32_t(RQ_GETUPDATEMESSENGER)) ++polls;
    return vProgramAdminPorts::sourceRequest(s, code, argument, std::move(list), target);
  }
  bool request(vInfoModule& m, uint32_t code, std::unique_ptr<vPrmList> list,
               vAnswerTarget* target) override {
    if (code == uint32_t(RQ_GETUPDATEMESSENGER)) ++acknowledgements;
    return vProgramAdminPorts::request(m, code, std::move(list), target);
  }
  // The program's data sources, by their ids (from 1).
  vDataSource* sourceById(int32_t id) override {
    return id >= 1 && size_t(id) <= sources.size() ? sources[size_t(id) - 1] : nullptr;
  }
  int32_t idOf(vDataSource* s) const {
    for (size_t i = 0; i < sources.size(); ++i)
      if (sources[i] == s) return int32_t(i + 1);
    return 0;
  }
  std::vector<vDataSource*> sources;
  int polls = 0;
  int acknowledgements = 0;
  void errorBox(const vString& text) override { errors.push_back(vFromCp1251(text.c_str())); }
  std::vector<std::string> errors;
};

// One request through the module; its answer.
class Asker : public vAnswerTarget {
 public:
  void onNotify(uint32_t, const void* value) override {
    if (!value) {
      ended = true;
      return;
    }
    items.add(new vPrm(*static_cast<const vPrm*>(value)));
  }
  bool ended = false;
  vPrmList items;
};

class AdminRoads : public TwoRoadsTest {
 protected:
  // The base copy each road takes.
  bool (*copy)(const std::string&) = copyWithFresh;
  void SetUp() override {
    if (sampleBase().empty()) {
      GTEST_FAIL() << "the sample base tool failed";
    }
    scratch = std::make_unique<nettest::TempDir>();
    local = scratch->file("local");
    remote = scratch->file("remote");
    ASSERT_TRUE(copy(local));
    ASSERT_TRUE(copy(remote));
    ASSERT_TRUE(writeAdminUsers(remote + "/users.sam"));
    ASSERT_TRUE(server.start(remote)) << nettest::readFile(remote + "/docserver.out");
    vSetVersionInfo("3, 2, 0, 0", "", "0");
    ASSERT_NO_FATAL_FAILURE(openBaseInProcess(local, engineLog, logins));
    ASSERT_TRUE(writeAdminUsers(centralUsersFilePath().c_str()));
    vCreateFolder(scratch->file("work").c_str());
    shell->workFolder.assign((scratch->file("work") + "/").c_str());
    shell->messageBox = [this](const char* text, uint32_t) {
      messages.emplace_back(text);
      return vIdNo;
    };
    near = std::make_unique<vDataSource>("localbase", (local + "/none.dts").c_str(), shell);
    near->setLocalLogin("local", kLogin, kPassword);
    far = std::make_unique<vDataSource>("127.0.0.1", std::to_string(server.port()).c_str(), shell);
    far->setConnection("remote", kLogin, kPassword, false, "", "", "", "", false);
    Asker list;
    far->sendRequest(RQ_GETMODULELIST, 0, nullptr, &list, 0);
    ASSERT_TRUE(vPumpAnswersUntil([&] { return list.ended; }, 30000));
    farFresh = far->findModule(kFresh);
    farLaw = far->findModule(1);
    ASSERT_NE(farFresh, nullptr);
    nearFresh = moduleOf(local, "fresh");
    nearLaw = moduleOf(local, "law");
    ASSERT_EQ(nearFresh->getId(), uint32_t(kFresh));
    // The rights the local base's session gives the administrator.
    nearFresh->setFlags(vsRightAll | vsRightShip | vsRightMaster);
    ports.sources = {near.get(), far.get()};
  }
  void TearDown() override {
    // The modules a test made active go from the list before they go.
    vActiveModules().forgetAll();
    nearFresh.reset();
    nearLaw.reset();
    near.reset();
    far.reset();
    closeRoads();
  }
  std::unique_ptr<vInfoModule> moduleOf(const std::string& base, const std::string& name) {
    return std::make_unique<vInfoModule>(
        (base + "/" + name + "/law.mdf").c_str(), (base + "/" + name + "/src").c_str(),
        (base + "/" + name + "/arx").c_str(), (base + "/" + name + "/images").c_str(), near.get());
  }

  // The sample module's source files (the local copy's: both roads load
  // the same files), joined as a load page joins them.
  std::string sourceFiles() {
    std::string files;
    for (uint32_t n = 1000; n < 1012; ++n)
      files += local + "/law/src/1/" + std::to_string(n) + ".sdf;";
    return files;
  }

  // Queues load, then index after success, and runs them to their end; a
  // watched job is polled whenever its window offers the refresh.
  void loadAndIndex(vInfoModule& module, std::vector<const CAdminJob*>& jobs) {
    auto data = std::make_unique<vPrmList>();
    data->add(new vPrm(sourceFiles().c_str()));
    data->add(new vPrm(int32_t(0)));
    data->add(new vPrm(int32_t(1)));
    queue.add(std::make_unique<CAdminJob>(jkLoad, std::move(data), &module, false));
    queue.add(std::make_unique<CAdminJob>(jkIndex, &module, true));
    jobs = {queue.job(0), queue.job(1)};
    executor.startJobs();
    const bool ended = vPumpAnswersUntil(
        [&] {
          if (auto p = executor.process(); p && p->isMonitoring() && p->refreshEnabled())
            p->refreshPressed();
          return !executor.isBusy();
        },
        60000);
    ASSERT_TRUE(ended) << "the jobs did not end: states " << jobs[0]->getState() << " "
                       << jobs[1]->getState() << "\n"
                       << (executor.process() ? vFromCp1251(executor.process()->getLog().c_str())
                                              : std::string());
  }

  std::unique_ptr<Asker> ask(vInfoModule& m, uint32_t code, vPrmList* in) {
    auto a = std::make_unique<Asker>();
    m.request(code, in, a.get(), 0);
    EXPECT_TRUE(vPumpAnswersUntil([&] { return a->ended; }, 60000)) << "request " << code;
    return a;
  }
  // The number of documents a search of the module finds.
  int32_t count(vInfoModule& m, vSearchCondition& condition) {
    auto* in = new vPrmList;
    vSearchScope scope;
    scope.addModule(int32_t(m.getId()));
    in->add(new vPrm(static_cast<vStatus&>(scope)));
    in->add(new vPrm(static_cast<vStatus&>(condition)));
    auto a = ask(m, RQ_SEARCHDOCS, in);
    if (a->items.getCount() < 2) return -1;
    vDocSet found;
    vMemStream s(uint32_t(a->items.getPrm(1)->getSize()) + 16, 16);
    s.writeBlock(a->items.getPrm(1)->getData(), uint32_t(a->items.getPrm(1)->getSize()));
    s.seek(0);
    if (!found.get(&s)) return -1;
    return found.count();
  }
  // Runs the queued jobs to their end.
  void runJobs() {
    executor.startJobs();
    ASSERT_TRUE(vPumpAnswersUntil(
        [&] {
          if (auto p = executor.process(); p && p->isMonitoring() && p->refreshEnabled())
            p->refreshPressed();
          return !executor.isBusy();
        },
        60000));
  }

  // A document window on the module's document n (reading or editing).
  struct Window {
    class Port : public docwindows_test::WindowPort {
     public:
      bool storeCardEdits(vsCard& card) override { return edit ? edit(card) : true; }
      bool runInsertsSave(vInfoModule* m, vInsertsStore& store, bool) override {
        return docwindows_test::storeInsertsAsConfirmed(m, store);
      }
      bool runDocGallery(vInfoModule* m, vDocGalleryStore& store) override {
        return docwindows_test::storePicturesAsConfirmed(m, store);
      }
      bool hasAdminSheet() override { return bool(adminSheet); }
      void openAdminSheet(int32_t page) override { adminSheet(page); }
      std::function<bool(vsCard&)> edit;
      std::function<void(int32_t page)> adminSheet;
    } port;
    CrutoWnd core{port};
    Window() { port.window = &core; }
    bool open(vInfoModule& m, int32_t n, bool edit) {
      auto* params = new vPrmList;
      params->add(new vPrm(n));
      params->add(new vPrm(""));
      if (!core.initialize(std::make_unique<vModuleTextDescriptor>(&m, uint8_t(vkDocText), params),
                           edit))
        return false;
      return vPumpAnswersUntil(
          [&] {
            vHistoryEntry* e = core.currentEntry();
            return (e && (edit ? e->card != nullptr : !e->info.name.isEmpty())) ||
                   !port.boxes.empty();
          },
          30000);
    }
  };
  // The document's name as a reading window shows it (UTF-8).
  std::string nameRead(vInfoModule& m, int32_t n) {
    Window reader;
    if (!reader.open(m, n, false) || !reader.core.currentEntry()) return "";
    return vFromCp1251(reader.core.currentEntry()->info.name.c_str());
  }

  // The module's document is renamed in an edit window, a file is inserted
  // into its text, and it is saved (the insert by 83, then the card by 26):
  // readers still read the old name. The save offers the modify job (the
  // module is one this copy maintains); on yes, once the save has ended, the
  // administration opens on its modification page with the module current
  // and the page's job queued (here the opener queues what the page queues:
  // the module's modify list). When the job has loaded the source (18),
  // readers read the new name and the text typed into the pane of the
  // module's archive field, fetch the inserted file through the document
  // byte for byte (84), and the list is empty.
  // The text of an archive field of the document as a reading window shows
  // it (opened on the field, as a link to it opens it; UTF-8, its
  // paragraphs joined by blanks).
  std::string fieldRead(vInfoModule& m, int32_t n, int32_t fieldId) {
    std::string out = "<no pane>";
    fieldReadBy(m, n, fieldId, [&](vTextRenderer& text) {
      out.clear();
      for (int32_t i = 0; i < text.paragraphCount(); ++i) {
        vString t;
        text.paragraph(i)->getText(t, false);
        if (t.isEmpty()) continue;
        out += (out.empty() ? "" : " ") + vFromCp1251(t.c_str());
      }
    });
    return out;
  }
  // The pictures and inserts of the field's text as its reader has them:
  // "picture <module> <gallery name>" and "insert <module> <name>", one a
  // line.
  std::string fieldMediaRead(vInfoModule& m, int32_t n, int32_t fieldId) {
    std::string out = "<no pane>";
    fieldReadBy(m, n, fieldId, [&](vTextRenderer& text) {
      out.clear();
      for (int32_t i = 0; i < text.paragraphCount(); ++i) {
        vParagraph* p = text.paragraph(i);
        for (vElement* e = p->nextPicture(nullptr); e; e = p->nextPicture(e)) {
          auto* picture = static_cast<vPictureElement*>(e);
          out += "picture " + std::to_string(picture->pictureNumber()) + " " +
                 picture->fileName().c_str() + "\n";
        }
        for (vElement* e = p->nextOfType(nullptr, etAttach); e; e = p->nextOfType(e, etAttach)) {
          auto* insert = static_cast<vAttachElement*>(e);
          out += "insert " + std::to_string(insert->number()) + " " + insert->fileName().c_str() +
                 "\n";
        }
      }
    });
    return out;
  }
  // A reading window opened on the field (as a link to it opens it), its
  // text handed to use once whole.
  void fieldReadBy(vInfoModule& m, int32_t n, int32_t fieldId,
                   const std::function<void(vTextRenderer&)>& use) {
    Window reader;
    auto* params = new vPrmList;
    params->add(new vPrm(n));
    params->add(new vPrm(""));
    if (!reader.core.initialize(std::make_unique<vModuleTextDescriptor>(
                                    &m, uint8_t(vkCardFieldFirst + fieldId), params),
                                false))
      return;
    vTextRenderer* text = nullptr;
    vPumpAnswersUntil(
        [&] {
          vHistoryEntry* e = reader.core.currentEntry();
          vViewDescriptor* d = e ? e->find(vkCardFieldFirst + fieldId) : nullptr;
          text = d ? dynamic_cast<vTextRenderer*>(d->renderer()) : nullptr;
          return text && text->isComplete();
        },
        30000);
    if (text) use(*text);
  }

  void editThenModify(vInfoModule& m) {
    std::vector<const CAdminJob*> jobs;
    ASSERT_NO_FATAL_FAILURE(loadAndIndex(m, jobs));
    ASSERT_EQ(jobs[0]->getState(), jsDone);
    vRegisterTextLoaders();
    constexpr int32_t kDoc = 1003;
    const std::string old = nameRead(m, kDoc);
    ASSERT_FALSE(old.empty());
    const std::string renamed = "Постановление в новой редакции";
    constexpr int32_t kAppendix = 20;
    const std::string appendixText = "Приложение: схема проезда";
    const std::string list =
        std::string(m.getDescriptionPath().getDirectory().c_str()) + "modify.vdq";
    struct Opened {
      int32_t page = -1;
      vInfoModule* current = nullptr; // the current module then
      bool listThere = false;
    };
    std::vector<Opened> opened;
    const std::string insertedFile = scratch->file("scan.pdf");
    const std::string scan = "%PDF-1.4 " + std::string(9000, 's');
    nettest::writeFile(insertedFile, scan);
    std::string insertName;
    // A picture file and a file placed into the archive field's text.
    const std::string pictureFile = scratch->file("plan.gif");
    const std::string gif(
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
        ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
        35);
    nettest::writeFile(pictureFile, gif);
    const std::string fieldFile = scratch->file("route.txt");
    const std::string route = "Схема проезда: от вокзала прямо " + std::string(3000, '.');
    nettest::writeFile(fieldFile, route);
    // The module among the active ones, as the program's modules are.
    if (!vActiveModules().contains(&m)) vActiveModules().add(&m);
    {
      Window editor;
      editor.port.answer = vIdYes;
      editor.port.adminSheet = [&](int32_t page) {
        opened.push_back({page, vActiveModules().getCurrent(), vFileExists(list.c_str())});
        queue.add(
            std::make_unique<CAdminJob>(jkModify, std::make_unique<vPrm>(list.c_str()), &m, false));
      };
      ASSERT_TRUE(editor.open(m, kDoc, true));
      ASSERT_TRUE(editor.port.boxes.empty()) << editor.port.boxes[0];
      editor.port.edit = [&](vsCard& c) {
        c.getValue(6)->getValues().deleteAll();
        c.getValue(6)->addValue(vToCp1251(renamed).c_str());
        return true;
      };
      editor.core.markPaneModified(15, true);
      vViewDescriptor* text = editor.core.currentEntry()->find(vkDocText);
      ASSERT_TRUE(text && text->renderer());
      ASSERT_TRUE(vPumpAnswersUntil([&] { return text->renderer()->paragraphCount() > 0; }, 30000));
      vAttachElement* insert =
          text->renderer()->paragraph(0)->insertAttachment(insertedFile.c_str(), nullptr);
      editor.core.markPaneModified(vkDocText, true);
      // The archive field's pane, typed into: its text goes with the card.
      editor.core.onCommand(cmdFieldPaneFirst + kAppendix);
      vViewDescriptor* field = editor.core.currentEntry()->find(vkCardFieldFirst + kAppendix);
      ASSERT_TRUE(field && field->renderer()) << "the archive field's pane shows the card's value";
      ASSERT_GT(field->renderer()->paragraphCount(), 0);
      vParagraph* appendix = field->renderer()->paragraph(0);
      appendix->addText(vToCp1251(appendixText).c_str(), nullptr, 0, nullptr);
      vPictureElement* picture = appendix->insertPicture(pictureFile.c_str(), nullptr);
      ASSERT_TRUE(picture->loadFile());
      vAttachElement* fieldInsert = appendix->insertAttachment(fieldFile.c_str(), nullptr);
      editor.core.markPaneModified(vkCardFieldFirst + kAppendix, true);
      ASSERT_TRUE(editor.core.save());
      ASSERT_TRUE(
          vPumpAnswersUntil([&] { return editor.core.editSession()->inFlight() == 0; }, 30000));
      ASSERT_EQ(editor.port.boxes.size(), 1u);
      EXPECT_EQ(editor.port.boxes[0].rfind("Изменения сохранены", 0), 0u) << editor.port.boxes[0];
      EXPECT_NE(editor.port.boxes[0].find("Загрузить изменения в модуль сейчас?"),
                std::string::npos)
          << editor.port.boxes[0];
      ASSERT_EQ(uint32_t(insert->number()), m.getId()) << insert->getReference().c_str();
      insertName = insert->fileName().c_str();
      // The field's picture went into the gallery and its file into the
      // archive with the text's.
      ASSERT_EQ(uint32_t(picture->pictureNumber()), m.getId()) << picture->getSource().c_str();
      ASSERT_EQ(uint32_t(fieldInsert->number()), m.getId()) << fieldInsert->getReference().c_str();
      EXPECT_NE(std::string(fieldInsert->fileName().c_str()), insertName);
      EXPECT_EQ(editor.core.queryClose(false), 0);
      ASSERT_TRUE(vPumpAnswersUntil([&] { return editor.port.closes == 1; }, 30000));
    }
    ASSERT_EQ(opened.size(), 1u) << "the modification page opens once";
    EXPECT_EQ(opened[0].page, vAdminModifyPage);
    ASSERT_TRUE(opened[0].current);
    EXPECT_EQ(opened[0].current->getId(), m.getId())
        << "the document's module made the current one";
    EXPECT_TRUE(opened[0].listThere) << "the page opens on the list the save wrote";
    EXPECT_EQ(nameRead(m, kDoc), old);

    vDocSet marked;
    ASSERT_TRUE(marked.load(list.c_str()));
    ASSERT_TRUE(marked.contains(int32_t(m.getId()), kDoc)) << list;
    const CAdminJob* job = queue.job(queue.count() - 1);
    ASSERT_NO_FATAL_FAILURE(runJobs());
    const std::string log = vFromCp1251(executor.process()->getLog().c_str());
    EXPECT_EQ(job->getState(), jsDone) << log;
    EXPECT_EQ(nameRead(m, kDoc), renamed) << log;
    auto* fetch = new vPrmList;
    fetch->add(new vPrm(insertName.c_str()));
    fetch->add(new vPrm(kDoc));
    EXPECT_EQ(docwindows_test::askModule(&m, RQ_GETATTACHMENT, fetch)->bytes(), scan);
    EXPECT_EQ(fieldRead(m, kDoc, kAppendix), appendixText) << "the archive field's text";
    // The field's reader finds its picture in the module's gallery and its
    // file in the module's archive, and fetches both byte for byte.
    const std::string media = fieldMediaRead(m, kDoc, kAppendix);
    const std::string id = std::to_string(m.getId());
    std::string galleryName, fieldInsertName;
    {
      std::istringstream lines(media);
      std::string what, module, name;
      while (lines >> what >> module >> name) {
        EXPECT_EQ(module, id) << media;
        (what == "picture" ? galleryName : fieldInsertName) = name;
      }
    }
    ASSERT_FALSE(galleryName.empty()) << media;
    ASSERT_FALSE(fieldInsertName.empty()) << media;
    auto* image = new vPrmList;
    image->add(new vPrm(galleryName.c_str()));
    EXPECT_EQ(docwindows_test::askModule(&m, RQ_GETIMAGE, image)->bytes(), gif);
    auto* fieldFetch = new vPrmList;
    fieldFetch->add(new vPrm(fieldInsertName.c_str()));
    fieldFetch->add(new vPrm(kDoc));
    EXPECT_EQ(docwindows_test::askModule(&m, RQ_GETATTACHMENT, fieldFetch)->bytes(), route);
    EXPECT_FALSE(vFileExists(list.c_str())) << "the list loses each document done";
    EXPECT_TRUE(ports.errors.empty()) << ports.errors[0];
  }

  std::vector<std::string> phrase() {
    const auto generator = sampleBaseGenerator(scratch->file("layout"));
    if (!generator) return {};
    return samplePhrase(*generator, 12);
  }

  // Ships an update of the module by dates (from 1990 to today) into the
  // box's folder sub, the export's question on the dates answered to go
  // on; the package's path on disk ("" when the job failed). The questions
  // the export asked go to questions.
  // With a target the shipment is followed by its transfer (a target of
  // another data source) and its reception there, as the shipping dialog
  // queues them.
  std::string shipByDates(vInfoModule& m, const std::string& sub,
                          std::vector<std::string>* questions = nullptr,
                          vInfoModule* target = nullptr) {
    m.setFlags(vsRightAll | vsRightShip | vsRightMaster);
    std::string box = vDiskPath(dbsGetBoxPath()).c_str();
    EXPECT_FALSE(box.empty());
    if (box.empty()) return {};
    if (box.back() != '/') box += '/';
    const std::string folder = box + sub;
    EXPECT_TRUE(vCreateFolder(folder.c_str()));
    vDateTime today;
    today.setNow();
    vShipOrder order;
    order.flags = vShipFlags(false, svUnlimited, true, false, vString(), true);
    order.folder = folder.c_str();
    EXPECT_TRUE(vExportNameOf(order.folder, dbsGetBoxPath(), order.exportName));
    order.from = vDateTime(1990, 1, 1);
    order.to = vDateTime(today.year(), today.month(), today.day());
    vShipNames(order.folder, m.getDescriptionPath(), today.month(), today.day(), order.package,
               order.mask);
    order.shippedName = m.getQuotedName();
    if (target) {
      order.target = target;
      order.targetLocal = target->isLocal();
      target->getTitle(order.targetTitle);
      order.shippedSource = {ports.idOf(m.getDataSource()), m.getDataSource()->getType(),
                             m.getDataSource()->getName()};
      order.targetSourceName = target->getDataSource()->getName();
    }
    queue.clear();
    for (auto& job : vMakeShipJobs(&m, order)) queue.add(std::move(job));
    EXPECT_EQ(queue.count(), target ? (order.targetLocal ? 2 : 3) : 1);
    const CAdminJob* job = queue.job(queue.count() - 1);
    // The export narrows the range to the documents' own dates and asks
    // first; the administrator goes on.
    std::unique_ptr<admintest::RecordingDisplay> display;
    ports.makeProcess = [&](std::shared_ptr<vProcessModel> model) {
      display = std::make_unique<admintest::RecordingDisplay>(*model);
      display->retryAnswer = 2;
      model->setDisplay(display.get());
    };
    executor.startJobs();
    EXPECT_TRUE(vPumpAnswersUntil(
        [&] {
          if (auto p = executor.process(); p && p->isMonitoring() && p->refreshEnabled())
            p->refreshPressed();
          return !executor.isBusy();
        },
        60000));
    ports.makeProcess = nullptr;
    for (int32_t i = 0; i < queue.count(); ++i)
      EXPECT_EQ(queue.job(i)->getState(), jsDone)
          << i << ": " << vFromCp1251(executor.process()->getLog().c_str());
    if (questions && display)
      for (auto& r : display->retries) questions->push_back(r.second);
    if (job->getState() != jsDone) return {};
    return vDiskPath(order.package).c_str();
  }

  std::unique_ptr<vDataSource> near, far;
  std::unique_ptr<vInfoModule> nearFresh, nearLaw;
  vInfoModule* farFresh = nullptr;
  vInfoModule* farLaw = nullptr;
  RoadPorts ports;
  vJobQueue queue;
  vAdminExecutor executor{queue, ports};
};

} // namespace

TEST_F(AdminRoads, LoadThenIndexInProcess) {
  // The indexing page asks the chosen module for its summary first, which
  // opens the module for reading; the jobs must still get it for writing.
  ask(*nearFresh, RQ_INDEXSUMMARY, new vPrmList);
  vsLoginSession* reading = logins->findSession(nearFresh->getDbPath().c_str());
  ASSERT_NE(reading, nullptr);
  ASSERT_EQ(reading->getKind(), vsLoginSession::kindUser);
  // The data sources' refresh hands the session to the module.
  nearFresh->setSession(reading);
  nearFresh->setShared(true);
  std::vector<const CAdminJob*> jobs;
  ASSERT_NO_FATAL_FAILURE(loadAndIndex(*nearFresh, jobs));
  const std::string log = vFromCp1251(executor.process()->getLog().c_str());
  EXPECT_EQ(jobs[0]->getState(), jsDone) << log;
  EXPECT_EQ(jobs[1]->getState(), jsDone) << log;
  EXPECT_NE(log.find("Обработано 12 (12 успешно ) документов."), std::string::npos) << log;
  EXPECT_FALSE(vFileExists((local + "/law/src/1/unload.slf").c_str()));
  vNumberCondition texts(2, 1, 0, 0);
  EXPECT_EQ(count(*nearFresh, texts), 12);
  const std::vector<std::string> words = phrase();
  ASSERT_EQ(words.size(), 2u);
  vWordListCondition word(1, 4);
  word.addWord(words[0].c_str());
  const int32_t inLaw = count(*nearLaw, word);
  EXPECT_GT(inLaw, 0);
  EXPECT_EQ(count(*nearFresh, word), inLaw) << "the index of the fresh module finds the word";
  EXPECT_TRUE(ports.errors.empty());
}

TEST_F(AdminRoads, LoadThenIndexThroughTheDocumentServer) {
  std::vector<const CAdminJob*> jobs;
  ASSERT_NO_FATAL_FAILURE(loadAndIndex(*farFresh, jobs));
  const std::string log = vFromCp1251(executor.process()->getLog().c_str());
  EXPECT_EQ(jobs[0]->getState(), jsDone) << log;
  EXPECT_EQ(jobs[1]->getState(), jsDone) << log;
  vNumberCondition texts(2, 1, 0, 0);
  EXPECT_EQ(count(*farFresh, texts), 12);
  const std::vector<std::string> words = phrase();
  ASSERT_EQ(words.size(), 2u);
  vWordListCondition word(1, 4);
  word.addWord(words[0].c_str());
  const int32_t inLaw = count(*farLaw, word);
  EXPECT_GT(inLaw, 0);
  EXPECT_EQ(count(*farFresh, word), inLaw);
  EXPECT_EQ(ports.acknowledgements, 12) << "one poll after each document of the load";
  EXPECT_GE(ports.polls, 2) << "the index is watched by polls, the last one closing";
  EXPECT_TRUE(ports.errors.empty());
}

// The fresh module with an archive field.
class EditRoads : public AdminRoads {
 protected:
  void SetUp() override {
    copy = copyWithFreshArchive;
    AdminRoads::SetUp();
  }
  // The editing tests register the document text's answer routines for the
  // process; the tests after them read the raw packed text again.
  void TearDown() override {
    vRegisterAnswerRoutine(RQ_GETDOCTEXT, vAnswerRoutine());
    vRegisterAnswerRoutine(RQ_GETDOCTEXT2, vAnswerRoutine());
    AdminRoads::TearDown();
  }
};

TEST_F(EditRoads, EditSavedInTheWindowReachesReadersAfterTheModifyJobInProcess) {
  editThenModify(*nearFresh);
}

TEST_F(EditRoads, EditSavedInTheWindowReachesReadersAfterTheModifyJobThroughTheDocumentServer) {
  editThenModify(*farFresh);
}

// ---------------------------------------------------------------- modifying

namespace {

// The stored text a reader gets of a document (request 11), unpacked.
std::string readerText(const vPrmList& items) {
  if (items.getCount() < 3) return {};
  std::string packed;
  for (int32_t i = 2; i < items.getCount(); ++i) {
    const vPrm* p = items.getPrm(i);
    if (p->getType() == vPrm::typeBinary && p->getData())
      packed.append(static_cast<const char*>(p->getData()), size_t(p->getSize()));
  }
  uLongf size = uLongf(items.getInt(0)) + 16;
  std::string text(size, '\0');
  if (uncompress(reinterpret_cast<Bytef*>(text.data()), &size,
                 reinterpret_cast<const Bytef*>(packed.data()), uLong(packed.size())) != Z_OK)
    return {};
  text.resize(size);
  return text;
}

} // namespace

class ModifyRoads : public AdminRoads {
 protected:
  std::string text(vInfoModule& m, uint32_t n) {
    auto* in = new vPrmList;
    in->add(new vPrm(int32_t(n)));
    return readerText(ask(m, RQ_GETDOCTEXT, in)->items);
  }
  // What the document window does with an edit: takes the source under its
  // edit lock (23), puts the edited source back (26), gives the lock back
  // (55); the marker goes into the text's body.
  void editInDocumentWindow(vInfoModule& m, uint32_t n, const std::string& marker) {
    auto* in = new vPrmList;
    in->add(new vPrm(int32_t(n)));
    auto taken = ask(m, RQ_GETDOCSOURCE, in);
    vMemStream source(0x10000, 0x10000);
    taken->items.seek(0);
    ASSERT_TRUE(taken->items.extractStream(&source)) << "the source of " << n;
    uint32_t size = 0;
    void* bytes = source.detach(&size);
    std::string stored(static_cast<const char*>(bytes), size);
    vFree(bytes);
    // The window's save: the text written anew into the card's body, the
    // body dated by the save.
    vsCard card(n);
    vMemStream storedForm(uint32_t(stored.size()) + 16, 16);
    storedForm.writeBlock(stored.data(), uint32_t(stored.size()));
    storedForm.seek(0);
    ASSERT_TRUE(card.load(nearFresh->getFullScheme(), &storedForm, false)) << n;
    ASSERT_NE(card.getBody(), nullptr) << n;
    uint32_t bodySize = 0;
    void* bodyBytes = card.getBody()->detach(&bodySize);
    std::string body(static_cast<const char*>(bodyBytes), bodySize);
    vFree(bodyBytes);
    size_t at = body.find("<BODY");
    ASSERT_NE(at, std::string::npos) << body.substr(0, 200);
    body.insert(body.find('>', at) + 1, "<P>" + marker + "</P>");
    vDateTime saved;
    saved.setNow();
    card.startBody(card.getBodyKind(), &saved);
    card.getBody()->writeBlock(body.data(), uint32_t(body.size()));
    card.getBody()->seek(0);
    vMemStream edited(0x10000, 0x10000);
    ASSERT_TRUE(card.putHtml(&edited)) << n;
    edited.seek(0);
    ask(m, RQ_PUTDOCSOURCE, vMakePutSourceRequest(n, &edited));
    auto* unlock = new vPrmList;
    unlock->add(new vPrm(int32_t(n)));
    ask(m, RQ_UNLOCKDOCUMENT, unlock);
  }

  // Loads the module, edits three of its documents and marks them for
  // modification as the list window marks them; the modify page counts
  // them, its job changes them and takes the list away.
  void modifyRoad(vInfoModule& m, const std::string& folder) {
    std::vector<const CAdminJob*> loaded;
    ASSERT_NO_FATAL_FAILURE(loadAndIndex(m, loaded));
    ASSERT_EQ(loaded[0]->getState(), jsDone);
    const std::string marker = "ZELENOKAMENNY";
    const std::vector<uint32_t> edited = {1000, 1003, 1007};
    for (uint32_t n : edited) {
      ASSERT_NO_FATAL_FAILURE(editInDocumentWindow(m, n, marker));
      EXPECT_EQ(text(m, n).find(marker), std::string::npos) << "not before the modify job";
    }
    vStatus status;
    std::vector<std::pair<int32_t, uint32_t>> marked;
    for (uint32_t n : edited) marked.push_back({kFresh, n});
    ASSERT_TRUE(vMarkDocuments((folder + "/law.mdf").c_str(), mkModify, marked, "admin", status));

    vString modifyPath, removePath;
    vDefaultListPaths(vString((folder + "/law.mdf").c_str()), modifyPath, removePath);
    vModifyChoice choice;
    choice.modifyPath = modifyPath;
    choice.removePath = removePath;
    choice.modifyList = vCountListFile(modifyPath, kFresh, nullptr);
    choice.removeList = vCountListFile(removePath, kFresh, nullptr);
    EXPECT_EQ(choice.modifyList.count, 3) << "the page counts the three marked documents";
    EXPECT_FALSE(choice.modifyList.foreign);
    EXPECT_EQ(choice.removeList.count, 0);
    choice.modify = true;
    auto jobs = vMakeModifyJobs(&m, choice, false, nullptr, nullptr);
    ASSERT_EQ(jobs.size(), 1u);
    queue.clear();
    queue.add(std::move(jobs[0]));
    const CAdminJob* job = queue.job(0);
    executor.startJobs();
    ASSERT_TRUE(vPumpAnswersUntil(
        [&] {
          if (auto p = executor.process(); p && p->isMonitoring() && p->refreshEnabled())
            p->refreshPressed();
          return !executor.isBusy();
        },
        60000));
    EXPECT_EQ(job->getState(), jsDone) << vFromCp1251(executor.process()->getLog().c_str());
    EXPECT_FALSE(vFileExists(modifyPath.c_str())) << "the list goes with its documents";
    for (uint32_t n : edited)
      EXPECT_NE(text(m, n).find(marker), std::string::npos)
          << "a reader sees the edit of " << n << ": " << text(m, n).substr(0, 300);
    EXPECT_EQ(text(m, 1001).find(marker), std::string::npos);
  }
};

TEST_F(ModifyRoads, EditedDocumentsMarkedInAListAreChangedInProcess) {
  modifyRoad(*nearFresh, local + "/fresh");
}

TEST_F(ModifyRoads, EditedDocumentsMarkedInAListAreChangedThroughTheDocumentServer) {
  modifyRoad(*farFresh, remote + "/fresh");
}

// ---------------------------------------------------------------- shipping

TEST_F(AdminRoads, AnUpdateShippedByDatesLandsInTheBoxFolder) {
  // The sample module, made today with its pictures and attachments.
  std::vector<std::string> questions;
  const std::string package = shipByDates(*nearLaw, "TO", &questions);
  ASSERT_FALSE(package.empty());
  ASSERT_FALSE(questions.empty());
  EXPECT_NE(questions[0].find("Уточнение дат"), std::string::npos);
  // What `ls` shows in the folder: the package's first volume and its state.
  const std::string folder = package.substr(0, package.rfind('/'));
  vDateTime today;
  today.setNow();
  char stem[16];
  snprintf(stem, sizeof stem, "law%02d%02dl", today.month(), today.day());
  const std::string listing = output("ls " + folder);
  EXPECT_NE(listing.find(std::string(stem) + ".fst"), std::string::npos) << listing;
  EXPECT_NE(listing.find(std::string(stem) + ".sta"), std::string::npos) << listing;
  EXPECT_EQ(package, folder + "/" + stem + ".fst");
}

// The shipping dialog's road to another data source: base A's fresh module
// ships an update by dates, followed by its reception into the fresh module
// of the document server. The transfer puts the package into the server's
// box; the server receives it as a job of its own, which the executor
// watches by polls (58) until it has ended; then a search through the
// server finds the documents, and the box keeps no package file.
// A suite of its own, so that CTest runs it beside the others.
class ReceptionRoads : public AdminRoads {};

TEST_F(ReceptionRoads, AShippedUpdateIsReceivedIntoTheDocumentServersModule) {
  std::vector<const CAdminJob*> jobs;
  ASSERT_NO_FATAL_FAILURE(loadAndIndex(*nearFresh, jobs));
  ASSERT_EQ(jobs[1]->getState(), jsDone);
  vNumberCondition texts(2, 1, 0, 0);
  ASSERT_EQ(count(*farFresh, texts), 0) << "the server's module has no documents yet";
  ports.polls = 0;
  const std::string package = shipByDates(*nearFresh, "TO", nullptr, farFresh);
  ASSERT_FALSE(package.empty());
  ASSERT_EQ(queue.count(), 3);
  EXPECT_EQ(queue.job(1)->getKind(), jkTransferFiles);
  EXPECT_EQ(queue.job(2)->getKind(), jkReceiveUpdate);
  EXPECT_GE(ports.polls, 1) << "the reception is watched by polls";
  EXPECT_EQ(count(*farFresh, texts), 12) << vFromCp1251(executor.process()->getLog().c_str());
  const std::vector<std::string> words = phrase();
  ASSERT_EQ(words.size(), 2u);
  vWordListCondition word(1, 4);
  word.addWord(words[0].c_str());
  const int32_t inA = count(*nearFresh, word);
  EXPECT_GT(inA, 0);
  EXPECT_EQ(count(*farFresh, word), inA) << "the server's index finds the word as A's";
  // The package came into the server's box, and the reception took its
  // volume away (flag 0x20); its state file stays.
  const std::string stem = package.substr(package.rfind('/') + 1, 8);
  const std::string box = output("ls -R '" + remote + "/serverbox'");
  EXPECT_NE(box.find(stem + ".sta"), std::string::npos) << box;
  EXPECT_EQ(box.find(stem + ".fst"), std::string::npos) << box;
  EXPECT_TRUE(ports.errors.empty()) << ports.errors[0];
}

// ------------------------------------------------------ unattended reception

namespace {

constexpr int32_t kInfo = 20;

// A folder of its own for the program: a link to the built program (its
// folder holds what the program reads beside itself: here only the users
// of its local base), and the user's folders (settings, work folder, log,
// lock) under home.
struct ProgramRun {
  std::string folder, home;
  bool make(const std::string& at) {
    folder = at + "/program";
    home = at + "/home";
    std::error_code ec;
    fs::create_directories(folder, ec);
    fs::create_directories(home + "/config", ec);
    fs::create_directories(home + "/run", ec);
    fs::permissions(home + "/run", fs::perms::owner_all, ec);
    fs::create_hard_link(VLAW_BUILD_DIR "/apps/vlaw", folder + "/vlaw", ec);
    if (ec) fs::copy_file(VLAW_BUILD_DIR "/apps/vlaw", folder + "/vlaw", ec);
    return !ec;
  }
  std::string environment() const {
    return "env HOME='" + home + "' XDG_CONFIG_HOME='" + home + "/config' XDG_STATE_HOME='" + home +
           "/state' XDG_DATA_HOME='" + home + "/data' XDG_CACHE_HOME='" + home +
           "/cache' XDG_RUNTIME_DIR='" + home + "/run' ASAN_OPTIONS=detect_leaks=0 ";
  }
  std::string work() const { return home + "/config/vlaw"; }
  // The program started unattended under a virtual display; its exit
  // status (-1 when it did not end within four minutes).
  int update() const {
    const std::string command = environment() +
                                "timeout -k 10 240 " VLAW_SOURCE_DIR "/scripts/xvfb-wm.sh '" +
                                folder + "/vlaw' -update > '" + home + "/run.out' 2>&1";
    const int status = std::system(command.c_str());
    if (!WIFEXITED(status)) return -1;
    return WEXITSTATUS(status) == 124 ? -1 : WEXITSTATUS(status);
  }
  // The program's log (UTF-8) and its output.
  std::string log() const {
    std::string text;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(home + "/state/vlaw", ec))
      text += vFromCp1251(readAll(f.path().string()).c_str());
    return text + readAll(home + "/run.out");
  }
  // A settings file of the user's, set by crudini. The program writes its
  // files in code page 1251, crudini reads UTF-8: the file goes through
  // iconv both ways.
  bool set(const std::string& file, const std::string& section, const std::string& key,
           const std::string& value) const {
    const std::string path = work() + "/" + file, utf8 = path + ".utf8";
    const std::string command = "iconv -f CP1251 -t UTF-8 '" + path + "' > '" + utf8 +
                                "' && crudini --ini-options=nospace --set '" + utf8 + "' '" +
                                section + "' '" + key + "' '" + value +
                                "' && iconv -f UTF-8 -t CP1251 '" + utf8 + "' > '" + path +
                                "' && rm '" + utf8 + "'";
    return std::system(command.c_str()) == 0;
  }
  // The newest change of the record files (the databases and their keys) in
  // the folder.
  static fs::file_time_type lastWrite(const std::string& folder) {
    fs::file_time_type newest{};
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(folder, ec)) {
      const std::string name = f.path().filename().string();
      const size_t dot = name.rfind('.');
      if (dot == std::string::npos || name.size() != dot + 4 ||
          (name[dot + 1] != 'd' && name[dot + 1] != 'k') || !std::isdigit(name[dot + 2]))
        continue;
      newest = std::max(newest, f.last_write_time(ec));
    }
    return newest;
  }
};

// The number of times the text holds the part.
int occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

} // namespace

// Base A (the local copy) loads twelve documents into its fresh module and
// ships them as an update by dates into a folder of its box. Base B, another
// copy whose fresh module is still empty, with a composite module over it,
// is the local base of the program, and the folder its folder update
// source. The settings name the two by their names, written by crudini;
// then "vlaw -update" takes the package from the folder, receives it into
// B's fresh module, builds the composite module's information field and
// ends with 0, and a search on B finds the documents. A second run finds
// the package no newer than the module and receives nothing.
class UnattendedUpdate : public AdminRoads {};

TEST_F(UnattendedUpdate, AnotherBaseReceivesAShippedUpdate) {
  if (std::system("crudini --version > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no crudini";
  }
  std::vector<const CAdminJob*> jobs;
  ASSERT_NO_FATAL_FAILURE(loadAndIndex(*nearFresh, jobs));
  ASSERT_EQ(jobs[1]->getState(), jsDone);
  const std::string package = shipByDates(*nearFresh, "TO");
  ASSERT_FALSE(package.empty());
  const std::string folder = package.substr(0, package.rfind('/'));

  const std::string b = scratch->file("b");
  ASSERT_TRUE(copyWithFresh(b));
  ASSERT_TRUE(addEmptyModule(b, "info", kInfo, "Все документы",
                             "\r\n[InfoShare]\r\nModules=" + std::to_string(kFresh) + "\r\n"));
  std::error_code ec0;
  EXPECT_FALSE(fs::exists(b + "/info/indextxt.dct", ec0)) << "the copy has no word index yet";
  ProgramRun program;
  ASSERT_TRUE(program.make(scratch->path()));
  ASSERT_TRUE(writeAdminUsers(program.folder + "/central.sam", {1, 2, kFresh, kInfo}));
  // The data sources: B in process with the saved login, and the folder.
  ASSERT_EQ(0, std::system(("echo '" + std::string(kPassword) + "' | " + program.environment() +
                            VLAW_BUILD_DIR "/tools/vlawsources '" + program.work() + "' --base '" +
                            b + "/base.dts' " + kLogin + " > /dev/null")
                               .c_str()));
  ASSERT_TRUE(program.set("servers.ini", "Server1", "Type", "4"));
  ASSERT_TRUE(program.set("servers.ini", "Server1", "Host", folder));
  ASSERT_TRUE(program.set("servers.ini", "Server1", "Name", "Updates"));

  // Without the two settings the run only says so.
  EXPECT_EQ(program.update(), 0) << program.log();
  EXPECT_NE(program.log().find("Отсутствует настройка источников данных для автоматического "
                               "приема обновления."),
            std::string::npos)
      << program.log();
  ASSERT_TRUE(program.set("vlaw.ini", "AutoUpdate", "AutoUpdateSource", "Updates"));
  ASSERT_TRUE(program.set("vlaw.ini", "AutoUpdate", "AutoUpdateTarget", "Local"));
  ASSERT_TRUE(program.set("vlaw.ini", "AutoUpdate", "AutoUpdateFlags", "32"));
  EXPECT_EQ(program.update(), 0) << program.log();
  const std::string first = program.log();
  EXPECT_EQ(occurrences(first, "Автоматический прием обновлений завершен, код 0."), 1) << first;
  EXPECT_EQ(first.find("Операция не выполнена"), std::string::npos) << first;

  // The composite module's information field was built: its word indexes,
  // which its empty copy lacked, hold the fresh module's words.
  EXPECT_GT(fs::file_size(b + "/info/indextxt.dct", ec0), 0u) << output("ls -l " + b + "/info");

  // What B holds now, asked through a document server on it.
  ASSERT_TRUE(writeAdminUsers(b + "/users.sam", {1, 2, kFresh, kInfo}));
  auto searchB = [&](std::function<void(vInfoModule & fresh)> check) {
    DocServerProcess onB;
    ASSERT_TRUE(onB.start(b)) << nettest::readFile(b + "/docserver.out");
    vDataSource source("127.0.0.1", std::to_string(onB.port()).c_str(), shell);
    source.setConnection("b", kLogin, kPassword, false, "", "", "", "", false);
    Asker list;
    source.sendRequest(RQ_GETMODULELIST, 0, nullptr, &list, 0);
    ASSERT_TRUE(vPumpAnswersUntil([&] { return list.ended; }, 30000));
    // (A composite module is not listed to a reader's session.)
    vInfoModule* fresh = source.findModule(kFresh);
    vString error;
    source.getErrorText(error);
    ASSERT_TRUE(fresh) << source.getCount() << " modules; " << vFromCp1251(error.c_str()) << "\n"
                       << nettest::readFile(b + "/docserver.out");
    check(*fresh);
  };
  const std::vector<std::string> words = phrase();
  ASSERT_EQ(words.size(), 2u);
  const std::string word0 = words[0];
  int32_t inA = 0;
  {
    vWordListCondition word(1, 4);
    word.addWord(words[0].c_str());
    inA = count(*nearFresh, word);
    ASSERT_GT(inA, 0);
  }
  searchB([&](vInfoModule& fresh) {
    vNumberCondition texts(2, 1, 0, 0);
    EXPECT_EQ(count(fresh, texts), 12) << first;
    vWordListCondition word(1, 4);
    word.addWord(word0.c_str());
    EXPECT_EQ(count(fresh, word), inA) << "B's index finds the word as A's";
  });

  // The second run: the package is the module's state already. Nothing is
  // fetched into the box (the package's state file there keeps its time)
  // and the module's records stay as they were.
  const std::string box = program.folder + "/from";
  const std::string stem = package.substr(package.rfind('/') + 1, 8); // "law1217l"
  std::error_code ec;
  const auto fetched = fs::last_write_time(box + "/" + stem + ".sta", ec);
  ASSERT_FALSE(ec) << "the first run fetched the package's state: " << output("ls -l " + box);
  EXPECT_FALSE(fs::exists(box + "/" + stem + ".fst")) << "the reception took its volume away";
  const auto written = ProgramRun::lastWrite(b + "/fresh");
  EXPECT_EQ(program.update(), 0) << program.log();
  const std::string both = program.log();
  EXPECT_EQ(occurrences(both, "Автоматический прием обновлений завершен, код 0."), 2) << both;
  EXPECT_EQ(both.find("Операция не выполнена"), std::string::npos) << both;
  EXPECT_TRUE(fs::last_write_time(box + "/" + stem + ".sta", ec) == fetched) << "fetched again";
  EXPECT_TRUE(ProgramRun::lastWrite(b + "/fresh") == written) << "received again";
  searchB([&](vInfoModule& fresh) {
    vNumberCondition texts(2, 1, 0, 0);
    EXPECT_EQ(count(fresh, texts), 12);
  });
}
