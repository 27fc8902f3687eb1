// The texts index with its keywords.
//
// Keyword section of a card (INI text in the card archive, code page 1251):
//   [Keywords]
//   $Count$=<words the document offered>
//   <word>=<weight>        one line per keyword; weight = count x 1000 / $Count$
// The card's sections keep their lines in key order, so readers rank the
// keywords by weight themselves.
#include "search/vstzindex.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "foundation/vlogger.h"
#include "foundation/vlongset.h"
#include "foundation/vstream.h"
#include "foundation/vstring.h"
#include "searchcore/vmorph.h"
#include "searchcore/vsword.h"
#include "searchcore/vswordtokenizer.h"
#include "searchcore/vweighteddocset.h"
#include "storage/vscardsections.h"
#include "storage/vsdocarchive.h"
#include "storage/vsmodule.h"

namespace {

const char kKeywordSection[] = "Keywords";
const char kCountKey[] = "$Count$";
// Weight of one occurrence of a word of the document's name, and of a word
// of a text given to the keyword step.
constexpr int32_t kNameWeight = 50;
constexpr int32_t kTextWeight = 25;
// Keywords below this many thousandths of the document's words are dropped.
constexpr int32_t kMinWeight = 4;
// Keywords read back from a card.
constexpr size_t kKeywordsRead = 25;
// Normal forms kept before the memo starts again.
constexpr size_t kNormalFormMemo = 200000;
// Cards of a pass kept waiting before they are written as one batch.
constexpr size_t kPendingCards = 4096;
constexpr size_t kPendingBytes = 4 << 20;
// Cards read ahead in one batch.
constexpr size_t kReadAhead = 512;

std::string folderOf(const char* path) {
  std::string s(path ? path : "");
  const size_t slash = s.find_last_of("/\\");
  return slash == std::string::npos ? std::string(".") : s.substr(0, slash);
}

std::string trimmed(const std::string& line) {
  const char* blanks = " \t\r\n";
  const size_t a = line.find_first_not_of(blanks);
  if (a == std::string::npos) return std::string();
  const size_t b = line.find_last_not_of(blanks);
  return line.substr(a, b - a + 1);
}

// The card of the document from the archive, or null when it has none or
// it cannot be read.
std::unique_ptr<vsCardSections> readCard(vsDocArchive& cards, uint32_t document) {
  if (!cards.exists(document)) return nullptr;
  vStatus sink;
  vMemStream stored(1024, 1024);
  if (!cards.get(&stored, document, &sink, vInfinite) || stored.seek(0) != 0) return nullptr;
  return std::unique_ptr<vsCardSections>(vsCardSections::create(&stored));
}

// The lines of a section as one text, to tell whether a section changed.
std::string sectionText(vIniSection* section) {
  std::string text;
  if (!section) return text;
  for (int32_t i = 0; i < section->getCount(); ++i) {
    vIniLine* line = section->line(i);
    text += line->key();
    text += '=';
    text += line->value().c_str();
    text += '\n';
  }
  return text;
}

void sortByWeight(vsKeywordList& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const vsKeyword& a, const vsKeyword& b) { return a.weight > b.weight; });
}

} // namespace

vsTzIndex::vsTzIndex(const char* baseName) : vsWordIndex(baseName) {
  if (baseName && *baseName) {
    const std::string folder = folderOf(baseName);
    loadStopWords(folder.c_str());
    keywords = std::make_unique<vsWordIndex>((folder + "/keywords").c_str());
  } else {
    keywords = std::make_unique<vsWordIndex>("");
  }
}

vsTzIndex::~vsTzIndex() = default;

void vsTzIndex::loadStopWords(const char* folder) {
  std::ifstream in(std::string(folder) + "/ignore.txt", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    const std::string word = trimmed(line);
    if (!word.empty()) stopWords.add(new vString(word.c_str()));
  }
}

bool vsTzIndex::isStopWord(const char* word) {
  return word && stopWords.getCount() > 0 && stopWords.findString(word) != nullptr;
}

// ---------------------------------------------------------------- collection

int32_t vsTzIndex::addWord(char* word, uint32_t documentNumber, uint32_t time) {
  trimWord(word);
  if (!word || int32_t(std::strlen(word)) < minWordLen) return 1;
  if (std::strlen(word) > size_t(vsWordMaxLength)) word[vsWordMaxLength] = 0;
  ++wordTotal;
  if (!vsWordIndex::addWord(word, documentNumber, time)) return 0;
  ++documentWords[word];
  return 1;
}

