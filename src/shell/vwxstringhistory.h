// The combo boxes that mirror a typed-text history (find and search fields):
// their items are the history's entries in the same order, newest first.
#pragma once

#include <string>

#include "shell/vstringhistory.h"

class wxComboBox;

// Empties the combo box and adds every entry (code page 1251) in order.
void FillHistoryCombo(wxComboBox* combo, const vStringHistory& history);
// Adds text to the history (moved to the front when present) and makes the
// combo box's items follow, the text selected; false for an empty text.
bool AddToHistory(vStringHistory& history, const std::string& text, wxComboBox* combo);
