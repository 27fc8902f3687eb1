/*
 * Leads the user through search pages described in a module's description, gathering criteria in
 * one query. vWizardCore owns the page list, the path of pages shown and the query; the page cores
 * reach them through vSearchWizard, adding criteria and then calling goNext or goBack. An added
 * criterion makes the count outdated, so goNext sends a count first and takes the step when
 * onCountDone runs. chooseModule has to come before any criterion, because it creates the query.
 * The result page places its own restrictions in that same query and withdraws them before going
 * back, while the occurrence page searches with a copy.
 */
#include "searchforms/vwizard.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include "connect/vinfomodule.h"
#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vinifile.h"
#include "foundation/vprogramdir.h"
#include "protocol/vsprotocol.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "searchforms/vqueryresults.h"
#include "searchforms/vsearchcriterion.h"
#include "searchforms/vsearchpages.h"
#include "storage/vsscheme.h"

namespace {

std::string sectionOf(const char* prefix, int32_t n) {
  return std::string(prefix) + std::to_string(n);
}

bool sameNoCase(const vString& a, const char* b) {
  return a.compareNoCase(b) == 0;
}

} // namespace

// Reads sections WizardPage1 up to PageCount, 999 at most. The type DocList wins over a field, a
// field wins over the other types, and a page with neither a field nor a known type is a question.
// Pages without a name, and field pages whose field type has no page kind, are left out.
std::vector<vWizardPage> vReadWizardPages(vIniFile* d, const vWizardFieldType& typeOf) {
  std::vector<vWizardPage> out;
  if (!d) return out;
  const int32_t count = d->getInt("Wizard", "PageCount", 0);
  for (int32_t i = 1; i <= count && i < 1000; ++i) {
    const std::string section = sectionOf("WizardPage", i);
    if (d->getString(section.c_str(), "PageName", "").isEmpty()) continue;
    vWizardPage p;
    p.section.assign(section.c_str());
    const vString type = d->getString(section.c_str(), "Type", "");
    p.field = d->getInt(section.c_str(), "Field", 0);
    if (sameNoCase(type, "DocList")) {
      p.kind = wpDocList;
    } else if (p.field != 0) {
      bool dictionary = false;
      const int32_t t = typeOf ? typeOf(p.field, dictionary) : -1;
      if (t == ftLine || t == ftShortLine)
        p.kind = dictionary ? wpDictionary : wpValues;
      else if (t == ftRubric)
        p.kind = wpRubric;
      else if (t == ftDate || t == ftLongDate) {
        p.kind = wpDate;
        p.longDate = t == ftLongDate;
      } else if (t == ftWords)
        p.kind = wpWords;
      else
        continue; // no page for the field
    } else if (sameNoCase(type, "SpeedSearch")) {
      p.kind = wpSpeedSearch;
    } else if (sameNoCase(type, "InfoPage")) {
      p.kind = wpResult;
    } else if (sameNoCase(type, "BlockList")) {
      p.kind = wpBlockList;
    } else {
      p.kind = wpChoice;
    }
    out.push_back(std::move(p));
  }
  return out;
}

// Lays out slots 1 to 4 as top left, top right, bottom left and bottom right. A fixed slot keeps
// its own size in its corner, and a stretched one takes what its neighbours leave. In an area from
// 0,0 to 400,300 with slot 2 fixed at width 100 and slot 3 at height 50, a stretched slot 1 ends
// at 300,250.
void vWizardQuadrants(const vRect& c, const vWizardSlot slots[4], vRect out[4]) {
  // The width a slot takes away from its neighbour: nothing when absent, half the area when it
  // stretches, so two stretched neighbours meet in the middle.
  auto w = [&](int i) {
    const vWizardSlot& s = slots[i - 1];
    return !s.present ? 0 : s.stretch ? c.width() / 2 : s.width;
  };
  auto h = [&](int i) {
    const vWizardSlot& s = slots[i - 1];
    return !s.present ? 0 : s.stretch ? c.height() / 2 : s.height;
  };
  for (int i = 1; i <= 4; ++i) {
    vRect a = c;
    const bool stretch = slots[i - 1].stretch;
    switch (i) {
      case 1:
        if (stretch) {
          a.bottom -= h(3);
          a.right -= w(2);
        } else {
          a.bottom = a.top + h(1);
          a.right = a.left + w(1);
        }
        break;
      case 2:
        if (stretch) {
          a.left += w(1);
          a.bottom -= h(4);
        } else {
          a.left = a.right - w(2);
          a.bottom = a.top + h(2);
        }
        break;
      case 3:
        if (stretch) {
          a.top += h(1);
          a.right -= w(4);
        } else {
          a.top = a.bottom - h(3);
          a.right = a.left + w(3);
        }
        break;
      default:
        if (stretch) {
          a.top += h(2);
          a.left += w(3);
        } else {
          a.top = a.bottom - h(4);
          a.left = a.right - w(4);
        }
        break;
    }
    out[i - 1] = slots[i - 1].present ? a : vRect{};
  }
}

// ----------------------------------------------------------------- wizard

vWizardCore::vWizardCore(vWizardView& v, vInfoModule* m, uint16_t c, vWizardAssistant* a)
    : view(v), module(m), code(c), assistant(a) {
  // Page 0 is the module choice; the pages read from a description follow it from index 1.
  vWizardPage first;
  first.kind = wpModules;
  pages.push_back(first);
}

vWizardCore::~vWizardCore() {
  if (searchQuery) searchQuery->detach();
  // The page help goes with the wizard.
  if (assistant) assistant->fireIdleEvent("", "WizardAnnotation");
}

const char* vWizardCore::titleOf(uint16_t code) {
  if (code == RQ_LEXEMSEARCH) return "Поиск знаний";
  if (code == RQ_SEARCHDOCS) return "Быстрый поиск";
  return "Волшебник поиска";
}

void vWizardCore::start() {
  path.assign(1, 0);
  showPage(0);
}

