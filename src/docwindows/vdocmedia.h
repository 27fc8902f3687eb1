// A module document's text about to be saved keeps nothing that lives only
// on this workstation: its pictures from files (or from other modules) go
// into the module's picture gallery and its new or changed inserts into the
// module's attachment archive, each step through its dialog; the elements
// then name what was stored in the module. The text is the document's own
// and the texts of its archive fields, stored through one pair of dialogs.
// Each value of the saved card lists the inserts of its own text
// ("link|name|"), which is also what lets a reader of the document fetch
// them: the service hands out only inserts some value of the card lists.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/vstring.h"

class vAttachElement;
class vDocGalleryStore;
class vInsertsStore;
class vParagraph;

class vDocMediaDialogs {
 public:
  virtual ~vDocMediaDialogs() = default;
  // The document's gallery dialog over the pictures: true when it ended
  // confirmed (whatever was chosen is stored then).
  virtual bool runDocGallery(vDocGalleryStore& store) = 0;
  // The inserts dialog; silent: stored at once, never shown. True when
  // confirmed and stored.
  virtual bool runInsertsSave(vInsertsStore& store, bool silent) = 0;
};

// paragraphs: every text being saved; body: the document text's own
// original file, or null. False when a dialog was cancelled or its store
// failed: nothing more may be sent for this save.
bool vStoreDocMedia(const std::vector<vParagraph*>& paragraphs, vAttachElement* body,
                    uint32_t moduleId, const char* quotedModuleName, vDocMediaDialogs& dialogs);

// The insert list of a value whose text is these paragraphs ("link|name|"
// for each insert, in the text's order, then body when there is one).
vString vInsertsListOf(const std::vector<vParagraph*>& paragraphs, vAttachElement* body);
