// Printing a document window through the base view's printout: the pane
// shown (text, contents, a read-only card, a card field's text) is copied
// into a print view of its own (vdocprint.h), so the pane may go on loading
// or be edited while a preview stays open; an edited card prints as the
// card table. With a selection in the text panes of the open document
// windows the print dialog offers "Selection", which prints the selected
// fragments of all of them with the fragment separator between them; the
// preview shows that selection when the print options say so. The
// navigator prints its tree itself.
#pragma once

#include <memory>

#include <wx/string.h>

class CChildTxtFrame;
class vDocPrintView;
class vWxPreviewFrame;
class wxPrintDialogData;
class wxWindow;

// The print view of the window's current pane (selection: the selected
// fragments of every document window instead); null when there is nothing
// to print. The view lives as long as the returned holder.
struct vDocPrintJob;
std::shared_ptr<vDocPrintJob> vMakeDocPrintJob(CChildTxtFrame& window, bool selection);
vDocPrintView* vPrintViewOf(const std::shared_ptr<vDocPrintJob>& job);

// A range of pages chosen in the print dialog that begins after the last
// page of the view (paginated for the dialog's paper) is refused with
// message 849; the selection and "all pages" are always accepted.
bool vPrintRangeAccepted(vDocPrintView& view, const wxPrintDialogData& data, bool selection);

// 57607 (dialog), 57608 (no dialog), 57609 (preview) for the window.
void vPrintDocumentWindow(CChildTxtFrame& window, int32_t command);
// The preview frame, or null.
vWxPreviewFrame* vPreviewDocumentWindow(CChildTxtFrame& window);
// Every page of the current pane (or the selection) into a PDF file.
bool vPrintDocumentWindowToFile(CChildTxtFrame& window, const wxString& path, bool selection);
// Whether some document window's text pane holds a selection.
bool vAnyDocumentSelection(wxWindow* anyWindow);
