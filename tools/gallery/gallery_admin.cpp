// The module administration's states: the sheet of a module this copy
// maintains, its job list holding jobs done, failed, running and queued;
// the process window of a running index at 47 %; the retry prompt as an
// error (984), the next-disk prompt (983) and the lock wait (648) with two
// workstations in the module.
#include <wx/notebook.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>

#include "admin/vadminports.h"
#include "admin/vprocessmodel.h"
#include "admin/vupdatejobs.h"
#include "admin/vwxadminsheet.h"
#include "admin/vwxcommonpage.h"
#include "admin/vwxloadpage.h"
#include "admin/vwxmodifypage.h"
#include "admin/vwxshippage.h"
#include "admin/vwxsourcespage.h"
#include "admin/vwxupdatepage.h"
#include "admin/vwxlockwait.h"
#include "admin/vwxprocessdlg.h"
#include "admin/vwxretrydlg.h"
#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "foundation/vcodepage.h"
#include "foundation/vlongset.h"
#include "foundation/vprm.h"
#include "foundation/vsystem.h"
#include "gallery.h"
#include "protocol/vsprotocol.h"
#include "samplegen.h"
#include "shell/vwxmainframe.h"
#include "storage/vslinechain.h"

#include <wx/textctrl.h>

using namespace gallery;

namespace {

// Every vString the gallery fills is in code page 1251, while the literals here are UTF-8, so a
// Cyrillic letter shrinks from two bytes to one on the way. Text for wx controls skips this helper
// and goes through wxString::FromUTF8 instead.
vString cp(const char* utf8) {
  return vString(vToCp1251(utf8).c_str());
}

// The module answers its index summary from a script.
class SummarySource : public vDataSource {
 public:
  SummarySource() : vDataSource("192.168.10.5", "5005") {
    setConnection(vToCp1251("Сервер отдела").c_str(), "admin", "", false, "", "", "", "", false);
  }
  // Answers before it returns: the target's onNotify runs inside this call, once per line and then
  // with null. The request list belongs to this method from the moment of the call, and the
  // unique_ptr frees it whatever the code is.
  bool sendRequest(uint32_t code, int32_t, vPrmList* list, vAnswerTarget* target,
                   int32_t) override {
    std::unique_ptr<vPrmList> request(list);
    if (code == uint32_t(RQ_INDEXSUMMARY)) {
      // Two indexes of three lines each: title, state date, word count. The 1 284 words of the
      // title index come back in the log of the process window below, so change the two together.
      for (const char* line :
           {"Индекс названий", "Актуальность : 05.03.2031 10:00:00", "Слов в индексе : 1 284",
            "Индекс текстов", "Актуальность : 05.03.2031 10:00:00", "Слов в индексе : 48 317"}) {
        // The item lives on the stack for one turn of the loop, so the target has to take what it
        // needs from it during onNotify.
        vPrm item(vToCp1251(line).c_str());
        target->onNotify(code, &item);
      }
    }
    // Null marks the end of an answer. It is sent for every code, so a request without scripted
    // lines still ends, as an empty answer, and its target is not left waiting.
    target->onNotify(code, nullptr);
    return true;
  }
};

// Ports that run nothing: the pictures show states made by hand.
class StillPorts : public vAdminPorts {
 public:
  bool updateMode() override { return false; }
  void quit(int32_t) override {}
  void errorBox(const vString&) override {}
  void assistantButtonData(const char*) override {}
  bool fromUpdateSource(vInfoModule&) override { return false; }
  bool isLocal(vInfoModule&) override { return true; }
  // The rights are the module's own flags, so the setFlags call made on a module before the sheet
  // exists decides what the sheet is told it may do there.
  uint32_t rights(vInfoModule& m) override { return m.getFlags(); }
  bool isActive(vInfoModule&) override { return true; }
  bool activate(vInfoModule&, vString&) override { return true; }
  bool lockForAdmin(vInfoModule&) override { return true; }
  void releaseAfterAdmin(vInfoModule&) override {}
  vString title(vInfoModule& m) override {
    vString t;
    m.getTitle(t);
    return t;
  }
  vsScheme* scheme(vInfoModule& m) override { return m.getFullScheme(); }
  int32_t moduleId(vInfoModule& m) override { return int32_t(m.getId()); }
  vDataSource* source(vInfoModule& m) override { return m.getDataSource(); }
  // Claims success but never calls the target, so nothing arrives later to change a page that was
  // filled by hand. The list is freed with the by-value parameter.
  bool request(vInfoModule&, uint32_t, std::unique_ptr<vPrmList>, vAnswerTarget*) override {
    return true;
  }
  bool sourceRequest(vDataSource&, uint32_t, int32_t, std::unique_ptr<vPrmList>,
                     vAnswerTarget*) override {
    return true;
  }
  // This and now() give the real clock, so whatever a page derives from them differs from run to
  // run, unlike the fixed dates of 2031 in the samples.
  bool serverTime(vInfoModule&, vDateTime& out) override {
    out.setNow();
    return true;
  }
  vString sourceError(vDataSource&, bool) override { return vString(); }
  bool isLocalSource(vDataSource&) override { return true; }
  vDataSource* sourceById(int32_t) override { return nullptr; }
  vDateTime now() override {
    vDateTime t;
    t.setNow();
    return t;
  }
  // Returns at once, so code that waits through the ports does not hold up the run.
  void sleep(uint32_t, const std::atomic<bool>&) override {}
  std::shared_ptr<vProcessModel> newProcess() override {
    return std::make_shared<vProcessModel>(5);
  }
};

// The sample module's description under an id of this copy's own modules.
bool writeMasterDescription(Context& gallery, std::string& path) {
  // The seed is fixed, so each run describes the same module and the pictures stay comparable.
  vsSampleOptions options;
  options.modules = 1;
  options.documents = 12;
  options.seed = 31;
  vsSampleGenerator generator(options);
  std::string description;
  if (!generator.layout((gallery.scratch + "/adminbase").c_str()) ||
      !generator.makeDescription(0, description))
    return false;
  // The pattern needs the line feed before and the carriage return right after the 1, so "Id=1"
  // becomes "Id=10001" while "Id=12" or "ModuleId=1" stays as it is. The line feed that follows
  // the carriage return is not part of the match and survives.
  description = std::regex_replace(description, std::regex("\\nId=1\\r"), "\nId=10001\r");
  path = gallery.scratch + "/admin.mdf";
  // Binary mode keeps the description's line ends byte for byte as the generator made them.
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fwrite(description.data(), 1, description.size(), f);
  std::fclose(f);
  return true;
}

} // namespace

