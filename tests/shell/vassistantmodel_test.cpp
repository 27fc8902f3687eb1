// The Assistant's model over an assist.ini and a profile made here: which
// script an event gets, muting from the next start, the contexts and the
// windows' own scripts, message box scripts, the commands a script may send
// and the context of the keyboard focus.
#include "shell/vassistantmodel.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

#include "foundation/vinifile.h"
#include "shell/vmessagebox.h"
#include "shell_test_util.h"

namespace {

using shell_test::cp;
using shell_test::writeFile;

const char* const kIni =
    "[Default]\nImage=wave\n"
    "[StartProgram]\n2=Hello\n1=Welcome\n"
    "[Selected]\nx=Sel\n"
    "[Empty]\n"
    "[AllMuted]\na=Hello\n"
    "[hello]\nBtnType1=0\nBtnData1=Text one\nBtnType2=2\nBtnCmd2=1035\nBtnFntSz2=11\n"
    "BtnData2=Link\nBtnType3=3\nBtnCmd3=2\nBtnData3=Close\nImage=greet\nModal=Yes\n"
    "[Welcome]\nBtnType1=0\nBtnData1=Welcome\n"
    "[Sel]\nImage=point\n";

class Model : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = scratch.path() + "/";
    ini = folder + "assist.ini";
    writeFile(ini, kIni);
    profilePath = folder + "vlaw.ini";
  }
  std::unique_ptr<CAssistantModel> start() {
    profile = std::make_unique<vIniFile>(profilePath.c_str());
    auto m = std::make_unique<CAssistantModel>(folder, profile.get());
    m->loadSettings();
    return m;
  }
  void stop(CAssistantModel& m) {
    m.saveSettings();
    ASSERT_TRUE(profile->save());
    profile.reset();
  }
  shell_test::ScratchDir scratch;
  std::string folder, ini, profilePath;
  std::unique_ptr<vIniFile> profile;
};

void* const w1 = reinterpret_cast<void*>(0x100);
void* const w2 = reinterpret_cast<void*>(0x200);

TEST_F(Model, ResolvePicksTheFirstAlternativeNotMutedFromTheNextStart) {
  auto m = start();
  EXPECT_EQ("wave", m->defaultPicture());
  struct Case {
    const char* event;
    bool allMuted;
    const char* section;
  };
  // File order, not key order: "2=Hello" comes first.
  const Case before[] = {
      {"StartProgram", false, "Hello"}, {"AllMuted", false, "Hello"}, {"Selected", false, "Sel"}};
  for (const Case& c : before) {
    std::string path = "x", section = "x";
    EXPECT_EQ(c.allMuted, m->resolve({ini, c.event, w1}, &path, &section)) << c.event;
    EXPECT_EQ(c.section, section) << c.event;
    EXPECT_EQ(ini, path) << c.event;
  }
  // Missing, empty and wrongly cased event sections are errors.
  for (const char* bad : {"Missing", "Empty", "startprogram"}) {
    try {
      m->resolve({ini, bad, w1});
      ADD_FAILURE() << bad;
    } catch (const vAssException& e) {
      EXPECT_EQ("IsCtxUsed", e.where) << bad;
      EXPECT_NE(std::string::npos, e.text.find(ini)) << bad;
    }
  }
  // No path or no event: nothing to resolve, outputs untouched.
  std::string untouched = "keep";
  EXPECT_FALSE(m->resolve({"", "StartProgram", w1}, &untouched));
  EXPECT_FALSE(m->resolve({ini, "", w1}, &untouched));
  EXPECT_EQ("keep", untouched);

  // Muting during the run changes nothing until the next start.
  // The do-not-show-again link mutes the script the event shows now.
  m->muteScriptOf({ini, "StartProgram", w1});
  std::string section;
  EXPECT_FALSE(m->resolve({ini, "StartProgram", w1}, nullptr, &section));
  EXPECT_EQ("Hello", section);
  stop(*m);

  m = start();
  const Case after[] = {{"StartProgram", false, "Welcome"}, {"AllMuted", true, ""}};
  for (const Case& c : after) {
    std::string path = "x", out = "x";
    EXPECT_EQ(c.allMuted, m->resolve({ini, c.event, w1}, &path, &out)) << c.event;
    EXPECT_EQ(c.section, out) << c.event;
  }
  // An event whose alternatives are all muted opens no shown context.
  m->pushContext(w1, ini, "AllMuted");
  EXPECT_TRUE(m->shownContexts().empty());
  EXPECT_EQ(nullptr, m->getScript({ini, "AllMuted", w1}));
}

