// The document list window under a virtual display, driven as a user would
// in the us and ru keyboard layouts: Insert, Space, Shift+click, Ctrl+A,
// Del, Ctrl+C, Ctrl+V, Enter, Shift+F10 and Esc. The list's module answers
// from a script as the service would (rows by position).
#include "lists/vwxlawlistview.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/print.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <map>
#include <memory>
#include <string>

#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "foundation/vcodepage.h"
#include "connect/vinfomodulelist.h"
#include "docwindows/vdoclinks.h"
#include "docwindows/vloaders.h"
#include "docwindows/vdocservices.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vwxdocwindow.h"
#include "lists/vdoclistdescriptor.h"
#include "lists/vlistclipboard.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vsearchscope.h"
#include "searchforms/vsearchcriterion.h"
#include "searchforms/vsearchquery.h"
#include "shell/vcommandtable.h"
#include "shell/vmessagebox.h"
#include "shell/window/wxapp_once.h"
#include "common/wxlayout.h"
#include "shell/window/wxwait.h"
#include "storage/vscard.h"
#include "view/vobject.h"

namespace {

// Answers request 10 at once: the rows of the window it asks for.
class RowsSource : public vDataSource {
 public:
  RowsSource() : vDataSource("", "") {}
  bool sendRequest(uint32_t code, int32_t, vPrmList* list, vAnswerTarget* target,
                   int32_t) override {
    std::unique_ptr<vPrmList> owned(list);
    ++requests;
    codes.push_back(code);
    if (code == 27) marks.push_back({list->getInt(0), list->getInt(1)});
    if (code == 9 && !portions.empty()) {
      // A search: the scope (more documents after this portion or not) and
      // the next portion of found documents, relevance falling by one.
      vSearchScope scope;
      vMemStream* in = list->getPrm(0)->openStream();
      scope.get(in);
      in->release();
      scopes.push_back(scope.limit);
      const std::vector<int32_t> docs = portions.front();
      portions.erase(portions.begin());
      scope.flag = portions.empty() ? 0 : 1;
      vPrm scopeItem(static_cast<vStatus&>(scope));
      target->onNotify(code, &scopeItem);
      vDocSet set(0);
      int32_t relevance = scope.limit;
      for (int32_t d : docs) {
        set.add(7, d);
        set.getRanked().add(new vRankedDoc(7, d, relevance--));
      }
      vPrm setItem(static_cast<vStatus&>(set));
      target->onNotify(code, &setItem);
    }
    if (code == 10) {
      int32_t start = list->getInt(2), n = list->getInt(1);
      if (list->getInt(0) != 2) {
        if (start < n) {
          n = start + 1;
          start = 0;
        } else {
          start = start + 1 - n;
        }
      }
      vDocSet set(-1);
      vPrm* setItem = list->getPrm(3);
      vMemStream* s = setItem->openStream();
      set.get(s);
      s->release();
      for (int32_t i = start; i < start + n && i < set.count(); ++i) {
        int32_t moduleId = 0;
        const int32_t doc = set.at(i, &moduleId);
        vsDocInfo info;
        info.requester = i;
        info.docNo = uint32_t(doc);
        info.moduleId = moduleId;
        info.length = 2048;
        info.name.format("Document %d", int(doc));
        info.setMember(5, true);
        if (auto a = attachments.find(i); a != attachments.end())
          info.attachments.assign(a->second.c_str());
        vPrm item(info);
        target->onNotify(code, &item);
      }
    }
    target->onNotify(code, nullptr);
    return true;
  }
  int requests = 0;
  // The attachment texts of rows by index.
  std::map<int32_t, std::string> attachments;
  std::vector<uint32_t> codes;
  std::vector<std::pair<int32_t, int32_t>> marks;
  // The portions request 9 answers in turn, and the relevance bounds asked.
  std::vector<std::vector<int32_t>> portions;
  std::vector<int32_t> scopes;
};

struct ListWindow : ::testing::Test {
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }
  void SetUp() override {
    module = std::make_unique<vInfoModule>(7, &source);
    module->setFlags(0x10000u);
    module->setSession(vRemoteSessionMarker());
    boxes->show = [this](const char* text, uint32_t) {
      questions.push_back(vFromCp1251(text));
      return int32_t(vIdYes);
    };
    // A search list whose search asked for two words in the text.
    auto* params = new vPrmList;
    vWordListCondition words(1, 4);
    words.addWord("alpha");
    words.addWord("beta");
    params->add(new vPrm(words));
    params->add(new vPrm(int32_t(-1)));
    auto d = std::make_unique<vDocListDescriptor>(module.get(), 9, params);
    vLongSet numbers;
    for (uint32_t i = 0; i < 120; ++i) numbers.add(1000 + i);
    d->setContent(new vDocSet(7, &numbers, -1));
    auto doc = std::make_unique<CLawListDoc>();
    doc->takeDescriptor(std::move(d));
    frame = new wxFrame(nullptr, wxID_ANY, "list", wxPoint(30, 30), wxSize(500, 400));
    vListWindowServices services;
    services.boxes = boxes;
    services.offerLink = [this](const vString& key, int32_t type) {
      offeredLinks.emplace_back(key.c_str(), type);
      return true;
    };
    view = new CLawListView(frame, std::move(doc), services);
    view->opener = [this](const vOpenRequest& r) {
      opened = {r.moduleId, r.documentNumber};
      openedKind = r.kind;
      if (auto* criteria = std::any_cast<std::shared_ptr<vPrmList>>(&r.payload))
        handedCriteria = *criteria;
      if (auto* box = std::any_cast<vDescriptorBox>(&r.payload); box && *box)
        openedDescriptor = std::move(**box);
      return true;
    };
    view->popup = [this](wxMenu& menu, const wxPoint& at) {
      menuAt = at;
      menuItems = int(menu.GetMenuItemCount());
    };
    wxtest::showActive(frame);
    ASSERT_TRUE(wxtest::waitUntil([&] { return view->IsShownOnScreen(); }));
    view->SetFocus();
    ASSERT_TRUE(wxtest::waitUntil([&] { return view->renderer().loadedCount() >= 20; }));
    ASSERT_TRUE(wxtest::waitUntil([&] { return view->HasFocus(); }));
  }
  void TearDown() override {
    if (frame) frame->Destroy();
    wxtest::waitUntil([] { return false; }, 100);
    module.reset();
    wxtest::setLayout("us");
  }
  CLawListRenderer& list() { return view->renderer(); }
  // A Ctrl chord on a letter's key in the layout.
  void ctrl(char latin, const char* layout) {
    if (std::string(layout) == "ru") {
      static const std::map<char, const char*> cyrillic = {
          {'a', "Cyrillic_ef"}, {'c', "Cyrillic_es"}, {'v', "Cyrillic_em"}, {'t', "Cyrillic_ie"}};
      const std::string command = std::string("xdotool key ctrl+") + cyrillic.at(latin);
      ASSERT_EQ(0, std::system(command.c_str()));
    } else {
      sim.Char(latin, wxMOD_CONTROL);
    }
  }
  void settle() {
    wxtest::waitUntil([] { return false; }, 150);
  }

