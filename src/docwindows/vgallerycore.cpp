/*
 * Decides how gallery items may be renamed and moved, and packs a document's pictures into one
 * request. A store runs in order: received fills the gallery and keeps its raw bytes, collect or
 * add fills the list, the pictures get a folder, build writes the record, and answerItem and end
 * judge the reply. In build a picture passes from its unique_ptr to the gallery; the emptied
 * pointer then marks it as joined, which a second build and applyToElements rely on.
 */
#include "docwindows/vgallerycore.h"

#include <zlib.h>

#include <set>

#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "storage/vsgalary.h"
#include "view/vobject.h"
#include "view/vpicture.h"

namespace {

// Takes the item's own title and then those of its whole subtree; a null root gives an empty set.
void collectTitles(vsGalaryItem* item, std::set<std::string>& titles) {
  if (!item) return;
  titles.insert(item->getTitle().c_str());
  if (vsGalaryList* children = item->getChildren())
    for (int32_t i = 0; i < children->getCount(); ++i) collectTitles(children->item(i), titles);
}

// Message 815 with the path of the place (a folder, or a picture's folder).
vString duplicateMessage(const char* title, vsGalaryItem* place) {
  const vString path = place->getPath();
  vString out;
  out.format(vToCp1251("Рисунок с именем \"%s\" уже существует в папке \"%s\". ").c_str(), title,
             path.c_str());
  return out;
}

// An item counts as inside itself, because the climb starts at the item and not at its parent.
bool inside(vsGalaryItem* item, vsGalaryItem* ancestor) {
  for (vsGalaryItem* at = item; at; at = at->getParent())
    if (at == ancestor) return true;
  return false;
}

} // namespace

vString vNewGalleryFolderTitle(vsGalaryItem* root) {
  std::set<std::string> titles;
  collectTitles(root, titles);
  const std::string base = vToCp1251("Новая папка");
  if (!titles.count(base)) return vString(base.c_str());
  // Titles from the whole tree count, those of pictures too. With the bare title and number 2
  // taken the result ends in 3; the set is finite, so the loop ends.
  for (int i = 2;; ++i) {
    const std::string t = base + std::to_string(i);
    if (!titles.count(t)) return vString(t.c_str());
  }
}

bool vGalleryRename(vsGalary& gallery, vsGalaryItem* item, const char* title, vString& message) {
  const vString old = item->getTitle();
  // The new title is set on trial so that findSameFile compares with it. The old one comes back on
  // both paths, and renameItem makes the real change. Folders skip the test.
  item->setTitle(title);
  if (!item->isFolder() && item->findSameFile()) {
    item->setTitle(old.c_str());
    // The path of the folder the picture is in.
    message = duplicateMessage(title, item);
    return false;
  }
  item->setTitle(old.c_str());
  gallery.renameItem(item, title);
  return true;
}

vGalleryDrop vGalleryDropItem(vsGalary& gallery, vsGalaryItem* source, vsGalaryItem* target,
                              vString& message) {
  if (!source || !source->getParent()) return galleryDropRefused;
  if (target && (target == source || target == source->getParent() || inside(target, source)))
    return galleryDropRefused;
  vsGalaryItem* destination = target ? target : gallery.getRoot();
  // A drop on a picture means its folder. A picture beside the source thus ends as
  // galleryDropNothing, while a drop on the parent folder itself was refused above.
  if (!destination->isFolder()) destination = destination->getParent();
  if (!destination || destination == source->getParent()) return galleryDropNothing;
  if (inside(destination, source)) return galleryDropRefused;
  vsGalaryItem* old = source->getParent();
  // Another trial: the source sits in the destination only while findSameFile looks, and is back
  // under its old parent before moveItem runs.
  source->setParent(destination);
  const bool duplicate = !source->isFolder() && source->findSameFile();
  source->setParent(old);
  if (duplicate) {
    message = duplicateMessage(source->getTitle().c_str(), destination);
    return galleryDropDuplicate;
  }
  return gallery.moveItem(source, destination) ? galleryDropMoved : galleryDropRefused;
}

vDocGalleryStore::vDocGalleryStore(const char* moduleName)
    : galleryObject(std::make_unique<vsGalary>(moduleName, nullptr)) {}

vDocGalleryStore::~vDocGalleryStore() = default;

bool vDocGalleryStore::received(const void* bytes, uint32_t size) {
  // The checksum needs the bytes exactly as they arrived, not the gallery written out anew.
  receivedBytes.assign(static_cast<const char*>(bytes), size);
  vMemStream in(size + 1, 1024);
  in.writeBlock(bytes, size);
  in.seek(0);
  return galleryObject->get(&in);
}

uint32_t vDocGalleryStore::receivedChecksum() const {
  return uint32_t(
      crc32(0L, reinterpret_cast<const Bytef*>(receivedBytes.data()), uInt(receivedBytes.size())));
}

