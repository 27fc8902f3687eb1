// The update reception page's selection rules and job grouping, and the
// shipping flags, names and jobs, without windows.
#include <gtest/gtest.h>

#include "admin/admin_test_util.h"
#include "admin/vupdatejobs.h"
#include "connect/vdatasource.h"
#include "foundation/vlongset.h"
#include "foundation/vprm.h"

using admintest::cp;
using admintest::utf8;

namespace {

// The numbers in the calls below read as module, upTime, endTime and size; a package counts as
// checked unless the last argument says otherwise.
vPackageView pkg(int32_t module, uint32_t up, uint32_t end, uint32_t size, bool selected = true) {
  vPackageView p;
  p.moduleId = module;
  p.upTime = up;
  p.endTime = end;
  p.size = size;
  p.selected = selected;
  return p;
}

// The group points into the by-value vector, so vFixSelection changes these copies and the result
// is read back from them in the original order. The vector must not grow once the pointers are
// taken.
std::vector<bool> selection(std::vector<vPackageView> packages) {
  std::vector<vPackageView*> group;
  for (auto& p : packages) group.push_back(&p);
  vFixSelection(group);
  std::vector<bool> out;
  for (auto& p : packages) out.push_back(p.selected);
  return out;
}

// Flattens a parameter list for comparison: a text stays as it is, and other types are read as an
// int and marked with "#", so the number 3 and the text "3" stay distinct.
std::vector<std::string> texts(const vPrmList& list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.getCount(); ++i)
    out.push_back(list.getPrm(i)->getType() == vPrm::typeText
                      ? list.getText(i)
                      : "#" + std::to_string(list.getInt(i)));
  return out;
}

} // namespace

// In numbers: 30 + 20 reaches 50, so the first two go. 10 + 20 stays below 50, and then the end
// decides: 200 against 200 drops C, 150 against 200 drops the smaller ones. In the fourth case
// upTime 300 is below 400, so B weighs alone with 60 and goes. In the sixth, A's 30 outweighs B's
// 20, and B's 20 is then less than C's 50 with equal ends, so C goes. Because a step may uncheck a
// package that a later step would have weighed, the order of the group matters.
TEST(UpdateJobs, FixSelectionKeepsOneSideOfCoveredPackages) {
  using V = std::vector<bool>;
  // A and B (prepared no earlier than C, ending no later) before C; A was
  // prepared before B, so B alone does not cover A. Their sizes add up to
  // at least C's: they go, C stays.
  EXPECT_EQ(selection({pkg(1, 450, 100, 30), pkg(1, 500, 200, 20), pkg(1, 400, 200, 50)}),
            (V{false, false, true}));
  // Less than C's and the latest of them ends exactly when C ends: C goes.
  EXPECT_EQ(selection({pkg(1, 450, 100, 10), pkg(1, 500, 200, 20), pkg(1, 400, 200, 50)}),
            (V{true, true, false}));
  // Less than C's, ending before C: they go, C stays.
  EXPECT_EQ(selection({pkg(1, 450, 100, 10), pkg(1, 500, 150, 20), pkg(1, 400, 200, 50)}),
            (V{false, false, true}));
  // A package prepared before C breaks the run: only B is weighed.
  EXPECT_EQ(selection({pkg(1, 300, 100, 90), pkg(1, 500, 200, 60), pkg(1, 400, 200, 50)}),
            (V{true, false, true}));
  // An unchecked package between them: no run.
  EXPECT_EQ(selection({pkg(1, 500, 100, 90), pkg(1, 500, 150, 60, false), pkg(1, 400, 200, 50)}),
            (V{true, false, true}));
  // Each step weighs the run before it: B covers A first (A goes), then C
  // weighs B alone and goes.
  EXPECT_EQ(selection({pkg(1, 500, 100, 30), pkg(1, 500, 200, 20), pkg(1, 400, 200, 50)}),
            (V{false, true, false}));
  // Sizes 0 weigh nothing: all stay.
  EXPECT_EQ(selection({pkg(1, 500, 100, 0), pkg(1, 400, 200, 50)}), (V{true, true}));
  // A package that was unchecked does not count as the next one's
  // predecessor: C2 is weighed against nothing.
  EXPECT_EQ(selection({pkg(1, 500, 200, 10), pkg(1, 400, 200, 50), pkg(1, 300, 300, 5)}),
            (V{true, false, true}));
}

