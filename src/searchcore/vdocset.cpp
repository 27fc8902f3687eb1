/*
 * Holds documents as parts of numbers, each under a module id, beside a list of ranked entries,
 * and moves both to and from streams and files. The relevance decides how the set is enumerated:
 * at 0, at() walks the ranked list; at other values it walks the parts. count() and contains()
 * look at the parts in both cases, so unite, intersect and subtract change the parts first and
 * then let keepRankedInStep bring the list into line. put and get mirror each other field by
 * field, and the file functions put a short header before that stream.
 */
#include "searchcore/vdocset.h"
#include "searchcore/vdocsetfile.h"

#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <utility>

#include "foundation/vdurablefile.h"
#include "foundation/vfilestream.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "foundation/vhostpath.h"

// ---- vModuleDocSet ----

vModuleDocSet::vModuleDocSet(int32_t id) : vLongSet(64, 64), moduleId(id) {}

vModuleDocSet::vModuleDocSet(const vModuleDocSet& other)
    : vLongSet(other), moduleId(other.moduleId) {}

vModuleDocSet::vModuleDocSet(int32_t id, const vLongSet* numbers) : vLongSet(64, 64), moduleId(id) {
  if (numbers) assign(*numbers);
}

void vModuleDocSet::copyFrom(const vModuleDocSet& other) {
  assign(other);
  moduleId = other.moduleId;
}

bool vModuleDocSet::get(vStream* cli) {
  return cli->readInt(moduleId) && vLongSet::get(cli);
}

bool vModuleDocSet::put(vStream* cli) {
  return cli->writeInt(uint32_t(moduleId)) && vLongSet::put(cli);
}

// ---- vRankedDoc ----

bool vRankedDoc::get(vStream* cli) {
  return cli->readInt(moduleId) && cli->readInt(document) && cli->readInt(relevance);
}

bool vRankedDoc::put(vStream* cli) {
  return cli->writeInt(uint32_t(moduleId)) && cli->writeInt(uint32_t(document)) &&
         cli->writeInt(uint32_t(relevance));
}

// Orders by descending relevance, then descending module, then descending document, so equal
// relevances still have a fixed order: at relevance 50 in one module, document 9 comes before
// document 7. 0 is returned just for entries equal in all three fields.
int vRankedList::compare(const void* a, const void* b) {
  auto* x = static_cast<const vRankedDoc*>(a);
  auto* y = static_cast<const vRankedDoc*>(b);
  if (x->relevance != y->relevance) return x->relevance > y->relevance ? -1 : 1;
  if (x->moduleId != y->moduleId) return x->moduleId > y->moduleId ? -1 : 1;
  if (x->document != y->document) return x->document > y->document ? -1 : 1;
  return 0;
}

// ---- vDocSet ----

vDocSet::vDocSet(int32_t r) : vArray(10, 10), relevance(r) {}

vDocSet::vDocSet(int32_t moduleId, const vLongSet* numbers, int32_t r)
    : vArray(10, 10), relevance(r) {
  // A part is made even when numbers is null, so getCount() is 1 while count() may be 0. The call
  // is qualified because vDocSet's own add, which takes a module and a document, hides the
  // array's.
  vArray::add(new vModuleDocSet(moduleId, numbers));
}

vDocSet::vDocSet(const vDocSet* other) : vArray(10, 10), relevance(-1) {
  if (other) assign(*other);
}

// Leaves legacyLayout alone; get resets that separately after calling this.
void vDocSet::clear() {
  relevance = -1;
  deleteAll();
  ranked.deleteAll();
}

void vDocSet::assign(const vDocSet& o) {
  // Without this test, assigning a set to itself would delete the parts before they are copied.
  if (&o == this) return;
  vDocSet& other = const_cast<vDocSet&>(o);
  // The layout request is copied too, so a copy of a set read in the legacy layout is also written
  // in that layout at its next put.
  legacyLayout = other.legacyLayout;
  spare = other.spare;
  relevance = other.relevance;
  deleteAll();
  ranked.deleteAll();
  for (int32_t i = 0; i < other.getCount(); ++i) vArray::add(new vModuleDocSet(*other.part(i)));
  for (int32_t i = 0; i < other.ranked.getCount(); ++i)
    ranked.add(new vRankedDoc(*other.ranked.entry(i)));
}

int32_t vDocSet::firstModule() {
  return getCount() ? part(0)->moduleId : 0;
}

vModuleDocSet* vDocSet::firstPart() {
  return getCount() ? part(0) : nullptr;
}

vModuleDocSet* vDocSet::findModule(int32_t moduleId) {
  for (int32_t i = 0; i < getCount(); ++i)
    if (part(i)->moduleId == moduleId) return part(i);
  return nullptr;
}

