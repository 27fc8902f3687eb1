// The search wizard without windows: the chain of pages that the module
// description's [Wizard] and [WizardPage%d] sections define, the query the
// pages add their criteria to, the path of visited pages and the counts
// between the steps; and the cores of its module choice, question, date,
// rubric and dictionary pages. The window side (vwxwizard.h) makes and shows
// the page windows through vWizardView; the pages reach the wizard only
// through vSearchWizard (vwizardpages.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/vdatetime.h"
#include "foundation/vstring.h"
#include "searchcore/vsearchcond.h"
#include "searchforms/vfoundset.h"
#include "searchforms/vsearchquery.h"
#include "searchforms/vwizardpages.h"
#include "view/vdraw.h"

class vIniFile;
class vInfoModule;

// The kinds of the wizard's pages.
enum vWizardPageKind : int32_t {
  wpModules = 0, // the module choice (always page 0)
  wpChoice,      // a question with up to five answers
  wpValues,      // a line field's values
  wpDictionary,  // a line field's dictionary entries
  wpRubric,      // a rubric field's tree
  wpDate,        // a date field with events
  wpWords,       // a words field
  wpSpeedSearch, // free text through the speed search
  wpResult,      // "InfoPage": where the found documents lie
  wpBlockList,   // "BlockList": the occurrences of words
  wpDocList,     // "DocList": the end of the chain
};

struct vWizardPage {
  vWizardPageKind kind = wpChoice;
  vString section; // "WizardPage%d" (empty for page 0)
  int32_t field = 0;
  bool longDate = false;
};

// A field's type in the module's scheme (-1 when the field is not there) and
// whether it has a dictionary.
using vWizardFieldType = std::function<int32_t(int32_t field, bool& hasDictionary)>;

// The pages of a description after page 0, in their place order: a section
// without "PageName", or a field page of a type without a page, makes none
// (so the later pages move down by one).
std::vector<vWizardPage> vReadWizardPages(vIniFile* description, const vWizardFieldType& typeOf);

// The page view's four quadrants (1 top-left, 2 top-right, 3 bottom-left,
// 4 bottom-right): a page that stretches takes half the client's width and
// height as its share and grows into what its neighbours leave; one that
// keeps its size sits in its corner.
struct vWizardSlot {
  bool present = false;
  bool stretch = true;
  int32_t width = 0, height = 0; // the page's own client size
};
void vWizardQuadrants(const vRect& client, const vWizardSlot slots[4], vRect out[4]);

// The Assistant's side of the wizard ("StartWizard", "WizardAnnotation" of
// assist.ini, the page help in the balloon).
class vWizardAssistant {
 public:
  virtual ~vWizardAssistant() = default;
  virtual bool isActive() = 0;
  // path: the program folder's "assist.ini", or empty.
  virtual void fireEvent(const char* path, const char* event) = 0;
  virtual void fireIdleEvent(const char* path, const char* event) = 0;
  // The page help: the wizard's context "WizardAnnotation" with a balloon
  // of two items, the text (1251) and the button "Закрыть". The idle event
  // of that context (an empty path) ends it.
  virtual void showBalloon(const vString& text) = 0;
};

// What the wizard asks of its window.
class vWizardView {
 public:
  virtual ~vWizardView() = default;
  // Shows page n, making its window the first time; its pages fit their
  // contents and the first takes the focus.
  virtual void showPage(int32_t n) = 0;
  // Destroys the windows of every page but page 0.
  virtual void discardPages() = 0;
  // "Дальше >" (vSearchWizard::nextButton) and "< Назад" (backButton).
  virtual void setButtons(int32_t bits) = 0;
  virtual void setPageEnabled(bool on) = 0;
  // The text of the navigation bar (1251).
  virtual void setAnswerText(const vString& text) = 0;
  virtual void showMessage(const vString& text) = 0;
  // A document list of the found documents (window kind 103).
  virtual void openList(const vFoundDocuments& found) = 0;
  // Whether the page shown has a request outstanding.
  virtual bool pageBusy() = 0;
};