VLAW_GALLERY_STATES(500, "admin") {
  int failed = 0;
  std::string path;
  if (!writeMasterDescription(gallery, path)) {
    fail("the sample module for the administration sheet");
    return 1;
  }
  // Declared before the module, which keeps its address: locals die in reverse order, so the
  // source outlives the module.
  SummarySource source;
  auto module = std::make_unique<vInfoModule>(path.c_str(), "", "", "", &source);
  module->setFlags(vsRightAll | vsRightShip | vsRightMaster);
  module->setSession(vRemoteSessionMarker());
  vActiveModules().forgetAll();
  // The list gets a bare pointer and the unique_ptr stays the owner, which is why the list is
  // emptied again before this function returns.
  vActiveModules().add(module.get());

  vRegisterAdminPages();
  // The main frame is the sheet's parent, and the sheet takes over the ports. It is closed by hand
  // at the end, since the frame lives on for the groups that follow.
  auto* sheet = new CModuleAdminSheet(gallery.frame, 0, nullptr, std::make_unique<StillPorts>());
  // Jobs in every state: a load done, a modification failed, the index
  // running, the information field waiting for its success, a clear queued.
  vJobQueue& queue = sheet->queue();
  auto load = std::make_unique<vPrmList>();
  // One string carries all the files, each path closed by a semicolon, the last one too.
  load->add(new vPrm(cp("/home/admin/laws/law1012.sdf;/home/admin/laws/law1011.sdf;")));
  load->add(new vPrm(int32_t(0)));
  load->add(new vPrm(int32_t(1)));
  queue.add(std::make_unique<CAdminJob>(jkLoad, std::move(load), module.get(), false));
  queue.add(std::make_unique<CAdminJob>(
      jkModify, std::make_unique<vPrm>(cp("/home/admin/base/law/modify.vdq")), module.get(), true));
  queue.add(std::make_unique<CAdminJob>(jkIndex, module.get(), false));
  queue.add(std::make_unique<CAdminJob>(jkInfoArea, module.get(), true));
  queue.add(std::make_unique<CAdminJob>(jkClear, module.get(), false));
  // The numbers are the order of the add calls above: 0 the load, 1 the modification, 2 the index.
  // Jobs 3 and 4 get no setState and keep the state they were made with. A job inserted earlier
  // shifts these numbers.
  queue.job(0)->setState(jsDone);
  queue.job(1)->setState(jsFailed);
  queue.job(2)->setState(jsRunning);
  // Called by hand, once, after all the states are set directly on the jobs.
  sheet->onQueueChanged();
  present(sheet);
  // Above 400 ms settle runs its full time, so a quiet spell of 150 ms cannot end it before the
  // window manager has finished restacking; the Raise below has to come after that.
  settle(600);
  // Raised once more: the window manager may have put the maximised main
  // frame back over it while it came up.
  sheet->Raise();
  failed += !grab("admin-sheet-jobs");
  // A missing indexing page is passed over here without counting as a failure; the "admin pages"
  // group below does count it.
  if (sheet->page(apIndexing)) {
    sheet->activatePage(sheet->page(apIndexing));
    failed += !grab("admin-sheet-indexing");
    // Back to the load page, which then stands behind the process window and the prompts.
    sheet->activatePage(sheet->page(apLoad));
  }

  // The process window of the running index.
  auto model = std::make_shared<vProcessModel>(5);
  auto* process = new CProcessDlg(sheet, *model);
  vString caption;
  // The lambda is called on the spot, and the string it returns lives until the whole format call
  // is over, so the c_str() pointer stays valid for as long as it is read.
  caption.format(cp("Индексация модуля %s").c_str(),
                 [&] {
                   vString t;
                   module->getTitle(t);
                   return t;
                 }()
                     .c_str());
  model->start(caption);
  model->setCaptionLine(cp("Построение индекса текстов"));
  model->setStatusLine(cp("Обработано 5 640 из 12 000 документов"));
  // Set by hand to agree with the status line: 5 640 of 12 000 is 0.47. Nothing here computes it,
  // so a change to either number needs the other.
  model->setPercent(47);
  model->addLog(cp("Индекс названий построен: 1 284 слова."));
  model->addLog(cp("Построение индекса текстов..."));
  present(process);
  settle(600);
  failed += !grab("admin-process-47");
  model.reset();
  settle(200);

  // The prompts: a write error that may be retried or skipped, a missing
  // volume, and the wait for the module's other users.
  {
    auto* retry =
        new CRetryDlg(sheet, 0x103, cp("Ошибка записи файла /home/admin/box/from/law0305l.f01."));
    present(retry);
    failed += !grab("admin-retry-error");
    // Each prompt is destroyed before the next one is made, so that no picture shows two of them.
    retry->Destroy();
    auto* disk = new CNextDiskDlg(sheet, cp("/media/cdrom/law0305l.f01"));
    present(disk);
    failed += !grab("admin-next-disk");
    disk->Destroy();
    auto* wait = new CModuleLockWaitDlg(
        cp("\"Законодательство (/home/admin/base/law/)\""), true,
        [](bool) {
          // One string per workstation, its fields split by line feeds: a number, the workstation,
          // the user and the login. The callback ignores its argument and gives the same two each
          // time, so the module never looks free while the picture is taken.
          return std::vector<vString>{cp("0\nБУХГАЛТЕРИЯ-2\nПетрова Анна\npetrova\n"),
                                      cp("1\nСЕРВЕР-ОТДЕЛА\nАдминистратор\nadmin\n")};
        },
        sheet);
    present(wait);
    failed += !grab("admin-lock-wait");
    wait->Destroy();
    settle(200);
  }
  // A forced close cannot be vetoed. wx deletes a top-level window later, from the event loop, so
  // the settle after it lets the sheet go while the module and its source still exist.
  sheet->Close(true);
  settle(300);
  // Must come before the return, where the unique_ptr destroys the module the list still points
  // to.
  vActiveModules().forgetAll();
  return failed;
}

