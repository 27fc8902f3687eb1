// The document window's core without a window: the history (open, back,
// forward, refresh, stop, the document information of request 14 and the
// absent document), the tab buttons with their enabling, the title, renderer
// sharing between entries, the copy right on every copy route, the hit walk
// of F3 and Shift+F3, the status texts, and answers held back while a
// message box is open.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "connect/vshellhooks.h"
#include "docwindows/vdoclinks.h"
#include "docwindows/vdoctextdescriptor.h"
#include "docwindows/vloaders.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vrutownd.h"
#include "docwindows/vtextfind.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vtextrenderer.h"
#include "docwindows_test_util.h"
#include "foundation/vcodepage.h"
#include "protocol/vsprotocol.h"
#include "searchcore/vsearchcond.h"
#include "storage/vsrequestcode.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vprint.h"
#include "view/vviewsettings.h"

using namespace docwindows_test;

namespace {

// A pane with no screen behind it. Its size is fixed at 600 by 400 so that layout and scrolling
// come out the same in each run, and drawing goes to a fake context. Whether it is loading is a
// plain flag that a test sets by hand.
class Pane : public vDocPane {
 public:
  Pane(CrutoWnd* w, int32_t kind) : vDocPane(w, kind) {}
  vDrawContext* drawContext() override { return &dc; }
  int32_t clientWidth() override { return 600; }
  int32_t clientHeight() override { return 400; }
  void redraw(bool) override { ++redraws; }
  // Tells whether something was loading and clears the flag in the same call, so a second cancel
  // straight after the first returns false. The window's stop relies on this answer to decide
  // whether to add its interruption lines.
  bool cancelRequests() override {
    const bool was = loading;
    loading = false;
    return was;
  }
  bool isWaiting() override { return loading; }
  vFakeDraw dc;
  bool loading = false;
  int32_t redraws = 0;
};

// The window's frame as the tests see it: it shows nothing, records what the window asks for, and
// answers dialogs from fields set beforehand. Titles, messages and clipboard text are converted
// from code page 1251 as they arrive, so tests compare them with plain literals.
class Port : public vDocWindowPort {
 public:
  // The text is recorded before the hook runs, and the answer is read after it, so a hook can look
  // at the box and still change the reply. The hook is moved to a local first, so it may set a new
  // duringBox without destroying the function that is running.
  int32_t messageBox(const char* text, uint32_t flags) override {
    boxes.push_back(vFromCp1251(text));
    if (duringBox) {
      auto f = std::move(duringBox);
      f();
    }
    return answer;
  }
  bool openWindow(std::unique_ptr<vViewDescriptor> d) override {
    newWindows.push_back(std::move(d));
    return true;
  }
  void closeFrame() override { closed = true; }
  // The port owns the pane and the window gets a raw pointer, so a pane must stay in the map as
  // long as the window may use it. Asking twice for one kind would destroy the earlier pane. The
  // pane is built with the window field, which must therefore be set before the window is
  // initialized.
  vDocPane* makePane(int32_t kind) override {
    auto p = std::make_unique<Pane>(window, kind);
    Pane* raw = p.get();
    panes[kind] = std::move(p);
    return raw;
  }
  void setTitle(const vString& t) override { title = vFromCp1251(t.c_str()); }
  void putClipboard(const vString& t) override { clipboard = vFromCp1251(t.c_str()); }
  void paneChanged(int32_t kind) override { shownPane = kind; }
  bool openEditWindow(std::unique_ptr<vViewDescriptor> d) override {
    editWindows.push_back(std::move(d));
    return true;
  }
  // Without an editing function this answers false, which means no other window edits the
  // document, and the edit command goes on to open its own editing window.
  bool activateEditingWindow(int32_t moduleId, int32_t docNo) override {
    return editing && editing(moduleId, docNo);
  }
  std::vector<std::unique_ptr<vViewDescriptor>> editWindows;
  std::function<bool(int32_t, int32_t)> editing;
  // Acts as a word dialog closed with OK. The condition's present words are saved before they are
  // overwritten, so a test can check what the dialog was opened with. A view of 1 asks for the
  // list of occurrences instead of a walk through the hits.
  bool askWords(vWordListCondition& c) override {
    ++asked;
    shownWords = vJoinedWords(c).c_str();
    c.setWords(words.c_str());
    c.options = 0x03;
    c.view = occurrences ? 1 : 0;
    return true;
  }
  bool occurrences = false;
  int32_t asked = 0;
  // The words the dialog was shown with; those it answers.
  std::string shownWords;
  std::string words;

