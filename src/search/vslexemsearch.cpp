// Lexem search (request 106): a ranked search over the words of the query
// conditions. Each word (lexem) is looked for in several ways at once (as a
// word of the texts, a keyword, a word of the names, and as the original
// field condition); the lexem table (search/vslexemtable.h) ranks the
// documents by how many lexems they hold and in which ways.
//
// The request record is that of code 101 (search/vsattrrequest.h), and the
// modules are walked as code 101 walks them. Every group A condition opens a
// lexem; a condition on a Line, ShortLine, Date or word-index field is split
// into its words, each word of 3 characters or more that differs from the
// whole text opening a lexem of its own, and every word gets its variants:
// names (field 3), texts (field 4) and keywords (field 4, keyword search).
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "foundation/vlogger.h"
#include "foundation/vlongset.h"
#include "foundation/vprm.h"
#include "foundation/vstring.h"
#include "search/vsattrrequest.h"
#include "search/vslexemtable.h"
#include "search/vssearchsession.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsscheme.h"

namespace {

constexpr int32_t kWordForms = 0x40;
constexpr int32_t kMinTokenLength = 3;

bool isWordField(const vsField* field) {
  return field && field->getType() == ftWords;
}

// The text a condition is split and logged by.
vString conditionText(vSearchCondition& condition, vsField* field) {
  if (isWordField(field) && condition.kind == 3)
    return vString(static_cast<vWordListCondition&>(condition).wordsTextOf());
  return vString(condition.describe());
}

} // namespace

// The kind of a condition's lexem: another field's value, a keyword, a word
// of the names or a word of the texts.
int32_t lexemKind(vSearchCondition& condition, vsField* field) {
  if (!isWordField(field)) return lexemField;
  if (condition.kind == 3 && static_cast<vWordListCondition&>(condition).keywordSearch)
    return lexemKeyword;
  return condition.field == vsIndexHeaders ? lexemName : lexemText;
}

void logLexem(vSearchCondition& condition, vsField* field, int32_t lexem) {
  vString line;
  line.format("Lexem %u %s as %u", unsigned(lexem), conditionText(condition, field).c_str(),
              unsigned(condition.weight));
  vLog(line.c_str(), 0);
}

namespace {

// Group A as read, with the lexem number of each condition.
class LexemReader {
 public:
  LexemReader(vsSearchRequest& request, vsTemplate* main, const char* separators)
      : request(request), main(main), separators(separators) {}

  void take(vSearchCondition& condition, vsField* field) {
    condition.weight = lexemKind(condition, field);
    lexems.push_back(++counter);
    logLexem(condition, field, counter);
    if (!field) return;
    const vsFieldType type = field->getType();
    if (type != ftLine && type != ftShortLine && type != ftDate && type != ftWords) return;
    const int32_t own = counter;
    const vString text = conditionText(condition, field);
    const bool forms = (condition.options & kWordForms) != 0;
    vString copy(text), token;
    copy.setCursor(0);
    while (copy.nextToken(token, separators)) {
      if (token.getLength() < kMinTokenLength) continue;
      const int32_t lexem = token.compare(text.c_str()) == 0 ? own : ++counter;
      if (!(type == ftWords && field->getId() != vsIndexTexts))
        addVariant(token, vsIndexHeaders, lexemName, 0, forms, lexem);
      if (field->getId() != vsIndexTexts)
        addVariant(token, vsIndexTexts, lexemText, 0, forms, lexem);
      addVariant(token, vsIndexTexts, lexemKeyword, 1, forms, lexem);
    }
  }

  std::vector<int32_t> lexems; // parallel to group A

 private:
  void addVariant(const vString& token, int32_t field, int32_t kind, int32_t keywordSearch,
                  bool forms, int32_t lexem) {
    auto* variant = new vWordListCondition(1, field);
    variant->addWord(token.c_str());
    variant->options &= ~kWordForms;
    if (forms) variant->options |= kWordForms;
    variant->keywordSearch = keywordSearch;
    variant->weight = kind;
    request.groupA.add(variant);
    lexems.push_back(lexem);
    vsField* target = main ? main->findField(field) : nullptr;
    logLexem(*variant, target, lexem);
  }

  vsSearchRequest& request;
  vsTemplate* main;
  const char* separators;
  int32_t counter = -1;
};

} // namespace

int32_t vsSearchSession::lexemSearch(int32_t moduleId, const vPrmList* inList, vPrmList* outList) {
  const time_t started = time(nullptr);
  vsModule* requestModule = vsSearchRequestModule(*this, moduleId, inList, outList);
  if (!requestModule) return 0;
  char separators[256];
  vsGetWordSeparators(*requestModule, separators);
  vsSearchRequest request;
  LexemReader reader(request, requestModule->getMainTemplate(), separators);
  if (!vsReadSearchRequest(*this, *inList, *requestModule, request,
                           [&](vSearchCondition& c, vsField* field) { reader.take(c, field); }))
    return 0;

  vsSearchModules modules(*this, vsCodeSearchEx, *requestModule, request.scope);
  vLexemTable table;
  vsModuleBase* base = vsModuleBase::instance();
  for (int32_t m = 0; base && m < base->getCount(); ++m) {
    vsModule* module = base->module(m);
    if (!module || !modules.isSearched(*module)) continue;
    vLongSet baseSet;
    bool restricted = modules.baseSet(*module, baseSet);
    vLongSet set;
    for (int32_t i = 0; i < request.groupB.getCount(); ++i) {
      vSearchCondition& c = *request.groupB.condition(i);
      const int32_t number = c.target == 1 ? modules.numberIn(*module, c) : c.field;
      if (number <= 0) continue;
      modules.evaluate(*module, c, number, set);
      baseSet.intersect(set);
      restricted = true;
    }
    for (int32_t i = 0; i < request.groupA.getCount(); ++i) {
      vSearchCondition& c = *request.groupA.condition(i);
      const int32_t number = c.target == 1 ? modules.numberIn(*module, c) : c.field;
      if (number < 0) continue;
      auto part = std::make_unique<vModuleDocSet>(module->getId());
      modules.evaluate(*module, c, number, *part);
      if (restricted) part->intersect(baseSet);
      table.addModuleSet(part.release(), c.weight, reader.lexems[size_t(i)]);
    }
  }
  vString line;
  line.format("Lexem prepare, elapsed: %.2f", difftime(time(nullptr), started));
  vLog(line.c_str(), 0);

  vRankedDocSetList ranked;
  table.combine(ranked);
  ranked.makeDisjoint();

  request.scope.flag = 0;
  outList->add(new vPrm(request.scope));
  int32_t answered = 0;
  for (int32_t i = 0; i < ranked.getCount(); ++i) {
    vDocSet* set = ranked.set(i);
    if (set->count() == 0) continue;
    outList->add(new vPrm(*set));
    ++answered;
  }
  if (answered == 0) {
    vDocSet empty(-1);
    outList->add(new vPrm(empty));
  }
  return 1;
}
