// A list file reaches a list window through the main frame as a user's
// "Открыть ..." or a handed-over file does: kind 103's opener takes the
// ".vdq" or ".VDL" path in any letter case, or a descriptor handed over in
// the request.
#include <wx/aui/auibook.h>
#include <wx/menu.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "common/scratch_frame.h"
#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vsystem.h"
#include "lists/marcer_test_util.h"
#include "lists/vsmarcer.h"
#include "lists/vsmarceritem.h"
#include "lists/vsmarcerfiling.h"
#include "lists/vwxfavouritesdlg.h"
#include "lists/vwxlawlistview.h"
#include "foundation/vprm.h"
#include "searchcore/vdocset.h"
#include "shell/vcommandtable.h"
#include "shell/vfileopen.h"
#include "shell/vmessagebox.h"
#include "shell/vworkfolder.h"
#include "shell/vwxcommands.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxsplash.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"

namespace fs = std::filesystem;

namespace {

struct Opener : ::testing::Test {
  static void SetUpTestSuite() {
    ASSERT_TRUE(wxtest::start());
    static bool installed = [] {
      CMainFrame::addInstaller([](CMainFrame& frame) { vInstallDocLists(frame, {}); });
      return true;
    }();
    (void)installed;
  }
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "listopenXXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    scratch = pattern;
    ASSERT_NO_FATAL_FAILURE(shell.open(scratch));
    frame = shell.frame;
  }
  void TearDown() override {
    shell.close();
    std::error_code ec;
    fs::remove_all(scratch, ec);
  }
  CLawListView* lastList() {
    wxAuiNotebook* book = frame->children();
    for (size_t i = book->GetPageCount(); i-- > 0;)
      if (auto* v = dynamic_cast<CLawListView*>(book->GetPage(i))) return v;
    return nullptr;
  }
  size_t lists() {
    size_t n = 0;
    wxAuiNotebook* book = frame->children();
    for (size_t i = 0; i < book->GetPageCount(); ++i)
      if (dynamic_cast<CLawListView*>(book->GetPage(i))) ++n;
    return n;
  }
  std::string writeList(const std::string& name, uint32_t documents) {
    vDocListDescriptor d(nullptr, 9, nullptr);
    d.setModuleId(77);
    vLongSet numbers;
    for (uint32_t i = 0; i < documents; ++i) numbers.add(1000 + i);
    d.setContent(new vDocSet(77, &numbers, -1));
    vStatus status;
    const std::string path = scratch + "/" + name;
    EXPECT_TRUE(vWriteListFile(path, d, status));
    return path;
  }

  std::string scratch;
  wxtest::ScratchFrame shell;
  CMainFrame* frame = nullptr;
  std::vector<std::string>& messages = shell.boxes;
};

} // namespace

TEST_F(Opener, ListFilesOpenFromTheFrameInAnyCase) {
  ASSERT_TRUE(frame->kinds().isRegistered(wkDocList));
  // "Открыть ..." of a list file.
  frame->commands().openFile(writeList("first.vdq", 30), okDocList);
  ASSERT_EQ(lists(), 1u);
  EXPECT_EQ(lastList()->renderer().rowCount(), 30);
  // The module is not connected: said once.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Модуль с идентификатором \"77\" не подключен.");
  // A handed-over file of the older form, in capitals and in mixed case.
  for (const char* name : {"OLD.VDL", "Mixed.VdQ"}) {
    EXPECT_TRUE(frame->openTarget(writeList(name, 5))) << name;
    EXPECT_EQ(lastList()->renderer().rowCount(), 5) << name;
  }
  EXPECT_EQ(lists(), 3u);
  // A file that is no list opens nothing and says so.
  const std::string bad = scratch + "/bad.vdq";
  FILE* f = fopen(bad.c_str(), "wb");
  fwrite("\xff\xff\xff\x7f", 1, 4, f);
  fclose(f);
  messages.clear();
  EXPECT_FALSE(frame->openTarget(bad));
  EXPECT_EQ(lists(), 3u);
  EXPECT_EQ(messages.size(), 1u);
}

TEST_F(Opener, AHandedOverDescriptorOpensAsANewList) {
  auto d = std::make_shared<vDocListDescriptor>(nullptr, 9, nullptr);
  vLongSet numbers;
  numbers.add(1001);
  numbers.add(1002);
  d->setContent(new vDocSet(0, &numbers, -1));
  vOpenRequest request;
  request.kind = wkDocList;
  request.payload = d;
  ASSERT_TRUE(frame->kinds().open(request));
  ASSERT_EQ(lists(), 1u);
  EXPECT_EQ(lastList()->renderer().rowCount(), 2);
  EXPECT_EQ(lastList()->titleText().utf8_string(), "Все документы _ список по запросу");
}

