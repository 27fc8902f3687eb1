/*
 * Fills a list with the courses read from the folder and starts the chosen one. Rows and entries
 * are added in the same order, so a row's index is also its entry's index. OK and a double click
 * both lead to startSelected, which resolves the course's path, starts it and ends the dialog only
 * on success.
 */
#include "shell/vwxtrainingdlg.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/sizer.h>

#include "foundation/vcodepage.h"
#include "shell/vmessagebox.h"
#include "shell/vwxboxowner.h"
#include "view/vwxlaunch.h"
#include "view/vwxtext.h"

std::function<bool(const std::string& path)>& CTrainingDlg::documentOpener() {
  // Handed out by reference, so an assignment replaces the opener for later starts too.
  static std::function<bool(const std::string&)> opener = [](const std::string& path) {
    return vWxLaunchFile(vToCp1251(path).c_str());
  };
  return opener;
}

CTrainingDlg::CTrainingDlg(wxWindow* parent, const std::string& eduFolder)
    : wxDialog(parent, 767, "Выберите курс обучения"), folder(eduFolder) {
  SetName("courses");
  courses = new wxListBox(this, 1240, wxDefaultPosition, wxSize(270, 180));
  courses->SetName("list");
  entries = vReadCourses(folder);
  for (const vCourse& c : entries) courses->Append(vWxFromCp(c.title));
  if (!entries.empty()) courses->SetSelection(0);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* ok = new wxButton(this, wxID_OK, "OK");
  ok->SetDefault();
  buttons->Add(ok);
  buttons->Add(new wxButton(this, wxID_CANCEL, "Отмена"), 0, wxLEFT, 8);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(courses, 1, wxEXPAND | wxALL, 10);
  sizer->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizerAndFit(sizer);
  // The event is not skipped, so the dialog's own OK handling does not close it after a failed
  // start.
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { startSelected(); });
  courses->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { startSelected(); });
}

bool CTrainingDlg::startSelected() {
  const int at = courses->GetSelection();
  if (at < 0 || size_t(at) >= entries.size()) return false;
  std::string full;
  vCourseCheck check = vResolveCourse(folder, vFromCp1251(entries[size_t(at)].exe), full);
  // Ends without a message, unlike the failures below.
  if (check == ccNoExe) return false;
  int32_t error = 0;
  // Refusals become errno values, so one vCourseErrorText call words them and a failed start
  // alike.
  switch (check) {
    case ccOk:
      error = vStartCourse(full, documentOpener());
      break;
    case ccOutside:
      error = EACCES;
      break;
    case ccNotFile:
      error = EISDIR;
      break;
    default:
      error = ENOENT;
      break;
  }
  if (error != 0) {
    vAskWindowBox(this, vCourseErrorText(error, vToCp1251(full)).c_str(), vMbOk | vMbIconHand);
    return false;
  }
  EndModal(wxID_OK);
  return true;
}
