// Opening, look-ups, word collection and progress of the word index. The
// rewrite passes are in vswordindexpass.cpp.
#include "searchcore/vswordindex.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <list>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "foundation/varcstream.h"
#include "foundation/vcodepage.h"
#include "foundation/vfilestream.h"
#include "foundation/vlongset.h"
#include "foundation/vprogress.h"
#include "foundation/vstring.h"
#include "foundation/vthread.h"
#include "foundation/vhostpath.h"
#include "searchcore/vswordtokenizer.h"

namespace {

// "<base>.<ext>": an extension of the file name part is replaced.
char* withExtension(const char* base, const char* ext) {
  std::string name(base);
  const size_t slash = name.find_last_of("/\\");
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
  name += '.';
  name += ext;
  return vStrDup(name.c_str());
}

int32_t fileSize(const char* name) {
  struct stat st;
  if (!name || ::stat(vHostPath(name).c_str(), &st) != 0 || st.st_size > 0x7FFFFFFF) return -1;
  return int32_t(st.st_size);
}

} // namespace

// ---------------------------------------------------------------- mask reader

// Reads the mask file through the descriptor of the index's own mask stream
// with positioned reads: moving costs no system call, a refill is one pread
// at the reader's place, and the stream's file position stays where a pass
// left it. The sets lie one after another, so a set ends where the next
// one begins: a look-up reads just its set's bytes, in one read when they
// fit the buffer.
class vsWordIndex::MaskReader : public vStream {
 public:
  MaskReader(vFileStream* file, uint32_t capacity) : vStream(capacity), file(file) {}

  // Places the reader at the set stored at offset; postings are the records'
  // set offsets (zeros for removed words), in any order.
  bool seekSet(uint32_t offset, const std::vector<uint32_t>& postings) {
    if (!startsKnown) {
      starts.reserve(postings.size());
      for (uint32_t at : postings) {
        if (at != 0) starts.push_back(at);
      }
      if (!std::is_sorted(starts.begin(), starts.end())) std::sort(starts.begin(), starts.end());
      startsKnown = true;
    }
    const auto next = std::upper_bound(starts.begin(), starts.end(), offset);
    setEnd = next == starts.end() ? 0 : int64_t(*next);
    return seek(int32_t(offset), 0) == int32_t(offset);
  }

  int32_t rawSeek(int32_t offset, int whence) override {
    int64_t to = offset;
    if (whence == 1) {
      to += at;
    } else if (whence == 2) {
      struct stat st;
      to = ::fstat(file->getHandle(), &st) == 0 ? to + st.st_size : -1;
    }
    if (to < 0 || to > INT32_MAX) {
      check(false, erSeek, nullptr, offset);
      return -1;
    }
    // A reader that met the end can be moved back and read again.
    if (isEndOfFile()) clearError();
    at = to;
    return int32_t(to);
  }

  int fillBuffer() override {
    index = fill = 0;
    // Up to the end of the set at hand; past it (the last set, or a set
    // longer than its place, which its decoding then refuses) a buffer full.
    const size_t want = at < setEnd ? size_t(std::min<int64_t>(capacity, setEnd - at)) : capacity;
    ssize_t r;
    do {
      r = ::pread(file->getHandle(), buffer, want, off_t(at));
    } while (r < 0 && errno == EINTR);
    if (r <= 0) {
      check(false, r < 0 ? erFileRead : erEndOfFile, file->getName().c_str(), r < 0 ? errno : 0);
      return 0;
    }
    fill = uint32_t(r);
    at += r;
    return int(r);
  }

  vString getName() override { return file->getName(); }
  int getHandle() override { return file->getHandle(); }
  // Where the set at hand ends: where the next one begins, 0 for the last.
  int64_t setEndsAt() const { return setEnd; }

 private:
  vFileStream* const file; // the index's mask stream; outlives the reader
  int64_t at = 0;          // where the next refill reads
  int64_t setEnd = 0;      // where the set at hand ends; 0: unknown (the last set)
  // The offsets where sets begin, ascending; made at the first look-up.
  std::vector<uint32_t> starts;
  bool startsKnown = false;
};

// ---------------------------------------------------------------- posting cache

class vsWordIndex::PostingCache {
 public:
  // The set kept for the offset, copied into set with its stored size; false
  // when none is kept.
  bool find(uint32_t offset, vLongSet& set, int32_t& size) {
    const auto it = sets.find(offset);
    if (it == sets.end()) return false;
    uses.splice(uses.begin(), uses, it->second.use);
    set.assign(it->second.set);
    size = it->second.size;
    ++hits;
    return true;
  }

