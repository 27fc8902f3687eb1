#include "searchforms/vwxwordedit.h"

#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/popupwin.h>
#include <wx/settings.h>

#include "connect/vinfomodule.h"
#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vprm.h"
#include "shell/vstringhistory.h"
#include "shell/vwxboxowner.h"
#include "view/vwxclipboard.h"
#include "view/vwxtext.h"

namespace {

vWxClipboard& systemClipboard() {
  static vWxClipboard clipboard;
  return clipboard;
}
} // namespace

wxColour vWordColour(int32_t colour) {
  switch (colour) {
    case wcKnown:
      return wxColour(0, 128, 0);
    case wcUnknown:
      return wxColour(255, 0, 0);
    case wcOverLimit:
      return wxColour(128, 128, 128);
    default:
      return wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
  }
}

CWordEdit::CWordEdit(wxWindow* parent, wxWindowID id) : vWxViewCanvas(parent, id) {
  SetName("wordEdit");
  // The words wrap at the width: a vertical scroll bar only.
  AlwaysShowScrollbars(false, true);
  SetInitialSize(wxSize(200, 3 * GetCharHeight() + 8));
  SetMinSize(wxSize(120, 3 * GetCharHeight() + 8));
  vSetClipboard(&systemClipboard());
  auto view = std::make_unique<vWordView>(this);
  model = view.get();
  model->onEdited = [this] {
    // A key typed: the word at the caret may be completed again.
    asks.keyTyped();
    check();
  };
  model->onTooLong = [this](bool pasted) {
    if (!pasted) {
      wxBell();
      return;
    }
    vString text;
    text.format(vToCp1251("Запрос длиннее %d знаков: вставлены только первые слова.").c_str(),
                int(vWordView::maxText));
    vAskWindowBox(this, text.c_str(), vMbIconInformation);
  };
  model->onEnter = [this] {
    // The words are taken: the list of the word being typed goes.
    closeDrops();
    check();
    if (onEnter) onEnter();
  };
  setView(std::move(view));
  model->setText("");
  // The answers are taken at the window's next pass, after the channel
  // that brought them has ended (a new request then takes another).
  asks.onLookup = [this](std::shared_ptr<vPrmList> kept) {
    CallAfter([this, kept] { check(kept.get()); });
  };
  asks.onCompletions = [this](std::shared_ptr<vPrmList> kept, const vString& asked) {
    CallAfter([this, kept, asked] { fillCompletions(*kept, asked); });
  };
  asks.onAskAgain = [this](const vString& word) {
    CallAfter([this, word] { asks.requestCompletion(word); });
  };
  Bind(wxEVT_CHAR_HOOK, &CWordEdit::onCharHook, this);
  Bind(wxEVT_CONTEXT_MENU, &CWordEdit::onContextMenu, this);
  Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
    if (!runCommand(e.GetId())) e.Skip();
  });
  Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
    closeDrop(completion);
    closeDrop(history);
    e.Skip();
  });
  Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
    wxWindow* to = e.GetWindow();
    // Focus that leaves for anything but the lists themselves (another
    // control, another window, another program) closes them.
    auto inside = [to](const Drop& d) {
      for (wxWindow* w = to; w && d.popup; w = w->GetParent())
        if (w == d.popup) return true;
      return false;
    };
    if (!inside(completion) && !inside(history)) closeDrops();
    e.Skip();
  });
}

CWordEdit::~CWordEdit() = default;

void CWordEdit::attach(vInfoModule* m, int32_t fieldNumber, wxCheckBox* check) {
  module = m;
  endings = check;
  asks.attach(m, &rules());
  rules().fieldNumber = fieldNumber;
  if (m && m->getDescription()) {
    rules().setExclude(m->getDescription()->getString("Index", "Exclude", "").c_str());
  }
  makeDrop(completion, true);
  makeDrop(history, false);
  documentChanged();
}

void CWordEdit::setCallback(vStringHistory* h, wxWindow* button) {
  lines = h;
  historyButton = button;
  if (historyButton) historyButton->Enable(lines && !lines->entries().empty());
}

wxString CWordEdit::GetValue() const {
  return vWxFromCp(model->text().c_str());
}

void CWordEdit::putText(const wxString& text) {
  model->setText(vWxToCpString(text).c_str());
  model->clearSelection();
  // setText appends a blank; a staged text is taken as typed.
  const std::string t = vWxToCpString(text);
  if (t.empty() || t.back() != ' ') {
    model->setCaretOffset(int32_t(t.size()) + 1);
    model->typeChar(8, 0);
  }
  SetInsertionPointEnd();
}

void CWordEdit::makeDrop(Drop& d, bool completions) {
  if (d.popup) return;
  d.completions = completions;
  d.popup = new wxPopupWindow(this, wxBORDER_SIMPLE);
  d.list = new wxListBox(d.popup, completions ? 100 : 101, wxPoint(0, 0), wxSize(200, 120), 0,
                         nullptr, wxLB_SINGLE, wxDefaultValidator,
                         completions ? "completionList" : "historyList");
  d.list->SetFont(GetFont());
  d.popup->Hide();
  d.list->Bind(wxEVT_LISTBOX_DCLICK, [this, &d](wxCommandEvent&) { choose(d); });
}

