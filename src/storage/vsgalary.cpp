// The picture gallery store. The byte forms are described at the classes in
// vsgalary.h:
//
//   gallery:  u32 counter | root item
//   item:     u32 L, L bytes name | u32 L, L bytes title | u32 date (seconds
//             since 1901-01-01) | u32 state | documents (vLongSet form) |
//             u32 n | n x (u32 child type | child item)
//   exported pictures: { u32 L, L bytes name | u32 size | size bytes }* up to
//             the end of the stream
#include "storage/vsgalary.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <vector>

#include "foundation/vcodepage.h"
#include "foundation/vfilestream.h"
#include "foundation/vprm.h"
#include "foundation/vprogress.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "storage/vsdocarchive.h"

namespace {

// Deeper nesting than this in a gallery file is taken for damaged data: the
// reader recurses per level.
constexpr int32_t kMaxDepth = 64;
// Picture names longer than this are no names of this system.
constexpr int32_t kMaxDigits = 10;

// Turns a UTF-8 literal of this source into a code page 1251 string.
vString cp1251(const char* utf8) {
  return vString(vToCp1251(utf8).c_str());
}

// The name's base (up to the last '.') read as a decimal number, as atol reads
// it: leading digits only.
uint32_t baseNumber(const vString& name) {
  // "12.jpg" gives 12. A name without leading digits gives 0, a number that isPictureName does not
  // accept.
  const vString base = name.findLastChar('.') >= 0 ? name.left(name.findLastChar('.')) : name;
  return uint32_t(std::strtoul(base.c_str(), nullptr, 10));
}

// The extension comes back without its dot, as pictureName expects it; a name with no dot has an
// empty one.
vString extensionOf(const vString& name) {
  const int32_t dot = name.findLastChar('.');
  return dot >= 0 ? name.mid(dot + 1) : vString("");
}

// The name of a picture in the archive and in a picture folder: its number
// and its file extension ("12.jpg").
vString pictureName(uint32_t number, const vString& extension) {
  vString name;
  name.format("%u.%s", unsigned(number), extension.c_str());
  return name;
}

// Copies exactly n bytes; false when the source ends early or either stream
// fails (a short copy is a damaged record, not a smaller picture).
bool copyExact(vStream* from, vStream* to, uint32_t n) {
  uint8_t block[4096];
  while (n > 0) {
    const uint32_t want = n < sizeof block ? n : uint32_t(sizeof block);
    // A read may return less than was asked for, so the count goes down by what arrived. With full
    // reads, 10000 bytes go in blocks of 4096, 4096 and 1808.
    const uint32_t got = from->readBlock(block, want);
    if (got == 0) return false;
    if (!to->writeBlock(block, got)) return false;
    n -= got;
  }
  return !to->isError();
}

// Depth-first visit of every item below (not including) the folder; the
// visitor answers false to stop.
template <class Visit>
bool walkBelow(vsGalaryItem* folder, Visit&& visit) {
  // A folder is visited before its contents, and deleted items are visited too, so visitors filter
  // them where it matters. The loop indexes the live list: a visitor must not add, remove or
  // reorder children in the tree being walked, or items could be skipped or seen twice.
  vsGalaryList* list = folder ? folder->getChildren() : nullptr;
  if (!list) return true;
  for (int32_t i = 0; i < list->getCount(); ++i) {
    vsGalaryItem* child = list->item(i);
    if (!visit(child)) return false;
    if (!walkBelow(child, visit)) return false;
  }
  return true;
}

} // namespace

// ------------------------------------------------------------------ items

vsGalaryItem::vsGalaryItem() : documents(64, 64) {
  date.setZero();
}

vsGalaryItem::vsGalaryItem(int32_t type) : documents(64, 64), galaryType(type) {
  date.setZero();
}

vsGalaryItem::vsGalaryItem(const char* text) : documents(64, 64), name(text), title(text) {
  date.setZero();
}

vsGalaryItem::vsGalaryItem(const vsGalaryItem& other) : vStatus(), documents(64, 64) {
  copyFrom(other);
}

vsGalaryItem::~vsGalaryItem() = default;

int32_t vsGalaryItem::getImageIndex(int32_t flag) {
  return flag == 0 ? 1 : 0;
}

// Parent and children are left alone, so mergeFrom can overwrite an item in its place in the tree.
// The type takes part in the sort order, so a listed item must be reordered afterwards.
void vsGalaryItem::copyFrom(const vsGalaryItem& other) {
  documents.assign(other.documents);
  ownerKind = other.ownerKind;
  galaryType = other.galaryType;
  name.assign(other.name);
  state = other.state;
  date.assign(other.date);
  title.assign(other.name);
}