// Starts over with a new query and the module's own pages. Only a null module gives false; when
// the first page cannot be shown, the result is still true and the path is back at the module
// choice.
bool vWizardCore::chooseModule(vInfoModule* m, const std::vector<int32_t>& further) {
  if (!m) return false;
  module = m;
  if (searchQuery) {
    searchQuery->detach();
    searchQuery->cancel();
  }
  // The menu's wizard hands code 0; its counts are searches of documents.
  searchQuery = std::make_unique<vSearchQuery>(int32_t(m->getId()), code ? code : vRqSearchDocs);
  searchQuery->setModule(m);
  view.discardPages();
  // Keeps the module choice page and drops the pages of the module chosen before.
  pages.resize(1);
  countOutdated = 0;
  // A step still waiting for the old query's count must not be taken in the new module's pages.
  pendingNext = pendingResult = -1;
  vsTemplate* scheme = m->getScheme();
  auto typeOf = [scheme](int32_t field, bool& dictionary) -> int32_t {
    dictionary = false;
    vsField* f = scheme ? scheme->findField(field) : nullptr;
    // An unknown field gives -1, which matches no page kind, so vReadWizardPages leaves its page
    // out.
    if (!f) return -1;
    dictionary = f->getDictionary() && f->getDictionary()->getCount() > 0;
    return int32_t(f->getType());
  };
  for (vWizardPage& p : vReadWizardPages(m->getDescription(), typeOf)) pages.push_back(p);

  vSearchScope* scope = searchQuery->currentScope();
  scope->value = 4;
  scope->reset();
  // The chosen module enters the scope ahead of the further ones.
  scope->addModule(int32_t(m->getId()));
  for (int32_t id : further) scope->addModule(id);

  int32_t first = 1;
  // Only these two request codes let the description name the starting page; with others the
  // wizard begins at page 1.
  if (code == RQ_LEXEMSEARCH || code == RQ_SEARCHDOCS)
    first = m->getDescription() ? m->getDescription()->getInt("Wizard", "SpeedPage", 1) : 1;
  path.assign(1, 0);
  // Pushed before showing, because a document list page goes through openList, whose goBack
  // removes the entry again.
  path.push_back(first);
  if (!showPage(first)) path.pop_back();
  return true;
}

int32_t vWizardCore::addCriterion(std::unique_ptr<vSearchCriterion> c) {
  if (!searchQuery) return 0;
  const int32_t added = searchQuery->addCriterion(std::move(c), 0);
  // Combined with "or", so that a criterion the query did not take (0) does not hide an earlier
  // change that is still uncounted.
  countOutdated |= added;
  return added;
}

// Gives up any step waiting for a count. If something was removed and criteria remain, they are
// counted again at once; if none remain, the old results are forgotten instead.
void vWizardCore::removeCriteria(int32_t field) {
  pendingNext = pendingResult = -1;
  if (!searchQuery) return;
  countOutdated = searchQuery->removeCriteria(field, 0);
  if (countOutdated && searchQuery->getCriteria(0).size() > 0) {
    sendCount();
    return;
  }
  countOutdated = 0;
  if (searchQuery->getCriteria(0).size() == 0) {
    // Nothing is asked any more: the last count's documents are not the
    // query's (going back would show their number again, and a list page
    // further on would take them).
    searchQuery->forgetResults();
    view.setAnswerText(vString(""));
  }
}

// Moves to page `next`, or to `result` when `next` is 0. While the count is outdated the step is
// only stored: goNext(5, 9) keeps 5 and 9, sends the count, and onCountDone calls goNext again
// with the count up to date.
void vWizardCore::goNext(int32_t next, int32_t result) {
  if (countOutdated) {
    pendingNext = next;
    pendingResult = result;
    setWaiting(0);
    // When no count could be started, sendCount has already cleared countOutdated, so the goNext
    // inside onCountDone takes the step instead of counting again.
    if (!sendCount()) onCountDone();
    return;
  }
  // A page already on the path is not entered a second time, which keeps the description's links
  // from leading round in a circle. With the path 0, 1, 3, a step to 1 goes to the result page.
  if (next == 0 || std::find(path.begin(), path.end(), next) != path.end()) next = result;
  path.push_back(next);
  if (!showPage(next)) {
    // Nothing shown: the page stays, with its buttons.
    path.pop_back();
    setWaiting(currentPage() == firstPage ? vSearchWizard::nextButton
                                          : vSearchWizard::nextButton | vSearchWizard::backButton);
  }
}

void vWizardCore::goBack() {
  // The first entry stays, so the path does not become empty and path.back() below is valid.
  if (path.size() <= 1) return;
  showAnswerText();
  path.pop_back();
  showPage(path.back());
}

// Ends a wait rather than starting one: it clears the flag, enables the page and applies the given
// buttons. checkWait then does nothing until showPage sets the flag again.
void vWizardCore::setWaiting(int32_t bits) {
  waiting = false;
  buttons = bits;
  view.setPageEnabled(true);
  view.setButtons(bits);
}

// Shows page n and returns false, after a message, when there is no such page; the callers then
// take n off the path. A document list is not shown as a page: its list opens and the wizard stays
// where it was.
bool vWizardCore::showPage(int32_t n) {
  if (n < 0 || n >= int32_t(pages.size())) {
    view.showMessage(
        vString(vToCp1251("Стратегия пока не реализована. Обратитесь к разработчику.").c_str()));
    return false;
  }
  if (pages[size_t(n)].kind == wpDocList) {
    openList();
    return true;
  }
  // The page's own requests (a tree, a list) hold both buttons until they
  // end; then the page's buttons apply.
  waiting = true;
  waitButtons = n == firstPage ? vSearchWizard::nextButton
                               : vSearchWizard::nextButton | vSearchWizard::backButton;
  buttons = 0;
  view.setButtons(0);
  view.showPage(n);
  showHelp(n);
  // Comes after view.showPage, so that requests started by the page are seen as busy; with none
  // running the buttons come on at once.
  checkWait();
  return true;
}