  // Set by the test right after the window is made, since the window's constructor already needs
  // the port. It has to be in place before initialize, which may ask for panes.
  CrutoWnd* window = nullptr;
  std::map<int32_t, std::unique_ptr<Pane>> panes;
  std::vector<std::string> boxes;
  std::vector<std::unique_ptr<vViewDescriptor>> newWindows;
  // Runs while a message box is open, to imitate events that arrive during its modal loop.
  std::function<void()> duringBox;
  int32_t answer = vIdNo;
  bool closed = false;
  std::string title;
  std::string clipboard;
  int32_t shownPane = 0;
};

// A source whose request 14 answers from a table of documents; everything
// else as the scripted source.
class DocSource : public ScriptedSource {
 public:
  // Request 14 is answered inside the call, so a test can check its effects on the next line
  // without pumping messages. The parameter list is taken over and kept in requests, where count
  // finds it.
  bool sendRequest(uint32_t code, int32_t moduleId, vPrmList* list, vAnswerTarget* target,
                   int32_t flags) override {
    if (code != RQ_GETDOCNAME)
      return ScriptedSource::sendRequest(code, moduleId, list, target, flags);
    const int32_t n = list->getInt(0);
    requests.push_back({code, moduleId, std::unique_ptr<vPrmList>(list)});
    // A held request gets neither its item nor its end. The test must deliver both to the kept
    // target, and the window has to be alive when it does.
    if (holdInfo) {
      held.push_back(target);
      return true;
    }
    // A number missing from the table leaves the information as constructed, with just the module
    // id filled in. That is how document 4242 turns out absent.
    vsDocInfo info;
    auto it = docs.find(n);
    if (it != docs.end()) info = it->second;
    info.moduleId = moduleId;
    // The item lives on the stack, so the receiver has to take what it needs before onNotify
    // returns. The second call, with null, ends the answer.
    vPrm item(info);
    target->onNotify(code, &item);
    target->onNotify(code, nullptr);
    return true;
  }
  // Counts over the whole life of the source, across all modules and windows. A test that opens
  // several windows on one source has to compare with an earlier count.
  int32_t count(uint32_t code) const {
    int32_t n = 0;
    for (const auto& r : requests) n += r.code == code;
    return n;
  }
  std::map<int32_t, vsDocInfo> docs;
  bool holdInfo = false;
  std::vector<vAnswerTarget*> held;
};

// The members say both what the document has and what the login may do with it. In these tests 5
// stands for a text, 2 for a card and 1 for contents, while vsRightCopy and vsRightEdit are rights
// set in the same way.
vsDocInfo docInfo(uint32_t n, const char* nameUtf8, std::initializer_list<int32_t> members) {
  vsDocInfo info;
  info.docNo = n;
  info.name.assign(cp(nameUtf8).c_str());
  for (int32_t m : members) info.setMember(m, true);
  return info;
}

// The searches depend on this exact text. It holds three hits of "hit" in two paragraphs: "HIT"
// and "hit" at l2 and "hit" at l4. The different case tells the first hit from the others, and an
// occurrence list has two lines, not three. "plain", "another" and "last" occur once each.
const char* kText =
    "<!><HTML><BODY><P><A NAME=\"l1\"></A>first plain line</P>"
    "<P><A NAME=\"l2\"></A>a HIT and another hit here</P>"
    "<P><A NAME=\"l3\"></A>nothing</P><P><A NAME=\"l4\"></A>last hit</P></BODY></HTML>";

// Makes the descriptor of a document's text with three parameters: the number, an empty string and
// a word condition, which stays without words when none is given. The number is not checked, so an
// unknown one can be asked for as well.
std::unique_ptr<vModuleTextDescriptor> textOf(vInfoModule* m, int32_t n,
                                              const char* word = nullptr) {
  auto* params = new vPrmList;
  params->add(new vPrm(n));
  params->add(new vPrm(""));
  vWordListCondition words(2, 0);
  words.options = 1;
  if (word) words.addWord(word);
  params->add(new vPrm(static_cast<vStatus&>(words)));
  auto d = std::make_unique<vModuleTextDescriptor>(m, uint8_t(vkDocText), params);
  // The hit anchor makes the window open with the first hit selected. With "hit" a copy straight
  // after initialize gives "HIT", without any find command.
  if (word) {
    auto* at = new vHitAnchor;
    at->hitCount = 1;
    d->setContent(at);
  }
  return d;
}

// One window on one module, number 7, whose source answers at once. Document 1000 has text, card
// and contents, 1001 has text and card, and 1002 has a card alone.
class DocWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    vRegisterTextLoaders();
    // Visited documents are remembered outside the window, so without this call a test would start
    // with those of the tests before it.
    vForgetVisitedDocuments();
    module = scriptedModule(source, 7);
    // One answer serves request 11 for every document, so 1000 and 1001 show the same text. Tests
    // tell them apart by the information of request 14.
    source.script[11].reset(rawTextAnswer(kText));
    source.docs[1000] = docInfo(1000, "Первый документ", {5, 2, 1, int32_t(vsRightCopy)});
    source.docs[1001] = docInfo(1001, "Второй документ", {5, 2, int32_t(vsRightCopy)});
    source.docs[1002] = docInfo(1002, "Только карта", {2});
    window = std::make_unique<CrutoWnd>(port);
    port.window = window.get();
  }
  // The window goes first because it holds raw pointers to panes that the port owns. The panes
  // follow while the module and the source still exist.
  void TearDown() override {
    window.reset();
    port.panes.clear();
  }
  // Reads the numbers from the information each entry holds, not from the descriptors, so it shows
  // what request 14 or an earlier entry supplied.
  std::vector<int32_t> historyDocs() {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < window->history().count(); ++i)
      out.push_back(int32_t(window->history().at(i)->info.docNo));
    return out;
  }
  int32_t currentIndex() { return window->history().indexOf(window->currentEntry()); }
  // Gives null while the entry has no renderer yet or shows something other than a text, such as a
  // card. A current descriptor must exist.
  vTextRenderer* text() {
    return dynamic_cast<vTextRenderer*>(window->currentDescriptor()->renderer());
  }

  DocSource source;
  std::unique_ptr<vInfoModule> module;
  Port port;
  std::unique_ptr<CrutoWnd> window;
};

} // namespace