class vWizardCore : public vSearchWizard, public vSearchQueryOwner {
 public:
  // code: the code the window kind hands over (0 for the menu's wizard).
  vWizardCore(vWizardView& view, vInfoModule* module, uint16_t code = 0,
              vWizardAssistant* assistant = nullptr);
  ~vWizardCore() override;
  vWizardCore(const vWizardCore&) = delete;
  vWizardCore& operator=(const vWizardCore&) = delete;

  // The title the code chooses (UTF-8).
  static const char* titleOf(uint16_t code);
  // Shows page 0, the module choice.
  void start();
  // The module page's step: the module becomes the wizard's, the pages are
  // built from its description (a new query, the earlier pages' windows
  // destroyed) with the module and the further ones as the query's scope,
  // and the first page is shown. False without a module.
  bool chooseModule(vInfoModule* module, const std::vector<int32_t>& further);

  // ---- vSearchWizard
  int32_t addCriterion(std::unique_ptr<vSearchCriterion> c) override;
  void removeCriteria(int32_t field) override;
  void goNext(int32_t next, int32_t result) override;
  void goBack() override;
  void setWaiting(int32_t buttons) override;
  vSearchQuery* query() override { return searchQuery.get(); }

  // ---- vSearchQueryOwner: a count ended.
  void onQueryNotify(uint32_t code) override;
  // A page's request ended: the wait of the page shown ends when neither
  // the query nor the page has one outstanding.
  void checkWait();

  vInfoModule* getModule() const { return module; }
  uint16_t getCode() const { return code; }
  const std::vector<vWizardPage>& getPages() const { return pages; }
  const std::vector<int32_t>& getPath() const { return path; }
  int32_t currentPage() const { return path.empty() ? -1 : path.back(); }
  bool isCountOutdated() const { return countOutdated != 0; }
  bool isWaiting() const { return waiting; }
  int32_t getButtons() const { return buttons; }
  int32_t getPendingNext() const { return pendingNext; }
  // The help text of page n: the [Wizard] key that [WizardPage n]'s "Help"
  // names (pages are numbered by place, so a skipped section shifts them).
  vString helpOf(int32_t n) const;

 private:
  bool showPage(int32_t n);
  void openList();
  void showHelp(int32_t n);
  void showAnswerText();
  bool sendCount();
  void onCountDone();

  vWizardView& view;
  vInfoModule* module;
  uint16_t code;
  vWizardAssistant* assistant;
  std::vector<vWizardPage> pages;
  std::vector<int32_t> path;
  std::unique_ptr<vSearchQuery> searchQuery;
  int32_t countOutdated = 0;
  int32_t pendingNext = -1;
  int32_t pendingResult = -1;
  bool waiting = false;
  int32_t waitButtons = 0;
  int32_t buttons = 0;
  int32_t firstPage = 0;
};

// ------------------------------------------------------------------ pages

// The module choice: the module to search and the further ones.
class vWizModulesCore {
 public:
  struct Item {
    vInfoModule* module = nullptr;
    bool checked = false;
  };
  // The readable modules of the list other than the chosen one, unchecked.
  void fill(vInfoModule* chosen, const std::vector<vInfoModule*>& modules);
  void toggle(int32_t i);
  void setAll(bool on);
  // "во всех модулях": checked when no item is unchecked.
  bool allChecked() const { return all; }
  // The ids of the checked items.
  std::vector<int32_t> further() const;
  vInfoModule* chosen = nullptr;
  std::vector<Item> items;

 private:
  void updateAll();
  bool all = true;
};

// A question: up to five answers, each to its page.
class vWizChoiceCore {
 public:
  vWizChoiceCore(vSearchWizard& wizard, vIniFile* description, const char* section);
  // The answers' texts, up to the first empty one.
  std::vector<vString> answers;
  vString desc;
  int32_t checked = 1;
  void next();
  void back() { wizard.goBack(); }

