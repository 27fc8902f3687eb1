/*
 * Splits typed text into words, remembers what the service answered about them, and builds the
 * requests and criteria made from them. The editor's cycle runs through check, which colours the
 * pieces and collects words without an answer, lookupRequest, which asks for those, and addAnswer,
 * which files the reply for the next check. Words are compared by their upper-case form, so case
 * makes no difference. The speed-search answer gathers its items over several notifications and
 * passes the finished criteria on from a posted task.
 */
#include "searchforms/vwordcheck.h"

#include <algorithm>
#include <cstring>

#include "connect/vanswerbridge.h"
#include "connect/vconnglobals.h"
#include "foundation/vprm.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vswordtokenizer.h"
#include "searchforms/vsearchcriterion.h"
#include "searchforms/vsearchsheetcore.h"

namespace {

// The cast to unsigned char matters for bytes from 0x80 up, such as Cyrillic letters in 1251,
// which a signed char would turn into negative codes.
std::string upperKey(const vString& s) {
  std::string k(s.c_str());
  for (char& c : k) c = char(vCharUpper((unsigned char)c));
  return k;
}

} // namespace

vString vLowerCp(const vString& s) {
  std::string k(s.c_str());
  for (char& c : k) c = char(vCharLower((unsigned char)c));
  return vString(k.c_str());
}

vString vUpperCp(const vString& s) {
  return vString(upperKey(s).c_str());
}

vWordCheck::vWordCheck() {
  setExclude("");
}

// Starts from the default separators each time, then makes the characters of exclude parts of
// words again. Exclusions therefore do not add up over calls, and null or an empty text restores
// the defaults.
void vWordCheck::setExclude(const char* exclude) {
  std::memset(separators, 0, sizeof separators);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(vsDefaultSeparators()); *p;
       ++p)
    separators[*p] = 1;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(exclude ? exclude : ""); *p;
       ++p)
    separators[*p] = 0;
  // Cleared last, so '*' and the digits belong to words whatever the default separators hold;
  // wordLength relies on the '*' still being there.
  separators[unsigned('*')] = 0;
  for (char d = '0'; d <= '9'; ++d) separators[unsigned(d)] = 0;
}

// One trailing '*' is not counted: "abc*" and "abc" both give 3, "*" alone gives 0.
int32_t vWordCheck::wordLength(const vString& word) {
  const int32_t n = word.getLength();
  return n > 0 && word.c_str()[n - 1] == '*' ? n - 1 : n;
}

std::vector<vString> vWordCheck::tokens(const char* text) const {
  std::vector<vString> out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
  while (*p) {
    while (*p && isSeparator(*p)) ++p;
    const unsigned char* start = p;
    while (*p && !isSeparator(*p)) ++p;
    if (p == start) continue;
    vString w(reinterpret_cast<const char*>(start), int32_t(p - start));
    normalizeQueryWord(w);
    // A run that normalizing leaves empty is dropped, so a text with characters in it can still
    // yield no words.
    if (!w.isEmpty()) out.push_back(w);
  }
  return out;
}

void vWordCheck::clearKnown() {
  known.clear();
}

// A later answer replaces the earlier one for the same word. Any nonzero value is kept as 1, which
// leaves knownState three results: 1 known, 0 answered as not known, -1 no answer yet.
void vWordCheck::addKnown(const vString& word, int32_t value) {
  const std::string key = upperKey(word);
  for (auto& k : known)
    if (k.first == key) {
      k.second = value != 0 ? 1 : 0;
      return;
    }
  known.emplace_back(key, value != 0 ? 1 : 0);
}

int32_t vWordCheck::knownState(const vString& word) const {
  const std::string key = upperKey(word);
  for (const auto& k : known)
    if (k.first == key) return k.second;
  return -1;
}

void vWordCheck::addAnswer(const vPrmList& answer) {
  // Items come in pairs, a word and its number. An odd last item is ignored: of five items, 0 to 3
  // are read. A pair of the wrong types is skipped whole, which keeps the later pairs aligned.
  for (int32_t i = 0; i + 1 < answer.getCount(); i += 2) {
    const vPrm* w = answer.getPrm(i);
    const vPrm* v = answer.getPrm(i + 1);
    if (!w || !v || w->getType() != vPrm::typeText || v->getType() != vPrm::typeInt ||
        !w->getData())
      continue;
    const char* data = static_cast<const char*>(w->getData());
    // strnlen keeps the read within the parameter's size when the text has no terminating zero.
    addKnown(vString(data, int32_t(strnlen(data, size_t(w->getSize())))), v->getInt());
  }
}