// Walks the index 0, 1, 2 by opening, back to 0, then forward to 1. Opening there replaces entry
// 2, so 1000, 1001, 1002 becomes 1000, 1001, 1000 with the last one current.
TEST_F(DocWindow, HistoryOpensGoesBackAndForwardAndDropsTheForwardEntries) {
  ASSERT_TRUE(window->initialize(textOf(module.get(), 1000), false));
  EXPECT_EQ(source.count(RQ_GETDOCNAME), 1);
  EXPECT_EQ(source.count(11), 1);
  EXPECT_FALSE(window->isCommandEnabled(cmdBack));
  EXPECT_FALSE(window->isCommandEnabled(cmdForward));
  window->openDescriptor(textOf(module.get(), 1001));
  window->openDescriptor(textOf(module.get(), 1002));
  EXPECT_EQ(historyDocs(), (std::vector<int32_t>{1000, 1001, 1002}));
  EXPECT_TRUE(window->isCommandEnabled(cmdBack));
  EXPECT_FALSE(window->isCommandEnabled(cmdForward)) << "forward at the last entry";

  window->onCommand(cmdBack);
  window->onCommand(cmdBack);
  EXPECT_EQ(currentIndex(), 0);
  EXPECT_FALSE(window->isCommandEnabled(cmdBack)) << "back at the first entry";
  // A command sent while it is disabled must change nothing: the index stays 0 and does not fall
  // below it.
  window->onCommand(cmdBack);
  EXPECT_EQ(currentIndex(), 0);
  window->onCommand(cmdForward);
  EXPECT_EQ(currentIndex(), 1);

  // Opening after going back drops every entry after the current one.
  window->openDescriptor(textOf(module.get(), 1000));
  EXPECT_EQ(historyDocs(), (std::vector<int32_t>{1000, 1001, 1000}));
  EXPECT_EQ(currentIndex(), 2);
}

// Three entries are opened with two requests, because the third finds document 1000 already in the
// history. Refresh deliberately skips this reuse and sends the third request.
TEST_F(DocWindow, RevisitTakesTheInformationOfTheEarlierEntryWithoutRequest14) {
  window->initialize(textOf(module.get(), 1000), false);
  window->openDescriptor(textOf(module.get(), 1001));
  window->openDescriptor(textOf(module.get(), 1000));
  EXPECT_EQ(source.count(RQ_GETDOCNAME), 2);
  EXPECT_EQ(window->currentEntry()->info.docNo, 1000u);
  EXPECT_EQ(vFromCp1251(window->currentEntry()->info.name.c_str()), "Первый документ");
  // Going back to a known entry asks nothing either.
  window->goBack();
  window->goBack();
  EXPECT_EQ(source.count(RQ_GETDOCNAME), 2);
  // Refresh asks again.
  window->refresh();
  EXPECT_EQ(source.count(RQ_GETDOCNAME), 3);
  // After two steps back the current entry is the first of three, so dropping what lies ahead
  // leaves one.
  EXPECT_EQ(window->history().count(), 1) << "refresh drops the forward entries";
}

// Both entries draw with one renderer, which has one scroll position. The place must therefore be
// kept by entry and put back on return, or the first entry would stand where the second left off.
TEST_F(DocWindow, SecondEntryOfADocumentSharesTheRendererAndTheFirstKeepsItsPlace) {
  window->initialize(textOf(module.get(), 1000), false);
  vTextRenderer* first = text();
  ASSERT_NE(first, nullptr);
  ASSERT_GT(first->paragraphCount(), 0);
  first->setScrollY(17);
  // The target names module 7, document 1000 and the anchor l3. A descriptor made from such a
  // string is given its module by hand before the window opens it.
  auto inside = std::make_unique<vModuleTextDescriptor>("/7/1000#l3", nullptr);
  inside->setModule(module.get());
  window->openDescriptor(std::move(inside));
  EXPECT_EQ(source.count(11), 1) << "the second entry sends nothing";
  EXPECT_EQ(text(), first);
  window->goBack();
  EXPECT_EQ(text(), first);
  EXPECT_EQ(first->getScrollY(), 17) << "the first entry restores its scroll";
}

// From 1000 and 1001 the test goes back to 1000, and opening 4242 drops 1001. When the answer
// shows no such document, the window returns to 1000 and removes the failed entry too, which
// leaves one entry.
TEST_F(DocWindow, AbsentDocumentIsReportedAndTheWindowGoesBack) {
  window->initialize(textOf(module.get(), 1000), false);
  window->openDescriptor(textOf(module.get(), 1001));
  window->goBack();
  window->openDescriptor(textOf(module.get(), 4242));
  ASSERT_EQ(port.boxes.size(), 1u);
  // A module without a description has an empty quoted name.
  EXPECT_EQ(port.boxes[0], "Документ отсутствует в модуле .");
  EXPECT_EQ(historyDocs(), (std::vector<int32_t>{1000})) << "back, and the rest trimmed";
  EXPECT_EQ(currentIndex(), 0);
}

// The text is asked for, but the information has member 2 without 5. The window then turns the
// entry to its card, drops the text descriptor and sends request 15 once.
TEST_F(DocWindow, CardOnlyDocumentOpensOnItsCard) {
  window->initialize(textOf(module.get(), 1002), false);
  ASSERT_NE(window->currentDescriptor(), nullptr);
  EXPECT_EQ(window->currentDescriptor()->getKind(), vkDocCard);
  EXPECT_EQ(window->currentEntry()->find(vkDocText), nullptr);
  EXPECT_EQ(window->currentKind(), vkDocCard);
  EXPECT_EQ(source.count(15), 1);
}

// The third argument makes module 8 unreadable. The refusal must leave no entry behind, and the
// document already shown stays current.
TEST_F(DocWindow, UnreadableModuleIsRefusedAndTheHistoryStays) {
  window->initialize(textOf(module.get(), 1000), false);
  auto closedModule = scriptedModule(source, 8, false);
  window->openDescriptor(textOf(closedModule.get(), 5));
  ASSERT_EQ(port.boxes.size(), 1u);
  EXPECT_EQ(port.boxes[0], "Нет прав на чтение для модуля ''");
  EXPECT_EQ(window->history().count(), 1);
}

