// vlaw: the workstation. A second start hands its file or link to the
// running one and ends; otherwise the application object takes over.
#include <wx/app.h>

#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "docwindows/vdescriptorrenderer.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vwxdocpane.h"
#include "foundation/vcodepage.h"
#include "foundation/vcrash.h"
#include "foundation/vsystem.h"
#include "lists/vsmarcer.h"
#include "lists/vwxfavourites.h"
#include "lists/vwxlawlistview.h"
#include "searchforms/vwxsearchwindow.h"
#include "shell/vwxapp.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxsdfopen.h"

wxIMPLEMENT_APP_NO_MAIN(CClientApp);

int main(int argc, char** argv) {
  vSetVersionInfo("3, 2, 0, 0", "Linux", "1");
  if (vHandOverIfRunning(argc, argv)) return 0;
  vInstallCrashHandler("");
  vWxUtf8Texts();
  // Both transports parse document texts on their workers from now on.
  vRegisterTextLoaders();
  // A document of a connected module (a link, a hand-over) opens as a page
  // with its text and card.
  CMainFrame::addInstaller([](CMainFrame& frame) {
    frame.kinds().registerKind(wkText, "Тексты документов", [&frame](const vOpenRequest& request) {
      vInfoModule* module = vActiveModules().findById(request.moduleId);
      if (!module || request.documentNumber == 0) return false;
      auto* window = new CDocWindow(frame.children(), module, int32_t(request.documentNumber),
                                    request.target.c_str());
      frame.addChild(window, wxString::FromUTF8(vFromCp1251(module->getName().c_str())));
      return true;
    });
  });
  // The search windows ("Поиск документов", query files).
  CMainFrame::addInstaller(vInstallSearchForms);
  // Stored documents (.sdf) open in the editor.
  CMainFrame::addInstaller(vInstallSdfEditor);
  // The bookmark store, its watcher and the favourites window.
  CMainFrame::addInstaller(vInstallBookmarks);
  // Document texts mark the store's text bookmarks of their document.
  vDocumentBookmarks() = [](int32_t document, uint8_t kind) {
    std::vector<vTextBookmarkMark> marks;
    vsMarcer* store = vsMarcer::instance();
    if (!store) return marks;
    for (vsTextMarcer* b : store->collectItems(document, kind)) {
      vTextBookmarkMark m;
      m.bookmark = b;
      m.startAnchor = b->getTextPos().first;
      m.endAnchor = b->getTextPos().second;
      m.startDistance = b->getTextPos().value1;
      m.endDistance = b->getTextPos().value2;
      m.colour = b->getColour();
      m.moduleId = b->descriptorModuleId();
      marks.push_back(m);
    }
    return marks;
  };
  vDocumentBookmarkActions().name = [](vsTextMarcer* b) { return b->getBaseName(); };
  vDocumentBookmarkActions().remove = [](vsTextMarcer* b) {
    vsMarcer* store = vsMarcer::instance();
    if (!store || !store->removeItemFile(b)) return false;
    // Out of the tree too; the store's change message rebuilds the windows.
    store->dropItem(b);
    return true;
  };
  // Document lists: a handed-over list or a ".vdq"/".VDL" file.
  CMainFrame::addInstaller(vInstallDocLists);
  return wxEntry(argc, argv);
}
