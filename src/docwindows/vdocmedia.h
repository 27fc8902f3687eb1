// A module document's text about to be saved keeps nothing that lives only
// on this workstation: its pictures from files (or from other modules) go
// into the module's picture gallery and its new or changed inserts into the
// module's attachment archive, each step through its dialog; the elements
// then name what was stored in the module. The body value of the saved card
// lists every insert of the text ("link|name|"), which is also what lets a
// reader of the document fetch them.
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

// paragraphs: the text; body: the text's own original file, or null.
// False when a dialog was cancelled or its store failed: nothing more may
// be sent for this save. attachments: the body value's insert list.
bool vStoreDocMedia(const std::vector<vParagraph*>& paragraphs, vAttachElement* body,
                    uint32_t moduleId, const char* quotedModuleName, vDocMediaDialogs& dialogs,
                    vString& attachments);