void vWizardCore::openList() {
  vFoundDocuments found;
  found.moduleId = module ? int32_t(module->getId()) : 0;
  if (searchQuery) {
    found.requestCode = uint8_t(searchQuery->getRequestCode() & 0xFF);
    // The list gets copies of the documents and the query, so later steps of the wizard do not
    // change what it shows. Without a result set it gets an empty one.
    found.documents = searchQuery->getResultSet()
                          ? std::shared_ptr<vDocSet>(searchQuery->copyResultSet())
                          : std::make_shared<vDocSet>();
    found.request = std::shared_ptr<vPrmList>(searchQuery->buildRequest());
    found.query = std::make_shared<vSearchQuery>(*searchQuery);
  } else {
    found.documents = std::make_shared<vDocSet>();
  }
  // The wizard stays on the page before.
  goBack();
  view.openList(found);
}

void vWizardCore::showHelp(int32_t n) {
  if (!assistant || !assistant->isActive()) return;
  const std::string program = vProgramFile();
  // The file lies beside the program. If the name has no '/', rfind gives npos, npos + 1 wraps to
  // 0, and the bare file name is left.
  const std::string ini = program.substr(0, program.rfind('/') + 1) + "assist.ini";
  if (n == 0) {
    assistant->fireEvent(ini.c_str(), "StartWizard");
    return;
  }
  assistant->fireIdleEvent(ini.c_str(), "StartWizard");
  assistant->fireIdleEvent("", "WizardAnnotation");
  const vString text = helpOf(n);
  if (!text.isEmpty()) assistant->showBalloon(text);
}

// Looks up in two steps: the page's Help entry holds a key, and that key in the Wizard section
// holds the text. Help=Dates in WizardPage3 leads to the Dates entry of Wizard. A gap at either
// step gives an empty text.
vString vWizardCore::helpOf(int32_t n) const {
  vIniFile* d = module ? module->getDescription() : nullptr;
  if (!d || n <= 0) return vString("");
  const vString key = d->getString(sectionOf("WizardPage", n).c_str(), "Help", "");
  if (key.isEmpty()) return vString("");
  return d->getString("Wizard", key.c_str(), "");
}

// Keeps the page disabled while the query or the page itself is busy, then applies the buttons
// showPage chose. Outside a wait it does nothing, so it can be called after any notification.
void vWizardCore::checkWait() {
  if (!waiting) return;
  if ((searchQuery && searchQuery->isWaiting()) || view.pageBusy()) {
    view.setPageEnabled(false);
    return;
  }
  setWaiting(waitButtons);
}

void vWizardCore::showAnswerText() {
  vString text;
  if (searchQuery) searchQuery->answerText(text);
  view.setAnswerText(text);
}

// True means the search was started and countOutdated stays set until its answer. On failure the
// flag is cleared, so that callers can go on without a count.
bool vWizardCore::sendCount() {
  view.setAnswerText(vString(""));
  if (!searchQuery) {
    countOutdated = 0;
    return false;
  }
  countOutdated = 1;
  if (!searchQuery->search(this)) {
    countOutdated = 0;
    return false;
  }
  return true;
}

void vWizardCore::onQueryNotify(uint32_t answer) {
  // Answers 0 and 94 do not finish the count; any other value does, and a stored step is then
  // taken.
  if (answer != 0 && answer != 94) onCountDone();
  checkWait();
}

void vWizardCore::onCountDone() {
  if (countOutdated) {
    countOutdated = 0;
    showAnswerText();
  }
  if (pendingNext >= 0) {
    int32_t next = pendingNext;
    const int32_t result = pendingResult;
    // Cleared before goNext, which may store a new step of its own.
    pendingNext = pendingResult = -1;
    // A result that is already small needs no more questions: 0 makes goNext choose the result
    // page.
    if (next == 0 || (searchQuery && searchQuery->isSmallResult())) next = 0;
    goNext(next, result);
  }
}

// ---------------------------------------------------------- module choice

void vWizModulesCore::fill(vInfoModule* c, const std::vector<vInfoModule*>& modules) {
  // Null modules, the chosen one and those that cannot be read are not offered as further modules.
  chosen = c;
  items.clear();
  for (vInfoModule* m : modules)
    if (m && m != c && m->canRead()) items.push_back({m, false});
  updateAll();
}

void vWizModulesCore::toggle(int32_t i) {
  if (i < 0 || i >= int32_t(items.size())) return;
  items[size_t(i)].checked = !items[size_t(i)].checked;
  updateAll();
}

void vWizModulesCore::setAll(bool on) {
  for (Item& item : items) item.checked = on;
  all = on;
}

// With no further modules all_of is true, so `all` is then set as well.
void vWizModulesCore::updateAll() {
  all = std::all_of(items.begin(), items.end(), [](const Item& i) { return i.checked; });
}

std::vector<int32_t> vWizModulesCore::further() const {
  std::vector<int32_t> ids;
  for (const Item& item : items)
    if (item.checked) ids.push_back(int32_t(item.module->getId()));
  return ids;
}

// --------------------------------------------------------------- question

vWizChoiceCore::vWizChoiceCore(vSearchWizard& w, vIniFile* d, const char* section) : wizard(w) {
  if (!d || !section) return;
  desc = d->getString(section, "Desc", "");
  result = d->getInt(section, "Result", 0);
  // Stops at the first missing name, so Choice3Name is not read without Choice2Name. The arrays
  // stay in step: answer 1 is answers[0] and leads to choice[0]. A missing page number is 0, which
  // goNext turns into the result page.
  for (int32_t i = 1; i <= 5; ++i) {
    const vString name = d->getString(section, ("Choice" + std::to_string(i) + "Name").c_str(), "");
    if (name.isEmpty()) break;
    answers.push_back(name);
    choice[i - 1] = d->getInt(section, sectionOf("Choice", i).c_str(), 0);
  }
}

void vWizChoiceCore::next() {
  // Answers are numbered from 1; with none checked the wizard stays on the page.
  if (checked < 1 || checked > int32_t(answers.size())) return;
  wizard.goNext(choice[checked - 1], result);
}

