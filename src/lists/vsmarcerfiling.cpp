/*
 * Takes a descriptor's stored form apart and puts it together again around a document set, and
 * files, edits and renames bookmarks in a store. A stored form is a module id, a kind byte and a
 * flags byte, then a parameter list when flag 1 is set, then the content when flag 2 is set. New
 * items are built outside the store with a bare file name as their path, and vsFileBookmark then
 * hands them over. Filing and editing run between beginChange and endChange, and end the change
 * only if they began it.
 */
#include "lists/vsmarcerfiling.h"

#include <unistd.h>

#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "lists/vdoclistdescriptor.h"
#include "lists/vsmarcer.h"
#include "searchcore/vdocset.h"

namespace {

struct FormHead {
  int32_t moduleId = 0;
  uint8_t kind = 0;
  uint8_t flags = 0;
  // Kept as raw bytes so that the list can be written back exactly as it was read.
  std::string params; // the parameter list's bytes, when flag 1 is set
  uint32_t contentAt = 0;
};

// Reads the head and the parameter list of a stored form.
bool readHead(const std::string& bytes, vMemStream& m, FormHead& head) {
  m.writeBlock(bytes.data(), uint32_t(bytes.size()));
  // Writing left the position at the end, so reading has to go back to the start.
  m.seek(0);
  if (!m.readInt(head.moduleId) || !m.readByte(head.kind) || !m.readByte(head.flags) || m.isError())
    return false;
  if (head.flags & 1) {
    const int32_t from = m.getPosition();
    vPrmList prm;
    // The list is parsed just to find where it ends; the positions before and after it mark the
    // bytes to keep.
    if (!prm.get(&m) || m.isError()) return false;
    head.params = bytes.substr(size_t(from), size_t(m.getPosition() - from));
  }
  head.contentAt = uint32_t(m.getPosition());
  return true;
}

std::string bytesOf(vMemStream& m) {
  return std::string(reinterpret_cast<const char*>(m.getBuffer()), m.getContentSize());
}

// Whether another item of the folder is written at that path.
bool pathInUse(const vsMarcerItem* folder, const vsMarcerItem* self, const std::string& path) {
  // A null self makes every child count. Paths are compared exactly, letter case included.
  if (!folder) return false;
  for (const auto& child : folder->items())
    if (child.get() != self && child->path() == path) return true;
  return false;
}

} // namespace

// Relies on readHead leaving the stream at the first byte of the content. The caller's set is
// untouched when the head fails or flag 2 is clear, but is already cleared if the read after that
// fails.
bool vsDescriptorDocSet(const vsMarcerDescriptor& d, vDocSet& out) {
  vMemStream m(uint32_t(d.bytes.size()) + 16, 1024);
  FormHead head;
  if (!readHead(d.bytes, m, head) || !(head.flags & 2)) return false;
  out.clear();
  return out.get(&m) && !m.isError();
}

// Builds the new form in a second stream from the head, the kept parameter bytes and the new set,
// so the old content drops out. The descriptor is assigned last: a failure before that leaves it
// as it was. Flags 1 become 3, and flags 2 stay 2.
bool vsSetDescriptorDocSet(vsMarcerDescriptor& d, vDocSet& set) {
  vMemStream in(uint32_t(d.bytes.size()) + 16, 1024);
  FormHead head;
  if (!readHead(d.bytes, in, head)) return false;
  vMemStream out(uint32_t(d.bytes.size()) + 64, 1024);
  out.writeInt(uint32_t(head.moduleId));
  out.writeByte(head.kind);
  out.writeByte(uint8_t(head.flags | 2));
  if (!head.params.empty()) out.writeBlock(head.params.data(), uint32_t(head.params.size()));
  if (!set.put(&out) || out.isError()) return false;
  d.bytes = bytesOf(out);
  d.flags = uint8_t(head.flags | 2);
  return true;
}