TEST_F(DocWindow, StopAddsARuleAndTheTextOnlyWhenSomethingWasLoading) {
  window->initialize(textOf(module.get(), 1000), false);
  auto* pane = port.panes[vkDocText].get();
  const int32_t before = text()->paragraphCount();
  EXPECT_FALSE(window->isCommandEnabled(cmdStop));
  EXPECT_FALSE(window->stopLoading());
  EXPECT_EQ(text()->paragraphCount(), before) << "idle stop changes nothing";
  // The scripted answers arrive at once, so nothing is loading by itself. The flag is raised by
  // hand to reach the state in which stop is enabled and refresh is not.
  pane->loading = true;
  EXPECT_TRUE(window->isCommandEnabled(cmdStop));
  EXPECT_FALSE(window->isCommandEnabled(cmdRefresh));
  window->onCommand(cmdStop);
  // Three paragraphs are added at the end. The first, at index before, holds the rule, and the
  // next one the message.
  ASSERT_EQ(text()->paragraphCount(), before + 3);
  EXPECT_EQ(text()->paragraph(before)->getChild(0)->getType(), etRule);
  // This textOf is another overload, which takes a paragraph and gives its text. It does not make
  // a descriptor.
  EXPECT_EQ(vFromCp1251(textOf(text()->paragraph(before + 1)).c_str()),
            "Передача данных прервана.");
  EXPECT_TRUE(text()->isInterrupted());
}

TEST_F(DocWindow, ButtonsFollowTheModuleTheMembersAndTheNumber) {
  struct Case {
    std::initializer_list<int32_t> members;
    uint32_t number;
    bool text, card, contents, navigator;
  };
  // Member 5 switches on the text and 2 the card. Contents need both 1 and 5, so {1, 2} leaves
  // them off. Navigator and similar documents depend on the number alone: 1000 turns them on, 0
  // turns them off whatever the members are.
  const Case cases[] = {
      {{5}, 1000, true, false, false, true},   {{2}, 1000, false, true, false, true},
      {{1, 5}, 1000, true, false, true, true}, {{1, 2}, 1000, false, true, false, true},
      {{5, 2}, 0, true, true, false, false},
  };
  for (const Case& c : cases) {
    Port p;
    CrutoWnd w(p);
    p.window = &w;
    // A descriptor without parameters shows without request 14.
    w.initialize(std::make_unique<vModuleTextDescriptor>(module.get(), uint8_t(vkDocText), nullptr),
                 false);
    // Changing the information by hand does not touch the buttons. They follow after
    // rebuildButtons.
    w.currentEntry()->info = docInfo(c.number, "x", c.members);
    w.rebuildButtons();
    std::map<int32_t, bool> on;
    std::vector<std::string> captions;
    for (const auto& b : w.buttons()) {
      on[b.command] = b.enabled;
      captions.push_back(vFromCp1251(b.caption.c_str()));
    }
    // The same five buttons exist in each case, and just their enabling differs. This check also
    // matters for the map above, where a missing command would read as a disabled one.
    EXPECT_EQ(captions,
              (std::vector<std::string>{"Текст", "Карта", "Оглавление", "Навигатор", "Похожие"}));
    EXPECT_EQ(on[cmdTextPane], c.text);
    EXPECT_EQ(on[cmdCardPane], c.card);
    EXPECT_EQ(on[cmdContentsPane], c.contents);
    EXPECT_EQ(on[cmdNavigatorPane], c.navigator);
    EXPECT_EQ(on[cmdSimilarPane], c.navigator);
  }
}

TEST_F(DocWindow, ButtonsWithoutModuleWithBodyAndWithArchiveFields) {
  // No module: Текст alone; a body part adds Оригинал.
  {
    Port p;
    CrutoWnd w(p);
    p.window = &w;
    w.initialize(std::make_unique<vModuleTextDescriptor>(nullptr, uint8_t(vkDocText), nullptr),
                 false);
    ASSERT_EQ(w.buttons().size(), 1u);
    // An attachment whose file name ends in .BODY is the document's original, and it adds the
    // second button even without a module.
    w.currentEntry()->info.attachments.assign("original|1000.BODY|");
    w.rebuildButtons();
    ASSERT_EQ(w.buttons().size(), 2u);
    EXPECT_EQ(vFromCp1251(w.buttons()[1].caption.c_str()), "Оригинал");
    EXPECT_EQ(w.buttons()[1].command, cmdOriginal);
  }
  // A module with an archive field above id 5: its own pane button.
  const auto dir =
      std::filesystem::temp_directory_path() / ("vlaw-ruto-" + std::to_string(getpid()));
  // The process id in the folder name keeps test runs that go on at the same time apart.
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "law.ini").string();
  {
    std::ofstream f(path, std::ios::binary);
    // Of the three fields, only 13 may get a button: 5 is an archive but not above 5, and 11 is a
    // memo. The pane button must therefore pass both conditions, the type and the id.
    f << "[Module]\r\nId=7\r\nName=Law\r\nFieldCount=3\r\n"
         "[Module.1]\r\nSection=DocText\r\n[DocText]\r\nName=Text\r\nID=5\r\nFieldType=Archive\r\n"
         "[Module.2]\r\nSection=Note\r\n[Note]\r\nName=Note\r\nID=11\r\nFieldType=Memo\r\n"
         "[Module.3]\r\nSection=Arc\r\n[Arc]\r\nName=Appendix\r\nID=13\r\nFieldType=Archive\r\n";
  }
  vInfoModule described(path.c_str(), "", "", "", &source);
  described.setFlags(0x10000);
  Port p;
  CrutoWnd w(p);
  p.window = &w;
  w.initialize(std::make_unique<vModuleTextDescriptor>(&described, uint8_t(vkDocText), nullptr),
               false);
  w.currentEntry()->info = docInfo(1000, "x", {5, 13});
  w.rebuildButtons();
  std::vector<std::string> captions;
  for (const auto& b : w.buttons()) captions.push_back(b.caption.c_str());
  EXPECT_EQ(captions, (std::vector<std::string>{cp("Текст"), cp("Карта"), cp("Оглавление"),
                                                "Appendix", cp("Навигатор"), cp("Похожие")}));
  // Both numbers carry the field id: the command is 7000 + 13 = 7013, and the pane kind of that
  // command is 150 + 13 = 163.
  EXPECT_EQ(w.buttons()[3].command, 7013);
  EXPECT_TRUE(w.buttons()[3].enabled) << "member 13: the field holds a value";
  EXPECT_EQ(vPaneKindOfCommand(7013), 163);
  std::filesystem::remove_all(dir);
}

