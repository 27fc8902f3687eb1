// Speed search: the free text a user typed ("вторая часть налогового
// кодекса", "закон от 31.12.2001") turned into the conditions of a module.
// It searches nothing itself; the attribute search takes the conditions.
//
// The module description says which fields are tried: section "SpeedSearch",
// keys "Field1", "Field2", ... (field ids; the list ends at the first missing
// or 0 value, after 254 at the latest) and "Weight<n>" (the weight of the
// date conditions of the Date field of the same number). Steps:
//   1. dates: the first listed Date field gets a date-time condition per
//      range the date finder recognises, and the date words leave the text;
//   2. tokens: the rest split at the speed-search separators, upper-cased,
//      normalised (with word forms: in their normal form);
//   3. stored values: each listed Line or ShortLine field's values that
//      occur in the tokens as consecutive words become text conditions (and
//      their alias texts the canonical value's);
//   4. words: every token of 3 characters or more that no stored value took
//      becomes a word condition of the names index (field 3) and the texts
//      index (field 4) that hold it, one condition for both.
// The text comes from outside: any bytes and any length. Every step is
// linear in the tokens apart from the key walks, each of which stops at the
// first value that does not begin with its token.
#include "search/vsspeedsearch.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/varray.h"
#include "foundation/vinifile.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "foundation/vstring.h"
#include "search/vsattrrequest.h"
#include "search/vssearchsession.h"
#include "searchcore/datefinder.h"
#include "searchcore/vmorph.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vsword.h"
#include "searchcore/vswordindex.h"
#include "searchcore/vswordtokenizer.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsscheme.h"

