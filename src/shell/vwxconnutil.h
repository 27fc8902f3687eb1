// Small helpers of the connection windows (their texts go through
// view/vwxtext.h): the button row, and the settings the windows read from the main frame.
#pragma once

#include <string>

#include "view/vwxtext.h"

class vIniFile;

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
