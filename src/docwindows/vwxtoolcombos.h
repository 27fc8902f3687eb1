// The document windows' side of the main toolbar's boxes and keys: the zoom
// box (32900), the paragraph-style and contents-level lists (32912, 32914)
// and the word box (402) are the shell's toolbar controls (found through
// message 165); this unit fills them, applies their choices to the active
// document window, and makes F3, Shift+F3, Ctrl+T and Ctrl+H frame keys (in
// the us and ru layouts), so that they work while a box has the focus. Esc
// in a box gives the text back the focus.
#pragma once

#include <wx/string.h>

#include "foundation/vstring.h"

class CMainFrame;
class CChildTxtFrame;

void vInstallFindTools(CMainFrame& frame);
// The word box's search (Enter): remembers the text and searches it in the
// active document window. False without a text or a window.
bool vSearchFromWordBox();
// Applies a zoom text (Enter or a choice in the zoom box).
void vApplyZoomText(const wxString& text);
