/*
 * Holds the tree of bookmark items and moves it to and from disk. An item owns its children and
 * its descriptor, and a child points back to its parent. There are two stored forms: separate
 * files and directories, read by loadFromDisk and written by writeTo through get and put, and one
 * nested record in a stream, handled by readTree and writeTree. Both readers hand the history
 * callback down to new children and report a history folder once it is attached. Names and
 * comments are 1251 text in memory, while paths are kept in the encoding of the disk and converted
 * on the way.
 */
#include "lists/vsmarceritem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <set>

#include "foundation/vcodepage.h"
#include "foundation/vdurablefile.h"
#include "foundation/vfileio.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "lists/vsmarcer.h"
#include "protocol/vsprotocol.h"
#include "searchcore/vdocset.h"

namespace {

// The stream's content as one string (memory streams only).
std::string contentOf(vMemStream& s) {
  return std::string(reinterpret_cast<const char*>(s.getBuffer()), s.getContentSize());
}

bool readText(vStream* s, vString& out) {
  return s->readString(out, vsMarcerMaxText + 1) && !s->isError();
}

bool readInt(vStream* s, int32_t& v) {
  return s->readInt(v) && !s->isError();
}

// Changes A to Z and nothing else, so bytes of multi-byte letters stay intact and Cyrillic names
// differing in case remain different.
std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// The last component of a path; both separators count, since records of the
// older store carry Windows paths.
std::string lastComponent(const std::string& path) {
  // Trailing separators go first, so "/m/a/" gives "a" and not an empty name. A lone "/" gives an
  // empty string.
  std::string p = path;
  while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  size_t at = p.find_last_of("/\\");
  return at == std::string::npos ? p : p.substr(at + 1);
}

int64_t mtimeNs(const struct stat& st) {
  // The cast comes before the multiplication so that it is done in 64 bits: 2 s and 5 ns give
  // 2000000005.
  return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

int64_t nowNs() {
  timespec ts{};
  // The real-time clock counts from the same epoch as file times, so the two kinds of stamp can be
  // compared.
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

// ---------------------------------------------------------------- descriptor

bool vsMarcerDescriptor::get(vMemStream* s) {
  // Parses the form to check it and to find its end, then keeps the bytes between start and end
  // unchanged. Module id, kind, flags and bytes are assigned after the last check, so a failed
  // read leaves them alone; firstParam is set on the way.
  const int32_t start = s->getPosition();
  int32_t id = 0;
  uint8_t k = 0, f = 0;
  if (!s->readInt(id) || !s->readByte(k) || !s->readByte(f) || s->isError()) return false;
  // Flags 0 to 3 pass; 4, for example, is refused.
  if (f & ~3u) return false; // the other bits are 0 in every stored form
  firstParam = -1;
  if (f & 1) {
    vPrmList prm;
    if (!prm.get(s) || s->isError()) return false;
    // An empty list leaves firstParam at -1, the same as no list.
    if (prm.getCount() > 0) firstParam = prm.getInt(0);
  }
  if (f & 2) {
    // The form does not say which type its content has, so contentClass must be right before the
    // call. With the wrong class the content is read as another type.
    if (contentClass == classDocList) {
      vDocSet set;
      if (!set.get(s) || s->isError()) return false;
    } else {
      vStatus st;
      if (!st.get(s) || s->isError()) return false;
    }
  }
  const int32_t end = s->getPosition();
  if (start < 0 || end < start || uint32_t(end) > s->getContentSize()) return false;
  moduleId = id;
  kind = k;
  flags = f;
  // Copied from start and not from the buffer's beginning, because a descriptor may sit in the
  // middle of a larger record.
  bytes.assign(reinterpret_cast<const char*>(s->getBuffer()) + start, size_t(end - start));
  return true;
}

// Writes the bytes alone. A change to moduleId, kind or flags reaches the disk only if bytes is
// rebuilt as well.
bool vsMarcerDescriptor::put(vStream* s) const {
  return s->writeBlock(bytes.data(), uint32_t(bytes.size()));
}

// Makes the shortest valid form, a head with flags 0 and nothing after it, and sets the fields to
// match the bytes.
std::unique_ptr<vsMarcerDescriptor> vsMarcerDescriptor::make(Class c, int32_t moduleId,
                                                             uint8_t kind) {
  auto d = std::make_unique<vsMarcerDescriptor>(c);
  d->moduleId = moduleId;
  d->kind = kind;
  vMemStream m(16, 16);
  m.writeInt(uint32_t(moduleId));
  m.writeByte(kind);
  m.writeByte(0);
  d->bytes = contentOf(m);
  return d;
}

// The bytes are copied as they are; the new class affects how a later get reads the content.
std::unique_ptr<vsMarcerDescriptor> vsMarcerDescriptor::copyAs(Class c) const {
  auto d = std::make_unique<vsMarcerDescriptor>(*this);
  d->contentClass = c;
  return d;
}

// ---------------------------------------------------------------- items

vsMarcerItem::vsMarcerItem(const std::string& path, std::unique_ptr<vsMarcerDescriptor> d)
    : vsMarcerItem(kindFolder, path, std::move(d)) {}

vsMarcerItem::vsMarcerItem(int32_t kind, const std::string& path,
                           std::unique_ptr<vsMarcerDescriptor> d)
    : itemPath(path), descriptor(std::move(d)), itemKind(kind) {
  // Stands until loadFromDisk puts the file's own time in its place.
  itemDate.set(1901, 1, 1);
}

vsMarcerItem::~vsMarcerItem() = default;

vsMarcerSeparator::vsMarcerSeparator(const std::string& path, std::unique_ptr<vsMarcerDescriptor> d)
    : vsMarcerItem(kindSeparator, path.empty() ? std::string("<Разделитель>") : path,
                   std::move(d)) {}

vsTextMarcer::vsTextMarcer(const std::string& path, std::unique_ptr<vsMarcerDescriptor> d,
                           const vsTextMark* m)
    : vsMarcerItem(kindText, path, std::move(d)) {
  colour = defaultColour;
  // The mark is copied, so the caller's may go away; null leaves the default one.
  if (m) mark = *m;
}

vsListMarcer::vsListMarcer(const std::string& path, std::unique_ptr<vsMarcerDescriptor> d)
    : vsMarcerItem(kindList, path, std::move(d)) {}

vsQueryMarcer::vsQueryMarcer(const std::string& path, std::unique_ptr<vsMarcerDescriptor> d)
    : vsMarcerItem(kindQuery, path, std::move(d)) {}

vsNoteMarcer::vsNoteMarcer(const std::string& path, std::unique_ptr<vsMarcerDescriptor> d)
    : vsMarcerItem(kindNote, path, std::move(d)) {}

// These codes stand before each child in a tree record. An unknown one gives null, which makes
// readTree give up, as the length of such a record cannot be known.
std::unique_ptr<vsMarcerItem> vsMarcerItem::createByKind(int32_t code) {
  switch (code) {
    case kindSeparator:
      return std::make_unique<vsMarcerSeparator>();
    case kindFolder:
      return std::make_unique<vsMarcerItem>();
    case kindText:
      return std::make_unique<vsTextMarcer>();
    case kindList:
      return std::make_unique<vsListMarcer>();
    case kindQuery:
      return std::make_unique<vsQueryMarcer>();
    case kindNote:
      return std::make_unique<vsNoteMarcer>();
    default:
      return nullptr;
  }
}

// Expects the extension without its dot, in any ASCII letter case. Null tells loadFromDisk to pass
// the file over.
std::unique_ptr<vsMarcerItem> vsMarcerItem::createByExtension(const std::string& extension) {
  const std::string e = lowerAscii(extension);
  if (e == "vtq") return std::make_unique<vsTextMarcer>();
  if (e == "vdq") return std::make_unique<vsListMarcer>();
  if (e == "vfq") return std::make_unique<vsQueryMarcer>();
  if (e == "vnq") return std::make_unique<vsNoteMarcer>();
  return nullptr;
}

std::unique_ptr<vsMarcerItem> vsMarcerItem::makeNamed(int32_t kind, const vString& name) {
  auto item = createByKind(kind);
  // A name typed by the user is one file name: no separators in it.
  if (item) item->itemPath = vsSanitiseName(vFromCp1251(name.c_str()));
  return item;
}

std::unique_ptr<vsMarcerDescriptor> vsMarcerItem::createDescriptor(int32_t) const {
  // A null result tells readDescriptor that there is nothing to read.
  return nullptr;
}

std::unique_ptr<vsMarcerDescriptor> vsTextMarcer::createDescriptor(int32_t code) const {
  if (code == RQ_GETDOCTEXT || code == RQ_GETDOCTEXT2 || code >= RQ_GETCARDFIELD ||
      code == RQ_GETDOCHIPERDOC || code == RQ_GETDOCCARD) {
    if (descriptor) {
      // The copy keeps the present form but is made plain, so a later get reads a status, not a
      // document set, as its content.
      auto d = descriptor->copyAs(vsMarcerDescriptor::classPlain);
      return d;
    }
    return std::make_unique<vsMarcerDescriptor>(vsMarcerDescriptor::classPlain);
  }
  return nullptr;
}

int32_t vsMarcerItem::imageIndex() const {
  switch (itemKind) {
    case kindSeparator:
      return 4;
    case kindFolder:
      // 0 is the expanded folder, 1 the collapsed one.
      return expanded ? 0 : 1;
    case kindText:
      return 2;
    case kindList:
      return 3;
    case kindQuery:
      return 5;
    default:
      return 6;
  }
}

// The item must not be null. Children are held by pointer, so raw pointers to them stay good when
// the vector grows.
void vsMarcerItem::addChild(std::unique_ptr<vsMarcerItem> item) {
  item->itemParent = this;
  children.push_back(std::move(item));
}

std::unique_ptr<vsMarcerItem> vsMarcerItem::takeChild(vsMarcerItem* item) {
  for (auto it = children.begin(); it != children.end(); ++it)
    if (it->get() == item) {
      // Moved out before the erase, which would otherwise destroy the item. An item that is not a
      // direct child gives null, and nothing changes.
      std::unique_ptr<vsMarcerItem> out = std::move(*it);
      children.erase(it);
      out->itemParent = nullptr;
      return out;
    }
  return nullptr;
}

// Tests the item itself, then its children depth first, so the first match in tree order wins.
// Name and folder must both match exactly.
vsMarcerItem* vsMarcerItem::findByNameAndFolder(const vString& name, const std::string& folder,
                                                const vsMarcer& store) {
  if (getBaseName().compare(name.c_str()) == 0 && store.itemFolderPath(this) == folder) return this;
  for (auto& child : children)
    if (vsMarcerItem* found = child->findByNameAndFolder(name, folder, store)) return found;
  return nullptr;
}

// ---------------------------------------------------------------- names

std::string vsMarcerItem::baseNameOnDisk() const {
  std::string name = lastComponent(itemPath);
  // Notes are named here because extension() returns an empty string for them.
  const char* ext = itemKind == kindNote ? "vnq" : extension();
  if (*ext) {
    const std::string tail = std::string(".") + ext;
    // The name must be longer than the tail, so a file called just ".vtq" keeps its name. The
    // ending is matched in any letter case: "a.VTQ" gives "a" for a text item.
    if (name.size() > tail.size() && lowerAscii(name.substr(name.size() - tail.size())) == tail)
      name.resize(name.size() - tail.size());
  }
  return name;
}

vString vsMarcerItem::getBaseName() const {
  return vString(vToCp1251(baseNameOnDisk()).c_str());
}

bool vsMarcerItem::isHistory() const {
  // Converted once and kept. The test goes by name alone, so callers that need a folder must check
  // the kind too.
  static const std::string history = vToCp1251("История запросов");
  return getBaseName().compare(history.c_str()) == 0;
}

const char* vsMarcerItem::extension() const {
  switch (itemKind) {
    case kindText:
      return "vtq";
    case kindList:
      return "vdq";
    case kindQuery:
      return "vfq";
    default:
      return "";
  }
}

const char* vsMarcerItem::kindName() const {
  // Static, so the pointer returned stays valid after the call. The order follows the kind
  // numbers, with the folder first.
  static const std::string names[] = {vToCp1251("папка"), vToCp1251("текст"), vToCp1251("список"),
                                      vToCp1251("запрос")};
  if (itemKind >= kindFolder && itemKind <= kindQuery) return names[itemKind - 1].c_str();
  return "";
}

// A run of forbidden characters becomes one underscore between two kept characters and vanishes at
// either end: "?a:*b?" gives "a_b". The result may be empty, which callers must handle.
std::string vsSanitiseName(const std::string& name) {
  static const char forbidden[] = ":\"<>/\\*?|";
  std::string out;
  bool pending = false;
  for (char c : name) {
    // strchr also finds the string's closing zero, so a zero byte has to be ruled out separately.
    if (std::strchr(forbidden, c) && c) {
      pending = !out.empty();
      continue;
    }
    if (pending) out += '_';
    pending = false;
    out += c;
  }
  // Leading dots go because loadFromDisk skips names that begin with one. A name made of dots
  // alone becomes empty.
  size_t dots = out.find_first_not_of('.');
  out.erase(0, dots == std::string::npos ? out.size() : dots);
  return out;
}

// The limit n counts bytes, not characters. With n = 2, "aЖ" (3 bytes in UTF-8) is cut to "a",
// because byte 2 is the second half of the letter.
std::string vsCutName(const std::string& name, size_t n) {
  if (name.size() <= n) return name;
  size_t at = n;
  // Step back over continuation bytes so the cut lands on a character start.
  while (at > 0 && (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80) --at;
  return name.substr(0, at);
}

// Takes off an extension that is already there before adding the kind's own, so "a.VTQ" becomes
// "a.vtq" and not "a.VTQ.vtq".
std::string vsFileNameFor(int32_t kind, const std::string& name) {
  std::string ext;
  if (kind >= vsMarcerItem::kindText && kind <= vsMarcerItem::kindQuery)
    ext = std::string(".") + (kind == 2 ? "vtq" : kind == 3 ? "vdq" : "vfq");
  std::string base = name;
  if (!ext.empty() && base.size() >= ext.size() &&
      lowerAscii(base.substr(base.size() - ext.size())) == ext)
    base.resize(base.size() - ext.size());
  // A file name may have 255 bytes on Linux; with a four-byte extension 251 remain for the base.
  return vsCutName(base, 255 - ext.size()) + ext;
}

std::string vsMarcerItem::targetName(int32_t number) const {
  // A folder's name is used whole, as a folder has no extension to take off.
  std::string name = vsSanitiseName(isFolder() ? lastComponent(itemPath) : baseNameOnDisk());
  // A name that cleans to nothing still needs a file.
  if (name.empty()) name = "_";
  std::string suffix = number > 1 ? std::to_string(number) : std::string();
  std::string withExt = vsFileNameFor(itemKind, name);
  if (suffix.empty()) return withExt;
  // The number goes before the extension, the name giving way to it.
  std::string ext = extension();
  std::string base = ext.empty() ? withExt : withExt.substr(0, withExt.size() - ext.size() - 1);
  // The base is cut again to make room for the number: with number 12 and a three-letter extension
  // it gets 255 - 2 - 4 = 249 bytes. "a.vtq" with number 2 becomes "a2.vtq".
  base = vsCutName(base, 255 - suffix.size() - (ext.empty() ? 0 : ext.size() + 1));
  return base + suffix + (ext.empty() ? "" : "." + ext);
}

// ---------------------------------------------------------------- files

bool vsReadFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > off_t(vsMarcerMaxFile)) {
    ::close(fd);
    // Set after the close, which may change errno; loadFromDisk reports this value.
    errno = EFBIG;
    return false;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A read interrupted by a signal is repeated, not taken as a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.append(buf, size_t(n));
    // Checked again while reading, since the file may grow after its size was taken.
    if (bytes.size() > vsMarcerMaxFile) {
      ::close(fd);
      errno = EFBIG;
      return false;
    }
  }
  ::close(fd);
  return true;
}

// ---------------------------------------------------------------- content

bool vsMarcerItem::get(vStream* stream) {
  return vStatus::get(stream);
}
bool vsMarcerItem::put(vStream* stream) {
  return vStatus::put(stream);
}

// Replaces the descriptor before reading, so after a failure the item has none. A code above 255
// can never match, as the form's kind is one byte.
bool vsMarcerItem::readDescriptor(vMemStream* stream, int32_t code) {
  descriptor = createDescriptor(code);
  if (!descriptor) return true;
  // The kind written before the form names the form's own kind byte; a
  // record where they differ would be written back as something else.
  if (!descriptor->get(stream) || descriptor->kind != code) {
    descriptor.reset();
    return false;
  }
  return true;
}

bool vsTextMarcer::get(vStream* stream) {
  // A descriptor copies its bytes out of the stream's buffer, which needs a memory stream; another
  // kind of stream is refused.
  auto* m = dynamic_cast<vMemStream*>(stream);
  int32_t code = 0;
  if (!m || !readInt(m, code) || !readText(m, comment) || !readInt(m, colour) ||
      !readText(m, mark.first) || !readText(m, mark.second) || !readInt(m, mark.value1) ||
      !readInt(m, mark.value2))
    return false;
  // Code 0 means that no descriptor was written and the description follows at once.
  descriptor.reset();
  if (code != 0 && !readDescriptor(m, code)) return false;
  return readText(m, description);
}

bool vsTextMarcer::put(vStream* s) {
  // The kind goes first because get needs it to know whether a form follows. The order of the
  // fields must stay the same as in get.
  return s->writeInt(uint32_t(descriptor ? descriptor->kind : 0)) && s->writeString(comment) &&
         s->writeInt(uint32_t(colour)) && s->writeString(mark.first) &&
         s->writeString(mark.second) && s->writeInt(uint32_t(mark.value1)) &&
         s->writeInt(uint32_t(mark.value2)) && (!descriptor || descriptor->put(s)) &&
         s->writeString(description);
}

bool vsListMarcer::get(vStream* stream) {
  auto* m = dynamic_cast<vMemStream*>(stream);
  uint32_t n = 0;
  if (!m || !m->readLong(n) || m->isError()) return false;
  // N = 0 with nothing after it is a list file of no descriptor.
  if (n == 0 && uint32_t(m->getPosition()) >= m->getContentSize()) {
    descriptor.reset();
    return true;
  }
  descriptor = std::make_unique<vsMarcerDescriptor>(vsMarcerDescriptor::classDocList);
  if (!descriptor->get(m)) {
    descriptor.reset();
    return false;
  }
  return true;
}

bool vsListMarcer::put(vStream* s) {
  if (!descriptor) return s->writeInt(0);
  // The byte count comes before the form; without a descriptor a lone 0 is written, which get
  // accepts as an empty list file.
  return s->writeInt(uint32_t(descriptor->bytes.size())) && descriptor->put(s);
}

bool vsQueryMarcer::get(vStream* stream) {
  auto* m = dynamic_cast<vMemStream*>(stream);
  if (!m || !readText(m, comment)) return false;
  descriptor = std::make_unique<vsMarcerDescriptor>(vsMarcerDescriptor::classDocList);
  if (!descriptor->get(m)) {
    descriptor.reset();
    return false;
  }
  return true;
}

bool vsQueryMarcer::put(vStream* s) {
  if (!s->writeString(comment)) return false;
  // Something must be written even without a descriptor, because get expects a form after the
  // comment.
  if (descriptor) return descriptor->put(s);
  // An empty document-list descriptor: module 0, kind 0, no flags.
  return vsMarcerDescriptor::make(vsMarcerDescriptor::classDocList, 0, 0)->put(s);
}

bool vsNoteMarcer::get(vStream*) {
  // A note has no content of its own in the file form, so reading and writing do nothing and
  // succeed.
  return true;
}
bool vsNoteMarcer::put(vStream*) {
  return true;
}

// ---------------------------------------------------------------- tree records

bool vsMarcerItem::readTree(vMemStream* s, int32_t depth) {
  // Keeps a damaged or deeply nested record from using up the stack.
  if (depth > vsMarcerMaxDepth) return false;
  int32_t code = 0, n = 0;
  vString name;
  if (!readInt(s, code) || !readText(s, name) || !readText(s, comment) ||
      !readText(s, description) || !readInt(s, expanded) || !readInt(s, colour) || !readInt(s, n))
    return false;
  itemPath = vFromCp1251(name.c_str());
  // The count comes from the record, so it is checked before the loop relies on it.
  if (n < 0 || n > vsMarcerMaxChildren) return false;
  if (code != 0 && !readDescriptor(s, code)) return false;
  if (n == 0) return true;
  children.clear();
  for (int32_t i = 0; i < n; ++i) {
    int32_t childKind = -1;
    if (!readInt(s, childKind)) return false;
    auto child = createByKind(childKind);
    if (!child) return false;
    // Set before the child reads its own record, so that the whole branch below inherits the
    // callback.
    child->historySink = historySink;
    child->historyContext = historyContext;
    if (!child->readTree(s, depth + 1)) return false;
    // The pointer is taken before the move. History is reported after addChild, when the item
    // already has its parent.
    vsMarcerItem* raw = child.get();
    addChild(std::move(child));
    noteHistory(raw);
  }
  return true;
}

// Mirrors readTree field by field, so a change here needs the same change there. The parent writes
// the kind of each child, and the child writes the rest.
bool vsMarcerItem::writeTree(vStream* s) {
  bool ok = s->writeInt(uint32_t(descriptor ? descriptor->kind : 0)) &&
            s->writeText(vToCp1251(itemPath).c_str()) && s->writeString(comment) &&
            s->writeString(description) && s->writeInt(uint32_t(expanded)) &&
            s->writeInt(uint32_t(colour)) && s->writeInt(uint32_t(children.size()));
  if (ok && descriptor) ok = descriptor->put(s);
  for (auto& child : children) {
    if (!ok) break;
    ok = s->writeInt(uint32_t(child->itemKind)) && child->writeTree(s);
  }
  return ok;
}

bool vsTextMarcer::readTree(vMemStream* s, int32_t depth) {
  // The mark follows the whole base record, children included, and the writer keeps the same
  // order.
  return vsMarcerItem::readTree(s, depth) && readText(s, mark.first) && readText(s, mark.second) &&
         readInt(s, mark.value1) && readInt(s, mark.value2);
}

bool vsTextMarcer::writeTree(vStream* s) {
  return vsMarcerItem::writeTree(s) && s->writeString(mark.first) && s->writeString(mark.second) &&
         s->writeInt(uint32_t(mark.value1)) && s->writeInt(uint32_t(mark.value2));
}

void vsMarcerItem::noteHistory(vsMarcerItem* child) {
  // The kind is tested as well, since a text bookmark could carry the history's name.
  if (historySink && child->isFolder() && child->isHistory()) historySink(historyContext, child);
}

// ---------------------------------------------------------------- disk

bool vsMarcerItem::saveToDisk(const std::string& folder) {
  std::string f = folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  return writeTo(f + "/" + targetName());
}

// A folder becomes a directory and writes its children into it; other items become one file. In
// both cases the item's path is set to the full path first, even if the write then fails.
bool vsMarcerItem::writeTo(const std::string& fullPath) {
  if (isFolder()) {
    itemPath = fullPath;
    struct stat st {};
    if (::stat(fullPath.c_str(), &st) != 0 && !vCreateFolder(fullPath.c_str())) {
      setError(erFileWrite, vToCp1251(fullPath).c_str(), errno);
      return false;
    }
    bool ok = true;
    // Holds lower-cased names, so two names differing only in ASCII case also get different files.
    // Two text items named "a" become "a.vtq" and "a2.vtq".
    std::set<std::string> used;
    for (auto& child : children) {
      // Separators and notes have no file form the folder reader knows.
      if (child->itemKind == kindSeparator || child->itemKind == kindNote) continue;
      int32_t number = 1;
      std::string name = child->targetName(number);
      // A same-named sibling of the same kind takes the next free number
      // rather than overwrite the other's file.
      while (used.count(lowerAscii(name)) && number < 100000) name = child->targetName(++number);
      used.insert(lowerAscii(name));
      if (!child->writeTo(fullPath + "/" + name)) {
        // One failed child does not stop the others; the folder keeps the first error and returns
        // false at the end.
        ok = false;
        if (!isError()) copyError(*child);
      }
    }
    return ok;
  }
  itemPath = fullPath;
  vMemStream m(1024, 1024);
  if (!put(&m)) {
    setError(erFileWrite, vToCp1251(fullPath).c_str(), 0);
    return false;
  }
  const std::string bytes = contentOf(m);
  std::string old;
  // A file that already holds these bytes is left alone, which keeps its modification time and the
  // item's stamp.
  if (vsReadFile(fullPath, old) && old == bytes) return true;
  if (!vWriteFileDurably(fullPath, bytes, 0644)) {
    setError(erFileWrite, vToCp1251(fullPath).c_str(), errno);
    return false;
  }
  // Taken from the clock after the write, not read back from the file.
  itemStamp = nowNs();
  return true;
}

// Loads a file through the item's own get, or a folder by listing its directory and loading what
// it knows. A folder fails only if it cannot be opened; an entry inside that fails is left out.
bool vsMarcerItem::loadFromDisk(int32_t depth) {
  if (!isFolder()) {
    std::string bytes;
    if (!vsReadFile(itemPath, bytes)) {
      setError(erFileOpen, vToCp1251(itemPath).c_str(), errno);
      return false;
    }
    struct stat st {};
    if (::stat(itemPath.c_str(), &st) == 0) itemStamp = mtimeNs(st);
    vMemStream m(uint32_t(bytes.size()) + 16, 1024);
    m.writeBlock(bytes.data(), uint32_t(bytes.size()));
    m.seek(0);
    if (!get(&m)) {
      setError(erFileRead, vToCp1251(itemPath).c_str(), 0);
      return false;
    }
    return true;
  }
  children.clear();
  // A folder below the depth limit stays in the tree, but empty.
  if (depth > vsMarcerMaxDepth) return true;
  DIR* dir = ::opendir(itemPath.c_str());
  if (!dir) {
    setError(erFileOpen, vToCp1251(itemPath).c_str(), errno);
    return false;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir))
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  ::closedir(dir);
  // readdir promises no order; sorting by bytes gives the same tree at every load.
  std::sort(names.begin(), names.end());
  // Adds a slash only where none is, so child paths do not get a double one.
  const std::string base = itemPath + (itemPath.empty() || itemPath.back() != '/' ? "/" : "");
  for (const std::string& name : names) {
    // Entries past the limit are left out, and the load still succeeds.
    if (int32_t(children.size()) >= vsMarcerMaxChildren) break;
    const std::string full = base + name;
    struct stat st {};
    // lstat does not follow links, so a link to a directory does not pass for one here.
    if (::lstat(full.c_str(), &st) != 0) continue;
    std::unique_ptr<vsMarcerItem> item;
    if (S_ISDIR(st.st_mode)) {
      // A linked folder is not entered: it could lead back up the tree.
      item = std::make_unique<vsMarcerItem>(full);
      item->itemDate.fromTime(st.st_mtim.tv_sec);
      // Set here for folders, since loadFromDisk takes a stamp only for files.
      item->itemStamp = mtimeNs(st);
    } else {
      size_t dot = name.rfind('.');
      if (dot == std::string::npos) continue;
      // The last dot counts: "a.b.vtq" is a text bookmark.
      item = createByExtension(name.substr(dot + 1));
      if (!item) continue;
      item->itemPath = full;
      item->itemDate.fromTime(st.st_mtim.tv_sec);
    }
    item->historySink = historySink;
    item->historyContext = historyContext;
    // An entry that cannot be read is dropped, so one damaged file does not hide its neighbours.
    if (!item->loadFromDisk(depth + 1)) continue;
    vsMarcerItem* raw = item.get();
    addChild(std::move(item));
    noteHistory(raw);
  }
  return true;
}
