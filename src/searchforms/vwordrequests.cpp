/*
 * Sends lookup and completion requests through the module and gathers each answer item by item in
 * its collector, until a null value marks the end and a whole list goes to the owner's callback.
 * Only one request of each kind is under way at a time, so the completion target keeps the word
 * typed last beside the word asked for and compares them when an answer brings nothing. The page
 * half adds words to the sheet as criteria at once, or sends a speed search whose end callback
 * adds them. Without a module nothing is sent.
 */
#include "searchforms/vwordrequests.h"

#include <cstring>

#include "connect/vconnglobals.h"
#include "connect/vinfomodule.h"
#include "foundation/vprm.h"
#include "protocol/vsprotocol.h"
#include "searchforms/vsearchcriterion.h"
#include "searchforms/vsearchsheetcore.h"

// ------------------------------------------------------------------ editor

vWordEditRequests::vWordEditRequests() {
  lookup.owner = completion.owner = this;
}

vWordEditRequests::~vWordEditRequests() {
  while (cancelWindowRequests(&lookup)) {}
  while (cancelWindowRequests(&completion)) {}
}

void vWordEditRequests::attach(vInfoModule* m, vWordCheck* r) {
  module = m;
  rules = r;
}

void vWordEditRequests::Collector::start() {
  items = std::make_unique<vPrmList>();
  announced = 0;
}

bool vWordEditRequests::Collector::collect(const void* value, bool* whole) {
  if (!items) items = std::make_unique<vPrmList>();
  if (value) {
    items->add(new vPrm(*static_cast<const vPrm*>(value)));
    const int32_t n = getWindowAnswerCount(this);
    if (n > 0) announced = n;
    return false;
  }
  *whole = announced == 0 || items->getCount() == announced;
  // Without an announced count whatever came is whole, even an empty list, which is why both
  // onNotify methods also test the item count. With 3 announced and 2 collected the answer is not
  // whole.
  return true;
}

void vWordEditRequests::afterCheck(const vString& typing, const std::vector<vString>& words,
                                   bool offerCompletions) {
  if (!typing.isEmpty() && offerCompletions) requestCompletion(typing);
  // A word at the caret blocks the lookup even when no completion is offered, so an unfinished
  // word is not looked up.
  if (!typing.isEmpty() || words.empty() || !module || !rules || lookupWaiting()) return;
  lookup.start();
  if (module->request(RQ_FINDWORDS, rules->lookupRequest(words).release(), &lookup, 0))
    ++lookupsSent;
}

void vWordEditRequests::requestCompletion(const vString& word) {
  // The prefix is stored before the guards, so it is current even when nothing is sent. If дом is
  // on its way and дома is typed, requested stays дом, and an empty or partial answer makes
  // Completion::onNotify ask for дома.
  completion.prefix = word;
  if (!module || !rules || held || completionWaiting()) return;
  completion.requested = word;
  if (vWordCheck::wordLength(word) < vWordCheck::minLength) return;
  completion.start();
  if (module->request(RQ_GETFIELDVALUES, rules->completionRequest(word).release(), &completion, 0))
    ++completionsSent;
}

int32_t vWordEditRequests::takeCompletions(const vPrmList& answer, const vString& asked,
                                           std::vector<vString>& items) {
  const int32_t verdict = vFillCompletions(answer, asked, items);
  if (verdict == 1 && rules) rules->addKnown(asked, 1);
  return verdict;
}

void vWordEditRequests::holdCompletions() {
  held = true;
  // held is already set here, so a requestCompletion call made while the loop cancels sends
  // nothing.
  while (cancelWindowRequests(&completion)) {}
}

bool vWordEditRequests::completionWaiting() {
  return isWindowWaiting(&completion);
}

bool vWordEditRequests::lookupWaiting() {
  return isWindowWaiting(&lookup);
}

void vWordEditRequests::Lookup::onNotify(uint32_t code, const void* value) {
  bool whole = false;
  if (!collect(value, &whole)) return;
  std::shared_ptr<vPrmList> answer(items.release());
  // An incomplete answer is dropped: its words stay unasked until the next
  // check asks again.
  if (code == RQ_FINDWORDS && whole && answer->getCount() > 0 && owner->onLookup)
    owner->onLookup(answer);
}

void vWordEditRequests::Completion::onNotify(uint32_t, const void* value) {
  bool whole = false;
  if (!collect(value, &whole)) return;
  std::shared_ptr<vPrmList> answer(items.release());
  if (whole && answer->getCount() > 0) {
    if (owner->onCompletions) owner->onCompletions(answer, requested);
  } else if (std::strcmp(prefix.c_str(), requested.c_str()) != 0) {
    if (owner->onAskAgain) owner->onAskAgain(prefix);
  }
}

// ------------------------------------------------------------------ pages

vWordsPageCore::vWordsPageCore(vInfoModule* m, vSearchSheetCore& s, int32_t field)
    : module(m), sheet(s), fieldId(field) {
  speed.reset();
  speed.onEnd = [this](std::vector<std::unique_ptr<vSearchCriterion>>& criteria) {
    vAddCriteriaCounted(sheet, std::move(criteria));
  };
}

vWordsPageCore::~vWordsPageCore() {
  stop();
}

int32_t vWordsPageCore::addWords(const std::vector<vString>& words, bool joinAnd,
                                 bool ignoreEndings) {
  return vAddCriteriaCounted(sheet, vWordCriteria(words, fieldId, joinAnd, ignoreEndings));
}

bool vWordsPageCore::canSearch() {
  return module && !isWaiting();
}

bool vWordsPageCore::speedSearch(const vWordCheck& rules, const vString& text, bool ignoreEndings) {
  if (!canSearch()) return false;
  std::unique_ptr<vPrmList> list = vSpeedSearchRequest(rules, text.c_str(), ignoreEndings);
  if (!list) return false;
  speed.reset();
  // The sheet is held only once there is a request to send. If the module refuses it, no end
  // callback will follow, so the hold is lifted at once.
  sheet.setReady(0);
  if (module->request(RQ_SPEEDSEARCH, list.release(), &speed, 1)) return true;
  sheet.setReady(1);
  return false;
}

void vWordsPageCore::stop() {
  while (cancelWindowRequests(&speed)) {}
}

bool vWordsPageCore::isWaiting() {
  return isWindowWaiting(&speed);
}