// Any type other than the folder makes a vsGalaryPicture. The caller owns the result until
// addChild hands it to a folder.
vsGalaryItem* vsGalaryItem::create(int32_t type) {
  if (type == mtGalaryFolder) return new vsGalaryItem();
  return new vsGalaryPicture(type);
}

bool vsGalaryItem::addChild(vsGalaryItem* item) {
  if (!item) return false;
  // A picture takes no children; the check reports it, and the child is
  // still added so that nothing read is lost.
  vCHECK(galaryType == mtGalaryFolder, erArrayIndex, "galaryType == mtGalaryFolder", 0);
  // The list is made with the first child, so an item that never had one has no list, and the
  // searches below treat it as a leaf.
  if (!children) children = std::make_unique<vsGalaryList>();
  item->parent = this;
  return children->add(item);
}

// Unlinks the item without deleting it, so the caller must put it elsewhere or free it. Its parent
// pointer still names this folder until addChild sets a new one.
bool vsGalaryItem::takeChild(vsGalaryItem* item) {
  if (!children || !item) return false;
  const int32_t index = children->find(item);
  if (index < 0) {
    // Found by pointer when the order no longer matches the key.
    for (int32_t i = 0; i < children->getCount(); ++i) {
      if (children->item(i) == item) return children->removeAt(i);
    }
    return false;
  }
  return children->removeAt(index);
}

// Has to follow any change of a listed item's title or type, because the list does not notice such
// a change. Nothing happens when the item is not a child of this folder.
void vsGalaryItem::reorderChild(vsGalaryItem* item) {
  if (takeChild(item)) children->add(item);
}

vsGalaryItem* vsGalaryItem::findByName(const char* text) {
  // Only items without a child list are compared, so a folder that has one is never returned
  // itself, while a folder that never had a child can be. Callers that need a picture test
  // isFolder.
  if (!children) return name.compareNoCase(text ? text : "") == 0 ? this : nullptr;
  for (int32_t i = 0; i < children->getCount(); ++i) {
    if (vsGalaryItem* found = children->item(i)->findByName(text)) return found;
  }
  return nullptr;
}

vsGalaryItem* vsGalaryItem::findByNumber(uint32_t n) {
  // Goes by the leading number of the name, so the extension does not matter: 12 finds "12.jpg" as
  // well as "12.gif".
  if (!children) return baseNumber(name) == n ? this : nullptr;
  for (int32_t i = 0; i < children->getCount(); ++i) {
    if (vsGalaryItem* found = children->item(i)->findByNumber(n)) return found;
  }
  return nullptr;
}

// Looks for the same title, ignoring case, among the children of the parent. The item needs its
// parent set but need not be in the list yet, which lets addItem and addPicture ask before adding.
// The result can be a folder or an item already marked deleted.
vsGalaryItem* vsGalaryItem::findSameFile() {
  if (!parent || !parent->children) return nullptr;
  vsGalaryList* list = parent->children.get();
  for (int32_t i = 0; i < list->getCount(); ++i) {
    vsGalaryItem* other = list->item(i);
    if (other != this && other->title.compareNoCase(title.c_str()) == 0) return other;
  }
  return nullptr;
}

vString vsGalaryItem::getPath() const {
  // The folders from the item's folder up to (not including) the root.
  vArrayOf<vString> titles;
  // A folder's path includes the folder itself; a picture's path starts at the folder that holds
  // it.
  const vsGalaryItem* folder = isFolder() ? this : parent;
  for (; folder && folder->parent; folder = folder->parent) titles.add(new vString(folder->title));
  vString path;
  // The titles were gathered from the inside out, so they are joined backwards: for a picture in B
  // inside A the list is B, A and the path "A\B".
  for (int32_t i = titles.getCount() - 1; i >= 0; --i) {
    if (!path.isEmpty()) path.appendChar('\\');
    path.append(*titles.item(i));
  }
  // Reached for the root and for pictures directly in it, since the walk stops before the root and
  // gathers nothing.
  if (path.isEmpty()) path = cp1251("Корневая папка");
  return path;
}

vString vsGalaryItem::getAddModeText() {
  // An item without a parent has no destination, so it is shown as not being added.
  if (!parent) return cp1251("Не добавлять");
  return findSameFile() ? cp1251("Заменить") : cp1251("Добавить");
}

vString vsGalaryItem::getOwnerText() const {
  return ownerKind ? cp1251("Галерее") : cp1251("Документу");
}

vString vsGalaryItem::fileExtension() const {
  switch (galaryType) {
    case mtGalaryBmp:
      return vString("bmp");
    case mtGalaryJpg:
      return vString("jpg");
    case mtGalaryGif:
      return vString("gif");
    default:
      return vString("");
  }
}

uint32_t vsGalaryItem::getNumber() const {
  return baseNumber(name);
}

bool vsGalaryItem::get(vStream* stream) {
  readCount = 0;
  return read(stream, 0);
}

