// The document window's printing, export and export options, and the dialogs
// that store a saved text's pictures and inserts: the port's
// side of the commands the window core enables (vrutownd_output.cpp).
#include "docwindows/vhistory.h"
#include "docwindows/vwxcardpane.h"
#include "docwindows/vwxcardview.h"
#include "docwindows/vwxdocpane.h"
#include "docwindows/vwxdocgallery.h"
#include "docwindows/vwxdocprint.h"
#include "docwindows/vwxdocwindow.h"
#include "docwindows/vwxexport.h"
#include "docwindows/vwxnavview.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxoptions.h"
#include "storage/vscard.h"

void CChildTxtFrame::printPane(int32_t command) {
  vPrintDocumentWindow(*this, command);
}

void CChildTxtFrame::exportDocument() {
  if (body && body->currentKind() == vkDocLinks) {
    if (navView) navView->exportTree(dialogs.exportFile, dialogs.exported);
    return;
  }
  vExportDocumentWindow(*this, dialogs.exportFile, dialogs.exported);
}

void CChildTxtFrame::exportOptions() {
  if (CMainFrame* main = CMainFrame::instance())
    RunOptionsSheet(main, 1, main->settings(), main->profileFile());
}

bool CChildTxtFrame::storeCardEdits(vsCard& card) {
  if (CVCardView* view = vCardViewOf(pane(vkDocCard))) view->storeValuesInto(card.getValues());
  return true;
}

void CChildTxtFrame::cardReplaced() {
  CVCardView* view = vCardViewOf(pane(vkDocCard));
  vHistoryEntry* entry = body ? body->currentEntry() : nullptr;
  if (!view || !entry || !entry->card) return;
  if (!view->editor().rebind(&entry->card->getValues())) cardChanged();
}

int32_t CChildTxtFrame::askCardField(vCardFieldAsk& ask) {
  return dialogs.cardField ? dialogs.cardField(this, ask) : int32_t(cfaCancel);
}

void CChildTxtFrame::cardChanged() {
  // The card editor shows a card once: a new one shows the new values.
  if (CVCardView* old = vCardViewOf(pane(vkDocCard))) old->Destroy();
  if (body && body->currentKind() == vkDocCard) vAttachCardView(currentPane(), *body);
}

bool CChildTxtFrame::runDocGallery(vInfoModule* module, vDocGalleryStore& store) {
  return vShowDocGallery(this, module, store);
}

bool CChildTxtFrame::runInsertsSave(vInfoModule* module, vInsertsStore& store, bool silent) {
  return vShowInsertsSave(this, module, store, silent);
}