// ---------------------------------------------------------------- the pages

namespace {

// A data source that answers the update page's questions and the modules'
// statistics from a script: the modules' states, two modules' packages.
class ScriptSource : public vDataSource {
 public:
  // The kind is a parameter so that one class can play both the server that holds the modules and
  // the folder that holds the updates.
  ScriptSource(const char* host, int32_t kind, const char* name)
      : vDataSource(host, "5005", kind, vToCp1251(name).c_str(), nullptr) {
    setConnection(vToCp1251(name).c_str(), "admin", "", false, "", "", "", "", false);
  }
  bool sendRequest(uint32_t code, int32_t, vPrmList* list, vAnswerTarget* target,
                   int32_t) override {
    std::unique_ptr<vPrmList> request(list);
    // Just the end marker, for every code: whatever a page asks, it gets an empty answer. The
    // packages and the statistics are therefore handed to their windows directly further down.
    target->onNotify(code, nullptr);
    return true;
  }
};

// Takes UTF-8 texts, and times in the seconds of vDateTime::getSeconds. The size is the same 1000
// for every package.
vPackageView package(int32_t module, const char* title, const char* note, uint32_t up,
                     uint32_t end, bool replacement = false) {
  vPackageView p;
  p.moduleId = module;
  p.title = cp(title);
  p.note = cp(note);
  p.upTime = up;
  p.endTime = end;
  p.size = 1000;
  p.replacement = replacement;
  return p;
}

} // namespace

