/*
 * Turns what is entered on a wizard page into search criteria and hands them to the wizard
 * together with the page to go to. The value and word pages share one cycle: fitContents withdraws
 * what an earlier visit added, and next adds the new criteria before it calls goNext, so the step
 * finds them in the query. The speed-search page splits that step in time: next only sends a
 * request, and onAnswer adds the criteria and moves on when the reply is in. The stored find
 * condition is converted here too, between its bytes and a word list condition.
 */
#include "searchforms/vwizardpages.h"

#include <string>
#include <utility>

#include "connect/vconnglobals.h"
#include "connect/vinfomodule.h"
#include "foundation/vinifile.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "searchcore/vsearchcond.h"
#include "searchforms/vsearchcriterion.h"
#include "searchforms/vsearchquery.h"
#include "searchforms/vvaluelist.h"

vWizardPageKeys vWizardPageKeys::read(vIniFile* description, const char* section) {
  vWizardPageKeys k;
  if (!description || !section) return k;
  k.desc = description->getString(section, "Desc", "");
  k.weight = description->getInt(section, "Weight", 0);
  // The keys count from 1 and the array from 0: "Choice2" lands in choice[1].
  for (int32_t i = 0; i < 3; ++i)
    k.choice[i] = description->getInt(section, ("Choice" + std::to_string(i + 1)).c_str(), 0);
  k.result = description->getInt(section, "Result", 0);
  k.need = description->getBool(section, "Need", false);
  k.tz = description->getBool(section, "Tz", false);
  return k;
}

// ------------------------------------------------------------ field values

vWizFieldValuesCore::vWizFieldValuesCore(vSearchWizard& w, vValueListModel& l, vWizardPageKeys k,
                                         int32_t field)
    : wizard(w), list(l), keys(std::move(k)), fieldId(field) {}

void vWizFieldValuesCore::clear() {
  list.clearMarks();
  answer = waUnknown;
}

// The first position leaves the answer as it is and does not bring back waUnknown, so scrolling
// away and back to the top keeps waFound.
void vWizFieldValuesCore::onCurrentChanged() {
  if (list.scrollPos() != 0) answer = waFound;
}

// Without this, coming back and choosing another value would search for both the old and the new
// one.
void vWizFieldValuesCore::fitContents() {
  wizard.removeCriteria(fieldId);
}

void vWizFieldValuesCore::next() {
  // The range check also guards the index below: answers 1 to 3 read choice[0] to choice[2], and
  // waNone would read before the array.
  if (answer < waFound || answer > waUnknown) return;
  if (answer == waFound) {
    // The marked values, or for this step alone the current one.
    std::vector<vString> values;
    for (const vValueItem& v : list.markedValues()) values.push_back(v.text);
    // With no mark and no current value nothing is added, yet the step to "Choice1" is still
    // taken.
    if (values.empty() && list.current() >= 0) values.push_back(list.item(list.current()).text);
    for (const vString& v : values) {
      auto* c = new vTextCondition(vTargetField, fieldId, v.c_str(), 0);
      wizard.addCriterion(std::make_unique<vSearchCriterion>(c, keys.weight));
    }
  }
  wizard.goNext(keys.choice[answer - 1], keys.result);
}

void vWizFieldValuesCore::back() {
  wizard.goBack();
}

// ------------------------------------------------------------------ words

vWizWordsCore::vWizWordsCore(vSearchWizard& w, vWizardPageKeys k, int32_t field)
    : wizard(w), keys(std::move(k)), fieldId(field) {}

void vWizWordsCore::onEditChanged(bool anyFound) {
  // Without "Need" the buttons stay as the wizard set them, so an empty editor can still go on, to
  // "Choice2".
  if (!keys.need) return;
  wizard.setWaiting(anyFound ? vSearchWizard::nextButton | vSearchWizard::backButton
                             : vSearchWizard::backButton);
}

void vWizWordsCore::fitContents(bool anyFound) {
  onEditChanged(anyFound);
  wizard.removeCriteria(fieldId);
}

void vWizWordsCore::next(const std::vector<vString>& words, bool ignoreEndings) {
  for (const vString& w : words) {
    auto* c = new vWordListCondition(vTargetField, fieldId);
    c->addWord(w.c_str());
    c->keywordSearch = keys.tz ? 1 : 0;
    // "Tz" sets the ignore-endings bit 0x40 whatever the caller passes. Otherwise the bit is
    // cleared explicitly, so the condition's default does not matter.
    if (ignoreEndings || keys.tz)
      c->options |= 0x40;
    else
      c->options &= ~0x40;
    wizard.addCriterion(std::make_unique<vSearchCriterion>(c, keys.weight));
  }
  wizard.goNext(words.empty() ? keys.choice[1] : keys.choice[0], keys.result);
}

