/*
 * Shows the users of a document server and lets the user refresh the list or start and stop the
 * server. Each action first changes the model, then redraws the controls from it, then hands the
 * work to the client. Reports come back through the bridge to onReport, which feeds them to the
 * model and redraws again. The controls take their state from the model in showModel, so a new
 * state belongs in the model and not in a button handler.
 */
#include "shell/vwxservercontrol.h"

#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "connect/vanswerbridge.h"
#include "shell/vwxconnutil.h"

namespace {

enum {
  idStatus = 842,
  // 32841 - 32767 gives 74.
  idRefresh = 32841 - 0x7FFF, // ids stay below 0x7FFF in this toolkit
  idStart = 841,
  idGroup = 843,
  idUsers = 1069,
};

// The users' small images: a person in three colours (images 0, 1, 2).
wxBitmap personImage(const wxColour& colour) {
  wxBitmap bmp(16, 16);
  wxMemoryDC dc(bmp);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  dc.SetPen(*wxBLACK_PEN);
  dc.SetBrush(wxBrush(colour));
  dc.DrawCircle(8, 5, 3);
  dc.DrawRoundedRectangle(3, 9, 10, 6, 2);
  // The bitmap must leave the DC before it is returned, since a bitmap still selected into a DC
  // may not be used elsewhere.
  dc.SelectObject(wxNullBitmap);
  return bmp;
}

} // namespace

CServerControlDlg::CServerControlDlg(const char* host, int32_t port, const char* login,
                                     const char* password, bool useProxy, const char* proxyHost,
                                     int32_t proxyPort, const char* proxyLogin,
                                     const char* proxyPassword, wxWindow* parent)
    : wxDialog(parent, 840, "Управление сервером", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      client(std::make_unique<vServerControlClient>(
          host, port, login, password, useProxy, proxyHost, proxyPort, proxyLogin, proxyPassword)) {
  SetName("serverControl");
  // Made before any request can go out: the first is queued at the end of this constructor.
  bridge = std::make_unique<vAnswerBridge>(
      [this](vClient*, vStatus* report) { return onReport(report); });

  group = new wxStaticBox(this, idGroup, "Пользователи: 0");
  group->SetName("usersGroup");
  // The list is a child of the static box, not of the dialog, as the box sizer below lays it out
  // inside the frame.
  users = new wxListCtrl(group, idUsers, wxDefaultPosition, wxSize(-1, 200),
                         wxLC_REPORT | wxLC_SINGLE_SEL);
  users->SetName("users");
  // AssignImageList below passes ownership to the list control, so the images are not deleted
  // here. Their order matters: a row's image field is the index into it.
  auto* images = new wxImageList(16, 16, true, 5);
  images->Add(personImage(wxColour(60, 120, 200)));
  images->Add(personImage(wxColour(200, 60, 60)));
  images->Add(personImage(wxColour(90, 160, 90)));
  users->AssignImageList(images, wxIMAGE_LIST_SMALL);
  // Each heading comes with a sample text. The sample's width in the list's font plus 16 pixels
  // becomes the column width, so columns follow the font size.
  const char* columns[][2] = {{"Имя", "WWWWWWWWWW"},
                              {"IP", "000.000.000.000"},
                              {"TX", "WWW.WWW"},
                              {"RX", "WWW.WWW"},
                              {"True IP", "000.000.000.000"}};
  for (int i = 0; i < 5; ++i)
    users->AppendColumn(wxString::FromUTF8(columns[i][0]), wxLIST_FORMAT_LEFT,
                        users->GetTextExtent(columns[i][1]).x + 16);

  refresh = new wxButton(this, idRefresh, "Обновить");
  refresh->SetName("refresh");
  start = new wxButton(this, idStart, "Старт");
  start->SetName("start");
  // Stays off until the model enables it through showModel.
  start->Disable();
  auto* close = new wxButton(this, wxID_CANCEL, "Закрыть");
  close->SetName("close");
  status = new wxStaticText(this, idStatus, "", wxDefaultPosition, wxDefaultSize,
                            wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
  status->SetName("status");
  SetDefaultItem(refresh);
  SetEscapeId(wxID_CANCEL);

  auto* groupSizer = new wxStaticBoxSizer(group, wxVERTICAL);
  groupSizer->Add(users, 1, wxEXPAND | wxALL, 4);
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  buttons->Add(refresh, 0, wxEXPAND | wxBOTTOM, 6);
  buttons->Add(start, 0, wxEXPAND);
  buttons->AddStretchSpacer();
  buttons->Add(close, 0, wxEXPAND);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(groupSizer, 1, wxEXPAND | wxALL, 8);
  top->Add(buttons, 0, wxEXPAND | wxTOP | wxRIGHT | wxBOTTOM, 8);
  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(top, 1, wxEXPAND);
  all->Add(status, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  SetSizerAndFit(all);
  // Replaces the minimum that SetSizerAndFit derived from the contents; the window then opens
  // larger than this, at 700 by 380.
  SetMinSize(wxSize(560, 320));
  SetSize(wxSize(700, 380));

  refresh->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RefreshStatus(); });
  start->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { StartOrStop(); });
  // A click on a column header does nothing.
  users->Bind(wxEVT_LIST_COL_CLICK, [](wxListEvent&) {});
  // Deferred to the event loop, so the first request starts only after the constructor has
  // finished.
  CallAfter([this] { RefreshStatus(); });
}

CServerControlDlg::~CServerControlDlg() {
  // The worker ends before the bridge that hears it.
  client->finish();
  // Left to member destruction, the bridge would go before the client, because it is declared
  // after it. Hence the explicit order here.
  bridge.reset();
}

void CServerControlDlg::RefreshStatus() {
  state.beginRefresh();
  showModel();
  client->requestStatus(bridge.get());
}

void CServerControlDlg::StartOrStop() {
  // Read before beginStartOrStop, so that a change the model makes there cannot turn the choice
  // round. The value 1 means start; anything else asks for a stop.
  const bool startNow = state.nextAction == 1;
  state.beginStartOrStop();
  showModel();
  client->startOrStop(startNow);
}

int32_t CServerControlDlg::onReport(vStatus* report) {
  // A true result from the model ends the client's work and brings the focus back to the dialog.
  // The controls are redrawn in both cases, so the last report is shown too.
  if (state.onReport(*client, report)) {
    client->finish();
    SetFocus();
  }
  showModel();
  return 1;
}

void CServerControlDlg::showModel() {
  status->SetLabel(vWxFromCp(state.statusLine));
  refresh->Enable(state.refreshEnabled);
  start->SetLabel(vWxFromCp(state.startText));
  start->Enable(state.startEnabled);
  group->SetLabel(vWxFromCp(state.groupText));
  {
    // The rows are rebuilt at each call, including those made before a request is sent, so a
    // selection in the list does not survive a refresh.
    users->DeleteAllItems();
    for (size_t i = 0; i < state.rows.size(); ++i) {
      const vServerUserRow& r = state.rows[i];
      // The returned index is used for the other columns, which can be filled only once the row
      // exists.
      long row = users->InsertItem(long(i), vWxFromCp(r.name), r.image);
      users->SetItem(row, 1, vWxFromCp(r.ip));
      users->SetItem(row, 2, vWxFromCp(r.tx));
      users->SetItem(row, 3, vWxFromCp(r.rx));
      users->SetItem(row, 4, vWxFromCp(r.trueIp));
      users->SetItemData(row, r.data);
    }
  }
}
