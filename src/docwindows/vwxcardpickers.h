// The pickers of the card pane: the dictionary list of a field's allowed
// texts (prefix search, the typed part of the chosen entry in red), the
// date pane of date fields and the rubric tree with its substring search.
// Each sits in the locator pane while its row has the focus, follows the
// text typed in the row's value (setText), gives its choice (getText) and
// asks for it to be applied (the card view's apply-choice command, Alt+W)
// on a double click or Ctrl+Enter. The rules live in vdictlistcore.h and
// the classifier model; these windows forward events and draw.
#pragma once

#include <functional>
#include <string>

#include <wx/vlbox.h>

#include "connect/vclient.h"
#include "docwindows/vdictlistcore.h"
#include "foundation/vstring.h"
#include "searchforms/vwxclassifiertree.h"
#include "shell/vwxdatetime.h"

class vInfoModule;
class vsField;

// The four operations every picker speaks (texts code page 1251).
class mFieldPicker {
 public:
  virtual ~mFieldPicker() = default;
  virtual vString getText() { return vString(); }
  virtual bool create(wxWindow* parent) { return false; }
  virtual void setText(const vString& text) {}
  virtual wxWindow* window() = 0;
  // The choice is to be applied (the card view's command).
  std::function<void()> apply;
};

// The dictionary list: entries arrive one by one (fill), then the end.
class CDictListBox : public wxVListBox, public mFieldPicker, public vAnswerTarget {
 public:
  static constexpr int itemHeight = 18;
  // The prefix colour.
  static wxColour prefixColour() { return wxColour(200, 0, 0); }

  CDictListBox();
  ~CDictListBox() override;

  vString getText() override { return core.selectedText(); }
  bool create(wxWindow* parent) override;
  void setText(const vString& text) override;
  wxWindow* window() override { return this; }

  // The fill messages: an entry, then the end of the list.
  void addEntry(const char* text);
  void fillEnded();
  // Fills the list with the field's dictionary, or asks the module for the
  // field's values (request 88) when the field has a request code.
  void fillFor(vsField* field, vInfoModule* module);

  vDictListCore& model() { return core; }
  void onNotify(uint32_t code, const void* value) override;

 protected:
  void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
  wxCoord OnMeasureItem(size_t) const override { return itemHeight; }
  void OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const override;

 private:
  void showSelection();
  void onChar(wxKeyEvent& event);
  void onKeyDown(wxKeyEvent& event);
  void onLeftDown(wxMouseEvent& event);
  void onDoubleClick(wxMouseEvent& event);

  vDictListCore core;
  int widestItem = 0;
  bool windowMade = false;
};

// The date pane of a date field.
class CFieldDatePane : public mFieldPicker {
 public:
  explicit CFieldDatePane(int firstYear) : firstYear(firstYear) {}
  ~CFieldDatePane() override;
  vString getText() override;
  bool create(wxWindow* parent) override;
  void setText(const vString& text) override;
  wxWindow* window() override { return pane; }
  int startYear() const { return firstYear; }
  const vString& pending() const { return pendingText; }

 private:
  int firstYear;
  vString pendingText;
  CDateChooserPane* pane = nullptr;
};

// The rubric tree with its search (Ctrl+F).
class CRubricTree : public mFieldPicker {
 public:
  ~CRubricTree() override;
  vString getText() override;
  bool create(wxWindow* parent) override;
  void setText(const vString& text) override;
  wxWindow* window() override { return tree; }
  CClassifierTree* treeWindow() { return tree; }
  void fillFor(vsField* field, vInfoModule* module);
  // The search: an empty text restores the whole tree.
  void search(const vString& text);
  bool inSearch() const { return searchMode; }

 private:
  int32_t selectedNode() const;
  void onKey(wxKeyEvent& event);

  CClassifierTree* tree = nullptr;
  bool searchMode = false;
};