// Pieces are cut at blanks only, while tokens() also cuts at the other separators. A piece is
// judged by its first word, but its start and length cover everything between the blanks,
// punctuation included.
std::vector<vTypedWord> vWordCheck::check(const char* text, int32_t caret, vString* typing,
                                          std::vector<vString>* lookup) {
  anyFound = 0;
  if (typing) typing->assign("");
  std::vector<vTypedWord> pieces;
  const char* t = text ? text : "";
  const int32_t n = int32_t(std::strlen(t));
  int32_t counted = 0;
  for (int32_t i = 0; i < n;) {
    while (i < n && t[i] == ' ') ++i;
    if (i >= n) break;
    vTypedWord piece;
    piece.start = i;
    while (i < n && t[i] != ' ') ++i;
    piece.length = i - piece.start;
    const std::string bytes(t + piece.start, size_t(piece.length));
    const std::vector<vString> words = tokens(bytes.c_str());
    if (!words.empty()) piece.word = words.front();
    if (!piece.word.isEmpty()) {
      // Only pieces that contain a word use up the limit; short words count as well.
      ++counted;
      const int32_t state = knownState(piece.word);
      // Tested before the known state, so a known word beyond the limit does not set anyFound.
      if (limitMode && counted > wordLimit) {
        piece.colour = wcOverLimit;
        piece.lookedUp = false;
      } else if (wordLength(piece.word) < minLength) {
        piece.colour = wcPlain;
      } else if (state == 1) {
        piece.colour = wcKnown;
        anyFound = 1;
      } else if (state == 0) {
        // With field number 0 a word answered as not known stays plain and still counts as found.
        piece.colour = fieldNumber != 0 ? wcUnknown : wcPlain;
        if (fieldNumber == 0) anyFound = 1;
      } else {
        piece.lookedUp = false;
      }
      // The caret has to stand right behind the piece: in "ab cdef" the second piece starts at 3
      // with length 4, so caret 7 matches and 6 does not.
      const bool atCaret = caret == piece.start + piece.length;
      const bool typed =
          atCaret && wordLength(piece.word) >= minLength && !(limitMode && counted > wordLimit);
      if (typed && typing) *typing = piece.word;
      // Words over the limit are left out although they are not looked up, and spellings that
      // differ only in case are asked for once.
      if (!piece.lookedUp && piece.colour != wcOverLimit && lookup &&
          std::none_of(lookup->begin(), lookup->end(),
                       [&](const vString& w) { return upperKey(w) == upperKey(piece.word); }))
        lookup->push_back(piece.word);
    }
    pieces.push_back(piece);
  }
  return pieces;
}

std::unique_ptr<vPrmList> vWordCheck::lookupRequest(const std::vector<vString>& words) const {
  auto list = std::make_unique<vPrmList>();
  list->add(new vPrm(requestField()));
  // A negative endings setting is sent as 1. The field and this number come first, then one
  // parameter for each word.
  list->add(new vPrm(endingsCheck < 0 ? 1 : endingsCheck));
  for (const vString& w : words) list->add(new vPrm(w));
  return list;
}

std::unique_ptr<vPrmList> vWordCheck::completionRequest(const vString& word) const {
  auto list = std::make_unique<vPrmList>();
  list->add(new vPrm(requestField()));
  list->add(new vPrm(int32_t(5)));
  list->add(new vPrm(int32_t(3)));
  list->add(new vPrm(word));
  return list;
}

std::vector<vString> vWordCheck::distinctWords(const char* text) const {
  std::vector<vString> out;
  for (const vString& w : tokens(text)) {
    if (std::any_of(out.begin(), out.end(),
                    [&](const vString& o) { return upperKey(o) == upperKey(w); }))
      continue;
    // Comes after the duplicate test, so repeats do not use up the limit: with a limit of 2, "one
    // ONE two three" gives "one" and "two".
    if (limitMode && int32_t(out.size()) >= wordLimit) break;
    out.push_back(w);
  }
  return out;
}

// Returns 0 without any text item, 1 when the only completion is the requested word itself, and 2
// when there is something else to offer.
int32_t vFillCompletions(const vPrmList& answer, const vString& requested,
                         std::vector<vString>& items) {
  items.clear();
  for (int32_t i = 0; i < answer.getCount(); ++i) {
    const vPrm* p = answer.getPrm(i);
    if (!p || p->getType() != vPrm::typeText || !p->getData()) continue;
    const char* data = static_cast<const char*>(p->getData());
    items.push_back(vLowerCp(vString(data, int32_t(strnlen(data, size_t(p->getSize()))))));
  }
  if (items.empty()) return 0;
  if (items.size() == 1 && upperKey(items[0]) == upperKey(requested)) return 1;
  return 2;
}

