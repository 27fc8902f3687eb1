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
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/varcstream.h"
#include "foundation/vcodepage.h"
#include "foundation/vfilestream.h"
#include "foundation/vlongset.h"
#include "foundation/vlongsetutil.h"
#include "foundation/vprogress.h"
#include "foundation/vstring.h"
#include "foundation/vsync.h"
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

// The new files and the records written so far.
struct vsWordIndex::Pass {
  explicit Pass(const char* folder)
      : newDict(folder), newMask(folder), packer(new vMemStream(1024, 1024), 2, 4096, 15) {
    std::memset(letters, 0, sizeof letters);
  }

  vMemStream& scratch() { return *static_cast<vMemStream*>(packer.peekPipe()); }

  bool writeHeaders() {
    static const uint8_t zeros[1024] = {};
    return newMask.writeInt(maskMagic) && newMask.writeInt(0) && newMask.writeInt(0) &&
           newDict.writeInt(dictMagic) && newDict.write(zeros, sizeof zeros);
  }

  // Posting set: its transfer form (foundation/vlongsetutil.h).
  bool putSetPacked(vLongSet& set) { return ::putSetPacked(set, &newMask, &packer, &scratch()); }

  // Writes the record of word. With set non-empty the set is stored first
  // and the record names it; with copySize > 0 the stored bytes at
  // copyFrom in oldMask are copied; otherwise the word is removed (offset 0)
  // unless keepOffset.
  bool emit(vsWord& word, vLongSet* set, vFileStream* oldMask = nullptr, int32_t copyFrom = 0,
            int32_t copySize = 0, bool keepOffset = false) {
    if (written % 100 == 0) vYield();
    const uint8_t b = uint8_t(word.getText()[0]);
    if (!letters[b]) letters[b] = uint32_t(newDict.getPosition());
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
    if (!word.writeRecord(&newDict)) return false;
    ++written;
    return true;
  }

  vTempFileStream newDict;
  vTempFileStream newMask;
  vDeflateStream packer; // owns the scratch memory stream
  uint32_t letters[256];
  uint32_t written = 0;
};

namespace {

std::string folderOf(const char* path) {
  std::string s(path ? path : "");
  const size_t slash = s.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : s.substr(0, slash);
}

} // namespace

