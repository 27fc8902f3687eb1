/*
 * Edits one user through a detached working copy, so the user list stays as it was until every
 * check in ok() has passed. The constructor fills the boxes and grid rows from that copy. A click
 * in the grid writes the row's rights back to the copy at once, while the boxes are read only in
 * ok(). There the copy takes the boxes, and is then either added to the list or assigned over the
 * edited record, which is re-sorted.
 */
#include "admin/vuserparamscore.h"

#include "admin/vusersdlgcore.h"
#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "shell/vstringtable.h"

namespace {

// Indexed by vRightColumn, so both orders must change together; otherwise a click would grant
// another column's right.
constexpr uint32_t kRightBits[rkCount] = {vRightRead, vRightWrite, vRightAdmin, vRightCopy,
                                          vRightAttach};

// The string-table text of an id (1251).
vString text(uint32_t id) {
  return vLoadString(id);
}

// The date box's message (string 228).
constexpr uint32_t kBadDate = 228;
constexpr uint32_t kUserExists = 965;
constexpr uint32_t kPasswordMismatch = 966;
constexpr uint32_t kNoLogin = 967;

} // namespace

uint32_t vRightBitOf(int32_t column) {
  return column >= 0 && column < rkCount ? kRightBits[column] : 0;
}

const char* vRightCellText(vRightCell cell) {
  switch (cell) {
    case rcGranted:
      return "*";
    case rcRestricted:
      return "**";
    default:
      return "";
  }
}

// Codes 3, 4 and 5 survive the round trip through vEditionOfItem(), e.g. 5 to item 1 to 5. Any
// other code shows as item 2, so ok() stores it as 4.
int32_t vEditionItemOf(int32_t system) {
  if (system == 3) return 0;
  if (system == 5) return 1;
  return 2;
}

int32_t vEditionOfItem(int32_t item) {
  if (item == 0) return 3;
  if (item == 1) return 5;
  return 4;
}

bool vRestrictionAllowed(bool additionalRights, bool inActiveList, bool composite, bool baseOpen) {
  return additionalRights && inActiveList && !composite && baseOpen;
}

vUserParamsCore::vUserParamsCore(vSecUserList& users, const std::vector<int32_t>& modules,
                                 vSecUser* user, bool asCopy)
    : list(users) {
  // A new user and a copy both leave editedUser null and newUser true, which sends ok() down its
  // adding branch. A plain edit borrows the caller's pointer, which must stay valid until ok()
  // assigns back to it.
  if (!user) {
    copy = std::make_unique<vSecUser>();
    copy->setType(list.prefix().c_str());
    copy->setID(list.maxId() + 1);
  } else {
    copy = std::make_unique<vSecUser>(*user);
    if (asCopy) {
      copy->setID(list.maxId() + 1);
    } else {
      editedUser = user;
      newUser = false;
    }
  }
  // A new user's or copy's password counts as changed from the start, so ok() sets it even if the
  // box is never touched. An edit gets equal texts in both boxes, so the comparison passes and the
  // stored password is left alone.
  passwordChanged = newUser;
  if (!newUser) password = confirmation = passwordPlaceholder;
  login = copy->getLogin();
  fullName = copy->getFullName();
  description = copy->getDescription();
  prefix = copy->getType();
  number = copy->getID();
  super = copy->getIsSuper() != 0;
  willClose = copy->hasExpiry();
  date = dateTextOf(*copy);
  editionItem = vEditionItemOf(copy->getSystem());
  // The rows show the modules in reverse order: each was inserted at the
  // top.
  for (auto it = modules.rbegin(); it != modules.rend(); ++it) {
    vRightsRow row;
    row.moduleId = *it;
    grid.push_back(row);
  }
  refreshAll();
}

void vUserParamsCore::refreshRow(int32_t r) {
  if (r < 0 || size_t(r) >= grid.size()) return;
  vRightsRow& row = grid[size_t(r)];
  // The granted bit is tested first: a restriction entry without its right shows as empty. The
  // admin column never shows "**".
  for (int32_t c = 0; c < rkCount; ++c) {
    const uint32_t bit = kRightBits[c];
    if ((copy->rightsWord(row.moduleId) & bit) == 0)
      row.cells[c] = rcEmpty;
    else if (c != rkAdmin && copy->hasRestriction(bit, row.moduleId))
      row.cells[c] = rcRestricted;
    else
      row.cells[c] = rcGranted;
  }
}

void vUserParamsCore::refreshAll() {
  for (size_t r = 0; r < grid.size(); ++r) refreshRow(int32_t(r));
}