std::unique_ptr<vsMarcerDescriptor> vsNewListDescriptor(int32_t moduleId) {
  auto d = vsMarcerDescriptor::make(vsMarcerDescriptor::classDocList, moduleId, 9);
  vMemStream m(64, 64);
  m.writeInt(uint32_t(moduleId));
  m.writeByte(9);
  // 3 is flag 1 plus flag 2, so both a list and a set must follow, in that order, even though they
  // are empty.
  m.writeByte(3);
  vPrmList noParameters;
  noParameters.put(&m);
  vLongSet noDocuments;
  vDocSet empty(moduleId, &noDocuments, -1);
  empty.put(&m);
  d->bytes = bytesOf(m);
  d->flags = 3;
  return d;
}

vsMarcerItem* vsSameNamedBookmark(vsMarcerItem* folder, int32_t kind, const vString& name) {
  if (!folder || kind <= vsMarcerItem::kindFolder) return nullptr;
  for (auto& child : folder->items())
    if (child->kind() == kind && child->getBaseName().compare(name.c_str()) == 0)
      return child.get();
  return nullptr;
}

// The item's path changes only on success, so callers can try one name after another. For a text
// bookmark "a:b" is cleaned to "a_b" and the path becomes "a_b.vtq".
bool vsNameBookmark(vsMarcerItem& item, const vString& name) {
  vString trimmed(name);
  trimmed.trim();
  const std::string raw = vFromCp1251(trimmed.c_str());
  if (raw == "." || raw == "..") return false;
  const std::string clean = vsSanitiseName(raw);
  if (clean.empty()) return false;
  item.setPath(vsFileNameFor(item.kind(), clean));
  return true;
}

vsMarcerItem* vsFileBookmark(vsMarcer& store, std::unique_ptr<vsMarcerItem> item,
                             vsMarcerItem* folder, vsMarcerItem* replaced) {
  if (!item) return nullptr;
  // Without a folder the first item under the root is used; an empty root leaves nowhere to file,
  // and the new item is dropped.
  if (!folder && !store.root()->items().empty()) folder = store.root()->items().front().get();
  if (!folder) return nullptr;
  std::unique_ptr<vsMarcerItem> old;
  std::string oldPath;
  // A replaced item that is in another folder, of another kind or itself a folder is ignored, and
  // the new one is simply added.
  if (replaced && replaced->parent() == folder && replaced->kind() == item->kind() &&
      !replaced->isFolder()) {
    // Out of the tree first: the save below gives the new bookmark the name
    // and writes it over the old file in one rename.
    oldPath = replaced->path();
    old = folder->takeChild(replaced);
  }
  vsMarcerItem* raw = item.get();
  // A change the caller has already begun stays open for the caller to end.
  const bool opened = !store.isChanging();
  store.beginChange();
  store.addItem(std::move(item), folder);
  // The old file under another spelling (letter case of the extension) goes
  // once the new one is written.
  if (old && oldPath != raw->path() && !pathInUse(folder, nullptr, oldPath))
    store.removeStaleFile(oldPath);
  if (opened) store.endChange();
  return raw;
}

bool vsEditBookmark(vsMarcer& store, vsMarcerItem* item, const vString& name,
                    const vString& comment, int32_t colour) {
  if (!item || item->isFolder() || !item->parent()) return false;
  // Copied because naming the item overwrites its path, and the old file must still be found after
  // the save.
  const std::string oldPath = item->path();
  vsMarcerItem probe; // checks the name without touching the item
  if (!vsNameBookmark(probe, name)) return false;
  const bool opened = !store.isChanging();
  store.beginChange();
  // The file name of the item's kind.
  vsNameBookmark(*item, name);
  item->comment = comment;
  item->setColor(colour);
  store.saveAll();
  if (item->path() != oldPath && !pathInUse(item->parent(), item, oldPath)) {
    // The item is written under its new name; its old file goes now.
    store.removeStaleFile(oldPath);
  }
  if (opened) store.endChange();
  store.setCurrentItem(item);
  return true;
}

// The union is made in a separate set, so a descriptor that cannot be read or rebuilt stays as it
// was. A list whose form has no set is refused, not given one.
bool vsAddToListBookmark(vsMarcer& store, vsMarcerItem* list, const vDocSet& documents) {
  if (!list || !list->getDescriptor()) return false;
  vDocSet set;
  if (!vsDescriptorDocSet(*list->getDescriptor(), set)) return false;
  set.unite(documents);
  if (!vsSetDescriptorDocSet(*list->getDescriptor(), set)) return false;
  return store.saveAll();
}

