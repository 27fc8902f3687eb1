// The rewrite passes of the word index (commit, applyUpdate, update) and the
// index update stream (exportUpdate).
//
// A word index is never changed in place: each pass merges the stored
// dictionary, read sequentially, with a second sorted input into two new
// temporary files in the index's folder, which replace the old files only when
// the whole pass succeeded. An exhausted input is marked by a flag of its own
// (never by comparing a sentinel text), so a word of any bytes merges right.
//
// Index update stream (little-endian):
//   the covered documents: vLongSet stored form
//   entries in dictionary order: vsWord stream form (vsword.h)
//   the end entry: text 0xFE, no set, time 0 (the end of the stream also ends)
// A posting set cut to the covered documents carries flag 0x10 (restricted).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/varcstream.h"
#include "foundation/vcodepage.h"
#include "foundation/vfileio.h"
#include "foundation/vfilestream.h"
#include "foundation/vlongset.h"
#include "foundation/vlongsetutil.h"
#include "foundation/vprogress.h"
#include "foundation/vstring.h"
#include "foundation/vsync.h"
#include "foundation/vsystem.h"
#include "foundation/vthread.h"
#include "foundation/vhostpath.h"
#include "searchcore/vswordindex.h"

namespace {

std::vector<uint32_t> membersOf(vLongSet& set) {
  std::vector<uint32_t> v;
  v.reserve(size_t(set.getCount()));
  for (uint32_t m = set.first(); m != vLongSet::none; m = set.next()) v.push_back(m);
  return v;
}

bool sameMembers(vLongSet& a, vLongSet& b) {
  if (a.getCount() != b.getCount()) return false;
  std::vector<uint32_t> x = membersOf(a), y = membersOf(b);
  std::sort(x.begin(), x.end());
  std::sort(y.begin(), y.end());
  return x == y;
}

// A set read from outside (an update stream) may hold its members in an order
// of its own; the stored form of a posting set is always ascending.
void makeAscending(vLongSet& set) {
  std::vector<uint32_t> v = membersOf(set);
  std::sort(v.begin(), v.end());
  set.clear();
  for (uint32_t m : v) set.add(m);
}

bool isRestricted(const vLongSet& set) {
  return (set.getFlags() & vLongSet::flagCustomOrder) != 0;
}

} // namespace

namespace {

std::string folderOf(const char* path) {
  std::string s(path ? path : "");
  const size_t slash = s.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : s.substr(0, slash);
}

vsWordIndex::SwapHook swapHook = nullptr;

void swapStep(int32_t step) {
  if (swapHook) swapHook(step);
}

// The name a new file takes while the pair is being swapped in.
std::string pendingName(const char* name) {
  return std::string(name) + "-new";
}

bool exists(const std::string& name) {
  struct stat st;
  return ::stat(vHostPath(name.c_str()).c_str(), &st) == 0;
}

} // namespace

void vsWordIndex::setSwapHook(SwapHook hook) {
  swapHook = hook;
}

namespace {

int32_t commitThreadsSet = 0;
// Fewer collected words than this per thread are encoded on fewer threads:
// starting a thread costs about as much as encoding a few hundred sets.
constexpr size_t kWordsPerThread = 256;
// Two threads a commit: the texts index commits beside its keyword
// dictionary, and more threads only add their start and fresh memory (at
// 10,000 documents a commit on six was slower than on one).
constexpr int32_t kMostCommitThreads = 2;
// The deflate stream of large posting sets: level, buffer, window bits.
constexpr int kPackLevel = 2;
constexpr uint32_t kPackBuffer = 4096;
constexpr int kPackWindow = 15;

} // namespace

void vsWordIndex::setCommitThreads(int32_t threads) {
  commitThreadsSet = std::max(threads, 0);
}

int32_t vsWordIndex::commitThreads() {
  if (commitThreadsSet > 0) return commitThreadsSet;
  return std::clamp(int32_t(vGetUsableCores()), 1, kMostCommitThreads);
}

