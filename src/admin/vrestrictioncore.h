// The restriction sheet's core: a user's read, write, copy and attachments
// rights on one module limited to the documents a stored search finds. It
// keeps its own copy of the user (the parameters dialog's working copy),
// stores the query shown for the right selected before another right is
// shown, and hands the copy back on OK; Cancel drops it. The sheet
// (vwxrestrictions.h) is the search window's body with a right selector.
//
// A restriction entry (users/vuserrights.h) holds the query as the session
// filter runs it: the criteria's conditions, then, when there are
// exclusions, int32 -1 and the excluded conditions.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/vprm.h"
#include "users/vsecuser.h"

class vSearchSheetCore;

class vRestrictionCore {
 public:
  // The rights the selector offers, in its order ("Чтение", "Запись",
  // "Копирование", "Аттачи"); administration has no restriction.
  static constexpr int32_t rightCount = 4;
  static uint32_t rightAt(int32_t index);
  static const char* rightName(int32_t index); // UTF-8

  // moduleId: the module whose entries the sheet edits (the entries' key);
  // edited: the working copy it hands back to.
  vRestrictionCore(vSecUser& edited, int32_t moduleId);

  int32_t current() const { return right; }
  int32_t moduleId() const { return module; }
  vSecUser& ownCopy() { return *copy; }

  // The query shown is kept for the current right: the right's entry for
  // the module is replaced, or removed when the query is empty.
  void store(const vPrmList& shown);
  // Selects a right: the query shown is stored for the current one (when
  // there is one) and the query of the new right is returned (empty when it
  // has none).
  std::unique_ptr<vPrmList> select(int32_t index, const vPrmList* shown);
  // OK: the query shown is stored and the copy handed to the edited user,
  // digest included.
  void commit(const vPrmList& shown);

  // The query a sheet shows, in the entry's form.
  static std::unique_ptr<vPrmList> queryOf(vSearchSheetCore& sheet);

 private:
  vSecUser& edited;
  std::unique_ptr<vSecUser> copy;
  int32_t module;
  int32_t right = -1;
};
