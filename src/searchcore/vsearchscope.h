// Pieces every search request shares: the search scope (which modules, the
// relevance threshold, the found flag), the owning list of a query's
// conditions, and per-field alias texts by which users name canonical values.
#pragma once

#include <cstdint>

#include "foundation/varray.h"
#include "foundation/vstring.h"

class vIniFile;
class vSearchCondition;
class vStream;

// Stored form: i32 value, i32 limit, i32 flag, u32 length + moduleList bytes.
class vSearchScope : public vStatus {
 public:
  vSearchScope() = default;
  vSearchScope(const vSearchScope& other);

  bool get(vStream* cli) override;
  bool put(vStream* cli) override;

  // limit 100, flag 1, no modules; value kept.
  void reset();
  void addModule(int32_t id);
  // True when the list is empty or holds ";id;".
  bool hasModule(int32_t id) const;

  int32_t value = 0;
  int32_t limit = 100;
  int32_t flag = 1;
  vString moduleList;
};

class vConditionList : public vArray {
 public:
  vSearchCondition* condition(int32_t i);
  // The first condition whose description equals text or text + '*'.
  vSearchCondition* findByText(const char* text);
};

// A canonical value (the string itself) and its alias texts, upper-cased.
class vFieldAlias : public vString {
 public:
  explicit vFieldAlias(const char* canonical = nullptr) : vString(canonical) {}
  vArrayOf<vString> aliases;
};

// The aliases of one field: section "Field%uAliases" of the module
// description, one entry per line (key: canonical value; value: alias texts
// separated by ',' or ';').
class vFieldAliasList : public vArrayOf<vFieldAlias> {
 public:
  vFieldAliasList(vIniFile& description, uint32_t field);
};

// True when the text holds a digit '0' to '9'.
bool containsDigit(const char* text);