  void keep(uint32_t offset, const vLongSet& set, int32_t size) {
    const int64_t bytes = bytesOf(set);
    if (bytes > postingCacheBytes / 4 || sets.count(offset) != 0) return;
    while (used + bytes > postingCacheBytes && !uses.empty()) drop(uses.back());
    uses.push_front(offset);
    sets.emplace(offset, Entry{vLongSet(set), size, uses.begin()});
    used += bytes;
  }

  void clear() {
    sets.clear();
    uses.clear();
    used = 0;
  }

  int32_t count() const { return int32_t(sets.size()); }
  uint32_t hits = 0;

 private:
  struct Entry {
    vLongSet set;
    int32_t size;
    std::list<uint32_t>::iterator use;
  };

  // What a kept set costs: its words and the bookkeeping around them.
  static int64_t bytesOf(const vLongSet& set) { return int64_t(set.getLimit()) * 4 + 128; }

  void drop(uint32_t offset) {
    const auto it = sets.find(offset);
    used -= bytesOf(it->second.set);
    uses.erase(it->second.use);
    sets.erase(it);
  }

  std::unordered_map<uint32_t, Entry> sets;
  std::list<uint32_t> uses; // offsets, the most recently used first
  int64_t used = 0;
};

int32_t vsWordIndex::cachedPostingSets() const {
  return postingCache ? postingCache->count() : 0;
}

uint32_t vsWordIndex::postingCacheHits() const {
  return postingCache ? postingCache->hits : 0;
}

vsWordIndex::vsWordIndex(const char* baseName)
    : currency(0),
      newest(0),
      dictFile(nullptr),
      maskFile(nullptr),
      loaded(0),
      sink(nullptr),
      wordCount(0),
      latin(0),
      lastTextTime(0),
      minWordLen(3),
      dictName(nullptr),
      maskName(nullptr),
      maskSize(0) {
  std::memset(letterTable, 0, sizeof letterTable);
  std::strncpy(separators, vsDefaultSeparators(), sizeof separators - 1);
  separators[sizeof separators - 1] = 0;
  separatorTable = vsSeparatorTable(separators);
  reset(1);
  if (baseName && *baseName) {
    dictName = withExtension(baseName, "dct");
    maskName = withExtension(baseName, "msk");
    openFiles();
  }
}

vsWordIndex::~vsWordIndex() {
  closeFiles();
  vFree(dictName);
  vFree(maskName);
}

const char* vsWordIndex::getDictionaryName() const {
  return dictName ? dictName : "";
}
const char* vsWordIndex::getMaskName() const {
  return maskName ? maskName : "";
}

void vsWordIndex::closeFiles() {
  // The kept sets belong to the files being closed.
  if (postingCache) postingCache->clear();
  maskReader.reset();
  dictResume = -1;
  delete dictFile;
  delete maskFile;
  dictFile = maskFile = nullptr;
}

void vsWordIndex::openFiles() {
  closeFiles();
  clearLookup();
  loaded = 0;
  refusal.clearError();
  damage.clearError();
  foreignPostings = false;
  std::memset(letterTable, 0, sizeof letterTable);
  if (!dictName) return;
  finishPendingSwap();
  dictFile = new vFileStream(-1, 0x10000);
  maskFile = new vFileStream(-1, 0x10000);
  bool dictRead = false;
  if (dictFile->openRead(dictName)) {
    uint32_t magic = 0;
    dictRead = dictFile->readLong(magic) && magic == dictMagic &&
               dictFile->readExact(letterTable, sizeof letterTable);
    // The table is little-endian on disk, as the machine's words are here.
  }
  uint32_t magic = 0, cur = 0, count = 0;
  bool maskRead = maskFile->openRead(maskName) && maskFile->readLong(magic) && magic == maskMagic &&
                  maskFile->readLong(cur) && maskFile->readLong(count);
  // A mask file of the header alone under a dictionary with words is a
  // combined word list (see update): its records point into other indexes'
  // mask files, so it serves look-ups by text and no postings.
  foreignPostings = maskRead && count != 0 && fileSize(maskName) == maskHeaderSize;
  if (dictRead && maskRead && count != 0 && filesHold(count)) {
    wordCount = count;
    maskSize = fileSize(maskName);
    if (readLookup()) {
      openProbe();
      loaded = 1;
      currency = cur;
      newest = cur;
      return;
    }
    wordCount = 0;
  }
  foreignPostings = false;
  // Files that are both absent make no index; one without the other, or a
  // file that is not what its name says, is damage. So is a dictionary
  // whose records do not check (readLookup and filesHold said why). A pair
  // whose mask counts no word is an empty index.
  const bool dictThere = fileSize(dictName) >= 0, maskThere = fileSize(maskName) >= 0;
  if (!isError()) {
    if (dictThere && !maskThere)
      check(false, erIndexFile2, maskName, 0);
    else if (maskThere && !dictThere)
      check(false, erIndexFile, dictName, 0);
    else if (dictThere && !dictRead)
      check(false, erIndexFile, dictName, 0);
    else if (maskThere && !maskRead)
      check(false, erIndexFile2, maskName, 0);
  }
  if (isError()) {
    refusal.setError(getCode(), getText(), getValue());
    damage.setError(getCode(), getText(), getValue());
  }
  clearLookup();
  std::memset(letterTable, 0, sizeof letterTable);
  dictFile->close();
  maskFile->close();
}

