// The texts index of a module (kind 4, "indextxt"): a word index that, while
// documents are indexed, also works out each document's keywords. The
// keywords go into the document's card (section [Keywords], each word with
// its weight) and into a second word index of the module, the keyword
// dictionary ("keywords.dct"/"keywords.msk" beside the texts index), which is
// committed, exported and updated together with the texts index.
//
// Module storage makes this index for every module it opens once the search
// library is linked (vsInstallTextIndex); the word pass of module indexing
// calls indexDocumentExtras after each document's text, and the word search
// looks keywords up through keywordDocuments.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/varray.h"
#include "foundation/vstring.h"
#include "searchcore/vswordindex.h"
#include "searchcore/vswordtable.h"
#include "storage/vsdocarchive.h"

class vDocSetEx;
class vLongSet;
class vMemStream;
class vsCardSections;

// One keyword of a document: the word (upper case, normal form, CP1251) and
// its weight, the word's share of the document's words in thousandths.
struct vsKeyword {
  std::string text;
  int32_t weight = 0;
};
// A document's keywords, largest weight first.
using vsKeywordList = std::vector<vsKeyword>;

class vsTzIndex : public vsWordIndex {
 public:
  // The index over "<base>.dct"/".msk"; with a base name, the stop words of
  // "ignore.txt" and the keyword dictionary "keywords" of the same folder;
  // with an empty one, both in memory only.
  explicit vsTzIndex(const char* baseName);
  ~vsTzIndex() override;

  // Counts the word for the current document's keywords as well.
  int32_t addWord(char* word, uint32_t documentNumber, uint32_t time) override;
  // Both apply to the keyword dictionary too.
  void exclude(const char* text) override;
  void setSeparators(const char* text) override;

  // Each runs on this index and, when that succeeded, on the keyword
  // dictionary (an update stream of a texts index is two streams in a row).
  // An error of the keyword dictionary stays on the keyword dictionary.
  int32_t applyUpdate(vStream* stream) override;
  int32_t exportUpdate(vStream* stream, uint32_t since, vLongSet* documents) override;
  int32_t erase() override;
  // The keyword dictionary's damage counts as this index's.
  bool reportDamage(vStatus& sink) const override;
  bool checkPostings() override;
  int32_t commit(vLongSet* reindexed) override;
  // The keyword step of the document whose text was just added. A changed
  // card waits with the others of the pass and is written in a batch, at
  // the latest by the next commit (before anything of the index moves).
  int32_t indexDocumentExtras(uint32_t document, vsDocArchive* cardArchive, char* buffer) override;
  void dropCollected() override;
  // Cards of the expected documents are read in batches as the pass reaches them.
  void expectDocuments(const std::vector<uint32_t>& numbers, vsDocArchive* cardArchive) override;
  // The word listing of the keyword dictionary.
  int32_t dumpSecondary(vStream* stream) override;

  // The keyword step: the words the document offered since the last step
  // (normal forms, stop words dropped), its name's words weighing 50 each,
  // the words of `text` (may be null) 25 each, shorter words taking the
  // counts of longer ones that contain them; the words met more than once
  // whose weight is at least 4 become the card's [Keywords] section and
  // enter the keyword dictionary. Without a card only the counters are
  // reset. The card is written back at once. 1, or 0 when the card could
  // not be read or written back.
  int32_t buildKeywords(uint32_t document, vsDocArchive* cardArchive, const char* text);
  // Writes the cards the keyword steps of the pass left waiting; 1, or 0
  // (logged) when the archive refused them.
  int32_t flushCards();
  // The keywords stored in the document's card: the 25 of largest weight,
  // largest first. Empty when there is no card or no section.
  vsKeywordList buildKeywordIndex(uint32_t document, vsDocArchive* cardArchive);
  // The documents that have the word as a keyword, without `exclude` (0:
  // none); the caller owns the set, which is never null.
  vLongSet* keywordDocuments(const char* word, uint32_t exclude);
  // Documents ranked by the keywords they share with the list (weights of
  // the list); excluded documents (may be null) never rank.
  vDocSetEx* keywordDocSet(int32_t moduleId, uint32_t exclude, const vsKeywordList& list,
                           const vLongSet* excluded, int32_t count, int32_t minRelevance);

  vsWordIndex* getKeywords() { return keywords.get(); }
  bool isStopWord(const char* word);
  int32_t getWordTotal() const { return own.wordTotal; }