bool vsGalaryItem::read(vStream* stream, int32_t depth) {
  if (!vASSERT(stream != NULL)) return false;
  children.reset();
  // Counts the item itself; each child then adds its own total, so a folder with two pictures ends
  // at 3.
  readCount = 1;
  uint32_t seconds = 0, s = 0, n = 0;
  if (!stream->readString(name) || !stream->readString(title) || !stream->readLong(seconds) ||
      !stream->readLong(s) || !documents.get(stream) || !stream->readLong(n)) {
    // A stream can come to its end without an error code of its own; erFileRead then stands in, so
    // that a failure always carries a code.
    setError(stream->isError() ? stream->getCode() : erFileRead, stream->getName().c_str(), 0);
    return false;
  }
  date.setSeconds(seconds);
  state = int32_t(s);
  // The root is at depth 0. An item at depth 64 is still accepted, but only if it has no children.
  if (n > 0 && depth >= kMaxDepth) {
    setError(erFileRead, stream->getName().c_str(), depth);
    return false;
  }
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t type = 0;
    if (!stream->readLong(type)) {
      setError(stream->isError() ? stream->getCode() : erFileRead, stream->getName().c_str(), 0);
      return false;
    }
    // The type is compared unsigned and before create, which would turn any unknown value into a
    // picture.
    if (type > uint32_t(mtGalaryGif)) {
      setError(erFileRead, stream->getName().c_str(), int32_t(type));
      return false;
    }
    // The pointer owns the child until it is complete, so the early return below also frees
    // whatever the child had read.
    std::unique_ptr<vsGalaryItem> child(create(int32_t(type)));
    const bool ok = child->read(stream, depth + 1);
    // Added before the result is tested, so that the total also covers the items read up to the
    // damage.
    readCount += child->readCount;
    if (!ok) {
      copyError(*child);
      return false;
    }
    // The child is added only after it has been read, because the list sorts by type and title and
    // the title comes from the stream.
    addChild(child.release());
  }
  return true;
}

bool vsGalaryItem::put(vStream* stream) {
  if (!vASSERT(stream != NULL)) return false;
  uint32_t n = 0;
  if (children) {
    // The count must leave out the same items that the loop below skips, or the reader would
    // expect children that were not written. A deleted folder drops out with everything below it.
    for (int32_t i = 0; i < children->getCount(); ++i) n += children->item(i)->isDeleted() ? 0 : 1;
  }
  bool ok = stream->writeString(name) && stream->writeString(title) &&
            stream->writeInt(date.getSeconds()) && stream->writeInt(uint32_t(state)) &&
            documents.put(stream) && stream->writeInt(n);
  for (int32_t i = 0; ok && children && i < children->getCount(); ++i) {
    vsGalaryItem* child = children->item(i);
    if (child->isDeleted()) continue;
    // The parent writes the child's type ahead of the child, because read needs it to create the
    // right object before reading the rest.
    ok = stream->writeInt(uint32_t(child->galaryType)) && child->put(stream);
  }
  return ok;
}

vsGalaryPicture::~vsGalaryPicture() = default;

// Ignores the flag. Adding 1 puts any type from 1 upwards past the indexes 0 and 1 that the base
// class returns.
int32_t vsGalaryPicture::getImageIndex(int32_t) {
  return getType() + 1;
}

vsGalaryList::vsGalaryList(int32_t initialLimit)
    : vSortedArray(initialLimit > 0 ? initialLimit : 10, 10) {
  // A replaced picture stays in the folder until the next save, beside a successor with the same
  // title, so equal keys must be allowed.
  setAllowDuplicates(true);
}