int32_t vsWordIndex::runPass(PassKind kind, vLongSet* reindexed, vStream* stream,
                             vsWordIndex* other) {
  clearError();
  if (!dictName) return check(false, erIndexFile, "", 0) ? 1 : 0;
  Pass pass(folderOf(dictName).c_str());
  if (!pass.newDict.isOpen() || !pass.newMask.isOpen()) {
    copyError(pass.newDict.isOpen() ? pass.newMask : pass.newDict);
    if (!isError()) setError(erFileOpen, getDictionaryName());
    return 0;
  }
  pass.writeHeaders();

  // The stored input: this index's dictionary, removed words included.
  vsWord stored;
  bool storedDone = true;
  uint32_t delivered = 0;
  if (loaded && wordCount > 0) {
    if (firstWord(&stored)) {
      storedDone = false;
      delivered = 1;
    } else {
      check(false, erIndexFile, getDictionaryName(), 0);
    }
  }
  auto advanceStored = [&]() {
    if (delivered >= wordCount) {
      storedDone = true;
      return;
    }
    if (!readNext(&stored)) {
      storedDone = true;
      check(false, erIndexFile, getDictionaryName(), int32_t(delivered));
      return;
    }
    ++delivered;
    progressStep();
  };

  // The second input.
  int32_t tableIndex = 0;   // commit: the collected table
  vLongSet covered(64, 64); // applyUpdate
  vsWord incoming;          // applyUpdate
  bool otherDone = true;
  uint32_t otherDelivered = 0; // update
  vsWord otherWord;            // update
  auto currentOther = [&]() -> vsWord* {
    if (kind == PassKind::commit) return wordAt(tableIndex);
    if (kind == PassKind::applyUpdate) return &incoming;
    return &otherWord;
  };
  auto readIncoming = [&]() {
    const int32_t before = stream->getPosition();
    if (incoming.get(stream)) {
      if (incoming.getLength() == 1 && uint8_t(incoming.getText()[0]) == vsWordEndMark)
        otherDone = true;
      return;
    }
    const bool atEnd = stream->isEndOfFile() && stream->getPosition() == before;
    stream->clearError();
    otherDone = true;
    if (!atEnd) check(false, erIndexUpdateFile, nullptr, 0);
  };
  auto advanceOther = [&]() {
    if (kind == PassKind::commit) {
      deleteItem(at(tableIndex));
      at(tableIndex) = nullptr;
      ++tableIndex;
      otherDone = tableIndex >= getCount();
      progressStep();
    } else if (kind == PassKind::applyUpdate) {
      readIncoming();
    } else {
      if (otherDelivered >= other->wordCount) {
        otherDone = true;
        return;
      }
      if (!other->readNext(&otherWord)) {
        otherDone = true;
        check(false, erIndexFile, other->getDictionaryName(), int32_t(otherDelivered));
        return;
      }
      ++otherDelivered;
      progressStep();
    }
  };

  int32_t total = int32_t(loaded ? wordCount : 0);
  if (kind == PassKind::commit) {
    if (reindexed) reindexed->toBitmap();
    otherDone = getCount() == 0;
    total += getCount();
  } else if (kind == PassKind::applyUpdate) {
    if (!covered.get(stream)) {
      stream->clearError();
      check(false, erIndexUpdateFile, nullptr, 0);
    } else {
      otherDone = false;
      readIncoming();
      if (otherDone && !isError()) {
        // An update without entries changes nothing.
        return 1;
      }
    }
    if (isError()) return 0;
  } else {
    if (other->loaded && other->wordCount > 0) {
      if (other->firstWord(&otherWord)) {
        otherDone = false;
        otherDelivered = 1;
      } else {
        check(false, erIndexFile, other->getDictionaryName(), 0);
      }
    }
    total += int32_t(other->loaded ? other->wordCount : 0);
  }
  progressBegin(total);

  vLongSet postings(64, 64);
  while (!isError() && (!storedDone || !otherDone)) {
    vsWord* second = otherDone ? nullptr : currentOther();
    int order;
    if (storedDone)
      order = 1; // only the second input is left
    else if (otherDone)
      order = -1; // only the stored input is left
    else
      order = compare(stored.getText(), second->getText());
    bool ok = true;
    int32_t size = 0;

    if (kind == PassKind::update) {
      if (order < 0) {
        if (stored.getTimeStamp() > newest) newest = stored.getTimeStamp();
        if (!stored.isEmpty()) ok = pass.emit(stored, nullptr, nullptr, 0, 0, true);
        advanceStored();
      } else {
        if (second->getTimeStamp() > newest) newest = second->getTimeStamp();
        if (order == 0 && stored.getTimeStamp() > newest) newest = stored.getTimeStamp();
        if (!second->isEmpty()) ok = pass.emit(*second, nullptr, nullptr, 0, 0, true);
        if (order == 0) advanceStored();
        advanceOther();
      }
    } else if (order < 0) {
      // Stored word only.
      postings.clear();
      const bool live = !stored.isEmpty();
      if (live && !readPostings(&stored, &postings, &size)) break;
      bool changed = false;
      if (kind == PassKind::commit && live && reindexed) {
        const int32_t before = postings.getCount();
        postings.subtract(*reindexed);
        changed = postings.getCount() != before;
        if (changed) stored.setTimeStamp(newest);
      }
      if (postings.getCount() == 0) {
        if (kind == PassKind::commit) stored.setTimeStamp(newest);
        ok = pass.emit(stored, nullptr);
      } else if (changed) {
        ok = pass.emit(stored, &postings);
      } else {
        ok = pass.emit(stored, nullptr, maskFile, stored.getOffset(), size);
      }
      advanceStored();
    } else if (kind == PassKind::commit) {
      vsWord& entry = *second;
      if (order == 0 && !stored.isEmpty()) {
        postings.clear();
        if (!readPostings(&stored, &postings, nullptr)) break;
        vLongSet kept(postings);
        if (reindexed) kept.subtract(*reindexed);
        if (!entry.getPostings()) entry.setPostings(new vLongSet(64, 64));
        entry.getPostings()->unite(kept);
        if (sameMembers(*entry.getPostings(), postings)) entry.setTimeStamp(stored.getTimeStamp());
      }
      ok = pass.emit(entry, entry.getPostings());
      if (order == 0) advanceStored();
      advanceOther();
    } else {
      // applyUpdate: the stream's word, alone or over the stored one.
      vsWord& entry = *second;
      if (entry.getTimeStamp() > newest) newest = entry.getTimeStamp();
      vLongSet* toStore = entry.getPostings();
      if (order == 0 && toStore && isRestricted(*toStore) && !stored.isEmpty()) {
        postings.clear();
        if (!readPostings(&stored, &postings, nullptr)) break;
        mergeSetFiltered(postings, toStore, covered);
        toStore = &postings;
      } else if (toStore && isRestricted(*toStore)) {
        makeAscending(*toStore);
      }
      ok = pass.emit(entry, toStore);
      if (order == 0) advanceStored();
      advanceOther();
    }
    if (!ok) {
      if (!copyError(pass.newDict)) break;
      if (!copyError(pass.newMask)) break;
      if (!copyError(*maskFile)) break;
      check(false, erFileWrite, pass.newDict.getName().c_str(), 0);
      break;
    }
    if (pass.written % 10 == 0 && pass.written > 0 && !progressCount(int32_t(pass.written))) break;
  }
  progressEnd();

  if (kind == PassKind::commit) {
    // The collected table is consumed whatever happened.
    for (int32_t i = 0; i < getCount(); ++i) {
      deleteItem(at(i));
      at(i) = nullptr;
    }
    setCount(0);
  }
  if (dictFile) copyError(*dictFile);
  if (maskFile) copyError(*maskFile);
  copyError(pass.newDict);
  copyError(pass.newMask);
  closeFiles();

  if (!isError()) {
    bool ok = pass.newMask.seek(4, 0) == 4 && pass.newMask.writeInt(newest) &&
              pass.newMask.writeInt(pass.written) && pass.newDict.seek(4, 0) == 4 &&
              pass.newDict.write(pass.letters, sizeof pass.letters);
    if (!ok) {
      copyError(pass.newDict);
      copyError(pass.newMask);
    } else if (!pass.newDict.commit(dictName) || !pass.newMask.commit(maskName)) {
      setError(erIndexRename, pass.newDict.getName().c_str());
    } else {
      std::memcpy(letterTable, pass.letters, sizeof letterTable);
      wordCount = pass.written;
      reset(kind == PassKind::commit || pass.written > 0 ? 0 : 1);
      if (kind != PassKind::commit && pass.written == 0)
        std::memset(letterTable, 0, sizeof letterTable);
    }
  }
  // The temporary files that were not committed are deleted with the pass.
  pass.newDict.close();
  pass.newMask.close();
  reopenStreams();
  return isError() ? 0 : 1;
}

int32_t vsWordIndex::commit(vLongSet* reindexed) {
  return runPass(PassKind::commit, reindexed, nullptr, nullptr);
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
  if (dictName) std::remove(dictName);
  if (maskName) std::remove(maskName);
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