// Swapping in the two new files of a pass. The dictionary names posting sets
// by their offsets in the mask file, so the two files are only good as a
// pair. The swap:
//   0. both new files are written out and synced (their bytes are durable
//      before any name points at them);
//   1. the new dictionary is renamed to "<dictionary>-new";
//   2. the new mask file is renamed to "<mask>-new": from here on the new
//      pair is complete, and "<mask>-new" is its mark;
//   3. "<dictionary>-new" is renamed over the dictionary;
//   4. "<mask>-new" is renamed over the mask file; the folder is synced.
// finishPendingSwap, run whenever the files are opened and before every
// pass, completes steps 3 and 4 when the mark exists and otherwise deletes a
// lone "<dictionary>-new" (the old pair is still whole). A process stopped
// at any point thus leaves either the old pair or the new one. A power
// failure keeps the renames of one folder in the order they were made (a
// journalled file system writes them in that order; steps 3 and 4 have
// always counted on it), so it leaves the folder as a stop after one of the
// steps does; one folder sync at the end makes the whole swap durable. A
// swap that leaves the folder's sync to its caller (leaveFolderSync) ends
// after step 4 with folderUnsynced set.
void vsWordIndex::finishPendingSwap() {
  if (!dictName) return;
  const std::string dict = pendingName(dictName), mask = pendingName(maskName);
  if (exists(mask)) {
    if (exists(dict) && vIo().rename(dict.c_str(), dictName) != 0) {
      check(false, erIndexRename, dict.c_str(), errno);
      return;
    }
    if (vIo().rename(mask.c_str(), maskName) != 0) {
      check(false, erIndexRename, mask.c_str(), errno);
      return;
    }
    if (!vSyncFolderOf(dictName)) check(false, erFileWrite, folderOf(dictName).c_str(), errno);
  } else if (exists(dict)) {
    std::remove(dict.c_str());
  }
}

// One rewrite pass: its two sorted inputs (the stored dictionary and the
// second input of its kind), the merge of the two, and the new files with the
// records written so far. Being part of the index, it reads the index's
// files and table directly.
struct vsWordIndex::Pass {
  Pass(vsWordIndex& index, PassKind kind, vLongSet* reindexed, vStream* stream, vsWordIndex* other)
      : index(index),
        kind(kind),
        reindexed(reindexed),
        stream(stream),
        other(other),
        collectedSet(64, 64),
        kept(64, 64),
        covered(64, 64),
        postings(64, 64),
        newDict(folderOf(index.dictName).c_str()),
        newMask(folderOf(index.dictName).c_str()),
        packer(kPackLevel, kPackBuffer, kPackWindow) {
    std::memset(letters, 0, sizeof letters);
  }

  // ---- the stored input: the index's own dictionary, removed words included

  void openStored() {
    if (!index.loaded || index.wordCount == 0) return;
    if (index.firstWord(&stored)) {
      storedDone = false;
      delivered = 1;
    } else {
      index.check(false, erIndexFile, index.getDictionaryName(), 0);
    }
  }

  void advanceStored() {
    if (delivered >= index.wordCount) {
      storedDone = true;
      return;
    }
    if (!index.readNext(&stored)) {
      storedDone = true;
      index.check(false, erIndexFile, index.getDictionaryName(), int32_t(delivered));
      return;
    }
    ++delivered;
    index.progressStep();
  }

  // ---- the second input: the collected table (commit), the update stream
  // (applyUpdate) or the other index's dictionary (update)

