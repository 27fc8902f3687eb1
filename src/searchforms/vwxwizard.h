// The search wizard's window ("Волшебник поиска", window kind 106): a page
// view per page of the module description, one shown at a time, and the
// navigation bar under it with the count text, "< Назад" and "Дальше >".
// The chain and the counts are the wizard core's (vwizard.h); this file makes
// the page windows and forwards the user's keys and clicks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <wx/panel.h>

#include "searchforms/vwizard.h"
#include "shell/vmessagebox.h"

class CMainFrame;
class wxButton;
class wxStaticText;
struct vOpenRequest;

// A page of the wizard (the window side of the page cores).
class CWizardPage : public wxPanel {
 public:
  CWizardPage(wxWindow* parent, const char* name);
  // Shown (again): what the page added before goes.
  virtual void fitContents() {}
  // "Дальше >" and "< Назад".
  virtual void next() = 0;
  virtual void back() = 0;
  virtual bool isWaiting() { return false; }
  virtual void stop() {}
  virtual void refresh() {}
  virtual bool stretch() const { return true; }
  // Takes the focus when the page is shown (its first control).
  virtual void focusFirst() { SetFocus(); }
  // Told when a request of the page has ended (the wizard's wait).
  std::function<void()> onRequestEnd;
  // "Дальше >" as Enter presses it (for controls that take Enter first).
  std::function<void()> pressNext;
  // The wizard's message box.
  vMessageBox box;
};

// Up to four pages in the quadrants of its client area (the wizard puts
// one into quadrant 1).
class CWizFindView : public wxPanel {
 public:
  explicit CWizFindView(wxWindow* parent);
  ~CWizFindView() override;
  // quadrant 1 to 4; the view owns the page.
  void setPage(CWizardPage* page, int quadrant);
  CWizardPage* page(int quadrant) const;
  void onShow();
  void nextPages();
  void backPages();
  bool isBusy();
  void layoutPages();

 private:
  CWizardPage* slots[4] = {nullptr, nullptr, nullptr, nullptr};
};

class CWizardWindow : public wxPanel, public vWizardView {
 public:
  // assistant: the Assistant's side (null: the Assistant of the boxes);
  // boxes: the program's message boxes and the Assistant's events (null: the
  // main frame's).
  CWizardWindow(wxWindow* parent, vInfoModule* module, vWizardAssistant* assistant = nullptr,
                std::shared_ptr<vMessageBoxes> boxes = nullptr);
  ~CWizardWindow() override;

  vWizardCore& core() { return *wizard; }
  wxButton* nextButton() const { return nextBtn; }
  wxButton* backButton() const { return backBtn; }
  wxStaticText* answerLine() const { return answer; }
  // The view of page n (null when its window does not exist).
  CWizFindView* viewOf(int32_t n) const;
  CWizFindView* shownView() const;
  // How many page views exist (the discarded ones are destroyed).
  int32_t viewCount() const;

  // Where the document lists go (kind 103): by default the main frame's
  // window kinds.
  std::function<bool(const vOpenRequest&)> opener;
  // Esc closes the window (the start option).
  bool closeWithEsc = false;
  void closeWindow();

  // ---- vWizardView
  void showPage(int32_t n) override;
  void discardPages() override;
  void setButtons(int32_t bits) override;
  void setPageEnabled(bool on) override;
  void setAnswerText(const vString& text) override;
  void showMessage(const vString& text) override;
  void openList(const vFoundDocuments& found) override;
  bool pageBusy() override;

 private:
  CWizardPage* makePage(int32_t n, wxWindow* parent);
  void onCharHook(wxKeyEvent& event);
  void pressNext();

  // The boxes given, or the main frame's.
  const vMessageBoxes& messageBoxes() const;

  std::shared_ptr<vMessageBoxes> boxes;
  std::unique_ptr<vWizardAssistant> ownAssistant;
  std::unique_ptr<vWizardCore> wizard;
  std::vector<CWizFindView*> views;
  wxPanel* pageArea;
  wxStaticText* answer;
  wxButton* backBtn;
  wxButton* nextBtn;
  int32_t shown = -1;
  bool closing = false;
};

// The total of the selected cells of a result page ("Выбрано"); -1 for
// another page.
int32_t vWizardSelectedCount(wxWindow* page);

// Registers the wizard (kind 106) and its command "Волшебник поиска"
// (Ctrl+W) with the main frame.
void vInstallSearchWizard(CMainFrame& frame);
