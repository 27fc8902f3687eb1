// "Горячие клавиши": the commands with their names (list 20553), the keys
// of the selected command (list 20550), "Назначить" (20548) to bind a new
// key and "Удалить" to drop the selected one. A favourites item holds one
// key. The dialog works on a copy of the table.
#pragma once

#include <wx/dialog.h>

#include <vector>

#include "shell/vshortcuts.h"

class vCommandTable;
class wxListBox;

class CClientShortcutDlg : public wxDialog {
 public:
  CClientShortcutDlg(wxWindow* parent, const vCommandTable& commands, const vShortcutTable& table);
  const vShortcutTable& table() const { return work; }
  bool changed() const { return dirty; }
  // Binds a key to the selected command, as the key dialog does.
  bool assign(uint32_t flags, int32_t key);

 private:
  void fillKeys();
  void onAssign();
  int32_t selectedCommand() const;

  vShortcutTable work;
  bool dirty = false;
  std::vector<int32_t> ids;
  wxListBox* commandList = nullptr;
  wxListBox* keyList = nullptr;
};

// The small dialog that takes one key press with its modifiers.
class CKeyCaptureDlg : public wxDialog {
 public:
  explicit CKeyCaptureDlg(wxWindow* parent);
  uint32_t flags() const { return keyFlags; }
  int32_t key() const { return keyCode; }

 private:
  uint32_t keyFlags = 0;
  int32_t keyCode = 0;
};

// The key of a key event as the shortcut table keeps it: a letter or digit
// by its position when the layout gives no Latin one; 0 for a lone
// modifier.
class wxKeyEvent;
vShortcut vShortcutOfKeyEvent(const wxKeyEvent& event);
