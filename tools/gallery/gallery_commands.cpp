// The main frame's commands: the standard bar with the module box filled,
// the favourites drop-down open, the customising sheet's commands page, the
// shortcut dialog and the courses dialog.
#include <wx/aui/auibar.h>
#include <wx/notebook.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "connect/vconnglobals.h"
#include "connect/vdatasourcelist.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vsystem.h"
#include "gallery/gallery.h"
#include "samplegen.h"
#include "shell/vcommandtable.h"
#include "shell/vwxcommands.h"
#include "shell/vwxcustomise.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxshortcutdlg.h"
#include "shell/vwxtoolart.h"
#include "shell/vwxtoolbars.h"
#include "shell/vwxtrainingdlg.h"

using namespace gallery;

namespace {

// Two sample modules of the local base, with a session, made active.
std::vector<std::unique_ptr<vInfoModule>> sampleModules(const std::string& folder) {
  std::vector<std::unique_ptr<vInfoModule>> out;
  vsSampleOptions options;
  options.modules = 2;
  options.documents = 0;
  vsSampleGenerator generator(options);
  generator.loadProse();
  // On a failed write the caller gets an empty vector, which its check for two modules reports.
  if (!generator.writeBase(folder.c_str())) return out;
  // The local base may be missing. The modules are then built with a null data source.
  vDataSource* local = vDataSources() ? vDataSources()->findLocalBase() : nullptr;
  for (int32_t i = 0; i < generator.getModuleCount(); ++i) {
    const vsSampleModule& m = generator.getModule(i);
    auto module = std::make_unique<vInfoModule>(m.descriptionPath.c_str(), m.sourcePath.c_str(),
                                                m.archivePath.c_str(), m.imagesPath.c_str(), local);
    module->setSession(vRemoteSessionMarker());
    module->setShared(true);
    // The active list gets a bare pointer while the returned vector keeps ownership, so the vector
    // must outlive the module's stay in that list.
    vActiveModules().add(module.get());
    out.push_back(std::move(module));
  }
  return out;
}

// Binary mode keeps the bytes as given, so text already converted to code page 1251 reaches the
// disk unchanged. The folder must exist, as fopen does not create it.
void writeText(const std::string& path, const std::string& text) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

} // namespace

VLAW_GALLERY_STATES(150, "commands") {
  int failed = 0;
  CMainFrame* frame = gallery.frame;
  CToolbarManager& bars = frame->commands().toolbars();

  // The standard bar with the module box filled; the other bars shown too.
  auto modules = sampleModules(gallery.scratch + "/commands-base");
  // A wrong count is reported, but the run goes on and the later states are still made.
  if (modules.size() != 2) fail("no sample modules for the module box");
  frame->shell().refillModuleBoxes();
  {
    // The layout is a local copy, so the edits below take effect only through apply.
    vToolbarLayout layout = bars.current();
    // This hides as well as shows: a bar with an id other than these two gets shown = false,
    // whatever it was before.
    for (vToolbarDef& bar : layout.bars) bar.shown = bar.id == 59392 || bar.id == 59399;
    bars.apply(layout);
  }
  focus(frame);
  failed += !grab("toolbar-standard");

  // The favourites drop-down, open over three bookmarks (one with a long
  // name), grabbed while the menu is up and closed with Escape.
  CToolbarManager::favouritesSource() = [] {
    std::vector<CFavouriteItem> items = {
        {5000, "Закон о недрах", vToolArt(32820), true},
        {5001, "Постановление о порядке ведения государственного реестра "
               "лицензий на пользование недрами и о внесении изменений",
         vToolArt(32820), true},
        {5002, "Документ модуля без прав чтения", wxBitmapBundle(), false},
    };
    return items;
  };
  // The bookmark store's handler, as it will register it.
  frame->commands().table().registerHandler(cmFavouriteFirst, [](int32_t) {});
  wxAuiToolBar* standard = bars.bar(59392);
  bool grabbed = false;
  wxTimer shot;
  // The handler runs inside the menu's own event loop, while the send below has not yet returned.
  // Escape then closes the menu and lets that call come back.
  shot.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    grabbed = grab("favourites-open");
    wxUIActionSimulator().Char(WXK_ESCAPE);
  });
  // Started before the menu opens, because the next call holds control until the menu closes. The
  // 600 ms give the menu time to appear.
  shot.StartOnce(600);
  SendToolbarButtonMessage(cmFavouritesDrop, tbmDropMenu, nullptr);
  // The flag is still false if the timer never fired or if the grab itself failed.
  if (!grabbed) fail("the favourites menu was not grabbed");
  failed += !grabbed;
  CToolbarManager::favouritesSource() = nullptr;
  (void)standard;

  {
    CToolbarCustomiseSheet sheet(frame, bars.current());
    // Pages count from zero, so this is the second one.
    sheet.pages()->SetSelection(1);
    present(&sheet);
    failed += !grab("customise-commands");
    sheet.Hide();
  }
  {
    // The dialog works on a copy, which is dropped with this block and never assigned back to the
    // frame.
    vShortcutTable keys = frame->commands().shortcuts();
    CClientShortcutDlg dialog(frame, frame->commands().table(), keys);
    present(&dialog);
    failed += !grab("shortcuts");
    dialog.Hide();
  }
  {
    std::string edu = gallery.scratch + "/EDU/";
    vCreateFolder(edu.c_str());
    // Each section name is a course title and its Exe key the program to start. The file is
    // written before the dialog is built on the folder.
    writeText(edu + "edu.ini", vToCp1251("[Основы работы с системой]\nExe=basics\\start\n"
                                         "[Поиск документов]\nExe=search\\start\n"
                                         "[Списки и закладки]\nExe=lists\\start\n"));
    CTrainingDlg dialog(frame, edu);
    present(&dialog);
    failed += !grab("courses");
    dialog.Hide();
  }
  // This must come before the return, which destroys the vector owning the modules. The refill
  // follows so that the box is rebuilt without them.
  vActiveModules().forgetAll();
  frame->shell().refillModuleBoxes();
  return failed;
}
