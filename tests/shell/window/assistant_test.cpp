// The Assistant under a virtual display with a window manager: where it
// comes up, dragging it half off the screen, its balloon for an event, a
// message box in the balloon answered by real input, hiding while another
// X client has the focus, and what the X server itself reports of its
// window (its shape, its place above the others, the pixels behind it).
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/stopwatch.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "shell/vmessagebox.h"
#include "shell/vwxassistant.h"
#include "shell/vwxtipdlg.h"
#include "storage/storage_test_util.h"
#include "wxapp_once.h"
#include "wxwait.h"

namespace {

std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// The colour of one screen pixel as ImageMagick reads it from the X server.
std::string pixelAt(int x, int y) {
  std::string colour =
      run("import -window root png:- 2>/dev/null | convert png:- -crop 1x1+" + std::to_string(x) +
          "+" + std::to_string(y) + " -depth 8 txt:- | tail -1 | awk '{print $3}'");
  while (!colour.empty() && (colour.back() == '\n' || colour.back() == ' ')) colour.pop_back();
  return colour;
}

// The share of dark pixels (ink) in a screen rectangle, as ImageMagick reads
// the X server's screen.
double inkIn(const wxRect& r) {
  const std::string mean =
      run("import -window root png:- 2>/dev/null | convert png:- -crop " + std::to_string(r.width) +
          "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+" + std::to_string(r.y) +
          " +repage -colorspace gray -threshold 40% -negate -format "
          "'%[fx:mean]' info:");
  return std::atof(mean.c_str());
}

// A balloon's item window on the screen by its name.
wxWindow* itemNamed(vInfoWnd* balloon, const char* name) {
  return balloon->FindWindow(wxString::FromUTF8(name));
}

// An item window's place on the screen, once the toolkit knows it (its X
// window is made after the balloon is mapped).
wxRect screenRectOf(wxWindow* item) {
  wxtest::waitUntil([&] {
    return item->IsShownOnScreen() &&
           item->GetScreenPosition() ==
               item->GetParent()->GetScreenPosition() + item->GetPosition();
  });
  return item->GetScreenRect();
}

class Assistant : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }

  void SetUp() override {
    folder = scratch.path() + "/";
    // The project's character and sample scripts, made for this test.
    ASSERT_EQ(0,
              std::system((VLAW_BUILD_DIR "/tools/assistart " + folder + " >/dev/null").c_str()));
    profile = std::make_unique<vIniFile>((folder + "vlaw.ini").c_str());
    main = new wxFrame(nullptr, wxID_ANY, "Главное окно", wxPoint(40, 40), wxSize(700, 500));
    main->Show();
    main->Raise();
    ASSERT_TRUE(wxtest::waitUntil([&] { return main->IsActive(); }));
    assistant = new CAssistantWnd(folder, profile.get(), main, [this](const char* text, uint32_t) {
      systemBoxes.emplace_back(text);
      return int32_t(vIdOk);
    });
    ASSERT_TRUE(assistant->Create(main));
    // The first tick of the foreground timer shows it.
    ASSERT_TRUE(wxtest::waitUntil([&] { return assistant->IsShownOnScreen(); }));
    // The toolkit says shown before the window manager has mapped it, and
    // learns its place from the window manager a moment after.
    ASSERT_TRUE(inPlace()) << assistant->GetScreenRect().x << "," << assistant->GetScreenRect().y;
    ASSERT_TRUE(wxtest::waitUntil([&] {
      return run("xwininfo -id " + xid(assistant)).find("IsViewable") != std::string::npos;
    }));
  }

  void TearDown() override {
    if (assistant) assistant->Destroy();
    if (main) main->Destroy();
    wxtest::waitUntil([] { return false; }, 200);
  }

  // The Assistant stands where it came up, as the toolkit and the X server
  // see it (a window manager that placed it elsewhere is overruled within a
  // tick of its foreground timer).
  bool inPlace() {
    const wxRect want = wantRect();
    return wxtest::waitUntil([&] {
      if (assistant->GetScreenRect() != want) return false;
      const std::string info = run("xwininfo -id " + xid(assistant));
      return info.find("Absolute upper-left X:  " + std::to_string(want.x) + "\n") !=
                 std::string::npos &&
             info.find("Absolute upper-left Y:  " + std::to_string(want.y) + "\n") !=
                 std::string::npos;
    });
  }

  // Where the Assistant comes up on the virtual screen.
  static wxRect wantRect() {
    const wxSize screen = wxGetDisplaySize();
    return wxRect(screen.x - 150, (screen.y - 150) / 2, 96, 128);
  }

  // The X window id of a top-level window, from the toolkit underneath
  // (GTK and GDK are loaded with wx; looked up by name to need no headers).
  static std::string xid(wxWindow* window) {
    using GetWindow = void* (*)(void*);
    using GetXid = unsigned long (*)(void*);
    auto getWindow = reinterpret_cast<GetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    auto getXid = reinterpret_cast<GetXid>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
    if (!getWindow || !getXid) return "";
    void* gdk = getWindow(window->GetHandle());
    return gdk ? std::to_string(getXid(gdk)) : "";
  }

  storage_test::ScratchDir scratch;
  std::string folder;
  std::unique_ptr<vIniFile> profile;
  wxFrame* main = nullptr;
  CAssistantWnd* assistant = nullptr;
  std::vector<std::string> systemBoxes;
};

