// The windows of the word search dialog "Поиск слов и словосочетаний в
// тексте" (325, 326) and of the find and replace dialog "Поиск и замена
// слов" (651). Their values and rules are the cores' (vfinddialogs.h); the
// session's conditions are the text finder's (vtextfind.h), kept in the
// settings' "FindSection" between sessions.
#pragma once

#include <cstdint>

#include "foundation/vstring.h"

class CAppSettings;
class CChildTxtFrame;
class vWordListCondition;
class wxWindow;
struct vTextFindState;

// The settings a dialog keeps its words' histories and the session's
// conditions in are given by the window that asks (the program's; null:
// histories for the session only, conditions not kept).
//
// Shows dialog 325 (or 326) on the condition, with the session's find
// conditions of the window that asks; true on OK.
bool vRunWordSearchDialog(wxWindow* parent, vWordListCondition& condition, int32_t dialogId,
                          vTextFindState& session, CAppSettings* settings);
// Shows dialog 651 for the document window (modal), on its find conditions.
void vRunFindReplaceDialog(wxWindow* parent, CChildTxtFrame& window, CAppSettings* settings);
// The main toolbar's word box takes the focus when it holds the words.
void vFocusWordBox(const vString& words);
// The session's find and replace conditions from the settings (once) and
// back into them.
void vLoadFindConditions(vTextFindState& state, const CAppSettings* settings);
void vSaveFindConditions(vTextFindState& state, CAppSettings* settings);
