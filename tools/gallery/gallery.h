// The gallery's window states. Each window library's states live in a file
// of their own here (gallery_<topic>.cpp) and register themselves with
// VLAW_GALLERY_STATES; the program runs them in the order of their rank,
// over one maximised main frame on the sample profile.
#pragma once

#include <functional>
#include <string>

class CMainFrame;
class vIniFile;
class wxWindow;

namespace gallery {

struct Context {
  CMainFrame* frame = nullptr;
  vIniFile* profile = nullptr;
  std::string scratch;  // a private folder, removed at the end
  std::string tips;     // a tips file of our own
};

// Runs the event loop (and pumps the answer queue) for ms, then lets the X
// server finish drawing. A wait of up to 400 ms ends early once nothing has
// happened for 150 ms; a longer one (a state's wait for a timer or an
// animation) runs its whole time.
void settle(int ms = 400);
// Runs the event loop until a window state holds (at most 5 s).
bool settleUntil(const std::function<bool()>& done);
// Brings a window to the front with the keyboard focus, so that it is drawn
// as the active one.
void focus(wxWindow* window);
// Shows a window, waits until it is on the screen, focused and left where
// the window manager puts it.
void present(wxWindow* window);
// Settles, then saves OUT/<name>.png from the screen's pixels; false when
// it failed. A state calls it right after its change: the settle is here.
bool grab(const char* name);
// Writes the screen's pixels, as the X server holds them, to a PNG file.
bool saveScreen(const std::string& path);
// Shows a dialog, saves OUT/<name>.png and destroys it; 1 when the picture
// failed, else 0.
int grabDialog(wxWindow* dialog, const char* name);
// Says a state could not be made; the gallery then fails.
void fail(const char* what);

// A group of states; returns the number of failures.
using States = std::function<int(Context&)>;
struct Registration {
  Registration(int rank, const char* name, States states);
};

} // namespace gallery

#define VLAW_GALLERY_CAT2(a, b) a##b
#define VLAW_GALLERY_CAT(a, b) VLAW_GALLERY_CAT2(a, b)
// VLAW_GALLERY_STATES(rank, "name") { ...; return failures; }
#define VLAW_GALLERY_STATES(rank, name)                                                        \
  static int VLAW_GALLERY_CAT(galleryStates_, __LINE__)(gallery::Context&);                    \
  static gallery::Registration VLAW_GALLERY_CAT(galleryRegistration_, __LINE__)(               \
      rank, name, VLAW_GALLERY_CAT(galleryStates_, __LINE__));                                 \
  static int VLAW_GALLERY_CAT(galleryStates_, __LINE__)(gallery::Context & gallery)