TEST_F(Model, MutedPairsAreWrittenDenselyAndStaleOnesEmptied) {
  // An earlier run left four pairs; this run keeps two of its own.
  {
    vIniFile p(profilePath.c_str());
    for (int i = 1; i <= 4; ++i) {
      p.setString("Assistant", ("notShowCtxIni" + std::to_string(i)).c_str(), "old.ini");
      p.setString("Assistant", ("notShowCtxName" + std::to_string(i)).c_str(), "Old");
    }
    // A pair beyond the first empty one is not the model's.
    p.setString("Assistant", "notShowCtxIni6", "far.ini");
    ASSERT_TRUE(p.save());
  }
  profile = std::make_unique<vIniFile>(profilePath.c_str());
  CAssistantModel m(folder, profile.get());
  // Not loaded: this run's list holds only what it muted.
  m.mute({ini, "A", w1});
  m.mute({"", "own", w1}); // a window's own script cannot be muted
  m.mute({ini, "B", w2});
  m.setPosition(12, 34);
  m.setVisible(false);
  stop(m);
  vIniFile p(profilePath.c_str());
  EXPECT_EQ(ini, p.getString("Assistant", "notShowCtxIni1").c_str());
  EXPECT_EQ("A", std::string(p.getString("Assistant", "notShowCtxName1").c_str()));
  EXPECT_EQ("B", std::string(p.getString("Assistant", "notShowCtxName2").c_str()));
  for (int i = 3; i <= 4; ++i) {
    EXPECT_TRUE(
        p.getString("Assistant", ("notShowCtxIni" + std::to_string(i)).c_str(), "x").isEmpty())
        << i;
    EXPECT_TRUE(
        p.getString("Assistant", ("notShowCtxName" + std::to_string(i)).c_str(), "x").isEmpty())
        << i;
  }
  EXPECT_EQ("far.ini", std::string(p.getString("Assistant", "notShowCtxIni6").c_str()));
  EXPECT_EQ(0, p.getInt("Assistant", "Visible", 1));
  EXPECT_EQ(12, p.getInt("Assistant", "TopLeftX"));
  EXPECT_EQ(34, p.getInt("Assistant", "TopLeftY"));
}

TEST_F(Model, ScriptsOfTheFileAndTheCacheFollowsTheFile) {
  auto m = start();
  m->pushContext(w1, ini, "StartProgram");
  const vAssistantScript* s = m->getScript({ini, "StartProgram", w1});
  ASSERT_NE(nullptr, s);
  ASSERT_EQ(3u, s->items.size());
  EXPECT_EQ(vItemText, s->items[0].type);
  EXPECT_EQ("Text one", s->items[0].text);
  EXPECT_EQ(14, s->items[0].fontHeight);
  EXPECT_EQ(0, s->items[0].command);
  EXPECT_EQ(vItemLink, s->items[1].type);
  EXPECT_EQ(1035, s->items[1].command);
  EXPECT_EQ(11, s->items[1].fontHeight);
  EXPECT_EQ(vItemButton, s->items[2].type);
  EXPECT_EQ("greet", s->picture);
  EXPECT_TRUE(s->modal);
  // A section without BtnType1: no items, its picture still plays.
  const vAssistantScript& sel = m->loadScript(ini, "SEL");
  EXPECT_TRUE(sel.items.empty());
  EXPECT_EQ("point", sel.picture);
  try {
    m->loadScript(ini, "Nowhere");
    ADD_FAILURE();
  } catch (const vAssException& e) {
    EXPECT_EQ("LoadPrtcl", e.where);
  }
  // A changed file is read again (its time and size change).
  writeFile(ini, std::string(kIni) + "[Late]\nq=Welcome\n");
  struct timespec times[2] = {{0, UTIME_NOW}, {1000000, 0}};
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, ini.c_str(), times, 0));
  std::string section;
  EXPECT_FALSE(m->resolve({ini, "Late", w1}, nullptr, &section));
  EXPECT_EQ("Welcome", section);
}

