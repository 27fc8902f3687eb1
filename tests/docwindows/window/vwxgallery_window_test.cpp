// The module's picture gallery by real input over a scripted module: a
// double click on a picture chooses it as "/<module>/<key>" (a folder does
// not); Insert in the administered gallery adds "Новая папка" and starts its
// renaming, and OK stores the changed gallery with the new folder (40); a
// picture dragged by the pointer onto another folder moves there, and OK
// stores it so. "Просмотр ..." of a picture opens its picture dialog, whose
// "Документы" opens a new document list of the documents that show it.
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

#include "common/netservers.h"
#include "common/scratch_frame.h"
#include "docwindows/docwindows_test_util.h"
#include "docwindows/vwxgallery.h"
#include "searchcore/vdocset.h"
#include "searchforms/vfoundset.h"
#include "shell/vwindowkinds.h"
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
    map->getDocuments().add(1003);
    map->getDocuments().add(1005);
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
    return runShown([&] { return vShowModuleGallery(owner, module.get(), mode, chosen); },
                    std::move(steps));
  }
  // The same for the dialog that show opens.
  bool runShown(const std::function<bool()>& show,
                std::vector<std::function<bool(wxDialog&)>> steps) {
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
    const bool ok = show();
    poll.Stop();
    return ok;
  }
  // The pointer moved onto a row of the dialog's tree once the dialog has
  // the keyboard; false before.
  static bool pointerOnRow(wxDialog& d, const char* title) {
    wxPoint at;
    if (wxGetTopLevelParent(wxWindow::FindFocus()) != &d || !rowPoint(d, title, at)) return false;
    wxUIActionSimulator().MouseMove(at);
    return true;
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
  const bool ok = run(galleryChoose, chosen, {[&](wxDialog& d) {
                        if (!pointerOnRow(d, "map.gif")) return false;
                        okWasOff = !d.FindWindow(wxID_OK)->IsEnabled();
                        wxUIActionSimulator().MouseDblClick();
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
         if (!pointerOnRow(d, "Карты")) return false;
         wxUIActionSimulator sim;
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

// "Просмотр ..." by a click on the chosen picture, then "Документы" in its
// picture dialog by a click: the main window opens a document list (kind
// 103) of the module's documents that show the picture.
TEST_F(GalleryUi, ThePictureDialogsDocumentsOpenAListOfThem) {
  nettest::TempDir folder;
  wxtest::ScratchFrame shell;
  ASSERT_NO_FATAL_FAILURE(shell.open(folder.file(".")));
  std::vector<vOpenRequest> opened;
  shell.frame->kinds().registerKind(wkDocList, "Списки документов", [&](const vOpenRequest& r) {
    opened.push_back(r);
    return true;
  });
  auto click = [](wxWindow* w) {
    wxUIActionSimulator sim;
    sim.MouseMove(w->GetScreenRect().GetPosition() + w->GetSize() / 2);
    sim.MouseClick();
  };
  bool documentsOn = false;
  vString chosen;
  // Over the main window, as the program opens it.
  runShown([&] { return vShowModuleGallery(shell.frame, module.get(), galleryChoose, chosen); },
           {[&](wxDialog& d) {
              if (!pointerOnRow(d, "map.gif")) return false;
              wxUIActionSimulator().MouseClick();
              return true;
            },
            [&](wxDialog& d) {
              wxWindow* view = d.FindWindow(1178);
              if (!view || !view->IsEnabled()) return false;
              click(view);
              return true;
            },
            [&](wxDialog&) {
              auto* picture = dynamic_cast<wxDialog*>(wxWindow::FindWindowByName("picture604"));
              if (!picture || !picture->IsShownOnScreen() ||
                  wxGetTopLevelParent(wxWindow::FindFocus()) != picture)
                return false;
              wxWindow* documents = picture->FindWindow(1409);
              documentsOn = documents && documents->IsEnabled();
              if (documentsOn) click(documents);
              return true;
            },
            [&](wxDialog&) {
              auto* picture = dynamic_cast<wxDialog*>(wxWindow::FindWindowByName("picture604"));
              if (opened.empty() && documentsOn) return false;
              if (picture && picture->IsModal()) picture->EndModal(wxID_OK);
              return true;
            },
            [&](wxDialog& d) {
              if (wxWindow::FindWindowByName("picture604")) return false;
              d.EndModal(wxID_CANCEL);
              return true;
            }});
  shell.close();
  EXPECT_TRUE(documentsOn) << "\"Документы\" is on in the picture dialog";
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].kind, int32_t(wkDocList));
  EXPECT_EQ(opened[0].moduleId, 7);
  const auto* found = std::any_cast<vFoundDocuments>(&opened[0].payload);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->moduleId, 7);
  EXPECT_EQ(found->requestCode, 9);
  ASSERT_NE(found->documents, nullptr);
  ASSERT_EQ(found->documents->count(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    int32_t moduleId = 0;
    EXPECT_EQ(found->documents->at(i, &moduleId), i == 0 ? 1003 : 1005) << i;
    EXPECT_EQ(moduleId, 7) << i;
  }
  ASSERT_NE(found->request, nullptr);
  EXPECT_EQ(found->request->getCount(), 0);
}

// Choosing a folder for a document's picture (mode 2), by clicks: on the
// root "Новая ..." and "Изменить ..." are on and "Удалить ..." is off (the
// root stays); "Новая ..." makes "Новая папка" in the root and starts its
// renaming; chosen and confirmed, it is the folder the picture goes into.
TEST_F(GalleryUi, ChoosingAFolderMakesANewOneInTheRoot) {
  vsGalary gallery(cp("\"Проба\"").c_str(), nullptr);
  gallery.addItem(new vsGalaryItem(cp("Карты").c_str()), nullptr);
  gallery.setChanged(false);
  const std::string rootTitle = vFromCp1251(gallery.getRoot()->getTitle().c_str());
  auto click = [](wxWindow* w) {
    wxUIActionSimulator sim;
    sim.MouseMove(w->GetScreenRect().GetPosition() + w->GetSize() / 2);
    sim.MouseClick();
  };
  struct {
    bool newOn = false, renameOn = false, removeOn = true;
  } onRoot;
  bool renamingStarted = false;
  vsGalaryItem* folder = nullptr;
  const bool ok = runShown(
      [&] { return vChooseGalleryFolder(owner, module.get(), gallery, folder); },
      {[&](wxDialog& d) {
         if (!pointerOnRow(d, rootTitle.c_str())) return false;
         wxUIActionSimulator().MouseClick();
         return true;
       },
       [&](wxDialog& d) {
         auto* tree = dynamic_cast<wxTreeListCtrl*>(wxWindow::FindWindowByName("gallerytree", &d));
         if (!tree || !tree->GetSelection().IsOk() ||
             tree->GetItemText(tree->GetSelection()) != wxString::FromUTF8(rootTitle))
           return false;
         onRoot.newOn = d.FindWindow(1176)->IsEnabled();
         onRoot.renameOn = d.FindWindow(1177)->IsEnabled();
         onRoot.removeOn = d.FindWindow(1089)->IsEnabled();
         if (onRoot.newOn) click(d.FindWindow(1176));
         return true;
       },
       [&](wxDialog& d) {
         // Without "Новая ..." nothing more happens here.
         if (!onRoot.newOn) {
           d.EndModal(wxID_CANCEL);
           return true;
         }
         // The renaming of the new folder: kept as it is.
         if (wxGetTopLevelParent(wxWindow::FindFocus()) == &d) return false;
         renamingStarted = true;
         wxUIActionSimulator().Char(WXK_ESCAPE);
         return true;
       },
       [&](wxDialog& d) {
         auto* tree = dynamic_cast<wxTreeListCtrl*>(wxWindow::FindWindowByName("gallerytree", &d));
         if (wxGetTopLevelParent(wxWindow::FindFocus()) != &d || !tree ||
             !tree->GetSelection().IsOk() ||
             tree->GetItemText(tree->GetSelection()) != wxString::FromUTF8("Новая папка"))
           return false;
         click(d.FindWindow(wxID_OK));
         return true;
       }});
  EXPECT_TRUE(onRoot.newOn) << "\"Новая ...\" on the root";
  EXPECT_TRUE(onRoot.renameOn) << "\"Изменить ...\" on the root";
  EXPECT_FALSE(onRoot.removeOn) << "the root is never removed";
  EXPECT_TRUE(renamingStarted);
  ASSERT_TRUE(ok);
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(vFromCp1251(folder->getTitle().c_str()), "Новая папка");
  EXPECT_EQ(folder->getParent(), gallery.getRoot());
  EXPECT_TRUE(gallery.isChanged()) << "the document's gallery sends the new folder";
}

} // namespace