// ------------------------------------------------------------------- date

namespace {

// Indexed by the kind's number, as are the texts in kindText, so both tables must keep the same
// order.
const char* const kKindPrefix[] = {"OnDate", "OnDateRange", "OnAfter", "OnBefore"};

// An occurrence's part: a date, a whole number, or nothing.
struct Part {
  bool isDate = false;
  bool isNumber = false;
  vDate date;
  int32_t number = 0;
};

// Text with a dot can only be a date, other text only a whole number limited to 0..100000. " 30 "
// gives the number 30, "-5" gives 0, and "30 days" gives neither because strtol stops before the
// end.
Part partOf(const std::string& text, bool longDate) {
  Part p;
  size_t a = text.find_first_not_of(' ');
  if (a == std::string::npos) return p;
  const std::string t = text.substr(a, text.find_last_not_of(' ') - a + 1);
  if (t.find('.') != std::string::npos) {
    int32_t y = 0, m = 0, d = 0;
    if (vParseSearchDate(t.c_str(), longDate, y, m, d)) {
      p.isDate = true;
      p.date = vDate(y, m, d);
    }
    return p;
  }
  char* end = nullptr;
  const long n = std::strtol(t.c_str(), &end, 10);
  if (end && *end == 0) {
    p.isNumber = true;
    p.number = int32_t(std::max(0L, std::min(n, 100000L)));
  }
  return p;
}

vDate today() {
  vDate d;
  d.setToday();
  return d;
}

} // namespace

vWizDateCore::vWizDateCore(vSearchWizard& w, vIniFile* d, const char* s, int32_t field, bool ld)
    : wizard(w), description(d), section(s ? s : ""), fieldId(field), longDate(ld) {
  if (!d || section.isEmpty()) return;
  desc = d->getString(s, "Desc", "");
  events = d->getString(s, "Events", "");
  weight = d->getInt(s, "Weight", 0);
  choice[0] = d->getInt(s, "Choice1", 0);
  choice[1] = d->getInt(s, "Choice2", 0);
  result = d->getInt(s, "Result", 0);
  if (events.isEmpty()) return;
  // A kind is offered when its first entry exists, for example OnAfter1 in the events section.
  for (int32_t k = 0; k < 4; ++k)
    if (!d->getString(events.c_str(), sectionOf(kKindPrefix[k], 1).c_str(), "").isEmpty())
      kinds.push_back(k);
}

const char* vWizDateCore::kindText(int32_t kind) {
  static const char* const texts[] = {"дата", "диапазон", "после", "раньше"};
  return kind >= 0 && kind < 4 ? texts[kind] : "";
}

vString vWizDateCore::dayText(const vDate& d) {
  vString out;
  out.format("%02d.%02d.%04d", int(d.getDay()), int(d.getMonth()), int(d.getYear()));
  return out;
}

void vWizDateCore::init() {
  // Runs first because it selects the first occurrence, which fills the dates and sets the answer
  // to 1; the lines below then undo that choice but keep the filled lists.
  if (!kinds.empty()) chooseKind(0);
  eventIndex = occurrenceIndex = -1;
  from.assign("");
  to.assign("");
  answer = 2;
}

// Rebuilds the events of the kind and passes on to chooseEvent, which does the same for
// occurrences. Each numbered entry names a section, whose Name is the text shown. Reading stops at
// the first gap or after 254 entries.
void vWizDateCore::chooseKind(int32_t index) {
  if (index < 0 || index >= int32_t(kinds.size()) || events.isEmpty()) return;
  kindIndex = index;
  eventSections.clear();
  eventNames.clear();
  const char* prefix = kKindPrefix[kinds[size_t(index)]];
  for (int32_t i = 1; i <= 254; ++i) {
    const vString name = description->getString(events.c_str(), sectionOf(prefix, i).c_str(), "");
    if (name.isEmpty()) break;
    eventSections.push_back(name);
    eventNames.push_back(description->getString(name.c_str(), "Name", ""));
  }
  chooseEvent(eventSections.empty() ? -1 : 0);
}

void vWizDateCore::chooseEvent(int32_t index) {
  occurrences.clear();
  occurrenceTexts.clear();
  eventIndex = index;
  if (index < 0 || index >= int32_t(eventSections.size())) {
    chooseOccurrence(-1);
    return;
  }
  const vString& s = eventSections[size_t(index)];
  // An occurrence's key is the section's name with a number, so section Tax holds Tax1, Tax2 and
  // so on. The text before the first ';' is its label.
  for (int32_t i = 1; i <= 254; ++i) {
    const vString value =
        description->getString(s.c_str(), (std::string(s.c_str()) + std::to_string(i)).c_str(), "");
    if (value.isEmpty()) break;
    const std::string v = value.c_str();
    const std::string text = v.substr(0, v.find(';'));
    // An entry without a label is passed over but does not end the reading; both arrays skip it
    // and stay parallel.
    if (text.empty()) continue;
    occurrences.push_back(value);
    occurrenceTexts.push_back(vString(text.c_str()));
  }
  chooseOccurrence(occurrences.empty() ? -1 : 0);
}