// A name of 80 letters is cut to 64, and " : " follows. A modified pane adds " *" after that,
// which is why two blanks stand before the star.
TEST_F(DocWindow, TitleIsTheNameCutAt64WithItsMarks) {
  const std::string longName(80, 'N');
  Port p;
  CrutoWnd w(p);
  p.window = &w;
  w.initialize(std::make_unique<vModuleTextDescriptor>(module.get(), uint8_t(vkDocText), nullptr),
               false);
  w.currentEntry()->info = docInfo(1000, longName.c_str(), {5});
  w.updateButtonsAndTitle();
  EXPECT_EQ(p.title, std::string(64, 'N') + " : ");
  // Marking a pane updates the title by itself, with no call to updateButtonsAndTitle, and
  // removing the mark restores the title exactly.
  w.markPaneModified(vkDocText, true);
  EXPECT_EQ(p.title, std::string(64, 'N') + " :  *");
  w.markPaneModified(vkDocText, false);
  EXPECT_EQ(p.title, std::string(64, 'N') + " : ");

  // Edit mode: a new document, or the file's path; only Карта for kind 16.
  Port e;
  CrutoWnd edit(e);
  e.window = &edit;
  edit.initialize(
      std::make_unique<vModuleTextDescriptor>(module.get(), uint8_t(vkDocText), nullptr), true);
  EXPECT_EQ(e.title, "Новый документ : ");
  // In edit mode the members do not decide: the information here has none, yet text, card and
  // contents are on. Navigator and similar documents stay off.
  for (const auto& b : edit.buttons())
    EXPECT_EQ(b.enabled, b.command != cmdNavigatorPane && b.command != cmdSimilarPane) << b.command;
  edit.currentEntry()->info.sourcePath.assign("/home/u/a.sdf");
  edit.updateButtonsAndTitle();
  EXPECT_EQ(e.title, "/home/u/a.sdf : ");
}

// Pane commands add descriptors to the current entry and make no new history entry. Card and
// contents send requests 15 and 17 once, and the return to the text sends nothing, since its
// descriptor is still there with its renderer.
TEST_F(DocWindow, PaneCommandsSwitchKindsAndCopyTheDescriptor) {
  window->initialize(textOf(module.get(), 1000), false);
  EXPECT_EQ(window->currentKind(), vkDocText);
  window->onCommand(cmdCardPane);
  EXPECT_EQ(window->currentKind(), vkDocCard);
  EXPECT_EQ(port.shownPane, vkDocCard);
  EXPECT_EQ(source.count(15), 1);
  window->onCommand(cmdContentsPane);
  EXPECT_EQ(window->currentKind(), vkDocContents);
  EXPECT_EQ(source.count(17), 1);
  window->onCommand(cmdTextPane);
  EXPECT_EQ(window->currentKind(), vkDocText);
  EXPECT_EQ(source.count(11), 1) << "the text entry kept its renderer";
  EXPECT_EQ(window->currentEntry()->count(), 3);
  EXPECT_EQ(port.panes.size(), 3u);
  // The pane shown already: nothing happens.
  window->onCommand(cmdTextPane);
  EXPECT_EQ(source.count(11), 1);
}

// Copying needs the right from both sides, the module's mrCopy flag and the document's vsRightCopy
// member. Either one missing must block the commands as well as a direct call.
TEST_F(DocWindow, CopyObeysTheCopyRightOnEveryRoute) {
  struct Case {
    bool moduleRight;
    bool documentRight;
    bool copies;
  };
  const Case cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const Case& c : cases) {
    source.docs[1000] =
        docInfo(1000, "d",
                c.documentRight ? std::initializer_list<int32_t>{5, int32_t(vsRightCopy)}
                                : std::initializer_list<int32_t>{5});
    module->setFlags(c.moduleRight ? 0x10000u | uint32_t(mrCopy) : 0x10000u);
    Port p;
    // Each case takes a new window. Inside one window, opening the document again would reuse the
    // old information and miss the changed right.
    CrutoWnd w(p);
    p.window = &w;
    // The word makes sure that something is selected in each case, so an empty clipboard is due to
    // the missing right and not to an empty selection.
    w.initialize(textOf(module.get(), 1000, "hit"), false);
    // The first hit is selected.
    for (int32_t id : {cmdCopy, cmdCopyTable}) {
      p.clipboard.clear();
      EXPECT_EQ(w.isCommandEnabled(id), c.copies) << id;
      w.onCommand(id);
      EXPECT_EQ(p.clipboard, c.copies ? "HIT" : "") << id;
    }
    // The window's own route, whatever the enabling said.
    EXPECT_EQ(w.copySelection(), c.copies);
  }
}

TEST_F(DocWindow, F3WalksTheHitsAndAsksAtTheEnd) {
  // The test reads the selection through copySelection, which gives nothing without the module's
  // copy right.
  module->setFlags(0x10000u | uint32_t(mrCopy));
  window->initialize(textOf(module.get(), 1000, "hit"), false);
  vString copied;
  auto selected = [&] {
    copied.clear();
    window->copySelection(&copied);
    return std::string(copied.c_str());
  };
  EXPECT_EQ(selected(), "HIT");
  window->onCommand(cmdFindNext);
  EXPECT_EQ(selected(), "hit");
  window->onCommand(cmdFindNext);
  // The second and third hits are spelled alike, so this text does not tell them apart. The
  // question at the next F3 shows that the third was reached.
  EXPECT_EQ(selected(), "hit");
  const vParagraph* last = text()->paragraph(text()->paragraphCount() - 1);
  (void)last;
  // The third hit is the last: the question, and No stays.
  port.answer = vIdNo;
  window->onCommand(cmdFindNext);
  ASSERT_EQ(port.boxes.size(), 1u);
  EXPECT_EQ(port.boxes[0], "Слово(словосочетание) не найдено.\nПоискать от начала документа ?");
  // Yes starts at the top again.
  port.answer = vIdYes;
  // The question comes up a second time and is answered with Yes, so the walk starts again at
  // "HIT". The step back from there asks a third time, and since the answer is still Yes, it goes
  // on from the end of the document.
  window->onCommand(cmdFindNext);
  EXPECT_EQ(selected(), "HIT");
  window->onCommand(cmdFindPrevious);
  ASSERT_EQ(port.boxes.size(), 3u) << "before the first hit: the question again";
  EXPECT_EQ(port.boxes[2], "Слово(словосочетание) не найдено.\nПоискать от конца документа ?");
  EXPECT_EQ(selected(), "hit");
}

