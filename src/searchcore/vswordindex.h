// A module's full-text word index: the word dictionary file, the mask file of
// posting sets, the words collected in memory while documents are indexed,
// and the passes that rewrite both files.
//
// Every module keeps two: the names index (kind 3, "indexhdr.dct") and the
// texts index (kind 4, "indextxt"). Search only reads them (findPattern,
// nextMatch, findWordLike, documentsOf); indexing collects words with addText
// and merges them in with commit; updates travel as index update streams
// (exportUpdate, applyUpdate). The object has no lock of its own: its owner
// serialises every call (look-ups move the shared file position).
#pragma once

#include <cstdint>
#include <functional>
#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include "foundation/vstatus.h"
#include "searchcore/vsword.h"
#include "searchcore/vswordtable.h"
#include "searchcore/vswordtokenizer.h"

class vFileStream;
class vLongSet;
class vProgressSink;
class vsDocArchive;
class vStream;
class vString;

// The stem of an upper-case Russian word for prefix look-ups: a new text
// (vAlloc'ed, the caller frees it with vFree).
char* wordStem(const char* text);

class vsWordIndex : public vStatus {
 public:
  // Dictionary file (extension "dct"), little-endian:
  //   offset 0     u32       magic "SDCT" (0x54434453)
  //   offset 4     256 x u32 letter table: entry b is the file offset of the
  //                          first record whose text begins with byte b, 0: none
  //   offset 1028  ...       records (vsWord::readRecord) in dictionary order,
  //                          no end marker; their number is the mask file's count
  // Mask file (extension "msk"):
  //   offset 0     u32       magic "SMSK" (0x4B534D53)
  //   offset 4     u32       currency: newest document time covered (since 1901)
  //   offset 8     u32       word count: number of dictionary records
  //   offset 12    ...       posting sets at the offsets their records name:
  //                          u8 flag (0 plain, 1 zlib window 15), then the
  //                          vLongSet stored form, plain or inside the zlib stream
  static constexpr uint32_t dictMagic = 0x54434453;
  static constexpr uint32_t maskMagic = 0x4B534D53;
  static constexpr int32_t dictHeaderSize = 1028;
  static constexpr int32_t maskHeaderSize = 12;

  // Opens "<base>.dct" and "<base>.msk" (an extension of the base name is
  // replaced); an empty name gives a table without files. The index is
  // loaded when both magics are right and the word count is not 0.
  explicit vsWordIndex(const char* baseName);
  ~vsWordIndex() override;

  // Dictionary order: unsigned bytes, first byte first, then the whole text.
  static int compare(const void* a, const void* b);

  // ---- word collection
  // Splits the writable buffer and collects each accepted word for the
  // document; newest = max(newest, time); lastTextTime = time. Returns 1.
  int32_t addText(char* text, uint32_t time, uint32_t documentNumber);
  // Collects one occurrence (trimmed, at least minWordLen, cut to 23).
  // Non-zero to go on.
  virtual int32_t addWord(char* word, uint32_t documentNumber, uint32_t time);
  // Each character of text found in the separator list becomes part of words.
  virtual void exclude(const char* text);
  // The separator list becomes text (at most 255 characters).
  virtual void setSeparators(const char* text);

  // ---- rewrite passes (each rewrites both files through temporary files in
  // the index's folder; a failure leaves the old files and the error here)
  virtual int32_t applyUpdate(vStream* stream);
  virtual int32_t exportUpdate(vStream* stream, uint32_t since, vLongSet* documents);
  // Closes and deletes both files; the index is empty and not loaded.
  virtual int32_t erase();
  virtual int32_t commit(vLongSet* reindexed);
  // The commits of first and then of this index (this one as
  // vsWordIndex::commit), with first's on a thread of its own while this
  // one merges: this index's new files go in only once first's commit has
  // ended, so the files, and the order in which they replace the old ones,
  // are those of the two commits one after the other. first reads a copy
  // of reindexed and reports to no progress sink meanwhile. When both
  // indexes live in one folder, this swap's folder sync makes first's
  // renames durable too (first's swap syncs nothing of the folder; should
  // this pass fail, the folder is synced here). Returns this index's
  // result; first keeps its own status.
  int32_t commitAfter(vsWordIndex& first, vLongSet* reindexed);
  // Forgets the words collected since the last commit.
  virtual void dropCollected() { forgetCollected(); }
  // The number of words collected since the last commit.
  int32_t getCount() const { return int32_t(collectedWords.size()); }
  // Whether an indexing pass should commit the collected table now: it holds
  // more than commitWords words and at least about as many (word, document)
  // pairs as the stored mask file holds. Tying the batch to the index's size
  // keeps the number of whole-file rewrites logarithmic in the documents, so
  // initial indexing does not grow quadratically; the table's memory stays
  // within the size of the index itself.
  static constexpr int32_t commitWords = 70000;
  bool tableFull() const {
    return getCount() > commitWords && int64_t(collectedPairs) * 4 >= int64_t(maskSize);
  }
  // Per-document hook of the texts index; nothing here.
  virtual int32_t indexDocumentExtras(uint32_t document, vsDocArchive* cardArchive, char* buffer);
  // The documents an indexing pass is about to index, in its order, and
  // their card archive (the texts index reads their cards ahead); nothing here.
  virtual void expectDocuments(const std::vector<uint32_t>& /*numbers*/,
                               vsDocArchive* /*cardArchive*/) {}
  // Listing of a secondary dictionary; nothing here.
  virtual int32_t dumpSecondary(vStream* stream);
  // The combined word list of this index and other (texts and time stamps).
  // Its records keep the posting offsets of the index each came from, and
  // its own mask file holds the header only: the result is a word list for
  // look-ups by text (an information module's), whose postings cannot be
  // read here. commit and applyUpdate refuse such a list (erIndexFile2 with
  // the mask file's name) until erase; update may combine it further.
  int32_t update(vsWordIndex* other, vProgressSink* sink);
  // Whether the records name posting sets of other indexes' mask files (a
  // combined word list, made by update or found at opening: a mask file of
  // the header alone under a dictionary with words).
  bool holdsForeignPostings() const { return foreignPostings; }