void vsTzIndex::exclude(const char* text) {
  vsWordIndex::exclude(text);
  if (keywords) keywords->exclude(text);
}

void vsTzIndex::setSeparators(const char* text) {
  vsWordIndex::setSeparators(text);
  if (keywords) keywords->setSeparators(text);
}

void vsTzIndex::dropCollected() {
  vsWordIndex::dropCollected();
  keywords->dropCollected();
  resetDocument();
  // Their documents are indexed again, cards and all.
  dropPendingCards();
}

void vsTzIndex::dropPendingCards() {
  pendingCards.clear();
  pendingDocuments.clear();
  pendingBytes = 0;
  pendingArchive = nullptr;
}

void vsTzIndex::resetDocument() {
  documentWords.clear();
  wordTotal = 0;
}

const std::string& vsTzIndex::normalForm(const std::string& word) {
  auto found = normalForms.find(word);
  if (found != normalForms.end()) return found->second;
  if (normalForms.size() >= kNormalFormMemo) normalForms.clear();
  vString normal;
  std::string form = word;
  if (morphNormalForm(word.c_str(), normal, 1) && !normal.isEmpty()) form = normal.c_str();
  return normalForms.emplace(word, std::move(form)).first->second;
}

// The table is kept in dictionary order (unsigned bytes, as std::string
// compares them).
void vsTzIndex::addCounted(std::vector<Counted>& table, const std::string& word, int32_t count,
                           bool countNew) {
  auto at = std::lower_bound(table.begin(), table.end(), word,
                             [](const Counted& c, const std::string& w) { return c.text < w; });
  if (at != table.end() && at->text == word) {
    at->count += count;
    return;
  }
  table.insert(at, Counted{word, count});
  if (countNew) ++wordTotal;
}

void vsTzIndex::addWeightedWords(std::vector<Counted>& table, const char* text, int32_t weight) {
  if (!text || !*text) return;
  // Angle brackets of a name are no markup.
  std::string buffer(text);
  std::replace(buffer.begin(), buffer.end(), '<', ' ');
  std::replace(buffer.begin(), buffer.end(), '>', ' ');
  vsWordTokenizer tokenizer(buffer.data(), latin, minWordLen, separators);
  while (char* word = tokenizer.nextWord()) {
    std::string form = normalForm(word);
    if (form.size() > size_t(vsWordMaxLength)) form.resize(vsWordMaxLength);
    if (int32_t(form.size()) < minWordLen || isStopWord(form.c_str())) continue;
    addCounted(table, form, weight, true);
  }
}

namespace {

// Entry i takes the counts of the entries right after it whose texts contain
// its own (each of them having first taken its own followers); the position
// after the last entry taken.
template <class Table>
size_t absorbLonger(Table& table, size_t i) {
  size_t j = i + 1;
  while (j < table.size() && table[j].text.find(table[i].text) != std::string::npos) {
    const size_t next = absorbLonger(table, j);
    table[i].count += table[j].count;
    j = next;
  }
  return j;
}

} // namespace

int32_t vsTzIndex::buildKeywords(uint32_t document, vsDocArchive* cardArchive, const char* text) {
  return keywordStep(document, cardArchive, text, false);
}

