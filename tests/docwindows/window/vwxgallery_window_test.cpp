// The module's picture gallery by real input over a scripted module: a
// double click on a picture chooses it as "/<module>/<key>" (a folder does
// not); Insert in the administered gallery adds "Новая папка" and starts its
// renaming, and OK stores the changed gallery with the new folder (40); a
// picture dragged by the pointer onto another folder moves there, and OK
// stores it so.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/textdlg.h>
#include <wx/timer.h>
#include <wx/treelist.h>
#include <wx/uiaction.h>

#include <functional>
#include <memory>
#include <string>

#include "docwindows/docwindows_test_util.h"
#include "docwindows/vwxgallery.h"
#include "foundation/vcodepage.h"
#include "protocol/vsprotocol.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"
#include "storage/vsgalary.h"

using namespace docwindows_test;

namespace {

class GalleryUi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }
  void SetUp() override {
    module = scriptedModule(source, 7);
    module->setFlags(module->getFlags() | uint32_t(vsRightAdmin));
    vsGalary served(cp("\"Проба\"").c_str(), nullptr);
    auto* maps = new vsGalaryItem(cp("Карты").c_str());
    served.addItem(maps, nullptr);
    auto* map = new vsGalaryPicture(mtGalaryGif);
    map->setTitle("map.gif");
    served.addItem(map, maps);
    served.addItem(new vsGalaryItem(cp("Схемы").c_str()), nullptr);
    auto* answer = new vPrmList;
    answer->add(new vPrm(served));
    source.script[RQ_GETGALLERY].reset(answer);
    owner = new wxFrame(nullptr, wxID_ANY, "owner", wxPoint(100, 100), wxSize(800, 600));
    owner->Show();
    ASSERT_TRUE(wxtest::waitUntil([&] { return owner->IsShownOnScreen(); }));
  }
  void TearDown() override {
    owner->Destroy();
    wxtest::waitUntil([] { return false; }, 100);
  }
  // Runs the dialog; each step gets it once it has the focus, until the
  // step answers true.
  bool run(vGalleryMode mode, vString& chosen, std::vector<std::function<bool(wxDialog&)>> steps) {
    size_t next = 0;
    int ticks = 0;
    wxTimer poll;
    poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      auto* d = dynamic_cast<wxDialog*>(wxWindow::FindWindowByName("gallery601"));
      if (!d || !d->IsShownOnScreen()) return;
      if (++ticks > 300) { // never left waiting in the dialog's loop
        d->EndModal(wxID_CANCEL);
        return;
      }
      wxWindow* focus = wxWindow::FindFocus();
      // The steps see every dialog over the gallery too (its renaming).
      if (next >= steps.size() || !focus) return;
      if (steps[next](*d)) ++next;
    });
    poll.Start(100);
    const bool ok = vShowModuleGallery(owner, module.get(), mode, chosen);
    poll.Stop();
    return ok;
  }
  // The screen point of the row titled so.
  static bool rowPoint(wxDialog& d, const char* title, wxPoint& at) {
    auto* tree = dynamic_cast<wxTreeListCtrl*>(wxWindow::FindWindowByName("gallerytree", &d));
    if (!tree) return false;
    for (wxTreeListItem i = tree->GetFirstItem(); i.IsOk(); i = tree->GetNextItem(i)) {
      if (tree->GetItemText(i) != wxString::FromUTF8(title)) continue;
      wxDataViewCtrl* view = tree->GetDataView();
      const wxRect r = view->GetItemRect(wxDataViewItem(i.GetID()), view->GetColumn(0));
      if (r.IsEmpty()) return false;
      at = view->GetMainWindow()->ClientToScreen(r.GetPosition() + wxPoint(30, r.height / 2));
      return true;
    }
    return false;
  }

  // The gallery of the last request 40.
  std::unique_ptr<vsGalary> stored() {
    const ScriptedSource::Request* put = nullptr;
    for (const auto& r : source.requests)
      if (r.code == RQ_PUTGALLERY) put = &r;
    if (!put) return nullptr;
    auto g = std::make_unique<vsGalary>(cp("\"Проба\"").c_str(), nullptr);
    vPrm* item = put->list->getPrm(0);
    vMemStream in(uint32_t(item->getSize()) + 1, 1024);
    in.writeBlock(item->getData(), uint32_t(item->getSize()));
    in.seek(0);
    return g->get(&in) ? std::move(g) : nullptr;
  }

  ScriptedSource source;
  std::unique_ptr<vInfoModule> module;
  wxFrame* owner = nullptr;
};

