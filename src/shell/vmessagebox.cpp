/*
 * Decides who answers a message box and passes window events to whatever callbacks are installed.
 * A caller without boxes of its own goes from AfxMessageBoxEx through the one shared pointer kept
 * here to ask, which tries update mode, the Assistant, the window's box and at last the log, in
 * that order. While no pointer is set, an empty set of boxes stands in, so callers need no null
 * test.
 */
#include "shell/vmessagebox.h"

#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vlogger.h"
#include "foundation/vstring.h"
#include "shell/vstringtable.h"
#include "shell/vworkfolder.h"

namespace {

std::shared_ptr<vMessageBoxes>& programBoxes() {
  static std::shared_ptr<vMessageBoxes> boxes;
  return boxes;
}

std::string assistIni() {
  return std::string(vShellProgramFolder().c_str()) + "assist.ini";
}

} // namespace

void vSetProgramMessageBoxes(std::shared_ptr<vMessageBoxes> boxes) {
  programBoxes() = std::move(boxes);
}

// The reference does not share ownership: it holds only until the next vSetProgramMessageBoxes, so
// fetch it anew for each call.
const vMessageBoxes& vProgramMessageBoxes() {
  static const vMessageBoxes none;
  return programBoxes() ? *programBoxes() : none;
}

int32_t vAffirmativeAnswer(uint32_t type) {
  // Only the low four bits choose the button set: vMbRetryCancel | vMbIconHand is 0x15, masked to
  // 0x5, which gives vIdRetry.
  switch (type & vMbButtonsMask) {
    case vMbOk:
    case vMbOkCancel:
      return vIdOk;
    case vMbAbortRetryIgnore:
    case vMbRetryCancel:
      return vIdRetry;
    case vMbYesNoCancel:
    case vMbYesNo:
      return vIdYes;
    case vMbCancelTryContinue:
      return vIdContinue;
    default:
      return vIdOk;
  }
}

const char* vAnswerName(int32_t answer) {
  // Indexed by the answer ids, so the order is fixed: entry 11 belongs to vIdContinue. The strings
  // are static because the returned pointers must outlive the call.
  static const std::string names[] = {
      vToCp1251("?"),      vToCp1251("OK"),         vToCp1251("Отмена"),    vToCp1251("Прервать"),
      vToCp1251("Повтор"), vToCp1251("Пропустить"), vToCp1251("Да"),        vToCp1251("Нет"),
      vToCp1251("?"),      vToCp1251("?"),          vToCp1251("Повторить"), vToCp1251("Продолжить"),
  };
  if (answer < 0 || answer >= int32_t(std::size(names))) return names[0].c_str();
  return names[answer].c_str();
}

int32_t vMessageBoxes::ask(const char* text, uint32_t type) const {
  if (text == nullptr) text = "";
  if (IsUpdateMode()) {
    // Nobody answers: the box takes its own affirmative button and the
    // update log keeps both, so that a later reader sees what was decided.
    int32_t answer = vAffirmativeAnswer(type);
    vString line;
    line.format("%s -> %s", text, vAnswerName(answer));
    vLog(line.c_str(), -1); // update.log
    return answer;
  }
  if (assistant && assistantOn && assistantOn()) return assistant(text, type);
  if (show) return show(text, type);
  vLog(text, 0);
  return (type & vMbButtonsMask) == vMbOk ? vIdOk : vIdCancel;
}

int32_t vMessageBoxes::askId(uint32_t stringId, uint32_t type) const {
  if (!vHasString(stringId)) {
    vString line;
    line.format("message box: no text of string %u", unsigned(stringId));
    vLog(line.c_str(), 0);
    return 0;
  }
  return ask(vLoadString(stringId).c_str(), type);
}

void vMessageBoxes::event(const char* name, void* window) const {
  if (IsUpdateMode() || !fireEvent) return;
  fireEvent(name, window, assistIni().c_str());
}

void vMessageBoxes::idleEvent(const char* name, void* window) const {
  if (!fireIdleEvent) return;
  fireIdleEvent(name, window, assistIni().c_str());
}

void vMessageBoxes::script(const char* name, const vAssistantScript& given, void* window) const {
  if (IsUpdateMode() || !ownScript) return;
  ownScript(name, given, window);
}

// Goes out as an idle event, so unlike script it is also sent in update mode.
void vMessageBoxes::endScript(const char* name, void* window) const {
  if (!fireIdleEvent) return;
  fireIdleEvent(name, window, "");
}

void vMessageBoxes::buttonData(const char* section) const {
  vIniFile ini(assistIni().c_str());
  vString text = ini.getString(section, "BtnData1", "");
  // Going through ask means that in update mode the text is logged instead of shown.
  if (!text.isEmpty()) ask(text.c_str(), vMbOk);
}

int32_t vAskBox(const vMessageBox& given, const char* text, uint32_t type) {
  return given ? given(text, type) : AfxMessageBoxEx(text, type);
}

int32_t AfxMessageBoxEx(const char* text, uint32_t type, uint32_t) {
  return vProgramMessageBoxes().ask(text, type);
}
