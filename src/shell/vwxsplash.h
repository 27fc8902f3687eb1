// The splash window: a picture shown while the main frame is built and its
// data sources connect. It goes when the main window is up (the first module
// lists have arrived), at the user's first key or mouse press anywhere in the
// program (the application's event filter calls SplashFilterInput), and
// before any modal box or dialog opens: it stays on top of the program's
// windows, so a box under it could be neither seen nor answered.
//
// The picture is the file named by "program.ini" [Splash] "File" (a bare
// name is taken from the program's folder) when it can be read, otherwise
// the program's own picture drawn here, with the version text inside it.
#pragma once

#include <wx/bitmap.h>
#include <wx/frame.h>

class wxEvent;

class CSplashWnd : public wxFrame {
 public:
  // The splash window showing now, or null.
  static CSplashWnd* current();
  // The splash takes the keyboard while it shows, so that the first key
  // reaches the event filter.
  bool AcceptsFocus() const override { return true; }

 private:
  friend void ShowSplash(wxWindow* parent);
  CSplashWnd(wxWindow* parent, const wxBitmap& picture);
  ~CSplashWnd() override;
  void onPaint(wxPaintEvent& event);

  wxBitmap picture;
};

// The splash flag (the command line's show-splash flag).
void SetSplashFlag(bool on);
// When the flag is set and no splash shows: creates and shows it.
void ShowSplash(wxWindow* parent);
// Ends the splash on a key or mouse press; true when it ended.
bool SplashFilterInput(const wxEvent& event);
// Ends the splash now (nothing when none shows).
void EndSplash();
// The built-in picture at the scale (1 or 2), version text included.
wxBitmap vDrawSplashPicture(double scale);