  // ---- look-ups (entries and sets returned belong to the caller)
  // The first live entry at or after the first record that begins with text.
  vsWord* findPattern(const char* text);
  // Reads the following records into entry, skipping removed words; 0 at the end.
  int32_t nextMatch(vsWord* entry);
  // The dictionary word nearest to a query word, or null.
  vsWord* findWordLike(const char* text);
  // The posting set of an entry read from the file; *size receives the bytes
  // it occupies in the mask file (flag byte included).
  int32_t readPostings(vsWord* entry, vLongSet* set, int32_t* size = nullptr);
  // The posting set of an entry for a look-up, as readPostings reads it.
  // Look-ups keep the sets they decode in a cache by their offset in the
  // mask file, the least recently used dropped first beyond
  // postingCacheBytes, so that a word asked again is not read and inflated
  // again; a set larger than a quarter of the bound is not kept. The cache
  // belongs to the open files: it is emptied whenever the files are closed
  // or opened again (every rewrite pass, erase, a reopen) and is not used
  // while a pass runs, so no look-up after a rewrite answers from the old
  // files.
  static constexpr int32_t postingCacheBytes = 4 << 20;
  vLongSet* documentsOf(vsWord* entry, int32_t* size = nullptr);
  // For tests: the sets held by the cache and the look-ups it answered.
  int32_t cachedPostingSets() const;
  uint32_t postingCacheHits() const;
  int32_t firstWord(vsWord* entry);
  int32_t firstLive(vsWord* entry);
  int32_t readNext(vsWord* entry);
  // "%s\t%d" CR LF for each live word: the text and its number of documents.
  int32_t dumpWords(vStream* stream);

  // flag 1: empty table, not loaded, times and count 0; flag 0: empty table,
  // loaded, currency = newest.
  void reset(int32_t flag);
  bool isLoaded() const { return loaded != 0; }
  // Why the index cannot answer look-ups: its files exist but were refused
  // when opened (a file that is not a word dictionary or mask file, one of
  // the pair missing, counts or offsets the files cannot hold, records out
  // of order), or a look-up met a posting set that does not check. The
  // status names the file; code 0 while the index answers. An index whose
  // files are both absent, or that holds no word, is not damaged: it is not
  // loaded and finds nothing. Cleared when the files are opened again.
  const vStatus& getDamage() const { return damage; }
  // Gives the damage to sink unless sink has an error already; true when
  // the index is not damaged. Every search calls it before and after its
  // look-ups, so that a damaged index fails the search instead of
  // answering with fewer or other documents.
  virtual bool reportDamage(vStatus& sink) const;
  // Reads every word's posting set once, as a look-up would, so that damage
  // anywhere in the files is found now rather than by a later search. True
  // when the index is not damaged afterwards (getDamage says why not).
  virtual bool checkPostings();
  // Refuses a combined word list (see update) where the index must hold
  // postings of its own: the look-ups then fail as for a damaged mask file.
  void refuseForeignPostings();
  uint32_t getCurrency() const { return currency; }
  uint32_t getNewest() const { return newest; }
  uint32_t getWordCount() const { return wordCount; }
  uint32_t getLastTextTime() const { return lastTextTime; }
  void setSink(vProgressSink* s) { sink = s; }
  // Raises the newest time seen (written as the currency by the next pass).
  void noteTime(uint32_t time) {
    if (time > newest) newest = time;
  }
  // While held, the passes write `time` as the stored currency instead of
  // the newest time: a commit in the middle of an indexing pass must not
  // make the documents not yet indexed look current after a crash.
  void holdCurrency(bool on, uint32_t time = 0) {
    currencyHeld = on;
    heldCurrency = time;
  }
  void setLatin(int32_t on) { latin = on; }
  int32_t getLatin() const { return latin; }
  void setMinWordLen(int32_t n) { minWordLen = n; }
  int32_t getMinWordLen() const { return minWordLen; }
  const char* getSeparators() const { return separators; }
  // The collected word at index i in dictionary order, with its documents
  // and time stamp as a commit would merge them (null past the end). The
  // entry belongs to the index and holds until more is collected or the
  // table is emptied; made for inspection, not for a pass.
  vsWord* wordAt(int32_t i);
  const char* getDictionaryName() const;
  const char* getMaskName() const;