bool vsWordIndex::filesHold(uint32_t count) {
  // Every word has a record of at least 9 bytes (marker, one letter, offset)
  // in the dictionary and a set of at least 6 bytes (flag, the short form's
  // flags and counts) in the mask file; the letter table points into the
  // records.
  const int32_t dictSize = fileSize(dictName);
  const int32_t masks = fileSize(maskName);
  if (masks < maskHeaderSize || (!foreignPostings && (masks - maskHeaderSize) / 6 < int64_t(count)))
    return check(false, erIndexFile2, maskName, int32_t(count));
  if (dictSize < dictHeaderSize || (dictSize - dictHeaderSize) / 9 < int64_t(count))
    return check(false, erIndexFile, dictName, int32_t(count));
  for (uint32_t at : letterTable) {
    if (at != 0 && (at < uint32_t(dictHeaderSize) || at >= uint32_t(dictSize)))
      return check(false, erIndexFile, dictName, int32_t(at));
  }
  return true;
}

void vsWordIndex::openProbe() {
  maskReader.reset(maskFile && maskFile->isOpen() ? new MaskReader(maskFile, 0x1000) : nullptr);
}

void vsWordIndex::clearLookup() {
  lookupPostings.clear();
  lookupPostings.shrink_to_fit();
  lookupTimes.clear();
  lookupTimes.shrink_to_fit();
  lookupOffsets.clear();
  lookupOffsets.shrink_to_fit();
  lookupTexts.clear();
  lookupTexts.shrink_to_fit();
}

bool vsWordIndex::readLookup() {
  clearLookup();
  dictResume = -1;
  if (!dictFile || dictFile->seek(dictHeaderSize, 0) != dictHeaderSize) {
    dictFile->clearError();
    return check(false, erIndexFile, dictName, 0);
  }
  lookupOffsets.reserve(size_t(wordCount) + 1);
  lookupPostings.reserve(wordCount);
  lookupTimes.reserve(wordCount);
  lookupTexts.reserve(size_t(wordCount) * sizeof(vsWordStr));
  vsWord entry;
  for (uint32_t i = 0; i < wordCount; ++i) {
    const int32_t at = dictFile->getPosition();
    if (!entry.readRecord(dictFile)) {
      dictFile->clearError();
      clearLookup();
      return check(false, erIndexFile, dictName, at);
    }
    // A posting set is at least 6 bytes (flag, the short form's flags and
    // counts) and lies after the header; a combined word list's offsets
    // belong to other files and are never read here.
    const int32_t offset = entry.getOffset();
    if (!foreignPostings && offset != 0 &&
        (offset < maskHeaderSize || int64_t(offset) + 6 > maskSize)) {
      clearLookup();
      return check(false, erIndexFile2, maskName, offset);
    }
    const size_t slot = lookupTexts.size();
    lookupTexts.resize(slot + sizeof(vsWordStr), 0);
    // The slot is zero-filled: the text keeps its terminator.
    const char* text = entry.getText();
    std::memcpy(&lookupTexts[slot], text, strnlen(text, size_t(vsWordMaxLength)));
    // Records out of order would make the binary search miss words.
    if (i > 0 && compare(&lookupTexts[slot - sizeof(vsWordStr)], &lookupTexts[slot]) >= 0) {
      clearLookup();
      return check(false, erIndexFile, dictName, at);
    }
    lookupOffsets.push_back(uint32_t(at));
    lookupPostings.push_back(uint32_t(offset));
    lookupTimes.push_back(entry.getTimeStamp());
  }
  // The records fill the file: bytes after the last one mean the word count
  // or a record's length lost its value.
  const int32_t end = dictFile->getPosition();
  if (end != fileSize(dictName)) {
    clearLookup();
    return check(false, erIndexFile, dictName, end);
  }
  lookupOffsets.push_back(uint32_t(end)); // the end of the records
  return true;
}

bool vsWordIndex::reportDamage(vStatus& sink) const {
  if (!damage.isError()) return true;
  if (!sink.isError()) sink.setError(damage.getCode(), damage.getText(), damage.getValue());
  return false;
}

bool vsWordIndex::checkPostings() {
  if (!loaded || foreignPostings || damage.isError()) return !damage.isError();
  vLongSet set(64, 64);
  vsWord entry;
  for (uint32_t offset : lookupPostings) {
    if (offset == 0) continue;
    entry.setOffset(int32_t(offset));
    if (!readPostings(&entry, &set, nullptr)) break;
  }
  return !damage.isError();
}