TEST_F(Assistant, ComesUpAtTheRightEdgeAndADragEndsOnTheScreen) {
  const wxSize screen = wxGetDisplaySize();
  // At the right edge, centred, at the size of the "idle" picture.
  EXPECT_TRUE(inPlace());
  const wxRect want = wantRect();
  EXPECT_EQ(assistant->pictureSize(), want.GetSize());
  const wxRect r = assistant->GetScreenRect();
  EXPECT_TRUE(systemBoxes.empty());

  // Dragged by the owl's belly far beyond the right edge.
  wxUIActionSimulator sim;
  const wxPoint belly = r.GetPosition() + wxPoint(48, 94);
  sim.MouseMove(belly);
  ASSERT_TRUE(wxtest::waitUntil([&] { return wxGetMousePosition() == belly; }));
  sim.MouseDown();
  for (int step = 1; step <= 6; ++step) {
    sim.MouseMove(belly + wxPoint(step * 20, step * 5));
    wxtest::waitUntil([&] { return wxGetMousePosition() == belly + wxPoint(step * 20, step * 5); },
                      2000);
  }
  sim.MouseUp();
  ASSERT_TRUE(wxtest::waitUntil([&] {
    const wxRect now = assistant->GetScreenRect();
    return now.y > r.y && now.GetRight() < screen.x;
  }));
  const wxRect moved = assistant->GetScreenRect();
  EXPECT_EQ(screen.x - moved.width, moved.x);
  EXPECT_GT(moved.y, r.y);
}

TEST_F(Assistant, AnEventShowsItsBalloonAndAMessageBoxAnswersByItsButtons) {
  const std::string ini = folder + "assist.ini";
  ASSERT_TRUE(inPlace());
  assistant->fireEvent(main, ini, "StartProgram");
  vInfoWnd* balloon = assistant->balloon();
  ASSERT_TRUE(wxtest::waitUntil([&] { return balloon->IsShownOnScreen(); }));
  // The Assistant stands in the right half: the tail points right.
  EXPECT_FALSE(balloon->placement().tailLeft);
  EXPECT_EQ(balloon->GetScreenRect().GetRight() + 1,
            assistant->GetScreenRect().x + vBalloonTailWidth / 2);
  wxButton* close = dynamic_cast<wxButton*>(balloon->FindWindow(wxString("Закрыть")));
  ASSERT_NE(nullptr, close);

  // A Yes/No box: Escape does not end it, "Да" answers IDYES.
  int answer = 0;
  bool escaped = false;
  wxUIActionSimulator sim;
  wxTimer driver;
  driver.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (!balloon->modal() || !balloon->IsActive()) return;
    wxButton* yes = dynamic_cast<wxButton*>(balloon->FindWindow(wxString("Да")));
    if (!yes) return;
    if (!escaped) {
      escaped = true;
      sim.Char(WXK_ESCAPE);
      return;
    }
    driver.Stop();
    const wxRect b = yes->GetScreenRect();
    sim.MouseMove(b.GetPosition() + wxPoint(b.width / 2, b.height / 2));
    sim.MouseClick();
  });
  driver.Start(300);
  answer =
      assistant->messageBox(vToCp1251("Удалить закладку?").c_str(), vMbYesNo | vMbIconQuestion);
  driver.Stop();
  EXPECT_TRUE(escaped);
  EXPECT_EQ(vIdYes, answer);
  EXPECT_FALSE(balloon->modal());
  EXPECT_TRUE(systemBoxes.empty());

  // A box while one runs gets the system's box.
  int inner = 0;
  wxTimer nested;
  nested.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (!balloon->modal()) return;
    nested.Stop();
    inner = assistant->messageBox("second", vMbOk);
    sim.Char(WXK_RETURN);
  });
  nested.Start(200);
  EXPECT_EQ(vIdOk, assistant->messageBox("first", vMbOkCancel));
  EXPECT_EQ(vIdOk, inner);
  ASSERT_EQ(1u, systemBoxes.size());
  EXPECT_EQ("second", systemBoxes[0]);
}

