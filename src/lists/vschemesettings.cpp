/*
 * Supplies the rows of the scheme's settings, modules and link types, and applies the user's
 * choices. Module checks go to the flags, while link visibility and colours go straight to the
 * central module and its type list, before save is called. Without a central module the link type
 * functions do nothing or return empty values.
 */
#include "lists/vschemesettings.h"

#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "storage/vsscheme.h"

CSchemeSettings::CSchemeSettings(vInfoModule* c, std::vector<vModuleFlag>& f)
    : central(c), flags(f) {}

std::vector<CSchemeSettings::ModuleRow> CSchemeSettings::modules() const {
  std::vector<ModuleRow> out;
  vInfoModuleList& list = vActiveModules();
  for (int32_t i = 0; i < list.getCount(); ++i) {
    vInfoModule* m = list.module(i);
    for (const vModuleFlag& f : flags) {
      // A row needs both an active module and a flag for it; the order is that of the active
      // modules.
      if (f.moduleId != int32_t(m->getId())) continue;
      ModuleRow row;
      row.moduleId = f.moduleId;
      row.name = m->getName();
      row.checked = f.flag != 0;
      row.central = central && central->getId() == m->getId();
      out.push_back(row);
      break;
    }
  }
  return out;
}

std::vector<CSchemeSettings::TypeRow> CSchemeSettings::linkTypes() const {
  std::vector<TypeRow> out;
  vsLinkTypeList* types = central ? central->getLinkTypes() : nullptr;
  if (!types) return out;
  for (int32_t i = 0; i < types->getCount(); ++i) {
    TypeRow row;
    // The position in the type list, which checkLinkType, setColour and colourOf take back as
    // their index.
    row.index = i;
    row.text = vLinkTypeText(types->item(i)->name, types->item(i)->backName);
    row.checked = central->getLinkVisible(i) != 0;
    row.colour = types->item(i)->colour;
    out.push_back(row);
  }
  return out;
}

void CSchemeSettings::checkModule(int32_t moduleId, bool on) {
  for (vModuleFlag& f : flags)
    if (f.moduleId == moduleId) f.flag = on ? 1 : 0;
}

void CSchemeSettings::checkLinkType(int32_t index, bool on) {
  vsLinkTypeList* types = central ? central->getLinkTypes() : nullptr;
  if (!types || index < 0 || index >= types->getCount()) return;
  central->setLinkVisible(index, on ? 1 : 0);
}

void CSchemeSettings::setColour(int32_t index, int32_t colour) {
  vsLinkTypeList* types = central ? central->getLinkTypes() : nullptr;
  if (!types || index < 0 || index >= types->getCount()) return;
  types->item(index)->colour = colour;
}

int32_t CSchemeSettings::colourOf(int32_t index) const {
  vsLinkTypeList* types = central ? central->getLinkTypes() : nullptr;
  // 0 also stands for a missing type, so it cannot be told from a stored colour 0.
  if (!types || index < 0 || index >= types->getCount()) return 0;
  return types->item(index)->colour;
}

void CSchemeSettings::save() {
  // Covers the central module only; the module flags are not passed on here.
  if (central) central->saveViewSettings();
}