void vsWordIndex::noteDamage(uint32_t code, const char* file, int32_t value) {
  if (!damage.isError()) damage.setError(code, file, value);
}

void vsWordIndex::refuseForeignPostings() {
  if (!foreignPostings) return;
  check(false, erIndexFile2, getMaskName(), maskHeaderSize);
  refusal.setError(getCode(), getText(), getValue());
  damage.setError(getCode(), getText(), getValue());
  closeFiles();
  clearLookup();
  std::memset(letterTable, 0, sizeof letterTable);
  loaded = 0;
  wordCount = 0;
  foreignPostings = false;
}

void vsWordIndex::reset(int32_t flag) {
  forgetCollected();
  if (flag) {
    loaded = 0;
    currency = 0;
    newest = 0;
    wordCount = 0;
  } else {
    currency = newest;
    loaded = 1;
  }
}

int vsWordIndex::compare(const void* a, const void* b) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  if (x[0] != y[0]) return x[0] < y[0] ? -1 : 1;
  const int r = std::strcmp(reinterpret_cast<const char*>(x), reinterpret_cast<const char*>(y));
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// ---------------------------------------------------------------- collection

int32_t vsWordIndex::addText(char* text, uint32_t time, uint32_t documentNumber) {
  if (text) {
    vsWordTokenizer tokenizer(text, latin, minWordLen, separatorTable);
    while (char* word = tokenizer.nextWord()) {
      if (!addWord(word, documentNumber, time)) break;
    }
  }
  if (time > newest) newest = time;
  lastTextTime = time;
  return 1;
}

int32_t vsWordIndex::addWord(char* word, uint32_t documentNumber, uint32_t time) {
  const size_t length = prepareWord(word);
  if (length == 0) return 1;
  return collectWord(vsWordKey(word, length), documentNumber, time) ? 1 : 0;
}

size_t vsWordIndex::prepareWord(char*& word) const {
  return word ? prepareWord(word, std::strlen(word)) : 0;
}

size_t vsWordIndex::prepareWord(char*& word, size_t length) const {
  length = trimWord(word, length);
  if (!word) return 0;
  if (int32_t(length) < minWordLen || length == 0) return 0;
  if (length > size_t(vsWordMaxLength)) {
    word[vsWordMaxLength] = 0;
    length = size_t(vsWordMaxLength);
  }
  return length;
}

bool vsWordIndex::collectWord(const vsWordKey& key, uint64_t hash, uint32_t documentNumber,
                              uint32_t time) {
  if (stretches.empty() || documentNumber != stretches.back().document) openStretch(documentNumber);
  uint32_t number = 0;
  const auto [collected, made] = collectedWords.insert(key, hash, number);
  if (!made) {
    if (collected->lastDocument == documentNumber) return true;
    collected->lastDocument = documentNumber;
    if (revisiting && std::binary_search(metBefore.begin(), metBefore.end(), number)) return true;
  } else {
    collected->lastDocument = documentNumber;
  }
  collectedLog.push(number);
  if (time > collected->timeStamp) collected->timeStamp = time;
  ++collectedPairs;
  gathered = false;
  return true;
}

bool vsWordIndex::collectWords(const vsWordKey* keys, size_t count, uint32_t documentNumber,
                               uint32_t time) {
  bool ok = true;
  collectedWords.visitAhead(
      count, [keys](size_t i) -> const vsWordKey& { return keys[i]; },
      [&](size_t i, uint64_t hash) {
        ok = ok && collectWord(keys[i], hash, documentNumber, time);
      });
  return ok;
}

void vsWordIndex::openStretch(uint32_t documentNumber) {
  const uint32_t stretch = uint32_t(stretches.size());
  Stretch made{documentNumber, uint32_t(collectedLog.size()), noStretch};
  revisiting = false;
  if (!stretchesMapped && (stretches.empty() || documentNumber > highestDocument)) {
    // A document above every one met so far is new.
    highestDocument = documentNumber;
    stretches.push_back(made);
    return;
  }
  if (!stretchesMapped) {
    for (uint32_t s = 0; s < stretch; ++s) lastStretchOf[stretches[s].document] = s;
    stretchesMapped = true;
  }
  const auto [last, fresh] = lastStretchOf.try_emplace(documentNumber, stretch);
  if (!fresh) made.previous = last->second;
  last->second = stretch;
  stretches.push_back(made);
  if (fresh) return;
  // A document met before has gained the words of its earlier stretches.
  revisiting = true;
  metBefore.clear();
  for (uint32_t s = made.previous; s != noStretch; s = stretches[s].previous) {
    for (uint32_t p = stretches[s].begin, end = stretchEnd(s); p < end; ++p)
      metBefore.push_back(collectedLog[p]);
  }
  std::sort(metBefore.begin(), metBefore.end());
  metBefore.erase(std::unique(metBefore.begin(), metBefore.end()), metBefore.end());
}

