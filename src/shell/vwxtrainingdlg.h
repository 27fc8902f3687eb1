// "Выберите курс обучения": the courses of EDU/edu.ini in a list; OK (or a
// double click) starts the chosen one and closes, unless it cannot start.
#pragma once

#include <wx/dialog.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/vtraining.h"

class wxListBox;

class CTrainingDlg : public wxDialog {
 public:
  CTrainingDlg(wxWindow* parent, const std::string& eduFolder);
  wxListBox* list() const { return courses; }
  // OK on the selection: true when the dialog ended.
  bool startSelected();
  // How a document course is opened; the desktop's opener by default.
  static std::function<bool(const std::string& path)>& documentOpener();

 private:
  std::string folder;
  std::vector<vCourse> entries;
  wxListBox* courses = nullptr;
};
