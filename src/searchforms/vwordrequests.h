// What the query-words editor and the word pages ask the module, without a
// window: the editor's lookups (90) and completions (88), one of each at a
// time, with the answers collected and handed on only when whole; the
// words page's criteria and the free-text page's speed search (95). The
// editor window (vwxwordedit.h) and the word pages (vwxwordpages.h) turn
// their events into calls here and show what comes back; the request
// records are made by the rules of vwordcheck.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "connect/vclient.h"
#include "foundation/vstring.h"
#include "searchforms/vwordcheck.h"

class vInfoModule;
class vPrmList;
class vSearchSheetCore;

class vWordEditRequests {
 public:
  vWordEditRequests();
  vWordEditRequests(const vWordEditRequests&) = delete;
  vWordEditRequests& operator=(const vWordEditRequests&) = delete;
  // Cancels both requests; nothing more is handed on.
  ~vWordEditRequests();

  // The module asked (may be null: nothing is asked) and the rules that
  // make the requests and take the answers (the editor's model owns them).
  void attach(vInfoModule* module, vWordCheck* rules);

  // After a check of the text: the word at the caret (typing) and the
  // words not asked yet. A word being typed is completed (when completions
  // are offered); with none, the words are looked up unless a lookup is
  // still on its way (the next check asks again).
  void afterCheck(const vString& typing, const std::vector<vString>& lookup, bool offerCompletions);
  // Asks for completions of the word, unless completions are held, one is
  // on its way (its end asks again for the latest word) or the word has
  // fewer than 3 characters.
  void requestCompletion(const vString& word);
  // The completion list's items from a whole answer (vFillCompletions);
  // when the only item is the word asked, the word is known to the rules.
  // 0 close the list, 1 close it and check again, 2 show the items.
  int32_t takeCompletions(const vPrmList& answer, const vString& asked,
                          std::vector<vString>& items);
  // No completion until a key is typed; the one on its way is cancelled.
  void holdCompletions();
  // A key was typed: the word at the caret may be completed again.
  void keyTyped() { held = false; }
  bool completionWaiting();
  bool lookupWaiting();

  // Requests sent so far.
  int32_t lookupsSent = 0;
  int32_t completionsSent = 0;

  // Called as an answer ends (inside the channel's report: the window does
  // its work at its next pass). A whole lookup answer with items:
  std::function<void(std::shared_ptr<vPrmList> answer)> onLookup;
  // A whole completion answer with items, and the word it was asked for:
  std::function<void(std::shared_ptr<vPrmList> answer, const vString& asked)> onCompletions;
  // A completion answer that was not whole, or empty, while another word
  // is being typed now: that word is to be asked.
  std::function<void(const vString& word)> onAskAgain;

  // The two request targets (a test plays answers to them).
  struct Collector : vAnswerTarget {
    vWordEditRequests* owner = nullptr;
    std::unique_ptr<vPrmList> items;
    int32_t announced = 0;
    void start();
    // Adds an item; at the end, whether the answer is whole.
    bool collect(const void* value, bool* whole);
  };
  struct Lookup : Collector {
    void onNotify(uint32_t code, const void* value) override;
  };
  struct Completion : Collector {
    vString prefix;    // the word typed last
    vString requested; // the word asked
    void onNotify(uint32_t code, const void* value) override;
  };
  Lookup& lookupTarget() { return lookup; }
  Completion& completionTarget() { return completion; }

 private:
  vInfoModule* module = nullptr;
  vWordCheck* rules = nullptr;
  bool held = false;
  Lookup lookup;
  Completion completion;
};

// The field words page and the free-text page (field 0): the words become
// criteria of the sheet, or the text goes to the module as a speed search
// whose answered conditions all become criteria with one count.
class vWordsPageCore {
 public:
  vWordsPageCore(vInfoModule* module, vSearchSheetCore& sheet, int32_t fieldId);
  // Cancels the speed search.
  ~vWordsPageCore();
  bool freeText() const { return fieldId == 0; }
  // The field page's words as criteria (vWordCriteria); the number the
  // sheet's list took.
  int32_t addWords(const std::vector<vString>& words, bool joinAnd, bool ignoreEndings);
  // The free-text page may send: a module, and no search on its way.
  bool canSearch();
  // Sends the speed search of the text; the sheet is held not ready until
  // its answer ends. False when nothing was sent.
  bool speedSearch(const vWordCheck& rules, const vString& text, bool ignoreEndings);
  void stop();
  bool isWaiting();
  // The speed search's target (a test plays answers to it).
  vSpeedSearchAnswer& speedTarget() { return speed; }

 private:
  vInfoModule* module;
  vSearchSheetCore& sheet;
  int32_t fieldId;
  vSpeedSearchAnswer speed;
};