// Splits "label;from;to" and fills the dates from it. "Quarter;01.01.2020;30" gives 01.01.2020 as
// the start and 30 days to add after the end, whose date comes from the edit or is today. An index
// out of range only clears the widening days and leaves the dates.
void vWizDateCore::chooseOccurrence(int32_t index) {
  before = after = 0;
  occurrenceIndex = index;
  if (index < 0 || index >= int32_t(occurrences.size())) return;
  const std::string v = occurrences[size_t(index)].c_str();
  const size_t a = v.find(';');
  const size_t b = a == std::string::npos ? std::string::npos : v.find(';', a + 1);
  const std::string fromPart =
      a == std::string::npos
          ? ""
          : v.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
  const std::string toPart = b == std::string::npos ? "" : v.substr(b + 1);
  const Part f = partOf(fromPart, longDate), t = partOf(toPart, longDate);
  // A number in the first part widens both ends and one in the second replaces the later end's:
  // "x;5" gives 5 and 5, "x;5;10" gives 5 before and 10 after.
  if (f.isNumber) before = after = f.number;
  if (t.isNumber) after = t.number;
  // A date the occurrence does not give is the edit's; a date still
  // missing is today.
  auto editDate = [this](const vString& text) {
    int32_t y = 0, m = 0, d = 0;
    return vParseSearchDate(text.c_str(), longDate, y, m, d) ? vDate(y, m, d) : today();
  };
  const vDate a1 = f.isDate ? f.date : editDate(from);
  const vDate b1 = t.isDate ? t.date : editDate(to);
  fromEnabled = toEnabled = true;
  switch (kindIndex >= 0 ? kinds[size_t(kindIndex)] : kindRange) {
    case kindDate:
      from = to = dayText(a1);
      toEnabled = false;
      break;
    case kindRange:
      from = dayText(a1);
      to = dayText(b1);
      break;
    case kindAfter:
      from = dayText(a1);
      to = dayText(today());
      toEnabled = false;
      break;
    case kindBefore:
    default:
      // The occurrence's date is the upper end here, so only that edit stays enabled.
      to = dayText(a1);
      // The first day the field takes.
      from.assign(longDate ? "01.01.1701" : "01.01.1901");
      fromEnabled = false;
      break;
  }
  // Choosing an occurrence also chooses the answer that adds a date criterion.
  answer = 1;
}

// Adds the date criterion for answer 1, or none for answer 2, and goes on. A bad or reversed range
// returns its message before anything is added, so the wizard stays on the page; 0 means there is
// nothing to report.
int32_t vWizDateCore::next() {
  // For a single date only the first edit can be changed, so the end of the range has to follow
  // it.
  if (answer == 1 && kindIndex == 0 && !kinds.empty() && kinds[0] == kindDate) to = from;
  if (answer != 1 && answer != 2) return 0;
  if (answer == 1) {
    int32_t y1 = 0, m1 = 0, d1 = 0, y2 = 0, m2 = 0, d2 = 0;
    if (!vParseSearchDate(from.c_str(), longDate, y1, m1, d1) ||
        !vParseSearchDate(to.c_str(), longDate, y2, m2, d2))
      return vMsgBadDate;
    vDate a(y1, m1, d1), b(y2, m2, d2);
    if (b < a) return vMsgReversedRange;
    // Day numbers are unsigned, so the start stops at 0 instead of wrapping: day 3 widened by 5
    // gives 0. The end is added in 64 bits and limited for the same reason.
    a.setDayNumber(a.getDayNumber() > uint32_t(before) ? a.getDayNumber() - uint32_t(before) : 0);
    b.setDayNumber(
        std::min<uint64_t>(uint64_t(b.getDayNumber()) + uint32_t(after), vDate::lastValue - 1));
    vSearchCondition* c = nullptr;
    if (longDate) {
      c = new vDateCondition(vTargetField, fieldId, a, b);
    } else {
      // Both ends at 00:00:00; a widened end out of the field's years
      // stays at its edge.
      auto moment = [](const vDate& d, int32_t edge) {
        const int32_t y = std::clamp(d.getYear(), int32_t(1901), int32_t(2036));
        if (y != d.getYear()) return edge < 0 ? vDateTime(1901, 1, 1) : vDateTime(2036, 12, 31);
        return vDateTime(d.getYear(), d.getMonth(), d.getDay());
      };
      c = new vDateTimeCondition(vTargetField, fieldId, moment(a, -1), moment(b, 1));
    }
    wizard.addCriterion(std::make_unique<vSearchCriterion>(c, weight));
  }
  wizard.goNext(choice[answer - 1], result);
  return 0;
}

// ----------------------------------------------------------------- rubric

vString vWizardRubricFilter(const vSearchQuery* query) {
  vString out;
  if (!query) return out;
  const vCriterionArray& list = query->getCriteria(0);
  std::string text;
  for (int32_t i = 0; i < int32_t(list.size()); ++i) {
    // Only word conditions on document field 4 give words, and those of one or two characters are
    // skipped. The words "tax", "of" and "law" give "tax law ", with the space after each word
    // kept.
    auto* c = dynamic_cast<vWordListCondition*>(list[size_t(i)]->getCondition());
    if (!c || c->target != vTargetField || c->field != 4) continue;
    for (int32_t w = 0; w < c->wordCount(); ++w) {
      const vString word = c->wordText(w);
      if (word.getLength() > 2) text += std::string(word.c_str()) + " ";
    }
  }
  out.assign(text.c_str());
  return out;
}

void vWizRubricNext(vSearchWizard& wizard, const vWizardPageKeys& keys, int32_t outcome,
                    std::vector<std::unique_ptr<vSearchCriterion>> rubrics) {
  // Any other outcome leaves the page open, with no criterion added and no step taken.
  if (outcome != 1 && outcome != 2) return;
  if (outcome == 1)
    for (auto& r : rubrics) {
      // Set before the move below, after which r no longer holds the criterion.
      r->getCondition()->weight = keys.weight;
      wizard.addCriterion(std::move(r));
    }
  wizard.goNext(keys.choice[outcome - 1], keys.result);
}

// ------------------------------------------------------------- dictionary

vWizDictionaryCore::vWizDictionaryCore(vSearchWizard& w, vWizardPageKeys k, int32_t field,
                                       std::vector<vString> e)
    : entries(std::move(e)),
      marks(entries.size(), false),
      wizard(w),
      keys(std::move(k)),
      fieldId(field) {}

void vWizDictionaryCore::toggle(int32_t i) {
  if (i >= 0 && i < int32_t(marks.size())) marks[size_t(i)] = !marks[size_t(i)];
}