// The package ends at 100, so it is preselected over a state of 99 but not over 100: the end must
// be strictly later. A replacement with the last argument true is not preselected even over 99.
TEST(UpdateJobs, PreselectionAndTheBlockedReplacement) {
  vPackageView p = pkg(1, 10, 100, 1, false);
  EXPECT_FALSE(vPreselected(p, 100, false)) << "an end equal to the module's state";
  EXPECT_TRUE(vPreselected(p, 99, false));
  p.replacement = true;
  EXPECT_FALSE(vPreselected(p, 99, true));
  // Both sides matter: the folder source is blocked towards the remote server but not towards the
  // local base, and an FTP source is not blocked towards the same server.
  EXPECT_TRUE(vReplacementBlocked(dsFolderSource, dsRemoteServer));
  EXPECT_FALSE(vReplacementBlocked(dsFtpSource, dsRemoteServer));
  EXPECT_FALSE(vReplacementBlocked(dsFolderSource, dsLocalBase));
}

TEST(UpdateJobs, DropExtraStateVolumesAndTheSecondHopsFiles) {
  vPrmList record;
  record.add(new vPrm(int32_t(3)));
  for (const char* name : {"/u/law0101M.fst", "/u/law0101l.fst", "/u/law0102M.f00",
                           "/u/law0102M.FST", "/u/law0102l.fst", "/u/law0102m.sta"})
    record.add(new vPrm(name));
  // Works on the list in place. Of the three volumes with a capital M before the extension, the
  // last one, law0102M.FST, stays; the .sta file and the "l" volumes are untouched, and so is the
  // leading number.
  vDropExtraStateVolumes(record);
  EXPECT_EQ(texts(record), (std::vector<std::string>{"#3", "/u/law0101l.fst", "/u/law0102M.FST",
                                                     "/u/law0102l.fst", "/u/law0102m.sta"}));
  vPrmList second;
  second.add(new vPrm(int32_t(1)));
  // Takes the list already thinned out above. The first list's leading number 3 is not carried
  // over; the second keeps its own 1, and the names are appended behind it.
  vAddTransferFiles(record, second, cp("/base/box"));
  EXPECT_EQ(texts(second), (std::vector<std::string>{
                               "#1", "/base/box/FROM\\law0101l.fst", "/base/box/FROM\\law0102M.FST",
                               "/base/box/FROM\\law0102l.fst", "/base/box/FROM\\law0102m.sta"}));
  vPrmList windowsNames;
  windowsNames.add(new vPrm(int32_t(1)));
  windowsNames.add(new vPrm("C:\\upd\\law0101l.fst"));
  vPrmList hop;
  // The bare name is cut at a backslash as well as at a slash, and the box folder's trailing slash
  // is not doubled. The target list starts empty here, so the result has no leading number.
  vAddTransferFiles(windowsNames, hop, cp("/base/box/"));
  EXPECT_EQ(texts(hop), (std::vector<std::string>{"/base/box/FROM\\law0101l.fst"}));
}

namespace {

// The scratch folder comes first among the members, so it exists before the modules described in
// it and is destroyed after them.
struct Modules {
  admintest::Scratch dir;
  std::unique_ptr<vInfoModule> a = admintest::describedModule(dir / "a", 11, "А");
  std::unique_ptr<vInfoModule> b = admintest::describedModule(dir / "b", 12, "Б");
  std::unique_ptr<vInfoModule> comp = admintest::describedModule(dir / "c", 13, "Сводный");
  // The view borrows: its lambda captures this and its pointers belong to the unique_ptrs, so it
  // must not outlive the Modules object. Id 13 is not found by byId; the composite is reached
  // through composites alone.
  vUpdateModules view() {
    vUpdateModules m;
    m.byId = [this](int32_t id) { return id == 11 ? a.get() : id == 12 ? b.get() : nullptr; };
    m.title = [](vInfoModule* module) { return module ? module->getQuotedName() : vString(); };
    m.composites = {comp.get()};
    return m;
  }
};

// The bare name serves as file and title, and the full path under /src/ goes into files. This lets
// the tests tell them apart: transfers list the path, receptions the bare name.
vPackageView filed(int32_t module, const char* file, bool replacement = false) {
  vPackageView p = pkg(module, 1, 2, 3);
  p.file = cp(file);
  p.title = cp(file);
  p.files = {cp((std::string("/src/") + file).c_str())};
  p.replacement = replacement;
  return p;
}

// Writes a job as its kind, its list in brackets and a "+" when it is marked to run after success.
// "13[#3,/src/a1l.fst,]" is a kind 13 job without that mark; "16+" is a job with no list at all.
std::string describe(const CAdminJob& job) {
  std::string s = std::to_string(job.getKind());
  if (job.getList()) {
    s += "[";
    for (const std::string& t : texts(*job.getList())) s += t + ",";
    s += "]";
  }
  s += job.getRunAfterSuccess() ? "+" : "";
  return s;
}

} // namespace

