// The card pane of a document window in edit mode: CVCardView holds the
// card editor (vcardeditor.h) and its windows: the frame mCardFrame split
// into the card body mCardView (the rows, with its own vertical scrolling
// and a column splitter) and the locator mLocatorView (the focused row's
// picker); the value editors CFieldEdit and CFieldDateEdit are native text
// controls named after their fields. The document window gives the view a
// card with showCard, calls storeValues before it saves and learns of
// changes through onModified. The view sends no request of its own; the
// pickers ask the module for a field's values.
//
// Keys: Tab, Shift+Tab, Up on a value's first line and Down on its last
// move between values and rows; Enter adds a value after (Shift+Enter
// before) a value of a field that takes several; Alt+W (any layout) puts
// the picker's choice into the value; Ctrl+Shift+Space a no-break space; a
// Russian Shift+2 types the quotes « and ».
#pragma once

#include <wx/overlay.h>
#include <wx/panel.h>
#include <wx/splitter.h>
#include <wx/textctrl.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "docwindows/vcardeditor.h"
#include "docwindows/vcardfieldrules.h"

class CVCardView;
class mFieldPicker;
class vInfoModule;
class vsCard;

// The card body: rows drawn here, value editors as child windows.
class mCardView : public wxWindow {
 public:
  mCardView(wxWindow* parent, CVCardView* view);
  void relayout();
  // Scrolls a child window into view.
  void ensureVisible(wxWindow* w);
  void scrollBy(int32_t step);
  CVCardView* cardView() const { return view; }
  // The label's colours.
  static wxColour highlightColour() { return wxColour(72, 64, 96); }

 private:
  void onPaint(wxPaintEvent& event);
  void onSize(wxSizeEvent& event);
  void onScroll(wxScrollWinEvent& event);
  void onWheel(wxMouseEvent& event);
  void onLeftDown(wxMouseEvent& event);
  void onMotion(wxMouseEvent& event);
  void onLeftUp(wxMouseEvent& event);
  void onSetFocus(wxFocusEvent& event);
  void drawTracker();

  CVCardView* view;
  bool tracking = false;
  int trackerX = 0;
  wxOverlay overlay;
};

// The locator: the focused row's picker inside a framed panel.
class mLocatorView : public wxPanel {
 public:
  explicit mLocatorView(wxWindow* parent);
  wxRect innerRect() const;

 private:
  void onPaint(wxPaintEvent& event);
  void onSize(wxSizeEvent& event);
};

// The frame: a splitter of the body and the locator.
class mCardFrame : public wxSplitterWindow {
 public:
  mCardFrame(wxWindow* parent, CVCardView* view, int32_t mode);
  mCardView* cardView() const { return body; }
  mLocatorView* locatorView() const { return locator; }
  int32_t mode() const { return paneMode; }
  bool firstShowPending() const { return firstShow; }

 private:
  void onSize(wxSizeEvent& event);

  int32_t paneMode;
  bool firstShow = true;
  mCardView* body;
  mLocatorView* locator;
};

// The value editor's window.
class CFieldEdit : public wxTextCtrl {
 public:
  CFieldEdit(mCardView* body, mElmField& row, mElmValueEdit& editor, long extraStyle = 0);
  mElmValueEdit& owner() const { return editor; }
  // Replaces the shown text from the editor's own (picker, revert).
  virtual void replaceText();
  // The undo command: back to the previous text.
  void undo();
  // The editor is gone: the window ignores its events until destroyed.
  void detach() { detached = true; }

 protected:
  bool ignoring() const;
  bool navigationKey(wxKeyEvent& event);
  virtual void handleChar(wxKeyEvent& event);
  virtual void handleKeyDown(wxKeyEvent& event);
  // The command of the editors' own key table the key stands for.
  static vCardEditCommand editCommandOf(const wxKeyEvent& event);
  // Before the common leave-focus handling.
  virtual void beforeLeave() {}
  // Up on the first line, Down on the last; true when used.
  bool arrowKey(wxKeyEvent& event);
  void onText(wxCommandEvent& event);
  void onSetFocus(wxFocusEvent& event);
  void onKillFocus(wxFocusEvent& event);
  // Tells the card the window's new text.
  void textToCard(const wxString& text, bool undoing);

