// The user parameters dialog's core: a working copy of one user (new, an
// edit, or a copy of another), the rights grid of the list's modules with
// its cell rule, the checks of OK and the end of access, and what OK does to
// the list. The dialog (vwxuserparams.h) shows the boxes and the grid and
// forwards the clicks; the list changes only when OK succeeds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/vstring.h"
#include "users/vsecuserlist.h"

// A right cell: empty (not granted), "*" (granted) or "**" (granted, limited
// by a restriction entry of that right and module).
enum vRightCell : uint8_t { rcEmpty = 0, rcGranted = 1, rcRestricted = 2 };
// The five right columns of the grid ("Чтение", "Запись",
// "Администрирование", "Копирование", "Аттачи"), the list control's columns
// 2 to 6.
enum vRightColumn : int32_t { rkRead = 0, rkWrite, rkAdmin, rkCopy, rkAttach, rkCount };
// The right bit of a column.
uint32_t vRightBitOf(int32_t column);
// "", "*" or "**".
const char* vRightCellText(vRightCell cell);

struct vRightsRow {
  int32_t moduleId = 0; // the module's id (its rights word keys on the low 16 bits)
  vRightCell cells[rkCount] = {};
};

// The edition items of the drop-down list: "Тевара" (3), "Мерадина" (5),
// "Весторин II" (4); a code selects its item, any other code item 2.
int32_t vEditionItemOf(int32_t system);
int32_t vEditionOfItem(int32_t item);

// The box that OK puts the focus on when it refuses.
enum vParamsField : int32_t {
  pfNone = 0,
  pfLogin,
  pfPassword,
  pfNumber,
  pfDate,
};

// Whether the restriction sheet may be opened for a row's module: the
// program setting "enableAdditionalRights", the module in the active list and
// not composite, the program's own module base open.
bool vRestrictionAllowed(bool additionalRights, bool inActiveList, bool composite, bool baseOpen);

class vUserParamsCore {
 public:
  // The placeholder both password boxes show while an existing user's
  // password is left alone.
  static constexpr const char* passwordPlaceholder = "80796";

  // user null: a new user with the list's prefix and the next number; with
  // copy: a full copy of the user (digest included) with the next number;
  // else an edit of the user. modules: the ids of the list's modules, in
  // the module list's order (the rows show them in reverse).
  vUserParamsCore(vSecUserList& list, const std::vector<int32_t>& modules, vSecUser* user,
                  bool copy);

  // The working copy; after an OK that added a new user, that user.
  vSecUser& working() { return copy ? *copy : *editedUser; }
  // The user being edited; after an OK that added a new user, that user.
  vSecUser* edited() const { return editedUser; }
  bool isNew() const { return newUser; }

  // The boxes (code page 1251).
  vString login, fullName, description, password, confirmation, prefix;
  uint32_t number = 0;
  bool super = false;
  bool willClose = false; // "Будет закрыт"
  vString date;           // the date box, "DD.MM.YYYY"
  int32_t editionItem = 1;
  // Set by a change of the password box after the dialog was filled.
  bool passwordChanged = false;

  // ---- the rights grid
  std::vector<vRightsRow>& rows() { return grid; }
  // The five cells of a row from the working copy.
  void refreshRow(int32_t row);
  void refreshAll();
  // A click on a right cell (column one of vRightColumn): an empty cell
  // gets "*" (and, unless it is "Копирование", so do the empty cells
  // "Копирование" and "Аттачи"); a full one is emptied ("Чтение" empties
  // "Копирование" and "Аттачи" too). Then the working copy follows the row.
  void clickCell(int32_t row, int32_t column);

  // ---- OK
  struct Refusal {
    vParamsField focus = pfNone;
    vString message; // 1251
  };
  // Runs the checks and, when they pass, changes the list: a new user is
  // added (the list owns it), an edited one takes the working copy. An
  // empty password about to be set is confirmed first (confirm returns
  // true for "Да"; "Нет" keeps the dialog open at the password box). True
  // when the dialog may close with OK; else refusal says why.
  bool ok(Refusal& refusal, const std::function<bool(const char* question)>& confirm);

  // The end of access OK stores: 23:59:59 of the date when willClose, else
  // the largest value (no end). False for a date that does not read.
  static bool expiryOf(bool willClose, const char* date, uint32_t& seconds);
  // The date box's text for the working copy: its end of access when it has
  // one, else 31.12.2036.
  static vString dateTextOf(const vSecUser& user);

 private:
  // The working copy's rights words from the grid, and from one row.
  void rightsFromGrid();
  void rightsFromRow(const vRightsRow& row);

  vSecUserList& list;
  vSecUser* editedUser = nullptr;
  std::unique_ptr<vSecUser> copy;
  bool newUser = true;
  std::vector<vRightsRow> grid;
};