 private:
  vSearchWizard& wizard;
  int32_t choice[5] = {0, 0, 0, 0, 0};
  int32_t result = 0;
};

// The date page: two dates, offered by the events of the description.
class vWizDateCore {
 public:
  // The event kinds and their list texts.
  enum Kind : int32_t { kindDate = 0, kindRange = 1, kindAfter = 2, kindBefore = 3 };
  vWizDateCore(vSearchWizard& wizard, vIniFile* description, const char* section, int32_t fieldId,
               bool longDate);
  static const char* kindText(int32_t kind); // UTF-8
  // The kinds present ("OnDate1" .. "OnBefore1" in the events section).
  std::vector<int32_t> kinds;
  // The chosen kind's events: their sections and names; the chosen event's
  // occurrences: their texts.
  std::vector<vString> eventSections, eventNames;
  std::vector<vString> occurrences, occurrenceTexts;
  int32_t kindIndex = -1, eventIndex = -1, occurrenceIndex = -1;
  vString from, to;
  bool fromEnabled = true, toEnabled = true;
  int32_t answer = 2; // 1 "Вот так!", 2 "Не знаю"
  int32_t before = 0, after = 0;
  vString desc;

  // The first kind chosen, then the dates emptied and "Не знаю" checked.
  void init();
  void chooseKind(int32_t index);
  void chooseEvent(int32_t index);
  void chooseOccurrence(int32_t index);
  // A date edited: "Вот так!".
  void edited() { answer = 1; }
  // The step: 0, or the message refusing it (228 a date, 284 the range).
  int32_t next();
  void back() { wizard.goBack(); }
  // The page is shown: its criteria go.
  void fitContents() { wizard.removeCriteria(fieldId); }
  // The text of a day (DD.MM.YYYY).
  static vString dayText(const vDate& d);

 private:
  vSearchWizard& wizard;
  vIniFile* description;
  vString section;
  vString events;
  int32_t fieldId;
  bool longDate;
  int32_t weight = 0;
  int32_t choice[2] = {0, 0};
  int32_t result = 0;
};

// The words longer than two characters of the query's first group's
// field-4 word criteria, each followed by a blank (the rubric filter).
vString vWizardRubricFilter(const vSearchQuery* query);

// The dictionary page's entries and marks.
class vWizDictionaryCore {
 public:
  vWizDictionaryCore(vSearchWizard& wizard, vWizardPageKeys keys, int32_t fieldId,
                     std::vector<vString> entries);
  std::vector<vString> entries;
  std::vector<bool> marks;
  void toggle(int32_t i);
  // The checked entries become criteria (mode: the entry's number from 1);
  // "Choice1" with one checked, "Choice2" without.
  void next();
  void back() { wizard.goBack(); }
  void fitContents() { wizard.removeCriteria(fieldId); }
  const vWizardPageKeys& getKeys() const { return keys; }

 private:
  vSearchWizard& wizard;
  vWizardPageKeys keys;
  int32_t fieldId;
};

// The result page: the counts of the found documents by module for the
// diagram, the date and status restrictions (criteria that narrow the
// query's result) and the list of the documents of the chosen modules.
class vWizResultCore {
 public:
  vWizResultCore(vSearchWizard& wizard, vInfoModule* module, const char* section);
  // "DateField", "StatusField", "StatusValue" of the page's section.
  int32_t dateField = 0, statusField = 0, statusValue = 0;
  // The date field's name and the status entry's text (empty when
  // "StatusValue" names no entry).
  vString dateName, statusText;
  vString from, to; // "01.01.1901" and "31.12.2036" at first
  bool dateOn = false;
  bool statusOn = true;
  // The date box: 0, or the message refusing the dates (228, 284), which
  // unchecks the box.
  int32_t setDate(bool on);
  // The status box (an equal criterion is not added twice).
  void setStatus(bool on);
  // Shown: the status restriction in line with its box, then the search
  // with the owner (false when nothing went out).
  bool run(vSearchQueryOwner* owner);
  // (module, documents) of the first result set, or of the union of every
  // set (the list of occurrences is chosen).
  std::vector<std::pair<int32_t, int32_t>> counts(bool united = false) const;
  // The documents of the chosen modules for a list, with a history of the
  // query narrowed to them.
  vFoundDocuments found(const std::vector<int32_t>& modules) const;
  // The list of occurrences in the chosen modules' documents of every set:
  // the words are the texts of the first group's criteria on line and
  // words fields; the stored find condition (may be null) takes them and
  // lends its endings option. colour: the found words' colour.
  vOccurrenceList occurrences(const std::vector<int32_t>& modules,
                              std::vector<uint8_t>* findCondition, int32_t colour) const;
  // "< Назад": the date box unchecked and both restrictions withdrawn, the
  // status box checked (for the next showing); the wizard goes back.
  void back();
  // Whether the condition is one of the page's restrictions.
  bool isRestriction(vSearchCondition& c) const;