int32_t vsTzIndex::keywordStep(uint32_t document, vsDocArchive* cardArchive, const char* text,
                               bool defer) {
  if (!cardArchive) {
    vAssertReport("arc", __FILE__, __LINE__);
    resetDocument();
    return 0;
  }
  // A card still waiting is read back from the archive only once written.
  if (pendingDocuments.count(document) != 0) {
    flushCards();
    readAhead.erase(document);
  }
  std::unique_ptr<vsCardSections> card = takeCard(document, cardArchive);
  if (!card) {
    resetDocument();
    return 1;
  }

  // The document's words in their normal forms, without the stop words.
  std::vector<Counted> table;
  // (The table is kept in text order, so the order of the words met does
  // not matter.)
  for (const auto& [text, count] : documentWords) {
    const std::string& form = normalForm(text);
    if (isStopWord(form.c_str())) continue;
    addCounted(table, form, count, false);
  }
  documentWords.clear();

  const vString name = card->getString("DocName", "Value1", "");
  addWeightedWords(table, name.c_str(), kNameWeight);
  addWeightedWords(table, text, kTextWeight);

  for (size_t i = 0; i < table.size();) i = absorbLonger(table, i);
  std::stable_sort(table.begin(), table.end(),
                   [](const Counted& a, const Counted& b) { return a.count > b.count; });

  const std::string before = sectionText(card->findSection(kKeywordSection));
  while (card->deleteSection(kKeywordSection)) {}
  card->setInt(kKeywordSection, kCountKey, wordTotal);
  for (const Counted& entry : table) {
    if (entry.count <= 1) continue;
    const int32_t weight =
        wordTotal > 0 ? int32_t(int64_t(entry.count) * 1000 / int64_t(wordTotal)) : 0;
    if (weight < kMinWeight) break;
    card->setInt(kKeywordSection, entry.text.c_str(), weight);
    vsWordStr word = {};
    std::strncpy(word, entry.text.c_str(), vsWordMaxLength);
    keywords->addWord(word, document, lastTextTime);
  }
  resetDocument();

  // The card goes back only when its keywords changed.
  if (sectionText(card->findSection(kKeywordSection)) == before) return 1;
  card->setModified(true);
  vMemStream out(1024, 1024);
  vStatus sink;
  if (!card->write(&out) || out.seek(0) != 0) return 0;
  if (defer) return queueCard(document, cardArchive, out);
  return cardArchive->put(&out, document, 0, &sink, vInfinite, 6) ? 1 : 0;
}

int32_t vsTzIndex::indexDocumentExtras(uint32_t document, vsDocArchive* cardArchive, char* buffer) {
  return keywordStep(document, cardArchive, buffer && *buffer ? buffer : nullptr, true);
}

void vsTzIndex::expectDocuments(const std::vector<uint32_t>& numbers, vsDocArchive* cardArchive) {
  expected = numbers;
  expectedNext = 0;
  readAhead.clear();
  readAheadArchive = cardArchive;
}

std::unique_ptr<vsCardSections> vsTzIndex::takeCard(uint32_t document, vsDocArchive* cardArchive) {
  if (cardArchive == readAheadArchive) {
    auto found = readAhead.find(document);
    if (found == readAhead.end()) {
      // The pass goes through the expected documents in order: the next
      // batch starts at this one.
      auto at = std::find(expected.begin() + ptrdiff_t(expectedNext), expected.end(), document);
      if (at != expected.end()) {
        const size_t first = size_t(at - expected.begin());
        const size_t end = std::min(expected.size(), first + kReadAhead);
        readAhead.clear();
        vStatus sink;
        cardArchive->getMany(
            std::vector<uint32_t>(expected.begin() + ptrdiff_t(first),
                                  expected.begin() + ptrdiff_t(end)),
            [&](uint32_t number, vMemStream& card) {
              readAhead[number].assign(reinterpret_cast<const char*>(card.getBuffer()),
                                       card.getContentSize());
            },
            &sink, vInfinite);
        expectedNext = end;
        found = readAhead.find(document);
      }
    }
    if (found != readAhead.end()) {
      vMemStream stored(uint32_t(found->second.size() + 1), 1024);
      stored.writeBlock(found->second.data(), uint32_t(found->second.size()));
      readAhead.erase(found);
      if (stored.seek(0) != 0) return nullptr;
      return std::unique_ptr<vsCardSections>(vsCardSections::create(&stored));
    }
  }
  // Not read ahead, without a card, or not readable in the batch: alone.
  return readCard(*cardArchive, document);
}

int32_t vsTzIndex::queueCard(uint32_t document, vsDocArchive* cardArchive, vMemStream& card) {
  int32_t done = 1;
  if (pendingArchive && pendingArchive != cardArchive) done = flushCards();
  pendingArchive = cardArchive;
  const char* bytes = reinterpret_cast<const char*>(card.getBuffer());
  pendingCards.push_back(PendingCard{document, std::string(bytes, card.getContentSize())});
  pendingDocuments.insert(document);
  pendingBytes += card.getContentSize();
  if (pendingCards.size() >= kPendingCards || pendingBytes >= kPendingBytes)
    done = flushCards() && done;
  return done;
}

