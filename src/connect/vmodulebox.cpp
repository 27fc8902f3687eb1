/*
 * Turns the state of active modules into display text and a grey flag in two steps: a module is
 * first reduced to plain facts, then the facts alone decide the wording. The list functions walk
 * the active list in order, apply the optional filter and attach the module pointer and icon index
 * to what the text functions return.
 */
#include "connect/vmodulebox.h"

#include <algorithm>

#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "foundation/vcodepage.h"

namespace {

// The literals here are UTF-8 while item texts are code page 1251, so each suffix is converted
// before it is appended.
void appendUtf8(vString& s, const char* utf8) {
  s.append(vToCp1251(utf8).c_str());
}

// " Занят" / " Ждем" of a local module without a session.
void appendWaiting(vString& s, const vModuleFacts& f) {
  appendUtf8(s, f.shared ? " Занят" : " Ждем");
}

} // namespace

vModuleFacts vModuleFactsOf(const vInfoModule& m) {
  vModuleFacts f;
  f.local = m.isLocal();
  f.available = m.isAvailable();
  f.session = m.getSession() != nullptr;
  f.shared = m.isShared();
  f.rights = m.getFlags();
  f.name = m.getName();
  m.getTitle(f.title);
  return f;
}

vModuleBoxItem vToolbarItem(const vModuleFacts& f) {
  vModuleBoxItem item;
  item.text = f.name;
  // Grey follows the session alone; being off-line adds text but does not grey the item.
  item.grey = !f.session;
  if (!f.available) appendUtf8(item.text, " Off-line");
  if (f.local) {
    if (!f.session)
      appendWaiting(item.text, f);
    else if (!f.shared)
      appendUtf8(item.text, " Заблокирован");
  }
  return item;
}

vModuleBoxItem vComboItem(const vModuleFacts& f, uint32_t required, bool nameOnly, bool enabled) {
  vModuleBoxItem item;
  item.text = nameOnly ? f.name : f.title;
  // Every required bit must be present: rights 5 against required 6 leave 4, so the module is not
  // usable. Required 0 asks only for a session.
  const bool usable = f.session && (f.rights & required) == required;
  if (!usable) {
    if (!f.local || f.session)
      appendUtf8(item.text, " Нет прав");
    else
      appendWaiting(item.text, f);
  } else if (f.local && !f.shared) {
    appendUtf8(item.text, " Заблокирован");
  }
  item.grey = !usable || !enabled;
  return item;
}

std::vector<vModuleBoxItem> vToolbarItems(vInfoModuleList& list, bool singleOnly) {
  std::vector<vModuleBoxItem> items;
  for (int32_t i = 0; i < list.getCount(); ++i) {
    vInfoModule* m = list.module(i);
    if (singleOnly && !m->isSingleOrComposite()) continue;
    vModuleBoxItem item = vToolbarItem(vModuleFactsOf(*m));
    item.module = m;
    item.icon = i;
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<vModuleBoxItem> vComboItems(vInfoModuleList& list, uint32_t required, bool nameOnly,
                                        bool singleOnly) {
  std::vector<vModuleBoxItem> items;
  for (int32_t i = 0; i < list.getCount(); ++i) {
    vInfoModule* m = list.module(i);
    if (singleOnly && !m->isSingleOrComposite()) continue;
    vModuleBoxItem item = vComboItem(vModuleFactsOf(*m), required, nameOnly, true);
    item.module = m;
    // The icon index counts the items kept, not list positions. If the second of three modules is
    // filtered out, the third gets icon 1 here but 2 in vToolbarItems.
    item.icon = int32_t(items.size());
    items.push_back(std::move(item));
  }
  return items;
}

// With 18-pixel rows, 3 items give 72 and 19 or more stay at 360.
int32_t vDropDownHeight(int32_t itemHeight, int32_t count) {
  return itemHeight * std::min(count + 1, 20);
}