  // ---- a pass on several threads
  // A pass hands its documents over one by one, each one's text written
  // into nextText() (ending with a zero). Splitting the text, counting its
  // words and their normal forms, choosing the keywords and editing the
  // card run on `threads` threads (the pass's own among them); the
  // documents enter the index, the keyword dictionary and the card archive
  // in the order they were handed over, so every file is the same as after
  // addText and indexDocumentExtras one document after another. After each
  // document enters, `entered` is called on the pass's thread with its
  // number (the pass commits there when the table is full); once it
  // answers false no later document enters and handOver refuses. The cards
  // are read through expectDocuments' read-ahead, so a pass calls that
  // first. Nothing else may be asked of the index until endThreaded.
  using Entered = std::function<bool(uint32_t document)>;
  void beginThreaded(vsDocArchive* cardArchive, int32_t threads, Entered entered);
  // The stream for the next document's text, empty and at its start.
  vMemStream& nextText();
  // Hands over the document whose text is in nextText(); without its text
  // (it could not be read) the document only enters. False once refused.
  bool handOver(uint32_t document, uint32_t time, bool hasText);
  // Enters every document handed over (none after a refusal) and ends the
  // threads; false when a document was refused.
  bool endThreaded();
  // The threads of a pass: VLAW_INDEX_THREADS when it is set (1: the
  // pass's own thread only), else the cores the process may run on (its
  // affinity mask), at most 6.
  static int32_t passThreads();

 private:
  // A normal form met by the keyword step, with whether it is a stop word;
  // eight bytes, so that it fits beside its word in the memo's entry.
  struct Form {
    uint32_t text; // its offset in its table's texts, where a zero follows it
    uint32_t length : 30;
    uint32_t stop : 1;
    uint32_t shared : 1; // in the pass's shared forms, else in the thread's own
  };
  // The normal forms met by the threads of a pass, one table for all of them,
  // so that each word's form is worked out once in the pass rather than once
  // per thread, and the threads' look-ups share one table's cache lines.
  // Its room is fixed when it is made and it is never emptied: a thread
  // reads it without a lock, an entry is published by one compare-exchange
  // of its slot (its key, form and text written before), and two threads
  // entering the same word at once agree on the first slot's entry. Its
  // slots are twice the words expected, its room three quarters of them
  // (the expected words are a guess); once that is used up a thread keeps
  // further forms in its own memo.
  class SharedForms {
   public:
    explicit SharedForms(size_t words);
    // A thread's share of the room: entries and text bytes it took a block
    // at a time (so that the threads seldom touch the same counters), not
    // used yet.
    struct Taken {
      size_t entry = 0, entryEnd = 0;
      size_t text = 0, textEnd = 0;
    };
    // The word's form, or null when it was never entered (hash: the key's).
    const Form* find(const vsWordKey& key, uint64_t hash) const;
    // Enters the word with the text of its form (the first length bytes of
    // text, which a zero follows) in room the thread took; the form entered
    // first when another thread was quicker. Null when the table has no
    // room left.
    const Form* enter(const vsWordKey& key, uint64_t hash, const char* text, size_t length,
                      bool stop, Taken& taken);
    const char* allTexts() const { return texts.get(); }
    // As vsWordTable's: look-ups of many keys in a row, fetched ahead.
    template <class KeyOf, class Visit>
    void visitAhead(size_t n, KeyOf key, Visit visit) const {
      vsVisitAhead(
          n, [&](size_t i) { return key(i).hash(); }, [&](uint64_t h) { prefetchSlot(h); },
          [&](uint64_t h) { prefetchEntry(h); }, visit);
    }

   private:
    // Made without a value: the room is allocated whole when the table is
    // made and an entry's bytes are first written when a word enters it
    // (zeroing the room up front cost a pass more than the entries it used).
    struct Entry {
      union {
        vsWordKey key;
      };
      Form form;
      Entry() {}
    };
    // A slot: 0 while empty, else the upper half of the key's hash (never 0)
    // and the entry's number.
    static uint32_t tagOf(uint64_t hash) { return uint32_t(hash >> 32) | 1u; }
    void prefetchSlot(uint64_t hash) const;
    void prefetchEntry(uint64_t hash) const;