TEST_F(GalleryUi, ADoubleClickOnAPictureChoosesIt) {
  vString chosen;
  bool okWasOff = false;
  const bool ok =
      run(galleryChoose, chosen, {[&](wxDialog& d) {
            wxPoint at;
            if (wxGetTopLevelParent(wxWindow::FindFocus()) != &d || !rowPoint(d, "map.gif", at))
              return false;
            okWasOff = !d.FindWindow(wxID_OK)->IsEnabled();
            wxUIActionSimulator sim;
            sim.MouseMove(at);
            sim.MouseDblClick();
            return true;
          }});
  EXPECT_TRUE(okWasOff) << "nothing chosen yet";
  EXPECT_TRUE(ok);
  EXPECT_STREQ(chosen.c_str(), "/7/1.gif");
}

TEST_F(GalleryUi, InsertAddsANewFolderAndOkStoresIt) {
  vString chosen;
  const bool ok = run(
      galleryAdminister, chosen,
      {[](wxDialog& d) {
         wxPoint at;
         if (wxGetTopLevelParent(wxWindow::FindFocus()) != &d || !rowPoint(d, "Карты", at))
           return false;
         wxUIActionSimulator sim;
         sim.MouseMove(at);
         sim.MouseClick();
         sim.Char(WXK_INSERT);
         return true;
       },
       [](wxDialog& d) {
         // The renaming of the new folder starts at once: kept
         // as it is.
         if (wxGetTopLevelParent(wxWindow::FindFocus()) == &d) return false;
         wxUIActionSimulator().Char(WXK_ESCAPE);
         return true;
       },
       [](wxDialog& d) {
         wxPoint at;
         if (wxGetTopLevelParent(wxWindow::FindFocus()) != &d || !rowPoint(d, "Новая папка", at))
           return false;
         d.FindWindow(wxID_OK)->SetFocus();
         wxUIActionSimulator().Char(WXK_RETURN);
         return true;
       }});
  EXPECT_TRUE(ok);
  // The stored gallery holds the new folder inside "Карты".
  const ScriptedSource::Request* put = nullptr;
  for (const auto& r : source.requests)
    if (r.code == RQ_PUTGALLERY) put = &r;
  ASSERT_NE(put, nullptr);
  std::unique_ptr<vsGalary> gallery = stored();
  ASSERT_NE(gallery, nullptr);
  vsGalaryItem* folder = gallery->findItem(cp("Новая папка").c_str());
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(vFromCp1251(folder->getParent()->getTitle().c_str()), "Карты");
}

TEST_F(GalleryUi, APictureDraggedOntoAFolderMovesIntoIt) {
  vString chosen;
  wxPoint from, to;
  bool movedShown = false;
  // The pointer's way: pressed on the picture, moved in steps (the
  // toolkit starts a drag after a few pixels), let go over the folder.
  auto press = [&](wxDialog& d) {
    if (wxGetTopLevelParent(wxWindow::FindFocus()) != &d || !rowPoint(d, "map.gif", from) ||
        !rowPoint(d, "Схемы", to))
      return false;
    wxUIActionSimulator sim;
    sim.MouseMove(from);
    sim.MouseDown();
    return true;
  };
  auto moveBy = [&](int step) {
    return [&, step](wxDialog&) {
      const wxPoint at = from + (to - from) * step / 4 + wxPoint(step < 4 ? 6 : 0, 0);
      wxUIActionSimulator().MouseMove(at);
      return true;
    };
  };
  auto release = [&](wxDialog&) {
    wxUIActionSimulator().MouseUp();
    return true;
  };
  auto shownInFolder = [&](wxDialog& d) {
    auto* tree = dynamic_cast<wxTreeListCtrl*>(wxWindow::FindWindowByName("gallerytree", &d));
    if (!tree) return false;
    for (wxTreeListItem i = tree->GetFirstItem(); i.IsOk(); i = tree->GetNextItem(i))
      if (tree->GetItemText(i) == wxString::FromUTF8("map.gif") &&
          tree->GetItemText(tree->GetItemParent(i)) == wxString::FromUTF8("Схемы"))
        movedShown = true;
    if (!movedShown) return false;
    d.FindWindow(wxID_OK)->SetFocus();
    wxUIActionSimulator().Char(WXK_RETURN);
    return true;
  };
  const bool ok = run(galleryAdminister, chosen,
                      {press, moveBy(1), moveBy(2), moveBy(3), moveBy(4), release, shownInFolder});
  EXPECT_TRUE(movedShown) << "the tree shows the picture in its new folder";
  EXPECT_TRUE(ok);
  std::unique_ptr<vsGalary> gallery = stored();
  ASSERT_NE(gallery, nullptr);
  vsGalaryItem* map = gallery->findItem("1.gif"); // by its key
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(vFromCp1251(map->getParent()->getTitle().c_str()), "Схемы");
}

} // namespace
