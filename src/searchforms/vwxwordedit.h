// The query-words editor window: one line of words, each coloured by the
// word index's answer (green known, red unknown, grey struck out past the
// tenth word in limit mode), completions of the word being typed dropping
// down under it after three letters, and the history of entered lines (F4,
// or the "..." button). The rules are vWordCheck's (vwordcheck.h); the
// editor asks the module for lookups (90) and completions (88), one of each
// at a time, and checks the words again after every edit and answer.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <wx/textctrl.h>

#include "searchforms/vwordcheck.h"

class vInfoModule;
class vStringHistory;
class wxCheckBox;
class wxListBox;
class wxPopupWindow;

class CWordEdit : public wxTextCtrl, public vAnswerTarget {
 public:
  CWordEdit(wxWindow* parent, wxWindowID id);
  ~CWordEdit() override;

  // The module, its index field (0: none) and the endings check box (may be
  // null). The module description's [Index] "Exclude" joins the word
  // characters.
  void attach(vInfoModule* module, int32_t fieldNumber, wxCheckBox* endings);
  // The history of entered lines and the button that drops it down (may be
  // null; enabled only while the history has entries).
  void setCallback(vStringHistory* history, wxWindow* historyButton);
  // The text (a blank appended), all selected, then checked.
  void setText(const wxString& text);
  // The distinct words (at most 10 in limit mode); the line of them goes
  // into the history.
  std::vector<vString> getWords();
  // The whole text, also put into the history.
  vString getText();
  bool dropHistory();
  void recheckWords();
  vWordCheck& rules() { return words; }
  const std::vector<vTypedWord>& pieces() const { return shown; }
  bool completionShown() const;
  bool historyShown() const;
  // The keys go to the completion list (after Down).
  bool completionActive() const { return completion.active; }
  wxListBox* completionList() const { return completion.list; }
  wxListBox* historyList() const { return history.list; }
  // Completions are offered (the start option "show the word list").
  bool offerCompletions = true;
  // After every check (EN_CHANGE).
  std::function<void()> onChange;
  // Enter in the editor (the page adds the words).
  std::function<void()> onEnter;
  // Requests sent so far (lookups, completions).
  int32_t lookupsSent = 0;
  int32_t completionsSent = 0;

  void onNotify(uint32_t code, const void* value) override;
  // The check of the current text, with a lookup answer or without.
  void check(const vPrmList* answer = nullptr);

 private:
  // One drop-down list: completions or the history.
  struct Drop : vAnswerTarget {
    CWordEdit* owner = nullptr;
    wxPopupWindow* popup = nullptr;
    wxListBox* list = nullptr;
    vString prefix;
    vString requested;
    std::unique_ptr<vPrmList> answer;
    int32_t announced = 0;
    bool completions = true;
    bool active = false; // the keys move in the list
    void onNotify(uint32_t code, const void* value) override;
  };
  void makeDrop(Drop& d, bool completions);
  void showDrop(Drop& d, const wxPoint& at);
  void closeDrop(Drop& d);
  void requestCompletion(const vString& word);
  void fillCompletions(const vPrmList& answer, const vString& asked);
  void choose(Drop& d);
  void insertWord(const vString& word);
  void paintWords();
  void onKeyDown(wxKeyEvent& event);
  void onText(wxCommandEvent& event);
  void onCharHook(wxKeyEvent& event);
  bool listKey(Drop& d, int key);

  vInfoModule* module = nullptr;
  wxCheckBox* endings = nullptr;
  vStringHistory* lines = nullptr;
  wxWindow* historyButton = nullptr;
  vWordCheck words;
  std::vector<vTypedWord> shown;
  std::unique_ptr<vPrmList> lookupAnswer;
  int32_t lookupAnnounced = 0;
  Drop completion;
  Drop history;
  bool checking = false;
};

// Colours of the editor's words (what the window paints).
wxColour vWordColour(int32_t colour);
