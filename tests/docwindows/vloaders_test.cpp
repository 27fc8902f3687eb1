// The loaders without a window: pictures (one request for two pictures of
// one name, at most four loads at once and the fifth after the 300 ms timer,
// loads of a renderer that goes), the attachment's download (the stored
// file's extension, name, modes and content, programs refused, the progress
// without overflow) and the annotation loader that ends with its answer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "connect/vinfomodulelist.h"
#include "docwindows/vdocservices.h"
#include "docwindows/vloaders.h"
#include "docwindows/vrutownd.h"
#include "docwindows_test_util.h"
#include "foundation/vfilestream.h"
#include "protocol/vsprotocol.h"
#include "samplegen.h"
#include "foundation/vinifile.h"
#include "shell/vbaseview.h"
#include "view/vobject.h"
#include "view/vprofile.h"
#include "view/vviewsettings.h"

using namespace docwindows_test;

namespace {

// A source that keeps the requests and their answer windows; the test
// answers when it wants.
class HeldSource : public vDataSource {
 public:
  HeldSource() : vDataSource("", "") {}
  struct Held {
    uint32_t code;
    std::unique_ptr<vPrmList> list;
    vAnswerTarget* target;
  };
  bool sendRequest(uint32_t code, int32_t, vPrmList* list, vAnswerTarget* target,
                   int32_t) override {
    // The source takes over the list and keeps it, so a test can look at what was asked long after
    // the call. The target is borrowed and is not told anything until answer() runs or a test
    // notifies it directly.
    held.push_back({code, std::unique_ptr<vPrmList>(list), target});
    return true;
  }
  // Plays bytes (in blocks) and the end to request i.
  void answer(size_t i, const std::string& bytes, size_t block = 4096) {
    // Target and code are copied out before the first notification. A notification may make
    // another loader send its own request, and the push_back in sendRequest could then move the
    // elements of held.
    vAnswerTarget* t = held[i].target;
    const uint32_t code = held[i].code;
    // With the default block, 5000 bytes go out as items of 4096 and 904 bytes, followed by the
    // null that ends the answer. Empty bytes give the end alone.
    for (size_t at = 0; at < bytes.size(); at += block) {
      const size_t n = std::min(block, bytes.size() - at);
      void* data = vAlloc(uint32_t(n));
      std::memcpy(data, bytes.data() + at, n);
      vPrm item(data, uint32_t(n));
      t->onNotify(code, &item);
    }
    t->onNotify(code, nullptr);
  }
  int32_t count(uint32_t code) const {
    int32_t n = 0;
    for (const auto& h : held) n += h.code == code;
    return n;
  }
  std::vector<Held> held;
};

class FakeClock : public vLoaderClock {
 public:
  int32_t startTimer(int32_t ms, std::function<void()> tick) override {
    // The number is raised before use, so the first timer is 1 and 0 is not handed out as a timer.
    timers[++last] = {ms, std::move(tick)};
    return last;
  }
  void stopTimer(int32_t id) override { timers.erase(id); }
  // Every running timer whose period has passed ticks once.
  void advance(int32_t ms) {
    // The due ticks are copied before any of them runs, because a tick may stop its own timer, and
    // erasing from the map during the walk would break the iteration. Time is not summed between
    // calls: a 300 ms timer ticks on advance(300), but not on two calls of advance(150).
    std::vector<std::function<void()>> due;
    for (auto& [id, t] : timers)
      if (t.first <= ms) due.push_back(t.second);
    for (auto& f : due) f();
  }
  std::map<int32_t, std::pair<int32_t, std::function<void()>>> timers;
  int32_t last = 0;
};

std::string jpeg(int32_t w, int32_t h) {
  std::string out;
  EXPECT_TRUE(vsMakeSampleJpeg(7, w, h, out));
  return out;
}

class Loaders : public ::testing::Test {
 protected:
  void SetUp() override {
    // The module's number is 7, so sources such as /7/1.jpg lead to it and its requests end up in
    // the held source. Any other module number finds nothing active.
    module = std::make_unique<vInfoModule>(7, &source);
    module->setFlags(uint32_t(vsRightRead | vsRightAttach));
    module->setSession(vRemoteSessionMarker());
    vActiveModules().add(module.get());
    vSetLoaderClock(&clock);
  }
  void TearDown() override {
    // The elements go first, while clock and module are still in place: an element destroyed in
    // mid-load ends its load, which may still have business with either of them.
    elements.clear();
    vSetLoaderClock(nullptr);
    vActiveModules().remove(module.get());
  }
  vPictureElement* picture(const char* source) {
    // The vector holds pointers, so the element returned here keeps its address when more pictures
    // are added. The fixture owns it, and erasing it from the vector is how a test destroys it.
    elements.push_back(std::make_unique<vPictureElement>(source));
    return elements.back().get();
  }
  HeldSource source;
  std::unique_ptr<vInfoModule> module;
  FakeClock clock;
  std::vector<std::unique_ptr<vPictureElement>> elements;
};

} // namespace

