// The query-words editor window: the base view canvas showing a vWordView
// (vwordview.h), one paragraph of words wrapped at the window's width, each
// coloured by the word index's answer (green known, red unknown, grey
// struck out past the tenth word in limit mode), completions of the word
// being typed dropping down under it after three letters, and the history
// of entered lines (F4, or the "..." button). The editor asks the module for
// lookups (90) and completions (88), one of each at a time, and checks the
// words again after every edit and answer.
//
// Keys of the editor: Ctrl+C and Ctrl+Insert copy, Ctrl+V and Shift+Insert
// paste, Delete deletes, Shift+Delete and Ctrl+X cut; Shift+F10 or the
// right button opens the "Редактировать" menu.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "searchforms/vwordcheck.h"
#include "searchforms/vwordrequests.h"
#include "searchforms/vwordview.h"
#include "view/vwxviewcanvas.h"

#include <wx/defs.h>

class vInfoModule;
class vStringHistory;
class wxCheckBox;
class wxListBox;
class wxMenu;
class wxPopupWindow;

class CWordEdit : public vWxViewCanvas {
 public:
  // Commands of the "Редактировать" menu: the toolkit's standard edit
  // commands, so that the frame's Edit menu reaches the editor too.
  enum : int {
    cmdUndo = wxID_UNDO,
    cmdCut = wxID_CUT,
    cmdCopy = wxID_COPY,
    cmdPaste = wxID_PASTE,
    cmdDelete = wxID_DELETE,
    cmdSelectAll = wxID_SELECTALL,
  };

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
  vWordView* getModel() const { return model; }
  vWordCheck& rules() { return model->rules(); }
  const std::vector<vTypedWord>& pieces() const { return model->pieces(); }
  // The text as the user sees it, and the caret's place in it.
  wxString GetValue() const;
  long GetInsertionPoint() const { return model->caretOffset(); }
  void SetInsertionPoint(long n) { model->setCaretOffset(int32_t(n)); }
  void SetInsertionPointEnd() { model->setCaretOffset(model->text().getLength()); }
  // The text without a check and without a blank appended (the gallery
  // stages what a user typed with it).
  void putText(const wxString& text);
  bool completionShown() const;
  bool historyShown() const;
  // Both lists close (the focus left, a search runs, the words were
  // taken); no completion is offered again until a key is typed.
  void closeDrops();
  // The keys go to the completion list (after Down).
  bool completionActive() const { return completion.active; }
  wxListBox* completionList() const { return completion.list; }
  wxListBox* historyList() const { return history.list; }
  // The context menu as it stands now (its items enabled by the view's
  // state); the caller owns it.
  std::unique_ptr<wxMenu> makeContextMenu();
  // Runs a command of the menu or of the keys; false when it did nothing.
  bool runCommand(int command);
  // Completions are offered (the start option "show the word list").
  bool offerCompletions = true;
  // After every check (EN_CHANGE).
  std::function<void()> onChange;
  // Enter in the editor (the page adds the words).
  std::function<void()> onEnter;
  // What the editor asks the module (requests sent so far, the targets).
  vWordEditRequests& requests() { return asks; }

  // The editor keeps the tool tip its page gave it.
  void setTip(const char* text, const vRect* rect) override;
  // The check of the current text, with a lookup answer or without.
  void check(const vPrmList* answer = nullptr);

 private:
  // One drop-down list: completions or the history.
  struct Drop {
    wxPopupWindow* popup = nullptr;
    wxListBox* list = nullptr;
    bool completions = true;
    bool active = false; // the keys move in the list
  };
  void makeDrop(Drop& d, bool completions);
  void showDrop(Drop& d, const wxPoint& at);
  void closeDrop(Drop& d);
  void fillCompletions(const vPrmList& answer, const vString& asked);
  void choose(Drop& d);
  void onCharHook(wxKeyEvent& event);
  void onContextMenu(wxContextMenuEvent& event);
  bool listKey(Drop& d, int key);
  // The command of an accelerator of the editor, or 0.
  static int acceleratorOf(const wxKeyEvent& event);

  vWordView* model = nullptr; // owned by the canvas
  vInfoModule* module = nullptr;
  wxCheckBox* endings = nullptr;
  vStringHistory* lines = nullptr;
  wxWindow* historyButton = nullptr;
  Drop completion;
  Drop history;
  vWordEditRequests asks;
};

// Colours of the editor's words (what the window paints).
wxColour vWordColour(int32_t colour);
