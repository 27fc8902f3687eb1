// The document window's dialogs and services on the screen: the module
// dialog of a document (713, Alt+I), the link dialogs (599 link type, 759
// the hypertext-link tool window, 541 link properties), the attachment's
// download window, the loaders' timers, and the two check lists of the link
// scheme's settings (modules, link types with their colours).
#pragma once

#include <wx/dialog.h>
#include <wx/vlbox.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "connect/vclient.h"
#include "docwindows/vdocservices.h"
#include "docwindows/vloaders.h"

class CMainFrame;
class CrutoWnd;
class vInfoModule;
class wxButton;
class wxChoice;
class wxGauge;
class wxListBox;
class wxStaticText;
class wxTextCtrl;

// The loaders' clock over wx timers, the attachment download window as the
// loader's starter; called by vInstallDocumentWindows.
void vInstallDocumentServices(CMainFrame& frame);

class CDocPane;
class vElement;
// A click on a pane that followed no link: an attachment is opened (fetched
// first), and while the hypertext-link window is open, the anchor at or
// before the click becomes its target. True when handled.
bool vPaneClicked(CDocPane& pane, vDescriptorRenderer* renderer, int32_t paragraph,
                  vElement* element);

// ---- 713: "Документ модуля %s" ----
class CDocModuleDlg : public wxDialog, public vAnswerTarget {
 public:
  CDocModuleDlg(wxWindow* parent, vInfoModule* module, int32_t docNo);
  ~CDocModuleDlg() override;
  void onNotify(uint32_t code, const void* value) override;
  wxTextCtrl* dates() const { return datesBox; }
  wxTextCtrl* authors() const { return authorsBox; }
  int32_t answers() const { return received; }

 private:
  wxTextCtrl* authorsBox;
  wxTextCtrl* datesBox;
  wxStaticText* idLabel;
  vInfoModule* module;
  int32_t docNo;
  int32_t received = 0;
  bool dying = false;
};

// ---- 599: "Выберите тип ссылки" ----
class CLinkTypeDlg : public wxDialog {
 public:
  CLinkTypeDlg(wxWindow* parent, vInfoModule* module);
  int32_t chosenCode() const { return code; }
  wxListBox* list() const { return box; }

 private:
  void accept();
  wxListBox* box;
  std::vector<vLinkTypeEntry> entries;
  int32_t code = -1;
};

// ---- 759: "Гипертекстовая ссылка" (modeless tool window) ----
class CMakeLinkDlg : public wxDialog {
 public:
  // The open one, or null.
  static CMakeLinkDlg* current();
  // Closes the open one (the record goes at once, the window after the
  // current event).
  static void closeCurrent();
  // title, selection: the "Откуда" lines (1251).
  CMakeLinkDlg(wxWindow* parent, CrutoWnd* owner, const vString& title, const vString& selection);
  ~CMakeLinkDlg() override;

  // A click in a text named a target "/m/d#anchor".
  void pickTarget(const vString& link);
  wxTextCtrl* documentField() const { return document; }
  wxChoice* moduleChoice() const { return modules; }
  wxChoice* typeChoice() const { return types; }
  int32_t chosenCode() const { return code; }
  // "OK": false (the dialog stays) with an empty document field.
  bool accept();
  void savePlacement();

 private:
  void fillTypes();
  void place();
  void close();
  CrutoWnd* owner;
  wxChoice* modules;
  wxTextCtrl* document;
  wxChoice* types;
  std::vector<int32_t> moduleIds;
  std::vector<vLinkTypeEntry> entries;
  int32_t code = -1;
};

// "Свойства" of a link in an edited text: dialog 541 over the link; the
// chosen type is left in link. False on Cancel.
struct vLinkProperties;
bool vEditLinkProperties(wxWindow* parent, vLinkProperties& link);

// ---- 541: "Гипертекстовая ссылка" (properties) ----
class CLinkPropertiesDlg : public wxDialog {
 public:
  // module: null when the link's module is not active (the type box is then
  // empty and disabled).
  CLinkPropertiesDlg(wxWindow* parent, vInfoModule* module, const vString& moduleText,
                     const vString& documentText, const vString& markerText, int32_t typeCode);
  int32_t typeCode() const { return code; }
  wxChoice* typeChoice() const { return types; }

 private:
  wxChoice* types;
  std::vector<vLinkTypeEntry> entries;
  int32_t code;
};

// ---- the attachment's download window (1415) ----
class CLoadFileDlg : public wxDialog, public vFileLoadPort {
 public:
  CLoadFileDlg(wxWindow* parent, vDescriptorRenderer* renderer, vAttachElement* element);
  ~CLoadFileDlg() override;
  // Shows the window and sends the request; the window destroys itself
  // when the element is done.
  void start();
  vFileLoad& load() { return *loader; }

  void setText(const vString& text) override;
  void setProgress(int32_t percent) override;
  void enableCancel(bool on) override;
  bool ask(const vString& text) override;
  void inform(const vString& text) override;

 private:
  std::unique_ptr<vFileLoad> loader;
  wxStaticText* text;
  wxGauge* gauge;
  wxButton* stop;
};

// ---- check lists ----
// The base: items with a check box drawn by the platform's renderer, a
// text, a value, an enabled state. Space or a click on the box toggles and
// tells the parent with wxEVT_CHECKLISTBOX (the item's index as its int).
class vCheckListBase : public wxVListBox {
 public:
  explicit vCheckListBase(wxWindow* parent, int itemHeight = 18);
  int addItem(const wxString& text, intptr_t data);
  bool isChecked(int i) const { return rows[size_t(i)].checked; }
  void check(int i, bool on);
  void enableItem(int i, bool on);
  intptr_t itemData(int i) const { return rows[size_t(i)].data; }
  wxString itemText(int i) const { return rows[size_t(i)].text; }
  int count() const { return int(rows.size()); }

 protected:
  struct Row {
    wxString text;
    intptr_t data = 0;
    bool checked = false;
    bool enabled = true;
  };
  void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
  wxCoord OnMeasureItem(size_t n) const override { return height; }
  void OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const override;
  // The item's own part, right of the check box.
  virtual void drawItem(wxDC& dc, const wxRect& rect, size_t n) const = 0;
  int checkWidth() const;
  std::vector<Row> rows;
  int height;

 private:
  void onClick(wxMouseEvent& event);
  void onKey(wxKeyEvent& event);
  void toggle(int i);
};

// The modules of the scheme: data = module id; the current module's item in
// the active-caption colour.
class CCheckListBoxEx : public vCheckListBase {
 public:
  explicit CCheckListBoxEx(wxWindow* parent);
  void setCurrentModule(int32_t id) { currentModule = id; }
  // Items are kept in the order of their module ids.
  int addModule(const wxString& text, int32_t moduleId);

 protected:
  void drawItem(wxDC& dc, const wxRect& rect, size_t n) const override;

 private:
  int32_t currentModule = -1;
};

// The link types with their colours: data = a keyValueEntry (value: the
// colour, 0x00BBGGRR).
class CColorCheckList : public vCheckListBase {
 public:
  explicit CColorCheckList(wxWindow* parent);
  int32_t itemColor(int i) const;
  int measureItemWidth(int i) const;

 protected:
  void drawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
};