  RowsSource source;
  std::unique_ptr<vInfoModule> module;
  wxFrame* frame = nullptr;
  CLawListView* view = nullptr;
  wxUIActionSimulator sim;
  std::vector<std::string> questions;
  // The list window's boxes and the Assistant's events.
  std::shared_ptr<vMessageBoxes> boxes = std::make_shared<vMessageBoxes>();
  // The link targets the window offered (key, type).
  std::vector<std::pair<std::string, int32_t>> offeredLinks;
  std::pair<int32_t, uint32_t> opened{0, 0};
  int32_t openedKind = 0;
  std::shared_ptr<vPrmList> handedCriteria;
  std::unique_ptr<vViewDescriptor> openedDescriptor;
  wxPoint menuAt{-1, -1};
  int menuItems = 0;
};

} // namespace

TEST_F(ListWindow, KeysAndMouseInBothLayouts) {
  for (const char* layout : {"us", "ru"}) {
    if (!wxtest::setLayout(layout)) {
      GTEST_SKIP() << "no setxkbmap";
    }
    list().selectAll(false);
    list().setCurrentRow(0);
    settle();

    // Insert selects and moves down; Space toggles the current row.
    sim.Char(WXK_INSERT);
    ASSERT_TRUE(wxtest::waitUntil([&] { return list().currentRow() == 1; })) << layout;
    EXPECT_TRUE(list().findRow(0)->isSelected()) << layout;
    sim.Char(' ');
    ASSERT_TRUE(wxtest::waitUntil([&] { return list().findRow(1)->isSelected(); })) << layout;

    // Shift+click on row 4: rows 1 to 4 selected.
    vRect r;
    ASSERT_TRUE(list().rowRect(4, r, true));
    sim.MouseMove(view->ClientToScreen(wxPoint(40, (r.top + r.bottom) / 2)));
    settle();
    sim.KeyDown(WXK_SHIFT);
    sim.MouseClick();
    sim.KeyUp(WXK_SHIFT);
    ASSERT_TRUE(wxtest::waitUntil([&] { return list().currentRow() == 4; })) << layout;
    EXPECT_EQ(list().selectedCount(), 5) << layout; // 0, and 1 to 4

    // Ctrl+C: the marked documents go on the clipboard as "VDLII format".
    ctrl('c', layout);
    settle();
    ASSERT_TRUE(wxTheClipboard->Open());
    wxCustomDataObject data{wxDataFormat(CLawListView::vdlFormatName())};
    ASSERT_TRUE(wxTheClipboard->GetData(data)) << layout;
    wxTheClipboard->Close();
    vDocSet copied(-1);
    ASSERT_TRUE(vReadListSet(static_cast<const uint8_t*>(data.GetData()), data.GetSize(), copied));
    EXPECT_EQ(copied.count(), 5) << layout;
    EXPECT_TRUE(copied.contains(7, 1004)) << layout;

    // Del removes them; Ctrl+V puts them back (a union).
    sim.Char(WXK_DELETE);
    ASSERT_TRUE(wxtest::waitUntil([&] { return list().rowCount() == 115; })) << layout;
    EXPECT_TRUE(view->document().isModified());
    ctrl('v', layout);
    ASSERT_TRUE(wxtest::waitUntil([&] { return list().rowCount() == 120; })) << layout;

    // Ctrl+A selects everything, in portions after the question.
    questions.clear();
    ctrl('a', layout);
    ASSERT_TRUE(wxtest::waitUntil([&] { return list().selectedCount() == 120; })) << layout;
    EXPECT_FALSE(questions.empty()) << layout;
  }
}

