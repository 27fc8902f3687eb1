/*
 * Copies a vStringHistory into a combo box, rebuilding the whole item list after an addition.
 */
#include "shell/vwxstringhistory.h"

#include <wx/combobox.h>

#include "foundation/vcodepage.h"
#include "view/vwxtext.h"

void FillHistoryCombo(wxComboBox* combo, const vStringHistory& history) {
  if (!combo) return;
  combo->Clear();
  for (const std::string& entry : history.entries()) combo->Append(vWxFromCp(entry));
}

bool AddToHistory(vStringHistory& history, const std::string& text, wxComboBox* combo) {
  if (text.empty()) return false;
  history.add(text);
  if (combo) {
    const wxString typed = combo->GetValue();
    FillHistoryCombo(combo, history);
    // Item 0 is the text just added, since the history keeps the newest first.
    combo->SetSelection(0);
    if (typed != combo->GetValue()) combo->ChangeValue(combo->GetString(0));
  }
  return true;
}
