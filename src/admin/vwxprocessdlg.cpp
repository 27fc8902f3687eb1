/*
 * Shows a running job in a dialog that takes what it displays from a vProcessModel and passes
 * button presses and timer ticks back to it. The model calls in through vProcessDisplay (refresh,
 * startTimer, close), while the buttons only report, so the model decides what a press does.
 * prepare makes a hidden window for an owner, showFor finds or makes one and attaches a model
 * through showModel, and go parts the two and hides the window for a later run. Window and model
 * point at each other, so attaching and parting must update both ends. Input to the owner is
 * blocked from attaching until go.
 */
#include "admin/vwxprocessdlg.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/eventfilter.h>
#include <wx/gauge.h>
#include <wx/listbase.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "admin/vadmintexts.h"
#include "admin/vwxretrydlg.h"
#include "shell/vmessagebox.h"
#include "shell/vwxboxowner.h"
#include "shell/vwxconnutil.h"
#include "shell/vstringtable.h"
#include "shell/vwxmainframe.h"

namespace {

// What current() returns. A window enters itself here when it gets a model, and takes itself out
// in go() or its destructor only if it is still the one entered, so an older window that leaves
// does not wipe out a newer one.
CProcessDlg* lastMade = nullptr;
constexpr int idRefresh = 1326;
constexpr int idTimer = 100;

// The events by which a user acts on a window: the mouse's buttons and
// wheel, the keys, and the commands that act (a native control may take a
// click itself; its command goes no further).
bool isInput(wxEventType type) {
  // wxWidgets hands out event type numbers at run time, so they cannot be case labels of a switch.
  // The table is filled at the first call, when they are already known.
  static const wxEventType kinds[] = {wxEVT_LEFT_DOWN,
                                      wxEVT_LEFT_UP,
                                      wxEVT_LEFT_DCLICK,
                                      wxEVT_MIDDLE_DOWN,
                                      wxEVT_MIDDLE_UP,
                                      wxEVT_MIDDLE_DCLICK,
                                      wxEVT_RIGHT_DOWN,
                                      wxEVT_RIGHT_UP,
                                      wxEVT_RIGHT_DCLICK,
                                      wxEVT_AUX1_DOWN,
                                      wxEVT_AUX1_UP,
                                      wxEVT_AUX1_DCLICK,
                                      wxEVT_AUX2_DOWN,
                                      wxEVT_AUX2_UP,
                                      wxEVT_AUX2_DCLICK,
                                      wxEVT_MOUSEWHEEL,
                                      wxEVT_KEY_DOWN,
                                      wxEVT_KEY_UP,
                                      wxEVT_CHAR,
                                      wxEVT_CHAR_HOOK,
                                      wxEVT_CONTEXT_MENU,
                                      wxEVT_BUTTON,
                                      wxEVT_MENU,
                                      wxEVT_LISTBOX_DCLICK,
                                      wxEVT_LIST_ITEM_ACTIVATED,
                                      wxEVT_LIST_ITEM_RIGHT_CLICK};
  // Types outside the table, such as paint, size and timer events, yield false, so a held owner
  // goes on drawing itself.
  return std::find(std::begin(kinds), std::end(kinds), type) != std::end(kinds);
}

} // namespace

// While a run is shown, the keys and clicks meant for the owner's windows
// are taken here and go nowhere. (Disabling the owner did the same, but
// GTK then drew every control of the sheet again, greyed, at the start of
// each run, and again at its end.)
class CProcessDlg::OwnerHold : public wxEventFilter {
 public:
  // The filter is registered by address for just as long as the object lives, which is why copying
  // is deleted: a copy would unregister a filter that was not added.
  explicit OwnerHold(wxWindow* held) : held(held) { wxEvtHandler::AddFilter(this); }
  ~OwnerHold() override { wxEvtHandler::RemoveFilter(this); }
  OwnerHold(const OwnerHold&) = delete;
  OwnerHold& operator=(const OwnerHold&) = delete;

  // wxWidgets asks this before an event's normal handling: Event_Skip lets it go on,
  // Event_Processed ends it there.
  int FilterEvent(wxEvent& event) override {
    if (!isInput(event.GetEventType())) return Event_Skip;
    auto* w = wxDynamicCast(event.GetEventObject(), wxWindow);
    // The process window is a child of the held window but is itself top-level, so
    // wxGetTopLevelParent stops at it and its own buttons keep working. For the same reason held
    // must be a top-level window, or nothing would match. Events whose source is not a window
    // pass.
    return w && wxGetTopLevelParent(w) == held ? Event_Processed : Event_Skip;
  }

