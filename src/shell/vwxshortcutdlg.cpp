/*
 * Lets the user see and change the keys bound to each command. The main dialog edits its own
 * member table, work, and marks it dirty on each change; the key list is refilled from that table
 * after every edit. New keys come from a small capture dialog, which turns a key event into a
 * shortcut and keeps the last usable one until OK. Command list positions and the ids vector run
 * in parallel, and selectedCommand relies on that.
 */
#include "shell/vwxshortcutdlg.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "shell/vcommandtable.h"
#include "shell/vmessagebox.h"
#include "shell/vwxboxowner.h"

namespace {

// Turns a menu text into a list name: "&Open...\tCtrl+O" becomes "Open...". The tab and what
// follows go first, then every ampersand, then leading spaces. A text with nothing else left gives
// an empty string, which makes the dialog skip the row.
std::string plainName(std::string text) {
  size_t tab = text.find('\t');
  if (tab != std::string::npos) text.erase(tab);
  std::string out;
  for (char c : text)
    if (c != '&') out += c;
  size_t start = out.find_first_not_of(' ');
  return start == std::string::npos ? "" : out.substr(start);
}

} // namespace

vShortcut vShortcutOfKeyEvent(const wxKeyEvent& event) {
  vShortcut k;
  if (event.ControlDown()) k.flags |= vModControl;
  if (event.AltDown()) k.flags |= vModAlt;
  if (event.ShiftDown()) k.flags |= vModShift;
  int code = event.GetKeyCode();
  // Lower case becomes upper case, so 'a' (97) gives 'A' (65) and one key has one code whatever
  // the case.
  if (code >= 'a' && code <= 'z') code -= 32;
  bool latin = (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9');
  if (!latin) {
    // Under a non-Latin layout the key code is not a Latin letter, so the key is looked up by its
    // place on the keyboard. Zero means no match, and the toolkit's code stays, as it may for a
    // function key.
    int32_t byPosition = vKeyOfScanCode(event.GetRawKeyFlags());
    if (byPosition != 0) code = byPosition;
  }
  switch (code) {
    case WXK_SHIFT:
    case WXK_CONTROL:
    case WXK_ALT:
    case WXK_NONE:
      // A modifier pressed alone is no shortcut yet; the flags gathered above are dropped with it.
      return vShortcut();
    default:
      break;
  }
  k.key = code;
  return k;
}

CKeyCaptureDlg::CKeyCaptureDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, "Назначить клавишу") {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* prompt =
      new wxStaticText(this, wxID_ANY, "Нажмите новую клавишу (вместе с Ctrl, Alt, Shift)");
  auto* shown = new wxStaticText(this, wxID_ANY, " ", wxDefaultPosition, wxSize(240, -1));
  shown->SetName("key");
  sizer->Add(prompt, 0, wxALL, 10);
  sizer->Add(shown, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* ok = new wxButton(this, wxID_OK, "OK");
  // Enabled by the first usable key, so OK cannot return without a captured shortcut.
  ok->Disable();
  buttons->Add(ok);
  buttons->Add(new wxButton(this, wxID_CANCEL, "Отмена"), 0, wxLEFT, 8);
  sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 10);
  SetSizerAndFit(sizer);
  // The hook sees keys before the focused button does. Those not skipped stop here, so Space is
  // captured instead of pressing a button.
  Bind(wxEVT_CHAR_HOOK, [this, shown, ok](wxKeyEvent& event) {
    // Enter and Escape keep their work unless a modifier is held.
    const bool plain = !event.HasAnyModifiers();
    // Plain Tab also passes through, to move between the buttons. Shift+Tab has a modifier and is
    // captured.
    if (plain && (event.GetKeyCode() == WXK_RETURN || event.GetKeyCode() == WXK_ESCAPE ||
                  event.GetKeyCode() == WXK_TAB)) {
      event.Skip();
      return;
    }
    vShortcut k = vShortcutOfKeyEvent(event);
    std::string text = vShortcutText(k);
    // A press without a key or a printable name is swallowed, and the shortcut captured before it
    // stays.
    if (k.key == 0 || text.empty()) return;
    keyFlags = k.flags;
    keyCode = k.key;
    shown->SetLabel(wxString::FromUTF8(text));
    ok->Enable();
  });
}