  // Opens the second input and counts the words of both for the progress.
  // False when the pass ends here: an update stream that is unreadable (the
  // index then carries the error) or holds no entries (nothing to do).
  bool openOther(int32_t& total) {
    total = int32_t(index.loaded ? index.wordCount : 0);
    if (kind == PassKind::commit) {
      if (reindexed) reindexed->toBitmap();
      otherDone = index.getCount() == 0;
      total += index.getCount();
      if (!otherDone) loadCollected();
      return true;
    }
    if (kind == PassKind::applyUpdate) {
      if (!covered.get(stream)) {
        stream->clearError();
        index.check(false, erIndexUpdateFile, nullptr, 0);
        return false;
      }
      otherDone = false;
      readIncoming();
      // An update without entries changes nothing.
      return !otherDone && !index.isError();
    }
    if (other->loaded && other->wordCount > 0) {
      if (other->firstWord(&otherWord)) {
        otherDone = false;
        otherDelivered = 1;
      } else {
        index.check(false, erIndexFile, other->getDictionaryName(), 0);
      }
    }
    total += int32_t(other->loaded ? other->wordCount : 0);
    return true;
  }

  vsWord* currentOther() {
    if (kind == PassKind::commit) return &collected;
    if (kind == PassKind::applyUpdate) return &incoming;
    return &otherWord;
  }

  void readIncoming() {
    const int32_t before = stream->getPosition();
    if (incoming.get(stream)) {
      if (incoming.getLength() == 1 && uint8_t(incoming.getText()[0]) == vsWordEndMark)
        otherDone = true;
      return;
    }
    const bool atEnd = stream->isEndOfFile() && stream->getPosition() == before;
    stream->clearError();
    otherDone = true;
    if (!atEnd) index.check(false, erIndexUpdateFile, nullptr, 0);
  }

  void advanceOther() {
    if (kind == PassKind::commit) {
      ++tableIndex;
      otherDone = tableIndex >= index.getCount();
      if (!otherDone) loadCollected();
      index.progressStep();
    } else if (kind == PassKind::applyUpdate) {
      readIncoming();
    } else if (otherDelivered >= other->wordCount) {
      otherDone = true;
    } else if (!other->readNext(&otherWord)) {
      otherDone = true;
      index.check(false, erIndexFile, other->getDictionaryName(), int32_t(otherDelivered));
    } else {
      ++otherDelivered;
      index.progressStep();
    }
  }

  // commit: the collected word at tableIndex into collected; its set into
  // collectedSet only when it was not encoded beforehand.
  void loadCollected() {
    const size_t i = size_t(tableIndex);
    // The table's entries lie in the order the words came, far from the
    // dictionary order the merge takes them in: the entry a few words on is
    // fetched while this one is written.
    constexpr size_t kAhead = 16;
    if (i + kAhead < size_t(index.getCount())) index.prefetchCollected(i + kAhead);
    if (encoded[i].size > 0)
      index.gatheredWord(i, &collected, nullptr);
    else
      index.gatheredWord(i, &collected, &collectedSet);
  }

  // commit: the stored form of the set of every collected word that has no
  // live stored word of the same text (so the merge writes its set as
  // collected), made before the merge on up to `threads` threads, each
  // taking a stretch of the dictionary order. The forms are those
  // putSetPacked writes, so the files are the same on any number of
  // threads. A word whose set cannot be encoded here is left to the merge.
  void encodeCollected(int32_t threads) {
    const size_t count = size_t(index.getCount());
    encoded.assign(count, Encoded{});
    if (count == 0) return;
    const size_t most = std::max<size_t>(1, count / kWordsPerThread);
    const size_t n = std::min(size_t(std::max(threads, 1)), most);
    parts.clear();
    for (size_t t = 0; t < n; ++t) parts.push_back(std::make_unique<vMemStream>(0, 1 << 16));
    vRunOnThreads(
        n, [&](size_t t) { encodeStretch(count * t / n, count * (t + 1) / n, uint32_t(t)); });
  }

  void encodeStretch(size_t begin, size_t end, uint32_t part) {
    vMemStream& out = *parts[part];
    vLongSet set(64, 64);
    vSetPacker packer(kPackLevel, kPackBuffer, kPackWindow);
    for (size_t i = begin; i < end; ++i) {
      if (storedLive(index.collectedText(i))) continue;
      index.gatheredWord(i, nullptr, &set);
      if (set.getCount() == 0) continue;
      const uint32_t at = uint32_t(out.getPosition());
      if (!packer.put(set, &out)) {
        // The merge encodes from here on, and reports what fails there.
        out.clearError();
        return;
      }
      encoded[i] = Encoded{part, at, uint32_t(out.getPosition()) - at};
    }
  }