 private:
  wxWindow* held;
};

// Builds the controls through the private constructor, then attaches the model. The window is
// centred and filled but not shown; that is left to the caller. Setting placed keeps showModel
// from centring it again later.
CProcessDlg::CProcessDlg(wxWindow* parent, vProcessModel& m) : CProcessDlg(parent) {
  shown = &m;
  lastMade = this;
  m.setDisplay(this);
  holdOwner(true);
  placed = true;
  CentreOnParent();
  refresh();
}

// Makes the window without a model, as prepare needs it. It holds no input and is not entered in
// lastMade, and the handlers bound below test shown because a press or tick may find no model.
CProcessDlg::CProcessDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8("Процесс"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxRESIZE_BORDER | wxMINIMIZE_BOX, "processWindow"),
      shown(nullptr),
      owner(parent),
      timer(this, idTimer) {
  // wxST_NO_AUTORESIZE keeps both lines at the width the sizer gives them, so a new text in
  // refresh() does not change the size of the control.
  captionLine = new wxStaticText(this, 1175, "", wxDefaultPosition, wxDefaultSize,
                                 wxST_NO_AUTORESIZE, "captionLine");
  statusLine = new wxStaticText(this, 1174, "", wxDefaultPosition, wxDefaultSize,
                                wxALIGN_RIGHT | wxST_NO_AUTORESIZE, "statusLine");
  bar = new wxGauge(this, 1168, 100, wxDefaultPosition, wxSize(-1, 18), wxGA_HORIZONTAL,
                    wxDefaultValidator, "progressBar");
  percent = new wxStaticText(this, 1172, "0%", wxDefaultPosition, wxSize(48, -1),
                             wxALIGN_RIGHT | wxST_NO_AUTORESIZE, "percent");
  log = new wxTextCtrl(this, 1167, "", wxDefaultPosition, wxSize(560, 220),
                       wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP, wxDefaultValidator, "log");
  refreshButton = new wxButton(this, idRefresh, wxString::FromUTF8("Обновить просмотр"),
                               wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "refresh");
  exitButton = new wxButton(this, wxID_OK, wxString::FromUTF8("Выход"), wxDefaultPosition,
                            wxDefaultSize, 0, wxDefaultValidator, "exit");
  abortButton = new wxButton(this, wxID_CANCEL, wxString::FromUTF8("Прервать"), wxDefaultPosition,
                             wxDefaultSize, 0, wxDefaultValidator, "abort");
  // Enter and Esc both lead to the abort button, so the keyboard's plain answer goes to
  // abortPressed() and not to the exit button.
  abortButton->SetDefault();
  SetEscapeId(wxID_CANCEL);
  SetAffirmativeId(wxID_OK);

  auto* lines = new wxBoxSizer(wxHORIZONTAL);
  lines->Add(captionLine, 1, wxRIGHT, 8);
  lines->Add(statusLine, 1);
  auto* gauge = new wxBoxSizer(wxHORIZONTAL);
  gauge->Add(bar, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  gauge->Add(percent, 0, wxALIGN_CENTER_VERTICAL);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(refreshButton, 0, wxRIGHT, 8);
  buttons->AddStretchSpacer();
  buttons->Add(exitButton, 0, wxRIGHT, 6);
  buttons->Add(abortButton, 0);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(lines, 0, wxEXPAND | wxALL, 8);
  column->Add(gauge, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  column->Add(log, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  column->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  SetSizerAndFit(column);
  SetMinSize(GetSize());

  // These handlers do not call Skip(), so wxDialog's own treatment of OK and Cancel, which would
  // close the dialog, does not run. The window goes when the model calls close().
  Bind(
      wxEVT_BUTTON,
      [this](wxCommandEvent&) {
        if (shown) shown->exitPressed();
      },
      wxID_OK);
  Bind(
      wxEVT_BUTTON,
      [this](wxCommandEvent&) {
        if (shown) shown->abortPressed();
      },
      wxID_CANCEL);
  Bind(
      wxEVT_BUTTON,
      [this](wxCommandEvent&) {
        if (shown) shown->refreshPressed();
      },
      idRefresh);
  Bind(wxEVT_TIMER, &CProcessDlg::onTimer, this, idTimer);
  Bind(wxEVT_CLOSE_WINDOW, &CProcessDlg::onCloseWindow, this);
  Bind(wxEVT_ICONIZE, &CProcessDlg::onIconize, this);
}

// The filter is dropped and the model told through windowGone(), so neither keeps pointing to a
// window that no longer exists.
CProcessDlg::~CProcessDlg() {
  timer.Stop();
  hold.reset();
  if (shown) shown->windowGone();
  if (lastMade == this) lastMade = nullptr;
}

CProcessDlg* CProcessDlg::current() {
  return lastMade;
}

namespace {

// The process window among owner's windows, or null.
CProcessDlg* windowOf(const wxWindow* owner) {
  if (!owner) return nullptr;
  // Destroy() on a top-level window only schedules its deletion, so it can still be among the
  // children for a while. Such a window is passed over, or a new run would be shown in one about
  // to vanish.
  for (wxWindow* child : owner->GetChildren())
    if (auto* window = dynamic_cast<CProcessDlg*>(child); window && !window->IsBeingDeleted())
      return window;
  return nullptr;
}

} // namespace

CProcessDlg* CProcessDlg::prepare(wxWindow* owner) {
  if (CProcessDlg* made = windowOf(owner)) return made;
  return new CProcessDlg(owner);
}

CProcessDlg* CProcessDlg::showFor(wxWindow* owner, CProcessDlg* kept, vProcessModel& model) {
  // kept must be null or a live window, since its owner is read here. One that belongs to another
  // owner or awaits deletion is replaced by the owner's present window, and failing that by a new
  // one.
  if (!kept || kept->owner != owner || kept->IsBeingDeleted()) kept = windowOf(owner);
  if (!kept) kept = new CProcessDlg(owner);
  kept->showModel(model);
  return kept;
}

bool CProcessDlg::holds(const wxWindow* owner) {
  if (!owner) return false;
  // Having a process window is not enough: one made by prepare, or left through go(), has no hold
  // and does not count.
  for (wxWindow* child : owner->GetChildren())
    if (auto* window = dynamic_cast<CProcessDlg*>(child); window && window->holdsOwner())
      return true;
  return false;
}

void CProcessDlg::showModel(vProcessModel& m) {
  // Showing the same model again changes nothing, so its log is not cleared. After go() shown is
  // null, and the same model can then be attached anew.
  if (shown == &m) return;
  // The former model loses its display and the timer stops before the new one comes in, or ticks
  // started for the old run would reach the new model.
  if (shown) shown->setDisplay(nullptr);
  timer.Stop();
  shown = &m;
  m.setDisplay(this);
  log->Clear();
  // With the count at zero, the refresh() below writes the new model's whole log. That happens
  // before Show(), so the window does not appear with the last run's contents.
  logShown = 0;
  lastMade = this;
  holdOwner(true);
  refresh();
  if (!IsShown()) {
    if (!placed) CentreOnParent();
    placed = true;
    Show();
  }
  Raise();
}

// May be called repeatedly with the same value: a second true keeps the present filter, a second
// false finds nothing to drop. Without an owner there is nothing to hold.
void CProcessDlg::holdOwner(bool on) {
  if (!on) {
    hold.reset();
  } else if (owner && !hold) {
    hold = std::make_unique<OwnerHold>(owner);
  }
}

void CProcessDlg::refresh() {
  if (!shown) return;
  // Called for every change of the model: only what differs from what the
  // window shows is handed to the toolkit (each label set lays the window
  // out anew).
  const wxString title =
      shown->getTitle().isEmpty() ? wxString::FromUTF8("Процесс") : vWxFromCp(shown->getTitle());
  if (GetTitle() != title) SetTitle(title);
  auto label = [](wxControl* control, const wxString& text) {
    if (control->GetLabel() != text) control->SetLabel(text);
  };
  label(captionLine, vWxFromCp(shown->getCaptionLine()));
  label(statusLine, vWxFromCp(shown->getStatusLine()));
  // Only the bar needs the clamp, as its range is 100: a percentage of 130 sets it to 100. The
  // label takes the model's own text.
  const int p = std::clamp(int(shown->getPercent()), 0, 100);
  label(percent, vWxFromCp(shown->percentText()));
  if (bar->GetValue() != p) bar->SetValue(p);
  const std::string& text = shown->getLog();
  // The log is compared by length, counted in bytes of the model's string. With 120 bytes shown
  // and 150 present, only the last 30 are appended; a shorter text means the log began anew and is
  // written whole. Equal lengths write nothing, so the model's log must grow or shrink to be
  // noticed.
  if (text.size() < logShown) {
    log->SetValue(vWxFromCp(text.c_str()));
  } else if (text.size() > logShown) {
    log->AppendText(vWxFromCp(text.substr(logShown).c_str()));
  }
  logShown = text.size();
  // IsThisEnabled() gives the button's own state. IsEnabled() would also be false while the whole
  // dialog is disabled, and the comparison would then mislead.
  if (abortButton->IsThisEnabled() != shown->abortEnabled())
    abortButton->Enable(shown->abortEnabled());
  if (exitButton->IsThisEnabled() != shown->exitEnabled()) exitButton->Enable(shown->exitEnabled());
  if (refreshButton->IsThisEnabled() != shown->refreshEnabled())
    refreshButton->Enable(shown->refreshEnabled());
  label(refreshButton, wxString::FromUTF8(shown->refreshText()));
}

void CProcessDlg::beep() {
  wxBell();
}

bool CProcessDlg::confirmStop() {
  // An ending other than Yes counts as a refusal to stop.
  return vAskWindowBox(this, vLoadString(810).c_str(), vMbYesNo | vMbIconQuestion) == vIdYes;
}

int32_t CProcessDlg::askRetry(int32_t flags, const vString& text) {
  // No status is passed, so the text is shown as it comes, even if empty. With no parent given,
  // the dialog is centred on the screen.
  return ShowRetryDialog(nullptr, flags, text.c_str());
}

int32_t CProcessDlg::askNextDisk(vString& path) {
  return AskNextDisk(this, path);
}

void CProcessDlg::startTimer() {
  // One tick a second until stopTimer(), showModel() with another model, or go().
  timer.Start(1000);
}

void CProcessDlg::stopTimer() {
  timer.Stop();
}

// The result is not used: success and failure both just leave the run.
void CProcessDlg::close(bool) {
  go();
}

void CProcessDlg::modelGone() {
  // Cleared first, so that go() makes no call on a model that is itself going away.
  shown = nullptr;
  go();
}

void CProcessDlg::go() {
  timer.Stop();
  if (shown) {
    shown->setDisplay(nullptr);
    shown = nullptr;
  }
  if (lastMade == this) lastMade = nullptr;
  // Read before the hold is released, since the owner is raised only if this window was holding
  // it.
  const bool held = hold != nullptr;
  holdOwner(false);
  // A window already hidden has given the screen back, so the owner is not raised over whatever
  // the user is working in.
  if (!IsShown()) return;
  Hide();
  if (owner && held) owner->Raise();
}

void CProcessDlg::onTimer(wxTimerEvent&) {
  if (shown) shown->tick();
}

void CProcessDlg::onCloseWindow(wxCloseEvent& event) {
  // The window's close box is "Прервать" (while a job runs it asks).
  if (shown && event.CanVeto()) {
    // The close is vetoed and handed to the model, so the window stays until the model calls
    // close().
    shown->abortPressed();
    event.Veto();
    return;
  }
  go();
  // A close that cannot be refused must really end the window; otherwise it stays hidden for the
  // owner's next run.
  if (!event.CanVeto()) Destroy();
}

void CProcessDlg::onIconize(wxIconizeEvent& event) {
  if (!event.IsIconized()) return;
  // Minimised, the window hides and the main window goes down instead; it
  // comes back with the main window.
  CMainFrame* frame = CMainFrame::instance();
  // Without a main window to minimise in its place, the dialog is minimised in the ordinary way.
  if (!frame) return;
  Hide();
  frame->Iconize(true);
  frame->Bind(wxEVT_ICONIZE, [this](wxIconizeEvent& e) {
    e.Skip();
    if (e.IsIconized() || lastMade != this) return;
    Iconize(false);
    Show();
    Raise();
  });
}