// A modal box lets other events run, so an answer can arrive while the window is in the middle of
// something. The window must keep such answers and deliver them after the box has closed.
TEST_F(DocWindow, AnswersWaitWhileAMessageBoxIsOpen) {
  window->initialize(textOf(module.get(), 1000), false);
  // Set after the first document is open, so that just the request for 1001 is held.
  source.holdInfo = true;
  window->openDescriptor(textOf(module.get(), 1001));
  ASSERT_EQ(source.held.size(), 1u);
  // The information and the item belong to the test and outlive the box, so they can still be read
  // when the answer is handled late. The module id is filled in here because the held path of the
  // source skips that step.
  vsDocInfo info = source.docs[1001];
  info.moduleId = 7;
  vPrm item(info);
  bool ranInside = false;
  port.duringBox = [&] {
    source.held[0]->onNotify(RQ_GETDOCNAME, &item);
    source.held[0]->onNotify(RQ_GETDOCNAME, nullptr);
    ranInside = window->currentEntry()->info.docNo == 1001;
  };
  window->messageBox("x", 0);
  EXPECT_FALSE(ranInside) << "the answer waited for the box";
  EXPECT_EQ(window->currentEntry()->info.docNo, 1001u) << "and came after it";
}

// A pane without content shows one blank. This holds before initialize too, when there is no
// current entry to ask.
TEST_F(DocWindow, StatusPanesAreNeverEmpty) {
  EXPECT_EQ(std::string(window->statusText(59142).c_str()), " ");
  window->initialize(textOf(module.get(), 1000), false);
  EXPECT_EQ(std::string(window->statusText(59142).c_str()), " ");
  EXPECT_EQ(std::string(window->statusText(59135).c_str()), " ");
}

// "Показать страницы": checked while the pages show; the page pane of the
// status bar shows the page at the top, one blank without pages.
TEST_F(DocWindow, ShowPagesIsCheckedAndThePagePaneFollows) {
  // A small page of 200 by 100 at 96 dots per inch, drawn to a fake context. The target points to
  // its own draw member, so it must not be copied or moved, and it is therefore made on the heap.
  struct Paper : vPrintTarget {
    Paper() {
      dc = &draw;
      dpiX = dpiY = screenDpiX = 96;
      pageSize = paperSize = {200, 100};
      preview = true;
    }
    vFakeDraw draw{true};
  };
  vViewEnv().makePrintTarget = [] { return std::unique_ptr<vPrintTarget>(new Paper); };
  window->initialize(textOf(module.get(), 1000), false);
  ASSERT_NE(text(), nullptr);
  EXPECT_FALSE(window->isCommandChecked(cmdShowPages));
  ASSERT_TRUE(window->isCommandEnabled(cmdShowPages));
  window->onCommand(cmdShowPages);
  EXPECT_TRUE(window->isCommandChecked(cmdShowPages));
  const std::string pane = vFromCp1251(window->statusText(59135).c_str());
  // Compares just the start of the text, so the test does not depend on how many pages the layout
  // makes.
  EXPECT_EQ(pane.rfind("Страница 1 из  ", 0), 0u) << pane;
  window->onCommand(cmdShowPages);
  EXPECT_FALSE(window->isCommandChecked(cmdShowPages));
  EXPECT_EQ(std::string(window->statusText(59135).c_str()), " ");
  // The view environment is shared by the whole process, so the factory is removed before other
  // tests run.
  vViewEnv().makePrintTarget = nullptr;
}

TEST_F(DocWindow, BookmarkCommandsFollowTheProgramAndMakingLinksStaysOff) {
  window->initialize(textOf(module.get(), 1000), false);
  // Without the program's bookmark commands (the lists' library) they are
  // off; making links comes with editing.
  for (int32_t id :
       {cmdMakeBookmark, cmdAddToList, cmdMakeLink, cmdDeleteBookmark, cmdBookmarkProperties})
    EXPECT_FALSE(window->isCommandEnabled(id)) << id;
  for (int32_t id : {cmdLinkHere, cmdNopOne, cmdNopTwo, cmdDocumentModule})
    EXPECT_TRUE(window->isCommandEnabled(id)) << id;
}