void vsWordIndex::forgetCollected() {
  collectedWords.clear();
  collectedPairs = 0;
  collectedLog.clear();
  stretches.clear();
  highestDocument = 0;
  stretchesMapped = false;
  lastStretchOf.clear();
  revisiting = false;
  metBefore.clear();
  gathered = false;
  gatheredOrder.clear();
  gatheredBegin.clear();
  gatheredDocuments.reset();
  shownWords.clear();
}

namespace {

// A part of a word key as a number whose order is that of its bytes.
uint64_t byteOrder(uint64_t part) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(part);
  return part;
}

// The set becomes exactly the ascending numbers, in array mode.
void assignAscending(vLongSet& set, const uint32_t* numbers, size_t n) {
  const int32_t had = set.getCount();
  if (set.isBitmap() || set.getLimit() < int32_t(n)) {
    // clear zeroes the whole buffer: free it first.
    set.setLimit(0);
    set.clear();
    if (!set.setLimit(int32_t(std::max<size_t>(n, 64)))) return;
  } else if (had > int32_t(n)) {
    std::fill(set.getItems() + n, set.getItems() + had, 0u);
  }
  std::copy(numbers, numbers + n, set.getItems());
  set.setCount(int32_t(n));
}

} // namespace

namespace {

// Fewer logged pairs than this per thread are grouped on fewer threads.
constexpr size_t kPairsPerThread = 1 << 13;

} // namespace

void vsWordIndex::gatherCollected() {
  if (gathered) return;
  shownWords.clear();
  const size_t count = collectedWords.size();
  // The log is cut into parts of whole stretches, about as many pairs each,
  // one per thread; part t covers stretches [cut[t], cut[t + 1]).
  const size_t pairs = collectedLog.size();
  const size_t parts = std::clamp<size_t>(pairs / kPairsPerThread, 1, size_t(commitThreads()));
  std::vector<uint32_t> cut(parts + 1, uint32_t(stretches.size()));
  cut[0] = 0;
  for (size_t t = 1, s = 0; t < parts; ++t) {
    while (s < stretches.size() && stretches[s].begin < pairs * t / parts) ++s;
    cut[t] = uint32_t(s);
  }
  const auto forEachInPart = [&](size_t t, auto visit) {
    for (uint32_t s = cut[t]; s < cut[t + 1]; ++s) {
      const uint32_t document = stretches[s].document;
      for (uint32_t p = stretches[s].begin, end = stretchEnd(s); p < end; ++p)
        visit(document, collectedLog[p]);
    }
  };
  // Dictionary order is that of the texts' unsigned bytes, which is the
  // order of the keys' parts read as big-endian numbers. The first part
  // decides nearly always; keys that share it are compared whole.
  struct Sorted {
    uint64_t first;
    uint32_t number;
  };
  const auto before = [this](const Sorted& a, const Sorted& b) {
    if (a.first != b.first) return a.first < b.first;
    const vsWordKey& x = collectedWords.keyAt(a.number);
    const vsWordKey& y = collectedWords.keyAt(b.number);
    if (x.part[1] != y.part[1]) return byteOrder(x.part[1]) < byteOrder(y.part[1]);
    return byteOrder(x.part[2]) < byteOrder(y.part[2]);
  };
  // Every element is written before it is read: nothing is zeroed first.
  auto sorted = std::make_unique_for_overwrite<Sorted[]>(count);
  // How many documents each entry gained in each part; and each thread
  // sorts a stretch of the entries, the stretches merged after.
  std::vector<std::unique_ptr<uint32_t[]>> next(parts);
  vRunOnThreads(parts, [&](size_t t) {
    next[t] = std::make_unique<uint32_t[]>(count);
    uint32_t* counts = next[t].get();
    forEachInPart(t, [&](uint32_t, uint32_t number) { ++counts[number]; });
    const size_t from = count * t / parts, to = count * (t + 1) / parts;
    for (size_t n = from; n < to; ++n)
      sorted[n] = Sorted{byteOrder(collectedWords.keyAt(uint32_t(n)).part[0]), uint32_t(n)};
    std::sort(sorted.get() + from, sorted.get() + to, before);
  });
  // The keys are distinct words, so the merged order is the one sort.
  for (size_t t = 1; t < parts; ++t)
    std::inplace_merge(sorted.get(), sorted.get() + count * t / parts,
                       sorted.get() + count * (t + 1) / parts, before);
  // Each word's group of the log, in dictionary order, with a stretch of it
  // for each part in the parts' order; then every pair to the next place of
  // its word's stretch, so a group keeps the log's order.
  gatheredOrder.resize(count);
  gatheredBegin.resize(count + 1);
  uint32_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t number = sorted[i].number;
    gatheredOrder[i] = number;
    gatheredBegin[i] = at;
    for (size_t t = 0; t < parts; ++t) {
      const uint32_t documents = next[t][number];
      next[t][number] = at;
      at += documents;
    }
  }
  gatheredBegin[count] = at;
  gatheredDocuments = std::make_unique_for_overwrite<uint32_t[]>(collectedLog.size());
  vRunOnThreads(parts, [&](size_t t) {
    uint32_t* place = next[t].get();
    forEachInPart(t, [&](uint32_t document, uint32_t number) {
      gatheredDocuments[place[number]++] = document;
    });
  });
  // Documents mostly come in ascending order, and then every group is
  // ascending already; once one came out of order, a group met out of order
  // is sorted (its documents are distinct).
  if (!stretchesMapped) {
    gathered = true;
    return;
  }
  vRunOnThreads(parts, [&](size_t t) {
    for (size_t i = count * t / parts, end = count * (t + 1) / parts; i < end; ++i) {
      uint32_t* first = gatheredDocuments.get() + gatheredBegin[i];
      uint32_t* last = gatheredDocuments.get() + gatheredBegin[i + 1];
      if (!std::is_sorted(first, last)) std::sort(first, last);
    }
  });
  gathered = true;
}

