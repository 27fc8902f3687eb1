// Printing a document window through the base view's printout: the pane
// shown (text, contents, a read-only card, a card field's text) is copied
// into a print view of its own (vdocprint.h), so the pane may go on loading
// or be edited while a preview stays open; an edited card prints as the
// card table. The selected fragments of all the document windows, with the
// fragment separator between them, print to a file and show in the
// preview when the print options say so (GTK's print dialog offers no
// "Selection" range). The navigator prints its tree itself.
#pragma once

#include <memory>

#include <wx/string.h>

#include "shell/vmessagebox.h"

class CChildTxtFrame;
class vDocPrintView;
class vWxPreviewFrame;
class wxWindow;

// The print view of the window's current pane (selection: the selected
// fragments of every document window instead); null when there is nothing
// to print. The view lives as long as the returned holder.
struct vDocPrintJob;
std::shared_ptr<vDocPrintJob> vMakeDocPrintJob(CChildTxtFrame& window, bool selection);
vDocPrintView* vPrintViewOf(const std::shared_ptr<vDocPrintJob>& job);

// A range of pages chosen in the print dialog (its first page, from 1; 0:
// every page) that begins after the last page of the view (paginated for
// the program's paper) is refused with message 849; the selection and
// "all pages" are always accepted. box: the box of the window that prints
// (none: the program's).
bool vPrintRangeAccepted(vDocPrintView& view, int firstPage, bool selection,
                         const vMessageBox& box = {});

// 57607 (dialog), 57608 (no dialog), 57609 (preview) for the window: the
// toolkit's print operation shows the dialog and prints the pages (its
// file printer, "Print to File", writes the file it names); a failure is
// said.
void vPrintDocumentWindow(CChildTxtFrame& window, int32_t command);
// The preview frame, or null.
vWxPreviewFrame* vPreviewDocumentWindow(CChildTxtFrame& window);
// Every page of the current pane (or the selection) into a PDF file.
bool vPrintDocumentWindowToFile(CChildTxtFrame& window, const wxString& path, bool selection);
// Whether some document window's text pane holds a selection.
bool vAnyDocumentSelection(wxWindow* anyWindow);