namespace {

constexpr int32_t kWordForms = 0x40;
constexpr int32_t kMinTokenLength = 3;
constexpr int32_t kLastListedField = 254;
const char kSection[] = "SpeedSearch";

struct SeparatorTable {
  bool is[256] = {};
  char list[256] = {};
  SeparatorTable() {
    auto mark = [&](int from, int to) {
      for (int c = from; c <= to; ++c) is[c] = true;
    };
    mark(0x01, 0x20);
    for (int c : {0x22, 0x27, 0x28, 0x29, 0x2B, 0x5C, 0x5E, 0x5F, 0x60, 0x7C, 0x7E, 0x7F})
      mark(c, c);
    mark(0x3C, 0x3F);
    mark(0x80, 0xBF);
    for (int c : {0x99, 0xA8, 0xB8}) is[c] = false;
    int n = 0;
    for (int c = 1; c < 256; ++c)
      if (is[c]) list[n++] = char(c);
    list[n] = 0;
  }
};

const SeparatorTable& separatorTable() {
  static const SeparatorTable table;
  return table;
}

// The text's tokens between speed-search separators.
std::vector<vString> speedTokens(const vString& text) {
  std::vector<vString> tokens;
  const char* p = text.c_str();
  const int32_t n = text.getLength();
  int32_t i = 0;
  while (i < n) {
    while (i < n && vsIsSpeedSeparator(uint8_t(p[i]))) ++i;
    const int32_t start = i;
    while (i < n && !vsIsSpeedSeparator(uint8_t(p[i]))) ++i;
    if (i > start) tokens.emplace_back(p + start, i - start);
  }
  return tokens;
}

bool endsWithStar(const vString& s) {
  return s.getLength() > 0 && s.c_str()[s.getLength() - 1] == '*';
}

// The blank-separated words of a text, upper-cased.
std::vector<vString> upperWords(const vString& text) {
  std::vector<vString> words;
  vString copy(text), word;
  copy.toUpper();
  copy.setCursor(0);
  while (copy.nextToken(word, " ")) words.push_back(word);
  return words;
}

// Whether a value word matches a token: a prefix token when the word begins
// with it, an exact one when equal or, with word forms, when one of the
// word's normal forms is.
bool wordMatches(const vString& word, const vString& token, bool wordForms) {
  if (endsWithStar(token)) {
    const size_t n = size_t(token.getLength() - 1);
    return std::strncmp(word.c_str(), token.c_str(), n) == 0;
  }
  if (word.compare(token.c_str()) == 0) return true;
  if (!wordForms) return false;
  vSortedStringArray normals(4, 4);
  morphNormalForms(word.c_str(), normals, 1);
  for (int32_t i = 0; i < normals.getCount(); ++i)
    if (normals.item(i)->compare(token.c_str()) == 0) return true;
  return false;
}

// How many of the value's words match the tokens from position `at` on
// before the first that does not (the last token standing for the rest
// when the tokens run out); `complete` tells whether all did.
int32_t matchWords(const std::vector<vString>& words, const std::vector<vString>& tokens, size_t at,
                   bool wordForms, bool& complete) {
  int32_t matched = 0;
  complete = false;
  if (words.empty() || at >= tokens.size()) return 0;
  for (size_t j = 0; j < words.size(); ++j) {
    const size_t t = std::min(at + j, tokens.size() - 1);
    if (!wordMatches(words[j], tokens[t], wordForms)) return matched;
    ++matched;
  }
  complete = true;
  return matched;
}

vTextCondition* makeTextCondition(int32_t field, const vString& value, bool wordForms) {
  auto* c = new vTextCondition(1, field, value.c_str(), 0);
  c->weight = 1;
  c->options &= ~kWordForms;
  if (wordForms) c->options |= kWordForms;
  return c;
}

// Whether the index holds the word: exactly (up to the index's word length)
// or, for a prefix, some word that begins with it.
bool indexHolds(vsWordIndex& index, const vString& word, bool prefix) {
  std::unique_ptr<vsWord> entry(index.findPattern(word.c_str()));
  if (!entry) return false;
  const char* text = entry->getText();
  if (prefix) return std::strncmp(text, word.c_str(), size_t(word.getLength())) == 0;
  const size_t n = std::strlen(text);
  return n > 0 && std::strncmp(text, word.c_str(), n) == 0 &&
         (size_t(word.getLength()) == n || n >= size_t(vsWordMaxLength));
}

// Step 1: the ranges of the first listed Date field; the date words leave
// the text.
void addDateConditions(vsTemplate& main, const vsSpeedSettings& settings, vString& text,
                       vsSpeedConditions& conditions) {
  for (const vsSpeedSettings::Listed& listed : settings.fields) {
    vsField* field = main.findField(listed.id);
    if (!field || field->getType() != ftDate) continue;
    vArrayOf<DateRange> ranges(4, 4);
    DateFinder finder;
    finder.find(ranges, text, vsSpeedSeparators());
    for (int32_t i = 0; i < ranges.getCount(); ++i) {
      DateRange* r = ranges.item(i);
      const bool ordered = r->from.getSeconds() <= r->to.getSeconds();
      auto* c = new vDateTimeCondition(1, listed.id, ordered ? r->from : r->to,
                                       ordered ? r->to : r->from);
      c->weight = listed.weight;
      conditions.add(c);
    }
    return;
  }
}

// Step 2: the tokens of the text left, normalised.
std::vector<vString> queryTokens(const vString& text, bool wordForms) {
  std::vector<vString> tokens = speedTokens(text);
  for (vString& token : tokens) {
    token.toUpper();
    normalizeQueryWord(token);
    if (wordForms && !endsWithStar(token)) morphNormalForm(token.c_str(), token, 1);
  }
  return tokens;
}

} // namespace

bool vsIsSpeedSeparator(uint8_t c) {
  return separatorTable().is[c];
}

const char* vsSpeedSeparators() {
  return separatorTable().list;
}

void vsSpeedSettings::read(const char* descriptionPath) {
  vIniFile ini(descriptionPath);
  fields.clear();
  aliases.clear();
  for (int32_t n = 1; n <= kLastListedField; ++n) {
    vString key;
    key.format("Field%d", int(n));
    const int32_t id = ini.getInt(kSection, key.c_str(), 0);
    if (id == 0) break;
    key.format("Weight%d", int(n));
    fields.push_back({n, id, ini.getInt(kSection, key.c_str(), 0)});
    if (aliases.count(id)) continue;
    std::vector<Alias>& list = aliases[id];
    vFieldAliasList entries(ini, uint32_t(id));
    for (int32_t e = 0; e < entries.getCount(); ++e) {
      vFieldAlias* entry = entries.item(e);
      Alias alias{vString(entry->c_str()), {}};
      for (int32_t a = 0; a < entry->aliases.getCount(); ++a)
        alias.words.push_back(upperWords(*entry->aliases.item(a)));
      list.push_back(std::move(alias));
    }
  }
}

