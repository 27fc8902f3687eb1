// The window in which a document window's text is edited. While the window
// edits its document, the text pane (CDocPane, kind 11) puts this editor
// canvas over its whole client area: the base view's editor window
// (CSdfView: caret, selection, typing, the clipboard keys, Ctrl+Z, the
// editing context menu) over a vDocTextEditView of the pane's renderer
// (vdoctextedit.h). A right click on a link or a bookmark icon gets the
// pane's own menu for it (open, delete, properties) instead of the editing
// menu.
//
// The editor's class stays inside its unit (the base view's command names
// and the document window's are separate tables); the pane holds it through
// this interface.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "docwindows/vcardfieldmenu.h"

class vDescriptorRenderer;
class vDocTextEditView;
class vElement;
class vSpellDictionaries;
class vTextPos;
class vView;
class wxPoint;
class wxWindow;

class CDocTextEditor {
 public:
  // The pane's menu for the element at pos, shown on the editor at a point.
  using PaneMenu =
      std::function<void(const vTextPos& pos, vElement* e, wxWindow* on, const wxPoint& at)>;
  // "Установить поле карты" of the editing menu: the fields offered (none:
  // no pop-up), and setting one from the selected text (true when the card
  // changed).
  struct CardFields {
    std::function<std::vector<vCardFieldChoice>()> choices;
    std::function<bool(vView& view, int32_t fieldId, const vString& text)> set;
  };
  // A child window of parent; the parent destroys it. spelling: the
  // dictionaries of "Орфография" (none: its commands are not offered).
  static CDocTextEditor* create(wxWindow* parent, PaneMenu menu, CardFields fields = {},
                                std::shared_ptr<vSpellDictionaries> spelling = nullptr);
  virtual ~CDocTextEditor() = default;

  virtual wxWindow* window() = 0;
  // Edits the renderer's text (a new edit view; the last one gives its
  // paragraphs back to its renderer first).
  virtual void edit(vDescriptorRenderer& renderer) = 0;
  // Gives the text back (no view afterwards).
  virtual void release() = 0;
  virtual vDocTextEditView* editView() const = 0;
  virtual vDescriptorRenderer* editedRenderer() const = 0;
  // The text changed under the view: laid out again and repainted.
  virtual void documentChanged() = 0;
};