bool CWordEdit::completionShown() const {
  return completion.popup && completion.popup->IsShown();
}

bool CWordEdit::historyShown() const {
  return history.popup && history.popup->IsShown();
}

void CWordEdit::showDrop(Drop& d, const wxPoint& at) {
  if (!d.popup) return;
  // As many rows as the list holds (at most ten), each as high as the
  // list draws them.
  const int rows = std::min<int>(int(d.list->GetCount()), 10);
  const int h = rows * (GetCharHeight() + 9) + 6;
  d.list->SetSize(200, h);
  d.popup->SetSize(200, h);
  d.popup->Position(ClientToScreen(at), wxSize(0, 0));
  d.popup->Show();
  d.list->SetSelection(0);
}

void CWordEdit::closeDrop(Drop& d) {
  d.active = false;
  if (!d.popup || !d.popup->IsShown()) return;
  d.popup->Hide();
  SetFocus();
}

void CWordEdit::setText(const wxString& text) {
  model->setText(vWxToCpString(text).c_str());
  check();
}

std::vector<vString> CWordEdit::getWords() {
  const std::vector<vString> out = rules().distinctWords(model->text().c_str());
  if (!out.empty() && lines) {
    std::string line;
    for (const vString& w : out) line += std::string(w.c_str()) + " ";
    lines->add(line);
    if (historyButton) historyButton->Enable();
  }
  return out;
}

vString CWordEdit::getText() {
  const vString text = model->text();
  if (lines && !text.isEmpty()) {
    lines->add(text.c_str());
    if (historyButton) historyButton->Enable();
  }
  return text;
}

bool CWordEdit::dropHistory() {
  if (historyShown()) return true;
  if (!lines || lines->entries().empty()) return false;
  history.list->Clear();
  for (const std::string& e : lines->entries()) history.list->Append(vWxFromCp(e.c_str()));
  wxPoint at(0, GetClientSize().y);
  if (historyButton) {
    const wxRect r = historyButton->GetScreenRect();
    at = ScreenToClient(wxPoint(r.GetLeft(), r.GetBottom()));
  }
  showDrop(history, at);
  history.active = true;
  // The keys go to the list through the editor (a click on the history
  // button left the focus on the button, where Esc closed the window).
  SetFocus();
  return true;
}

void CWordEdit::recheckWords() {
  rules().clearKnown();
  check();
}

void CWordEdit::check(const vPrmList* answer) {
  rules().endingsCheck = endings ? (endings->GetValue() ? 1 : 0) : -1;
  vString typing;
  std::vector<vString> lookup;
  model->check(answer, &typing, &lookup);
  if (typing.isEmpty()) closeDrop(completion);
  asks.afterCheck(typing, lookup, offerCompletions);
  Refresh();
  if (onChange) onChange();
}

void CWordEdit::fillCompletions(const vPrmList& answer, const vString& asked) {
  std::vector<vString> items;
  const int32_t verdict = asks.takeCompletions(answer, asked, items);
  if (verdict != 2) {
    closeDrop(completion);
    if (verdict == 1) check();
    return;
  }
  // An answer that comes after the user left the editor (for another
  // control, a search, another window) shows nothing and takes no focus.
  if (!HasFocus()) {
    closeDrop(completion);
    return;
  }
  completion.list->Clear();
  for (const vString& i : items) completion.list->Append(vWxFromCp(i.c_str()));
  // Under the word at the caret: its left edge, 5 pixels below its line.
  const vPoint at = model->wordPoint();
  showDrop(completion, wxPoint(at.x, at.y + 5));
}

void CWordEdit::closeDrops() {
  // A completion still asked for, or asked again by the next check of the
  // same word, would bring the list back: none until a key is typed.
  asks.holdCompletions();
  completion.active = history.active = false;
  if (completion.popup) completion.popup->Hide();
  if (history.popup) history.popup->Hide();
}

void CWordEdit::choose(Drop& d) {
  const int n = d.list->GetSelection();
  const wxString text = n >= 0 ? d.list->GetString(unsigned(n)) : wxString();
  closeDrop(d);
  if (text.IsEmpty()) return;
  if (&d == &completion) {
    if (asks.completionWaiting()) return;
    model->insertWord(vString(vWxToCpString(text).c_str()));
    check();
  } else {
    setText(text);
  }
}

bool CWordEdit::listKey(Drop& d, int key) {
  // The list has the keyboard while it is active: the editor keeps the
  // focus (a drop-down window cannot take it) and hands the keys on.
  const int n = int(d.list->GetCount());
  const int at = d.list->GetSelection();
  switch (key) {
    case WXK_DOWN:
      if (!d.active)
        d.active = true;
      else if (at + 1 < n)
        d.list->SetSelection(at + 1);
      return true;
    case WXK_UP:
      if (d.active && at > 0) d.list->SetSelection(at - 1);
      return d.active;
    case WXK_PAGEDOWN:
      if (d.active) d.list->SetSelection(std::min(n - 1, at + 8));
      return d.active;
    case WXK_PAGEUP:
      if (d.active) d.list->SetSelection(std::max(0, at - 8));
      return d.active;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
    case WXK_SPACE:
      if (!d.active) return false;
      choose(d);
      return true;
    case WXK_ESCAPE:
      closeDrop(d);
      return true;
    default:
      d.active = false;
      return false;
  }
}

