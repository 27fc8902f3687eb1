// Installs the search engine's services into module storage: the word indexes
// of a module, the morphology dictionary and the document-set file (see
// storage/vssearchservices.h). A program, tool or test that opens modules
// calls vsInstallSearchEngine once before it opens the module base.
#pragma once

void vsInstallSearchEngine();
