// The text of a document window edited in place: the base view's editing
// (typing, deleting, Enter, the clipboard, tables, styles, undo) over the
// paragraphs of the text pane's renderer, while the window edits its
// document.
//
// vDocTextEditView is a base view (vview.h) that takes the renderer's
// paragraphs over for as long as it lives (vDescriptorRenderer::attachEditor)
// and gives them back when it goes, so the renderer's own operations (saving
// the body, links, field markers, bookmarks, the contents) see the edited
// text. The renderer's link edits are steps of this view's undo, so one
// Ctrl+Z list serves both. Every recorded edit marks the pane modified (the
// window's " *"); undo back to the text as it was shown (or last saved)
// takes the mark off again, unless the undo list had to drop older steps.
//
// The view reaches its window through vViewHost (the window's edit canvas,
// or a fake in the tests); the pane's services through the renderer's host.
#pragma once

#include <cstdint>

#include "view/vview.h"
#include "view/vviewdocument.h"

class vDescriptorRenderer;

class vDocTextEditView : public vView {
 public:
  // Takes renderer's paragraphs over; editable, with a caret.
  vDocTextEditView(vViewHost* host, vDescriptorRenderer& renderer);
  // Gives the paragraphs back to the renderer while it lives.
  ~vDocTextEditView() override;

  // The renderer edited, null once it has gone (the view then keeps, and
  // deletes, the paragraphs it holds).
  vDescriptorRenderer* renderer() const { return shown; }
  void rendererGone() { shown = nullptr; }
  // The text was saved: undo takes the pane's mark off when it comes back
  // to this text (no longer at the text as it was shown).
  void markSaved();
  // The paragraphs edited (the spelling check walks them).
  vElementList& editedText() { return paragraphs; }

  // ---- the base view's hooks ----
  void recordUndo(int32_t kind, vElement* paragraph, const vTextPos* pos) override;
  void undo() override;
  void relayout() override { relayoutAll(true); }
  void followLink(bool shift) override;
  bool activateElement(vElement* element) override;
  // A module's picture put into the text (from its gallery) is fetched
  // from the module.
  bool createPictureWindow(vPictureElement* element) override;

 private:
  void paneModified(bool on);

  vDescriptorRenderer* shown;
  CViewDocument doc;
  // The undo records that lead to the last text shown or saved: undo back
  // to that many records is back at that text, while no step was dropped.
  int32_t savedAt = 0;
};
