// The About box "О программе": the product's name, the operating system,
// the version text and the region's contact text of program.ini.
#pragma once

#include <wx/dialog.h>

class CAboutDlg : public wxDialog {
 public:
  explicit CAboutDlg(wxWindow* parent);
  enum { idProduct = 1497, idSystem = 1118, idVersion = 1282, idRegion = 1404 };
};