// "Выполнить поиск" of a search window hands over its found documents; the
// list they open as offers its documents to "Добавить в список ..." and
// itself as a list bookmark (the stored form of its list file) to "Сделать
// закладку ...".
TEST_F(Opener, ASearchsFoundDocumentsOpenAsAListThatOffersThem) {
  vFoundDocuments found;
  found.moduleId = 0;
  vLongSet numbers;
  for (int32_t n : {1001, 1002, 1003}) numbers.add(n);
  found.documents = std::make_shared<vDocSet>(0, &numbers, -1);
  found.request = std::make_shared<vPrmList>();
  vOpenRequest request;
  request.kind = wkDocList;
  request.payload = found;
  ASSERT_TRUE(frame->kinds().open(request));
  ASSERT_EQ(lists(), 1u);
  CLawListView* list = lastList();
  EXPECT_EQ(list->renderer().rowCount(), 3);
  // The window keeps a set of its own: the search's may go.
  found.documents.reset();
  ASSERT_EQ(vActiveBookmarkSource(), static_cast<vBookmarkSource*>(list));
  vString name;
  vDocSet all(-1), current(-1), selected(-1);
  ASSERT_TRUE(list->listDocuments(name, all, current, selected));
  EXPECT_EQ(all.count(), 3);
  EXPECT_FALSE(name.isEmpty());
  std::unique_ptr<vsMarcerItem> bookmark = list->makeBookmark();
  ASSERT_NE(bookmark, nullptr);
  EXPECT_EQ(bookmark->kind(), vsMarcerItem::kindList);
  const std::vector<uint8_t> file = vListFileBytes(*list->renderer().descriptor(), false);
  ASSERT_NE(bookmark->getDescriptor(), nullptr);
  EXPECT_EQ(bookmark->getDescriptor()->bytes, std::string(file.begin() + 4, file.end()));
}

// A search window's search goes to the bookmark store's query history
// through the store's sink, which the workstation gives the search windows.
TEST_F(Opener, ASearchsQueryGoesToTheHistoryFolder) {
  marcertest::FakeHost host;
  vIniFile ini;
  vsMarcer store(host, scratch);
  ASSERT_TRUE(store.loadPaths(ini));
  host.runTimers();
  ASSERT_NE(store.history(), nullptr);
  vsMarcer::setInstance(&store);
  auto criteria = std::make_unique<vPrmList>();
  criteria->add(new vPrm(int32_t(-1)));
  vsStoreQueryHistory()(1, 9, std::move(criteria), vString(vToCp1251("Запрос : Указ").c_str()));
  host.runTimers();
  vsMarcer::setInstance(nullptr);
  ASSERT_EQ(store.history()->items().size(), 1u);
  vsMarcerItem& item = *store.history()->items().front();
  EXPECT_EQ(item.kind(), vsMarcerItem::kindQuery);
  ASSERT_NE(item.getDescriptor(), nullptr);
}

// "Новый список" of the file menu opens an empty list of the current module
// in a new window; without a current module it opens nothing.
TEST_F(Opener, NewListOpensAnEmptyListOfTheCurrentModule) {
  const int item = vWindowIdOfCommand(cmNewList);
  wxMenuBar* bar = frame->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(bar->FindItem(item), nullptr);
  frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  EXPECT_TRUE(bar->IsEnabled(item)) << "the list library handles it";
  auto run = [&] {
    wxCommandEvent menu(wxEVT_MENU, item);
    frame->GetEventHandler()->ProcessEvent(menu);
  };
  run();
  EXPECT_EQ(lists(), 0u) << "no current module";
  vDataSource none("", "");
  vInfoModule module(77, &none);
  module.setFlags(0x10000);
  vActiveModules().add(&module);
  vActiveModules().setCurrentById(77);
  run();
  ASSERT_EQ(lists(), 1u);
  CLawListView* list = lastList();
  ASSERT_NE(list->renderer().descriptor(), nullptr);
  EXPECT_EQ(list->renderer().descriptor()->getModuleId(), 77);
  EXPECT_EQ(list->renderer().rowCount(), 0);
  EXPECT_TRUE(messages.empty());
  // The window goes before its module does.
  list->closeList();
  EXPECT_TRUE(wxtest::waitUntil([&] { return lists() == 0; }));
  vActiveModules().remove(&module);
}