TEST_F(Model, ContextsAndPendingScriptsBelongToTheirWindows) {
  {
    // "Hello" was muted in an earlier run: "AllMuted" shows nothing.
    vIniFile p(profilePath.c_str());
    p.setString("Assistant", "notShowCtxIni1", ini.c_str());
    p.setString("Assistant", "notShowCtxName1", "Hello");
    ASSERT_TRUE(p.save());
  }
  auto m = start();
  vAssistantScript own1, own2;
  own1.picture = "one";
  own2.picture = "two";
  // Window 1: a file context and its own script; window 2: its own script.
  m->pushContext(w1, ini, "Selected");
  m->pushContext(w1, ini, "Selected"); // an equal context is not added twice
  m->pushContext(w1, "", "Own");
  m->addPending(own1, w1);
  m->pushContext(w2, "", "Own");
  m->addPending(own2, w2);
  m->pushContext(w2, ini, "AllMuted");
  EXPECT_EQ(4u, m->activeContexts().size());

  const vAssistantScript* got = m->getScript({"", "Own", w2});
  ASSERT_NE(nullptr, got);
  EXPECT_EQ("two", got->picture);
  vAssistantContext shown;
  ASSERT_TRUE(m->findShownContext(w1, shown));
  EXPECT_EQ("", shown.path); // the last shown one of the window
  // The muted one of window 2 is active but not shown.
  EXPECT_EQ(3u, m->shownContexts().size());

  // No such context: nothing changes.
  m->removeContext(w1, ini, "Nope");
  EXPECT_EQ(4u, m->activeContexts().size());
  // An empty path: window 1's own context and its script only.
  m->removeContext(w1, "", "");
  EXPECT_EQ(3u, m->activeContexts().size());
  EXPECT_FALSE(m->hasPending(w1));
  EXPECT_TRUE(m->hasPending(w2));
  // Again: window 1 has no context without path left; its file context stays.
  m->removeContext(w1, "", "");
  EXPECT_EQ(3u, m->activeContexts().size());
  m->removeContext(w1, ini, "Selected");
  EXPECT_EQ(2u, m->activeContexts().size());

  // Window 2 is gone: its shown contexts end, its muted one stays active.
  m->endContextsOf(w2);
  ASSERT_EQ(1u, m->activeContexts().size());
  EXPECT_EQ("AllMuted", m->activeContexts()[0].event);
  EXPECT_FALSE(m->hasPending(w2));
}

TEST_F(Model, MessageBoxScripts) {
  auto m = start();
  m->productName = cp("Прог");
  struct Case {
    uint32_t type;
    vAssistantIcon icon;
    std::vector<std::pair<const char*, int32_t>> buttons;
  };
  const Case cases[] = {
      {vMbOk, vAssistantIcon::none, {{"Ok", vIdOk}}},
      {vMbOkCancel | vMbIconHand, vAssistantIcon::error, {{"Ok", vIdOk}, {"Отмена", vIdCancel}}},
      {vMbYesNoCancel | vMbIconQuestion,
       vAssistantIcon::question,
       {{"Да", vIdYes}, {"Нет", vIdNo}, {"Отмена", vIdCancel}}},
      {vMbYesNo | vMbIconExclamation, vAssistantIcon::warning, {{"Да", vIdYes}, {"Нет", vIdNo}}},
      {vMbAbortRetryIgnore | vMbIconAsterisk,
       vAssistantIcon::information,
       {{"Прервать", vIdAbort}, {"Повтор", vIdRetry}, {"Пропустить", vIdIgnore}}},
      {vMbRetryCancel, vAssistantIcon::none, {{"Повтор", vIdRetry}, {"Отмена", vIdCancel}}},
      {vMbCancelTryContinue,
       vAssistantIcon::none,
       {{"Отмена", vIdCancel}, {"Повторить", vIdTryAgain}, {"Продолжить", vIdContinue}}},
      {0x7 | 0x50, vAssistantIcon::none, {{"Ok", vIdOk}}},
  };
  for (const Case& c : cases) {
    const vAssistantScript& s = m->messageBoxScript(cp("Текст").c_str(), c.type);
    ASSERT_EQ(2 + c.buttons.size(), s.items.size()) << c.type;
    EXPECT_EQ(cp("Прог"), s.items[0].text);
    EXPECT_EQ(15, s.items[0].fontHeight);
    EXPECT_EQ(c.icon, s.items[0].icon) << c.type;
    EXPECT_EQ(cp("Текст"), s.items[1].text);
    for (size_t i = 0; i < c.buttons.size(); ++i) {
      const vInfoText& b = s.items[2 + i];
      EXPECT_EQ(vItemButton, b.type);
      EXPECT_EQ(16, b.fontHeight);
      EXPECT_EQ(cp(c.buttons[i].first), b.text) << c.type << " " << i;
      EXPECT_EQ(c.buttons[i].second, b.command) << c.type << " " << i;
    }
  }
}