TEST_F(ListWindow, EnterOpensShiftF10ShowsTheMenuEscCloses) {
  list().setCurrentRow(3);
  sim.Char(WXK_RETURN);
  ASSERT_TRUE(wxtest::waitUntil([&] { return opened.second != 0; }));
  EXPECT_EQ(opened.first, 7);
  EXPECT_EQ(opened.second, 1003u);
  // A text window (kind 102) at the first hit of the list's search words.
  EXPECT_EQ(openedKind, wkText);
  ASSERT_NE(openedDescriptor, nullptr);
  EXPECT_EQ(openedDescriptor->getKind(), 11);
  auto* anchor = dynamic_cast<vHitAnchor*>(openedDescriptor->getContent());
  ASSERT_NE(anchor, nullptr);
  EXPECT_EQ(anchor->hitCount, 2);

  sim.Char(WXK_F10, wxMOD_SHIFT);
  ASSERT_TRUE(wxtest::waitUntil([&] { return menuItems > 0; }));
  EXPECT_EQ(menuAt, wxPoint(5, 5));

  // Esc closes the unchanged list.
  bool gone = false;
  view->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
    if (e.GetEventObject() == view) gone = true;
    e.Skip();
  });
  sim.Char(WXK_ESCAPE);
  EXPECT_TRUE(wxtest::waitUntil([&] { return gone; }));
}

TEST_F(ListWindow, ThePaintedListShowsTheFrameAndSelectionColours) {
  // The current row's frame (0xFF0000 as a Windows value: blue) and the
  // text of a selected row in blue as well; the background button face.
  list().toggleSelection(1);
  list().setCurrentRow(2);
  view->Refresh();
  view->Update();
  settle();
  wxClientDC client(view);
  const wxSize size = view->GetClientSize();
  wxBitmap shot(size);
  {
    wxMemoryDC mem(shot);
    mem.Blit(0, 0, size.x, size.y, &client, 0, 0);
  }
  const wxImage image = shot.ConvertToImage();
  vRect current, selected;
  ASSERT_TRUE(list().rowRect(2, current, true));
  ASSERT_TRUE(list().rowRect(1, selected, true));
  // The one-pixel frame lies 3 pixels inside the row at its left edge.
  const int frameX = 3, frameY = (current.top + current.bottom) / 2;
  EXPECT_EQ(image.GetRed(frameX, frameY), 0);
  EXPECT_EQ(image.GetGreen(frameX, frameY), 0);
  EXPECT_EQ(image.GetBlue(frameX, frameY), 255);
  int blue = 0;
  for (int y = selected.top; y < selected.bottom; ++y)
    for (int x = 12; x < 150; ++x)
      if (image.GetBlue(x, y) > 200 && image.GetRed(x, y) < 60 && image.GetGreen(x, y) < 60) ++blue;
  EXPECT_GT(blue, 10) << "the selected row's text";
}