TEST_F(Loaders, TwoPicturesOfOneNameMakeOneRequestAndBothShowIt) {
  vPictureElement* a = picture("/7/1.jpg");
  vPictureElement* b = picture("/7/1.jpg");
  CPictureLoadDlg::startFor(nullptr, a);
  CPictureLoadDlg::startFor(nullptr, b);
  // The second loader finds the first one busy with the same name and waits for it. It still
  // counts as live, which is why two loaders stand against one request.
  ASSERT_EQ(source.count(RQ_GETIMAGE), 1);
  EXPECT_STREQ(source.held[0].list->getText(0), "1.jpg");
  EXPECT_EQ(CPictureLoadDlg::liveCount(), 2);
  // The small blocks make the data arrive in pieces of at most 512 bytes, and both elements must
  // have the whole picture at the end.
  source.answer(0, jpeg(48, 32), 512);
  for (vPictureElement* e : {a, b}) {
    EXPECT_TRUE(e->isLoaded());
    EXPECT_EQ(e->getPicture().getWidth(), 48);
    EXPECT_EQ(e->getPicture().getHeight(), 32);
    EXPECT_FALSE(e->isMissing());
  }
  EXPECT_EQ(CPictureLoadDlg::liveCount(), 0);
  EXPECT_EQ(CPictureLoadDlg::runningCount(), 0);
}

TEST_F(Loaders, FifthPictureWaitsOnTheTimerUntilOneOfTheFourEnds) {
  std::vector<vPictureElement*> p;
  // Five different names, so that no loader can share the request of another and the limit of four
  // is what holds the last one back.
  for (int i = 1; i <= 5; ++i) p.push_back(picture(("/7/" + std::to_string(i) + ".jpg").c_str()));
  for (auto* e : p) CPictureLoadDlg::startFor(nullptr, e);
  EXPECT_EQ(source.count(RQ_GETIMAGE), 4);
  ASSERT_EQ(clock.timers.size(), 1u);
  EXPECT_EQ(clock.timers.begin()->second.first, 300);
  // Still four running: the tick changes nothing.
  clock.advance(300);
  EXPECT_EQ(source.count(RQ_GETIMAGE), 4);
  // The end of a load frees a place but does not start the waiting loader by itself. The count
  // stays at 4 until the next tick sees three running and sends the fifth request.
  source.answer(2, jpeg(16, 16));
  EXPECT_EQ(source.count(RQ_GETIMAGE), 4);
  clock.advance(300);
  ASSERT_EQ(source.count(RQ_GETIMAGE), 5);
  EXPECT_STREQ(source.held[4].list->getText(0), "5.jpg");
  // Once the fifth has started nothing waits any more, and its timer must be stopped rather than
  // tick on.
  EXPECT_TRUE(clock.timers.empty());
  // Index 2 was answered above. Index 4 is the request the timer sent.
  for (size_t i : {0u, 1u, 3u, 4u}) source.answer(i, jpeg(16, 16));
  EXPECT_EQ(CPictureLoadDlg::liveCount(), 0);
  for (auto* e : p) EXPECT_TRUE(e->isLoaded());
}

TEST_F(Loaders, PictureOfAnInactiveModuleIsReleasedWithoutARequest) {
  // Module 9 is not among the active ones, so there is nobody to ask: the loader ends within
  // startFor and the picture is marked missing at once.
  vPictureElement* e = picture("/9/1.jpg");
  CPictureLoadDlg::startFor(nullptr, e);
  EXPECT_EQ(source.count(RQ_GETIMAGE), 0);
  EXPECT_EQ(CPictureLoadDlg::liveCount(), 0);
  EXPECT_TRUE(e->isMissing());
}