TEST(UpdateJobs, EachModuleGetsItsTransferThenItsReceptionThenTheInformationFields) {
  Modules m;
  vUpdateRoute route;
  route.source = {3, dsFtpSource, cp("ftp")};
  route.target = {1, dsLocalBase, cp("Локальная база")};
  route.local = route.target;
  route.deleteAfter = true;
  std::vector<vPackageView> packages = {filed(11, "a1l.fst"), filed(11, "a2l.fst"),
                                        filed(12, "b1l.fst"), filed(12, "b2l.fst")};
  // The unchecked a2l.fst must then be missing from both jobs of module 11.
  packages[1].selected = false;
  auto jobs = vMakeUpdateJobs(route, packages, m.view());
  std::vector<std::string> got;
  for (auto& j : jobs) got.push_back(describe(*j));
  // The 3 at the head of the transfers is the source's id, and the 32 in the receptions comes with
  // deleteAfter, since it turns to 0 once that is off. Module 12's transfer has no "+", so it does
  // not hang on the jobs of module 11.
  EXPECT_EQ(got, (std::vector<std::string>{"13[#3,/src/a1l.fst,]", "0[#32,a1l.fst,]+",
                                           "13[#3,/src/b1l.fst,/src/b2l.fst,]",
                                           "0[#32,b1l.fst,b2l.fst,]+", "16+"}));
  EXPECT_EQ(jobs[0]->getModule(), m.a.get());
  EXPECT_EQ(jobs[3]->getModule(), m.b.get());
  EXPECT_EQ(jobs[4]->getModule(), m.comp.get());
  EXPECT_EQ(utf8(jobs[2]->getCaption()),
            "Передача обновлений модуля \"Б\" (\"ftp\"->\"Локальная база\") b1l.fst;b2l.fst;");
  EXPECT_EQ(utf8(jobs[3]->getCaption()), "Обновление модуля \"Б\" b1l.fst;b2l.fst;");

  // The same source and target: no transfer; the reception takes 1333, and
  // the package list asked for carries 0 (the page's request).
  route.source = route.target;
  route.deleteAfter = false;
  route.runAfter = false;
  jobs = vMakeUpdateJobs(route, {filed(11, "a1l.fst")}, m.view());
  got.clear();
  for (auto& j : jobs) got.push_back(describe(*j));
  // The source equals the target and runAfter is off, so the reception loses its "+"; the
  // information job keeps it.
  EXPECT_EQ(got, (std::vector<std::string>{"0[#0,a1l.fst,]", "16+"}));

  // A replacement from a folder into the local base: no transfer, an int 0
  // before its name.
  route.source = {4, dsFolderSource, cp("папка")};
  jobs = vMakeUpdateJobs(route, {filed(11, "a1l.fst", true)}, m.view());
  ASSERT_EQ(jobs.size(), 2u);
  // The "+" is back although runAfter is still false: here the source differs from the target. Of
  // the two zeros, the first is the flags value and the second marks the replacement.
  EXPECT_EQ(describe(*jobs[0]), "0[#0,#0,a1l.fst,]+");

  // Neither side local: two hops through the local base's box.
  route.source = {3, dsFtpSource, cp("ftp")};
  route.target = {2, dsRemoteServer, cp("сервер")};
  route.local = {1, dsLocalBase, cp("Локальная база")};
  route.boxFolder = cp("/base/box");
  // The first hop reads from source 3, the second from the local base, id 1, under the box's FROM
  // folder where the first one left the file. The second hop and the reception carry the "+", so
  // they are tied to what comes before them.
  jobs = vMakeUpdateJobs(route, {filed(11, "a1l.fst")}, m.view());
  got.clear();
  for (auto& j : jobs) got.push_back(describe(*j));
  EXPECT_EQ(got,
            (std::vector<std::string>{"13[#3,/src/a1l.fst,]", "13[#1,/base/box/FROM\\a1l.fst,]+",
                                      "0[#0,a1l.fst,]+", "16+"}));
  // Unlike the direct transfer's caption, the second hop's names no files and ends in a blank
  // after the bracket.
  EXPECT_EQ(utf8(jobs[1]->getCaption()),
            "Передача обновлений модуля \"А\" (\"Локальная база\"->\"сервер\") ");
  // ... and without a local base the transfer is not queued, the
  // reception is.
  route.local = {};
  jobs = vMakeUpdateJobs(route, {filed(11, "a1l.fst")}, m.view());
  // Stops the test on a wrong count before the jobs are indexed. The two are the reception and the
  // information job.
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0]->getKind(), jkReceiveUpdate);

  // Into an update source: transfers only, no reception, no information field.
  route.target = {5, dsFolderSource, cp("папка")};
  route.source = {1, dsLocalBase, cp("Локальная база")};
  jobs = vMakeUpdateJobs(route, {filed(11, "a1l.fst")}, m.view());
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]->getKind(), jkTransferFiles);
}