void vsWordIndex::gatheredWord(size_t i, vsWord* word, vLongSet* set) const {
  const uint32_t number = gatheredOrder[i];
  if (word) {
    word->setText(collectedWords.keyAt(number).text());
    word->setTimeStamp(collectedWords.valueAt(number).timeStamp);
    word->setOffset(-1);
  }
  if (set)
    assignAscending(*set, gatheredDocuments.get() + gatheredBegin[i],
                    gatheredBegin[i + 1] - gatheredBegin[i]);
}

const char* vsWordIndex::collectedText(size_t i) const {
  return collectedWords.keyAt(gatheredOrder[i]).text();
}

vsWord* vsWordIndex::wordAt(int32_t i) {
  if (i < 0 || i >= getCount()) return nullptr;
  gatherCollected();
  if (shownWords.empty()) {
    for (size_t n = 0; n < gatheredOrder.size(); ++n) {
      auto word = std::make_unique<vsWord>();
      auto set = std::make_unique<vLongSet>(1, 4);
      gatheredWord(n, word.get(), set.get());
      word->setPostings(set.release());
      shownWords.push_back(std::move(word));
    }
  }
  return shownWords[size_t(i)].get();
}

void vsWordIndex::exclude(const char* text) {
  if (!text) return;
  for (; *text; ++text) {
    for (char* p = separators; *p; ++p) {
      if (*p == *text) *p = 0x01;
    }
  }
  separatorTable = vsSeparatorTable(separators);
}

void vsWordIndex::setSeparators(const char* text) {
  std::memset(separators, 0, sizeof separators);
  if (text) std::strncpy(separators, text, sizeof separators - 1);
  separatorTable = vsSeparatorTable(separators);
}

int32_t vsWordIndex::indexDocumentExtras(uint32_t, vsDocArchive*, char*) {
  return 1;
}
int32_t vsWordIndex::dumpSecondary(vStream*) {
  return 1;
}

// ---------------------------------------------------------------- reading

int32_t vsWordIndex::readNext(vsWord* entry) {
  if (!dictFile || !dictFile->isOpen()) return 0;
  if (dictResume >= 0) {
    const int32_t next = dictResume;
    dictResume = -1;
    if (dictFile->seek(next, 0) != next) {
      dictFile->clearError();
      check(false, erIndexFile, dictName, next);
      return 0;
    }
  }
  if (entry->readRecord(dictFile)) return 1;
  dictFile->clearError();
  return 0;
}

int32_t vsWordIndex::firstWord(vsWord* entry) {
  dictResume = -1;
  if (!dictFile || !dictFile->isOpen() || dictFile->seek(dictHeaderSize, 0) != dictHeaderSize)
    return 0;
  return readNext(entry);
}

int32_t vsWordIndex::nextMatch(vsWord* entry) {
  while (readNext(entry)) {
    if (!entry->isEmpty()) return 1;
  }
  return 0;
}

int32_t vsWordIndex::firstLive(vsWord* entry) {
  dictResume = -1;
  if (!dictFile || !dictFile->isOpen() || dictFile->seek(dictHeaderSize, 0) != dictHeaderSize)
    return 0;
  return nextMatch(entry);
}