    const size_t mask;     // slots - 1
    const size_t room;     // entries
    const size_t textRoom; // bytes of texts
    std::unique_ptr<std::atomic<uint64_t>[]> slots;
    std::unique_ptr<Entry[]> entries;
    std::unique_ptr<char[]> texts;
    std::atomic<size_t> entriesUsed{0};
    std::atomic<size_t> textsUsed{0};
  };
  // A form of the document's keyword table and its count, with the form's
  // first 8 bytes (zeros after a shorter text) as a number of the same
  // order: texts are compared by it first, by their bytes only where it is
  // the same.
  struct Counted {
    Form form;
    int32_t count;
    uint64_t order;
  };
  // A line of the [Keywords] section being made.
  struct KeywordLine {
    const char* key;
    int32_t value;
  };
  // The tables of one document's keyword step and the normal forms met so
  // far. The index has its own for steps on the calling thread; each thread
  // of a threaded pass has one, so the steps of several documents never
  // share a table, apart from the pass's normal forms (SharedForms).
  struct Tables {
    // The current document's words with their counts, and how many words
    // it offered.
    vsWordTable<int32_t> documentWords;
    int32_t wordTotal = 0;
    // Normal forms already asked of the morphology (the same words come
    // back in document after document): each word's form, whose text is
    // in formTexts.
    vsWordTable<Form> normalForms;
    std::string formTexts;
    // The forms shared by the threads of the pass the tables serve (null:
    // none), looked up before normalForms.
    SharedForms* shared = nullptr;
    SharedForms::Taken sharedRoom;
    // Where the texts of forms lie, by their `shared`: formTexts' bytes
    // (again after each change of formTexts) and the shared forms' texts.
    const char* texts[2] = {nullptr, nullptr};
    // The morphology's answer, kept for its room.
    vString normal;
    // Kept between steps for their room.
    std::vector<Counted> counted;
    std::vector<KeywordLine> keywordLines;
    // Keys that had to be changed to stand on a line (CR, LF).
    std::vector<std::unique_ptr<std::string>> changedKeys;
    std::string section;
    std::string words; // a text being split by addWeightedWords

    const char* textOf(Form form) const { return texts[form.shared] + form.text; }
    std::string_view formText(Form form) const {
      return std::string_view(textOf(form), form.length);
    }
    // The text order of two counted forms (unsigned bytes, as std::string
    // compares them), and whether their texts are the same.
    bool textBefore(const Counted& a, const Counted& b) const {
      return a.order != b.order ? a.order < b.order : formText(a.form) < formText(b.form);
    }
    bool sameText(const Counted& a, const Counted& b) const {
      return a.order == b.order && formText(a.form) == formText(b.form);
    }
    Counted countedOf(Form form, int32_t count) const {
      uint64_t first = 0;
      std::memcpy(&first, textOf(form), std::min<size_t>(form.length, sizeof first));
      if constexpr (std::endian::native == std::endian::little) first = __builtin_bswap64(first);
      return Counted{form, count, first};
    }
  };
  // What a document's keyword step gives: its keywords for the keyword
  // dictionary, in the order they enter it, and the card to write back
  // (null when it stays as it is); ok false when the card could not be made.
  struct StepResult {
    std::vector<vsWordKey> keywords;
    std::unique_ptr<vMemStream> card;
    bool ok = true;
    // The card compressed as the archive stores it, when a thread of a
    // threaded pass did it (null: the archive compresses it).
    std::unique_ptr<vsDocArchive::PackedDocument> packed;
  };
  // The compression level of the cards written back: 0, zlib's stored
  // form, which every reader of the archive inflates as it does any other
  // record. Deflating a card of a few hundred bytes costs several times the
  // rest of its keyword step (building the code tables and clearing the
  // 128 KB hash table dominate at every level from 1 up), for a third or so
  // of a small card's bytes; a card saved from an editor is compressed again.
  static constexpr int cardLevel = 0;
  // A document of a threaded pass (see vstzindexpass.cpp).
  struct Job;
  class Threads;

