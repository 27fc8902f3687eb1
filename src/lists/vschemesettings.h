// The decisions of the scheme's settings dialog (794, "Настройки схемы"),
// without a window: which modules' documents the scheme shows (a flag list
// the scheme window owns and applies after OK), which link types of the
// central module it shows and their colours. Link-type choices change the
// central module's own entries at once, whatever way the dialog ends; only
// OK writes them into the program's profile ("LinkType" and "LinkColor").
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/vstring.h"
#include "lists/vschemeview.h"

class vInfoModule;

class CSchemeSettings {
 public:
  struct ModuleRow {
    int32_t moduleId = 0;
    vString name; // code page 1251
    bool checked = false;
    bool central = false;
  };
  struct TypeRow {
    int32_t index = 0;
    vString text; // "forward (backward)" or the forward name alone
    bool checked = false;
    int32_t colour = 0;
  };

  // central may be null; the flag list stays the caller's.
  CSchemeSettings(vInfoModule* central, std::vector<vModuleFlag>& flags);

  // The modules of the data sources' module list that have an entry in the
  // flag list, in list order.
  std::vector<ModuleRow> modules() const;
  // The central module's link types, in order; none without a central module.
  std::vector<TypeRow> linkTypes() const;
  vInfoModule* centralModule() const { return central; }

  // A module's check: only a module already in the flag list changes.
  void checkModule(int32_t moduleId, bool on);
  // A link type's check and colour, on the central module's entry.
  void checkLinkType(int32_t index, bool on);
  void setColour(int32_t index, int32_t colour);
  int32_t colourOf(int32_t index) const;
  // "OK": the central module's view settings into the profile.
  void save();

 private:
  vInfoModule* central;
  std::vector<vModuleFlag>& flags;
};