// Adds a criterion for each marked entry; the first choice follows when there was one, the second
// when none was marked.
void vWizDictionaryCore::next() {
  bool any = false;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!marks[i]) continue;
    any = true;
    // Dictionary values are numbered from 1, so the entry at index 0 is sent as value 1.
    auto c = vDictionaryCriterion(fieldId, entries[i].c_str(), int32_t(i + 1));
    c->getCondition()->weight = keys.weight;
    wizard.addCriterion(std::move(c));
  }
  wizard.goNext(keys.choice[any ? 0 : 1], keys.result);
}

// ------------------------------------------------------------------ result

vWizResultCore::vWizResultCore(vSearchWizard& w, vInfoModule* m, const char* section)
    : wizard(w), module(m) {
  // The widest range the date box takes, so that it excludes nothing until it is edited.
  from.assign("01.01.1901");
  to.assign("31.12.2036");
  vIniFile* d = m ? m->getDescription() : nullptr;
  if (!d || !section) return;
  dateField = d->getInt(section, "DateField", 0);
  statusField = d->getInt(section, "StatusField", 0);
  statusValue = d->getInt(section, "StatusValue", 0);
  vsTemplate* scheme = m->getScheme();
  if (vsField* f = scheme && dateField ? scheme->findField(dateField) : nullptr)
    dateName = f->getName();
  // The status value counts dictionary entries from 1. A value outside the dictionary leaves the
  // text empty.
  if (vsField* f = scheme && statusField ? scheme->findField(statusField) : nullptr)
    if (vArrayOf<vString>* dict = f->getDictionary();
        dict && statusValue >= 1 && statusValue <= dict->getCount())
      statusText = *dict->item(statusValue - 1);
}

namespace {

// The wizard counts with the search whose second group removes documents;
// the page's restrictions narrow the result, so they are criteria of the
// first group, each withdrawn by itself (a page's own criteria of the same
// field stay).
std::unique_ptr<vSearchCondition> restrict(vSearchQuery* q, std::unique_ptr<vSearchCriterion> c,
                                           int32_t group = 0) {
  vSearchCondition* condition = c ? c->getCondition() : nullptr;
  if (!condition) return nullptr;
  // The query takes the criterion itself, so a copy is kept by which withdraw can find it later.
  // When the query refuses the criterion, null is returned and there is nothing to withdraw.
  std::unique_ptr<vSearchCondition> copy(cloneCondition(*condition));
  if (!q->addCriterion(std::move(c), group)) return nullptr;
  return copy;
}

// The group's criterion of that condition.
vCriterionArray::iterator find(vSearchQuery* q, vSearchCondition& added, int32_t group = 0) {
  vCriterionArray& list = q->getCriteria(group);
  return std::find_if(list.begin(), list.end(), [&](const auto& have) {
    vSearchCondition* c = have->getCondition();
    // The kind is checked first, so that compare is given only conditions of the same kind.
    return c && c->kind == added.kind && c->compare(added) == 0;
  });
}

// Erases the matching criterion if it is still there and forgets the copy in either case, so a
// second call does nothing.
void withdraw(vSearchQuery* q, std::unique_ptr<vSearchCondition>& added, int32_t group = 0) {
  if (!q || !added) return;
  auto it = find(q, *added, group);
  if (it != q->getCriteria(group).end()) q->getCriteria(group).erase(it);
  added.reset();
}

// The day that many days from the moment's day, at 00:00:00.
vDateTime dayFrom(const vDateTime& t, int32_t days) {
  vDate d(t.year(), t.month(), t.day());
  d.setDayNumber(uint32_t(int64_t(d.getDayNumber()) + days));
  return vDateTime(d.getYear(), d.getMonth(), d.getDay());
}

} // namespace

// Puts the date box's range into the query, or takes it out. Earlier ranges are withdrawn first,
// so repeated calls do not pile up. Dates that cannot be used switch the box off and return the
// message; 0 means success.
int32_t vWizResultCore::setDate(bool on) {
  vSearchQuery* q = wizard.query();
  dateOn = on;
  if (!q || !dateField) return 0;
  withdraw(q, dateAdded);
  for (auto& outside : dateOutside) withdraw(q, outside, 1);
  dateOutside.clear();
  if (!on) return 0;
  int32_t message = 0;
  std::unique_ptr<vSearchCriterion> c =
      vDateCriterion(dateField, false, from.c_str(), to.c_str(), &message);
  if (!c) {
    dateOn = false;
    return message;
  }
  // The first group unites the criteria of one field: beside a date page's
  // range of the field the box's range would widen the result. There the
  // box removes the documents dated outside its range instead.
  const vCriterionArray& first = q->getCriteria(0);
  // This page's own earlier range is already withdrawn here, so a match comes from another page.
  const bool dated = std::any_of(first.begin(), first.end(), [this](const auto& have) {
    const vSearchCondition* h = have->getCondition();
    return h && h->target == vTargetField && h->field == dateField;
  });
  auto* range = dynamic_cast<vDateTimeCondition*>(c->getCondition());
  if (!dated || !range) {
    dateAdded = restrict(q, std::move(c));
    return 0;
  }
  // (Whole days, as the box's own range: from 00:00:00 to 23:59:59.)
  const vDateTime earliest(1901, 1, 1), latest(2036, 12, 31, 23, 59, 59);
  std::vector<std::pair<vDateTime, vDateTime>> outside;
  // Builds the time before and after the box's range. For 01.02.2020 to 28.02.2020 these are
  // 01.01.1901 to 31.01.2020 and 29.02.2020 to 31.12.2036. A side that already reaches the edge
  // adds nothing.
  if (range->from.getSeconds() > earliest.getSeconds()) {
    vDateTime dayBefore = dayFrom(range->from, -1);
    dayBefore.setEndOfDay();
    outside.push_back({earliest, dayBefore});
  }
  if (range->to.getSeconds() < latest.getSeconds())
    outside.push_back({dayFrom(range->to, 1), latest});
  for (const auto& [a, b] : outside)
    if (auto added = restrict(q,
                              std::make_unique<vSearchCriterion>(
                                  new vDateTimeCondition(vTargetField, dateField, a, b), 1),
                              1))
      dateOutside.push_back(std::move(added));
  return 0;
}

