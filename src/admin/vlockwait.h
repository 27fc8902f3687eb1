// The state of the lock-wait dialog (CModuleLockWaitDlg, dialog 648): the
// sessions logged into a module's folder and, in waiting mode, the
// countdown while they leave. Waiting mode lists the sessions of other
// workstations and ends as soon as none is left, or on the tick after the
// countdown reached 0; viewing mode lists every session (this
// workstation's too) and only shows them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/vstring.h"

// One session of the list.
struct vLockWaitRow {
  bool admin = false; // the administrator's session file ("admin.adm")
  vString computer;
  vString user;
  vString login;
};

// The session texts of the login list (vsLoginList::listSessions: the file
// kind "1" for "admin.adm" and "0" for a user's, then computer, user and
// login name, each ended by a newline) as rows; a text with fewer fields
// fills what it has.
std::vector<vLockWaitRow> vParseSessions(const std::vector<vString>& sessions);

class vLockWaitModel {
 public:
  // Lists the sessions of the folder: all of them, or those of the other
  // workstations.
  using Lister = std::function<std::vector<vString>(bool all)>;
  static constexpr int32_t waitSeconds = 40;

  // title: the module's display title (1251).
  vLockWaitModel(bool waiting, const vString& title, Lister lister);

  // The first listing.
  void open();
  // A tick of the second timer: true when the dialog ends now.
  bool tick();

  bool isWaiting() const { return waiting; }
  int32_t countdown() const { return left; }
  const std::vector<vLockWaitRow>& rows() const { return shown; }
  // The caption (UTF-8): "Ожидание блокировки модуля %s (Осталось %d сек.)"
  // or "Активные пользователи модуля %s".
  std::string caption() const;
  // The button: "Отмена" while waiting, "Закрыть" when viewing.
  const char* buttonText() const { return waiting ? "Отмена" : "Закрыть"; }

 private:
  bool waiting;
  vString title;
  Lister lister;
  int32_t left = waitSeconds;
  std::vector<vLockWaitRow> shown;
};