TEST_F(Assistant, AnotherClientInFrontHidesItUntilTheProgramComesBack) {
  const pid_t other = ::fork();
  if (other == 0) {
    ::execlp("xmessage", "xmessage", "-center", "другая программа", nullptr);
    ::_exit(127);
  }
  ASSERT_GT(other, 0);
  const bool hidden = wxtest::waitUntil([&] { return !assistant->IsShown(); }, 15000);
  ::kill(other, SIGTERM);
  ::waitpid(other, nullptr, 0);
  ASSERT_TRUE(hidden);
  main->Raise();
  run("xdotool search --name '^Главное окно$' windowactivate 2>/dev/null");
  EXPECT_TRUE(wxtest::waitUntil([&] { return assistant->IsShownOnScreen(); }, 15000));
}

TEST_F(Assistant, TheServerSeesAShapedWindowAboveTheOthers) {
  const std::string id = xid(assistant);
  ASSERT_FALSE(id.empty());
  // Not a rectangle: the X shape extension holds the owl's outline once the
  // window is mapped and painted.
  std::string shape;
  EXPECT_TRUE(wxtest::waitUntil([&] {
    shape = run("xwininfo -shape -id " + id);
    return shape.find("IsViewable") != std::string::npos &&
           shape.find("Window shape extents") != std::string::npos;
  })) << shape;
  EXPECT_EQ(std::string::npos, shape.find("No window shape defined")) << shape;
  // Above the other windows.
  EXPECT_TRUE(wxtest::waitUntil([&] {
    return run("xprop -id " + id + " _NET_WM_STATE").find("_NET_WM_STATE_ABOVE") !=
           std::string::npos;
  }));
  // The top-left corner is outside the outline: the pixel there is what lies
  // behind the window, the same with the Assistant shown and hidden; the
  // belly is the Assistant's own.
  ASSERT_TRUE(inPlace());
  const wxRect r = assistant->GetScreenRect();
  ASSERT_TRUE(wxtest::waitUntil([&] { return pixelAt(r.x + 48, r.y + 94) == "#F2F2E6"; }));
  const std::string corner = pixelAt(r.x + 1, r.y + 1);
  assistant->setActive(false);
  ASSERT_TRUE(wxtest::waitUntil([&] { return pixelAt(r.x + 48, r.y + 94) != "#F2F2E6"; }));
  EXPECT_EQ(corner, pixelAt(r.x + 1, r.y + 1));
}

} // namespace