std::shared_ptr<const vsSpeedSettings> vsGetSpeedSettings(const vString& descriptionPath) {
  struct Kept {
    struct stat identity;
    std::shared_ptr<const vsSpeedSettings> settings;
  };
  static std::mutex lock;
  static std::unordered_map<std::string, Kept> kept;
  struct stat now {};
  const bool known = ::stat(descriptionPath.c_str(), &now) == 0;
  auto same = [&](const struct stat& a) {
    return a.st_dev == now.st_dev && a.st_ino == now.st_ino && a.st_size == now.st_size &&
           a.st_mtim.tv_sec == now.st_mtim.tv_sec && a.st_mtim.tv_nsec == now.st_mtim.tv_nsec;
  };
  const std::string key(descriptionPath.c_str());
  {
    std::lock_guard<std::mutex> hold(lock);
    auto found = kept.find(key);
    if (known && found != kept.end() && same(found->second.identity)) return found->second.settings;
  }
  auto settings = std::make_shared<vsSpeedSettings>();
  settings->read(descriptionPath.c_str());
  if (known) {
    std::lock_guard<std::mutex> hold(lock);
    kept[key] = Kept{now, settings};
  }
  return settings;
}

vSearchCondition* vsSpeedConditions::findByText(const char* text) {
  std::string key(text ? text : "");
  auto found = byText.find(key);
  if (found != byText.end()) return found->second;
  key += '*';
  found = byText.find(key);
  return found != byText.end() ? found->second : nullptr;
}

void vsSpeedConditions::add(vSearchCondition* condition) {
  conditions.add(condition);
  byText.emplace(std::string(condition->describe().c_str()), condition);
}

void vsSearchSession::matchFieldValues(vsField& field, const std::vector<vString>& tokens,
                                       vsSpeedConditions& conditions,
                                       const vsSpeedSettings& settings, bool wordForms,
                                       std::vector<bool>& usedPositions) {
  static const std::vector<vsSpeedSettings::Alias> none;
  const auto found = settings.aliases.find(field.getId());
  const std::vector<vsSpeedSettings::Alias>& aliases =
      found != settings.aliases.end() ? found->second : none;

  for (size_t i = 0; i < tokens.size(); ++i) {
    vString current(tokens[i]);
    if (endsWithStar(current)) current.truncate(current.getLength() - 1);
    if (current.isEmpty()) continue;
    const vString stem = morphStem(current.c_str(), 1);
    vsWalkFieldValues(field, stem, [&](const vString& value) {
      bool complete = false;
      const int32_t length = matchWords(upperWords(value), tokens, i, wordForms, complete);
      if (length == 0) return false; // its first word does not match
      if (complete && !conditions.findByText(value.c_str())) {
        conditions.add(makeTextCondition(field.getId(), value, wordForms));
        for (size_t k = i; k < i + size_t(length) && k < usedPositions.size(); ++k)
          usedPositions[k] = true;
      }
      return true;
    });

    int32_t best = 0;
    for (const vsSpeedSettings::Alias& entry : aliases) {
      for (const std::vector<vString>& words : entry.words) {
        bool complete = false;
        const int32_t length = matchWords(words, tokens, i, wordForms, complete);
        if (!complete || length < best || conditions.findByText(entry.canonical.c_str())) continue;
        best = length;
        conditions.add(makeTextCondition(field.getId(), entry.canonical, wordForms));
        break;
      }
    }
  }
}

vWordListCondition* vsSearchSession::makeWordCondition(int32_t field, const vString& token,
                                                       bool prefix, vsModule& module,
                                                       bool wordForms) {
  vsTemplate* main = module.getMainTemplate();
  vsField* f = main ? main->findField(field) : nullptr;
  if (!f || f->getType() != ftWords) return nullptr;
  vsWordIndex* index = dbsGetFinder(module.getId(), field);
  if (!index) return nullptr;
  if (!index->reportDamage(*this)) return nullptr;
  std::unique_ptr<vWordListCondition> condition;
  if (token.getLength() >= index->getMinWordLen()) {
    if (prefix || !wordForms) {
      if (indexHolds(*index, token, prefix)) {
        condition = std::make_unique<vWordListCondition>(1, field);
        condition->options &= ~kWordForms;
        if (wordForms) condition->options |= kWordForms;
        vString word(token);
        if (prefix) word.appendChar('*');
        condition->addWord(word.c_str());
      }
    } else {
      vSortedStringArray forms(10, 10);
      morphWordForms(token.c_str(), forms, 1);
      if (forms.getCount() == 0) forms.add(new vString(token));
      for (int32_t i = 0; i < forms.getCount() && !condition; ++i) {
        if (!indexHolds(*index, *forms.item(i), false)) continue;
        condition = std::make_unique<vWordListCondition>(1, field);
        condition->addWord(token.c_str());
      }
    }
  }
  dbsReleaseFinder(module.getId(), field);
  if (!index->reportDamage(*this) || !condition) return nullptr;
  condition->addValue(field);
  condition->weight = 1;
  return condition.release();
}

