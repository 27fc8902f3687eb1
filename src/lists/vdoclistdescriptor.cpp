/*
 * Turns a view descriptor into a document list and back into bytes, and builds the texts that name
 * such a list. Search criteria travel in the parameter list and the documents in the content, so
 * titles are made from the first and files from the second. Writing goes from a parameterless copy
 * of the descriptor to a length-prefixed block and then to disk, and reading runs the same steps
 * backwards with the length checked first. The older layout is handled at both ends: it is reduced
 * to one part before writing and marked current again after reading.
 */
#include "lists/vdoclistdescriptor.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/varray.h"
#include "foundation/vdurablefile.h"
#include "foundation/vcodepage.h"
#include "foundation/vstream.h"
#include "foundation/vstring.h"
#include "protocol/vsprotocol.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "searchforms/vsearchquery.h"

namespace {

constexpr uint32_t kTitleLimit = 64;

std::string cp(const char* utf8) {
  return vToCp1251(utf8);
}

// The condition stored in a parameter item, or null (not a binary item, or
// not a condition).
std::unique_ptr<vSearchCondition> conditionAt(const vPrmList& list, int32_t i) {
  vPrm* item = list.getPrm(i);
  if (!item || item->getType() != vPrm::typeBinary) return nullptr;
  vMemStream* stream = item->openStream();
  std::unique_ptr<vSearchCondition> c(readSearchCondition(stream));
  stream->release();
  return c;
}

// The separator is an integer item holding -1. It splits the parameter list into criteria to
// include and criteria to exclude.
bool isSeparator(const vPrmList& list, int32_t i) {
  vPrm* item = list.getPrm(i);
  return item && item->getType() == vPrm::typeInt && item->getInt() == -1;
}

void appendWithBlank(vString& out, const vString& text) {
  out.append(text);
  out.appendChar(' ');
}

} // namespace

vDocListDescriptor::vDocListDescriptor(vInfoModule* m, uint8_t k, vPrmList* list)
    : vViewDescriptor(m, k, list) {}

// The base copies its own fields, and the set is then duplicated so that the two descriptors never
// share one. The query member is not carried over, so a copy starts without it.
vDocListDescriptor::vDocListDescriptor(const vDocListDescriptor* other) : vViewDescriptor(*other) {
  if (vDocSet* set = other->docSet()) setContent(new vDocSet(set));
}

vDocListDescriptor::~vDocListDescriptor() = default;

void vDocListDescriptor::createContent() {
  vLongSet none;
  setContent(new vDocSet(getModuleId(), &none, -1));
}

vDocSet* vDocListDescriptor::docSet() const {
  return dynamic_cast<vDocSet*>(getContent());
}

bool vDocListDescriptor::readsCode(uint8_t code) const {
  switch (code) {
    case RQ_SEARCHDOCS:
    case RQ_GETDOCINFORMATION:
    case RQ_GETDOCHIPERDOC:
    case RQ_NOP:
    case RQ_GETSORTEDLIST:
    case RQ_SEARCHFIELDMODULES:
    case RQ_LEXEMSEARCH:
    case RQ_FINDBYKEYWORDS:
      return true;
    default:
      return false;
  }
}

// The older form is recognised only after the base has read the whole record, because the mark
// sits on the set. Clearing the mark makes a later write use the current layout.
bool vDocListDescriptor::get(vStream* stream) {
  if (!vViewDescriptor::get(stream)) return false;
  vDocSet* set = docSet();
  if (set && set->isLegacyLayout()) {
    if (vPrmList* list = getParameters()) list->deleteAll();
    set->setLegacyLayout(0);
    // The older form names no module: its documents are the descriptor's
    // module's, so that the rows can be asked for.
    if (vModuleDocSet* part = set->firstPart(); part && part->moduleId == 0)
      part->moduleId = getModuleId();
  }
  return true;
}