  // Whether the stored dictionary holds text as a live word (from the
  // look-up table, which mirrors the stored input).
  bool storedLive(const char* text) const {
    if (storedDone) return false;
    const size_t at = index.lookupLowerBound(text);
    return at < index.lookupPostings.size() && index.compare(index.lookupText(at), text) == 0 &&
           index.lookupPostings[at] != 0;
  }

  // ---- the merge

  // Merges the two inputs in dictionary order into the new files, until both
  // are exhausted, a write fails or the progress sink asks to stop.
  void merge() {
    while (!index.isError() && (!storedDone || !otherDone)) {
      vsWord* second = otherDone ? nullptr : currentOther();
      int order;
      if (storedDone)
        order = 1; // only the second input is left
      else if (otherDone)
        order = -1; // only the stored input is left
      else
        order = index.compare(stored.getText(), second->getText());
      bool ok = true;
      if (kind == PassKind::update)
        ok = mergeUpdate(order, second);
      else if (order < 0)
        ok = keepStored();
      else if (kind == PassKind::commit)
        ok = mergeCollected(order, *second);
      else
        ok = mergeIncoming(order, *second);
      if (!ok) {
        if (!readFailed) takeWriteError();
        break;
      }
      if (written % 10 == 0 && written > 0 && !index.progressCount(int32_t(written))) break;
    }
  }

  // update: the word of either dictionary, the other index's over the stored
  // one; removed words go, offsets are kept as they are.
  bool mergeUpdate(int order, vsWord* second) {
    uint32_t& newest = index.newest;
    if (order < 0) {
      if (stored.getTimeStamp() > newest) newest = stored.getTimeStamp();
      const bool ok = stored.isEmpty() || emit(stored, nullptr, nullptr, 0, 0, true);
      advanceStored();
      return ok;
    }
    if (second->getTimeStamp() > newest) newest = second->getTimeStamp();
    if (order == 0 && stored.getTimeStamp() > newest) newest = stored.getTimeStamp();
    const bool ok = second->isEmpty() || emit(*second, nullptr, nullptr, 0, 0, true);
    if (order == 0) advanceStored();
    advanceOther();
    return ok;
  }

  // commit and applyUpdate: a stored word the second input does not name.
  // Its postings are copied as stored, or written anew when a commit takes
  // the reindexed documents out of them.
  bool keepStored() {
    postings.clear();
    int32_t size = 0;
    const bool live = !stored.isEmpty();
    if (live && !index.readPostings(&stored, &postings, &size)) return readFailure();
    bool changed = false;
    if (kind == PassKind::commit && live && reindexed) {
      const int32_t before = postings.getCount();
      postings.subtract(*reindexed);
      changed = postings.getCount() != before;
      if (changed) stored.setTimeStamp(index.newest);
    }
    bool ok;
    if (postings.getCount() == 0) {
      if (kind == PassKind::commit) stored.setTimeStamp(index.newest);
      ok = emit(stored, nullptr);
    } else if (changed) {
      ok = emit(stored, &postings);
    } else {
      ok = emit(stored, nullptr, index.maskFile, stored.getOffset(), size);
    }
    advanceStored();
    return ok;
  }

  // commit: a collected word, with the stored postings of the same word that
  // were not reindexed; an entry that adds nothing keeps the stored time.
  bool mergeCollected(int order, vsWord& entry) {
    if (const Encoded& done = encoded[size_t(tableIndex)]; done.size > 0) {
      // No stored postings to merge with (see encodeCollected).
      const bool ok = emitEncoded(entry, parts[done.part]->getBuffer() + done.at, done.size);
      if (order == 0) advanceStored();
      advanceOther();
      return ok;
    }
    if (order == 0 && !stored.isEmpty()) {
      postings.clear();
      if (!index.readPostings(&stored, &postings, nullptr)) return readFailure();
      kept.assign(postings);
      if (reindexed) kept.subtract(*reindexed);
      collectedSet.unite(kept);
      if (sameMembers(collectedSet, postings)) entry.setTimeStamp(stored.getTimeStamp());
    }
    const bool ok = emit(entry, &collectedSet);
    if (order == 0) advanceStored();
    advanceOther();
    return ok;
  }

