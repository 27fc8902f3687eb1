// The bookmark dialogs: "Избранное" for a new text bookmark, compact and
// with its folder tree, and "Добавить в список" over a store with lists.
#include <wx/treectrl.h>

#include <filesystem>
#include <memory>

#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "gallery/gallery.h"
#include "lists/vsmarcer.h"
#include "lists/vsmarcerfiling.h"
#include "lists/vwxfavourites.h"
#include "lists/vwxfavouritesdlg.h"
#include "searchcore/vdocset.h"
#include "shell/vwxmainframe.h"

using namespace gallery;

namespace {

vString cp(const char* utf8) { return vString(vToCp1251(utf8).c_str()); }

} // namespace

VLAW_GALLERY_STATES(310, "bookmark dialogs") {
  int failed = 0;
  const std::string work = gallery.scratch + "/bookmarkdialogs";
  std::filesystem::create_directories(work);
  // Every module counts as present, so bookmarks into module 1 need no real module behind them.
  vSetMarcerModuleCheck([](int32_t) { return true; });
  auto store = std::make_unique<vsMarcer>(vMarcerWxHost(), work);
  // The instance is a bare pointer to the store owned here; it is cleared at the end before the
  // store is freed.
  vsMarcer::setInstance(store.get());
  vIniFile ini;
  store->loadPaths(ini);
  // Relies on loadPaths having made at least one top item, even from an empty ini.
  vsMarcerItem* b = store->root()->items()[0].get();
  auto laws = vsMarcerItem::makeNamed(vsMarcerItem::kindFolder, cp("Законы"));
  // Taken before the move, since addItem takes over the item and leaves laws null; the subfolder
  // and both lists need it as their parent.
  vsMarcerItem* lawsRaw = laws.get();
  store->addItem(std::move(laws), b);
  store->addItem(vsMarcerItem::makeNamed(vsMarcerItem::kindFolder, cp("Судебная практика")), lawsRaw);
  for (const char* name : {"Недропользование", "Аренда участков"}) {
    auto list = vsMarcerItem::makeNamed(vsMarcerItem::kindList, cp(name));
    list->setDescriptor(vsNewListDescriptor(1));
    store->addItem(std::move(list), lawsRaw);
  }
  settle(300);
  store->load();

  {
    auto mark = std::make_unique<vsTextMarcer>(
        "x", vsMarcerDescriptor::make(vsMarcerDescriptor::classPlain, 1, 11));
    vsNameBookmark(*mark, cp("Закон о недрах, статья 12"));
    mark->description = cp("Закон Российской Федерации \"О недрах\" от 21.02.1992 N 2395-1");
    mark->comment = cp("Сроки лицензий");
    mark->setColor(vsTextMarcer::defaultColour);
    auto* dialog = new CFavoritesDlg(gallery.frame, std::move(mark));
    present(dialog);
    failed += !grab("bookmark-dialog-compact");
    // The same dialog grows in place. No wait is needed here, because grab settles before it takes
    // the picture.
    dialog->expand();
    failed += !grab("bookmark-dialog-expanded");
    dialog->Destroy();
    settle(200);
  }
  {
    // The dialog gets the addresses of these sets, so they have to outlive it: Destroy only
    // schedules the deletion, and the settle at the end of the block lets it happen while they
    // still exist. Document 1000 is the current one of two, and the selection is empty.
    vDocSet all, current, selected;
    all.add(1, 1000);
    all.add(1, 1001);
    current.add(1, 1000);
    auto* dialog = new CAddToListDlg(gallery.frame, cp("Недра"), &all, &current, &selected);
    present(dialog);
    failed += !grab("add-to-list-dialog");
    dialog->Destroy();
    settle(200);
  }
  vsMarcer::setInstance(nullptr);
  store.reset();
  return failed;
}
