// The favourites window: its folder tree with "История запросов", the list
// of a folder sorted folders first, and the address combo dropped down.
#include <wx/aui/auibook.h>
#include <wx/listctrl.h>
#include <wx/treectrl.h>

#include <filesystem>
#include <memory>

#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "gallery/gallery.h"
#include "lists/vsmarcer.h"
#include "lists/vwxfavourites.h"
#include "shell/vwxmainframe.h"

using namespace gallery;

namespace {

// The caption arrives as UTF-8 and is stored in code page 1251. Only kindText gets a classPlain
// descriptor with 11; any other kind gets classDocList with 9, so a kindQuery bookmark is built
// just like a kindList one.
std::unique_ptr<vsMarcerItem> bookmark(int32_t kind, const char* utf8) {
  auto item = vsMarcerItem::makeNamed(kind, vString(vToCp1251(utf8).c_str()));
  item->setDescriptor(vsMarcerDescriptor::make(
      kind == vsMarcerItem::kindText ? vsMarcerDescriptor::classPlain : vsMarcerDescriptor::classDocList,
      1, kind == vsMarcerItem::kindText ? 11 : 9));
  return item;
}

} // namespace

VLAW_GALLERY_STATES(300, "lists") {
  int failed = 0;
  const std::string work = gallery.scratch + "/favourites";
  std::filesystem::create_directories(work);
  // Answers yes for whatever number it is given, since this state opens no module.
  vSetMarcerModuleCheck([](int32_t) { return true; });
  auto store = std::make_unique<vsMarcer>(vMarcerWxHost(), work);
  // The instance is a bare pointer while the local store keeps ownership, so both exits below
  // reset it to null before the store is destroyed.
  vsMarcer::setInstance(store.get());
  vIniFile ini;
  store->loadPaths(ini);
  vsMarcerItem* b = store->root()->items()[0].get();
  auto laws = vsMarcerItem::makeNamed(vsMarcerItem::kindFolder, vString(vToCp1251("Законы").c_str()));
  // Taken before the move, which leaves laws null; the items added inside this folder need it as
  // their parent.
  vsMarcerItem* lawsRaw = laws.get();
  store->addItem(std::move(laws), b);
  store->addItem(vsMarcerItem::makeNamed(vsMarcerItem::kindFolder,
                                         vString(vToCp1251("Судебная практика").c_str())),
                 lawsRaw);
  store->addItem(bookmark(vsMarcerItem::kindText, "Закон о недрах, статья 12"), lawsRaw);
  store->addItem(bookmark(vsMarcerItem::kindList, "аренда участков"), lawsRaw);
  store->addItem(bookmark(vsMarcerItem::kindQuery, "Лицензии на пользование недрами"), lawsRaw);
  store->addItem(bookmark(vsMarcerItem::kindText, "Бюджетный кодекс"), b);
  store->addToHistory(bookmark(vsMarcerItem::kindQuery, "недра И лицензия"));
  store->addToHistory(bookmark(vsMarcerItem::kindQuery, "налог на добычу"));
  settle(400);
  // From here on neither b nor lawsRaw is used: the folder is found again by name, so nothing
  // depends on the earlier items outliving the load.
  store->load();

  CFavouritesWindow* window = vOpenFavourites();
  if (!window) {
    fail("the favourites window did not open");
    vsMarcer::setInstance(nullptr);
    return 1;
  }
  // The folder "Законы" current: its list shows folders first.
  for (auto& c : store->root()->items()[0]->items())
    if (c->isFolder() && c->getBaseName().compare(vToCp1251("Законы").c_str()) == 0)
      store->setCurrentFolder(c.get());
  // The current folder was set on the store, not through the window, so tree and list are
  // refreshed before the picture.
  window->reloadTree();
  window->refreshList();
  focus(gallery.frame);
  failed += !grab("favourites-window");

  window->combo()->Popup();
  failed += !grab("favourites-address-combo");
  window->combo()->Dismiss();

  int page = gallery.frame->children()->GetPageIndex(window);
  // wxNOT_FOUND is -1 and would turn into a huge index in the cast. The page goes while the store
  // still exists.
  if (page != wxNOT_FOUND) gallery.frame->children()->DeletePage(size_t(page));
  settle(200);
  vsMarcer::setInstance(nullptr);
  store.reset();
  return failed;
}