int CWordEdit::acceleratorOf(const wxKeyEvent& e) {
  int key = e.GetKeyCode();
  // With the Russian layout the letter keys of the accelerators give their
  // Cyrillic letters: the keys are the same.
  switch (e.GetUnicodeKey()) {
    case 0x0441:
    case 0x0421:
      key = 'C';
      break; // с
    case 0x043C:
    case 0x041C:
      key = 'V';
      break; // м
    case 0x0447:
    case 0x0427:
      key = 'X';
      break; // ч
    default:
      break;
  }
  const bool ctrl = e.ControlDown(), shift = e.ShiftDown();
  const bool insert = key == WXK_INSERT || key == WXK_NUMPAD_INSERT;
  const bool del = key == WXK_DELETE || key == WXK_NUMPAD_DELETE;
  if (ctrl && !shift && (key == 'C' || insert)) return cmdCopy;
  if ((ctrl && !shift && key == 'V') || (shift && !ctrl && insert)) return cmdPaste;
  if ((shift && !ctrl && del) || (ctrl && !shift && key == 'X')) return cmdCut;
  if (del && !ctrl && !shift) return cmdDelete;
  return 0;
}

bool CWordEdit::runCommand(int command) {
  switch (command) {
    case cmdUndo:
      if (model->undoCount() == 0) return false;
      model->undo();
      check();
      return true;
    case cmdCut:
      if (!model->copyWords()) return false;
      model->typeChar(0, 0);
      return true;
    case cmdCopy:
      return model->copyWords();
    case cmdPaste:
      return model->pasteWords();
    case cmdDelete:
      return model->typeChar(0, 0);
    case cmdSelectAll:
      model->selectAll();
      Refresh();
      return true;
    default:
      return false;
  }
}

std::unique_ptr<wxMenu> CWordEdit::makeContextMenu() {
  auto menu = std::make_unique<wxMenu>();
  const auto u8 = [](const char* s) { return wxString::FromUTF8(s); };
  menu->Append(cmdUndo, u8("Отменить"));
  menu->AppendSeparator();
  menu->Append(cmdCut, u8("Вырезать\tCtrl+X"));
  menu->Append(cmdCopy, u8("Копировать\tCtrl+C"));
  menu->Append(cmdPaste, u8("Вставить\tCtrl+V"));
  menu->Append(cmdDelete, u8("Удалить\tDel"));
  menu->AppendSeparator();
  menu->Append(cmdSelectAll, u8("Выделить все"));
  menu->Enable(cmdUndo, model->undoCount() > 0);
  menu->Enable(cmdCut, model->hasSelection());
  menu->Enable(cmdCopy, model->hasSelection());
  menu->Enable(cmdPaste, vWordView::canPasteWords());
  menu->Enable(cmdDelete, model->hasSelection());
  return menu;
}

void CWordEdit::onContextMenu(wxContextMenuEvent& event) {
  closeDrop(completion);
  closeDrop(history);
  wxPoint at = event.GetPosition();
  at = at == wxDefaultPosition ? wxPoint(5, 5) : ScreenToClient(at);
  std::unique_ptr<wxMenu> menu = makeContextMenu();
  PopupMenu(menu.get(), at);
}

void CWordEdit::onCharHook(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  Drop* shown = historyShown() ? &history : completionShown() ? &completion : nullptr;
  if (shown && listKey(*shown, key)) return;
  if (key == WXK_F4) {
    if (historyShown())
      closeDrop(history);
    else
      dropHistory();
    return;
  }
  if (key == WXK_F10 && event.ShiftDown()) {
    wxContextMenuEvent menu(wxEVT_CONTEXT_MENU, GetId(), wxDefaultPosition);
    menu.SetEventObject(this);
    onContextMenu(menu);
    return;
  }
  if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
    // Ctrl+Enter is the window's search; Enter never breaks the line.
    if (event.ControlDown()) {
      event.Skip();
      return;
    }
    model->typeChar(13, 0);
    return;
  }
  if (key == WXK_TAB) {
    Navigate(event.ShiftDown() ? wxNavigationKeyEvent::IsBackward
                               : wxNavigationKeyEvent::IsForward);
    return;
  }
  if (const int command = acceleratorOf(event)) {
    runCommand(command);
    return;
  }
  if (key == WXK_LEFT || key == WXK_RIGHT || key == WXK_HOME || key == WXK_END || key == WXK_UP ||
      key == WXK_PAGEUP || key == WXK_PAGEDOWN)
    closeDrop(completion);
  event.Skip();
}

void CWordEdit::setTip(const char*, const vRect*) {
  // The editor keeps the tool tip its page gave it.
}