void vDocGalleryStore::add(std::unique_ptr<vsGalaryPicture> item, std::string bytes) {
  // Read before the move empties item; the raw pointer stays usable after build releases owned.
  vsGalaryPicture* raw = item.get();
  list.push_back({raw, std::move(item), std::move(bytes)});
}

void vDocGalleryStore::placeAllAtRoot() {
  for (Picture& p : list) p.item->setParent(galleryObject->getRoot());
}

bool vDocGalleryStore::build(vPrmList& record, bool alwaysAdd) {
  // The checksum leads the record as a signed number: 0xFFFFFFFF goes out as -1.
  record.add(new vPrm(int32_t(receivedChecksum())));
  bool any = false;
  for (Picture& p : list) {
    vsGalaryItem* folder = p.item->getParent();
    if (!folder) continue;
    vsGalaryPicture* item = p.item;
    // The gallery takes the item over (once: a second attempt resends it).
    if (p.owned) {
      // Released before the gallery takes the pointer, so that it has one owner. On a second build
      // this block is skipped, but name and bytes are sent again.
      p.owned.release();
      if (alwaysAdd)
        galleryObject->addPicture(item, folder);
      else
        galleryObject->addItem(item, folder);
    }
    // Read after the add, so the record carries the name the item has in the gallery.
    record.add(new vPrm(item->getName()));
    vMemStream bytes(uint32_t(p.bytes.size()) + 1, 1024);
    bytes.writeBlock(p.bytes.data(), uint32_t(p.bytes.size()));
    bytes.seek(0);
    record.appendStream(&bytes);
    any = true;
  }
  if (galleryObject->isChanged()) record.add(new vPrm(*galleryObject));
  return any || galleryObject->isChanged();
}

namespace {

int32_t galleryKindOf(const vPicture& picture) {
  switch (picture.getKind()) {
    case vPicture::kindJpeg:
      return mtGalaryJpg;
    case vPicture::kindBmp:
      return mtGalaryBmp;
    default:
      return mtGalaryGif;
  }
}

std::string baseName(const char* path) {
  const std::string text = path;
  const size_t slash = text.find_last_of("/\\");
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

// The bytes of a picture: its file, else the picture written in its kind.
std::string pictureBytes(vPictureElement& element) {
  vMemStream file(65536, 65536);
  if (element.copySourceTo(&file))
    return std::string(reinterpret_cast<const char*>(file.getBuffer()), file.getContentSize());
  vMemStream out(65536, 65536);
  bool ok = false;
  {
    vPicture& picture = element.getPicture();
    switch (picture.getKind()) {
      case vPicture::kindJpeg:
        ok = picture.writeJpeg(&out);
        break;
      case vPicture::kindBmp:
        ok = picture.writeBmp(&out);
        break;
      default:
        ok = picture.writeGif(&out);
        break;
    }
  }
  if (!ok) return std::string();
  return std::string(reinterpret_cast<const char*>(out.getBuffer()), out.getContentSize());
}

} // namespace

void vDocGalleryStore::collect(const std::vector<vPictureElement*>& elements) {
  for (vPictureElement* e : elements) {
    if (!e->getPicture().getBits() || e->isInert()) continue;
    // One gallery picture for each source: two files of one name in
    // different folders are two pictures.
    Picture* same = nullptr;
    // The elements of one entry share a source, so the first stands for all; entries from add
    // alone have no elements and never match.
    for (Picture& p : list)
      if (!p.elements.empty() &&
          p.elements.front()->getSource().compare(e->getSource().c_str()) == 0)
        same = &p;
    if (same) {
      same->elements.push_back(e);
      continue;
    }
    std::string bytes = pictureBytes(*e);
    if (bytes.empty()) continue;
    auto item = std::make_unique<vsGalaryPicture>(galleryKindOf(e->getPicture()));
    const std::string title =
        e->pictureNumber() != 0 ? e->fileName().c_str() : baseName(e->getSource().c_str());
    item->setTitle(title.c_str());
    item->setName(title.c_str());
    add(std::move(item), std::move(bytes));
    list.back().elements.push_back(e);
  }
}

void vDocGalleryStore::applyToElements(uint32_t moduleId) {
  for (Picture& p : list) {
    // Joined and placed pictures only. Module 12 with name map.gif gives /12/map.gif for each of
    // its elements.
    if (p.owned || !p.item->getParent()) continue;
    vString source;
    source.format("/%u/%s", moduleId, p.item->getName().c_str());
    for (vPictureElement* e : p.elements) e->setSource(source.c_str());
  }
}

void vDocGalleryStore::answerItem(const vPrm& item) {
  if (item.getType() == vPrm::typeInt) answer = item.getInt();
}

vDocGalleryStore::Outcome vDocGalleryStore::end() const {
  // sent() leaves -1 until an integer arrives: 0 is a refusal, a positive number a stored record.
  if (answer < 0) return outcomeNoAnswer;
  return answer == 0 ? outcomeRefused : outcomeStored;
}