CClientShortcutDlg::CClientShortcutDlg(wxWindow* parent, const vCommandTable& commands,
                                       const vShortcutTable& table)
    : wxDialog(parent, wxID_ANY, "Горячие клавиши", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      work(table) {
  SetName("shortcuts");
  commandList = new wxListBox(this, 20553, wxDefaultPosition, wxSize(300, 260));
  commandList->SetName("commands");
  keyList = new wxListBox(this, 20550, wxDefaultPosition, wxSize(160, 120));
  keyList->SetName("keys");
  for (const vCommandRow& row : commands.rows()) {
    // A row that spans a range of ids names no single command to bind, so it is left out.
    if (row.id != row.last) continue;
    std::string name = plainName(row.text.empty() ? row.prompt : row.text);
    if (name.empty()) continue;
    // Appended together with its id. The list box must stay unsorted and skipped rows must skip
    // both, or a name would point at another command.
    commandList->Append(wxString::FromUTF8(name));
    ids.push_back(row.id);
  }
  auto* assignButton = new wxButton(this, 20548, "&Назначить...");
  auto* removeButton = new wxButton(this, wxID_DELETE, "&Удалить");
  auto* right = new wxBoxSizer(wxVERTICAL);
  right->Add(new wxStaticText(this, wxID_ANY, "&Клавиши:"));
  right->Add(keyList, 1, wxEXPAND | wxTOP, 4);
  right->Add(assignButton, 0, wxEXPAND | wxTOP, 8);
  right->Add(removeButton, 0, wxEXPAND | wxTOP, 4);
  auto* lists = new wxBoxSizer(wxHORIZONTAL);
  auto* left = new wxBoxSizer(wxVERTICAL);
  left->Add(new wxStaticText(this, wxID_ANY, "К&оманды:"));
  left->Add(commandList, 1, wxEXPAND | wxTOP, 4);
  lists->Add(left, 1, wxEXPAND);
  lists->Add(right, 0, wxEXPAND | wxLEFT, 10);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  buttons->Add(new wxButton(this, wxID_OK, "OK"));
  buttons->Add(new wxButton(this, wxID_CANCEL, "Отмена"), 0, wxLEFT, 8);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(lists, 1, wxEXPAND | wxALL, 10);
  sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizerAndFit(sizer);
  if (!ids.empty()) commandList->SetSelection(0);
  // SetSelection sends no event, so the keys of the first command are filled in by hand.
  fillKeys();
  commandList->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { fillKeys(); });
  commandList->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { onAssign(); });
  assignButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onAssign(); });
  removeButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    const int32_t cmd = selectedCommand();
    const int at = keyList->GetSelection();
    // The position in the key list indexes keysOf, which fillKeys used in the same order. This
    // holds only while each change to work is followed by fillKeys.
    std::vector<vShortcut> bound = work.keysOf(cmd);
    if (at < 0 || size_t(at) >= bound.size()) return;
    work.remove(bound[size_t(at)].flags, bound[size_t(at)].key);
    dirty = true;
    fillKeys();
  });
}

int32_t CClientShortcutDlg::selectedCommand() const {
  const int at = commandList->GetSelection();
  // -1 stands for no selection; assign and onAssign test for it.
  return at < 0 || size_t(at) >= ids.size() ? -1 : ids[size_t(at)];
}

void CClientShortcutDlg::fillKeys() {
  // Clearing also drops the selected key, so another removal needs a new selection.
  keyList->Clear();
  for (const vShortcut& k : work.keysOf(selectedCommand()))
    keyList->Append(wxString::FromUTF8(vShortcutText(k)));
}

bool CClientShortcutDlg::assign(uint32_t flags, int32_t key) {
  const int32_t cmd = selectedCommand();
  // Nothing is changed and dirty stays as it was when no command is selected or the key is zero.
  if (cmd == -1 || key == 0) return false;
  work.assign(cmd, flags, key);
  dirty = true;
  fillKeys();
  return true;
}

void CClientShortcutDlg::onAssign() {
  // Checked before the capture dialog opens, so the user does not choose a key that has no command
  // to go to.
  if (selectedCommand() == -1) {
    vAskWindowBox(this, vToCp1251("Выберите команду перед нажатием кнопки \"Назначить\"").c_str(),
                  vMbOk | vMbIconExclamation);
    commandList->SetFocus();
    return;
  }
  CKeyCaptureDlg capture(this);
  // Cancel leaves the table as it was, even if a key had been captured.
  if (capture.ShowModal() == wxID_OK) assign(capture.flags(), capture.key());
}