// Three cases: a word search over texts shows its words, a list with fewer than two parameters
// counts as all documents, and the rest is described criterion by criterion. The result is trimmed
// before it is measured, so blanks at the ends do not use up the limit.
void vDocListDescriptor::titleText(vString& out) const {
  out.clear();
  const vPrmList* list = getParameters();
  if (getKind() == vkHyperDoc && list && list->getCount() > 2) {
    // A search of words and phrases in the texts: its words.
    std::unique_ptr<vSearchCondition> c = conditionAt(*list, 1);
    auto* words = dynamic_cast<vWordListCondition*>(c.get());
    vString text;
    if (words) text.assign(words->wordsTextOf());
    out.format(cp("Поиск словосочетаний : %s").c_str(), text.c_str());
  } else if (!list || list->getCount() < 2) {
    out.assign(cp("Все документы ").c_str());
  } else {
    // Before the separator: the criteria once each, in order without regard
    // to case; after it: "кроме" and the criteria as stored.
    vSortedStringArrayNoCase sorted(10, 10);
    int32_t i = 0;
    for (; i < list->getCount() && !isSeparator(*list, i); ++i) {
      std::unique_ptr<vSearchCondition> c = conditionAt(*list, i);
      if (!c) continue;
      auto* text = new vString(c->describe());
      // The sorted array refuses a duplicate, and the refused string then still belongs to this
      // loop.
      if (!sorted.add(text)) delete text;
    }
    for (int32_t k = 0; k < sorted.getCount(); ++k) appendWithBlank(out, *sorted.item(k));
    bool first = true;
    // Steps over the separator. Without one, i already equals the count and the loop does not run.
    for (++i; i < list->getCount(); ++i) {
      std::unique_ptr<vSearchCondition> c = conditionAt(*list, i);
      if (!c) continue;
      if (first && getKind() != vkLexemSearch) appendWithBlank(out, vString(cp("кроме").c_str()));
      first = false;
      appendWithBlank(out, c->describe());
    }
  }
  out.trim();
  // A text of 70 characters becomes its first 64 and three dots, 67 in all. Exactly 64 stays
  // whole.
  if (uint32_t(out.getLength()) > kTitleLimit) {
    out.truncate(int32_t(kTitleLimit));
    out.append("...");
  }
}

vString vNewListTitle(const vString& titleText) {
  const std::string pattern = cp("%s : список по запросу");
  vString result;
  // Skipping three bytes of the pattern passes over "%s " and leaves the fixed tail beginning with
  // the colon.
  if (titleText.find(pattern.c_str() + 3) >= 0) {
    result.assign(titleText);
    return result;
  }
  vString formatted;
  formatted.format(pattern.c_str(), titleText.c_str());
  // These characters are cut from the whole formatted text, so the pattern's own colon goes too:
  // "a/b" becomes "a_b _ список по запросу".
  static const char kCut[] = ":\"<>/\\*?|";
  const char* s = formatted.c_str();
  bool pendingBreak = false;
  for (; *s; ++s) {
    if (std::strchr(kCut, *s)) {
      // A run at the start is dropped because nothing has been written yet. A run at the end is
      // dropped because "_" is written only before a following character.
      pendingBreak = result.getLength() > 0;
      continue;
    }
    if (pendingBreak) result.appendChar('_');
    pendingBreak = false;
    result.appendChar(*s);
  }
  return result;
}

vString vOpenedListTitle(const vString& titleText) {
  vString out;
  if (!titleText.isEmpty()) out.format(cp("Запрос : %s").c_str(), titleText.c_str());
  return out;
}

// ------------------------------------------------------------- list file

bool vIsLegacyListPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder name: "lists.vdl/today" has no extension and
  // is not an older-form path.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  return strcasecmp(path.c_str() + dot + 1, "vdl") == 0;
}

vLegacyLoss vLegacyListLoss(vDocSet& set) {
  vLegacyLoss loss;
  for (int32_t i = 0; i < set.getCount(); ++i) {
    vModuleDocSet* p = set.part(i);
    if (i > 0) {
      loss.otherModules += p->getCount();
      continue;
    }
    // Counting from the end stops at the first number below 65535, so it needs the numbers in
    // ascending order. For 10, 65534, 65535, 70000 it counts 2.
    for (int32_t k = p->getCount() - 1; k >= 0 && p->at(k) >= 0xFFFF; --k) ++loss.highNumbers;
  }
  return loss;
}

