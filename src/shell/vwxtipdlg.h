// The tip-of-the-day dialog "Знакомство с системой": one tip at a time from
// the tips file beside the program (vTipReader), "Дальше", "Закрыть" and the
// switch " Показывать при старте ".
#pragma once

#include <memory>
#include <string>

#include <wx/dialog.h>

class vIniFile;
class vTipReader;
class wxCheckBox;

class CTipDlg : public wxDialog {
 public:
  // tipsFile: the program's path with the extension "tip".
  CTipDlg(wxWindow* parent, vIniFile& profile, const std::string& tipsFile);
  ~CTipDlg() override;

  // The tip shown (UTF-8).
  wxString tipText() const;
  bool showAtStart() const;

  static std::string defaultTipsFile();
  enum { idShowAtStart = 1001, idNext = 1002, idTipArea = 1000 };

 private:
  class TipArea;
  void onNext(wxCommandEvent&);
  void onClose(wxCommandEvent&);

  std::unique_ptr<vTipReader> reader;
  TipArea* area = nullptr;
  wxCheckBox* startUp = nullptr;
};

// The little picture at the top of the tip area (our own drawing).
wxBitmap vDrawTipPicture(double scale);