 private:
  vSearchWizard& wizard;
  vInfoModule* module;
  // Copies of the restrictions the page added (null: none).
  std::unique_ptr<vSearchCondition> dateAdded, statusAdded;
  // Beside a date page's range: copies of the second group's ranges
  // before and after the date box's, whose documents go.
  std::vector<std::unique_ptr<vSearchCondition>> dateOutside;
};

// The occurrence page: the words and how close together they stand, the
// block around each occurrence and the number of occurrences; its choices
// are the settings' stored find condition, offered again the next time.
class vWizOccurrenceCore {
 public:
  vWizOccurrenceCore(vSearchWizard& wizard, vInfoModule* module, const char* section);
  vString desc;          // "Desc": the caption
  vString words;         // the editor's text
  bool adjacent = false; // "Все слова рядом" (else "Все слова в пределах :")
  bool paragraphs = false; // the distance's unit "параграфа(ов)" (else "предложения(й)")
  bool order = false;         // "Учитывать порядок"
  bool ignoreEndings = false; // "Не учитывать окончания"
  bool reverse = false;       // "Обратная сортировка вхождений"
  int32_t distance = 1;       // as shown: 1 to 5
  int32_t blockSize = 1;      // paragraphs: 1 to 10
  int32_t maxCount = 0;       // 0 to 999
  // The page is shown: the stored find condition's choices and words, with
  // the words of the query's criteria on field 4 added.
  void load(const std::vector<uint8_t>& findCondition);
  // The distance and its unit count only without "Все слова рядом".
  bool distanceEnabled() const { return !adjacent; }
  // The condition's option word for the page's choices.
  int32_t optionWord() const;
  // "Дальше >": with no word, an empty list (the page only beeps).
  // Otherwise the stored find condition takes the words and choices, and
  // the list is of the occurrences in the query's selected result set.
  vOccurrenceList open(const std::vector<vString>& typed, std::vector<uint8_t>& findCondition,
                       int32_t colour) const;
  // Whether there are found documents to list the occurrences in: a query
  // that has counted nothing yet (no page added a criterion) has none.
  bool hasDocuments() const;
  // Then the words are searched first, in the query's scope, each word a
  // criterion (false when nothing went out); its answer's set is what
  // open() lists.
  bool searchWords(const std::vector<vString>& typed, vSearchQueryOwner* owner);
  bool isWaiting() const { return own && own->isWaiting(); }
  void stop();
  void back() { wizard.goBack(); }

 private:
  const vSearchQuery* source() const;
  vSearchWizard& wizard;
  vInfoModule* module;
  std::unique_ptr<vSearchQuery> own;
};

// The rubric page's step: outcome 1 adds the rubrics' criteria (their
// flags the page's weight) and follows "Choice1", outcome 2 "Choice2";
// outcome 0 does nothing.
void vWizRubricNext(vSearchWizard& wizard, const vWizardPageKeys& keys, int32_t outcome,
                    std::vector<std::unique_ptr<vSearchCriterion>> rubrics);
