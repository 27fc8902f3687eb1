/*
 * Gathers the pictures and inserts of a document's paragraphs, has the dialogs store those the
 * target module does not hold in their present state, and lists the inserts as text. Pictures are
 * settled before inserts.
 */
#include "docwindows/vdocmedia.h"

#include "docwindows/vdocinserts.h"
#include "docwindows/vgallerycore.h"
#include "view/vobject.h"
#include "view/vparagraph.h"

// False as soon as a dialog is refused. Picture links already applied stay applied when the
// inserts dialog is the one refused.
bool vStoreDocMedia(const std::vector<vParagraph*>& paragraphs, vAttachElement* body,
                    uint32_t moduleId, const char* quotedModuleName, vDocMediaDialogs& dialogs) {
  // Pictures not of this module.
  std::vector<vPictureElement*> pictures;
  std::vector<vAttachElement*> inserts;
  for (vParagraph* p : paragraphs) {
    for (vElement* e = p->nextPicture(nullptr); e; e = p->nextPicture(e)) {
      auto* picture = static_cast<vPictureElement*>(e);
      if (uint32_t(picture->pictureNumber()) != moduleId) pictures.push_back(picture);
    }
    for (vElement* e = p->nextOfType(nullptr, etAttach); e; e = p->nextOfType(e, etAttach)) {
      auto* insert = static_cast<vAttachElement*>(e);
      // Refreshed before isChanged is asked, both below and when vInsertsStore sets its marks.
      insert->refreshState(true);
      inserts.push_back(insert);
    }
  }
  if (!pictures.empty()) {
    vDocGalleryStore store(quotedModuleName);
    store.collect(pictures);
    if (!store.pictures().empty()) {
      if (!dialogs.runDocGallery(store)) return false;
      store.applyToElements(moduleId);
    }
  }

  if (body) {
    body->refreshState(true);
    inserts.push_back(body);
  }
  // New here, from another module, or changed since it was stored.
  std::vector<vAttachElement*> kept;
  // For module 7: an unchanged insert numbered 7 is skipped, one numbered 3 has its reference
  // replaced by its title and is kept, and one numbered 0 is kept as it is.
  for (vAttachElement* insert : inserts) {
    if (uint32_t(insert->number()) == moduleId && !insert->isChanged()) continue;
    if (uint32_t(insert->number()) != moduleId && insert->number() != 0)
      insert->setReference(insert->getTitle().c_str());
    kept.push_back(insert);
  }
  if (!kept.empty()) {
    vInsertsStore store(kept);
    // Silent when the body is the one insert to store; a null body never matches, as kept holds no
    // null.
    const bool silent = kept.size() == 1 && kept[0] == body;
    if (!dialogs.runInsertsSave(store, silent)) return false;
  }
  return true;
}

// Two inserts give "ref1|title1|ref2|title2|", with a bar after the last title too. The body comes
// last, and a document without inserts gives an empty text.
vString vInsertsListOf(const std::vector<vParagraph*>& paragraphs, vAttachElement* body) {
  vString list;
  auto add = [&](vAttachElement* insert) {
    list.append(insert->getReference().c_str());
    list.appendChar('|');
    list.append(insert->getTitle().c_str());
    list.appendChar('|');
  };
  for (vParagraph* p : paragraphs)
    for (vElement* e = p->nextOfType(nullptr, etAttach); e; e = p->nextOfType(e, etAttach))
      add(static_cast<vAttachElement*>(e));
  if (body) add(body);
  return list;
}