vModuleDocSet* vDocSet::partFor(const vDocSet& other, int32_t moduleId) const {
  return const_cast<vDocSet&>(other).findModule(moduleId);
}

vRankedDoc* vDocSet::findRanked(int32_t moduleId, int32_t document) {
  for (int32_t i = 0; i < ranked.getCount(); ++i) {
    vRankedDoc* e = ranked.entry(i);
    if (e->moduleId == moduleId && e->document == document) return e;
  }
  return nullptr;
}

// Does not look for an existing part of the module. unite calls it after findModule has failed,
// which keeps one part per module. The returned copy stays owned by the set.
vModuleDocSet* vDocSet::addPart(const vModuleDocSet& p) {
  auto* copy = new vModuleDocSet(p);
  vArray::add(copy);
  return copy;
}

bool vDocSet::add(int32_t moduleId, int32_t document) {
  vModuleDocSet* p = findModule(moduleId);
  if (!p) {
    p = new vModuleDocSet(moduleId);
    vArray::add(p);
  }
  p->add(uint32_t(document));
  return true;
}

// Returns false when the document is not a member. A part that loses its last document stays in
// the array, so getCount() is no test for emptiness; count() is.
bool vDocSet::remove(int32_t moduleId, int32_t document) {
  vModuleDocSet* p = findModule(moduleId);
  if (!p || !p->contains(uint32_t(document))) return false;
  p->remove(uint32_t(document));
  if (relevance == 0) {
    for (int32_t i = 0; i < ranked.getCount(); ++i) {
      vRankedDoc* e = ranked.entry(i);
      if (e->moduleId == moduleId && e->document == document) {
        ranked.removeAndDeleteAt(i);
        break;
      }
    }
  }
  return true;
}

bool vDocSet::contains(int32_t moduleId, int32_t document) {
  vModuleDocSet* p = findModule(moduleId);
  return p && p->contains(uint32_t(document));
}

int32_t vDocSet::count() {
  int32_t n = 0;
  for (int32_t i = 0; i < getCount(); ++i) n += part(i)->getCount();
  return n;
}

int32_t vDocSet::at(int32_t index, int32_t* moduleId) {
  if (relevance != 0) {
    // The index is reduced by the size of each part passed. With parts of 3 and 5 documents, index
    // 4 becomes 1 in the second part and gives its second document.
    for (int32_t i = 0; i < getCount(); ++i) {
      vModuleDocSet* p = part(i);
      if (index < p->getCount()) {
        if (moduleId) *moduleId = p->moduleId;
        return int32_t(p->at(index));
      }
      index -= p->getCount();
    }
    return 0; // past the end: callers stay below count()
  }
  if (index < 0 || index >= ranked.getCount()) return 0;
  vRankedDoc* e = ranked.entry(index);
  if (moduleId) *moduleId = e->moduleId;
  return e->document;
}

// A positive relevance holds for the whole set and is returned whatever the index. At 0 or -1 the
// ranked entry answers, or 0 when the index is outside the list.
int32_t vDocSet::relevanceAt(int32_t index) {
  if (relevance > 0) return relevance;
  if (index < 0 || index >= ranked.getCount()) return 0;
  return ranked.entry(index)->relevance;
}

int32_t vDocSet::relevanceOf(int32_t moduleId, int32_t document) {
  if (relevance != 0) return relevance;
  vRankedDoc* e = findRanked(moduleId, document);
  return e ? e->relevance : 0;
}

void vDocSet::unite(const vDocSet& o) {
  vDocSet& other = const_cast<vDocSet&>(o);
  for (int32_t i = 0; i < other.getCount(); ++i) {
    vModuleDocSet* theirs = other.part(i);
    if (vModuleDocSet* mine = findModule(theirs->moduleId))
      mine->unite(*theirs);
    else
      addPart(*theirs);
  }
  for (int32_t i = 0; i < other.ranked.getCount(); ++i)
    ranked.add(new vRankedDoc(*other.ranked.entry(i)));
  // Uniting a ranked set with a uniform one of relevance 80 lists the newly joined documents at
  // 80; documents that already have an entry keep theirs. This set's own relevance does not
  // change.
  keepRankedInStep(other.relevance > 0 ? other.relevance : 0);
}

void vDocSet::intersect(const vDocSet& other) {
  // Runs backwards because removing a part moves the later ones down. A module the other set lacks
  // has no common documents, so its whole part goes.
  for (int32_t i = getCount() - 1; i >= 0; --i) {
    vModuleDocSet* mine = part(i);
    vModuleDocSet* theirs = partFor(other, mine->moduleId);
    if (!theirs) {
      removeAndDeleteAt(i);
      continue;
    }
    vLongSet copy(*theirs); // intersect may change the other's representation
    mine->intersect(copy);
  }
  keepRankedInStep(0);
}