void vWizResultCore::setStatus(bool on) {
  vSearchQuery* q = wizard.query();
  statusOn = on;
  if (!q || !statusField) return;
  if (!on) {
    withdraw(q, statusAdded);
    return;
  }
  // (A page that withdrew its field's criteria took this one too.)
  if (statusAdded && find(q, *statusAdded) != q->getCriteria(0).end()) return;
  statusAdded = restrict(
      q, std::make_unique<vSearchCriterion>(
             new vTextCondition(vTargetField, statusField, statusText.c_str(), statusValue), 1));
}

// Looks only at restrictions of the first group, the one occurrences walks; the ranges in
// dateOutside belong to the second group.
bool vWizResultCore::isRestriction(vSearchCondition& c) const {
  for (const std::unique_ptr<vSearchCondition>* added : {&dateAdded, &statusAdded})
    if (*added && c.kind == (*added)->kind && c.compare(**added) == 0) return true;
  return false;
}

bool vWizResultCore::run(vSearchQueryOwner* owner) {
  // Puts the status criterion back if an earlier page withdrew it. The date range stays as the
  // last setDate left it.
  setStatus(statusOn);
  vSearchQuery* q = wizard.query();
  return q && q->search(owner);
}

// Counts the documents of each module, in the order the modules first appear: documents of modules
// 7, 7 and 9 give {7, 2} and {9, 1}. With no query or result set the list is empty.
std::vector<std::pair<int32_t, int32_t>> vWizResultCore::counts(bool united) const {
  std::vector<std::pair<int32_t, int32_t>> out;
  vSearchQuery* q = wizard.query();
  if (!q) return out;
  q->selectResult(0);
  // Holds the united set until the return, since `set` below only points into it.
  std::unique_ptr<vDocSet> all = united ? q->unitedResults() : nullptr;
  vDocSet* set = united ? all.get() : q->getResultSet();
  if (!set) return out;
  for (int32_t i = 0; i < set->count(); ++i) {
    int32_t m = 0;
    set->at(i, &m);
    auto it = std::find_if(out.begin(), out.end(), [m](const auto& p) { return p.first == m; });
    if (it == out.end())
      out.push_back({m, 1});
    else
      ++it->second;
  }
  return out;
}

namespace {

// The selection filter: the chosen modules' documents of every set.
vDocSet selectionFilter(vSearchQuery* q, const std::vector<int32_t>& modules) {
  vDocSet filter(100);
  std::unique_ptr<vDocSet> united = q ? q->unitedResults() : std::make_unique<vDocSet>(-1);
  for (int32_t i = 0; i < united->count(); ++i) {
    int32_t m = 0;
    const int32_t doc = united->at(i, &m);
    if (std::find(modules.begin(), modules.end(), m) != modules.end()) filter.add(m, doc);
  }
  return filter;
}

// The parameters of a list of occurrences: the documents, the words, the
// colour.
vOccurrenceList occurrenceList(vInfoModule* module, vDocSet& documents, vWordListCondition& words,
                               int32_t colour) {
  vOccurrenceList list;
  list.moduleId = module ? int32_t(module->getId()) : 0;
  list.parameters = std::make_shared<vPrmList>();
  list.parameters->add(new vPrm(static_cast<vStatus&>(documents)));
  list.parameters->add(new vPrm(static_cast<vStatus&>(words)));
  list.parameters->add(new vPrm(colour));
  return list;
}

} // namespace

// Builds the document list for the chosen modules. The documents come from a separate query made
// with the filter, not from the wizard's whole result; without a query the set is empty.
vFoundDocuments vWizResultCore::found(const std::vector<int32_t>& modules) const {
  vFoundDocuments f;
  f.moduleId = module ? int32_t(module->getId()) : 0;
  vSearchQuery* q = wizard.query();
  vDocSet filter = selectionFilter(q, modules);
  if (!q) {
    f.documents = std::make_shared<vDocSet>(-1);
    return f;
  }
  q->selectResult(0);
  f.requestCode = uint8_t(q->getRequestCode() & 0xFF);
  f.request = std::shared_ptr<vPrmList>(q->buildRequest());
  auto history = std::make_shared<vQueryHistory>(*q, &filter);
  history->setResultKind(1);
  for (int32_t m : modules) history->currentScope()->addModule(m);
  f.documents = history->getResultSet() ? std::shared_ptr<vDocSet>(history->copyResultSet())
                                        : std::make_shared<vDocSet>(-1);
  f.query = history;
  return f;
}

vOccurrenceList vWizResultCore::occurrences(const std::vector<int32_t>& modules,
                                            std::vector<uint8_t>* findCondition,
                                            int32_t colour) const {
  vSearchQuery* q = wizard.query();
  vDocSet filter = selectionFilter(q, modules);
  vWordListCondition words(vTargetField, 4);
  vsTemplate* scheme = module ? module->getScheme() : nullptr;
  if (q && scheme)
    for (const auto& c : q->getCriteria(0)) {
      vSearchCondition* condition = c->getCondition();
      // The page's own restrictions are not words to look for: the status text must not be
      // searched for in the documents.
      if (condition && isRestriction(*condition)) continue;
      vsField* f = condition ? scheme->findField(condition->field) : nullptr;
      if (!f) continue;
      const int32_t type = f->getType();
      if (type == 0 || type == 1 || type == 7) words.addWord(condition->describe().c_str());
    }
  vWordListCondition stored;
  const bool hasStored = findCondition && vReadFindCondition(*findCondition, stored);
  words.options |= 0x20 | 0x100;
  // Bit 0x40, which the occurrence page calls ignoreEndings, follows the stored condition when
  // there is one and is otherwise set.
  words.options = (words.options & ~0x40) | (hasStored ? stored.options & 0x40 : 0x40);
  words.view = 1;
  if (findCondition) {
    // Only the words of the stored condition are replaced; its other settings are written back as
    // they were read.
    stored.clearWords();
    for (int32_t i = 0; i < words.wordCount(); ++i) stored.addWord(words.wordText(i).c_str());
    vStoreFindCondition(stored, *findCondition);
  }
  return occurrenceList(module, filter, words, colour);
}

