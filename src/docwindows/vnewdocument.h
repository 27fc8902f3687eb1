// New documents of a module: the card templates a user chooses from and the
// descriptor the new document window edits.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/vstring.h"

class vInfoModule;
class vViewDescriptor;

struct vNewDocumentChoice {
  int32_t templateNo = 0;
  vString text; // code page 1251
};

// With more than one template, the templates from 1 up by their names (the
// module's own card, template 0, left out); with only template 0, that one
// as "Документ модуля '%s'" with the module's name.
std::vector<vNewDocumentChoice> vNewDocumentChoices(vInfoModule& module);

// The chosen template becomes the scheme's current one (the new card is
// made from it); the descriptor is the text (kind 11) with no parameters,
// or the card (15) when the template hides the text field.
std::unique_ptr<vViewDescriptor> vNewDocumentDescriptor(vInfoModule& module, int32_t templateNo);
