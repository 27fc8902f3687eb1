// The search wizard's field pages without windows: the page of a line
// field's values (three answers: "Вот он!", "Нет в списке", "Не знаю"), the
// page of a words field and the speed-search page. Each reads its keys from
// its section of the module description, hands its criteria to the wizard
// and tells it where to go next. The wizard is seen only through
// vSearchWizard, so the pages work under any host (the tests use a fake).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/vstring.h"
#include "searchforms/vwordcheck.h"

class vIniFile;
class vInfoModule;
class vSearchCriterion;
class vSearchQuery;
class vValueListModel;
class vWordListCondition;

// The settings' stored find condition (its stored form; empty: none):
// read into a condition (false when there is none or it does not read
// back), and written from one (its words and options).
bool vReadFindCondition(const std::vector<uint8_t>& stored, vWordListCondition& into);
void vStoreFindCondition(const vWordListCondition& c, std::vector<uint8_t>& stored);

// What the pages ask of the search wizard.
class vSearchWizard {
 public:
  // Buttons of setWaiting: "Дальше >" and "< Назад".
  static constexpr int32_t nextButton = 2;
  static constexpr int32_t backButton = 1;

  virtual ~vSearchWizard() = default;
  // Into the query's first group; 1 when taken, 0 when an equal one is there.
  virtual int32_t addCriterion(std::unique_ptr<vSearchCriterion> c) = 0;
  // The first group's criteria of the field (0: every criterion).
  virtual void removeCriteria(int32_t field) = 0;
  // The page's step: the next page and the result page its section names.
  virtual void goNext(int32_t next, int32_t result) = 0;
  virtual void goBack() = 0;
  // The enabled buttons (nextButton, backButton bits).
  virtual void setWaiting(int32_t buttons) = 0;
  // The wizard's query (null before the pages are built).
  virtual vSearchQuery* query() = 0;
};

// A wizard page's keys in its section ("WizardPage%d").
struct vWizardPageKeys {
  vString desc;                  // "Desc": the caption
  int32_t weight = 0;            // "Weight": the criteria's flags
  int32_t choice[3] = {0, 0, 0}; // "Choice1" .. "Choice3": the next page by answer
  int32_t result = 0;            // "Result"
  bool need = false;             // "Need": "Дальше >" only with known words
  bool tz = false;               // "Tz": endings check fixed, copied into the conditions

  // Defaults for a missing description or section.
  static vWizardPageKeys read(vIniFile* description, const char* section);
};

// The answers of the field values page.
enum vWizardAnswer : int32_t { waNone = 0, waFound = 1, waNotListed = 2, waUnknown = 3 };

// The wizard's page of a line field without a dictionary. The value list
// (the window's model) is the page's; this core decides the answer and the
// step.
class vWizFieldValuesCore {
 public:
  vWizFieldValuesCore(vSearchWizard& wizard, vValueListModel& list, vWizardPageKeys keys,
                      int32_t fieldId);
  // The answer checked ("Не знаю" at first).
  int32_t answer = waUnknown;
  // The clear button: no marks, "Не знаю".
  void clear();
  // Another current value: any but the field's first one answers "Вот он!".
  void onCurrentChanged();
  // The page is shown again: what an earlier visit added goes.
  void fitContents();
  // "Дальше >" (and a double click): "Вот он!" adds the marked values (the
  // current one when none is marked) as criteria; every answer then steps
  // to the page its "Choice%d" names. Nothing without an answer.
  void next();
  void back();
  const vWizardPageKeys& getKeys() const { return keys; }

 private:
  vSearchWizard& wizard;
  vValueListModel& list;
  vWizardPageKeys keys;
  int32_t fieldId;
};

// The wizard's page of a words field (type 7).
class vWizWordsCore {
 public:
  vWizWordsCore(vSearchWizard& wizard, vWizardPageKeys keys, int32_t fieldId);
  // The editor checked its words; anyFound: one of them is known. With
  // "Need", "Дальше >" waits for a known word.
  void onEditChanged(bool anyFound);
  void fitContents(bool anyFound);
  // One criterion per word as typed, then the step: "Choice1" with words,
  // "Choice2" without.
  void next(const std::vector<vString>& words, bool ignoreEndings);
  void back();
  // The endings box is fixed (checked and disabled) with "Tz".
  bool endingsFixed() const { return keys.tz; }
  const vWizardPageKeys& getKeys() const { return keys; }

 private:
  vSearchWizard& wizard;
  vWizardPageKeys keys;
  int32_t fieldId;
};

// The wizard's speed-search page: the words go to the module (95) and the
// conditions it answers become the wizard's query; then the result page.
class vWizSpeedSearchCore {
 public:
  vWizSpeedSearchCore(vSearchWizard& wizard, vInfoModule* module, vWizardPageKeys keys);
  ~vWizSpeedSearchCore();
  vWizSpeedSearchCore(const vWizSpeedSearchCore&) = delete;
  vWizSpeedSearchCore& operator=(const vWizSpeedSearchCore&) = delete;
  void onEditChanged(bool anyFound);
  // Buttons as on an edit, and the wizard's query is emptied.
  void fitContents(bool anyFound);
  // text: the editor's whole text. The find condition's stored form (the
  // settings', may be null) takes the condition's options and words. False
  // when nothing was sent (no module, a request still out, no text).
  bool next(const vString& text, bool ignoreEndings, std::vector<uint8_t>* findCondition);
  void back();
  void stop();
  bool isWaiting();
  const vWizardPageKeys& getKeys() const { return keys; }

 private:
  void onAnswer(std::vector<std::unique_ptr<vSearchCriterion>>& criteria);
  vSearchWizard& wizard;
  vInfoModule* module;
  vWizardPageKeys keys;
  vSpeedSearchAnswer answer;
};