  // applyUpdate: the stream's word, alone or over the stored one; a set
  // restricted to the covered documents replaces only those in the stored
  // postings.
  bool mergeIncoming(int order, vsWord& entry) {
    if (entry.getTimeStamp() > index.newest) index.newest = entry.getTimeStamp();
    vLongSet* toStore = entry.getPostings();
    if (order == 0 && toStore && isRestricted(*toStore) && !stored.isEmpty()) {
      postings.clear();
      if (!index.readPostings(&stored, &postings, nullptr)) return readFailure();
      mergeSetFiltered(postings, toStore, covered);
      toStore = &postings;
    } else if (toStore && isRestricted(*toStore)) {
      makeAscending(*toStore);
    }
    const bool ok = emit(entry, toStore);
    if (order == 0) advanceStored();
    advanceOther();
    return ok;
  }

  // A stored posting set that cannot be read ends the merge; the reader has
  // set the index's error.
  bool readFailure() {
    readFailed = true;
    return false;
  }

  void takeWriteError() {
    if (!index.copyError(newDict)) return;
    if (!index.copyError(newMask)) return;
    if (!index.copyError(*index.maskFile)) return;
    index.check(false, erFileWrite, newDict.getName().c_str(), 0);
  }

  // ---- the new files

  // Room for the look-up table of the words the pass will write, at most
  // those of both inputs.
  void reserve(int32_t words) {
    const size_t n = size_t(std::max(words, 0));
    offsets.reserve(n + 1);
    // The texts' slots are cleared at once here (each record's is filled
    // to its end after), and cut to the records written at the end.
    texts.resize(n * sizeof(vsWordStr));
    postingsAt.reserve(n);
    times.reserve(n);
  }

  bool filesOpen() const { return newDict.isOpen() && newMask.isOpen(); }

  bool writeHeaders() {
    static const uint8_t zeros[1024] = {};
    return newMask.writeInt(maskMagic) && newMask.writeInt(0) && newMask.writeInt(0) &&
           newDict.writeInt(dictMagic) && newDict.write(zeros, sizeof zeros);
  }

  // Posting set: its transfer form (foundation/vlongsetutil.h).
  bool putSetPacked(vLongSet& set) { return packer.put(set, &newMask); }

  // Writes the record of word. With set non-empty the set is stored first
  // and the record names it; with copySize > 0 the stored bytes at
  // copyFrom in oldMask are copied; otherwise the word is removed (offset 0)
  // unless keepOffset.
  bool emit(vsWord& word, vLongSet* set, vFileStream* oldMask = nullptr, int32_t copyFrom = 0,
            int32_t copySize = 0, bool keepOffset = false) {
    vYieldIfDue();
    noteLetter(word);
    if (set && set->getCount() > 0) {
      word.setOffset(newMask.getPosition());
      if (!putSetPacked(*set)) return false;
    } else if (copySize > 0 && oldMask) {
      word.setOffset(newMask.getPosition());
      if (oldMask->seek(copyFrom, 0) != copyFrom || !newMask.copyFrom(oldMask, copySize))
        return false;
    } else if (!keepOffset) {
      word.setOffset(0);
    }
    return writeRecord(word);
  }

  // Writes the record of word whose set is already in its stored form
  // (bytes, as putSetPacked writes it).
  bool emitEncoded(vsWord& word, const uint8_t* bytes, uint32_t size) {
    vYieldIfDue();
    noteLetter(word);
    word.setOffset(newMask.getPosition());
    return newMask.write(bytes, size) && writeRecord(word);
  }