TEST_F(Loaders, RendererThatGoesEndsItsLoadsAndTheWaitingOneFetchesItself) {
  FakePane pane;
  auto d = std::make_unique<vViewDescriptor>(module.get(), uint8_t(vkDocText), nullptr);
  // A renderer of the pane, and a second one elsewhere that shares its load.
  struct Plain : vDescriptorRenderer {
    using vDescriptorRenderer::vDescriptorRenderer;
    void onAnswerItem(const vPrm*) override {}
  };
  // The first renderer is on the heap so that it can be destroyed in the middle of the load, while
  // the second one outlives the test's steps.
  auto first = std::make_unique<Plain>(&pane, d.get());
  Plain second(&pane, d.get());
  vPictureElement* a = picture("/7/3.jpg");
  vPictureElement* b = picture("/7/3.jpg");
  CPictureLoadDlg::startFor(first.get(), a);
  CPictureLoadDlg::startFor(&second, b);
  ASSERT_EQ(source.count(RQ_GETIMAGE), 1);
  first.reset();
  // The loader that waited on the gone one asks for the picture itself.
  ASSERT_EQ(source.count(RQ_GETIMAGE), 2);
  EXPECT_EQ(CPictureLoadDlg::liveCount(), 1);
  // Index 1 is the request the second loader sent for itself. Request 0 belongs to the abandoned
  // loader and cannot fill this picture any more.
  source.answer(1, jpeg(20, 10));
  EXPECT_EQ(b->getPicture().getWidth(), 20);
  EXPECT_EQ(CPictureLoadDlg::liveCount(), 0);
  // The first request's late end reaches the abandoned loader, which goes.
  source.held[0].target->onNotify(RQ_GETIMAGE, nullptr);
}

TEST_F(Loaders, AnElementThatGoesMidLoadLetsItsLoadGoAndTheSharerFetches) {
  vPictureElement* a = picture("/7/5.jpg");
  vPictureElement* b = picture("/7/5.jpg");
  CPictureLoadDlg::startFor(nullptr, a);
  CPictureLoadDlg::startFor(nullptr, b);
  ASSERT_EQ(source.count(RQ_GETIMAGE), 1);
  // The paragraph that held the first is deleted while its data comes.
  elements.erase(elements.begin());
  // Destroying the element ends its load, and the loader that waited on it must not wait for an
  // answer that will not be passed on. It sends a request of its own, which becomes index 1.
  ASSERT_EQ(source.count(RQ_GETIMAGE), 2) << "the sharer asks for itself";
  source.answer(1, jpeg(24, 12));
  EXPECT_EQ(b->getPicture().getWidth(), 24);
  // The first request's bytes and end reach only the abandoned load.
  source.answer(0, jpeg(8, 8));
  // The late 8 by 8 picture has nowhere to go: the abandoned load takes it up to its end, and no
  // loader is left live or running.
  EXPECT_EQ(CPictureLoadDlg::liveCount(), 0);
  EXPECT_EQ(CPictureLoadDlg::runningCount(), 0);
}

namespace {

struct CountingHost : vViewHost {
  vFakeDraw dc;
  // Counts the redraws asked for, so that the test can see that arriving data leads to drawing
  // without a real window.
  int32_t invalidations = 0;
  vSize clientSize() override { return {500, 300}; }
  vDrawContext* measureContext() override { return &dc; }
  void invalidate(const vRect*, bool) override { ++invalidations; }
  void scrollWindow(int32_t, int32_t) override {}
  void setScrollBar(bool, int32_t, int32_t, int32_t) override {}
  void setCaret(const vRect*) override {}
  bool hasFocus() override { return false; }
  void setFocus() override {}
  void captureMouse(bool) override {}
  void setCursor(int32_t) override {}
  void setTip(const char*, const vRect*) override {}
};

// A base view page's document with two module pictures of no given size and
// one of a module that is not active.
const char* kPage =
    "<!><HTML><BODY><P>a<IMG SRC=\"/7/Plan.JPG\">b<IMG SRC=\"/7/seal.jpg\"></P>"
    "<P><IMG SRC=\"/9/x.jpg\"></P></BODY></HTML>";

} // namespace