TEST(AssistantCommands, OnlyTheAllowedOnesPass) {
  for (int32_t ok : {0, 1, 2, 6, 7, 1035, 6900, 6902, 33169, 57667, 57669, 57670, 57671})
    EXPECT_TRUE(vAssistantCommandAllowed(ok)) << ok;
  // Administration, a new module, exit, a close of everything, answers that
  // are no commands.
  for (int32_t no : {32857, 33157, 57665, 3, 4, 5, 6901, -1, 1437})
    EXPECT_FALSE(vAssistantCommandAllowed(no)) << no;
}

TEST(AssistantFocus, ContextOfTheFocusedWindow) {
  // main(1) > client(2) > child(3) > edit(4); dialog(5) top level with
  // children 6 and 7; other(8) a top level of its own.
  auto w = [](int i) { return reinterpret_cast<void*>(uintptr_t(i)); };
  std::map<void*, void*> parent = {
      {w(2), w(1)}, {w(3), w(2)}, {w(4), w(3)}, {w(6), w(5)}, {w(7), w(5)}};
  vWindowTree tree;
  tree.parent = [&](void* x) { return parent.count(x) ? parent[x] : nullptr; };
  tree.isChild = [&](void* x) { return parent.count(x) != 0; };
  tree.children = [&](void* x) {
    std::vector<void*> out;
    for (auto& [c, p] : parent)
      if (p == x) out.push_back(c);
    return out;
  };
  tree.mainWindow = w(1);
  tree.mainClient = w(2);
  const std::vector<vAssistantContext> shown = {
      {"a", "Main", w(1)}, {"a", "Child", w(3)}, {"a", "Dlg6", w(6)}, {"a", "Dlg7", w(7)}};
  struct Case {
    int focus;
    bool disabled;
    int active;
    const char* want; // null: none
  };
  const Case cases[] = {
      {4, false, 1, "Child"},                        // climbs to the child's context
      {3, false, 1, "Child"}, {1, false, 1, "Main"}, // the main window itself
      {2, false, 1, "Main"},                         // its client area
      {8, false, 8, nullptr},                        // another top level
      {5, true, 5, "Dlg7"},                          // a modal dialog: its children from the last
      {5, false, 5, nullptr},
  };
  for (const Case& c : cases) {
    tree.focus = w(c.focus);
    tree.mainDisabled = c.disabled;
    tree.activeWindow = w(c.active);
    vAssistantContext out;
    const bool found = vFocusContext(shown, tree, out);
    EXPECT_EQ(c.want != nullptr, found) << c.focus;
    if (c.want && found) {
      EXPECT_EQ(c.want, out.event) << c.focus;
    }
  }
  // The main window's context does not belong to a focus deeper than its
  // client: a child without a context of its own gets none.
  parent[w(9)] = w(2);
  tree.focus = w(9);
  tree.mainDisabled = false;
  vAssistantContext out;
  EXPECT_FALSE(vFocusContext({{"a", "Main", w(1)}}, tree, out));
}

} // namespace
