#include "docwindows/vdoctextedit.h"

#include "docwindows/vdescriptorrenderer.h"
#include "docwindows/vloaders.h"
#include "view/vparagraph.h"
#include "view/vviewsettings.h"

vDocTextEditView::vDocTextEditView(vViewHost* host, vDescriptorRenderer& renderer)
    : vView(host), shown(&renderer) {
  setEditable(true);
  setCaretMode(true);
  setDocument(&doc);
  renderer.attachEditor(this, paragraphs);
  // An empty text still has a paragraph to type into.
  if (paragraphs.getCount() == 0 && theViewSettings)
    addParagraph(new vParagraph(theViewSettings->styleOf(3), alignJustify, 10), false);
  relayoutAll(true);
  placeCaretAtStart(paragraphAt(0));
}

vDocTextEditView::~vDocTextEditView() {
  // The positions point into the paragraphs that go back.
  anchor.reset();
  hotLink.reset();
  if (shown) shown->detachEditor();
}

void vDocTextEditView::paneModified(bool on) {
  if (shown && shown->getHost()) shown->getHost()->paneModified(on);
}

void vDocTextEditView::markSaved() {
  savedAt = undoCount();
  doc.setModified(false);
}

void vDocTextEditView::recordUndo(int32_t kind, vElement* paragraph, const vTextPos* pos) {
  // Only a paragraph of the text is recorded (the base view's rule).
  if (!paragraph || indexOf(paragraph) < 0) return;
  vView::recordUndo(kind, paragraph, pos);
  paneModified(true);
}

void vDocTextEditView::undo() {
  if (undoCount() == 0) return;
  vView::undo();
  // Back at the text shown or saved, or somewhere else again.
  paneModified(!(undoCount() == savedAt && getUndoList().completeHistory()));
}

void vDocTextEditView::followLink(bool shift) {
  vElement* e = getHotLink().getElement();
  if (shown && e && e->getLink()) shown->followLink(*e->getLink(), shift);
}

bool vDocTextEditView::activateElement(vElement* element) {
  return shown && element && shown->activateElement(element) != 0;
}

bool vDocTextEditView::createPictureWindow(vPictureElement* element) {
  return CPictureLoadDlg::startForView(this, element);
}