VLAW_GALLERY_STATES(501, "admin pages") {
  int failed = 0;
  std::string path;
  if (!writeMasterDescription(gallery, path)) {
    fail("the sample module for the administration pages");
    return 1;
  }
  ScriptSource server("192.168.10.5", dsRemoteServer, "Сервер отдела");
  ScriptSource folder("/media/updates", dsFolderSource, "Папка обновлений");
  // Here the server makes the module and hands back a bare pointer, or null on failure; nothing in
  // this group frees it.
  vInfoModule* module = server.addModule(path.c_str(), "", "", "", false);
  vInfoModule* second = nullptr;
  {
    // A second module of the server: the sample's other module.
    vsSampleOptions options;
    // Two modules are generated so that index 1 exists. This one keeps its generated id, and its
    // base goes to a folder of its own beside the first one's. If a step fails, second stays null
    // and the check below reports it.
    options.modules = 2;
    options.documents = 12;
    options.seed = 31;
    vsSampleGenerator generator(options);
    std::string description;
    if (generator.layout((gallery.scratch + "/adminbase2").c_str()) &&
        generator.makeDescription(1, description)) {
      const std::string other = gallery.scratch + "/admin2.mdf";
      if (FILE* f = std::fopen(other.c_str(), "wb")) {
        std::fwrite(description.data(), 1, description.size(), f);
        std::fclose(f);
        second = server.addModule(other.c_str(), "", "", "", false);
      }
    }
  }
  if (!module || !second) {
    fail("the modules of the administration pages");
    return 1;
  }
  for (vInfoModule* m : {module, second}) {
    m->setFlags(vsRightAll | vsRightShip | vsRightMaster);
    m->setSession(vRemoteSessionMarker());
    vActiveModules().add(m);
  }
  // Both modules stand at 1 March 2031, the day the first package below ends; the other packages
  // end on the 5th or the 12th, after that state.
  vDateTime state(2031, 3, 1);
  module->setDate(state);
  second->setDate(state);
  vActiveModules().setCurrentById(int32_t(module->getId()));

  vRegisterAdminPages();
  auto* sheet = new CModuleAdminSheet(gallery.frame, 0, nullptr, std::make_unique<StillPorts>());
  present(sheet);
  settle(600);
  sheet->Raise();
  // Every page of a module this copy maintains, with its controls filled as
  // an administrator leaves them.
  if (auto* load = static_cast<CLoadPage*>(sheet->page(apLoad))) {
    load->takeChosen({cp("/home/admin/laws/law1011.sdf"), cp("/home/admin/laws/law1012.sdf"),
                      cp("/home/admin/laws/law1013.sdf")},
                     false);
  }
  if (auto* modify = static_cast<CModifyPage*>(sheet->page(apModify))) {
    // Lists the list window marked: three documents to modify, two to
    // remove, the second made for the sample's other module.
    const std::string folderPath = gallery.scratch + "/marks";
    vCreateFolder(folderPath.c_str());
    vLongSet three, two;
    for (uint32_t n : {1001u, 1004u, 1007u}) three.add(n);
    for (uint32_t n : {1002u, 1005u}) two.add(n);
    // The lists are written before setPaths names them, so the files exist by then. Each carries
    // the id of the module it was made for: modify.vdq the first module's, remove.vdq the
    // second's.
    saveDocSetFile((folderPath + "/modify.vdq").c_str(), int32_t(module->getId()), three);
    saveDocSetFile((folderPath + "/remove.vdq").c_str(), int32_t(second->getId()), two);
    modify->setPaths(vString((folderPath + "/modify.vdq").c_str()),
                     vString((folderPath + "/remove.vdq").c_str()));
  }
  if (auto* sources = static_cast<CSourcesPage*>(sheet->page(apSources)))
    sources->outputEdit()->SetValue(wxString::FromUTF8("/home/admin/base/law/law.slf"));
  if (auto* update = static_cast<CUpdatePage*>(sheet->page(apUpdate))) {
    // The page is handed the addresses of two locals, which is one more reason to close the sheet
    // before this function ends.
    update->chooseSource(&folder);
    update->chooseTarget(&server);
    const int32_t a = int32_t(module->getId()), b = int32_t(second->getId());
    // Days of March 2031 as seconds since 1901.
    auto day = [](int d) { return vDateTime(2031, 3, d).getSeconds(); };
    // Three packages go to the first module and two to the second, so the list has more than one
    // module to show; the last is the one full replacement, marked by the final argument.
    update->showPackages({
        package(a, "с 20.02.2031 по 01.03.2031", "Пополнение за февраль", day(1), day(1)),
        package(a, "с 01.03.2031 по 05.03.2031", "Еженедельное пополнение", day(5), day(5)),
        package(a, "с 05.03.2031 по 12.03.2031", "Еженедельное пополнение", day(12), day(12)),
        package(b, "с 01.03.2031 по 12.03.2031", "Пополнение судебной практики", day(12),
                day(12)),
        package(b, "Замена от 12.03.2031", "Полная замена модуля", day(12), day(12), true),
    });
  }
  const std::pair<vAdminPageKind, const char*> pages[] = {
      {apUpdate, "admin-page-update"},   {apLoad, "admin-page-load"},
      {apModify, "admin-page-modify"},   {apSources, "admin-page-sources"},
      {apShipping, "admin-page-shipping"}, {apIndexing, "admin-page-indexing"},
      {apCommon, "admin-page-common"},   {apMisc, "admin-page-misc"}};
  for (const auto& [kind, name] : pages) {
    CAdminPage* page = sheet->page(kind);
    if (!page) {
      // A missing page costs one failure and the loop goes on, so the other pictures are still
      // made.
      fail(name);
      ++failed;
      continue;
    }
    sheet->activatePage(page);
    failed += !grab(name);
  }

  // The dialogs: shipping (503), the list files (756), the statistics (764).
  {
    auto* ship = new CShipUpdateDlg(*module, *sheet, false, sheet);
    ship->folderEdit()->SetValue(wxString::FromUTF8("/home/admin/base/box/TO"));
    ship->commentEdit()->SetValue(wxString::FromUTF8("Пополнение за первую неделю марта"));
    present(ship);
    settle(500);
    failed += !grab("admin-dialog-ship");
    ship->Destroy();
    auto* files = new CModifyFilesDlg(sheet, wxString::FromUTF8("/home/admin/base/law/modify.vdq"),
                                      wxString::FromUTF8("/home/admin/base/law/remove.vdq"));
    present(files);
    failed += !grab("admin-dialog-list-files");
    files->Destroy();
    auto* statistics = new CModuleStatisticsDlg(*module, sheet);
    vPrm text(cp("Документов: 12 480\nИз них с текстом: 12 311\nСлов в индексе текстов: 48 317\n"
                 "Рисунков в галерее: 214\nРазмер базы: 1 842 Мб\nПоследнее пополнение: "
                 "01.03.2031"));
    // The dialog is fed the way a source would do it: first the text as one item, its lines split
    // by line feeds, then null to end the answer. Without the second call the answer would stay
    // open.
    statistics->onNotify(RQ_GETMODULESTATISTICS, &text);
    statistics->onNotify(RQ_GETMODULESTATISTICS, nullptr);
    present(statistics);
    failed += !grab("admin-dialog-statistics");
    statistics->Destroy();
  }
  // The same order as in the first group: the sheet goes first, the event loop deletes it, then
  // the list forgets the modules, and only then do the two sources die.
  sheet->Close(true);
  settle(300);
  vActiveModules().forgetAll();
  return failed;
}
