// Documents in a base view, reached from the main frame.
//
// Until the document windows stand, the main frame shows a document in a
// plain base view page: a stored-format file (.sdf, from the command line or
// the file menu's opener), or a text of the current module fetched by its
// number (request 11). The view is read-only and scrolls, selects and focuses
// links.
#pragma once

#include <string>

#include <wx/string.h>

#include "shell/vbaseview.h"
#include "view/vview.h"

class CMainFrame;
class vWxViewCanvas;

// Makes the program's view settings from their defaults when nobody made
// them yet.
void vEnsureViewSettings();
// Registers the opener of stored documents (kind 107). The view settings
// are made from the profile when the
// program has none yet.
void vRegisterBaseViewWindows(CMainFrame& frame);
// A new page showing a document in the stored format (code page 1251
// bytes); null when nothing could be read from it. damaged: the bytes were
// not a whole document (cut off, or no document at all).
vWxViewCanvas* vOpenBaseView(CMainFrame& frame, const std::string& document, const wxString& title,
                             bool* damaged = nullptr);
// Says that the stored document file name (UTF-8) is damaged: the part read
// is shown (read-only: without the right to change it), or nothing opened.
void vSayDamagedDocument(const std::string& name, bool partShown, bool readOnly);
// Asks the current module for the text of a document; the page opens when
// the answer has arrived. False when there is no module or the request was
// refused.
bool vOpenModuleText(CMainFrame& frame, uint32_t documentNumber);