// The volume kind gives 0x04, 0x01 or 0x02; range adds 0x08, a list with a path 0x10 and indexes
// 0x40. A whole module adds 0x80 and drops those three: the fourth row asks for all of them and
// still gets 0x84.
TEST(UpdateJobs, ShippingFlagsAndNames) {
  struct Case {
    bool whole;
    vShipVolumes volumes;
    bool range, list;
    const char* listPath;
    bool indexes;
    int32_t flags;
  } cases[] = {
      {false, svUnlimited, true, false, "", true, 0x04 | 0x08 | 0x40},
      {false, svCd, false, true, "/l.vdq", false, 0x01 | 0x10},
      {false, svFloppy, true, true, "", true, 0x02 | 0x08 | 0x40}, // an empty list clears 0x10
      {true, svUnlimited, true, true, "/l.vdq", true, 0x04 | 0x80},
      {true, svCd, false, false, "", false, 0x01 | 0x80},
  };
  for (const Case& c : cases) {
    const int32_t f = vShipFlags(c.whole, c.volumes, c.range, c.list, cp(c.listPath), c.indexes);
    EXPECT_EQ(f, c.flags);
    const int32_t sizes = f & 0x07;
    EXPECT_TRUE(sizes == 1 || sizes == 2 || sizes == 4) << "exactly one volume size";
  }
  vString package, mask;
  // The name takes the first three letters of the database file, then both numbers in two digits:
  // "module10001.mdf" with 3 and 5 gives mod0305. The mask has "?" in place of the volume letter
  // and any extension, so it covers the other volumes of the same shipment.
  vShipNames(cp("/base/box/TO"), cp("C:\\bases\\module10001.mdf"), 3, 5, package, mask);
  EXPECT_EQ(utf8(package), "/base/box/TO\\mod0305l.fst");
  EXPECT_EQ(utf8(mask), "/base/box/TO\\mod0305?.*");
  // The four digits are swapped while the folder and the rest of the name stay; the next line
  // shows that a bare name works too.
  EXPECT_EQ(utf8(vShippedOn(package, 3, 6)), "/base/box/TO\\mod0306l.fst");
  EXPECT_EQ(utf8(vShippedOn(cp("mod0305l.fst"), 12, 31)), "mod1231l.fst");

  // The box itself is accepted with an empty name and a direct subfolder with its own name,
  // whichever slashes are used and with or without one at the end. "/base/boxes/TO" shows that a
  // shared beginning is not enough, and ".." is refused although it stands directly below the box.
  struct Folder {
    const char* folder;
    bool taken;
    const char* name;
  } folders[] = {{"/base/box/TO", true, "TO"},
                 {"/base/box/TO/", true, "TO"},
                 {"/base/box", true, ""},
                 {"\\base\\box\\FROM", true, "FROM"},
                 {"/base/box/TO/deeper", false, ""},
                 {"/base/boxes/TO", false, ""},
                 {"/tmp/TO", false, ""},
                 {"/base/box/..", false, ""},
                 {"", false, ""}};
  for (const Folder& f : folders) {
    // Preset so that the empty name expected for the box itself proves that the function wrote it.
    vString name(cp("unchanged"));
    EXPECT_EQ(vExportNameOf(cp(f.folder), cp("/base/box/"), name), f.taken) << f.folder;
    if (f.taken) {
      EXPECT_EQ(utf8(name), f.name) << f.folder;
    }
  }
}

