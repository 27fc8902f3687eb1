/*
 * Holds the scope, condition list and alias list used by search requests. The scope keeps its
 * modules as one text, which addModule extends and hasModule searches, so both must build the same
 * ";id;" piece. Condition lookup compares descriptions, and the alias list is filled once from an
 * ini section.
 */
#include "searchcore/vsearchscope.h"

#include <cstring>

#include "foundation/vinifile.h"
#include "foundation/vstream.h"
#include "searchcore/vsearchcond.h"

// The base is built afresh, so the copy does not take over the status of o.
vSearchScope::vSearchScope(const vSearchScope& o)
    : vStatus(), value(o.value), limit(o.limit), flag(o.flag), moduleList(o.moduleList) {}

bool vSearchScope::get(vStream* cli) {
  return cli->readInt(value) && cli->readInt(limit) && cli->readInt(flag) &&
         cli->readString(moduleList);
}

bool vSearchScope::put(vStream* cli) {
  return cli->writeInt(uint32_t(value)) && cli->writeInt(uint32_t(limit)) &&
         cli->writeInt(uint32_t(flag)) && cli->writeString(moduleList);
}

void vSearchScope::reset() {
  limit = 100;
  flag = 1;
  moduleList.clear();
}

void vSearchScope::addModule(int32_t id) {
  vString piece;
  piece.format(";%d;", id);
  moduleList.append(piece);
}

// The semicolons on both sides keep ids apart: after adding 5 and 12 the list is ";5;;12;", and a
// search for ";1;" does not hit the 12.
bool vSearchScope::hasModule(int32_t id) const {
  if (moduleList.isEmpty()) return true;
  vString piece;
  piece.format(";%d;", id);
  return moduleList.find(piece.c_str()) >= 0;
}

vSearchCondition* vConditionList::condition(int32_t i) {
  return static_cast<vSearchCondition*>(getItem(i));
}

vSearchCondition* vConditionList::findByText(const char* text) {
  vString starred(text);
  starred.appendChar('*');
  for (int32_t i = 0; i < getCount(); ++i) {
    vSearchCondition* c = condition(i);
    const vString& d = c->describe();
    if (std::strcmp(d.c_str(), text) == 0 || std::strcmp(d.c_str(), starred.c_str()) == 0) return c;
  }
  return nullptr;
}

// A missing section leaves the list empty. Only aliases are upper-cased; the canonical value keeps
// its case.
vFieldAliasList::vFieldAliasList(vIniFile& description, uint32_t field) {
  vString name;
  name.format("Field%uAliases", field);
  vIniSection* section = description.findSection(name.c_str());
  if (!section) return;
  for (int32_t i = 0; i < section->getCount(); ++i) {
    vIniLine* line = section->line(i);
    auto* entry = new vFieldAlias(line->key());
    vString all(line->value()), piece;
    all.setCursor(0);
    while (all.nextToken(piece, ",;")) {
      auto* alias = new vString(piece);
      alias->toUpper();
      entry->aliases.add(alias);
    }
    add(entry);
  }
}

// A null text counts as having no digit.
bool containsDigit(const char* text) {
  for (const char* p = text; p && *p; ++p)
    if (*p >= '0' && *p <= '9') return true;
  return false;
}