  void noteLetter(const vsWord& word) {
    const uint8_t b = uint8_t(word.getText()[0]);
    if (!letters[b]) letters[b] = uint32_t(newDict.getPosition());
  }

  // The dictionary record of word, and its entry for the look-up table.
  bool writeRecord(vsWord& word) {
    const int32_t at = newDict.getPosition();
    if (!word.writeRecord(&newDict)) return false;
    offsets.push_back(uint32_t(at));
    postingsAt.push_back(uint32_t(word.getOffset()));
    times.push_back(word.getTimeStamp());
    const size_t slot = size_t(written) * sizeof(vsWordStr);
    if (slot + sizeof(vsWordStr) > texts.size()) texts.resize(slot + sizeof(vsWordStr));
    const char* text = word.getText();
    const size_t length = strnlen(text, size_t(vsWordMaxLength));
    std::memcpy(&texts[slot], text, length);
    std::memset(&texts[slot] + length, 0, sizeof(vsWordStr) - length);
    ++written;
    return true;
  }

  // The headers' counts and letter table, then both new files renamed over
  // the old ones; the index takes the new state. On failure the index
  // carries the error and the old files stay.
  void commitFiles() {
    offsets.push_back(uint32_t(newDict.getPosition())); // the end of the records
    texts.resize(size_t(written) * sizeof(vsWordStr));
    const uint32_t currency = index.currencyHeld ? index.heldCurrency : index.newest;
    const bool ok = newMask.seek(4, 0) == 4 && newMask.writeInt(currency) &&
                    newMask.writeInt(written) && newDict.seek(4, 0) == 4 &&
                    newDict.write(letters, sizeof letters);
    if (!ok) {
      index.copyError(newDict);
      index.copyError(newMask);
    } else if (!swapInFiles()) {
      if (!index.isError()) index.setError(erIndexRename, newDict.getName().c_str());
    } else {
      std::memcpy(index.letterTable, letters, sizeof index.letterTable);
      index.wordCount = written;
      index.foreignPostings = kind == PassKind::update && written > 0;
      index.reset(kind == PassKind::commit || written > 0 ? 0 : 1);
      index.currency = currency;
      index.lookupOffsets.swap(offsets);
      index.lookupTexts.swap(texts);
      index.lookupPostings.swap(postingsAt);
      index.lookupTimes.swap(times);
      if (kind != PassKind::commit && written == 0) {
        std::memset(index.letterTable, 0, sizeof index.letterTable);
        index.clearLookup();
      }
    }
  }

  // Steps 0 to 4 of the swap (see finishPendingSwap).
  bool swapInFiles() {
    const std::string dict = pendingName(index.dictName), mask = pendingName(index.maskName);
    // Both files go to the disk at once; then each waits for its own.
    if (!newDict.flush(-1) || !newMask.flush(-1)) return false;
    for (vFileStream* file :
         {static_cast<vFileStream*>(&newDict), static_cast<vFileStream*>(&newMask)})
      ::sync_file_range(file->getHandle(), 0, 0, SYNC_FILE_RANGE_WRITE);
    if (!newDict.flushToDisk() || !newMask.flushToDisk()) return false;
    if (!newDict.moveAndClose(dict.c_str())) return false;
    swapStep(1);
    if (!newMask.moveAndClose(mask.c_str())) {
      std::remove(dict.c_str());
      return false;
    }
    swapStep(2);
    if (vIo().rename(dict.c_str(), index.dictName) != 0) {
      index.check(false, erIndexRename, dict.c_str(), errno);
      return false;
    }
    swapStep(3);
    if (vIo().rename(mask.c_str(), index.maskName) != 0) {
      index.check(false, erIndexRename, mask.c_str(), errno);
      return false;
    }
    if (index.leaveFolderSync) {
      index.folderUnsynced = true;
    } else if (!vSyncFolderOf(index.dictName)) {
      // The new pair is in place but not sure to outlast a power failure.
      return index.check(false, erFileWrite, folderOf(index.dictName).c_str(), errno);
    }
    return true;
  }