namespace {

// Step 4: the words the stored values left, walked once more; a token
// without a digit is cut at the module's word separators, each piece a
// token of its own.
void addWordConditions(vsSearchSession& session, vsModule& module, const vString& text,
                       const std::vector<bool>& used, bool wordForms,
                       vsSpeedConditions& conditions) {
  char wordSeparators[256];
  vsGetWordSeparators(module, wordSeparators);
  vsTemplate* main = module.getMainTemplate();
  const bool names = main && main->findField(vsIndexHeaders);
  const bool texts = main && main->findField(vsIndexTexts);

  const char* p = text.c_str();
  const int32_t n = text.getLength();
  int32_t i = 0;
  size_t position = 0;
  while (i < n) {
    while (i < n && vsIsSpeedSeparator(uint8_t(p[i]))) ++i;
    const int32_t start = i;
    int32_t end = start;
    while (end < n && !vsIsSpeedSeparator(uint8_t(p[end]))) ++end;
    if (end == start) break;
    vString token(p + start, end - start);
    if (!containsDigit(token.c_str())) {
      // The first piece between the module's word separators.
      int32_t a = start;
      while (a < end && std::strchr(wordSeparators, p[a]) && p[a]) ++a;
      int32_t b = a;
      while (b < end && !(p[b] && std::strchr(wordSeparators, p[b]))) ++b;
      token.assign(p + a, b - a);
      end = b > a ? b : end;
    }
    i = end;
    const size_t at = position++;
    if (at < used.size() && used[at]) continue;
    token.toUpper();
    normalizeQueryWord(token);
    const bool prefix = endsWithStar(token);
    if (prefix) token.truncate(token.getLength() - 1);
    if (token.getLength() < kMinTokenLength) continue;
    if (conditions.findByText(token.c_str())) continue;
    for (int32_t field : {vsIndexHeaders, vsIndexTexts}) {
      if (field == vsIndexHeaders ? !names : !texts) continue;
      std::unique_ptr<vWordListCondition> c(
          session.makeWordCondition(field, token, prefix, module, wordForms));
      if (!c) continue;
      if (vSearchCondition* same = conditions.findByText(c->describe().c_str()))
        same->addValue(field);
      else
        conditions.add(c.release());
    }
  }
}

} // namespace

int32_t vsSearchSession::speedSearch(int32_t moduleId, const vPrmList* inList, vPrmList* outList) {
  vsModule* module = vsSearchRequestModule(*this, moduleId, inList, outList);
  if (!module) return 0;
  vPrm* item = inList->getPrm(0);
  vWordListCondition query;
  bool read = false;
  if (item && item->getType() == vPrm::typeBinary) {
    vMemStream* stream = item->openStream();
    int32_t kind = 0;
    read = stream->readInt(kind) && kind == 3 && stream->seek(0) == 0 && query.get(stream) &&
           stream->getPosition() == item->getSize();
    stream->release();
  }
  if (!read) {
    setError(erServe, "speed search: item 0: not a word list condition");
    return 0;
  }
  vString text = query.wordAt(0);
  const bool wordForms = (query.options & kWordForms) != 0;
  const std::shared_ptr<const vsSpeedSettings> settings =
      vsGetSpeedSettings(module->getDescriptionPath());
  vsTemplate* main = module->getMainTemplate();
  vsSpeedConditions conditions;

  if (main) addDateConditions(*main, *settings, text, conditions);
  const std::vector<vString> tokens = queryTokens(text, wordForms);
  std::vector<bool> used(tokens.size(), false);
  for (const vsSpeedSettings::Listed& listed : settings->fields) {
    if (listed.id == vsIndexHeaders || listed.id == vsIndexTexts || !main) continue;
    vsField* field = main->findField(listed.id);
    if (!field || (field->getType() != ftLine && field->getType() != ftShortLine)) continue;
    matchFieldValues(*field, tokens, conditions, *settings, wordForms, used);
  }
  addWordConditions(*this, *module, text, used, wordForms, conditions);

  vConditionList& list = conditions.list();
  for (int32_t i = 0; i < list.getCount(); ++i) outList->add(new vPrm(*list.condition(i)));
  return 1;
}