namespace {

TEST_F(Assistant, ATextWithALoneButtonKeepsItsTextAndTheButtonItsSize) {
  // The wizard's first page speaks of a text and one button: the button
  // stays in its row below the text, not over the whole balloon.
  ASSERT_TRUE(inPlace());
  assistant->fireEvent(main, folder + "assist.ini", "StartWizard");
  vInfoWnd* balloon = assistant->balloon();
  ASSERT_TRUE(wxtest::waitUntil([&] { return balloon->IsShownOnScreen(); }));
  auto* close = dynamic_cast<wxButton*>(itemNamed(balloon, "Закрыть"));
  ASSERT_NE(nullptr, close);
  const vBalloonPlacement& place = balloon->placement();
  const wxRect body = balloon->GetScreenRect();
  // Give the window manager and the toolkit their turn: a lone child would
  // be stretched over the frame by then.
  wxtest::waitUntil([] { return false; }, 300);
  const wxRect button = close->GetRect();
  EXPECT_LT(button.height, body.height / 2);
  EXPECT_LT(button.width, body.width - vBalloonTailWidth);
  EXPECT_GT(button.y, 2 * vBalloonMargin);
  // The text above the button is drawn: ink in the band between the
  // balloon's top margin and the button.
  const wxRect text(body.x + place.itemShift + vBalloonMargin, body.y + vBalloonMargin,
                    body.width - vBalloonTailWidth - 2 * vBalloonMargin,
                    button.y - 2 * vBalloonMargin);
  EXPECT_TRUE(wxtest::waitUntil([&] { return inkIn(text) > 0.02; })) << inkIn(text);

  // A real click on the button closes the balloon.
  wxUIActionSimulator sim;
  const wxRect b = close->GetScreenRect();
  sim.MouseMove(b.GetPosition() + wxPoint(b.width / 2, b.height / 2));
  sim.MouseClick();
  EXPECT_TRUE(wxtest::waitUntil([&] { return !balloon->IsShown(); }));
}

TEST_F(Assistant, TheGreetingWaitsForTheTipsAndThenStays) {
  // The tips of the start stand in front of the main window when the
  // greeting comes: the balloon waits (it would cover the tip); a click on
  // the Assistant does not take Escape from the tips; once Escape has closed
  // them the greeting shows, and stays while the focus stays where it was.
  ASSERT_TRUE(inPlace());
  vInfoWnd* balloon = assistant->balloon();
  const std::string tipsFile = folder + "vlaw.tip";
  {
    std::ofstream out(tipsFile, std::ios::binary);
    out << vToCp1251("Документ открывается двойным щелчком по строке списка.\n");
  }
  CTipDlg tips(main, *profile, tipsFile);
  bool fired = false, shownOverTips = false, clicked = false, escaped = false;
  wxStopWatch sinceFired;
  wxUIActionSimulator sim;
  const wxRect owl = assistant->GetScreenRect();
  const wxPoint belly = owl.GetPosition() + wxPoint(48, 94);
  wxTimer driver;
  driver.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (!tips.IsShown()) return;
    if (!fired) {
      if (!tips.IsActive()) return;
      fired = true;
      sinceFired.Start();
      assistant->fireEvent(main, folder + "assist.ini", "StartProgram");
      return;
    }
    shownOverTips = shownOverTips || balloon->IsShown();
    if (!clicked) {
      clicked = true;
      sim.MouseMove(belly);
      sim.MouseClick();
      return;
    }
    // Escape did not end them: the test ends them itself.
    if (escaped && sinceFired.Time() > 15000) return tips.EndModal(wxID_ABORT);
    // Three ticks of the focus timer with the tips up.
    if (sinceFired.Time() < 1600 || escaped) return;
    escaped = true;
    sim.Char(WXK_ESCAPE);
  });
  driver.Start(100);
  EXPECT_NE(wxID_ABORT, tips.ShowModal());
  driver.Stop();
  EXPECT_TRUE(fired);
  EXPECT_TRUE(escaped);
  EXPECT_FALSE(shownOverTips);
  ASSERT_TRUE(wxtest::waitUntil([&] { return balloon->IsShownOnScreen(); }));
  EXPECT_EQ(main, balloon->key());
  // Several ticks of the focus timer later it is still there.
  wxtest::waitUntil([] { return false; }, 1600);
  EXPECT_TRUE(balloon->IsShown());
}

