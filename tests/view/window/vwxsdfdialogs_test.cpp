// The editor's own dialogs run as a user meets them, modal over the window:
// the embedded item's zoom (its box scales, its bytes stay) and the text
// colour (Escape leaves the text alone, Enter colours the selection as one
// undo step). Each dialog is answered from a timer while it runs.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/numdlg.h>
#include <wx/spinctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <dlfcn.h>

#include <functional>
#include <string>

#include "foundation/vstream.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vsdfcommands.h"
#include "view/vtextrun.h"
#include "view/vview.h"
#include "view/vviewdocument.h"
#include "view/vwxsdfview.h"
#include "view_app.h"

namespace {

using viewtest::settle;

// The first top-level window of type T, or null.
template <class T>
T* shownDialog() {
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* d = dynamic_cast<T*>(w)) return d;
  return nullptr;
}

// Runs command while a timer answers the modal dialog of type T once it is
// up; false when no such dialog came.
template <class T>
bool answerDialog(CSdfView* sdf, int32_t command, const std::function<void(T*)>& answer) {
  bool seen = false;
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    T* dialog = shownDialog<T>();
    if (!dialog) return;
    timer.Stop();
    seen = true;
    answer(dialog);
  });
  timer.Start(100);
  vRunSdfCommand(*sdf, command);
  timer.Stop();
  return seen;
}

class SdfDialogs : public viewtest::SettingsSuite {
 protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "dialogs", wxPoint(40, 40), wxSize(640, 480));
    sdf = new CSdfView(frame);
    const char text[] = "<P ALIGN=justify>plain words here</P>";
    vMemStream in;
    in.writeBlock(text, sizeof text - 1);
    in.seek(0);
    sdf->openDocument(&in, true);
    frame->Show();
    ASSERT_TRUE(viewtest::waitUntil([&] { return sdf->IsShownOnScreen(); }));
    sdf->SetFocus();
    settle();
  }
  void TearDown() override {
    frame->Destroy();
    settle(50);
  }
  vView* view() { return sdf->getView(); }

  wxFrame* frame = nullptr;
  CSdfView* sdf = nullptr;
};

} // namespace

TEST_F(SdfDialogs, TheZoomDialogScalesTheItemsBoxAndKeepsItsBytes) {
  vParagraph* p = view()->paragraphAt(0);
  vOleElement* ole = p->addOleItem(std::make_unique<vOleItem>(vOleItem{100, {7, 8, 9}}), 40, 20);
  ASSERT_NE(ole, nullptr);
  sdf->documentChanged();
  vTextPos at;
  at.setParagraph(p);
  at.set(ole, 0);
  view()->setAnchor(at);
  const int32_t w = ole->getWidth(), h = ole->getHeight();

  struct Case {
    int value;
    bool ok;
    int32_t zoom;
  } cases[] = {{200, true, 200}, {50, false, 200}, {50, true, 50}};
  int32_t base = 100, bw = w - 4, bh = h - 4;
  for (const Case& c : cases) {
    ASSERT_TRUE(answerDialog<wxNumberEntryDialog>(
        sdf, cmdObjectProperties,
        [&](wxNumberEntryDialog* d) {
          wxSpinCtrl* spin = nullptr;
          for (wxWindow* child : d->GetChildren())
            if (!spin) spin = dynamic_cast<wxSpinCtrl*>(child);
          ASSERT_NE(spin, nullptr);
          EXPECT_EQ(spin->GetMin(), 10);
          EXPECT_EQ(spin->GetMax(), 500);
          EXPECT_EQ(spin->GetValue(), base) << "it opens at the item's zoom";
          spin->SetValue(c.value);
          wxCommandEvent press(wxEVT_BUTTON, c.ok ? wxID_OK : wxID_CANCEL);
          d->GetEventHandler()->ProcessEvent(press);
        }))
        << c.value;
    EXPECT_EQ(ole->getItem()->zoom, c.zoom) << c.value;
    if (c.ok) {
      bw = bw * c.zoom / base;
      bh = bh * c.zoom / base;
      base = c.zoom;
    }
    EXPECT_EQ(ole->getWidth(), bw + 4) << c.value;
    EXPECT_EQ(ole->getHeight(), bh + 4) << c.value;
    EXPECT_EQ(ole->getItem()->data, (std::vector<uint8_t>{7, 8, 9}));
  }
}

TEST_F(SdfDialogs, TheColourDialogColoursTheSelectionOnlyOnOk) {
  // "plain" selected and red: the dialog opens with red.
  vTextPos a, b;
  vParagraph* p = view()->paragraphAt(0);
  a.setParagraph(p);
  p->positionAtChar(&a, 0);
  b.setParagraph(p);
  p->positionAtChar(&b, 5);
  view()->setSelection(a, b);
  view()->setAnchor(a);
  ASSERT_EQ(view()->setTextColor(0x0000FF), 1);
  sdf->document().setModified(false);
  const int32_t steps = view()->getUndoList().stepCount();
  auto redRuns = [&] {
    std::string s;
    for (int32_t k = 0; k < p->getChildCount(); ++k)
      if (p->getChild(k)->getType() == etText &&
          static_cast<vTextRun*>(p->getChild(k))->getColor(0) == 0x0000FF) {
        vString t;
        p->getChild(k)->getText(t, false);
        s += t.c_str();
      }
    return s;
  };
  ASSERT_EQ(redRuns(), "plain");
  // The toolkit's own chooser runs its own loop, outside wx's windows: it is
  // found as the window holding the modal grab and answered through the
  // toolkit, as its buttons would.
  using Widget = void* (*)();
  using OfWidget = void* (*)(void*);
  using Name = const char* (*)(void*);
  using Respond = void (*)(void*, int);
  auto grabbed = reinterpret_cast<Widget>(dlsym(RTLD_DEFAULT, "gtk_grab_get_current"));
  auto toplevel = reinterpret_cast<OfWidget>(dlsym(RTLD_DEFAULT, "gtk_widget_get_toplevel"));
  auto typeName = reinterpret_cast<Name>(dlsym(RTLD_DEFAULT, "g_type_name_from_instance"));
  auto respond = reinterpret_cast<Respond>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
  if (!grabbed || !toplevel || !typeName || !respond) {
    GTEST_SKIP() << "not the GTK toolkit";
  }
  for (const bool ok : {false, true}) {
    bool seen = false;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      void* modal = grabbed();
      if (!modal) return;
      void* window = toplevel(modal);
      if (!std::string(typeName(window)).starts_with("GtkColor")) return;
      timer.Stop();
      seen = true;
      respond(window, ok ? -5 : -6); // GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL
    });
    timer.Start(100);
    vRunSdfCommand(*sdf, cmdFontColour);
    timer.Stop();
    ASSERT_TRUE(seen) << "the colour chooser came up";
    EXPECT_EQ(redRuns(), "plain") << ok;
    EXPECT_EQ(view()->getUndoList().stepCount(), steps + (ok ? 1 : 0)) << ok;
    EXPECT_EQ(sdf->document().isModified(), ok);
  }
}