int32_t vsTzIndex::flushCards() {
  if (pendingCards.empty() || !pendingArchive) {
    dropPendingCards();
    return 1;
  }
  std::vector<std::unique_ptr<vMemStream>> streams;
  std::vector<vsDocArchive::Item> items;
  streams.reserve(pendingCards.size());
  items.reserve(pendingCards.size());
  for (const PendingCard& card : pendingCards) {
    streams.push_back(std::make_unique<vMemStream>(uint32_t(card.bytes.size() + 1), 1024));
    streams.back()->writeBlock(card.bytes.data(), uint32_t(card.bytes.size()));
    items.push_back(vsDocArchive::Item{card.document, streams.back().get()});
  }
  vStatus sink;
  const bool ok = pendingArchive->putMany(items, &sink, vInfinite, 6);
  if (!ok)
    vLogFormat(5, "Keywords: cards not written to %s (error %u, %d)",
               pendingArchive->getFileName().c_str(), unsigned(sink.getCode()),
               int(sink.getValue()));
  dropPendingCards();
  return ok ? 1 : 0;
}

vsKeywordList vsTzIndex::buildKeywordIndex(uint32_t document, vsDocArchive* cardArchive) {
  vsKeywordList list;
  if (!cardArchive) return list;
  std::unique_ptr<vsCardSections> card = readCard(*cardArchive, document);
  vIniSection* section = card ? card->findSection(kKeywordSection) : nullptr;
  if (!section) return list;
  for (int32_t i = 0; i < section->getCount(); ++i) {
    vIniLine* line = section->line(i);
    if (vString(line->key()).compareNoCase(kCountKey) == 0) continue;
    list.push_back(vsKeyword{line->key(), int32_t(std::atol(line->value().c_str()))});
  }
  sortByWeight(list);
  if (list.size() > kKeywordsRead) list.resize(kKeywordsRead);
  return list;
}

vLongSet* vsTzIndex::keywordDocuments(const char* word, uint32_t exclude) {
  auto* result = new vLongSet(64, 64);
  if (!word || !*word || !keywords) return result;
  vsWordStr text = {};
  std::strncpy(text, word, vsWordMaxLength);
  std::unique_ptr<vsWord> entry(keywords->findPattern(text));
  if (!entry || std::strcmp(entry->getText(), text) != 0) return result;
  if (!keywords->readPostings(entry.get(), result, nullptr)) {
    result->clear();
    return result;
  }
  if (exclude != 0) result->remove(exclude);
  return result;
}

vDocSetEx* vsTzIndex::keywordDocSet(int32_t moduleId, uint32_t exclude, const vsKeywordList& list,
                                    const vLongSet* excluded, int32_t count, int32_t minRelevance) {
  auto* result = new vDocSetEx(moduleId);
  for (const vsKeyword& keyword : list) {
    vLongSet* set = keywordDocuments(keyword.text.c_str(), exclude);
    if (excluded) set->subtract(*excluded);
    result->addSet(set, keyword.weight);
  }
  result->rank(minRelevance, count);
  result->releaseSets();
  return result;
}

// ---------------------------------------------------------------- passes

int32_t vsTzIndex::commit(vLongSet* reindexed) {
  // The keyword dictionary goes first: a pass stopped between the two
  // commits leaves the texts index behind, so the same documents are
  // indexed again and their keywords replaced, never lost.
  // The cards go before either: a card is written again when its document
  // is indexed again, but keywords listed in the dictionary must be in it.
  flushCards();
  // A combined word list refuses before the keywords move.
  if (holdsForeignPostings()) return vsWordIndex::commit(reindexed);
  keywords->setSink(sink);
  keywords->noteTime(newest);
  if (reindexed) reindexed->toBitmap();
  keywords->commit(reindexed);
  return vsWordIndex::commit(reindexed);
}

int32_t vsTzIndex::applyUpdate(vStream* stream) {
  keywords->setSink(sink);
  if (!vsWordIndex::applyUpdate(stream)) return 0;
  keywords->applyUpdate(stream);
  return 1;
}

int32_t vsTzIndex::exportUpdate(vStream* stream, uint32_t since, vLongSet* documents) {
  keywords->setSink(sink);
  if (!vsWordIndex::exportUpdate(stream, since, documents)) return 0;
  keywords->exportUpdate(stream, since, documents);
  return 1;
}

int32_t vsTzIndex::erase() {
  resetDocument();
  dropPendingCards();
  keywords->erase();
  return vsWordIndex::erase();
}

int32_t vsTzIndex::dumpSecondary(vStream* stream) {
  keywords->setSink(sink);
  return keywords->dumpWords(stream);
}

// ---------------------------------------------------------------- installing

namespace {

vsWordIndex* makeTextIndex(const char* baseName) {
  return new vsTzIndex(baseName);
}

} // namespace

void vsInstallTextIndex() {
  vsSetTextIndexMaker(makeTextIndex);
}
