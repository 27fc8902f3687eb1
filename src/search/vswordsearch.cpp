// Word condition search: the documents of a word list condition through the
// module's word index of the names (field 3) or of the texts (field 4). The
// words of a condition are alternatives; each word is looked up as it is, as
// a prefix (a trailing '*'), with its word forms (option 0x40), or in the
// keyword dictionary of the texts (keywordSearch).
#include <cstring>
#include <memory>

#include "foundation/varray.h"
#include "foundation/vlongset.h"
#include "foundation/vstring.h"
#include "search/vssearchsession.h"
#include "search/vstzindex.h"
#include "searchcore/vmorph.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vsword.h"
#include "searchcore/vswordindex.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"

namespace {

// Option bit of a condition: look for the word's forms too.
constexpr int32_t kWordForms = 0x40;
// Sort order of a module's document mask.
constexpr int32_t kMaskKey = 1;
constexpr int32_t kMaskAll = 2;

void uniteEntry(vsWordIndex& index, vsWord* entry, vLongSet& result) {
  std::unique_ptr<vLongSet> documents(index.documentsOf(entry, nullptr));
  if (documents) result.unite(*documents);
}

// The dictionary words from the word on: the one equal to it, or every one
// that begins with it (dictionary order, from the first found).
void lookUpWord(vsWordIndex& index, const vString& word, bool prefix, vLongSet& result) {
  std::unique_ptr<vsWord> entry(index.findPattern(word.c_str()));
  while (entry) {
    const char* text = entry->getText();
    const size_t n = prefix ? size_t(word.getLength()) : std::strlen(text);
    if (std::strncmp(text, word.c_str(), n) != 0) return;
    uniteEntry(index, entry.get(), result);
    if (!prefix || !index.nextMatch(entry.get())) return;
  }
}

// The word and every form the morphology generates for it, one probe each.
void lookUpForms(vsWordIndex& index, const vString& word, vLongSet& result) {
  vSortedStringArray forms(10, 10);
  morphWordForms(word.c_str(), forms, 1);
  if (forms.getCount() == 0) forms.add(new vString(word));
  for (int32_t i = 0; i < forms.getCount(); ++i) {
    const vString& form = *forms.item(i);
    std::unique_ptr<vsWord> entry(index.findPattern(form.c_str()));
    if (entry && std::strcmp(entry->getText(), form.c_str()) == 0)
      uniteEntry(index, entry.get(), result);
  }
}

// A keyword look-up: the word trimmed, without its '*', in its normal form
// when it was a prefix word or forms are wanted, among the keywords of the
// texts index (an index without keywords finds nothing).
void lookUpKeyword(vsWordIndex& index, vWordListCondition& condition, int32_t i, bool prefix,
                   vLongSet& result) {
  vString word = condition.wordAt(i);
  word.trim();
  const int32_t n = word.getLength();
  if (n > 0 && word.c_str()[n - 1] == '*') word.truncate(n - 1);
  if (prefix || (condition.options & kWordForms)) {
    vString normal;
    if (morphNormalForm(word.c_str(), normal, 1) && !normal.isEmpty()) word.assign(normal);
  }
  auto* texts = dynamic_cast<vsTzIndex*>(&index);
  if (!texts) return;
  std::unique_ptr<vLongSet> documents(texts->keywordDocuments(word.c_str(), 0));
  result.unite(*documents);
}

} // namespace

int32_t vsSearchSession::searchWords(vsModule* module, vLongSet& result,
                                     vWordListCondition& condition) {
  result.clear();
  if (!module) return 1;
  vsWordIndex* index = nullptr;
  if (condition.field == vsIndexHeaders || condition.field == vsIndexTexts)
    index = dbsGetFinder(module->getId(), condition.field);
  if (!index) return 1;
  // A damaged index fails the search rather than answer with other documents.
  if (!index->reportDamage(*this)) return 0;

  const int32_t count = condition.wordCount();
  for (int32_t i = 0; i < count; ++i) {
    int32_t isPrefix = 0;
    vString word = condition.wordAtEx(i, &isPrefix);
    const bool prefix = isPrefix != 0;
    if (word.getLength() < index->getMinWordLen()) {
      // A single word too short for the index matches every document.
      if (count == 1) {
        if (vsSortedSet* mask = module->findSortOrderExact(kMaskKey, kMaskAll)) result.unite(*mask);
      }
      continue;
    }
    word.toUpper();
    if (condition.keywordSearch) {
      lookUpKeyword(*index, condition, i, prefix, result);
    } else if (prefix || !(condition.options & kWordForms)) {
      lookUpWord(*index, word, prefix, result);
    } else {
      lookUpForms(*index, condition.wordAt(i), result);
    }
  }
  dbsReleaseFinder(module->getId(), condition.field);
  return index->reportDamage(*this) ? 1 : 0;
}