TEST_F(ListWindow, TheMarkedRowsPrintOnPages) {
  // Every row marked: the printout's pages hold them all, and each page
  // draws some.
  list().selectAll(true);
  ASSERT_TRUE(wxtest::waitUntil([&] { return list().selectedCount() == 120; }));
  wxBitmap page(400, 500, 24);
  wxMemoryDC dc(page);
  CLawListPrintout printout(list(), "list");
  printout.SetDC(&dc);
  printout.SetPPIScreen(96, 96);
  printout.SetPPIPrinter(96, 96);
  printout.SetPageSizePixels(400, 500);
  printout.SetPaperRectPixels(wxRect(0, 0, 400, 500));
  printout.OnPreparePrinting();
  int minPage = 0, maxPage = 0, from = 0, to = 0;
  printout.GetPageInfo(&minPage, &maxPage, &from, &to);
  // Rows 3 pixels apart: a page takes (500 + 3) / (height + 3) of them.
  const int perPage = (500 + 3) / (list().findRow(0)->height() + 3);
  EXPECT_EQ(maxPage, (120 + perPage - 1) / perPage);
  EXPECT_TRUE(printout.HasPage(maxPage));
  EXPECT_FALSE(printout.HasPage(maxPage + 1));
  EXPECT_TRUE(printout.OnPrintPage(maxPage));
  dc.SelectObject(wxNullBitmap);
}

namespace {

// What xclip reads from the clipboard, run beside the event loop (the
// clipboard's owner is this process, which must answer while xclip waits).
std::string xclip(const std::string& target) {
  std::string out;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    const std::string command = "timeout 10 xclip -o -selection clipboard -t '" + target + "'";
    if (FILE* p = ::popen(command.c_str(), "r")) {
      char buffer[512];
      while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
      ::pclose(p);
    }
    done = true;
  });
  wxtest::waitUntil([&] { return done.load(); }, 15000);
  reader.join();
  return out;
}

} // namespace

TEST_F(ListWindow, XclipSeesTheCopiedSet) {
  if (std::system("command -v xclip >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no xclip";
  }
  list().toggleSelection(2);
  list().toggleSelection(5);
  sim.Char('c', wxMOD_CONTROL);
  settle();
  const std::string targets = xclip("TARGETS");
  EXPECT_NE(targets.find("VDLII format"), std::string::npos) << targets;
  EXPECT_NE(targets.find("text/rtf"), std::string::npos) << targets;
  // Its bytes are the marked documents' set in its stored form.
  const std::string bytes = xclip("VDLII format");
  vDocSet expected(-1);
  expected.add(7, 1002);
  expected.add(7, 1005);
  const std::vector<uint8_t> set = vListSetBytes(expected);
  EXPECT_EQ(bytes, std::string(set.begin(), set.end()));
}

// Shift+F4 and Shift+F5 send the current row's document marks (request 27);
// "Карта" and "Оглавление" open the card (15) and the contents (17) of the
// current row with the list's words; "Поиск в списке" opens a search window
// (kind 105) of the list's module that starts from the list's documents.
TEST_F(ListWindow, DocumentMarksCardContentsAndSearchInTheList) {
  list().setCurrentRow(2);
  sim.Char(WXK_F4, wxMOD_SHIFT);
  sim.Char(WXK_F5, wxMOD_SHIFT);
  ASSERT_TRUE(wxtest::waitUntil([&] { return source.marks.size() == 2; }));
  EXPECT_EQ(source.marks[0], (std::pair<int32_t, int32_t>{1002, 1}));
  EXPECT_EQ(source.marks[1], (std::pair<int32_t, int32_t>{1002, 2}));

  // The rows carry a text only: card and contents stay disabled until a
  // row says it has them.
  EXPECT_FALSE(view->isEnabled(lcCard));
  list().findRow(2)->addProperty(2);
  list().findRow(2)->addProperty(1);
  for (auto [command, kind] : {std::pair{lcCard, 15}, {lcContents, 17}}) {
    openedDescriptor.reset();
    ASSERT_TRUE(view->runCommand(command)) << command;
    ASSERT_NE(openedDescriptor, nullptr) << command;
    EXPECT_EQ(openedKind, wkText);
    EXPECT_EQ(openedDescriptor->getKind(), kind);
    // The number first, the words last.
    vPrmList* p = openedDescriptor->getParameters();
    EXPECT_EQ(p->getInt(0), 1002);
    std::unique_ptr<vSearchCondition> words(vConditionFromPrm(*p->getPrm(p->getCount() - 1)));
    ASSERT_NE(words, nullptr) << command;
    EXPECT_EQ(static_cast<vWordListCondition&>(*words).wordCount(), 2);
  }

  ASSERT_TRUE(view->runCommand(lcSearchInList));
  EXPECT_EQ(openedKind, wkSearch);
  EXPECT_EQ(opened.first, 7);
  ASSERT_NE(handedCriteria, nullptr);
  ASSERT_EQ(handedCriteria->getCount(), 2);
  std::unique_ptr<vSearchCondition> set(vConditionFromPrm(*handedCriteria->getPrm(0)));
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(static_cast<vDocSetCondition&>(*set).docSet.count(), 120);
}

// Alt+I shows the current row's document in the module dialog (713), as the
// document window does.
TEST_F(ListWindow, AltIShowsTheCurrentDocumentsModuleDialog) {
  list().setCurrentRow(2);
  std::string title;
  wxTimer closer;
  closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    auto* d = dynamic_cast<wxDialog*>(wxWindow::FindWindowByName("dialog713"));
    if (!d || !d->IsModal()) return;
    title = d->GetTitle().utf8_string();
    closer.Stop();
    d->EndModal(wxID_OK);
  });
  closer.Start(50);
  view->SetFocus();
  sim.Char('i', wxMOD_ALT);
  ASSERT_TRUE(wxtest::waitUntil([&] { return !title.empty(); }, 5000));
  EXPECT_EQ(title.rfind("Документ модуля ", 0), 0u) << title;
}