bool vsRenameFromTree(vsMarcer& store, vsMarcerItem* item, const vString& text) {
  if (!item) return false;
  // Asked before the rename, while the item still counts as the store's history.
  const bool wasHistory = item == store.history();
  if (!store.renameItem(item, text)) return false;
  if (wasHistory && !item->isHistory()) {
    // The renamed folder is an ordinary one now; the store needs a history.
    store.forgetHistory();
    store.ensureHistory();
    store.saveAll();
  }
  return true;
}

std::unique_ptr<vsMarcerItem> vsMakeTextBookmark(const std::string& descriptor,
                                                 const vsTextMark& mark, const vString& text,
                                                 const vString& description) {
  auto d = std::make_unique<vsMarcerDescriptor>(vsMarcerDescriptor::classPlain);
  vMemStream m(uint32_t(descriptor.size()) + 16, 1024);
  m.writeBlock(descriptor.data(), uint32_t(descriptor.size()));
  m.seek(0);
  // The descriptor keeps just the bytes its get consumes; anything after them is dropped.
  if (descriptor.empty() || !d->get(&m)) return nullptr;
  auto item = std::make_unique<vsTextMarcer>(std::string(), std::move(d), &mark);
  item->description = description;
  item->setColor(vsTextMarcer::defaultColour);
  // A name the user will usually change: the first words of the text, one
  // line, at most 64 characters.
  vString name(text);
  // Cutting the name also ends the loop, since the length is read again. The cast keeps 1251
  // letters, which may be negative as char, from passing for control characters.
  for (int32_t i = 0; i < name.getLength(); ++i)
    if (uint8_t(name.c_str()[i]) < 32) name = name.left(i);
  if (name.getLength() > 64) name = name.left(64);
  // Falls back from the text to the description and then to a fixed word, as a refused name leaves
  // the path alone.
  if (!vsNameBookmark(*item, name) && !vsNameBookmark(*item, description))
    vsNameBookmark(*item, vString(vToCp1251("Закладка").c_str()));
  return item;
}

std::unique_ptr<vsMarcerItem> vsMakeQueryBookmark(int32_t moduleId, uint8_t kind,
                                                  std::unique_ptr<vPrmList> criteria,
                                                  const vString& name) {
  // The list takes the criteria over, hence the release.
  vDocListDescriptor list(nullptr, kind, criteria.release());
  list.setModuleId(moduleId);
  vMemStream m(256, 1024);
  if (!list.put(&m)) return nullptr;
  // The form just written is read back, which fills the descriptor's fields and bytes through the
  // same checks as a stored one.
  m.seek(0);
  auto d = std::make_unique<vsMarcerDescriptor>(vsMarcerDescriptor::classDocList);
  if (!d->get(&m)) return nullptr;
  auto item = std::make_unique<vsQueryMarcer>(std::string(), std::move(d));
  if (!vsNameBookmark(*item, name)) vsNameBookmark(*item, vString(vToCp1251("Запрос").c_str()));
  return item;
}

vQueryHistorySink vsStoreQueryHistory() {
  return
      [](int32_t moduleId, uint8_t kind, std::unique_ptr<vPrmList> criteria, const vString& name) {
        // The store is looked up at each call, so the sink holds no pointer to it.
        vsMarcer* store = vsMarcer::instance();
        if (!store) return;
        if (std::unique_ptr<vsMarcerItem> item =
                vsMakeQueryBookmark(moduleId, kind, std::move(criteria), name))
          store->addToHistory(std::move(item));
      };
}

// Numbering starts at 2 because the base counts as the first: with "List" and "List2" taken the
// result is "List3". The loop ends only when taken returns false.
vString vsUniqueName(const vString& base, const std::function<bool(const vString&)>& taken) {
  if (!taken(base)) return base;
  for (int32_t n = 2;; ++n) {
    vString candidate;
    candidate.format("%s%d", base.c_str(), n);
    if (!taken(candidate)) return candidate;
  }
}