 protected:
  // The first record that begins with text (removed or live), or null.
  vsWord* findFirst(const char* text);
  // Room in the collected table for about this many words (at most a
  // full table's), so that a pass's table need not grow on the way.
  void expectCollected(size_t words) {
    collectedWords.reserve(std::min(words, size_t(commitWords) + 1));
  }

  int32_t progressBegin(int32_t total);
  int32_t progressStep();
  int32_t progressCount(int32_t count);
  void progressEnd();

  // Opens (again) both files by their names and reads the headers.
  void openFiles();
  // Finishes or undoes the swap of new files that a pass stopped in the
  // middle of (see swapInFiles in the passes).
  void finishPendingSwap();
  // The record offsets and texts of the dictionary in memory, for the
  // binary search of findFirst; false (the index then not loaded, the
  // status naming the file) when a record is damaged or its posting set
  // lies outside the mask file.
  bool readLookup();
  void clearLookup();
  void openProbe();
  // Whether the files can hold `count` words and the letter table points
  // into the records; otherwise the status names the damaged file.
  bool filesHold(uint32_t count);
  void closeFiles();
  // Opens both files again for reading after a pass, keeping the state the
  // pass left (loaded flag, letter table, counts).
  void reopenStreams();

  // The common frame of the three rewriting passes.
  struct Pass;
  enum class PassKind { commit, applyUpdate, update };
  int32_t runPass(PassKind kind, vLongSet* reindexed, vStream* stream, vsWordIndex* other);
  // Called by a pass once its new files are written, before they go in
  // (see commitAfter); null: none.
  std::function<void()> beforeSwap;

  uint32_t currency;
  uint32_t newest;
  vFileStream* dictFile;
  vFileStream* maskFile;
  int32_t loaded;
  vProgressSink* sink;
  uint32_t wordCount;
  int32_t latin;
  uint32_t letterTable[256];
  uint32_t lastTextTime;
  char separators[256];
  int32_t minWordLen;
  // The separators as the tokenizer looks them up, made again whenever
  // they change.
  vsSeparatorTable separatorTable{nullptr};

  char* dictName; // vAlloc'ed full names, null for a table without files
  char* maskName;
  int32_t maskSize;            // bytes of the mask file when it was opened
  uint32_t collectedPairs = 0; // (word, document) pairs collected since the last commit

  // ---- the collected words
  // Each word met since the last commit has an entry in collectedWords: the
  // document it was last met in (a word met again in the same document
  // changes nothing) and the newest time of a document it gained. Which
  // documents those are is one log of (entry, document) pairs in the order
  // they came: collecting a word allocates nothing of its own. A pass
  // groups the log by word once (gatherCollected) and makes each word's
  // posting set from its group.
  struct Collected {
    uint32_t lastDocument = 0;
    uint32_t timeStamp = 0;
  };
  vsWordTable<Collected> collectedWords;
  // The entry numbers of the logged pairs, in the order they came.
  vsNumberLog collectedLog;
  // The log by document: each stretch holds the pairs of one document, up
  // to the next stretch. A pair is logged only when the word gains the
  // document: within a stretch a repeated word stops at lastDocument, and a
  // document met again after others checks its words against the entries
  // its earlier stretches logged (metBefore, sorted).
  struct Stretch {
    uint32_t document;
    uint32_t begin;    // its first pair in collectedLog
    uint32_t previous; // the document's stretch before this one, or noStretch
  };
  static constexpr uint32_t noStretch = 0xFFFFFFFFu;
  std::vector<Stretch> stretches;
  // While documents come in ascending order a new one is met for the first
  // time; lastStretchOf (document -> its latest stretch) is made only once
  // one comes out of order.
  uint32_t highestDocument = 0;
  bool stretchesMapped = false;
  std::unordered_map<uint32_t, uint32_t> lastStretchOf;
  bool revisiting = false;
  std::vector<uint32_t> metBefore;
  uint32_t stretchEnd(uint32_t stretch) const {
    return stretch + 1 < stretches.size() ? stretches[stretch + 1].begin
                                          : uint32_t(collectedLog.size());
  }
  void openStretch(uint32_t documentNumber);
  // Collects one occurrence of a word already trimmed and cut (the key of
  // its text); false when the table cannot take a new word.
  bool collectWord(const vsWordKey& key, uint32_t documentNumber, uint32_t time) {
    return collectWord(key, key.hash(), documentNumber, time);
  }
  // The same for a key whose hash is known.
  bool collectWord(const vsWordKey& key, uint64_t hash, uint32_t documentNumber, uint32_t time);
  // collectWord for each of the keys in turn, their table entries fetched
  // ahead; stops at the first false (its result).
  bool collectWords(const vsWordKey* keys, size_t count, uint32_t documentNumber, uint32_t time);
  // Trims the word and cuts it to 23 bytes in place; its length, 0 when it
  // is shorter than minWordLen (then nothing is collected).
  size_t prepareWord(char*& word) const;
  // The same for a word of `length` bytes (as the tokenizer gave it).
  size_t prepareWord(char*& word, size_t length) const;

