/*
 * Lists the templates a new document can start from and turns the chosen number into the
 * descriptor to edit; both functions read the module's full scheme and give an empty result
 * without one.
 */
#include "docwindows/vnewdocument.h"

#include "connect/vinfomodule.h"
#include "docwindows/vdoctextdescriptor.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "storage/vsscheme.h"

std::vector<vNewDocumentChoice> vNewDocumentChoices(vInfoModule& module) {
  std::vector<vNewDocumentChoice> out;
  vsScheme* scheme = module.getFullScheme();
  if (!scheme) return out;
  if (scheme->getCount() > 1) {
    for (int32_t i = 0; i < scheme->getCount(); ++i) {
      vsTemplate* t = scheme->item(i);
      if (t->getNumber() == 0) continue;
      out.push_back({t->getNumber(), t->getName()});
    }
  } else if (scheme->getCount() == 1) {
    vNewDocumentChoice c;
    c.templateNo = scheme->item(0)->getNumber();
    c.text.format(vToCp1251("Документ модуля '%s'").c_str(), module.getName().c_str());
    out.push_back(c);
  }
  return out;
}

std::unique_ptr<vViewDescriptor> vNewDocumentDescriptor(vInfoModule& module, int32_t templateNo) {
  vsScheme* scheme = module.getFullScheme();
  if (!scheme) return nullptr;
  // The number goes to the scheme as it is, before the loop looks for a matching template.
  scheme->setCurrentTemplate(templateNo);
  bool cardOnly = false;
  for (int32_t i = 0; i < scheme->getCount(); ++i) {
    vsTemplate* t = scheme->item(i);
    if (t->getNumber() != templateNo) continue;
    // The card is chosen when the template has field 5 and hides it. A template without that
    // field, or a number that no template has, leads to the text.
    vsField* text = t->findField(5);
    cardOnly = text != nullptr && !text->isVisible();
  }
  if (cardOnly)
    return std::make_unique<vDocTextDescriptor>(&module, uint8_t(vkDocCard), new vPrmList);
  return std::make_unique<vModuleTextDescriptor>(&module, uint8_t(vkDocText), new vPrmList);
}