void vDocSet::subtract(const vDocSet& other) {
  for (int32_t i = 0; i < getCount(); ++i) {
    vModuleDocSet* mine = part(i);
    if (vModuleDocSet* theirs = partFor(other, mine->moduleId)) mine->subtract(*theirs);
  }
  keepRankedInStep(0);
}

// A ranked set is enumerated through its ranked list, so after a set
// operation the list holds one entry per member and no other: entries of
// documents that left the set go, a document listed twice keeps its first
// (highest) entry, and in a ranked set a member without an entry (it came
// from a uniform set) gets one of the given relevance.
void vDocSet::keepRankedInStep(int32_t missingRelevance) {
  std::set<std::pair<int32_t, int32_t>> listed;
  // After a removal the next entry has moved to position i, so i advances just when an entry is
  // kept.
  for (int32_t i = 0; i < ranked.getCount();) {
    vRankedDoc* e = ranked.entry(i);
    if (!contains(e->moduleId, e->document) || !listed.emplace(e->moduleId, e->document).second)
      ranked.removeAndDeleteAt(i);
    else
      ++i;
  }
  // Uniform sets are done here, as they need no entry per member. In a ranked set the listed pairs
  // are distinct members, so equal numbers mean none is missing; 3 listed against a count of 5
  // means two entries are to be added.
  if (relevance != 0 || int32_t(listed.size()) == count()) return;
  for (int32_t i = 0; i < getCount(); ++i) {
    vModuleDocSet* p = part(i);
    for (uint32_t n = p->first(); n != vLongSet::none; n = p->next()) {
      if (!listed.count({p->moduleId, int32_t(n)}))
        ranked.add(new vRankedDoc(p->moduleId, int32_t(n), missingRelevance));
    }
  }
}

bool vDocSet::splitByModule(vArray& receiver) {
  for (int32_t i = 0; i < getCount(); ++i) {
    vModuleDocSet* p = part(i);
    if (p->getCount() == 0) continue;
    receiver.add(new vDocSet(p->moduleId, p, relevance));
  }
  return true;
}

bool vDocSet::fitsLegacy() {
  if (getCount() > 1) return false;
  if (getCount() == 0) return true;
  vModuleDocSet* p = part(0);
  // Tests just the last number, relying on the part giving its numbers in ascending order: 65534
  // fits, 65535 does not.
  return p->getCount() == 0 || p->at(p->getCount() - 1) < 0xFFFF;
}

bool vDocSet::put(vStream* cli) {
  if (legacyLayout == 1) {
    // The request serves one put: it is cleared before writing, so the following put uses the
    // current layout.
    legacyLayout = 0;
    // The legacy layout holds one part of numbers below 0xFFFF; a set that
    // does not fit is written in the current layout rather than cut.
    if (fitsLegacy()) {
      if (getCount()) return part(0)->putAsWordSet(cli);
      vLongSet empty(1, 4);
      return empty.putAsWordSet(cli);
    }
  }
  // The layout has a first part in its head, so an empty set writes an empty part of module 0 and
  // comes back from get with that one part.
  vModuleDocSet emptyPart(0);
  vModuleDocSet* first = getCount() ? part(0) : &emptyPart;
  if (!cli->writeInt(uint32_t(tag)) || !cli->writeInt(uint32_t(first->moduleId)) ||
      !cli->writeInt(uint32_t(relevance)) || !first->vLongSet::put(cli) ||
      !cli->writeInt(uint32_t(ranked.getCount())))
    return false;
  for (int32_t i = 0; i < ranked.getCount(); ++i)
    if (!ranked.entry(i)->put(cli)) return false;
  int32_t further = getCount() > 1 ? getCount() - 1 : 0;
  if (!cli->writeInt(uint32_t(further))) return false;
  for (int32_t i = 1; i < getCount(); ++i) {
    vModuleDocSet* p = part(i);
    // The relevance is repeated because get reads it again for each further part and keeps the
    // last value. The closing 0 is the part's entry count: all ranked entries already went out
    // with the head.
    if (!cli->writeInt(uint32_t(p->moduleId)) || !cli->writeInt(uint32_t(relevance)) ||
        !p->vLongSet::put(cli) || !cli->writeInt(0))
      return false;
  }
  return true;
}