size_t vsWordIndex::lookupLowerBound(const char* text) const {
  size_t low = 0, high = lookupPostings.size();
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    if (compare(lookupText(mid), text) < 0)
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

vsWord* vsWordIndex::findFirst(const char* text) {
  if (!loaded || !dictFile || !text || !*text || lookupPostings.empty()) return nullptr;
  if (letterTable[uint8_t(text[0])] == 0) return nullptr;
  vsWordStr key = {};
  std::strncpy(key, text, vsWordMaxLength);
  const size_t n = std::strlen(key);
  // The records that begin with the text follow one another in dictionary
  // order: the first of them is the first record not below the text.
  const size_t low = lookupLowerBound(key);
  if (low == lookupPostings.size() || std::strncmp(lookupText(low), key, n) != 0) return nullptr;
  // The record is known from memory; the sequential readers (nextMatch) go
  // on after it.
  dictResume = int32_t(lookupOffsets[low + 1]);
  auto* entry = new vsWord(lookupText(low));
  entry->setOffset(int32_t(lookupPostings[low]));
  entry->setTimeStamp(lookupTimes[low]);
  return entry;
}

vsWord* vsWordIndex::findPattern(const char* text) {
  vsWord* entry = findFirst(text);
  if (!entry || !entry->isEmpty()) return entry;
  if (nextMatch(entry)) {
    char word[sizeof(vsWordStr)] = {};
    std::strncpy(word, text, vsWordMaxLength);
    if (std::strstr(entry->getText(), word)) return entry;
  }
  delete entry;
  return nullptr;
}

vsWord* vsWordIndex::findWordLike(const char* text) {
  if (!text || int32_t(std::strlen(text)) < minWordLen) return nullptr;
  vsWord* entry = findPattern(text);
  if (entry && entry->getLength() > int32_t(std::strlen(text))) {
    delete entry;
    entry = nullptr;
  }
  if (!entry) {
    char* stem = wordStem(text);
    const int32_t stemLength = int32_t(std::strlen(stem));
    if (stemLength < int32_t(sizeof(vsWordStr))) {
      char shortened[sizeof(vsWordStr)] = {};
      std::strncpy(shortened, text, vsWordMaxLength);
      int32_t length = int32_t(std::strlen(shortened));
      if (length > 0) shortened[--length] = 0;
      while (length >= stemLength && length > 0) {
        entry = findPattern(shortened);
        if (entry && entry->getLength() == length) break;
        delete entry;
        entry = nullptr;
        shortened[--length] = 0;
      }
    } else {
      stem[vsWordMaxLength] = 0;
      entry = findPattern(stem);
    }
    vFree(stem);
  }
  if (!entry) entry = findPattern(text);
  return entry;
}

int32_t vsWordIndex::readPostings(vsWord* entry, vLongSet* set, int32_t* size) {
  const int32_t offset = entry->getOffset();
  // Look-ups jump from set to set: the small buffer of the reader reads
  // little more than the set; a pass walks the sets in order through the
  // large one of the mask stream.
  const bool lookUp = !passRunning && maskReader;
  vStream* mask = lookUp ? static_cast<vStream*>(maskReader.get()) : maskFile;
  vASSERT(offset != 0); // "wrd->getOffs()"
  // A set must lie inside the mask file, after its header.
  if (!maskFile || !maskFile->isOpen() || offset < maskHeaderSize || offset >= maskSize) {
    check(false, erIndexFile2, getMaskName(), offset);
    if (lookUp) noteDamage(erIndexFile2, getMaskName(), offset);
    return 0;
  }
  bool ok = lookUp ? maskReader->seekSet(uint32_t(offset), lookupPostings)
                   : mask->seek(offset, 0) == offset;
  uint8_t flag = 0;
  ok = ok && mask->readByte(flag);
  if (ok && flag) {
    vInflateStream inflater(mask, 4096, 15);
    ok = set->getExact(&inflater);
    if (ok) {
      // The set must fill its zlib stream: reading on meets the end, which
      // checks the Adler-32 trailer (a changed byte gives other members).
      uint8_t extra;
      ok = inflater.readBlock(&extra, 1) == 0 && inflater.isEndOfFile();
      if (ok) inflater.clearError();
    }
    if (!ok && inflater.isError()) mask->copyError(inflater);
    inflater.getPipe(); // the mask file stays ours
  } else if (ok) {
    // A set counts its members; a bitmap holding another number of them
    // has lost bits to damage.
    ok = set->getExact(mask);
    // The sets lie one after another: a plain set ends where the next one
    // begins, the last one at the end of the file. A set that ends
    // elsewhere lost its length or its form to damage.
    if (ok && lookUp) {
      const int64_t end = maskReader->setEndsAt() ? maskReader->setEndsAt() : int64_t(maskSize);
      ok = int64_t(mask->getPosition()) == end;
    }
  }
  if (!ok) {
    mask->clearError();
    set->clearError();
    check(false, erIndexFile2, getMaskName(), offset);
    if (lookUp) noteDamage(erIndexFile2, getMaskName(), offset);
    return 0;
  }
  if (size) *size = mask->getPosition() - offset;
  return 1;
}

vLongSet* vsWordIndex::documentsOf(vsWord* entry, int32_t* size) {
  auto set = std::make_unique<vLongSet>(64, 64);
  // A pass rewrites the files under the kept sets.
  if (passRunning) {
    if (postingCache) postingCache->clear();
    return readPostings(entry, set.get(), size) ? set.release() : nullptr;
  }
  const uint32_t offset = uint32_t(entry->getOffset());
  int32_t stored = 0;
  if (postingCache && postingCache->find(offset, *set, stored)) {
    if (size) *size = stored;
    return set.release();
  }
  if (!readPostings(entry, set.get(), &stored)) return nullptr;
  if (!postingCache) postingCache = std::make_unique<PostingCache>();
  postingCache->keep(offset, *set, stored);
  if (size) *size = stored;
  return set.release();
}

int32_t vsWordIndex::dumpWords(vStream* stream) {
  progressBegin(int32_t(wordCount));
  vsWord entry;
  vLongSet set(64, 64);
  vString line;
  for (int32_t more = firstLive(&entry); more; more = nextMatch(&entry)) {
    if (sink) sink->step(this, 1);
    const int32_t here = dictFile->getPosition();
    if (!readPostings(&entry, &set, nullptr)) break;
    line.format("%s\t%d", entry.getText(), int(set.getCount()));
    stream->writeLine(line.c_str());
    dictFile->seek(here, 0);
  }
  progressEnd();
  return isError() ? 0 : 1;
}

// ---------------------------------------------------------------- progress

int32_t vsWordIndex::progressBegin(int32_t total) {
  if (sink) sink->begin(this, total);
  return 1;
}

int32_t vsWordIndex::progressStep() {
  if (sink && !sink->step(this, 1)) {
    setError(erUserBreak);
    return 0;
  }
  return 1;
}

int32_t vsWordIndex::progressCount(int32_t count) {
  if (sink && !sink->listText(this, vProgressText(10606), count)) {
    setError(erUserBreak);
    return 0;
  }
  return 1;
}

void vsWordIndex::progressEnd() {
  if (sink) sink->end(this);
}

// ---------------------------------------------------------------- stem

char* wordStem(const char* text) {
  if (!text) return vStrDup("");
  const size_t length = std::strlen(text);
  char* stem = vStrDup(text);
  if (length <= 2) return stem;
  static const char* const endingsUtf8[] = {
      "ТЬСЯ", "АЛИ", "АМИ", "ЕМИ", "ЕТЕ", "ЕШЬ", "ИЛА", "ИЛИ", "ИЛЕ", "ИМИ", "ИТЕ", "ИШЬ", "ЕГО",
      "ОГО",  "ОМУ", "ТСЯ", "ЫМИ", "ЫТЕ", "ЯМИ", "АЛ",  "АЯ",  "ЕЕ",  "ИЕ",  "ИИ",  "ИЛ",  "ИЮ",
      "ИЯ",   "ЛА",  "ОЕ",  "ОЮ",  "СЬ",  "СЯ",  "ТЬ",  "УЮ",  "ЫЕ",  "ЫЮ",  "Ь"};
  static const std::vector<std::string> endings = [] {
    std::vector<std::string> v;
    for (const char* e : endingsUtf8) v.push_back(vToCp1251(e));
    return v;
  }();
  for (const std::string& e : endings) {
    if (e.size() < length && length - e.size() > 2 &&
        std::memcmp(text + length - e.size(), e.data(), e.size()) == 0) {
      stem[length - e.size()] = 0;
      return stem;
    }
  }
  static const std::string vowels = vToCp1251("УЕЫАОЭЯИЮ");
  static const std::string closing = vToCp1251("ЙМВХКНТ");
  const auto isVowel = [](char c) { return c && vowels.find(c) != std::string::npos; };
  const char last = text[length - 1];
  const char beforeLast = text[length - 2];
  if (isVowel(beforeLast) && (closing.find(last) != std::string::npos || isVowel(last)) &&
      length > 4) {
    stem[length - 2] = 0;
  } else if (isVowel(last) && length > 3) {
    stem[length - 1] = 0;
  }
  return stem;
}

void vsWordIndex::reopenStreams() {
  closeFiles();
  damage.clearError();
  if (!dictName) return;
  dictFile = new vFileStream(-1, 0x10000);
  maskFile = new vFileStream(-1, 0x10000);
  dictFile->openRead(dictName);
  maskFile->openRead(maskName);
  openProbe();
  dictFile->clearError();
  maskFile->clearError();
  maskSize = fileSize(maskName);
}
