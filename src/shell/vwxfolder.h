// The folder chooser of the dialogs. The process's current folder is never
// changed; a dialog that holds a relative folder resolves it against the
// work folder when it uses it.
#pragma once

#include <wx/textctrl.h>

#include "foundation/vstring.h"

// Runs the chooser "Текущая директория :" at folder (code page 1251; a
// trailing separator is removed, also when cancelled; empty: the work
// folder); true when a folder was chosen, which is then in folder.
bool BrowseForFolder(wxWindow* owner, vString& folder);
// The same for the folder in an edit: a chosen folder replaces its text.
bool BrowseFolderIntoEdit(wxTextCtrl* edit);
