// The document window's commands that take the shown document out of the
// window: printing and its preview, the export, duplicating an edited
// module document. The window decides when they are available; its port
// prints and exports (vwxdocprint.h, vwxexport.h).
#include "docwindows/vrutownd.h"

#include "connect/vinfomodule.h"
#include "connect/vshellhooks.h"
#include "docwindows/vdescriptorrenderer.h"
#include "docwindows/vdocedit.h"
#include "docwindows/vviewdescriptor.h"
#include "storage/vscard.h"

bool CrutoWnd::isOutputCommand(int32_t id) {
  switch (id) {
    case cmdPrint:
    case cmdPrintDirect:
    case cmdPrintPreview:
    case cmdExport:
    case cmdExportOptions:
    case cmdDuplicate:
      return true;
    default:
      return false;
  }
}

bool CrutoWnd::isOutputCommandEnabled(int32_t id) const {
  vDocPane* pane = currentPaneWnd();
  vViewDescriptor* d = currentDescriptor();
  vDescriptorRenderer* r = d ? d->renderer() : nullptr;
  switch (id) {
    case cmdPrint:
    case cmdPrintPreview:
      return pane && !pane->isWaiting();
    case cmdPrintDirect:
      return pane != nullptr;
    case cmdExport:
      // The navigator exports its tree; the other panes their text.
      if (kindShown == vkDocLinks) return pane != nullptr;
      return r && r->paragraphCount() > 0 && mayCopy();
    case cmdExportOptions:
      return true;
    case cmdDuplicate:
      return editMode && edit && entry && entry->info.docNo != 0 &&
             edit->source() == vDocEditSession::Source::server && edit->inFlight() == 0;
    default:
      return false;
  }
}

bool CrutoWnd::outputCommand(int32_t id) {
  switch (id) {
    case cmdPrint:
    case cmdPrintDirect:
    case cmdPrintPreview:
      port.printPane(id);
      return true;
    case cmdExport:
      port.exportDocument();
      return true;
    case cmdExportOptions:
      port.exportOptions();
      return true;
    case cmdDuplicate:
      return duplicateDocument();
    default:
      return false;
  }
}

bool CrutoWnd::duplicateDocument() {
  if (!isOutputCommandEnabled(cmdDuplicate)) return false;
  // What the card editor holds goes into the card first, so that the fresh
  // values are not overwritten by the editors' old texts.
  if (entry->card) port.storeCardEdits(*entry->card);
  std::vector<int32_t> changed;
  if (!edit->duplicate(&changed)) return false;
  entry->clearParameters();
  entry->info.docNo = 0;
  entry->info.name.clear();
  port.cardChanged();
  if (!changed.empty()) markPaneModified(vkDocCard, true);
  updateButtonsAndTitle();
  return true;
}

std::vector<vCardFieldChoice> CrutoWnd::cardFieldChoices() const {
  if (!editMode || !entry || !entry->card || !port.canAskCardField()) return {};
  return vCardFieldChoices(*entry->card);
}

bool CrutoWnd::setCardFieldFromText(vView& view, int32_t fieldId, const vString& text) {
  if (!editMode || !entry || !entry->card || !port.canAskCardField()) return false;
  struct Port : vCardFromTextPort {
    CrutoWnd& w;
    explicit Port(CrutoWnd& w) : w(w) {}
    vsCard* card() override { return w.entry ? w.entry->card.get() : nullptr; }
    void cardEditBegins() override {
      if (vsCard* c = card()) w.port.storeCardEdits(*c);
    }
    void cardEditEnds() override {
      w.port.cardChanged();
      w.markPaneModified(vkDocCard, true);
      w.markPaneModified(w.kindShown, true);
    }
    void showCardValues() override {
      vViewDescriptor* text = w.entry ? w.entry->find(vkDocText) : nullptr;
      if (vDescriptorRenderer* r = text ? text->renderer() : nullptr) r->fillFieldMarkers();
    }
    int32_t ask(vCardFieldAsk& a) override { return w.port.askCardField(a); }
    void error(const vString& text) override { w.port.messageBox(text.c_str(), vMbIconError); }
  } adapter(*this);
  return vSetCardFieldFromText(adapter, view, fieldId, text);
}
