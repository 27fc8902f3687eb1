#include "lists/vwxworkstation.h"

#include "connect/vdoclinksworker.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "docwindows/vdescriptorrenderer.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vtextfind.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vviewdescriptor.h"
#include "docwindows/vwxdocwindow.h"
#include "foundation/vcodepage.h"
#include "foundation/vstream.h"
#include "lists/vsmarcer.h"
#include "lists/vsmarcerfiling.h"
#include "lists/vsmarceritem.h"
#include "lists/vwxfavourites.h"
#include "lists/vwxfavouritesdlg.h"
#include "lists/vwxlawlistview.h"
#include "lists/vwxlistdialogs.h"
#include "lists/vwxschemepane.h"
#include "searchforms/vwxsearchwindow.h"
#include "shell/vmessagebox.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxoptions.h"
#include "shell/vwxsdfopen.h"

namespace {

// The bookmark store as the document texts see it: the store's text
// bookmarks of a document mark its text, and an icon's bookmark is named,
// edited and removed by the store.
vTextBookmarks storeBookmarks() {
  vTextBookmarks out;
  out.marks = [](int32_t document, uint8_t kind) {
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
  out.name = [](vsTextMarcer* b) { return b->getBaseName(); };
  out.edit = [](vsTextMarcer* b) {
    CFavoritesDlg dialog(CMainFrame::instance(), b);
    dialog.ShowModal();
  };
  out.remove = [](vsTextMarcer* b) {
    vsMarcer* store = vsMarcer::instance();
    if (!store || !store->removeItemFile(b)) return false;
    // Out of the tree too; the store's change message rebuilds the windows.
    store->dropItem(b);
    return true;
  };
  return out;
}

// A text bookmark file as the document windows open it: read by the bookmark
// store's size-capped reader, its document in its module when that is
// active.
std::unique_ptr<vViewDescriptor> readTextBookmark(const std::string& path) {
  auto item = vsMarcerItem::createByKind(vsMarcerItem::kindText);
  if (!item) return nullptr;
  item->setPath(path);
  if (!item->loadFromDisk() || !item->getDescriptor()) return nullptr;
  const std::string& bytes = item->getDescriptor()->bytes;
  vMemStream stored(uint32_t(bytes.size()) + 16, 16);
  stored.writeBlock(bytes.data(), uint32_t(bytes.size()));
  stored.seek(0, 0);
  auto d = std::make_unique<vModuleTextDescriptor>(nullptr, uint8_t(vkDocText), nullptr);
  if (!d->get(&stored)) return nullptr;
  d->setModule(vActiveModules().findById(d->getModuleId()));
  if (!d->getModule()) {
    vString text;
    text.format(vToCp1251("Модуль с идентификатором \"%d\", на который установлена закладка не "
                          "подключен или не активен.")
                    .c_str(),
                int(d->getModuleId()));
    AfxMessageBoxEx(text.c_str(), vMbIconInformation);
    return nullptr;
  }
  return d;
}

} // namespace

void vInstallWorkstationWindows(vWorkstationDialogs given) {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Both transports parse document texts on their workers from now on.
  vRegisterTextLoaders();
  // ... and run the phrase search over a document set (request 12) there.
  vRegisterDocLinksWorker();
  // The user's view settings before any window shows a text.
  CMainFrame::addInstaller([](CMainFrame& frame) { LoadOptionsViewSettings(frame.profileFile()); });
  // The search windows ("Поиск документов", query files), each search's
  // query filed in the bookmark store's history.
  CMainFrame::addInstaller(
      [](CMainFrame& frame) { vInstallSearchForms(frame, vsStoreQueryHistory()); });
  // Stored documents (.sdf) open in the editor.
  CMainFrame::addInstaller(vInstallSdfEditor);
  // Document windows (kinds 102 and 107: links, hand-overs, search pages,
  // lists and text bookmark files open them), with the link scheme's pane
  // (kind 93), the field dialog that sets a card field from the edited
  // text, and the store's text bookmarks marked in their texts.
  vDocWindowDialogs dialogs;
  dialogs.cardField = vAskCardField;
  dialogs.exportFile = given.exportFile;
  dialogs.exported = given.exported;
  dialogs.bookmarks = storeBookmarks();
  dialogs.bookmarkFile = readTextBookmark;
  // The word searches' conditions of the session: one for the document and
  // list windows.
  dialogs.find = std::make_shared<vTextFindState>();
  CMainFrame::addInstaller(vDocumentWindowsInstaller(vLinkSchemePanes(), dialogs));
  // The bookmark store, its watcher and the favourites window.
  CMainFrame::addInstaller(vInstallBookmarks);
  // Document lists: a handed-over list or a ".vdq"/".VDL" file.
  vListWindowServices lists;
  lists.exportFile = given.exportFile;
  lists.exported = given.exported;
  lists.find = dialogs.find;
  CMainFrame::addInstaller([lists](CMainFrame& frame) { vInstallDocLists(frame, lists); });
}