  // The collected words in dictionary order (entry numbers) and the logged
  // documents grouped by word in that order, ascending within each word:
  // word i has gatheredDocuments[gatheredBegin[i], gatheredBegin[i + 1]).
  // Valid while gathered is true; collecting more clears it.
  std::vector<uint32_t> gatheredOrder;
  std::vector<uint32_t> gatheredBegin;
  std::unique_ptr<uint32_t[]> gatheredDocuments;
  bool gathered = false;
  void gatherCollected();
  // Word i of the gathered order: its text and time stamp into word (offset
  // -1, no set attached), its documents into set; either may be null. Only
  // reads the table, so threads may call it at once for different sets.
  void gatheredWord(size_t i, vsWord* word, vLongSet* set) const;
  // The text of word i of the gathered order.
  const char* collectedText(size_t i) const;
  // Asks the processor for the table entry of word i of the gathered order.
  void prefetchCollected(size_t i) const { vsPrefetch(collectedText(i)); }
  // The words wordAt hands out, made from the gathered order.
  std::vector<std::unique_ptr<vsWord>> shownWords;
  // The table was emptied: the log, the counts and all made from them go with it.
  void forgetCollected();
  // The files were refused when opened (damaged); the passes keep the
  // refusal instead of writing over them, until erase.
  vStatus refusal;
  // See getDamage: the refusal at opening, or the damage a look-up met.
  vStatus damage;
  void noteDamage(uint32_t code, const char* file, int32_t value);
  bool currencyHeld = false;
  uint32_t heldCurrency = 0;
  // See holdsForeignPostings.
  bool foreignPostings = false;
  // Set by commitAfter on the index it commits first: the pass's swap makes
  // its renames and leaves the folder's sync to the caller, marking
  // folderUnsynced.
  bool leaveFolderSync = false;
  bool folderUnsynced = false;

  // Every record of the dictionary: its file offset, and its text in a slot
  // of sizeof(vsWordStr) bytes, in dictionary order.
  // lookupOffsets has one more entry: the end of the last record.
  std::vector<uint32_t> lookupOffsets;
  std::vector<char> lookupTexts;
  std::vector<uint32_t> lookupPostings; // the records' posting offsets
  std::vector<uint32_t> lookupTimes;    // and time stamps
  const char* lookupText(size_t record) const { return &lookupTexts[record * sizeof(vsWordStr)]; }
  // The first record whose text is not below text in dictionary order (the
  // number of records when there is none).
  size_t lookupLowerBound(const char* text) const;
  // The look-ups' reader of the mask file: a small buffer filled by
  // positioned reads of the mask file's descriptor, so that a look-up costs
  // one read and leaves the file position of the passes alone.
  class MaskReader;
  std::unique_ptr<MaskReader> maskReader;
  // Where the sequential dictionary readers go on after findFirst (the
  // record after the one found), -1: where the file stands. The file is
  // moved there only when one of them reads.
  int32_t dictResume = -1;
  bool passRunning = false;
  // Decoded posting sets of recent look-ups (see postingCacheBytes).
  class PostingCache;
  std::unique_ptr<PostingCache> postingCache;

 public:
  // Test seam: called at each step of the swap of new files (1: the new
  // dictionary is in place under its pending name, 2: the new mask file too,
  // 3: the dictionary has its own name); null: none.
  using SwapHook = void (*)(int32_t step);
  static void setSwapHook(SwapHook hook);
  // The threads a commit encodes the collected words' sets on (the pass's
  // own included); 0: by the cores the process may run on, at most 2. The files are the
  // same on any number.
  static void setCommitThreads(int32_t threads);
  static int32_t commitThreads();
};