TEST(UpdateJobs, ShippingJobsAndTheirFollowUps) {
  Modules m;
  vShipOrder order;
  order.flags = 0x04 | 0x08;
  order.folder = cp("/base/box/TO");
  order.exportName = cp("TO");
  order.from = vDateTime(2026, 3, 1);
  order.to = vDateTime(2026, 3, 5);
  order.comment = cp("к");
  order.package = cp("/base/box/TO\\mod0305l.fst");
  order.mask = cp("/base/box/TO\\mod0305?.*");
  order.shippedName = cp("\"А\"");
  order.shippedSource = {1, dsLocalBase, cp("Локальная база")};
  auto jobs = vMakeShipJobs(m.a.get(), order);
  ASSERT_EQ(jobs.size(), 1u) << "no target: only the export";
  EXPECT_EQ(jobs[0]->getKind(), jkShipUpdate);
  const vPrmList& items = *jobs[0]->getList();
  // The positions below are fixed, so a missing item must stop the test here instead of shifting
  // the others.
  ASSERT_EQ(items.getCount(), 8);
  EXPECT_EQ(utf8(jobs[0]->listText(0)), "TO") << "the export writes into its box, by bare name";
  EXPECT_EQ(items.getInt(1), 0x0C);
  // The list holds a signed int; the cast turns it back into the unsigned seconds it is compared
  // with.
  EXPECT_EQ(uint32_t(items.getInt(3)), order.to.getSeconds());
  EXPECT_EQ(utf8(jobs[0]->listText(4)), "") << "no list file";
  EXPECT_EQ(items.getPrm(5)->getType(), vPrm::typeBinary);
  EXPECT_EQ(utf8(jobs[0]->listText(6)), "к");
  EXPECT_EQ(items.getInt(7), 0) << "the empty attachment stream";

  order.target = m.b.get();
  order.targetTitle = cp("\"Б\"");
  order.targetSourceName = cp("сервер");
  jobs = vMakeShipJobs(m.a.get(), order);
  ASSERT_EQ(jobs.size(), 3u);
  // The transfer names the mask, not the package, so that all volumes of the shipment are meant,
  // and starts with the shipped source's id 1. The reception gets the package's bare name, with
  // the 32 that the update test sees under deleteAfter.
  EXPECT_EQ(describe(*jobs[1]), "13[#1,/base/box/TO\\mod0305?.*,]+");
  EXPECT_EQ(describe(*jobs[2]), "0[#32,mod0305l.fst,]+");
  // Both added jobs are marked as depending on the export, which itself is not.
  EXPECT_TRUE(jobs[1]->followsShipment() && jobs[2]->followsShipment());
  EXPECT_FALSE(jobs[0]->followsShipment());
  EXPECT_EQ(utf8(jobs[1]->getCaption()),
            "Передача обновлений модуля \"А\" (\"Локальная база\"->\"сервер\") с 01.03.2026 по "
            "05.03.2026");
  EXPECT_EQ(utf8(jobs[2]->getCaption()), "Обновление модуля \"Б\" с 01.03.2026 по 05.03.2026");

  order.targetLocal = true;
  order.wholeModule = true;
  // 0x04 for the volumes and 0x80 for the whole module, set by hand to agree with wholeModule,
  // since the order takes ready-made flags.
  order.flags = 0x84;
  order.dateText = cp("17.12.2026");
  jobs = vMakeShipJobs(m.a.get(), order);
  ASSERT_EQ(jobs.size(), 2u) << "a local target gets no transfer";
  EXPECT_EQ(jobs[0]->getKind(), jkShipModule);
  EXPECT_EQ(jobs[0]->getList()->getCount(), 4) << "folder, flags, comment, stream";
  // For a whole module the caption speaks of a replacement and shows dateText, although from and
  // to are still set from the earlier order.
  EXPECT_EQ(utf8(jobs[1]->getCaption()), "Замена модуля \"Б\" (актуальность на 17.12.2026)");
}