std::unique_ptr<vDocSet> vLegacyListSet(vDocSet& set) {
  vLongSet kept;
  int32_t moduleId = 0;
  if (vModuleDocSet* p = set.firstPart()) {
    moduleId = p->moduleId;
    // Stops at the first number that does not fit, relying on the same ascending order as
    // vLegacyListLoss. An empty set gives an empty result for module 0.
    for (int32_t k = 0; k < p->getCount() && p->at(k) < 0xFFFF; ++k) kept.add(p->at(k));
  }
  auto out = std::make_unique<vDocSet>(moduleId, &kept, -1);
  out->setLegacyLayout(1);
  return out;
}

std::vector<uint8_t> vListFileBytes(const vDocListDescriptor& descriptor, bool legacy) {
  // The stored form without the parameter list: a copy that has none.
  vDocListDescriptor copy(&descriptor);
  copy.setParameters(nullptr);
  // The reduced set is built completely before setContent replaces the set it was read from.
  if (legacy && copy.docSet()) copy.setContent(vLegacyListSet(*copy.docSet()).release());
  vMemStream body(4096, 1024);
  if (!copy.put(&body)) return {};
  const uint32_t n = body.getContentSize();
  std::vector<uint8_t> out(4 + n);
  // The length is written low byte first whatever the machine's order: 300 is stored as 2C 01 00
  // 00. An empty vector means failure to the caller, since a good result has at least these four
  // bytes.
  out[0] = uint8_t(n);
  out[1] = uint8_t(n >> 8);
  out[2] = uint8_t(n >> 16);
  out[3] = uint8_t(n >> 24);
  body.seek(0);
  if (n && body.readBlock(out.data() + 4, n) != n) return {};
  return out;
}

bool vReadListBytes(const uint8_t* bytes, size_t size, std::unique_ptr<vDocListDescriptor>& out,
                    vStatus& status) {
  out.reset();
  if (size < 4) {
    status.setError(erEndOfFile, "vdq");
    return false;
  }
  const uint32_t n = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                     uint32_t(bytes[3]) << 24;
  if (n == 0) return true;
  // The size is known to be at least 4 here, so the subtraction cannot wrap. Bytes after the
  // record are ignored.
  if (n > size - 4 || n > vListFileLimit) {
    status.setError(erEndOfFile, "vdq");
    return false;
  }
  void* block = vAlloc(n);
  std::memcpy(block, bytes + 4, n);
  vMemStream stream(block, n, 0);
  auto d = std::make_unique<vDocListDescriptor>(nullptr, 0, nullptr);
  if (!d->get(&stream) || !d->docSet()) {
    status.copyError(*d);
    // Covers a record that was read without an error but holds no document set, so a false result
    // still carries a reason.
    if (!status.isError()) status.setError(erEndOfFile, "vdq");
    return false;
  }
  out = std::move(d);
  return true;
}

bool vReadListFile(const std::string& path, std::unique_ptr<vDocListDescriptor>& out,
                   vStatus& status) {
  out.reset();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    status.setError(erFileOpen, path.c_str());
    return false;
  }
  struct stat st {};
  std::vector<uint8_t> bytes;
  // Folders, pipes and oversized files are turned away before memory is reserved. The extra 4 is
  // the length prefix, which the limit does not count.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            uint64_t(st.st_size) <= uint64_t(vListFileLimit) + 4;
  if (ok) {
    bytes.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t r = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (r < 0 && errno == EINTR) continue;
      // End of file or a read error ends the loop with what has arrived. If the prefix promises
      // more than that, vReadListBytes refuses the data.
      if (r <= 0) break;
      got += size_t(r);
    }
    bytes.resize(got);
  }
  ::close(fd);
  if (!ok) {
    status.setError(erFileRead, path.c_str());
    return false;
  }
  return vReadListBytes(bytes.data(), bytes.size(), out, status);
}

bool vWriteListFile(const std::string& path, const vDocListDescriptor& descriptor,
                    vStatus& status) {
  const std::vector<uint8_t> bytes = vListFileBytes(descriptor, vIsLegacyListPath(path));
  if (bytes.empty()) {
    status.setError(erFileWrite, path.c_str());
    return false;
  }
  if (!vWriteFileDurably(path, bytes.data(), bytes.size(), 0644)) {
    status.setError(erFileWrite, path.c_str());
    return false;
  }
  return true;
}