  void loadStopWords(const char* folder);
  // The word's first normal form (the word itself when it has none); the
  // word ends with a zero at length. Form texts hold until trimForms.
  Form normalForm(Tables& t, const char* word, size_t length);
  // The same for the word of the key (the key's own text when it is made),
  // whose hash is known.
  Form normalForm(Tables& t, const vsWordKey& key, uint64_t hash);
  // All: the key's form, worked out from the word (its length: 0 when it
  // ends with a zero) when it is not in the memo.
  Form normalForm(Tables& t, const vsWordKey& key, uint64_t hash, const char* word, size_t length);
  Form addForm(Tables& t, const char* text, size_t length);
  // The distinct words a pass over the expected documents is likely to
  // meet.
  size_t expectedWords() const;
  // Starts the normal forms again once the memo is full; only between
  // keyword steps, while no table refers to them.
  void trimForms(Tables& t);
  // Splits the writable text and counts its accepted words into t as
  // addWord does; each word once in `distinct`, in the order first met.
  void countWords(Tables& t, char* text, std::vector<vsWordKey>& distinct);
  // The document's words as (form, count), in text order, stop words dropped.
  void countDocumentWords(Tables& t);
  void addCounted(Tables& t, Form form, int32_t count, bool countNew);
  void addWeightedWords(Tables& t, const char* text, int32_t weight);
  // The [Keywords] lines for the counted table: "$Count$" and the keywords,
  // in the card's key order; each keyword goes to `keys` as well.
  void makeKeywordLines(Tables& t, std::vector<vsWordKey>& keys);
  void addKeywordLine(Tables& t, const char* key, int32_t value);
  static void resetDocument(Tables& t);
  // The keyword step of the words counted in t over the card's stored
  // bytes, apart from the index's files: only the index's settings are
  // read, so steps of several documents may run at once on their own tables.
  void editCard(Tables& t, const std::string& stored, const char* text, StepResult& result);
  // The keywords of a step enter the keyword dictionary.
  void addKeywords(const StepResult& result, uint32_t document, uint32_t time);
  int32_t keywordStep(uint32_t document, vsDocArchive* cardArchive, const char* text, bool defer);
  void dropPendingCards();
  // The stored bytes of the document's card: read ahead with the next
  // expected documents when it is one of them, else read alone; false when
  // there is none.
  // With archiveLock, the archive is read under it.
  bool takeCard(uint32_t document, vsDocArchive* cardArchive, std::string& bytes,
                std::mutex* archiveLock = nullptr);
  // The stored bytes of the document's card, read alone; false when it has
  // none or it cannot be read.
  static bool readStoredCard(vsDocArchive& cards, uint32_t document, std::string& bytes);
  int32_t queueCard(uint32_t document, vsDocArchive* cardArchive, std::unique_ptr<vMemStream> card);
  // Reads the cards of the expected documents from `first` on, a batch of
  // them, into the read-ahead.
  void readAheadFrom(size_t first, vsDocArchive* cardArchive);
  // The stored cards of the expected documents [first, end) into `into`, by
  // document; those without a card or not readable are left out.
  void readExpectedCards(vsDocArchive& cards, size_t first, size_t end,
                         std::unordered_map<uint32_t, std::string>& into) const;
  // The next batch, once half the cards read ahead are taken, when nobody
  // holds the archive (a threaded pass writes its cards meanwhile).
  void readAheadWhileFree(vsDocArchive* cardArchive, std::mutex& archiveLock);
  // The card waits with the others; true when they should be written now.
  bool keepCard(uint32_t document, vsDocArchive* cardArchive, std::unique_ptr<vMemStream> card,
                std::unique_ptr<vsDocArchive::PackedDocument> packed = nullptr);
  // The work of a threaded pass's document, on any of its threads.
  void workOut(Tables& t, Job& job);
  // The document's words enter the index, on the pass's thread.
  void enterWords(Job& job);
  // Then its keywords enter the keyword dictionary and its card waits,
  // document after document on one thread; the archive is written under
  // archiveLock (may be null).
  void finishDocument(Job& job, vsDocArchive* cardArchive, std::mutex* archiveLock);
  // Waits until every document entered is finished (on the pass's thread).
  void finishEntered();

  vSortedStringArray stopWords{16, 64};
  // The keyword dictionary (a KeywordDictionary, see vstzindex.cpp).
  class KeywordDictionary;
  std::unique_ptr<vsWordIndex> keywords;
  KeywordDictionary& keywordDictionary();
  Tables own;
  // Cards of the pass waiting to be written, in the order of their steps,
  // and the archive they go to.
  struct PendingCard {
    uint32_t document;
    std::unique_ptr<vMemStream> bytes;
    std::unique_ptr<vsDocArchive::PackedDocument> packed; // may be null
  };
  std::vector<PendingCard> pendingCards;
  std::unordered_set<uint32_t> pendingDocuments;
  size_t pendingBytes = 0;
  vsDocArchive* pendingArchive = nullptr;
  // The documents the pass expects, the next one not yet read ahead, and the
  // cards read ahead (stored bytes) with the archive they came from.
  std::vector<uint32_t> expected;
  size_t expectedNext = 0;
  std::unordered_map<uint32_t, std::string> readAhead;
  vsDocArchive* readAheadArchive = nullptr;
  // The threaded pass running, if any (ended where Threads is defined).
  struct EndThreads {
    void operator()(Threads* threads) const;
  };
  std::unique_ptr<Threads, EndThreads> threaded;
  // A pass that ended is taken down on a thread of its own (its threads
  // joined, its memory given back) while the caller goes on to the commit;
  // joined before the next pass and by the destructor.
  std::thread retiring;
  void retire();
  void joinRetiring();
};

// Makes module storage open every module's texts index as a vsTzIndex.
// Idempotent; the search session does it when it is made.
void vsInstallTextIndex();
