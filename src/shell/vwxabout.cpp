/*
 * Builds the whole box in its constructor: a column of text lines, a reduced splash picture to
 * their left and an OK button below. The texts are read once, so an open box does not follow later
 * changes.
 */
#include "shell/vwxabout.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "connect/vprogramsettings.h"
#include "foundation/vcodepage.h"
#include "shell/vstartup.h"
#include "shell/vworkfolder.h"
#include "shell/vwxsplash.h"
#include "view/vwxtext.h"

CAboutDlg::CAboutDlg(wxWindow* parent) : wxDialog(parent, 100, "О программе") {
  SetName("about");
  auto* text = new wxBoxSizer(wxVERTICAL);
  auto add = [&](int id, const wxString& label, int points, bool bold) {
    auto* line = new wxStaticText(this, id, label);
    wxFont font = line->GetFont();
    font.SetPointSize(points);
    if (bold) font.MakeBold();
    line->SetFont(font);
    text->Add(line, 0, wxBOTTOM, FromDIP(6));
  };
  add(idProduct, vWxFromCp(GetEditionName()), 16, true);
  add(idSystem, wxGetOsDescription(), 9, false);
  add(idVersion, vWxFromCp(vVersionText(vRunningVersion()).c_str()), 9, false);
  wxString region;
  if (vProgramSettings::global())
    region = vWxFromCp(vProgramSettings::global()->getRegion().c_str());
  // The settings keep the text on one line with bars between its parts: "A|B" shows as two lines.
  // Without settings the label stays empty.
  region.Replace("|", "\n");
  add(idRegion, region, 9, false);
  // The splash picture, small, beside the texts.
  double scale = GetDPIScaleFactor();
  // The picture is drawn at the screen's scale and then shrunk to 35 percent, so it keeps its
  // detail on dense screens.
  wxImage picture = vDrawSplashPicture(scale).ConvertToImage();
  picture.Rescale(int(picture.GetWidth() * 0.35), int(picture.GetHeight() * 0.35),
                  wxIMAGE_QUALITY_HIGH);
  wxBitmap small(picture);
  // Marks the pixels as already scaled; otherwise the picture would be laid out too large at
  // scales above 1.
  small.SetScaleFactor(scale);
  auto* body = new wxBoxSizer(wxHORIZONTAL);
  body->Add(new wxStaticBitmap(this, wxID_ANY, small), 0, wxRIGHT, FromDIP(12));
  body->Add(text, 1, wxEXPAND);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(body, 1, wxEXPAND | wxALL, FromDIP(12));
  auto* ok = new wxButton(this, wxID_OK, "OK");
  ok->SetDefault();
  top->Add(ok, 0, wxALIGN_RIGHT | wxRIGHT | wxBOTTOM, FromDIP(12));
  // Fits the box to its contents, so it comes before the centring, which needs the final size.
  SetSizerAndFit(top);
  CentreOnParent();
}