// "Редактировать карты" waits for every loaded row to carry the edit right,
// then opens the group card of the list's whole module part in a window of
// the editing kind; F4 and the context menu reach the commands.
TEST_F(ListWindow, EditCardsOpensTheGroupCardOfTheListsModulePart) {
  EXPECT_FALSE(view->isEnabled(lcEditCards));
  const int32_t loaded = list().loadedCount();
  ASSERT_GT(loaded, 0);
  int32_t given = 0;
  for (int32_t i = 0; i < list().rowCount() && given < loaded; ++i)
    if (CLawListRow* row = list().findRow(i)) {
      // One row without the right keeps the command disabled.
      if (given == loaded - 1) {
        EXPECT_FALSE(view->isEnabled(lcEditCards));
      }
      row->addProperty(0x20000);
      ++given;
    }
  ASSERT_TRUE(view->isEnabled(lcEditCards));
  ASSERT_TRUE(view->runCommand(lcEditCards));
  EXPECT_EQ(openedKind, wkStoredDocument);
  ASSERT_NE(openedDescriptor, nullptr);
  EXPECT_EQ(openedDescriptor->getKind(), 16);
  vPrmList* p = openedDescriptor->getParameters();
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->getCount(), 1);
  vModuleDocSet part;
  vMemStream* s = p->getPrm(0)->openStream();
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(part.get(s));
  s->release();
  EXPECT_EQ(part.moduleId, 7);
  EXPECT_EQ(part.getCount(), 120u);
  EXPECT_TRUE(part.contains(1000));
  EXPECT_TRUE(part.contains(1119));

  // The context menu carries both editing commands.
  int found = 0;
  view->popup = [&](wxMenu& m, const wxPoint&) {
    for (int32_t id : {lcEditDocument, lcEditCards})
      found += m.FindItem(vWindowIdOfCommand(id)) != nullptr;
  };
  view->showContextMenu(wxPoint(5, 5));
  EXPECT_EQ(found, 2);
}

// Ctrl+F9 ("Указать для ссылки") offers the current row's "/module/number"
// to the windows editing a document, none taking it from the clipboard.
TEST_F(ListWindow, CtrlF9OffersTheCurrentDocumentAsALinkTarget) {
  list().setCurrentRow(4);
  view->SetFocus();
  sim.Char(WXK_F9, wxMOD_CONTROL);
  wxtest::waitUntil([&] { return !offeredLinks.empty(); }, 2000);
  ASSERT_EQ(offeredLinks.size(), 1u);
  EXPECT_EQ(offeredLinks[0].first, "/7/1004");
  EXPECT_EQ(offeredLinks[0].second, -1);
}