TEST_F(Assistant, ALinkShowsItsHotAndPressedPictures) {
  ASSERT_TRUE(inPlace());
  assistant->fireEvent(main, folder + "assist.ini", "StartProgram");
  vInfoWnd* balloon = assistant->balloon();
  ASSERT_TRUE(wxtest::waitUntil([&] { return balloon->IsShownOnScreen(); }));
  wxWindow* link = itemNamed(balloon, "Открыть справку");
  ASSERT_NE(nullptr, link);
  const wxRect r = screenRectOf(link);
  // Inside the arrow of the link's picture (18 x 15 at x 10, centred).
  const wxPoint inside = r.GetPosition() + wxPoint(10 + 6, (r.height - 15) / 2 + 7);
  ASSERT_TRUE(wxtest::waitUntil([&] { return pixelAt(inside.x, inside.y) == "#FFFFE1"; }))
      << pixelAt(inside.x, inside.y);

  wxUIActionSimulator sim;
  const wxPoint over = r.GetPosition() + wxPoint(r.width - 20, r.height / 2);
  sim.MouseMove(over);
  EXPECT_TRUE(wxtest::waitUntil([&] { return pixelAt(inside.x, inside.y) == "#0066CC"; }))
      << pixelAt(inside.x, inside.y);
  sim.MouseDown();
  EXPECT_TRUE(wxtest::waitUntil([&] { return pixelAt(inside.x, inside.y) == "#004696"; }))
      << pixelAt(inside.x, inside.y);
  // Released away from the link: nothing is chosen, the picture is the
  // normal one again.
  const wxPoint away = r.GetPosition() + wxPoint(r.width / 2, -40);
  sim.MouseMove(away);
  wxtest::waitUntil([&] { return wxGetMousePosition() == away; }, 2000);
  sim.MouseUp();
  EXPECT_TRUE(wxtest::waitUntil([&] { return pixelAt(inside.x, inside.y) == "#FFFFE1"; }))
      << pixelAt(inside.x, inside.y);
  EXPECT_TRUE(balloon->IsShown());
}

TEST_F(Assistant, ADocumentItemIsPaintedOnTheBalloonsPaper) {
  ASSERT_TRUE(inPlace());
  vAssistantScript script;
  vInfoText line;
  line.type = vItemText;
  line.text = vToCp1251("Анализ документа");
  script.items.push_back(line);
  vInfoText doc;
  doc.type = vItemDocument;
  const std::string html = vToCp1251(
      "<!><HTML><BODY><P>Документ действует в редакции от 1 марта.</P>"
      "<P>Изменения внесены трижды.</P></BODY></HTML>");
  doc.document.assign(html.begin(), html.end());
  script.items.push_back(doc);
  vInfoText close;
  close.type = vItemButton;
  close.text = vToCp1251("Закрыть");
  script.items.push_back(close);
  assistant->fireEvent(main, "", "DocAnnotation");
  assistant->onEvent(script, main);
  vInfoWnd* balloon = assistant->balloon();
  ASSERT_TRUE(wxtest::waitUntil([&] { return balloon->IsShownOnScreen(); }));
  wxWindow* view = balloon->FindWindow("document");
  ASSERT_NE(nullptr, view);
  ASSERT_TRUE(wxtest::waitUntil([&] { return view->IsShownOnScreen(); }));
  // Below the text and above the button, as wide as the layout made it.
  wxWindow* button = itemNamed(balloon, "Закрыть");
  ASSERT_NE(nullptr, button);
  const wxRect d = view->GetRect();
  EXPECT_GT(d.y, 2 * vBalloonMargin);
  EXPECT_LE(d.GetBottom() + vBalloonMargin, button->GetRect().y);
  EXPECT_GT(d.width, 100);
  EXPECT_GT(d.height, 10);
  // Its paper is the balloon's, and the document's words are drawn on it.
  const wxRect s = screenRectOf(view);
  EXPECT_TRUE(wxtest::waitUntil([&] {
    return pixelAt(s.GetRight() - 3, s.GetBottom() - 2) == "#FFFFE1";
  })) << pixelAt(s.GetRight() - 3, s.GetBottom() - 2);
  EXPECT_TRUE(wxtest::waitUntil([&] { return inkIn(s) > 0.01; })) << inkIn(s);
}

} // namespace