void vWizWordsCore::back() {
  wizard.goBack();
}

// ----------------------------------------------------------- speed search

bool vReadFindCondition(const std::vector<uint8_t>& stored, vWordListCondition& into) {
  if (stored.empty()) return false;
  vMemStream in(uint32_t(stored.size()), 256);
  in.writeBlock(stored.data(), uint32_t(stored.size()));
  // Writing left the position at the end of the data; reading has to start at its beginning.
  in.seek(0);
  // Read into a temporary first: a form that fails to read leaves the caller's condition
  // untouched.
  vWordListCondition read;
  if (!read.get(&in)) return false;
  into.copyOptions(read);
  into.clearWords();
  for (int32_t i = 0; i < read.wordCount(); ++i) into.addWord(read.wordText(i).c_str());
  return true;
}

// The stored form takes the condition's options and words; a stored form
// that does not read back is replaced.
void vStoreFindCondition(const vWordListCondition& c, std::vector<uint8_t>& stored) {
  vWordListCondition find;
  // The result can be ignored: after a failed read, find is still a fresh condition and takes the
  // same options and words.
  vReadFindCondition(stored, find);
  find.copyOptions(c);
  find.clearWords();
  for (int32_t i = 0; i < c.wordCount(); ++i) find.addWord(c.wordText(i).c_str());
  vMemStream out(256, 256);
  find.put(&out);
  const auto* data = static_cast<const uint8_t*>(out.getBuffer());
  stored.assign(data, data + out.getContentSize());
}

vWizSpeedSearchCore::vWizSpeedSearchCore(vSearchWizard& w, vInfoModule* m, vWizardPageKeys k)
    : wizard(w), module(m), keys(std::move(k)) {
  answer.reset();
  answer.onEnd = [this](std::vector<std::unique_ptr<vSearchCriterion>>& criteria) {
    onAnswer(criteria);
  };
}

vWizSpeedSearchCore::~vWizSpeedSearchCore() {
  stop();
}

// Unlike the words page, this one does not ask for "Need": going on takes a known word in any
// case.
void vWizSpeedSearchCore::onEditChanged(bool anyFound) {
  wizard.setWaiting(anyFound ? vSearchWizard::nextButton | vSearchWizard::backButton
                             : vSearchWizard::backButton);
}

void vWizSpeedSearchCore::fitContents(bool anyFound) {
  onEditChanged(anyFound);
  // Field 0 removes every criterion, as the answer may bring conditions for any field.
  wizard.removeCriteria(0);
}

bool vWizSpeedSearchCore::next(const vString& text, bool ignoreEndings,
                               std::vector<uint8_t>* findCondition) {
  if (!module || isWaiting() || text.isEmpty()) return false;
  auto* c = new vWordListCondition(vTargetSpecial, sfTypedPhrase);
  if (ignoreEndings)
    c->options |= 0x40;
  else
    c->options &= ~0x40;
  // The text as typed, one entry: the service reads the words, dates and
  // phrases from it.
  c->addWord(text.c_str());
  // Stored before the request goes out, so the text is kept even if sending fails.
  if (findCondition) vStoreFindCondition(*c, *findCondition);
  // This criterion only writes the request's parameters; it never enters the wizard's query.
  vSearchCriterion criterion(c, 1);
  auto list = std::make_unique<vPrmList>();
  criterion.toPrm(*list);
  // Clears the items and the ended flag of an earlier answer before the new one can arrive.
  answer.reset();
  return module->request(vRqSpeedSearch, list.release(), &answer, 1);
}

void vWizSpeedSearchCore::onAnswer(std::vector<std::unique_ptr<vSearchCriterion>>& criteria) {
  // An answer short of its items, or one without conditions, leaves the
  // page where it is.
  if (criteria.empty()) return;
  for (auto& c : criteria) wizard.addCriterion(std::move(c));
  if (vSearchQuery* q = wizard.query()) q->setResultKind(3);
  // The result page is passed as both targets, so the "Choice" keys play no part here.
  wizard.goNext(keys.result, keys.result);
}

void vWizSpeedSearchCore::back() {
  wizard.goBack();
}

void vWizSpeedSearchCore::stop() {
  while (cancelWindowRequests(&answer)) {}
}

bool vWizSpeedSearchCore::isWaiting() {
  return isWindowWaiting(&answer);
}