std::vector<std::unique_ptr<vSearchCriterion>> vWordCriteria(const std::vector<vString>& words,
                                                             int32_t fieldId, bool joinAnd,
                                                             bool ignoreEndings) {
  std::vector<std::unique_ptr<vSearchCriterion>> out;
  vWordListCondition* open = nullptr;
  // Clearing the pointer makes the next word open a new condition and keeps the final call from
  // handing the same one over twice.
  auto close = [&] {
    if (open) out.push_back(std::make_unique<vSearchCriterion>(open, 1));
    open = nullptr;
  };
  for (const vString& w : words) {
    const vString word = vUpperCp(w);
    // Skipped before a condition is opened, so words that are all too short give no criterion at
    // all.
    if (vWordCheck::wordLength(word) < vWordCheck::minLength) continue;
    if (!open) {
      open = new vWordListCondition(1, fieldId);
      if (ignoreEndings)
        open->options |= 0x40;
      else
        open->options &= ~0x40;
    }
    open->addWord(word.c_str());
    // With joinAnd each word gets its own criterion, so three words make three; without it they
    // share one condition and make one.
    if (joinAnd) close();
  }
  close();
  return out;
}

int32_t vAddCriteriaCounted(vSearchSheetCore& sheet,
                            std::vector<std::unique_ptr<vSearchCriterion>> criteria) {
  int32_t taken = 0;
  sheet.setReady(0);
  for (size_t i = 0; i < criteria.size(); ++i) {
    if (i + 1 == criteria.size()) sheet.setReady(1);
    taken += sheet.currentList().addCriterion(std::move(criteria[i]));
  }
  // Needed for an empty list, where the loop never sets the sheet ready again.
  sheet.setReady(1);
  return taken;
}

std::unique_ptr<vPrmList> vSpeedSearchRequest(const vWordCheck& rules, const char* text,
                                              bool ignoreEndings) {
  // The words only show whether there is anything to search for: a null text or one of separators
  // alone ends here without a request.
  const std::vector<vString> words = rules.tokens(text);
  if (words.empty()) return nullptr;
  auto* c = new vWordListCondition(2, 8);
  if (ignoreEndings)
    c->options |= 0x40;
  else
    c->options &= ~0x40;
  // The whole text is one entry: the service reads dates and phrases from it.
  c->addWord(vUpperCp(vString(text)).c_str());
  vSearchCriterion criterion(c, 1);
  auto list = std::make_unique<vPrmList>();
  criterion.toPrm(*list);
  return list;
}

void vSpeedSearchAnswer::reset() {
  items = std::make_unique<vPrmList>();
  announced = 0;
  failed = false;
  ended = false;
}

// A value brings one more item of the answer; a null value ends it.
void vSpeedSearchAnswer::onNotify(uint32_t, const void* value) {
  if (!items) items = std::make_unique<vPrmList>();
  if (value) {
    items->add(new vPrm(*static_cast<const vPrm*>(value)));
    const int32_t count = getWindowAnswerCount(this);
    // A count that is not positive leaves announced as it was; if it stays 0, the number of items
    // is not checked at the end.
    if (count > 0) announced = count;
    return;
  }
  std::vector<std::unique_ptr<vSearchCriterion>> criteria;
  // Only a whole answer counts (a source the helpers do not list has checked
  // the count itself).
  const bool whole = !failed && (announced == 0 || items->getCount() == announced);
  if (whole) {
    int32_t cursor = 0;
    while (cursor < items->getCount()) {
      const int32_t before = cursor;
      if (std::unique_ptr<vSearchCriterion> c = vSearchCriterion::next(*items, cursor))
        criteria.push_back(std::move(c));
      // If reading did not move the cursor, one item is skipped; otherwise the loop would never
      // end.
      if (cursor == before) ++cursor;
    }
  }
  items = std::make_unique<vPrmList>();
  announced = 0;
  // The criteria go on at the queue's next pass: what they start (the
  // sheet's count) then takes a channel that is not still ending this one.
  auto taken =
      std::make_shared<std::vector<std::unique_ptr<vSearchCriterion>>>(std::move(criteria));
  // The object may be gone when the task runs. Its destructor drops alive, which expires this
  // guard, and the task then returns before touching any member.
  std::weak_ptr<bool> guard = alive;
  vAnswerQueue::current()->postTask([this, guard, taken] {
    if (guard.expired()) return;
    // Set before the callback, which may start a new request: its reset() clears the flag, and
    // setting it afterwards would mark the new answer as ended.
    ended = true;
    if (onEnd) onEnd(*taken);
  });
}

vSpeedSearchAnswer::~vSpeedSearchAnswer() {
  // Dropped first, so that a task already posted finds its guard expired.
  alive.reset();
  while (cancelWindowRequests(this)) {}
}