  vsWordIndex& index;
  const PassKind kind;
  vLongSet* const reindexed; // commit: documents whose stored postings go
  vStream* const stream;     // applyUpdate
  vsWordIndex* const other;  // update

  vsWord stored;
  bool storedDone = true;
  uint32_t delivered = 0;

  bool otherDone = true;
  int32_t tableIndex = 0; // commit: the collected word at hand, in dictionary order
  vsWord collected;       // its text and time stamp
  vLongSet collectedSet;  // and its documents, when not encoded
  // commit: where encodeCollected left each collected word's stored set
  // (size 0: not encoded), in parts made on different threads.
  struct Encoded {
    uint32_t part = 0;
    uint32_t at = 0;
    uint32_t size = 0;
  };
  std::vector<Encoded> encoded;
  std::vector<std::unique_ptr<vMemStream>> parts;
  vLongSet kept;               // the stored documents it keeps
  vLongSet covered;            // applyUpdate: the documents the stream covers
  vsWord incoming;             // applyUpdate
  uint32_t otherDelivered = 0; // update
  vsWord otherWord;            // update

  vLongSet postings; // the stored postings of the word at hand
  bool readFailed = false;

  vTempFileStream newDict;
  vTempFileStream newMask;
  vSetPacker packer;
  uint32_t letters[256];
  uint32_t written = 0;
  // The new dictionary's records, for the index's look-up table.
  std::vector<uint32_t> offsets;
  std::vector<char> texts;
  std::vector<uint32_t> postingsAt;
  std::vector<uint32_t> times;
};

int32_t vsWordIndex::runPass(PassKind kind, vLongSet* reindexed, vStream* stream,
                             vsWordIndex* other) {
  clearError();
  if (!dictName) return check(false, erIndexFile, "", 0) ? 1 : 0;
  finishPendingSwap();
  if (!isError() && refusal.isError())
    setError(refusal.getCode(), refusal.getText(), refusal.getValue());
  // A combined word list has no postings of its own to merge with: its
  // offsets would be read in the wrong file.
  if (!isError() && foreignPostings && kind != PassKind::update)
    setError(erIndexFile2, getMaskName(), 0);
  if (isError()) return 0;
  if (kind == PassKind::commit) gatherCollected();
  Pass pass(*this, kind, reindexed, stream, other);
  // The pass reads the stored sets in order through the large buffer.
  struct Running {
    bool& flag;
    ~Running() { flag = false; }
  } running{passRunning};
  passRunning = true;
  if (!pass.filesOpen()) {
    copyError(pass.newDict.isOpen() ? pass.newMask : pass.newDict);
    if (!isError()) setError(erFileOpen, getDictionaryName());
    return 0;
  }
  pass.writeHeaders();
  pass.openStored();
  if (kind == PassKind::commit) pass.encodeCollected(commitThreads());
  int32_t total = 0;
  if (!pass.openOther(total)) return isError() ? 0 : 1;
  if (isError() && kind == PassKind::applyUpdate) return 0;

  pass.reserve(total);
  progressBegin(total);
  pass.merge();
  progressEnd();

  // The collected table is consumed whatever happened.
  if (kind == PassKind::commit) forgetCollected();
  if (dictFile) copyError(*dictFile);
  if (maskFile) copyError(*maskFile);
  copyError(pass.newDict);
  copyError(pass.newMask);
  closeFiles();
  if (beforeSwap) beforeSwap();
  if (!isError()) pass.commitFiles();
  // The temporary files that were not committed are deleted with the pass.
  pass.newDict.close();
  pass.newMask.close();
  reopenStreams();
  return isError() ? 0 : 1;
}

int32_t vsWordIndex::commit(vLongSet* reindexed) {
  return runPass(PassKind::commit, reindexed, nullptr, nullptr);
}