  mCardView* body;
  mElmField& row;
  mElmValueEdit& editor;
  std::vector<wxString> undoStack;
  wxString lastText;
  bool quiet = false;
  bool detached = false;
};

// The date value's window: a fixed "00.00.0000" mask.
class CFieldDateEdit : public CFieldEdit {
 public:
  CFieldDateEdit(mCardView* body, mElmField& row, mElmValueEdit& editor);
  void replaceText() override;
  const vCardDateMask& mask() const { return dateMask; }

 private:
  void handleChar(wxKeyEvent& event) override;
  void handleKeyDown(wxKeyEvent& event) override;
  void beforeLeave() override;
  void onPaste(wxClipboardTextEvent& event);
  void putChar(char c);
  void setMasked(const vString& text);

  vCardDateMask dateMask;
};

class CVCardView : public wxPanel, public vCardEditorPort {
 public:
  // mode: 15 the card of one document, 16 the group card.
  CVCardView(wxWindow* parent, int32_t mode);
  ~CVCardView() override;

  // Shows the card once (a second card is ignored). The card and the
  // module are not owned and must outlive the view.
  bool showCard(vInfoModule* module, vsCard* card);
  // Shows a value list (the group card's template values).
  bool showValues(vInfoModule* module, vsFieldValueList* values);
  // Writes the edited texts back into the card.
  void storeValues();
  // Writes them into another card's values (the copy being saved or
  // printed), the shown card left as it was.
  void storeValuesInto(vsFieldValueList& target);
  // The apply-choice command (Alt+W, a picker's double click).
  void applyChoice();

  int32_t mode() const { return paneMode; }
  vCardEditor& editor() { return core; }
  mCardFrame* frame() const { return cardFrame; }
  CFieldEdit* editWindow(const mElmValueEdit* e) const;
  mFieldPicker* picker(const mElmField* row) const;
  vInfoModule* module() const { return cardModule; }

  // The card became modified (1) or not (0).
  std::function<void(int32_t)> onModified;

  // ---- vCardEditorPort ----
  void editorAdded(mElmField& row, mElmValueEdit& editor) override;
  void editorRemoved(mElmField& row, mElmValueEdit& editor) override;
  void focusEditor(mElmField& row, mElmValueEdit& editor) override;
  void showEditorText(mElmField& row, mElmValueEdit& editor) override;
  bool createPicker(mElmField& row) override;
  void showPicker(mElmField& row, bool show) override;
  vString pickerText(mElmField& row) override;
  void pickerFollow(mElmField& row, const vString& text) override;
  int32_t textHeight(const vString& text, int32_t width, bool wrap) override;
  void layoutChanged() override;
  void checkChanged(mElmField& row) override;
  void reportModified(int32_t state) override;
  void message(const char* text) override;

  wxFont& boldFont() { return bold; }
  // The view is being destroyed: its windows' events are ignored.
  bool isClosing() const { return closing; }

 private:
  void onSize(wxSizeEvent& event);
  void onCharHook(wxKeyEvent& event);
  void onSetFocus(wxFocusEvent& event);

  int32_t paneMode;
  vCardEditor core;
  mCardFrame* cardFrame;
  vInfoModule* cardModule = nullptr;
  wxFont bold;
  std::map<const mElmValueEdit*, CFieldEdit*> edits;
  // The pickers; a picker that is itself a window belongs to its parent
  // window once made, the others stay owned here.
  struct PickerSlot {
    mFieldPicker* picker = nullptr;
    std::unique_ptr<mFieldPicker> owned;
  };
  std::map<const mElmField*, PickerSlot> pickers;
  bool closing = false;
};

// Word-wrapped height of a text in a width (a memo value's height).
int vWrappedTextHeight(wxDC& dc, const wxString& text, int width);