// Follows one find condition as it changes hands: from the descriptor's word to the dialog, then
// to the toolbar's box, and from there to F3. Each route replaces the words that the next one
// starts with.
TEST_F(DocWindow, WordSearchRunsTheDialogsConditionFromTheTop) {
  module->setFlags(0x10000u | uint32_t(mrCopy));
  window->initialize(textOf(module.get(), 1000, "hit"), false);
  EXPECT_EQ(std::string(window->searchWords().c_str()), "hit");
  auto selected = [&] {
    vString copied;
    window->copySelection(&copied);
    return std::string(copied.c_str());
  };
  port.words = "another";
  window->onCommand(cmdWordSearch);
  EXPECT_EQ(port.asked, 1);
  EXPECT_EQ(selected(), "another");
  EXPECT_TRUE(window->isCommandEnabled(cmdFindNext));
  // Nothing found: the message, and nothing stays selected.
  port.words = "absent";
  // A failed search also clears the selection of the search before it. With nothing selected,
  // copying returns false and F3 is off.
  window->onCommand(cmdWordSearch);
  ASSERT_EQ(port.boxes.size(), 1u);
  EXPECT_EQ(port.boxes[0], "Слово(словосочетание) \"absent\" не найдено.");
  EXPECT_FALSE(window->copySelection());
  EXPECT_FALSE(window->isCommandEnabled(cmdFindNext));
  // The toolbar's word box: its text as a prefix, again from the last place.
  EXPECT_TRUE(window->searchBoxText("pla"));
  // The box holds the beginning of a word, and the whole word found is selected: "pla" gives
  // "plain".
  EXPECT_EQ(selected(), "plain");
  EXPECT_TRUE(window->searchBoxText("anot"));
  EXPECT_EQ(selected(), "another");
  EXPECT_TRUE(window->searchBoxText("hit"));
  EXPECT_TRUE(window->searchBoxText("hit"));
  // The first hit in the document is spelled "HIT", so the lower case shows that the repeated
  // search has moved past it.
  EXPECT_EQ(selected(), "hit") << "the same text goes on";
  window->onCommand(cmdFindNext);
  EXPECT_EQ(selected(), "hit") << "F3 goes on with the box's word";
  // The box's text is stored as a prefix, with a star at the end, in the same condition that F3
  // and the dialog use.
  EXPECT_EQ(std::string(vJoinedWords(window->textFind().find).c_str()), "hit*");
}

// Windows given the same find conditions go on with each other's words:
// the word search dialog of one starts from the word box's word in another,
// and the words chosen there are the other's too. A window made without
// them keeps its own.
TEST_F(DocWindow, FindConditionsAreSharedByTheWindowsGivenThem) {
  module->setFlags(0x10000u | uint32_t(mrCopy));
  auto session = std::make_shared<vTextFindState>();
  // Keeps a port and its window together and takes them down as the fixture does, the window
  // before the panes it points to.
  struct Made {
    Port port;
    std::unique_ptr<CrutoWnd> window;
    ~Made() {
      window.reset();
      port.panes.clear();
    }
  };
  Made first, second, alone;
  // The first two windows hold the same find state through a shared pointer, and the third makes
  // its own. All three show the same document, so the state is the one difference between them.
  first.window = std::make_unique<CrutoWnd>(first.port, session);
  second.window = std::make_unique<CrutoWnd>(second.port, session);
  alone.window = std::make_unique<CrutoWnd>(alone.port);
  for (Made* m : {&first, &second, &alone}) {
    m->port.window = m->window.get();
    ASSERT_TRUE(m->window->initialize(textOf(module.get(), 1000), false));
  }
  auto selected = [](CrutoWnd& w) {
    vString copied;
    w.copySelection(&copied);
    return std::string(copied.c_str());
  };
  ASSERT_TRUE(first.window->searchBoxText("anot"));
  EXPECT_EQ(selected(*first.window), "another");
  second.port.words = "plain";
  second.window->onCommand(cmdWordSearch);
  // The dialog of the second window opens with the prefix typed in the first, star included.
  EXPECT_EQ(second.port.shownWords, "anot*");
  EXPECT_EQ(selected(*second.window), "plain");
  // Nothing was run in the first window after "anot". It sees "plain" because the state is shared,
  // not copied.
  EXPECT_EQ(vJoinedWords(first.window->textFind().find).c_str(), std::string("plain"));
  alone.port.words = "last";
  alone.window->onCommand(cmdWordSearch);
  EXPECT_EQ(alone.port.shownWords, "");
  EXPECT_EQ(selected(*alone.window), "last");
  // The search for "last" in the separate window has left the shared words as they were.
  EXPECT_EQ(vJoinedWords(session->find).c_str(), std::string("plain"));
}

// Goes the whole way round: a search that asks for a list opens it in the same window, and a title
// in the list leads back to the text at the right hit, with the same words.
TEST_F(DocWindow, AListOfOccurrencesOpensAsLinkedLinesAndItsTitleOpensTheText) {
  module->setFlags(0x10000u | uint32_t(mrCopy));
  window->initialize(textOf(module.get(), 1000, "hit"), false);
  port.words = "hit";
  port.occurrences = true;
  window->onCommand(cmdWordSearch);
  vViewDescriptor* d = window->currentDescriptor();
  ASSERT_EQ(d->getKind(), vkHyperDoc);
  // The list is no document of the module, so its number is 0 and its name is made from the search
  // words.
  EXPECT_EQ(window->currentEntry()->info.docNo, 0u);
  EXPECT_EQ(vFromCp1251(window->currentEntry()->info.name.c_str()), "Поиск словосочетаний : hit");
  auto* lines = dynamic_cast<vDocLinksRenderer*>(d->renderer());
  ASSERT_NE(lines, nullptr);
  // The two lines with the word, a block each.
  EXPECT_EQ(lines->hitCount(), 2);
  EXPECT_EQ(vFromCp1251(window->statusText(59142).c_str()), "Найдено 2 вхождений");
  // A title opens the text at its first hit with the words.
  ASSERT_EQ(lines->entries().size(), 2u);
  vParagraph* title = lines->entries()[0].title;
  // A title has several children and not all need carry a link, so the first link found is taken.
  const vLink* link = nullptr;
  for (int32_t k = 0; k < title->getChildCount() && !link; ++k)
    link = title->getChild(k)->getLink();
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(std::string(link->getTarget().c_str()).rfind("/7/1000#l", 0), 0u);
  // The text opens as a further entry in the same window. The list stays behind it in the history,
  // and the checks below still read its entries through lines.
  lines->followLink(*link, false);
  vViewDescriptor* opened = window->currentDescriptor();
  ASSERT_EQ(opened->getKind(), vkDocText);
  auto* text = dynamic_cast<vModuleTextDescriptor*>(opened);
  ASSERT_NE(text, nullptr);
  ASSERT_NE(text->hitAnchor(), nullptr);
  EXPECT_EQ(text->hitAnchor()->firstHit, lines->entries()[0].firstHit);
  EXPECT_EQ(std::string(vJoinedWords(*text->hitAnchor()->condition).c_str()), "hit");
  port.occurrences = false;
}

