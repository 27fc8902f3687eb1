#include "shell/vwxsplash.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/event.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/modalhook.h>

#include <memory>

#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vsystem.h"
#include "view/vwxtext.h"

namespace {

bool splashFlag = false;
CSplashWnd* splashWindow = nullptr;

constexpr int kWidth = 446;
constexpr int kHeight = 352;

// Every modal box or dialog of the program (the toolkit's message boxes and
// file dialogs too) passes this hook before it shows: the splash goes first.
class SplashModalHook : public wxModalDialogHook {
 protected:
  int Enter(wxDialog*) override {
    EndSplash();
    return wxID_NONE;
  }
  void Exit(wxDialog*) override {}
};

// Registered with the first splash and kept: a hook may not leave the
// toolkit's list while the list calls it.
void registerModalHook() {
  static SplashModalHook* hook = nullptr;
  if (hook != nullptr) return;
  hook = new SplashModalHook;
  hook->Register();
}

} // namespace

wxBitmap vDrawSplashPicture(double scale) {
  wxBitmap bitmap(int(kWidth * scale), int(kHeight * scale), 24);
  wxMemoryDC dc(bitmap);
  std::unique_ptr<wxGraphicsContext> g(wxGraphicsContext::Create(dc));
  g->Scale(scale, scale);
  // A deep blue field with a lighter band, an open book and the scales.
  g->SetBrush(
      g->CreateLinearGradientBrush(0, 0, 0, kHeight, wxColour(18, 40, 92), wxColour(40, 86, 160)));
  g->DrawRectangle(0, 0, kWidth, kHeight);
  g->SetBrush(wxBrush(wxColour(255, 255, 255, 28)));
  g->DrawRectangle(0, 210, kWidth, 60);
  // The book: two pages and a spine.
  g->SetPen(wxPen(wxColour(200, 170, 90), 2));
  g->SetBrush(wxBrush(wxColour(250, 244, 226)));
  // A page on either side of the spine at x 223 (side -1 left, 1 right).
  for (int side : {-1, 1}) {
    const auto x = [side](int fromSpine) { return 223 + side * fromSpine; };
    wxGraphicsPath page = g->CreatePath();
    page.MoveToPoint(223, 150);
    page.AddCurveToPoint(x(33), 135, x(73), 135, x(103), 145);
    page.AddLineToPoint(x(103), 55);
    page.AddCurveToPoint(x(73), 45, x(33), 45, 223, 60);
    page.CloseSubpath();
    g->DrawPath(page);
  }
  g->SetPen(wxPen(wxColour(160, 170, 190), 1));
  for (int y = 70; y <= 125; y += 11) {
    g->StrokeLine(135, y, 210, y + 4);
    g->StrokeLine(236, y + 4, 311, y);
  }
  // The scales above the book.
  g->SetPen(wxPen(wxColour(230, 200, 110), 3));
  g->StrokeLine(223, 18, 223, 48);
  g->StrokeLine(183, 26, 263, 26);
  g->SetBrush(wxBrush(wxColour(230, 200, 110)));
  g->DrawEllipse(175, 34, 16, 6);
  g->DrawEllipse(255, 34, 16, 6);
  g->StrokeLine(183, 26, 177, 36);
  g->StrokeLine(183, 26, 189, 36);
  g->StrokeLine(263, 26, 257, 36);
  g->StrokeLine(263, 26, 269, 36);
  // The product's name and the version, inside the picture.
  wxFont title(wxFontInfo(30).Family(wxFONTFAMILY_ROMAN).FaceName("Liberation Serif").Bold());
  g->SetFont(title, *wxWHITE);
  wxString name = vWxFromCp(vShellProductName());
  double w, h;
  g->GetTextExtent(name, &w, &h);
  g->DrawText(name, (kWidth - w) / 2, 175);
  vString version, special;
  uint32_t build = 0;
  vGetVersionInfo(version, special, build);
  wxString versionText = wxString::FromUTF8("Версия ") + vWxFromCp(version.c_str());
  wxFont small(wxFontInfo(14).Family(wxFONTFAMILY_ROMAN).FaceName("Liberation Serif").Bold());
  g->SetFont(small, *wxWHITE);
  g->GetTextExtent(versionText, &w, &h);
  g->DrawText(versionText, (kWidth - w) / 2, 228);
  wxFont note(wxFontInfo(9).Family(wxFONTFAMILY_SWISS).FaceName("Liberation Sans"));
  g->SetFont(note, wxColour(190, 205, 230));
  wxString line = "Правовая справочная система";
  g->GetTextExtent(line, &w, &h);
  g->DrawText(line, (kWidth - w) / 2, 300);
  g.reset();
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

CSplashWnd* CSplashWnd::current() {
  return splashWindow;
}

CSplashWnd::CSplashWnd(wxWindow* parent, const wxBitmap& picture)
    : wxFrame(parent, wxID_ANY, "splash", wxDefaultPosition, picture.GetScaledSize(),
              wxBORDER_NONE | wxFRAME_NO_TASKBAR | wxSTAY_ON_TOP | wxFRAME_TOOL_WINDOW),
      picture(picture) {
  SetName("splash");
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  // The window itself takes the keys: it has no child that could.
  SetCanFocus(true);
  SetClientSize(picture.GetScaledSize());
  Bind(wxEVT_PAINT, &CSplashWnd::onPaint, this);
  splashWindow = this;
}

CSplashWnd::~CSplashWnd() {
  if (splashWindow == this) splashWindow = nullptr;
}

void CSplashWnd::onPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  dc.DrawBitmap(picture, 0, 0);
}

void SetSplashFlag(bool on) {
  splashFlag = on;
}

void ShowSplash(wxWindow* parent) {
  if (!splashFlag || splashWindow != nullptr) return;
  wxBitmap picture;
  vIniFile program("program.ini");
  vString file = program.getString("Splash", "File", "");
  if (!file.isEmpty()) {
    wxString name = vWxFromCp(file.c_str());
    if (!name.Contains("/")) name = vWxFromCp(vShellProgramFolder().c_str()) + name;
    wxImage image;
    if (wxFileExists(name) && image.LoadFile(name)) picture = wxBitmap(image);
  }
  if (!picture.IsOk()) {
    double scale = parent ? parent->GetDPIScaleFactor() : 1.0;
    picture = vDrawSplashPicture(scale);
    picture.SetScaleFactor(scale);
  }
  auto* splash = new CSplashWnd(parent, picture);
  registerModalHook();
  splash->Show();
  // GTK shows a top-level window without children at its natural size of
  // one pixel: the picture's size is given again once it is up.
  splash->SetClientSize(picture.GetScaledSize());
  splash->CentreOnScreen();
  splash->SetFocus();
  splash->Update();
}

void EndSplash() {
  CSplashWnd* splash = splashWindow;
  if (splash == nullptr) return;
  splashWindow = nullptr;
  // Off the screen at once (a modal box may be about to show); the window
  // object goes when the event loop next idles.
  splash->Hide();
  splash->Destroy();
}

bool SplashFilterInput(const wxEvent& event) {
  if (splashWindow == nullptr) return false;
  wxEventType type = event.GetEventType();
  if (type == wxEVT_KEY_DOWN || type == wxEVT_CHAR_HOOK || type == wxEVT_LEFT_DOWN ||
      type == wxEVT_RIGHT_DOWN || type == wxEVT_MIDDLE_DOWN) {
    EndSplash();
    return true;
  }
  return false;
}