TEST_F(Loaders, ABaseViewShowsItsModulePicturesAsTheyArrive) {
  // An empty profile gives the settings nothing to read, so the view does not depend on the
  // settings of the machine the test runs on.
  vMemStream empty{0, 64};
  vIniFile ini{&empty};
  vIniProfile profile{ini};
  vViewSettings settings;
  settings.load(profile, true);
  // The settings are reached through a global pointer. It is pointed at the local object for this
  // test and put back at the end, since the local one goes with the function.
  vViewSettings* saved = theViewSettings;
  theViewSettings = &settings;
  const vBaseViewPictureFetch fetch = [](vView* v, vPictureElement* e) {
    return CPictureLoadDlg::startForView(v, e);
  };

  for (bool closeEarly : {false, true}) {
    SCOPED_TRACE(closeEarly ? "page closed mid-load" : "loads end");
    // The requests of the pass before are dropped, so indexes 0 and 1 mean this pass's two
    // pictures again.
    source.held.clear();
    CountingHost host;
    auto view = std::make_unique<CBaseView>(&host, fetch);
    vMemStream in(4096, 4096);
    in.writeBlock(kPage, uint32_t(std::strlen(kPage)));
    in.seek(0);
    ASSERT_EQ(view->readDocument(&in), 2);
    view->relayoutAll(true);
    // Three pictures make two requests, as the one of module 9 has no active module to ask.
    ASSERT_EQ(source.count(RQ_GETIMAGE), 2);
    // The page says Plan.JPG and the request says plan.jpg: the name is sent in lower case.
    EXPECT_STREQ(source.held[0].list->getText(0), "plan.jpg");
    std::vector<vPictureElement*> pictures;
    // Walks the page's two paragraphs in order, which gives Plan.JPG and seal.jpg from the first
    // and x.jpg from the second.
    for (int32_t i = 0; i < 2; ++i)
      for (vElement* e = view->paragraphAt(i)->nextPicture(nullptr); e;
           e = view->paragraphAt(i)->nextPicture(e))
        pictures.push_back(static_cast<vPictureElement*>(e));
    ASSERT_EQ(pictures.size(), 3u);
    EXPECT_FALSE(pictures[0]->isMissing()) << "pending, not a black box";
    EXPECT_TRUE(pictures[2]->isMissing()) << "no such module: missing at once";

    // Closing the page destroys the elements while both requests are open. The answers played
    // afterwards must run to their end without reaching for an element.
    if (closeEarly) {
      view.reset();
      EXPECT_EQ(CPictureLoadDlg::liveCount(), 0) << "both let go of their elements";
      source.answer(0, jpeg(40, 30), 256);
      source.answer(1, jpeg(10, 10));
      EXPECT_EQ(CPictureLoadDlg::liveCount(), 0);
      continue;
    }
    // Both values are taken before any data comes, because the checks below compare against the
    // page laid out with empty pictures.
    const int32_t before = host.invalidations;
    const int32_t height = view->documentSize().height;
    source.answer(0, jpeg(40, 30), 256);
    EXPECT_GT(host.invalidations, before) << "drawn as the data comes";
    EXPECT_EQ(pictures[0]->getPicture().getWidth(), 40);
    // The frame adds 4 in each direction, so a picture of 40 by 30 takes 44 by 34 on the page.
    EXPECT_EQ(pictures[0]->getWidth(), 44) << "its own size with the frame";
    EXPECT_EQ(pictures[0]->getHeight(), 34);
    EXPECT_GT(view->documentSize().height, height) << "laid out again";
    source.answer(1, jpeg(10, 10));
    EXPECT_FALSE(pictures[1]->isMissing());
    EXPECT_EQ(CPictureLoadDlg::liveCount(), 0);
  }
  theViewSettings = saved;
}

// ------------------------------------------------------------ downloads

