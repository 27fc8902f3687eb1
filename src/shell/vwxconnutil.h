// Small helpers of the connection windows: texts between code page 1251
// and the widgets, and the settings the windows read from the main frame.
#pragma once

#include <wx/string.h>

#include <string>

#include "foundation/vcodepage.h"
#include "foundation/vstring.h"

class vIniFile;

inline wxString vWxFromCp(const char* text) {
  return wxString::FromUTF8(vFromCp1251(text ? text : ""));
}
inline wxString vWxFromCp(const vString& text) {
  return vWxFromCp(text.c_str());
}
inline vString vWxToCp(const wxString& text) {
  return vString(vToCp1251(text.utf8_string()).c_str());
}

class vDataSource;
class wxBoxSizer;
class wxButton;
class wxWindow;

// The dialogs' button row: an optional button on the left, then "OK" and
// "Отмена" on the right (named "ok" and "cancel"); *ok receives the OK
// button when asked for.
wxBoxSizer* vWxOkCancelRow(wxWindow* dialog, wxButton** ok = nullptr, wxWindow* left = nullptr);

// Takes the source out of the global list and deletes it; false when the
// list does not hold it.
bool vRemoveSource(vDataSource* source);

// The refresh time of remote servers (the settings' start option, seconds;
// 0 when there is no main frame).
int32_t vWxRemoteUpdateSeconds();
// The start option that limits the module lists to single and composite
// modules.
bool vWxSingleModulesOnly();
// The profile the connection dialogs keep their placement in: the
// program's; null without a main frame.
vIniFile* vWxDialogProfile();
