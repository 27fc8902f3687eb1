// The module request dispatcher: the one entry by which the windows send a
// request to a module.
#include "connect/vclient.h"
#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "protocol/vsprotocol.h"
#include "storage/vslogin.h"

bool vInfoModule::request(uint32_t code, vPrmList* list, vAnswerTarget* target, int32_t progress) {
  code &= 0xFF;
  if (!source) {
    delete list;
    return false;
  }
  // The release of a document's edit lock goes through even while another
  // computer holds the module.
  if (isLocal() && code != uint32_t(RQ_UNLOCKDOCUMENT)) {
    const bool hadSession = session != nullptr;
    vsLoginList* logins = vsLoginList::global();
    vsLoginSession* folderSession =
        logins ? logins->getSession(getDbPath().c_str(), true, source->isCdMode()) : nullptr;
    if (!folderSession) {
      delete list;
      source->refresh(false);
      vString computer, user, started;
      if (logins) logins->readAdminFile(getDbPath().c_str(), computer, user, started);
      vString text;
      text.format(vToCp1251("Модуль %s занят.\nКомпьютер:%s\nПользователь:%s\nРаботает:%s").c_str(),
                  quotedName.c_str(), computer.c_str(), user.c_str(), started.c_str());
      source->shell().ask(text.c_str(), vMbIconInformation);
      busyNotified = 1;
      return false;
    }
    if (!hadSession) source->refresh(false);
  }
  return source->sendRequest(code, int32_t(id), list, target, progress);
}