// Printed to a PDF file: pdfinfo counts as many pages as the print preview
// shows for the same rows, and pdftotext finds the first and last rows.
TEST_F(ListWindow, PrintedToPdfAsManyPagesAsThePreview) {
  if (std::system("command -v pdfinfo > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "poppler-utils missing";
  }
  list().selectAll(true);
  ASSERT_TRUE(wxtest::waitUntil([&] { return list().selectedCount() == 120; }));
  // The preview paginates when it first draws its page.
  auto* preview = new wxPrintPreview(new CLawListPrintout(list(), "list"),
                                     new CLawListPrintout(list(), "list"));
  ASSERT_TRUE(preview->IsOk());
  auto* previewFrame = new wxPreviewFrame(preview, frame, "preview");
  previewFrame->Initialize();
  previewFrame->Show();
  wxtest::waitUntil([&] { return preview->GetMaxPage() >= 2; }, 5000);
  const int previewPages = preview->GetMaxPage();
  previewFrame->Destroy();
  wxtest::waitUntil([] { return false; }, 100);
  ASSERT_GE(previewPages, 2) << "120 rows take more than a page";

  char folder[] = "/tmp/listpdfXXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string pdf = std::string(folder) + "/list.pdf";
  const int printed = vPrintListToFile(list(), "list", wxString::FromUTF8(pdf));
  EXPECT_EQ(printed, previewPages);
  std::string info;
  if (FILE* p = popen(("pdfinfo '" + pdf + "' 2>&1").c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, p)) info += buffer;
    pclose(p);
  }
  // The rows are on the pages: the first and the last.
  std::string text;
  if (FILE* p = popen(("pdftotext '" + pdf + "' - 2>/dev/null").c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, p)) text += buffer;
    pclose(p);
  }
  std::remove(pdf.c_str());
  ::rmdir(folder);
  EXPECT_NE(text.find("Document 1000"), std::string::npos) << text.substr(0, 200);
  EXPECT_NE(text.find("Document 1119"), std::string::npos);
  const size_t at = info.find("Pages:");
  ASSERT_NE(at, std::string::npos) << info;
  EXPECT_EQ(std::atoi(info.c_str() + at + 6), previewPages) << info;
}

// A list window first shown tells the Assistant what it holds.
TEST_F(ListWindow, AShownListTellsTheAssistant) {
  std::vector<std::pair<std::string, void*>> events;
  vListWindowServices services;
  services.boxes = std::make_shared<vMessageBoxes>();
  services.boxes->fireEvent = [&](const char* name, void* window, const char*) {
    events.emplace_back(name, window);
  };
  vLongSet numbers;
  for (uint32_t i = 0; i < 5; ++i) numbers.add(2000 + i);
  auto d = std::make_unique<vDocListDescriptor>(module.get(), 9, new vPrmList);
  d->setContent(new vDocSet(7, &numbers, -1));
  auto doc = std::make_unique<CLawListDoc>();
  doc->takeDescriptor(std::move(d));
  auto* small = new CLawListView(frame, std::move(doc), services);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "DocListSmall");
  EXPECT_EQ(events[0].second, static_cast<void*>(small));
  small->Destroy();
}

// Ctrl+T in both layouts: the word search dialog starts from the words of
// the list's search; the occurrences open linked lines of the list's
// documents in a document window, the documents found a new list of kind 12.
TEST_F(ListWindow, CtrlTSearchesTheListsDocumentsForWords) {
  std::vector<std::string> asked;
  bool occurrences = true;
  view->askWords = [&](vWordListCondition& w) {
    asked.clear();
    for (int32_t i = 0; i < w.wordCount(); ++i) asked.push_back(w.wordText(i).c_str());
    w.view = occurrences ? 1 : 0;
    return true;
  };
  std::shared_ptr<vDocListDescriptor> newList;
  auto previous = view->opener;
  view->opener = [&](const vOpenRequest& r) {
    if (auto* l = std::any_cast<std::shared_ptr<vDocListDescriptor>>(&r.payload)) newList = *l;
    return previous(r);
  };
  EXPECT_TRUE(view->isEnabled(lcWordSearch));
  for (const char* layout : {"us", "ru"}) {
    if (!wxtest::setLayout(layout)) {
      GTEST_SKIP() << "no setxkbmap";
    }
    settle();
    openedKind = 0;
    openedDescriptor.reset();
    newList.reset();
    occurrences = std::string(layout) == "us";
    view->SetFocus();
    ctrl('t', layout);
    ASSERT_TRUE(wxtest::waitUntil([&] { return openedKind != 0; }, 5000)) << layout;
    EXPECT_EQ(asked, (std::vector<std::string>{"alpha", "beta"})) << layout;
    EXPECT_EQ(opened.first, 7);
    const vViewDescriptor* d = nullptr;
    if (occurrences) {
      EXPECT_EQ(openedKind, wkText);
      ASSERT_NE(dynamic_cast<vDocLinksDescriptor*>(openedDescriptor.get()), nullptr) << layout;
      d = openedDescriptor.get();
    } else {
      EXPECT_EQ(openedKind, wkDocList);
      ASSERT_NE(newList, nullptr) << layout;
      d = newList.get();
    }
    EXPECT_EQ(const_cast<vViewDescriptor*>(d)->getKind(), 12) << layout;
    vPrmList* params = const_cast<vViewDescriptor*>(d)->getParameters();
    ASSERT_EQ(params->getCount(), 3) << layout;
    vDocSet set(-1);
    vMemStream* in = params->getPrm(0)->openStream();
    ASSERT_TRUE(set.get(in));
    in->release();
    EXPECT_EQ(set.count(), 120) << layout << ": every document of the list";
  }
}

