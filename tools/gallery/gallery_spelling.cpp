// Gallery states of the spelling check and the module's picture gallery:
// the check dialog as it opens on a misspelt word and after an edit of its
// paragraph, the dictionaries dialog over a folder of general dictionaries,
// and the picture gallery choosing a picture, administered (a sample
// module's pictures in two folders) and choosing the folder of a new picture;
// the properties of a picture of the gallery and of an insert.
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "docwindows/vspelldict.h"
#include "docwindows/vwxgallery.h"
#include "docwindows/vwxspelling.h"
#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vprm.h"
#include "gallery/gallery.h"
#include "gallery/gallery_scriptsource.h"
#include "samplegen.h"
#include "shell/vwxmainframe.h"
#include "storage/vsgalary.h"
#include "view/vwxtext.h"

using namespace gallery;

namespace {

void writeVoc(const std::string& path, const char* title,
              std::initializer_list<const char*> words) {
  std::ofstream out(path, std::ios::binary);
  out << vToCp1251(title) << "\r\n";
  for (const char* w : words) out << vToCp1251(w) << "\r\n";
}

} // namespace

VLAW_GALLERY_STATES(407, "spelling") {
  int failed = 0;
  const std::string folder = gallery.scratch + "/spelling";
  std::filesystem::create_directories(folder + "/general/law");
  std::filesystem::create_directories(folder + "/work");
  writeVoc(folder + "/general/common.voc", "Общий словарь",
           {"ДОГОВОР", "ДОГОВОРА", "ДОГОВОРАМИ", "ДОГОВОРНОЙ", "ДОГОВОРУ", "ЗАКОН"});
  writeVoc(folder + "/general/law/law.voc", "Юридические термины", {"ИСТЕЦ", "ОТВЕТЧИК"});
  writeVoc(folder + "/general/law/old.voc", "Устаревшие", {"ЕЖЕЛИ"});
  std::ofstream(folder + "/work/vlaw.ini") << "[Orpho]\r\n"
                                           << vToCp1251("Устаревшие") << "=False\r\n";
  vSpellDictionaries set((folder + "/work/vlaw.ini").c_str(), (folder + "/general").c_str());

  vSpellContext context;
  context.paragraph.assign(
      vToCp1251("Стороны заключили настоящий договорых о нижеследующем: поставщик обязуется "
                "передать товар в срок, указанный в спецификации.")
          .c_str());
  context.word.assign(vToCp1251("договорых").c_str());
  context.wordOffset = int32_t(vToCp1251("Стороны заключили настоящий ").size());
  vSpellVariants variants;
  set.openAll();
  set.check(context.word, variants);
  set.closeAll();
  if (variants.empty()) fail("no variants for the misspelt word");

  failed += grabDialog(vNewSpellDialog(gallery.frame, context, variants), "spelling-check");
  {
    wxDialog* edited = vNewSpellDialog(gallery.frame, context, variants);
    present(edited);
    if (auto* text =
            dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName("spellcontext", edited))) {
      text->Replace(28, 37, wxString::FromUTF8("договор"));
    } else {
      fail("the spelling dialog's paragraph");
    }
    failed += grabDialog(edited, "spelling-check-edited");
  }
  failed += grabDialog(vNewSpellDictionariesDialog(gallery.frame, set), "spelling-dictionaries");

  // The module's gallery: the sample module's pictures in the root and in
  // a folder, as request 39 answers them.
  vsSampleOptions options;
  options.modules = 1;
  options.documents = 6;
  options.seed = 17;
  vsSampleGenerator generator(options);
  if (!generator.layout((folder + "/layout").c_str())) {
    fail("the sample module of the gallery");
    return failed + 1;
  }
  const vsSampleModule& law = generator.getModule(0);
  vGalleryScriptSource source;
  vInfoModule module(law.id, &source);
  module.setFlags(0x10000 | 0x40000);
  module.setSession(vRemoteSessionMarker());
  vsGalary served(vToCp1251("\"Законодательство\"").c_str(), nullptr);
  auto* schemes = new vsGalaryItem(vToCp1251("Схемы").c_str());
  served.addItem(schemes, nullptr);
  served.addItem(new vsGalaryItem(vToCp1251("Формы").c_str()), nullptr);
  for (int n = 1; n <= int(law.pictures.size()); ++n) {
    auto* item = new vsGalaryPicture(mtGalaryJpg);
    item->setTitle((std::string(vToCp1251("Рисунок ")) + std::to_string(n) + ".jpg").c_str());
    // The documents that show the picture, by their numbers.
    for (const auto& [index, picture] : law.shows)
      if (picture == n) item->getDocuments().add(law.firstDocNo + uint32_t(index));
    item->setDate(vDateTime(2024, 3, n % 28 + 1));
    served.addItem(item, n % 2 ? schemes : nullptr);
  }
  auto* answer = new vPrmList;
  answer->add(new vPrm(served));
  source.script[RQ_GETGALLERY].reset(answer);
  failed +=
      grabDialog(vNewModuleGallery(gallery.frame, &module, galleryChoose), "gallery-601-choose");
  failed += grabDialog(vNewModuleGallery(gallery.frame, &module, galleryAdminister),
                       "gallery-601-administer");
  // The folder a document's new picture goes into: folders only.
  failed += grabDialog(vNewModuleGallery(gallery.frame, &module, galleryChooseFolder, &served),
                       "gallery-601-place");
  // Alt+Enter on a picture of the module in the edited text: its title and
  // folder as the module's gallery has them; on an insert: its file and
  // label, which an edited text may change.
  vsGalaryItem* shown = nullptr;
  if (vsGalaryList* children = schemes->getChildren())
    if (children->getCount() > 0) shown = children->item(0);
  if (!shown) {
    fail("the gallery's folder has no picture");
    return failed + 1;
  }
  const bool listed = vActiveModules().contains(&module);
  if (!listed) vActiveModules().add(&module);
  vString shownSource;
  shownSource.format("/%d/%s", int(law.id), shown->getName().c_str());
  wxDialog* properties = vNewPictureProperties(gallery.frame, shownSource);
  // The title and folder come with the gallery's answer.
  settleUntil([&] {
    return wxWindow::FindWindowByLabel(vWxFromCp(shown->getTitle()), properties) != nullptr;
  });
  failed += grabDialog(properties, "gallery-659-picture-properties");
  if (!listed) vActiveModules().remove(&module);
  vString link;
  link.format("/%d/3.doc", int(law.id));
  failed += grabDialog(
      vNewInsertProperties(gallery.frame, vString(vToCp1251("Договор поставки.doc").c_str()), link,
                           true, false),
      "gallery-748-insert-properties");
  return failed;
}
