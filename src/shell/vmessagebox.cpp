#include "shell/vmessagebox.h"

#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vlogger.h"
#include "foundation/vstring.h"
#include "shell/vstringtable.h"
#include "shell/vworkfolder.h"

vMessageBoxSeam& vMessageBoxSeams() {
  static vMessageBoxSeam seam;
  return seam;
}

int32_t vAffirmativeAnswer(uint32_t type) {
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
  static const std::string names[] = {
      vToCp1251("?"),      vToCp1251("OK"),         vToCp1251("Отмена"),    vToCp1251("Прервать"),
      vToCp1251("Повтор"), vToCp1251("Пропустить"), vToCp1251("Да"),        vToCp1251("Нет"),
      vToCp1251("?"),      vToCp1251("?"),          vToCp1251("Повторить"), vToCp1251("Продолжить"),
  };
  if (answer < 0 || answer >= int32_t(std::size(names))) return names[0].c_str();
  return names[answer].c_str();
}

int32_t AfxMessageBoxEx(const char* text, uint32_t type, uint32_t) {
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
  vMessageBoxSeam& seam = vMessageBoxSeams();
  if (seam.assistant && seam.assistantOn && seam.assistantOn()) return seam.assistant(text, type);
  if (seam.show) return seam.show(text, type);
  vLog(text, 0);
  return (type & vMbButtonsMask) == vMbOk ? vIdOk : vIdCancel;
}

int32_t AfxMessageBoxId(uint32_t stringId, uint32_t type, uint32_t helpId) {
  if (!vHasString(stringId)) {
    vString line;
    line.format("message box: no text of string %u", unsigned(stringId));
    vLog(line.c_str(), 0);
    return 0;
  }
  return AfxMessageBoxEx(vLoadString(stringId).c_str(), type, helpId);
}

namespace {

std::string assistIni() {
  return std::string(vShellProgramFolder().c_str()) + "assist.ini";
}

} // namespace

int32_t AssistantEvent(const char* event, void* window) {
  if (IsUpdateMode() || !vMessageBoxSeams().fireEvent) return 1;
  vMessageBoxSeams().fireEvent(event, window, assistIni().c_str());
  return 1;
}

int32_t AssistantIdleEvent(const char* event, void* window) {
  if (!vMessageBoxSeams().fireIdleEvent) return 1;
  vMessageBoxSeams().fireIdleEvent(event, window, assistIni().c_str());
  return 1;
}

void AssistantOwnScript(const char* event, const vAssistantScript& script, void* window) {
  if (IsUpdateMode() || !vMessageBoxSeams().ownScript) return;
  vMessageBoxSeams().ownScript(event, script, window);
}

void AssistantOwnScriptEnd(const char* event, void* window) {
  if (!vMessageBoxSeams().fireIdleEvent) return;
  vMessageBoxSeams().fireIdleEvent(event, window, "");
}

void AssistantButtonData(const char* section) {
  vIniFile ini(assistIni().c_str());
  vString text = ini.getString(section, "BtnData1", "");
  if (!text.isEmpty()) AfxMessageBoxEx(text.c_str(), vMbOk);
}
