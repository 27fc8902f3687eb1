// The items of the two module boxes: the toolbar's box, whose choice makes
// a module current for the whole program, and the box of dialogs and pages,
// which offers the modules carrying a set of rights. Both show the active
// modules with an icon and a short state text, greyed when the module cannot
// be used now. The window units (shell) draw these items; the texts and the
// grey come from here.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/vstring.h"

class vInfoModule;
class vInfoModuleList;

// What the box texts are made of.
struct vModuleFacts {
  bool local = false;    // its source is the local module base
  bool available = true; // local, or its source is on line
  bool session = true;   // the workstation holds a session on it
  bool shared = true;    // it asks for a shared session
  uint32_t rights = 0;   // its flag word
  vString name;          // code page 1251
  vString title;         // name with its source in parentheses
};
vModuleFacts vModuleFactsOf(const vInfoModule& m);

struct vModuleBoxItem {
  vInfoModule* module = nullptr;
  vString text; // code page 1251
  bool grey = false;
  int32_t icon = 0; // index of the module's icon in the box's image list
};

// The toolbar box: name, then " Off-line" (not available), or for a local
// module " Занят"/" Ждем" without a session (shared/exclusive; grey) and
// " Заблокирован" with an exclusive session.
vModuleBoxItem vToolbarItem(const vModuleFacts& f);
// The dialog box: title (or name with nameOnly), then " Нет прав" when a
// required right is missing on a module with a session or of a remote
// source, " Занят"/" Ждем" (grey) for a local module without a session, and
// " Заблокирован" for a usable local exclusive one. A disabled box draws
// every item grey.
vModuleBoxItem vComboItem(const vModuleFacts& f, uint32_t required, bool nameOnly, bool enabled);

// The toolbar's items over the active list in its order; with singleOnly,
// only single and composite modules (the icon index stays the module's
// position in the list).
std::vector<vModuleBoxItem> vToolbarItems(vInfoModuleList& list, bool singleOnly);
// The dialog box's items: fill takes every module, refill those passing
// singleOnly.
std::vector<vModuleBoxItem> vComboItems(vInfoModuleList& list, uint32_t required, bool nameOnly,
                                        bool singleOnly);
// The drop-down list's height: a row per item and one more, at most 20 rows.
int32_t vDropDownHeight(int32_t itemHeight, int32_t count);
// Rows of the box.
constexpr int32_t vModuleBoxItemHeight = 18;
