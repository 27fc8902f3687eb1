// The gallery windows' rules without a window: the title of a new folder,
// renames and moves that would give a folder two pictures of one title, the
// drops a folder tree refuses, and the store of a document's pictures into
// the gallery (the picture request with the checksum of the gallery as it
// was received, so that a gallery another workstation changed meanwhile is
// not overwritten).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/vstring.h"

class vPictureElement;
class vPrm;
class vPrmList;
class vsGalary;
class vsGalaryItem;
class vsGalaryPicture;

// "Новая папка", else "Новая папка2", "Новая папка3", ... : the first title
// no item of the tree carries (code page 1251).
vString vNewGalleryFolderTitle(vsGalaryItem* root);
// Renames unless another picture of the item's folder has the title (any
// letter case): then false with message "Рисунок с именем ... уже существует
// в папке ...".
bool vGalleryRename(vsGalary& gallery, vsGalaryItem* item, const char* title, vString& message);

enum vGalleryDrop : int32_t {
  galleryDropRefused = 0,   // onto itself, its parent or inside itself: a beep
  galleryDropNothing = 1,   // already in that folder
  galleryDropDuplicate = 2, // a picture of its title is there: message
  galleryDropMoved = 3,
};
// A drag of source dropped on target (null: the root): moves it in the
// gallery when allowed.
vGalleryDrop vGalleryDropItem(vsGalary& gallery, vsGalaryItem* source, vsGalaryItem* target,
                              vString& message);

// The pictures of a document offered to the gallery (dialog 655).
class vDocGalleryStore {
 public:
  // One picture: its gallery item (title and kind; the store owns it) and
  // the picture file's bytes.
  struct Picture {
    vsGalaryPicture* item; // owned by owned, or by the gallery once it joined
    std::unique_ptr<vsGalaryPicture> owned;
    std::string bytes;
    // The text's picture elements that show it (collect).
    std::vector<vPictureElement*> elements;
  };
  explicit vDocGalleryStore(const char* moduleName);
  ~vDocGalleryStore();

  // The answer to the gallery request: its bytes kept as they came.
  bool received(const void* bytes, uint32_t size);
  uint32_t receivedChecksum() const;
  vsGalary& gallery() { return *galleryObject; }
  void add(std::unique_ptr<vsGalaryPicture> item, std::string bytes);
  std::vector<Picture>& pictures() { return list; }
  // The pictures of an edited text that are not the module's: one for each
  // source among the loaded ones, titled by its file's name (a picture of
  // another module by its key), with the picture file's bytes (or, when the
  // file cannot be read, the shown picture written in its kind).
  void collect(const std::vector<vPictureElement*>& elements);
  // After the store: the elements of each picture that joined the gallery
  // name it in the module ("/<module>/<key>").
  void applyToElements(uint32_t moduleId);
  // Every picture into the root folder ("Всегда добавлять в галерею").
  void placeAllAtRoot();
  // The record of the picture request for the pictures with a folder; false
  // when there is nothing to store. alwaysAdd: each keeps a title of its own
  // (map.gif beside map.gif becomes map_1.gif); else one of the same title
  // is replaced.
  // Another attempt after a store that got no answer sends the same
  // pictures again under the keys they were given.
  bool build(vPrmList& record, bool alwaysAdd);

  // The answer to the picture request, from its send to its end.
  enum Outcome : int32_t {
    outcomeStored = 0,   // the dialog ends as confirmed
    outcomeRefused = 1,  // the gallery changed meanwhile: message, cancelled
    outcomeNoAnswer = 2, // the request failed or ended without an answer:
                         // "OK" again, and the user is told
  };
  void sent() { answer = -1; }
  void answerItem(const vPrm& item);
  Outcome end() const;

 private:
  std::unique_ptr<vsGalary> galleryObject;
  std::string receivedBytes;
  std::vector<Picture> list;
  int64_t answer = -1;
};
