// The administration job helpers over a fake host (what each case asks,
// takes and gives back), the view refreshers' listeners, and the
// administration sheet without and with its opener.
#include "shell/vmodulejobs.h"

#include <string>
#include <vector>

#include "connect/vinfomodule.h"
#include "shell/vmessagebox.h"
#include "shell_test_util.h"

namespace {

using shell_test::utf;

// Answers the job helpers' questions from plain fields and records the calls that act, in order.
// Taking and dropping the session also flip hasSession, so usable and administrable can answer
// differently before and after the job takes the module.
class FakeHost : public vModuleJobHost {
 public:
  bool local = true, hasSession = false, others = false, isComposite = false, admin = false;
  int32_t word = 0;
  int32_t answer = vIdYes;
  std::vector<std::string> calls;
  std::string question;

  bool isLocal(vInfoModule&) override { return local; }
  bool usable(vInfoModule&) override { return hasSession; }
  bool composite(vInfoModule&) override { return isComposite; }
  // The right counts only with the session the job took.
  bool administrable(vInfoModule&) override { return admin && hasSession; }
  int32_t stateWord(vInfoModule&) override { return word; }
  bool otherUsers(const vString&) override { return others; }
  int32_t ask(const vString& text, uint32_t type) override {
    calls.push_back("ask");
    question = utf(text.c_str());
    EXPECT_EQ(vMbYesNo | vMbIconQuestion, type);
    return answer;
  }
  void takeExclusive(vInfoModule&) override {
    calls.push_back("exclusive");
    hasSession = true;
  }
  void dropSession(vInfoModule&) override {
    calls.push_back("drop");
    hasSession = false;
  }
  void closeInService(vInfoModule&) override { calls.push_back("close"); }
  void lockWait(void* owner, vInfoModule&) override {
    // The owner is a marker value that the job has to pass through unchanged; here it is compared
    // and not dereferenced.
    EXPECT_EQ(reinterpret_cast<void*>(0x10), owner);
    calls.push_back("wait");
  }
  void refreshSources() override { calls.push_back("refresh"); }
  void refillBoxes() override { calls.push_back("boxes"); }
};

using Calls = std::vector<std::string>;

TEST(ModuleJobs, UnlockTakesTheFolderAsEachKindOfModuleNeeds) {
  struct Case {
    const char* name;
    bool local, session, others, composite, admin;
    int32_t answer;
    bool result;
    Calls calls;
  };
  // A module of another source, or one already in use, succeeds with no calls, even with others in
  // the folder. Otherwise the presence of others leads to a question, and both No and Cancel end
  // the job before anything is taken.
  const Case cases[] = {
      {"a module of another source", false, false, false, false, false, vIdYes, true, {}},
      {"a module in use", true, true, true, false, true, vIdYes, true, {}},
      {"others in the folder, the user says no",
       true,
       false,
       true,
       false,
       true,
       vIdNo,
       false,
       {"ask"}},
      {"others, cancelled", true, false, true, false, true, vIdCancel, false, {"ask"}},
      {"others, freed, administrable",
       true,
       false,
       true,
       false,
       true,
       vIdYes,
       true,
       {"ask", "exclusive", "boxes", "close"}},
      {"alone, composite",
       true,
       false,
       false,
       true,
       false,
       vIdYes,
       true,
       {"exclusive", "boxes", "close"}},
      {"alone, neither: waits for the lock and gives the session back",
       true,
       false,
       false,
       false,
       false,
       vIdYes,
       false,
       {"exclusive", "boxes", "wait", "refresh", "drop", "refresh", "boxes"}},
  };
  vInfoModule module(7, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh host for each case keeps its calls and session state apart; the module itself is
    // shared.
    FakeHost host;
    host.local = c.local;
    host.hasSession = c.session;
    host.others = c.others;
    host.isComposite = c.composite;
    host.admin = c.admin;
    host.answer = c.answer;
    // The last case takes the session, finds the module neither composite nor administrable, waits
    // for the lock and then drops the session, so that a false result leaves no session held.
    EXPECT_EQ(c.result, UnlockModuleAfterJob(reinterpret_cast<void*>(0x10), module, host));
    EXPECT_EQ(c.calls, host.calls);
    // These are the cases in which the user is asked; in the others question stays empty.
    if (c.others && !c.session && c.local) {
      EXPECT_EQ("Модуль " + utf(module.getDbPath().c_str()) + " занят пользователями. Освободить?",
                host.question);
    }
  }
}

TEST(ModuleJobs, ReloadGivesBackOnlyAUsableLocalModuleOfStateWordZero) {
  struct Case {
    const char* name;
    bool local, session;
    int32_t word;
    Calls calls;
  };
  // Giving back needs all three: a local module, a session and state word 0. Each later case
  // breaks one of them and expects no call at all.
  const Case cases[] = {
      {"given back", true, true, 0, {"drop", "close", "refresh", "boxes"}},
      {"another source", false, true, 0, {}},
      {"no session", true, false, 0, {}},
      {"a state word", true, true, 3, {}},
  };
  vInfoModule module(7, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    host.local = c.local;
    host.hasSession = c.session;
    host.word = c.word;
    ReloadLocalModule(nullptr, module, host);
    EXPECT_EQ(c.calls, host.calls);
  }
}

TEST(ModuleJobs, ViewListenersHearWhatConcernsThem) {
  std::vector<std::string> heard;
  auto note = [&](const char* who) {
    // who is copied because it is a parameter that is gone once note returns; heard is captured by
    // reference so that the listeners write to one list and their order can be checked.
    return [&heard, who](int32_t module, int32_t document) {
      heard.push_back(std::string(who) + ":" + std::to_string(module) + "/" +
                      std::to_string(document));
    };
  };
  const int32_t list = vAddDocumentViewListener(vViewFamily::documentList, note("list"));
  const int32_t text = vAddDocumentViewListener(vViewFamily::text, note("text"));
  const int32_t marks = vAddBookmarkViewListener(
      [&](const void* except) { heard.push_back(except ? "marks:except" : "marks:all"); });
  EXPECT_NE(0, list);
  EXPECT_NE(list, text);

  // A changed document: the lists only; a new look: every view.
  RefreshDocumentViews(5, 42);
  RefreshDocumentViews(0, 0);
  RefreshBookmarkViews(nullptr);
  // Any non-null pointer serves here, since the listener just tells null from non-null.
  RefreshBookmarkViews(&heard);
  EXPECT_EQ(
      (std::vector<std::string>{"list:5/42", "list:0/0", "text:0/0", "marks:all", "marks:except"}),
      heard);

  // A view that closes while told takes another with it: the other is not
  // told any more.
  heard.clear();
  vRemoveViewListener(list);
  // second is declared ahead of the listener that captures it by reference, and gets its key
  // before the refresh. The order of adding matters too: closing is told first, while second is
  // still waiting its turn.
  int32_t second = 0;
  const int32_t closing = vAddDocumentViewListener(vViewFamily::text, [&](int32_t, int32_t) {
    heard.push_back("closing");
    vRemoveViewListener(second);
  });
  second = vAddDocumentViewListener(vViewFamily::text, note("second"));
  RefreshDocumentViews(0, 0);
  EXPECT_EQ((std::vector<std::string>{"text:0/0", "closing"}), heard);
  // The listeners hold references to locals of this test, so they must be gone before it returns.
  // second was already removed by closing.
  for (int32_t key : {text, marks, closing}) vRemoveViewListener(key);
  heard.clear();
  RefreshDocumentViews(0, 0);
  RefreshBookmarkViews(nullptr);
  EXPECT_TRUE(heard.empty());
}

} // namespace