// A row with attachments shows its icon; a click on it lists the files
// (commands 7000 and on) under the icon, and the one chosen is fetched for
// the row's document. Selecting a row tells the Assistant.
TEST_F(ListWindow, TheAttachmentIconListsTheRowsFilesAndSelectingTellsTheAssistant) {
  source.attachments[2] = "Original|1002.doc.BODY|Scan|1002.pdf|";
  module->setFlags(0x10000u | 0x400000u);
  vActiveModules().add(module.get());
  std::vector<std::pair<std::string, int32_t>> started;
  vAttachElement* loading = nullptr;
  vSetFileLoadStarter([&](vDescriptorRenderer*, vAttachElement* e) {
    started.emplace_back(e->getReference().c_str(), e->getSourceId());
    loading = e;
  });
  list().refresh();
  ASSERT_TRUE(wxtest::waitUntil([&] { return list().loadedCount() >= 20; }));
  std::vector<std::pair<int, std::string>> items;
  view->popup = [&](wxMenu& menu, const wxPoint&) {
    for (wxMenuItem* item : menu.GetMenuItems())
      items.emplace_back(item->GetId(), item->GetItemLabelText().utf8_string());
  };
  vRect r, icon;
  ASSERT_TRUE(list().rowRect(2, r, true));
  ASSERT_TRUE(list().findRow(2)->attachmentIcon(r, icon));
  EXPECT_FALSE(list().findRow(1)->attachmentIcon(r, icon));
  ASSERT_TRUE(list().findRow(2)->attachmentIcon(r, icon));
  sim.MouseMove(
      view->ClientToScreen(wxPoint((icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2)));
  settle();
  sim.MouseClick();
  ASSERT_TRUE(wxtest::waitUntil([&] { return !items.empty(); }, 3000));
  EXPECT_EQ(list().currentRow(), 2);
  const std::vector<std::pair<int, std::string>> expected{{7000, "1002.doc.BODY"},
                                                          {7001, "1002.pdf"}};
  EXPECT_EQ(items, expected);
  ASSERT_TRUE(view->runCommand(7001));
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], (std::pair<std::string, int32_t>{"/7/1002.pdf", 1002}));
  if (loading) loading->setLoaderWindow(false);
  // The module does not show originals in place of texts: Enter opens the
  // text.
  opened = {0, 0};
  sim.Char(WXK_RETURN);
  ASSERT_TRUE(wxtest::waitUntil([&] { return opened.second == 1002; }, 3000));
  EXPECT_EQ(started.size(), 1u);

  std::vector<std::string> events;
  boxes->fireEvent = [&](const char* name, void*, const char*) { events.emplace_back(name); };
  sim.Char(WXK_INSERT);
  wxtest::waitUntil([&] { return !events.empty(); }, 2000);
  boxes->fireEvent = nullptr;
  EXPECT_EQ(events, std::vector<std::string>{"DocListSelected"});
  vSetFileLoadStarter(nullptr);
  vActiveModules().remove(module.get());
}

// A list found by a search window steps through the search's portions with
// "Вперед по ссылке" and "Назад по ссылке" (the frame's toolbar buttons):
// forward asks for the documents below the last one shown, back for the
// portion before; each shows its documents from the top. Alt+S sorts.
namespace {
struct Owner : vSearchQueryOwner {
  void onQueryNotify(uint32_t code) override { codes.push_back(code); }
  std::vector<uint32_t> codes;
};
} // namespace