TEST(Downloads, ExtensionOfTheStoredFile) {
  // A closing .BODY goes first, in any case of letters, and what follows the last dot of the name
  // is the extension: report.doc.BODY gives doc, and only.BODY has no dot left. A dot in a folder
  // name does not count. An extension with a character such as a hyphen, or of 11 letters, is
  // dropped whole, while 10 letters still pass.
  const struct {
    const char* path;
    const char* ext;
  } cases[] = {{"report.doc.BODY", "doc"}, {"a.txt", "txt"},
               {"x.TXT.body", "TXT"},      {"noext", ""},
               {"dir.d/file", ""},         {"a.b-c", ""},
               {"a.abcdefghijk", ""},      {"a.abcdefghij", "abcdefghij"},
               {"only.BODY", ""}};
  for (const auto& c : cases) EXPECT_STREQ(vDownloadExtension(c.path).c_str(), c.ext) << c.path;
}

TEST(Downloads, ProgramsAndScriptsAreRecognisedByContentAndName) {
  // Either sign is enough. The ELF mark or a #! at the start makes notes.txt runnable, and the
  // names run.sh or x.AppImage are runnable with harmless content. The ELF literal is split after
  // \x7f because E is a hex digit and would be read as part of the escape.
  const struct {
    const char* name;
    const char* start;
    bool runnable;
  } cases[] = {{"notes.txt",
                "\x7f"
                "ELF\x02",
                true},
               {"notes.txt", "#!/bin/sh", true},
               {"run.sh", "echo", true},
               {"app.desktop", "[Desktop", true},
               {"x.AppImage", "abc", true},
               {"lib.jar", "PK", true},
               {"setup.exe", "MZ", true},
               {"notes.txt", "plain text", false},
               {"report.doc", "\xd0\xcf\x11\xe0", false}};
  for (const auto& c : cases)
    EXPECT_EQ(vIsRunnableFile(c.name, c.start, uint32_t(std::strlen(c.start))), c.runnable)
        << c.name << " " << c.start;
}

TEST(Downloads, ProgressIsSixtyFourBitAndNoneWithoutACount) {
  EXPECT_EQ(vDownloadProgress(0, 0), -1);
  EXPECT_EQ(vDownloadProgress(4096, 0), -1);
  // The total is counted in blocks of 4096 bytes, so 2048 bytes of one block are 50 percent.
  EXPECT_EQ(vDownloadProgress(2048, 1), 50);
  // 40 MB of 10,000 blocks: × 100 overflows 32 bits.
  EXPECT_EQ(vDownloadProgress(int64_t(40) << 20, 10240), 100);
  // 30 MB times 100 is 3,145,728,000, past the 2,147,483,647 of a signed 32-bit number. Divided by
  // 10240 blocks of 4096 bytes it gives 75.
  EXPECT_EQ(vDownloadProgress(int64_t(30) << 20, 10240), 75);
}