namespace {

// Reads `n` ranked entries into the list; false at the first failing read.
bool readEntries(vStream* cli, int32_t n, vRankedList& list) {
  // A count of zero or less reads nothing and succeeds. An entry belongs to the list once added,
  // so one whose read fails is deleted here.
  for (int32_t k = 0; k < n; ++k) {
    auto* e = new vRankedDoc;
    if (!e->get(cli)) {
      delete e;
      return false;
    }
    list.add(e);
  }
  return true;
}

// Reads i32 moduleId, i32 relevance (for a further part) or takes them from
// the head, then the numbers; the part is appended once its numbers are read.
bool readPart(vStream* cli, vDocSet& set, int32_t moduleId) {
  auto* p = new vModuleDocSet(moduleId);
  if (!p->vLongSet::get(cli)) {
    delete p;
    return false;
  }
  set.vArray::add(p);
  return true;
}

} // namespace

// On failure the set keeps the parts and entries read so far, so the caller must not use it as
// complete.
bool vDocSet::get(vStream* cli) {
  clear();
  legacyLayout = 0;
  int32_t first = 0;
  if (!cli->readInt(first)) return false;
  if (first != tag) {
    // The four bytes were not the tag and so already belong to the numbers; they are put back
    // before reading. The legacy layout carries neither module nor relevance, hence module 0 and
    // -1.
    cli->seek(-4, 1);
    legacyLayout = 1;
    relevance = -1;
    return readPart(cli, *this, 0);
  }
  int32_t moduleId = 0, n = 0;
  if (!cli->readInt(moduleId) || !cli->readInt(relevance) || !readPart(cli, *this, moduleId) ||
      !cli->readInt(n) || !readEntries(cli, n, ranked) || !cli->readInt(n))
    return false;
  // n was reused: it now holds the number of further parts, 2 for a set of three.
  for (int32_t i = 0; i < n; ++i) {
    int32_t entries = 0;
    if (!cli->readInt(moduleId) || !cli->readInt(relevance) || !readPart(cli, *this, moduleId) ||
        !cli->readInt(entries) || !readEntries(cli, entries, ranked))
      return false;
  }
  return true;
}

bool vWriteDocSetFile(vDocSet& set, vStream* f) {
  // The length comes first: what follows it is made in memory.
  vMemStream rest(4096, 65536);
  vPrmList none;
  // The flag byte 3 is 1 + 2, the two bits load tests: 1 for a parameter list, 2 for the set. Both
  // follow in that order.
  bool ok = rest.writeInt(uint32_t(set.firstModule())) && rest.writeByte(9) && rest.writeByte(3) &&
            none.put(&rest) && set.put(&rest) && rest.flush(-1);
  uint32_t size = 0;
  // Detached even after a failed write, since the buffer then has to be freed here on both paths.
  // The size does not include the four bytes of the length itself.
  void* data = rest.detach(&size);
  ok = ok && size > 0 && f->writeInt(size) && f->writeBlock(data, size);
  vFree(data);
  return ok;
}

bool vSaveDocSetDurably(vDocSet& set, const char* fileName) {
  vMemStream bytes(4096, 65536);
  bool ok = vWriteDocSetFile(set, &bytes) && bytes.flush(-1);
  uint32_t size = 0;
  void* data = bytes.detach(&size);
  // 0664 less the umask, as a file stream creates its files.
  ok = ok && vWriteFileDurably(fileName, data, size, 0664);
  // Taken before vFree, which could change errno.
  const int error = errno;
  vFree(data);
  if (!ok) set.setError(erFileWrite, fileName, error);
  return ok;
}

bool vDocSet::save(const char* fileName) {
  vFileStream f;
  bool ok = f.openWrite(fileName);
  if (ok) {
    ok = vWriteDocSetFile(*this, &f);
    // close comes first in the expression so that it runs after a failed write too, and its own
    // failure makes the save fail.
    ok = f.close() && ok;
  }
  copyError(f);
  return ok;
}

bool vDocSet::load(const char* fileName) {
  struct stat st;
  // A file that cannot be found counts as success and leaves the set as it was, so true does not
  // prove that something was loaded.
  if (::stat(vHostPath(fileName).c_str(), &st) != 0) return true;
  vFileStream f;
  bool ok = f.openRead(fileName);
  uint32_t ignored = 0;
  uint8_t nine = 0, flags = 0;
  // The two ignored values are the length and the first module's id; get reads the id again from
  // the set's own data.
  ok = ok && f.readLong(ignored) && f.readLong(ignored) && f.readByte(nine) && f.readByte(flags);
  if (ok && (flags & 1)) {
    vPrmList list;
    ok = list.get(&f);
  }
  if (ok && (flags & 2)) ok = get(&f);
  copyError(f);
  return ok;
}
