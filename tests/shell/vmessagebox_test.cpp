// The program's message box: who answers, and what update mode answers and
// writes to update.log for each button set.
#include "shell/vmessagebox.h"

#include "shell/vassistantmodel.h"
#include "shell/vclientlogger.h"
#include "shell/vstringtable.h"
#include "shell/vworkfolder.h"
#include "shell_test_util.h"

namespace {

using shell_test::cp;
using shell_test::readFile;

class MessageBox : public shell_test::HooksFixture {
 protected:
  void SetUp() override {
    HooksFixture::SetUp();
    boxes.show = [this](const char* text, uint32_t type) {
      shown.push_back(text);
      types.push_back(type);
      return windowAnswer;
    };
    boxes.assistant = [this](const char* text, uint32_t) {
      spoken.push_back(text);
      return vIdRetry;
    };
    boxes.assistantOn = [this] { return assistantOn; };
  }
  void TearDown() override {
    SetUpdateMode(false);
    HooksFixture::TearDown();
  }
  vMessageBoxes boxes;
  std::vector<std::string> shown, spoken;
  std::vector<uint32_t> types;
  int32_t windowAnswer = vIdNo;
  bool assistantOn = false;
};

TEST_F(MessageBox, UpdateModeAnswersTheSetsOwnAffirmativeButtonAndLogsIt) {
  vClientLogger logger(5, (scratch / "logs/").c_str(), 0);
  SetUpdateMode(true);
  assistantOn = true;
  struct Case {
    uint32_t type;
    int32_t answer;
    const char* name;
  };
  const Case cases[] = {
      {vMbOk | vMbIconAsterisk, vIdOk, "OK"},
      {vMbOkCancel, vIdOk, "OK"},
      {vMbAbortRetryIgnore | vMbIconHand, vIdRetry, "Повтор"},
      {vMbYesNoCancel, vIdYes, "Да"},
      {vMbYesNo | vMbIconQuestion, vIdYes, "Да"},
      {vMbRetryCancel, vIdRetry, "Повтор"},
      {vMbCancelTryContinue, vIdContinue, "Продолжить"},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string question = cp("Вопрос номер ") + std::to_string(++n);
    EXPECT_EQ(c.answer, boxes.ask(question.c_str(), c.type)) << c.type;
    std::string log = readFile(scratch / "logs/update.log");
    EXPECT_NE(std::string::npos, log.find(question + " -> " + cp(c.name) + "\r\n")) << c.type;
  }
  // Nobody was asked, the Assistant neither.
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(spoken.empty());
  // The question of freeing a busy module is answered yes and logged too.
  std::string busy = cp("Модуль /srv/a занят пользователями. Освободить?");
  EXPECT_EQ(vIdYes, boxes.ask(busy.c_str(), vMbYesNo | vMbIconQuestion));
  EXPECT_NE(std::string::npos,
            readFile(scratch / "logs/update.log").find(busy + " -> " + cp("Да")));
}

TEST_F(MessageBox, TheAssistantAnswersWhileSwitchedOnElseTheWindow) {
  windowAnswer = vIdYes;
  EXPECT_EQ(vIdYes, boxes.ask("window", vMbYesNo));
  assistantOn = true;
  EXPECT_EQ(vIdRetry, boxes.ask("assistant", vMbRetryCancel));
  assistantOn = false;
  EXPECT_EQ(vIdYes, boxes.ask("window again", vMbYesNo | vMbIconQuestion));
  EXPECT_EQ((std::vector<std::string>{"window", "window again"}), shown);
  EXPECT_EQ((std::vector<uint32_t>{vMbYesNo, vMbYesNo | vMbIconQuestion}), types);
  EXPECT_EQ((std::vector<std::string>{"assistant"}), spoken);
  // No Assistant at all: the window, whatever the switch says.
  boxes.assistant = nullptr;
  assistantOn = true;
  EXPECT_EQ(vIdYes, boxes.ask("no assistant", vMbYesNo));
  EXPECT_EQ(3u, shown.size());
}

// The Assistant's events: none in update mode but the idle ones, which end
// what an event opened; a window's own script likewise; the events name
// assist.ini beside the program, the end of a script none.
TEST_F(MessageBox, EventsReachTheAssistantOutsideUpdateMode) {
  std::vector<std::string> told;
  boxes.fireEvent = [&](const char* e, void*, const char* ini) {
    told.push_back(std::string("event ") + e + (*ini ? " ini" : ""));
  };
  boxes.fireIdleEvent = [&](const char* e, void*, const char* ini) {
    told.push_back(std::string("idle ") + e + (*ini ? " ini" : ""));
  };
  boxes.ownScript = [&](const char* e, const vAssistantScript&, void*) {
    told.push_back(std::string("script ") + e);
  };
  const vAssistantScript script;
  for (bool update : {false, true}) {
    SCOPED_TRACE(update);
    SetUpdateMode(update);
    told.clear();
    boxes.event("A", nullptr);
    boxes.idleEvent("B", nullptr);
    boxes.script("C", script, nullptr);
    boxes.endScript("C", nullptr);
    if (update)
      EXPECT_EQ((std::vector<std::string>{"idle B ini", "idle C"}), told);
    else
      EXPECT_EQ((std::vector<std::string>{"event A ini", "idle B ini", "script C", "idle C"}),
                told);
  }
  // Without an Assistant nothing is told and nothing fails.
  SetUpdateMode(false);
  const vMessageBoxes none;
  none.event("A", nullptr);
  none.idleEvent("B", nullptr);
  none.script("C", script, nullptr);
  none.endScript("C", nullptr);
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The texts by id, byte for byte in code page 1251 (the expected bytes were
// made by Python's cp1251 codec, not by the program's converter).
TEST_F(MessageBox, ABoxByIdShowsTheTableTextInCodePage1251) {
  struct Case {
    uint32_t id;
    const char* bytes;
  };
  const Case cases[] = {
      {809,
       "cceee4f3ebfc20257320e7e0edfff220efeeebfce7eee2e0f2e5ebffece82e20cef1e2eee1eee4e8f2fc3f"},
      // The Cyrillic "О" of the second "ОLE" is the text's own.
      {850,
       "cef8e8e1eae020e8ede8f6e8e0ebe8e7e0f6e8e8204f4c452e2020d3e1e5e4e8f2e5f1fc2c20f7f2ee20e1e8e1"
       "ebe8eef2e5eae820ce4c4520eaeef0f0e5eaf2edeee920e2e5f0f1e8e82e"},
      {272,
       "cee4edee20e8ebe820ede5f1eaeeebfceaee20efeeebe5e920ebe5e6e0f220e2ede520eee1ebe0f1f2e820efe5"
       "f7e0f2e82e0ad3e2e5ebe8f7e8f2fc20f8e8f0e8edf320f1eeeef2e2e5f2f1f2e2f3fef9e8f520efeeebe5e93"
       "f"},
  };
  windowAnswer = vIdYes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.bytes, hex(vLoadString(c.id).c_str()));
    shown.clear();
    types.clear();
    EXPECT_EQ(vIdYes, boxes.askId(c.id, vMbYesNo | vMbIconQuestion));
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(c.bytes, hex(shown[0]));
    EXPECT_EQ((std::vector<uint32_t>{vMbYesNo | vMbIconQuestion}), types);
  }
  // Every id the table holds has a text; an unknown id shows nothing and
  // answers 0, never a yes.
  for (uint32_t id : {127u, 153u, 810u, 963u, 20612u, 20776u})
    EXPECT_FALSE(vLoadString(id).isEmpty()) << id;
  shown.clear();
  EXPECT_EQ(0, boxes.askId(4242, vMbYesNo));
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(vLoadString(4242).isEmpty());
  // Update mode answers a box by id like any other.
  SetUpdateMode(true);
  EXPECT_EQ(vIdOk, boxes.askId(810, vMbOkCancel));
  EXPECT_TRUE(shown.empty());
}

} // namespace