void vWizResultCore::back() {
  setDate(false);
  // The earlier pages count without the page's restrictions; shown again,
  // the page restores the status box's.
  setStatus(false);
  statusOn = true;
  wizard.goBack();
}

// --------------------------------------------------------------- occurrences

vWizOccurrenceCore::vWizOccurrenceCore(vSearchWizard& w, vInfoModule* m, const char* section)
    : wizard(w), module(m) {
  vIniFile* d = m ? m->getDescription() : nullptr;
  if (d && section) desc = d->getString(section, "Desc", "");
}

// Fills the page from the stored search and from the words already asked for in the query,
// limiting each number to the range the page takes.
void vWizOccurrenceCore::load(const std::vector<uint8_t>& findCondition) {
  // An earlier visit's own search is not this one's.
  stop();
  own.reset();
  vWordListCondition stored;
  vReadFindCondition(findCondition, stored);
  // The stored words, then those the query's criteria on field 4 searched.
  vWordListCondition copy(vTargetField, 4);
  copy.copyOptions(stored);
  for (int32_t i = 0; i < stored.wordCount(); ++i) copy.addWord(stored.wordText(i).c_str());
  if (vSearchQuery* q = wizard.query())
    for (const auto& c : q->getCriteria(0)) {
      auto* w = dynamic_cast<vWordListCondition*>(c->getCondition());
      if (w && w->target == vTargetField && w->field == 4) copy.mergeWords(*w);
    }
  // Copied again after the merge, so that the stored options hold whatever the merged criteria
  // carried.
  copy.copyOptions(stored);
  // The stored distance is one less than the one shown: 0 is shown as 1, and 4 or more as 5. open
  // subtracts the one again.
  distance = std::clamp(int32_t(copy.distance) + 1, 1, 5);
  blockSize = std::clamp(int32_t(copy.contextLines), 1, 10);
  maxCount = std::clamp(int32_t(copy.fragmentLimit), 0, 999);
  paragraphs = (copy.options & 0x20) != 0;
  reverse = (copy.options & 0x100) != 0;
  adjacent = (copy.options & 0x80) != 0;
  // These two are only ever checked here.
  if (copy.options & 0x04) order = true;
  if (copy.options & 0x40) ignoreEndings = true;
  std::string text;
  for (int32_t i = 0; i < copy.wordCount(); ++i) {
    if (!text.empty()) text += ' ';
    text += copy.wordText(i).c_str();
  }
  words.assign(text.c_str());
}

int32_t vWizOccurrenceCore::optionWord() const {
  int32_t options = 1;
  // Adjacent wins when both are set. With paragraphs, order and ignoreEndings the word is 1 + 0x20
  // + 0x04 + 0x40 = 0x65.
  if (adjacent)
    options |= 0x80;
  else if (paragraphs)
    options |= 0x20;
  if (order) options |= 0x04;
  if (ignoreEndings) options |= 0x40;
  if (reverse) options |= 0x100;
  return options;
}

// Puts all typed words into one condition, stores it for the next load and returns the parameters
// of the list. With no words it returns an empty list and leaves the stored condition alone.
vOccurrenceList vWizOccurrenceCore::open(const std::vector<vString>& typed,
                                         std::vector<uint8_t>& findCondition,
                                         int32_t colour) const {
  vWordListCondition c(vTargetField, 4);
  for (const vString& w : typed)
    if (!w.isEmpty()) c.addWord(w.c_str());
  if (c.wordCount() == 0) return {};
  c.options = optionWord();
  c.view = 1;
  c.distance = uint16_t(std::clamp(distance, 1, 5) - 1);
  c.contextLines = uint16_t(std::clamp(blockSize, 1, 10));
  c.fragmentLimit = uint16_t(std::clamp(maxCount, 0, 999));
  vStoreFindCondition(c, findCondition);
  const vSearchQuery* q = source();
  std::unique_ptr<vDocSet> documents =
      q && q->getResultSet() ? q->copyResultSet() : std::make_unique<vDocSet>(-1);
  return occurrenceList(module, *documents, c, colour);
}

// The page's own search counts only once it has a result; before that, and after a failed one, the
// documents are the wizard's.
const vSearchQuery* vWizOccurrenceCore::source() const {
  if (own && own->getResultSet()) return own.get();
  return wizard.query();
}

bool vWizOccurrenceCore::hasDocuments() const {
  const vSearchQuery* q = source();
  return q && q->getResultSet();
}

bool vWizOccurrenceCore::searchWords(const std::vector<vString>& typed, vSearchQueryOwner* owner) {
  vSearchQuery* q = wizard.query();
  if (!q || isWaiting()) return false;
  // Works on a copy, so the typed words narrow this page's documents without becoming criteria of
  // the wizard's query.
  own = std::make_unique<vSearchQuery>(*q);
  own->detach();
  bool any = false;
  for (const vString& w : typed) {
    if (w.isEmpty()) continue;
    // Each word gets a condition of its own here, unlike in open, where one condition holds them
    // all.
    auto* c = new vWordListCondition(vTargetField, 4);
    c->addWord(w.c_str());
    if (ignoreEndings)
      c->options |= 0x40;
    else
      c->options &= ~0x40;
    own->addCriterion(std::make_unique<vSearchCriterion>(c, 1), 0);
    any = true;
  }
  if (!any || !own->search(owner)) {
    // Dropped when nothing was typed or the search did not start, so that source returns to the
    // wizard's query.
    own.reset();
    return false;
  }
  return true;
}

// Ends the page's own search but keeps the query object, so a result it already has can still be
// used; load is what drops it.
void vWizOccurrenceCore::stop() {
  if (own) {
    own->cancel();
    own->detach();
  }
}
