// The program's message box: who answers, and what update mode answers and
// writes to update.log for each button set.
#include "shell/vmessagebox.h"

#include "shell/vclientlogger.h"
#include "shell/vworkfolder.h"
#include "shell_test_util.h"

namespace {

using shell_test::cp;
using shell_test::readFile;

class MessageBox : public shell_test::HooksFixture {
 protected:
  void SetUp() override {
    HooksFixture::SetUp();
    vMessageBoxSeams() = vMessageBoxSeam();
    vMessageBoxSeams().show = [this](const char* text, uint32_t type) {
      shown.push_back(text);
      types.push_back(type);
      return windowAnswer;
    };
    vMessageBoxSeams().assistant = [this](const char* text, uint32_t) {
      spoken.push_back(text);
      return vIdRetry;
    };
    vMessageBoxSeams().assistantOn = [this] { return assistantOn; };
  }
  void TearDown() override {
    vMessageBoxSeams() = vMessageBoxSeam();
    SetUpdateMode(false);
    HooksFixture::TearDown();
  }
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
    EXPECT_EQ(c.answer, AfxMessageBoxEx(question.c_str(), c.type)) << c.type;
    std::string log = readFile(scratch / "logs/update.log");
    EXPECT_NE(std::string::npos, log.find(question + " -> " + cp(c.name) + "\r\n")) << c.type;
  }
  // Nobody was asked, the Assistant neither.
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(spoken.empty());
  // The question of freeing a busy module is answered yes and logged too.
  std::string busy = cp("Модуль /srv/a занят пользователями. Освободить?");
  EXPECT_EQ(vIdYes, AfxMessageBoxEx(busy.c_str(), vMbYesNo | vMbIconQuestion));
  EXPECT_NE(std::string::npos, readFile(scratch / "logs/update.log").find(busy + " -> " + cp("Да")));
}

TEST_F(MessageBox, TheAssistantAnswersWhileSwitchedOnElseTheWindow) {
  windowAnswer = vIdYes;
  EXPECT_EQ(vIdYes, AfxMessageBoxEx("window", vMbYesNo));
  assistantOn = true;
  EXPECT_EQ(vIdRetry, AfxMessageBoxEx("assistant", vMbRetryCancel));
  assistantOn = false;
  EXPECT_EQ(vIdYes, AfxMessageBoxEx("window again", vMbYesNo | vMbIconQuestion));
  EXPECT_EQ((std::vector<std::string>{"window", "window again"}), shown);
  EXPECT_EQ((std::vector<uint32_t>{vMbYesNo, vMbYesNo | vMbIconQuestion}), types);
  EXPECT_EQ((std::vector<std::string>{"assistant"}), spoken);
  // No Assistant at all: the window, whatever the switch says.
  vMessageBoxSeams().assistant = nullptr;
  assistantOn = true;
  EXPECT_EQ(vIdYes, AfxMessageBoxEx("no assistant", vMbYesNo));
  EXPECT_EQ(3u, shown.size());
}

} // namespace