// The pointers refer to the vStatus part of the items, hence the cast in two steps. Items are
// grouped by type and then ordered by title without regard to case.
int vsGalaryList::compare(const void* a, const void* b) {
  const vsGalaryItem* x = static_cast<const vsGalaryItem*>(static_cast<const vStatus*>(a));
  const vsGalaryItem* y = static_cast<const vsGalaryItem*>(static_cast<const vStatus*>(b));
  if (x->getType() != y->getType()) return x->getType() < y->getType() ? -1 : 1;
  const int c = x->getTitle().compareNoCase(y->getTitle().c_str());
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// ---------------------------------------------------------------- gallery

vsGalary::vsGalary(const char* moduleName, vsDocArchive* archive) : archive(archive) {
  vString rootName;
  rootName.format(vToCp1251("Галерея рисунков модуля %s").c_str(), moduleName ? moduleName : "");
  root = std::make_unique<vsGalaryItem>(rootName.c_str());
}

vsGalary::~vsGalary() = default;

bool vsGalary::isPictureName(const char* text) {
  if (!text) return false;
  int32_t digits = 0;
  while (text[digits] >= '0' && text[digits] <= '9') ++digits;
  // After the digits there can be only a dot and one of the three extensions, so an accepted name
  // holds no path separator. "12.jpg" passes; "a1.jpg", "12.tar.jpg" and "0.gif" do not.
  if (digits == 0 || digits > kMaxDigits || text[digits] != '.') return false;
  const char* ext = text + digits + 1;
  const vString extension(ext);
  if (extension.compareNoCase("bmp") != 0 && extension.compareNoCase("jpg") != 0 &&
      extension.compareNoCase("gif") != 0) {
    return false;
  }
  // Ten digits can exceed 32 bits, so the range is tested in the wider type; baseNumber narrows
  // the number only later.
  const unsigned long long n = std::strtoull(text, nullptr, 10);
  return n >= 1 && n <= vsMaxDocNumber;
}

// The result is false on every call, so a caller can record the error and return or assign the
// result in one statement.
bool vsGalary::refuseName(const char* text) {
  setError(erFileOpen, text, 0);
  return false;
}

// An archive call may fail without leaving an error in the sink; the gallery's own error state is
// then left as it was.
void vsGalary::takeArchiveError(vStatus& sink) {
  if (sink.isError()) copyError(sink);
}

bool vsGalary::get(vStream* stream) {
  if (!vASSERT(stream != NULL)) return false;
  uint32_t c = 0;
  if (!stream->readLong(c)) {
    setError(stream->isError() ? stream->getCode() : erFileRead, stream->getName().c_str(), 0);
    return false;
  }
  // The file is read into a new tree that replaces the current one only after complete success, so
  // a damaged file leaves the old tree and counter in use.
  auto fresh = std::make_unique<vsGalaryItem>();
  const bool ok = fresh->get(stream);
  loadedItems = fresh->getReadCount();
  if (!ok) {
    copyError(*fresh);
    return false;
  }
  counter = c;
  root = std::move(fresh);
  return true;
}

bool vsGalary::put(vStream* stream) {
  if (!vASSERT(stream != NULL)) return false;
  return stream->writeInt(counter) && root->put(stream);
}

bool vsGalary::load(const char* fileName) {
  changed = 0;
  vFileStream in;
  if (!in.openRead(fileName)) {
    copyError(in);
    return false;
  }
  return get(&in);
}

// Compares names, not titles, because the name carries the number under which the bytes are
// stored. The whole tree is searched, since the other item may be in another folder.
bool vsGalary::hasLiveTwin(vsGalaryItem* item) {
  bool found = false;
  walkBelow(root.get(), [&](vsGalaryItem* other) {
    if (other != item && !other->isFolder() && !other->isDeleted() &&
        other->getName().compareNoCase(item->getName().c_str()) == 0) {
      found = true;
      // Ends the walk at the first match; the answer travels through found.
      return false;
    }
    return true;
  });
  return found;
}

// Moves a deleted picture's bytes out to the folder "Removed". A picture that
// was replaced shares its name (and archive number) with its successor: its
// bytes are the successor's now and stay where they are.
bool vsGalary::takeOut(vsGalaryItem* item, const vString& pictureFolder) {
  if (item->isFolder() || hasLiveTwin(item)) return true;
  if (!isPictureName(item->getName().c_str())) return true; // no file of ours carries it
  const vString removedFolder = pictureFolder + "Removed/";
  const vString target = removedFolder + item->getName();
  if (archive) {
    const uint32_t number = item->getNumber();
    // With no bytes under the number there is nothing to move, so the item may still be dropped.
    // This also lets a save be repeated after it failed halfway.
    if (!archive->exists(number)) return true;
    vTempFileStream out(removedFolder.c_str());
    vStatus sink;
    if (!archive->get(&out, number, &sink, archiveWait)) {
      takeArchiveError(sink);
      return false;
    }
    if (!out.commit(target.c_str())) {
      copyError(out);
      return false;
    }
    out.close();
    // The archive entry is erased only after the copy has been committed to "Removed", so a
    // failure before this point leaves the bytes in the archive.
    if (!archive->erase(number, &sink, archiveWait)) {
      takeArchiveError(sink);
      return false;
    }
    return true;
  }
  const vString from = pictureFolder + item->getName();
  if (!vFileExists(from.c_str())) return true;
  // An earlier removal may have left a file of this name in "Removed"; the new one takes its
  // place.
  if (vFileExists(target.c_str())) vRemoveFile(target.c_str());
  if (!vMoveFile(from.c_str(), target.c_str())) {
    setError(erFileWrite, target.c_str(), 0);
    return false;
  }
  return true;
}

// Children before their folders: deleted pictures are moved out, then every
// deleted item is taken from its folder and deleted.
bool vsGalary::purgeDeleted(vsGalaryItem* folder, const vString& pictureFolder) {
  vsGalaryList* list = folder->getChildren();
  if (!list) return true;
  for (int32_t i = 0; i < list->getCount(); ++i) {
    if (!purgeDeleted(list->item(i), pictureFolder)) return false;
  }
  // Moving out and deleting are separate passes, because hasLiveTwin walks the whole tree for each
  // picture and needs it intact. If takeOut fails, this folder's own list still holds all its
  // items.
  for (int32_t i = 0; i < list->getCount(); ++i) {
    vsGalaryItem* child = list->item(i);
    if (child->isDeleted() && !takeOut(child, pictureFolder)) return false;
  }
  // Goes backwards because a removal shifts the later items down: after removing item 1 of three,
  // the former item 2 is at index 1 and a forward loop would miss it.
  for (int32_t i = list->getCount() - 1; i >= 0; --i) {
    if (list->item(i)->isDeleted()) list->removeAndDeleteAt(i);
  }
  return true;
}

bool vsGalary::save(const char* fileName) {
  const int32_t wasChanged = changed;
  changed = 0;
  // The path is made full first, since the directory taken from it decides where pictures are
  // looked for and where "Removed" is created.
  vString file(fileName ? fileName : "");
  file.setUnixStyle();
  file.makeFullPath();
  const vString pictureFolder = vFolderWithSeparator(file.getDirectory().c_str());
  const vString removedFolder = pictureFolder + "Removed/";

  bool anyDeleted = false;
  walkBelow(root.get(), [&](vsGalaryItem* item) {
    if (item->isDeleted() && !item->isFolder()) anyDeleted = true;
    // Stops the walk as soon as one deleted picture is found; a single one is enough to need the
    // folder.
    return !anyDeleted;
  });
  if (anyDeleted && !vCreateFolder(removedFolder.c_str())) {
    setError(erFileOpen, removedFolder.c_str(), 0);
    // Nothing has been touched yet, so the flag gets its old value back. The failures further down
    // set it to 1 instead, because by then the tree or the picture files may already differ from
    // the saved gallery.
    changed = wasChanged;
    return false;
  }
  if (!purgeDeleted(root.get(), pictureFolder)) {
    changed = 1;
    return false;
  }
  // The gallery is written to a temporary file in the target directory and takes its final name
  // only after put has succeeded, so a failed write does not cut the existing file short.
  vTempFileStream out(pictureFolder.c_str());
  if (!put(&out) || !out.commit(file.c_str())) {
    if (out.isError())
      copyError(out);
    else if (!isError())
      setError(erFileWrite, file.c_str(), 0);
    changed = 1;
    return false;
  }
  return true;
}

vsGalaryItem* vsGalary::findItem(const char* name) {
  return root->findByName(name);
}
vsGalaryItem* vsGalary::findByNumber(uint32_t n) {
  return root->findByNumber(n);
}

bool vsGalary::addItem(vsGalaryItem* item, vsGalaryItem* folder) {
  if (!item) return false;
  if (!folder) folder = root.get();
  if (!item->isFolder()) {
    // findSameFile searches the children of the parent, so the parent is set before the item is in
    // the list.
    item->setParent(folder);
    vsGalaryItem* same = item->findSameFile();
    if (same && !same->isFolder()) {
      // A replacement keeps the archive key of the picture it replaces.
      item->setName(same->getName().c_str());
      same->setState(vsGalaryDeleted);
    } else {
      // counter holds the last number given out, so it goes up before use: from 11 the next JPEG
      // becomes "12.jpg".
      item->setName(pictureName(++counter, item->fileExtension()).c_str());
    }
  }
  folder->addChild(item);
  changed = 1;
  return true;
}

// Unlike addItem this does not replace: a picture whose title is taken gets a new title and a
// number of its own.
bool vsGalary::addPicture(vsGalaryItem* item, vsGalaryItem* folder) {
  if (!item) return false;
  if (!folder) folder = root.get();
  if (!item->isFolder()) {
    item->setParent(folder);
    const vString original(item->getTitle());
    const int32_t dot = original.findLastChar('.');
    const vString base = dot >= 0 ? original.left(dot) : original;
    for (int32_t i = 1; item->findSameFile(); ++i) {
      vString t;
      // Each try starts again from the original base, so suffixes do not pile up: "photo.jpg"
      // becomes "photo_1.jpg" and, if that is taken too, "photo_2.jpg". The title must be final
      // before addChild, which sorts by it.
      t.format("%s_%d.%s", base.c_str(), int(i), item->fileExtension().c_str());
      item->setTitle(t.c_str());
    }
    item->setName(pictureName(++counter, item->fileExtension()).c_str());
  }
  folder->addChild(item);
  changed = 1;
  return true;
}

void vsGalary::renameItem(vsGalaryItem* item, const char* title) {
  if (!item) return;
  item->setTitle(title);
  if (item->getParent()) item->getParent()->reorderChild(item);
  changed = 1;
}

// Only marks the item. It stays in the tree until save purges it, and until then addDocument can
// bring a picture back.
void vsGalary::markDeleted(vsGalaryItem* item) {
  if (!item) return;
  item->setState(vsGalaryDeleted);
  changed = 1;
}

bool vsGalary::moveItem(vsGalaryItem* item, vsGalaryItem* folder) {
  if (!item || item == root.get()) return false;
  if (!folder) folder = root.get();
  // Already in place: this counts as success and does not mark the gallery as changed.
  if (folder == item->getParent()) return true;
  // A folder cannot go into itself or below itself: it would leave the tree.
  for (vsGalaryItem* up = folder; up; up = up->getParent()) {
    if (up == item) return false;
  }
  // The item leaves its old list before it enters the new one, so two folders never own it at
  // once. If it cannot be taken out, the tree stays as it was.
  if (item->getParent() && !item->getParent()->takeChild(item)) return false;
  folder->addChild(item);
  changed = 1;
  return true;
}

void vsGalary::addDocument(uint32_t docNo, vSortedStringArrayNoCase* names, const vDateTime& date) {
  // The root's set collects every document number added, whether or not a picture matches;
  // removeDocument uses it to recognise a document before walking the tree.
  root->getDocuments().add(docNo);
  changed = 1;
  if (!names) return;
  walkBelow(root.get(), [&](vsGalaryItem* item) {
    // Once the names are used up, the rest of the walk passes by without effect.
    if (item->isFolder() || names->getCount() == 0) return true;
    vString* name = names->findString(item->getName().c_str());
    if (!name) return true;
    // A replaced picture keeps its name beside its successor; the successor
    // is the one the document shows.
    if (item->isDeleted() && hasLiveTwin(item)) return true;
    item->setDate(date);
    item->getDocuments().add(docNo);
    // A deleted picture without a live twin is in use again, so its mark is taken back before save
    // can move its bytes out.
    if (item->isDeleted()) item->setState(vsGalaryPresent);
    // Each name is used up by the first item that takes it. The caller's list is changed: what is
    // left in it afterwards are the names no item took.
    names->removeAndDelete(name);
    return true;
  });
}

void vsGalary::removeDocument(uint32_t docNo) {
  if (!root->getDocuments().contains(docNo)) return;
  changed = 1;
  walkBelow(root.get(), [&](vsGalaryItem* item) {
    if (item->isFolder() || !item->getDocuments().contains(docNo)) return true;
    item->getDocuments().remove(docNo);
    // Reached only for pictures that held this document, so a picture that had no documents at all
    // is not marked here.
    if (item->getDocuments().getCount() == 0) item->setState(vsGalaryDeleted);
    return true;
  });
}

bool vsGalary::retainDocuments(const vLongSet& docs) {
  bool marked = false;
  walkBelow(root.get(), [&](vsGalaryItem* item) {
    if (item->isFolder()) return true;
    vLongSet& own = item->getDocuments();
    // A picture without documents was not tied to one to begin with, so it must not be marked
    // deleted for lacking them.
    if (own.getCount() == 0) return true;
    // The remaining numbers go into a new set, because removing from own would disturb its
    // first/next iteration. With own = {3, 5, 9} and docs = {5}, {5} remains; if nothing remains
    // the picture is marked deleted.
    vLongSet keep(64, 64);
    for (uint32_t d = own.first(); d != vLongSet::none; d = own.next()) {
      if (docs.contains(d)) keep.add(d);
    }
    own.assign(keep);
    if (own.getCount() == 0 && !item->isDeleted()) {
      item->setState(vsGalaryDeleted);
      // Set only for pictures newly marked, so a second call with the same documents answers
      // false.
      marked = true;
    }
    return true;
  });
  if (marked) changed = 1;
  return marked;
}

bool vsGalary::mergeFrom(vsGalary& other, const vDateTime& date) {
  bool ok = true;
  walkBelow(other.getRoot(), [&](vsGalaryItem* picture) {
    if (picture->isFolder() || picture->getDate() < date) return true;
    if (!isPictureName(picture->getName().c_str())) {
      // A refused name makes the final result false, but the walk goes on and the other pictures
      // are still merged.
      ok = refuseName(picture->getName().c_str());
      return true;
    }
    vsGalaryItem* mine = findItem(picture->getName().c_str());
    // findItem can return a folder that never had a child; such a match is not overwritten, and
    // the picture is added as a new item.
    if (mine && !mine->isFolder()) {
      mine->copyFrom(*picture);
      if (mine->getParent()) mine->getParent()->reorderChild(mine);
    } else {
      vsGalaryItem* copy = vsGalaryItem::create(picture->getType());
      copy->copyFrom(*picture);
      // New pictures go directly under the root; the folder they had in the other gallery is not
      // recreated.
      root->addChild(copy);
    }
    return true;
  });
  changed = 1;
  return ok;
}

// Needs an archive; the callers test for one first.
bool vsGalary::fromArchive(uint32_t number, vStream* target) {
  vStatus sink;
  if (!archive->get(target, number, &sink, archiveWait)) {
    takeArchiveError(sink);
    return false;
  }
  return true;
}

// Returns true on every path. A picture that is absent or empty adds nothing to the list, and a
// failure shows in the gallery's error state.
bool vsGalary::getPictureBlocks(uint32_t number, vPrmList& list, uint32_t blockSize) {
  if (!archive || !archive->exists(number)) return true;
  vMemStream picture(1024, 1024);
  if (!fromArchive(number, &picture)) return true;
  const uint32_t size = picture.getContentSize();
  if (size == 0) return true;
  // A block size of 0 asks for the whole picture in one block; left at 0, the loop below would
  // never advance.
  if (blockSize == 0) blockSize = size;
  const uint8_t* data = picture.getBuffer();
  for (uint32_t at = 0; at < size; at += blockSize) {
    // The last block takes the remainder: 10000 bytes in blocks of 4096 give 4096, 4096 and 1808.
    const uint32_t n = size - at < blockSize ? size - at : blockSize;
    void* block = vAlloc(n);
    if (!block) {
      setError(erInsufMemory, nullptr, int32_t(n));
      return true;
    }
    std::memcpy(block, data + at, n);
    list.add(new vPrm(block, n));
  }
  return true;
}

bool vsGalary::putPicture(uint32_t number, vStream* stream) {
  // Without an archive there is nothing to store and the call succeeds, even with a null stream.
  if (!archive) return true;
  if (!stream) return false;
  // The caller may have just filled the stream and left it at its end; the archive must get the
  // picture from its first byte.
  stream->seek(0);
  vStatus sink;
  if (!archive->put(stream, number, 0, &sink, archiveWait, 6)) {
    takeArchiveError(sink);
    return false;
  }
  return true;
}

bool vsGalary::moveFilesToArchive(vsGalaryItem* folder, const char* sourceFolder) {
  if (!archive) return true;
  const vString source = vFolderWithSeparator(sourceFolder);
  bool ok = true;
  walkBelow(folder ? folder : root.get(), [&](vsGalaryItem* item) {
    if (item->isFolder()) return true;
    const vString oldName(item->getName());
    if (!isPictureName(oldName.c_str())) {
      ok = refuseName(oldName.c_str());
      return false;
    }
    const uint32_t number = item->getNumber();
    // Brings the name to the form that pictureName gives: "007.jpg" becomes "7.jpg". The file on
    // disk still has the old name, which is why oldName is kept for the path.
    item->setName(pictureName(number, extensionOf(oldName)).c_str());
    const vString path = source + oldName;
    vFileStream in;
    if (!in.openRead(path.c_str())) {
      ok = false;
      copyError(in);
      return false;
    }
    vStatus sink;
    if (!archive->put(&in, number, 0, &sink, archiveWait, 6)) {
      takeArchiveError(sink);
      ok = false;
      return false;
    }
    in.close();
    // The file is removed only after the archive has accepted it and the stream is closed, so a
    // picture that could not be stored is still on disk.
    vRemoveFile(path.c_str());
    return true;
  });
  return ok;
}

bool vsGalary::exportPictures(const char* pictureFolder, vStream* stream, const vDateTime& date,
                              vProgressSink* progress) {
  if (!vASSERT(stream != NULL)) return false;
  const vString folder = vFolderWithSeparator(pictureFolder);
  if (progress) progress->begin(this, loadedItems);
  int32_t written = 0;
  bool ok = true;
  // A write failure of the stream, other than its end, is the gallery's.
  auto writeFailed = [&]() {
    if (stream->isError() && !stream->isEndOfFile())
      copyError(*stream);
    else if (!isError())
      setError(erFileWrite, stream->getName().c_str(), 0);
    ok = false;
    return false;
  };
  walkBelow(root.get(), [&](vsGalaryItem* item) {
    // A step result of 0 is a request to stop; it ends the walk and is reported as erUserBreak.
    if (vProgressStep(progress, this, 1) == 0) {
      setError(erUserBreak);
      ok = false;
      return false;
    }
    if (item->isFolder() || item->getDate() < date) return true;
    // importPictures stops at a name that fails this test, so such items are left out of the
    // export.
    if (!isPictureName(item->getName().c_str())) return true;
    if (archive) {
      const uint32_t number = item->getNumber();
      // A picture listed in the gallery but missing from the archive is skipped and does not fail
      // the export; the file branch does the same when a file does not open.
      if (!archive->exists(number)) return true;
      vMemStream picture(1024, 1024);
      // The picture is read completely into memory before its record begins, so a failed archive
      // read leaves no half-written record in the stream.
      if (!fromArchive(number, &picture)) {
        ok = false;
        return false;
      }
      if (!stream->writeString(item->getName()) || !stream->writeInt(picture.getContentSize()) ||
          !stream->writeBlock(picture.getBuffer(), picture.getContentSize())) {
        return writeFailed();
      }
    } else {
      vFileStream in;
      if (!in.openRead((folder + item->getName()).c_str())) return true;
      const int32_t size = in.getSize();
      if (size < 0) return true;
      if (!stream->writeString(item->getName()) || !stream->writeInt(uint32_t(size)))
        return writeFailed();
      // The size is already in the stream, so exactly that many bytes must follow. A file that
      // ends early would shift every later record and is treated as a failure.
      if (!copyExact(&in, stream, uint32_t(size))) return writeFailed();
    }
    ++written;
    return true;
  });
  if (!ok) return false;
  if (progress) {
    vString text;
    text.format(vToCp1251("Отгружено %d картинок").c_str(), int(written));
    progress->text(this, text.c_str(), PROGRESS_TEXT_LOG_LIST | PROGRESS_TEXT_LOG_FILE);
  }
  return true;
}

bool vsGalary::importPictures(const char* pictureFolder, vStream* stream, vProgressSink* progress) {
  if (!vASSERT(stream != NULL)) return false;
  const vString folder = vFolderWithSeparator(pictureFolder);
  if (progress) progress->begin(this, stream->getSize());
  int32_t received = 0;
  for (;;) {
    vString name;
    uint32_t size = 0;
    // There is no record count: the loop ends when another name or size cannot be read, which is
    // the normal end of the stream.
    if (!stream->readString(name, 4096) || !stream->readLong(size)) break;
    // The name is tested before any bytes are stored, because it becomes an archive number or part
    // of a file path. The import stops here, and pictures already received stay stored.
    if (!isPictureName(name.c_str())) return refuseName(name.c_str());
    if (archive) {
      vTempFileStream picture;
      if (!copyExact(stream, &picture, size)) {
        setError(erFileRead, name.c_str(), int32_t(size));
        return false;
      }
      // The copy left the position at the end, so the temporary stream is flushed and rewound
      // before the archive reads it.
      picture.flush(-1);
      picture.seek(0);
      vStatus sink;
      if (!archive->put(&picture, baseNumber(name), 0, &sink, archiveWait, 6)) {
        takeArchiveError(sink);
        return false;
      }
      ++received;
      if (vProgressSetPos(progress, this, stream->getPosition()) == 0) {
        setError(erUserBreak);
        return false;
      }
    } else {
      // The picture file is written whole beside its final name and then moved
      // over it, so a damaged record never leaves half a picture behind.
      vTempFileStream out(folder.c_str());
      if (!copyExact(stream, &out, size)) {
        setError(erFileRead, name.c_str(), int32_t(size));
        return false;
      }
      // Until this commit the old picture of that name is untouched, and a return before it leaves
      // that picture in use.
      if (!out.commit((folder + name).c_str())) {
        copyError(out);
        return false;
      }
      ++received;
    }
  }
  if (progress) {
    vString text;
    text.format(vToCp1251("Принято %d картинок").c_str(), int(received));
    progress->text(this, text.c_str(), PROGRESS_TEXT_LOG_LIST | PROGRESS_TEXT_LOG_FILE);
  }
  return true;
}

bool vsGalary::packArchive() {
  if (!archive) return true;
  // The numbers every item names, deleted ones too (save moves those out).
  std::vector<uint32_t> named;
  walkBelow(root.get(), [&](vsGalaryItem* item) {
    if (!item->isFolder()) named.push_back(item->getNumber());
    return true;
  });
  // binary_search below needs sorted numbers, and the walk delivers them in tree order.
  std::sort(named.begin(), named.end());
  const uint32_t last = archive->getLastEntryNumber();
  vStatus sink;
  for (uint32_t n = 1; n <= last; ++n) {
    // Only entries that exist and that no item names are erased: with names 2 and 5 and a last
    // number of 6, the candidates are 1, 3, 4 and 6.
    if (std::binary_search(named.begin(), named.end(), n) || !archive->exists(n)) continue;
    if (!archive->erase(n, &sink, archiveWait)) {
      takeArchiveError(sink);
      return false;
    }
  }
  // Packing comes after the erasing, so that it also covers the entries just removed.
  if (!archive->pack(nullptr, &sink, archiveWait)) {
    takeArchiveError(sink);
    return false;
  }
  return true;
}