int32_t vsWordIndex::commitAfter(vsWordIndex& first, vLongSet* reindexed) {
  std::unique_ptr<vLongSet> copy;
  if (reindexed) {
    reindexed->toBitmap();
    copy = std::make_unique<vLongSet>(*reindexed);
  }
  vProgressSink* const firstSink = first.sink;
  first.sink = nullptr;
  // In one folder, first's swap leaves the folder's sync to this one's: the
  // sync at the end of this swap makes both durable, in the order made.
  first.leaveFolderSync =
      dictName && first.dictName && folderOf(first.dictName) == folderOf(dictName);
  first.folderUnsynced = false;
  std::thread helper;
  try {
    helper = std::thread([&first, &copy] { first.commit(copy.get()); });
  } catch (const std::system_error&) {
    first.leaveFolderSync = false;
    first.sink = firstSink;
    first.commit(reindexed);
    return runPass(PassKind::commit, reindexed, nullptr, nullptr);
  }
  const auto join = [&] {
    if (helper.joinable()) helper.join();
  };
  beforeSwap = join;
  folderUnsynced = false;
  const int32_t done = runPass(PassKind::commit, reindexed, nullptr, nullptr);
  beforeSwap = nullptr;
  join();
  first.sink = firstSink;
  first.leaveFolderSync = false;
  // This pass synced the folder only when its own swap went through.
  if (first.folderUnsynced && (!done || leaveFolderSync) && !vSyncFolderOf(first.dictName))
    first.check(false, erFileWrite, folderOf(first.dictName).c_str(), errno);
  first.folderUnsynced = false;
  return done;
}

int32_t vsWordIndex::applyUpdate(vStream* stream) {
  if (!stream) return check(false, erIndexUpdateFile, nullptr, 0) ? 1 : 0;
  return runPass(PassKind::applyUpdate, nullptr, stream, nullptr);
}

int32_t vsWordIndex::update(vsWordIndex* other, vProgressSink* progress) {
  sink = progress;
  if (!other) return 0;
  return runPass(PassKind::update, nullptr, nullptr, other);
}

int32_t vsWordIndex::erase() {
  closeFiles();
  clearLookup();
  refusal.clearError();
  damage.clearError();
  foreignPostings = false;
  if (dictName) {
    std::remove(pendingName(dictName).c_str());
    std::remove(pendingName(maskName).c_str());
    std::remove(dictName);
    std::remove(maskName);
  }
  reset(1);
  std::memset(letterTable, 0, sizeof letterTable);
  return 1;
}

int32_t vsWordIndex::exportUpdate(vStream* stream, uint32_t since, vLongSet* documents) {
  clearError();
  if (!stream || !documents) return check(false, erIndexUpdateFile, nullptr, 0) ? 1 : 0;
  progressBegin(int32_t(wordCount + 1));
  documents->put(stream);
  int32_t exported = 0;
  vsWord entry;
  if (loaded) {
    for (int32_t more = firstWord(&entry); more && !isError(); more = readNext(&entry)) {
      if (!progressStep()) break;
      if (entry.getTimeStamp() < since) continue;
      ++exported;
      if (!entry.isEmpty()) {
        const int32_t here = dictFile->getPosition();
        auto* set = new vLongSet(64, 64);
        entry.setPostings(set);
        if (!readPostings(&entry, set, nullptr)) break;
        intersectSetOrdered(*set, *documents);
        dictFile->seek(here, 0);
      }
      if (!entry.put(stream)) break;
    }
  }
  if (!isError()) {
    vsWord end;
    const char mark[2] = {char(vsWordEndMark), 0};
    end.setText(mark);
    end.setTimeStamp(0);
    end.put(stream);
  }
  progressEnd();
  copyError(*stream);
  if (sink) {
    vString text;
    text.format(vToCp1251("Отгружено %d слов для %d документов").c_str(), int(exported),
                int(documents->getCount()));
    sink->text(this, text.c_str(), PROGRESS_TEXT_LOG_LIST | PROGRESS_TEXT_LOG_FILE);
  }
  return isError() ? 0 : 1;
}
