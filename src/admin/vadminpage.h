// What every administration page shares, without windows: the rights words
// of the pages' module boxes, the rule of the run-after-success box, and
// the text the "?" button shows for a module that does not pass the page's
// rights filter. The page windows (CAdminPage, vwxadminpage.h) follow these.
#pragma once

#include <cstdint>

#include "foundation/vstring.h"
#include "protocol/vsprotocol.h"

// The rights a page's module box asks of a module.
enum vPageRights : uint32_t {
  // "Загрузка", "Модификация", "Исходники": administration and master copy.
  prMaster = vsRightAdmin | vsRightMaster,
  // "Индексация", "Разное", "Общие": administration.
  prAdmin = vsRightAdmin,
  // "Отгрузка": administration and shipping.
  prShip = vsRightAdmin | vsRightShip,
};

// The pages of the sheet, by kind; the sheet adds those whose conditions
// hold, in the order of the sheet.
enum vAdminPageKind : int32_t {
  apLoad = 0,
  apModify = 1,
  apIndexing = 2,
  apUpdate = 3,
  apMisc = 4,
  apShipping = 5,
  apCommon = 6,
  apSources = 7,
  apKindCount = 8,
};

// Check 1333 ("Выполнять в случае успешного окончания предыдущей
// операции") is enabled exactly when a module passes the filter and the job
// list holds a job.
inline bool vRunAfterEnabled(bool modulePasses, int32_t jobCount) {
  return modulePasses && jobCount > 0;
}

// The rights of a module the user may not administer here, as "?" shows
// them: "Пользователь : <login>\nПрава: " then the rights or "Нет ", then
// "\n" (1251).
struct vModuleRightsView {
  vString login;
  bool read = false;
  bool write = false;
  bool admin = false;
  bool attach = false;
};
vString vModuleRightsText(const vModuleRightsView& view);
