// The users dialog's core: one user list read from a stream it is given and
// written back into it on OK, the order of its rows (a column and its
// direction), the walk that deletes the selected users question by question,
// the change of every user's prefix, the text report of the users with
// their read rights per module, and the progress sink that shows imports and
// exports on the main status bar. The window (vwxusersdlg.h) shows the rows
// and asks the questions; everything it decides is here.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/vprogress.h"
#include "foundation/vstring.h"
#include "users/vsecuserlist.h"

class vStream;

// The icons of a user's row: images 0, 1 and 2 of the dialog's image list.
enum vUserIcon : int32_t { uiOrdinary = 0, uiSuper = 1, uiExpired = 2 };
vUserIcon vUserIconOf(const vSecUser& user);
// The UIN: prefix and number, "%s-%lu".
vString vUserUin(const vSecUser& user);

// The columns of the list: "Имя", "Полное имя", "Комментарий", "Номер".
enum vUsersColumn : int32_t { ucLogin = 0, ucFullName = 1, ucComment = 2, ucNumber = 3 };

// The comparison of two rows for the sort value (inverse << 16) + column:
// logins, full names or comments without regard to letter case (code page
// 1251); "Номер" the prefixes the same way, then the numbers; any other
// column 0. A value of 0x10000 or more negates the result.
int vCompareUsers(const vSecUser& a, const vSecUser& b, int32_t sortValue);

// The answers of the question dialog 765 (its button ids).
enum vQuestionAnswer : int32_t { qaYes = 1, qaCancel = 2, qaAll = 6, qaNo = 7 };

// The buttons the dialog enables.
struct vUsersButtons {
  bool ok = false, add = false, importList = false, exportList = false, list = false;
  bool properties = false, copy = false, remove = false;
};
vUsersButtons vUsersButtonsFor(bool hasStream, int32_t selectedCount);

// One module of the dialog's module list, as the report names it.
struct vReportModule {
  int32_t id = 0;     // the module id (rights words use its low 16 bits)
  vString quotedName; // the name in double quotation marks (1251)
};

// The text report, code page 1251, lines ending with CR LF:
//   "UIN\tИмя\tКомментарии\tСистема\tСтатус\tАктивен до" + "\t<module>" each
//   per user in list order: "%s-%lu\t%s\t%s\t%s\t%s\t%s" of the UIN, full
//   name, comment, edition ("VX" 3, "VQ" 4, "VP" 5, else "Unknown"), status
//   ("Пауза" expired, else "Да"), end of access ("%02d.%02d.%04d", or "N/A"
//   without one); then per module "\t" and "Да" when the user reads it.
bool vWriteUsersReport(vSecUserList& list, const std::vector<vReportModule>& modules, vStream& out);
// The file name the report's save dialog proposes: "%s.TXT" of the prefix.
vString vUsersReportName(const vSecUserList& list);

// Imports and exports shown on the main status bar: begin starts the
// display with the total, a position sets it, end ends it; every other
// notification is ignored; the operation always goes on.
class vStatusBarProgressSink : public vProgressSink {
 public:
  struct Bar {
    std::function<void(int32_t total)> begin;
    std::function<void(int32_t position)> position;
    std::function<void()> end;
  };
  explicit vStatusBarProgressSink(Bar bar) : bar(std::move(bar)) {}
  int32_t notify(vStatus* status, uint32_t code, vProgressArg a, vProgressArg b,
                 int32_t flag) override;

 private:
  Bar bar;
  int32_t total = 0;
};

class vUsersDlgCore {
 public:
  vUsersDlgCore() = default;

  vSecUserList& list() { return users; }
  // The stream the list is read from and written to (not owned).
  vStream* stream() const { return source; }
  void setStream(vStream* s) { source = s; }

  // Rewinds the stream and reads the list; on failure the stream's status
  // becomes erClientStatus and the list is empty.
  bool read();
  // Rewinds the stream and writes the list; false with the text of the
  // stream's (or the list's) error.
  bool write(vString& error);

  // The sort: the last sorted column and the inverse flag, as the profile
  // keeps them ("LastSorted", "Inverse").
  int32_t lastSorted = -1;
  int32_t inverse = 0;
  int32_t sortValue() const { return (inverse << 16) + lastSorted; }
  // A click on a column header: the same column again flips the direction.
  void clickColumn(int32_t column);
  // The users in the order of the rows.
  std::vector<vSecUser*> rows();

  // "Удалить": the selected users in row order; ask shows question 820 for a
  // user and returns the button pressed. "Да" deletes the user, "Всех"
  // deletes it and every further one without asking, "Нет" keeps it,
  // "Отменить" (or the question closed) stops. The number deleted.
  int32_t removeUsers(const std::vector<vSecUser*>& selected,
                      const std::function<int32_t(const vSecUser&)>& ask);
  // "Изменить префикс": the text as typed (also empty) becomes the list's
  // prefix and every user's.
  void changePrefix(const char* prefix);

  // "Добавить" and "Выгрузить" of the group "Список": the users list file
  // (an INI text) or the tab-separated text; the imports add to the list.
  // An export replaces the file, private to the user (0600).
  bool importFile(const char* path, bool ulf, vProgressSink* sink);
  bool exportFile(const char* path, bool ulf, vProgressSink* sink);

 private:
  vSecUserList users;
  vStream* source = nullptr;
};

// Deletes the user from the list by identity (the record goes with it).
bool vRemoveUser(vSecUserList& list, vSecUser* user);
// Puts an edited user back in login order (its login may have changed).
void vResortUser(vSecUserList& list, vSecUser* user);