TEST_F(ListWindow, TheSearchsPortionsStepBackAndForwardAndAltSSorts) {
  EXPECT_FALSE(view->isEnabled(lcQueryForward)) << "a list without a query";
  // The search that found the list: its first portion, more to come.
  source.portions = {{2001, 2002, 2003}, {2004, 2005}};
  auto query = std::make_unique<vSearchQuery>(7, 9);
  query->setModule(module.get());
  Owner owner;
  ASSERT_TRUE(query->search(&owner));
  ASSERT_TRUE(wxtest::waitUntil([&] { return !owner.codes.empty(); }));
  list().descriptor()->query = std::make_unique<vSearchQuery>(*query);
  query.reset();
  source.portions = {{2004, 2005}, {}, {2004, 2005}, {2001, 2002, 2003}};
  auto names = [&] {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list().rowCount(); ++i)
      if (CLawListRow* r = list().findRow(i)) out.push_back(r->name.c_str());
    return out;
  };
  EXPECT_TRUE(view->isEnabled(lcQueryForward));
  EXPECT_FALSE(view->isEnabled(lcQueryBack));
  ASSERT_TRUE(view->runCommand(lcQueryForward));
  ASSERT_TRUE(wxtest::waitUntil([&] { return list().rowCount() == 2 && names().size() == 2; }));
  EXPECT_EQ(names(), (std::vector<std::string>{"Document 2004", "Document 2005"}));
  ASSERT_EQ(source.scopes.size(), 2u);
  EXPECT_EQ(source.scopes[1], 97) << "below the last document of the first portion (98)";
  // A portion without documents: the way back stays open.
  ASSERT_TRUE(view->runCommand(lcQueryForward));
  ASSERT_TRUE(wxtest::waitUntil([&] { return list().rowCount() == 0 && !view->isWaiting(); }));
  EXPECT_TRUE(view->isEnabled(lcQueryBack));
  ASSERT_TRUE(view->runCommand(lcQueryBack));
  ASSERT_TRUE(wxtest::waitUntil([&] { return list().rowCount() == 2 && names().size() == 2; }));
  EXPECT_TRUE(view->isEnabled(lcQueryBack));
  ASSERT_TRUE(view->runCommand(lcQueryBack));
  ASSERT_TRUE(wxtest::waitUntil([&] { return list().rowCount() == 3 && names().size() == 3; }));
  EXPECT_EQ(names().front(), "Document 2001");
  EXPECT_EQ(source.scopes.back(), 100) << "the first portion asked again";
  EXPECT_FALSE(view->isEnabled(lcQueryBack));

  // Alt+S opens the sort dialog, in either layout.
  for (const char* layout : {"us", "ru"}) {
    SCOPED_TRACE(layout);
    ASSERT_TRUE(wxtest::setLayout(layout));
    std::string title;
    wxTimer closer;
    closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) {
          title = d->GetTitle().utf8_string();
          closer.Stop();
          d->EndModal(wxID_CANCEL);
          return;
        }
    });
    closer.Start(50);
    view->SetFocus();
    ASSERT_TRUE(wxtest::waitUntil([&] { return view->HasFocus(); }));
    if (std::string(layout) == "ru") {
      ASSERT_EQ(0, std::system("xdotool key alt+Cyrillic_yeru"));
    } else
      sim.Char('s', wxMOD_ALT);
    ASSERT_TRUE(wxtest::waitUntil([&] { return !title.empty(); }, 5000));
    EXPECT_FALSE(title.empty());
  }
}

// F2 on a list without a file asks where to save it, proposing the list's
// own title (its query), never the product's name.
TEST_F(ListWindow, SavingANewListProposesItsTitle) {
  // The file dialog is read as it opens and answered Cancel.
  struct Hook : wxModalDialogHook {
    wxString proposed;
    int shown = 0;
    int Enter(wxDialog* dialog) override {
      if (auto* files = dynamic_cast<wxFileDialog*>(dialog)) {
        proposed = files->GetFilename();
        ++shown;
        return wxID_CANCEL;
      }
      return wxID_NONE;
    }
    void Exit(wxDialog*) override {}
  } hook;
  hook.Register();
  const std::string title = vFromCp1251(view->listName().c_str());
  // A new list's title: its query, then "_ список по запросу".
  ASSERT_NE(title.find(" _ "), std::string::npos) << title;
  sim.Char(WXK_F2);
  EXPECT_TRUE(wxtest::waitUntil([&] { return hook.shown > 0; }));
  hook.Unregister();
  const std::string proposed = hook.proposed.utf8_string();
  EXPECT_EQ(proposed, title.substr(0, title.find(" _ ")) + ".vdq");
  EXPECT_EQ(proposed.find("Весторин"), std::string::npos) << proposed;
}