TEST(Downloads, FileIsPrivateExclusiveAndNeverExecutable) {
  const vString folder = vDownloadFolder();
  ASSERT_FALSE(folder.isEmpty());
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // The folder is open to its owner alone, so other users cannot list or reach the downloads in
  // it.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (bool readOnly : {true, false}) {
    vMemStream data;
    data.writeBlock("content", 7);
    const vString path = vWriteDownload(folder.c_str(), "doc", &data, readOnly);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(std::filesystem::path(path.c_str()).extension(), ".doc");
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The exact mode is compared: 0400 for a read-only download, 0600 otherwise, with no execute
    // bit in either case.
    EXPECT_EQ(st.st_mode & 0777, readOnly ? 0400u : 0600u);
    std::ifstream in(path.c_str(), std::ios::binary);
    std::string back((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(back, "content");
    // A file of mode 0400 can be removed because deleting needs write permission on the folder,
    // not on the file.
    std::filesystem::remove(path.c_str());
  }
  // Two downloads of one extension never share a name.
  vMemStream a, b;
  const vString p1 = vWriteDownload(folder.c_str(), "txt", &a, true);
  const vString p2 = vWriteDownload(folder.c_str(), "txt", &b, true);
  EXPECT_NE(std::string(p1.c_str()), std::string(p2.c_str()));
  std::filesystem::remove(p1.c_str());
  std::filesystem::remove(p2.c_str());
}

// Run in a process of its own by the next test: makes one download and
// writes its folder and file to the report file, then the process ends.
TEST(Downloads, DISABLED_OneDownloadInAProcessOfItsOwn) {
  // The variable names the report file. Without it the test skips itself, so a run that includes
  // disabled tests does not leave a stray download.
  const char* report = std::getenv("VLAW_DOWNLOAD_REPORT");
  if (!report) {
    GTEST_SKIP() << "only as a helper";
  }
  vMemStream data;
  data.writeBlock("content", 7);
  const vString folder = vDownloadFolder();
  const vString path = vWriteDownload(folder.c_str(), "pdf", &data, true);
  std::ofstream(report) << folder.c_str() << "\n" << path.c_str() << "\n";
}

TEST(Downloads, ThePrivateFolderGoesWhenTheProgramEnds) {
  // The process number in the name keeps test programs running at the same time from writing to
  // one report.
  const std::string report = (std::filesystem::temp_directory_path() /
                              ("vlaw-download-report-" + std::to_string(getpid())))
                                 .string();
  // The link leads to the running test program itself, which is started again with a filter for
  // the helper alone. The folder is removed at the end of a process, so the check has to be made
  // from outside it.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = "VLAW_DOWNLOAD_REPORT='" + report + "' '" + self +
                              "' --gtest_also_run_disabled_tests "
                              "--gtest_filter=Downloads.DISABLED_OneDownloadInAProcessOfItsOwn "
                              ">/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(report);
  std::string folder, file;
  std::getline(in, folder);
  std::getline(in, file);
  std::filesystem::remove(report);
  ASSERT_FALSE(folder.empty());
  // Finding the folder at position 0 means that the path starts with it, so the file did lie
  // inside the private folder.
  ASSERT_EQ(file.rfind(folder + "/", 0), 0u) << file;
  EXPECT_EQ(file.substr(file.size() - 4), ".pdf");
  EXPECT_FALSE(std::filesystem::exists(file)) << "the read-only download goes too";
  EXPECT_FALSE(std::filesystem::exists(folder));
}

namespace {

class Port : public vFileLoadPort {
 public:
  // The texts come in code page 1251 and are kept as UTF-8, so that tests can compare them with
  // their literals.
  void setText(const vString& t) override { texts.push_back(vFromCp1251(t.c_str())); }
  void setProgress(int32_t p) override { progress.push_back(p); }
  bool ask(const vString& t) override {
    questions.push_back(vFromCp1251(t.c_str()));
    return answer;
  }
  std::vector<std::string> texts, questions;
  std::vector<int32_t> progress;
  // The reply to every question of the load. It is read when the answer ends, so a test sets it
  // before playing the bytes.
  bool answer = false;
};

std::vector<std::string>& launched() {
  // Static, so that the launchFile functions can reach it without capturing anything. It outlives
  // a test, and those who use it clear it first.
  static std::vector<std::string> list;
  return list;
}

} // namespace

TEST_F(Loaders, AttachmentIsStoredUnderItsInnerExtensionAndAskedBeforeOpening) {
  // Stands in for opening a file: it notes the path and reports success, so nothing is started. It
  // is taken out again at the end, as the environment is shared by the tests.
  vViewEnv().launchFile = [](const char* p) {
    launched().push_back(p);
    return true;
  };
  launched().clear();
  vAttachElement element("/7/report.doc.BODY", nullptr, 0);
  element.setSourceId(1234);
  Port port;
  vFileLoad load(nullptr, &element, &port);
  bool finished = false;
  load.onFinished = [&] { finished = true; };
  ASSERT_TRUE(load.start());
  ASSERT_EQ(source.count(RQ_GETATTACHMENT), 1);
  EXPECT_STREQ(source.held[0].list->getText(0), "report.doc.BODY");
  EXPECT_EQ(source.held[0].list->getInt(1), 1234);
  ASSERT_FALSE(port.texts.empty());
  EXPECT_EQ(port.texts[0], "Идет загрузка файла report.doc.BODY");
  // 10000 bytes go out as blocks of 4096, 4096 and 1808, and the size of the stored file shows
  // that none was lost or repeated.
  std::string bytes(10000, 'x');
  port.answer = true;
  source.answer(0, bytes);
  EXPECT_TRUE(finished);
  // The .BODY ending is dropped, so the file is stored as .doc and can be opened by the program
  // for that type.
  const std::string path = load.downloadedPath().c_str();
  EXPECT_EQ(std::filesystem::path(path).extension(), ".doc");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0400u);
  EXPECT_EQ(std::filesystem::file_size(path), bytes.size());
  ASSERT_EQ(port.questions.size(), 1u);
  EXPECT_NE(port.questions[0].find("report.doc.BODY"), std::string::npos);
  // Opened as the element's private copy, itself read-only.
  ASSERT_EQ(launched().size(), 1u);
  EXPECT_NE(launched()[0], path);
  ASSERT_EQ(::stat(launched()[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0400u);
  EXPECT_EQ(port.texts.back(), "Запуск файла report.doc.BODY");
  // The opened copy lies in a folder of its own, which is removed together with it.
  std::filesystem::remove_all(std::filesystem::path(launched()[0]).parent_path());
  vViewEnv().launchFile = nullptr;
}

TEST_F(Loaders, ProgramIsNeverOpenedOnlyOfferedForSaving) {
  vViewEnv().launchFile = [](const char* p) {
    launched().push_back(p);
    return true;
  };
  launched().clear();
  vAttachElement element("/7/tool.txt", nullptr, 0);
  Port port;
  vFileLoad load(nullptr, &element, &port);
  ASSERT_TRUE(load.start());
  port.answer = false;
  // The name says text, but the bytes begin with the ELF mark, so the content decides here. The
  // 100 zero bytes are added by count, since a plain literal would end at the first of them.
  source.answer(0, std::string("\x7f"
                               "ELF\x02\x01\x01",
                               7) +
                       std::string(100, '\0'));
  EXPECT_TRUE(load.isFinished());
  EXPECT_TRUE(launched().empty());
  // The question asked is the one that names a program or script. Declining it ends the load with
  // nothing launched, and the stored file has no execute bit.
  ASSERT_EQ(port.questions.size(), 1u);
  EXPECT_NE(port.questions[0].find("программа или сценарий"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(load.downloadedPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0u);
  vViewEnv().launchFile = nullptr;
}

TEST_F(Loaders, AttachmentWithoutTheRightFinishesAtOnceWithoutARequest) {
  // Takes the attach right away from the fixture's module. The load must then fail in start(),
  // count as finished and leave no loader on the element, or a later click would find it busy.
  module->setFlags(uint32_t(vsRightRead));
  vAttachElement element("/7/a.txt", nullptr, 0);
  Port port;
  vFileLoad load(nullptr, &element, &port);
  EXPECT_FALSE(load.start());
  EXPECT_TRUE(load.isFinished());
  EXPECT_EQ(source.count(RQ_GETATTACHMENT), 0);
  EXPECT_FALSE(element.hasLoaderWindow());
}

namespace {
std::string& savedTo() {
  static std::string path;
  return path;
}
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
} // namespace

TEST_F(Loaders, SaveAsFetchesAStoredInsertAnewAndSavesAnUnstoredOneFromItsFile) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vlaw-saveas";
  std::filesystem::create_directories(dir);
  savedTo() = (dir / "saved.txt").string();
  // Stands in for the save dialog and gives the prepared path as the user's choice.
  vViewEnv().askSavePath = [](const char*, vString& out) {
    out.assign(savedTo().c_str());
    return true;
  };
  std::ofstream(dir / "stale.txt") << "stale copy";
  std::ofstream(dir / "mine.txt") << "the user's own file";
  FakePane pane;
  auto d = std::make_unique<vViewDescriptor>(module.get(), uint8_t(vkDocText), nullptr);
  struct Plain : vDescriptorRenderer {
    using vDescriptorRenderer::vDescriptorRenderer;
    void onAnswerItem(const vPrm*) override {}
  } renderer(&pane, d.get());

  // A stored insert: its old local copy is forgotten, the module's bytes
  // are fetched and saved; a later click opens it again.
  vAttachElement stored("/7/a.txt", nullptr, 0);
  // The local copy has other text than the answer below, so the saved file shows which of the two
  // was used.
  stored.setSource((dir / "stale.txt").c_str(), false);
  ASSERT_TRUE(vSaveAttachmentAs(&renderer, &stored));
  ASSERT_EQ(source.count(RQ_GETATTACHMENT), 1);
  // The first load still holds the element, so a second one is refused without another request.
  EXPECT_FALSE(vSaveAttachmentAs(&renderer, &stored)) << "one load at a time";
  source.answer(0, "fresh bytes");
  EXPECT_EQ(fileText(savedTo()), "fresh bytes");
  // Save mode and the loader must both be cleared at the end, or the next click on the insert
  // would save again or be refused.
  EXPECT_FALSE(stored.isSaveMode());
  EXPECT_FALSE(stored.hasLoaderWindow());

  // An insert not stored yet has no other copy than its file: saved from
  // it, nothing asked of the module, the file kept.
  vAttachElement mine((dir / "mine.txt").c_str(), nullptr, 0, true);
  mine.setSource((dir / "mine.txt").c_str(), false);
  ASSERT_TRUE(vSaveAttachmentAs(&renderer, &mine));
  // Still the one request of the stored insert: this one was copied straight from its file.
  EXPECT_EQ(source.count(RQ_GETATTACHMENT), 1);
  EXPECT_EQ(fileText(savedTo()), "the user's own file");
  EXPECT_STREQ(mine.getFilePath().c_str(), (dir / "mine.txt").c_str());
  EXPECT_FALSE(mine.isSaveMode());

  // A local file that came with a received document is never offered.
  vAttachElement received((dir / "mine.txt").c_str(), nullptr, 0);
  EXPECT_FALSE(vSaveAttachmentAs(&renderer, &received));
  vViewEnv().askSavePath = nullptr;
  std::filesystem::remove_all(dir);
}

// ------------------------------------------------------------ annotation

namespace {
class AnalysisPort : public vDocWindowPort {
 public:
  int32_t messageBox(const char*, uint32_t) override { return 0; }
  bool openWindow(std::unique_ptr<vViewDescriptor>) override { return false; }
  void closeFrame() override {}
  vDocPane* makePane(int32_t) override { return nullptr; }
  // The list is passed by reference and kept as a copy, so that it can be read after the loader
  // has gone.
  void showAnalysis(const vAnalysisList& list) override { shown.push_back(list); }
  std::vector<vAnalysisList> shown;
};
} // namespace

TEST_F(Loaders, AnnotationLoaderEndsWithItsAnswerWithOrWithoutItems) {
  AnalysisPort port;
  CrutoWnd window(port);
  CAnnotationLoadDlg::startFor(&window, 7, 1000);
  CAnnotationLoadDlg::startFor(&window, 7, 1001);
  ASSERT_EQ(source.count(RQ_GETANNOTATION), 2);
  EXPECT_EQ(source.held[0].list->getInt(0), 1000);
  EXPECT_EQ(CAnnotationLoadDlg::liveCount(), 2);
  // No items: the loader goes all the same.
  source.held[1].target->onNotify(RQ_GETANNOTATION, nullptr);
  EXPECT_EQ(CAnnotationLoadDlg::liveCount(), 1);
  vPrm title(cp("Аннотация").c_str()), text(cp("Текст").c_str());
  vPrm block(vAlloc(3), 3);
  std::memcpy(block.getData(), "abc", 3);
  vAnswerTarget* t = source.held[0].target;
  // The items are played by hand, as answer() would send blocks and no texts.
  t->onNotify(RQ_GETANNOTATION, &title);
  t->onNotify(RQ_GETANNOTATION, &text);
  t->onNotify(RQ_GETANNOTATION, &block);
  t->onNotify(RQ_GETANNOTATION, nullptr);
  EXPECT_EQ(CAnnotationLoadDlg::liveCount(), 0);
  ASSERT_EQ(port.shown.size(), 1u);
  EXPECT_EQ(vFromCp1251(port.shown[0].title.c_str()), "Аннотация");
  // The first text becomes the title, and the block's three bytes arrive unchanged as item 5 of
  // the seven shown. The loader that ended empty added no list of its own.
  ASSERT_EQ(port.shown[0].items.size(), 7u);
  EXPECT_EQ(port.shown[0].items[2].command, 6900);
  EXPECT_EQ(port.shown[0].items[5].block, "abc");
}