// On an empty row, a click on rkWrite marks write, copy and attach, but not read. A second click
// empties write alone, because only rkRead takes copy and attach with it.
void vUserParamsCore::clickCell(int32_t r, int32_t column) {
  if (r < 0 || size_t(r) >= grid.size() || column < 0 || column >= rkCount) return;
  vRightsRow& row = grid[size_t(r)];
  if (row.cells[column] == rcEmpty) {
    row.cells[column] = rcGranted;
    if (column != rkCopy) {
      if (row.cells[rkCopy] == rcEmpty) row.cells[rkCopy] = rcGranted;
      if (row.cells[rkAttach] == rcEmpty) row.cells[rkAttach] = rcGranted;
    }
  } else {
    row.cells[column] = rcEmpty;
    if (column == rkRead) row.cells[rkCopy] = row.cells[rkAttach] = rcEmpty;
  }
  // An entry survives only where the cell still shows "**". After restrictions change in the
  // working copy, refreshRow() must therefore run before the next click, or a stale "*" would
  // remove the new entry.
  for (int32_t c : {rkRead, rkWrite, rkCopy, rkAttach})
    if (row.cells[c] != rcRestricted) copy->removeRestriction(kRightBits[c], row.moduleId);
  rightsFromRow(row);
}

void vUserParamsCore::rightsFromRow(const vRightsRow& row) {
  // "Аттачи" alone is no rights word.
  const bool any =
      row.cells[rkRead] || row.cells[rkWrite] || row.cells[rkAdmin] || row.cells[rkCopy];
  if (any)
    copy->setModuleRights(row.moduleId, row.cells[rkRead], row.cells[rkWrite], row.cells[rkAdmin],
                          row.cells[rkCopy], row.cells[rkAttach]);
  else
    copy->removeModuleRights(row.moduleId);
}

void vUserParamsCore::rightsFromGrid() {
  // Only the grid's modules: a word of a module the source no longer lists
  // stays as it was.
  for (const vRightsRow& row : grid) rightsFromRow(row);
}

bool vUserParamsCore::expiryOf(bool willClose, const char* dateText, uint32_t& seconds) {
  if (!willClose) {
    seconds = vUserDefaultExpires;
    return true;
  }
  vDateTime d;
  if (!dateText || !d.parseDate(dateText) || !d.isValid()) return false;
  // The parsed date is the start of its day; 86399 is one second short of 24 hours, so access
  // lasts through the named day and dateTextOf() shows the same date again.
  seconds = d.getSeconds() + 86399;
  return true;
}

vString vUserParamsCore::dateTextOf(const vSecUser& user) {
  vDateTime d;
  d.setSeconds(user.hasExpiry() ? user.getExpires() : vUserDefaultExpires);
  return d.formatDate();
}

// The first failed check returns with the copy and the list untouched, so the dialog can stay open
// and try again.
bool vUserParamsCore::ok(Refusal& refusal, const std::function<bool(const char*)>& confirm) {
  refusal = Refusal();
  if (vSecUser* other = list.findById(number, editedUser)) {
    refusal.focus = pfNumber;
    refusal.message.format(vToCp1251("Пользователь с таким идентификатором уже есть. (%s)").c_str(),
                           other->getLogin().c_str());
    return false;
  }
  // Trimmed for this test only: a login of blanks is refused, but an accepted one is stored as
  // typed.
  vString trimmed(login);
  trimmed.trim();
  if (trimmed.isEmpty()) {
    refusal.focus = pfLogin;
    refusal.message = text(kNoLogin);
    return false;
  }
  if (password.compare(confirmation.c_str()) != 0) {
    refusal.focus = pfPassword;
    refusal.message = text(kPasswordMismatch);
    return false;
  }
  // A new user or a copy is refused here too (before its password is asked
  // about), as the list would refuse it.
  {
    vSecUser* other = list.findByLogin(login.c_str());
    // An edit that keeps its login finds its own record, which is no clash. For a new user
    // editedUser is null, so any match refuses.
    if (other && other != editedUser) {
      refusal.focus = pfLogin;
      refusal.message = text(kUserExists);
      return false;
    }
  }
  uint32_t expires = 0;
  if (!expiryOf(willClose, date.c_str(), expires)) {
    refusal.focus = pfDate;
    refusal.message = text(kBadDate);
    return false;
  }
  // A user without a password logs in with an empty one: asked, "Нет" by
  // default.
  if (passwordChanged && password.isEmpty()) {
    const std::string question =
        vToCp1251("Пароль не задан: пользователь сможет войти с пустым паролем. Продолжить?");
    // A missing callback counts as "Нет". The refusal carries no message, since the question has
    // already told the user.
    if (!confirm || !confirm(question.c_str())) {
      refusal.focus = pfPassword;
      return false;
    }
  }
  copy->setFields(login.c_str(), fullName.c_str(), description.c_str(), vEditionOfItem(editionItem),
                  super ? 1 : 0, prefix.c_str(), number);
  rightsFromGrid();
  if (passwordChanged) copy->setPassword(password.c_str());
  copy->setExpires(expires);
  copy->updateExpired();
  if (newUser) {
    // Ownership passes only after add() succeeds; on a refusal the unique_ptr still holds the
    // record for another attempt.
    if (!list.add(copy.get())) {
      refusal.focus = pfLogin;
      refusal.message = text(kUserExists);
      return false;
    }
    // The list owns the record now.
    editedUser = copy.release();
    list.noteId(number);
    list.setPrefix(prefix.c_str());
    return true;
  }
  // Assigning into the existing record keeps its address, so pointers to it stay valid. A changed
  // login may need another place, hence the re-sort.
  editedUser->assign(*copy, true);
  vResortUser(list, editedUser);
  list.noteId(number);
  list.setPrefix(prefix.c_str());
  return true;
}