// "Редактировать текст" of a document that another window already edits
// brings that window up: no new window, no second lock, this one stays.
TEST_F(DocWindow, EditingADocumentAlreadyEditedBringsThatWindowUp) {
  module->setFlags(0x10000u | uint32_t(mrEdit));
  // The mark has to be in the source before the window opens, since the window learns it from the
  // answer to request 14.
  source.docs[1000].setMember(int32_t(vsRightEdit), true);
  window->initialize(textOf(module.get(), 1000), false);
  ASSERT_TRUE(window->mayOpenForEditing());
  EXPECT_FALSE(window->isEditingDocument(7, 1000)) << "a reading window edits nothing";
  std::vector<std::pair<int32_t, int32_t>> asked;
  port.editing = [&](int32_t m, int32_t d) {
    asked.push_back({m, d});
    return true;
  };
  // The port says that another window has the document, so the command counts as handled although
  // nothing is opened. Request 23, the lock, must not be sent, as the other window already edits
  // the document.
  EXPECT_TRUE(window->onCommand(cmdEditText));
  EXPECT_EQ(asked, (std::vector<std::pair<int32_t, int32_t>>{{7, 1000}}));
  EXPECT_TRUE(port.editWindows.empty());
  EXPECT_FALSE(port.closed);
  EXPECT_EQ(source.count(23), 0);
  // No window edits it: a new editing window, and this one closes.
  port.editing = [](int32_t, int32_t) { return false; };
  EXPECT_TRUE(window->onCommand(cmdEditText));
  ASSERT_EQ(port.editWindows.size(), 1u);
  EXPECT_EQ(port.editWindows[0]->getKind(), vkDocText);
  // The port just notes the request to close, so the window object is still there for the fixture
  // to destroy.
  EXPECT_TRUE(port.closed);
}

// Editing is offered only for a document the service marked editable for
// this login, in a module the login may write: without the mark the server
// would refuse the lock, and the window must not offer it.
TEST_F(DocWindow, EditingIsOfferedOnlyForADocumentMarkedEditable) {
  struct Case {
    const char* name;
    uint32_t moduleRights;
    bool marked;
    bool offered;
  } cases[] = {
      {"writable module, document marked", 0x10000u | uint32_t(mrEdit), true, true},
      {"writable module, no mark", 0x10000u | uint32_t(mrEdit), false, false},
      {"read-only module, document marked", 0x10000u, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    module->setFlags(c.moduleRights);
    source.docs[1000].setMember(int32_t(vsRightEdit), c.marked);
    Port p;
    CrutoWnd w(p);
    p.window = &w;
    ASSERT_TRUE(w.initialize(textOf(module.get(), 1000), false));
    EXPECT_EQ(w.isCommandEnabled(cmdEditText), c.offered);
    EXPECT_EQ(w.isCommandEnabled(cmdEditCard), c.offered);
    // The source and its request list serve all three cases, so the locks are counted before the
    // command and compared, not expected to be 0.
    const int locks = source.count(23);
    // The command is sent even where it is disabled, because it has to check the rights itself and
    // not rely on the menu.
    w.onCommand(cmdEditText);
    EXPECT_EQ(p.editWindows.size(), c.offered ? 1u : 0u);
    if (!c.offered) {
      EXPECT_EQ(source.count(23), locks) << "no lock asked";
    }
  }
}

// "Оригинал" (448): a document whose information names its original file
// ("BODY") gets the element on its text's renderer; the command fetches it
// through the renderer (then opens it) and is off without one.
TEST_F(DocWindow, OriginalFetchesTheBodyAttachmentOfTheText) {
  struct Case {
    const char* attachments;
    bool enabled;
  } cases[] = {{"", false}, {"scan|1000.pdf|", false}, {"original|1000.doc.BODY|", true}};
  // An attachment alone is not enough: "scan|1000.pdf|" leaves the command off, and
  // "original|1000.doc.BODY|" turns it on.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attachments);
    source.docs[1000].attachments.assign(c.attachments);
    std::vector<std::pair<vDescriptorRenderer*, std::string>> started;
    // The starter replaces the real fetch and notes which renderer asked for which file. It is set
    // for the whole process and refers to a local list, so it is removed before that list goes out
    // of scope.
    vSetFileLoadStarter([&](vDescriptorRenderer* r, vAttachElement* e) {
      started.emplace_back(r, e->getReference().c_str());
    });
    {
      Port p;
      CrutoWnd w(p);
      p.window = &w;
      ASSERT_TRUE(w.initialize(textOf(module.get(), 1000), false));
      EXPECT_EQ(w.isCommandEnabled(cmdOriginal), c.enabled);
      w.onCommand(cmdOriginal);
      ASSERT_EQ(started.size(), c.enabled ? 1u : 0u);
      if (c.enabled) {
        EXPECT_EQ(started[0].first, w.currentDescriptor()->renderer());
        // The reference is built from the module number and the file name of the attachment, which
        // gives "/7/" and "1000.doc.BODY".
        EXPECT_EQ(started[0].second, "/7/1000.doc.BODY");
        vAttachElement* body = started[0].first->bodyAttachment();
        ASSERT_NE(body, nullptr);
        EXPECT_TRUE(body->isBody());
        EXPECT_STREQ(body->fileName().c_str(), "1000.doc.BODY");
      }
    }
    vSetFileLoadStarter(nullptr);
  }
}
