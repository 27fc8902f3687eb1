// Gallery states of saving a document's pictures and inserts into its module
// and of the gallery's picture dialog: the document's gallery with a picture
// to add, one that replaces a picture of the same name and one kept a file;
// the picture status of the one that replaces; a gallery picture shown by
// the picture dialog; the inserts of a document to store, one new, one
// stored and left, one stored and replaced.
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/imagjpeg.h>
#include <wx/listctrl.h>
#include <wx/mstream.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "connect/vinfomodule.h"
#include "docwindows/vdocinserts.h"
#include "docwindows/vgallerycore.h"
#include "docwindows/vwxdocgallery.h"
#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vprm.h"
#include "gallery/gallery.h"
#include "gallery/gallery_scriptsource.h"
#include "samplegen.h"
#include "shell/vwxconnutil.h"
#include "shell/vwxmainframe.h"
#include "storage/vsgalary.h"
#include "view/vobject.h"

using namespace gallery;

namespace {

std::string cp(const char* utf8) {
  return vToCp1251(utf8);
}

} // namespace

VLAW_GALLERY_STATES(408, "docgallery") {
  int failed = 0;
  // The dialogs centre on the frame as it stands once maximised.
  settleUntil([&] { return gallery.frame->IsMaximized(); });
  settle();
  const std::string folder = gallery.scratch + "/docgallery";
  std::filesystem::create_directories(folder);
  vsSampleOptions options;
  options.modules = 1;
  options.documents = 60; // three pictures
  options.seed = 17;
  vsSampleGenerator generator(options);
  if (!generator.layout((folder + "/layout").c_str())) {
    fail("the sample module of the document gallery");
    return 1;
  }
  const vsSampleModule& law = generator.getModule(0);
  if (law.pictures.size() < 3) {
    fail("the sample module has too few pictures");
    return 1;
  }
  vGalleryScriptSource source;
  for (const vsSamplePicture& p : law.pictures) source.pictures[p.name.c_str()] = p.jpeg;
  vInfoModule module(law.id, &source);
  module.setFlags(0x10000 | 0x40000 | 0x200000);
  module.setSession(vRemoteSessionMarker());

  // The module's gallery: a folder and one picture in the root.
  vsGalary served(cp("\"Законодательство\"").c_str(), nullptr);
  served.addItem(new vsGalaryItem(cp("Схемы").c_str()), nullptr);
  auto* plan = new vsGalaryPicture(mtGalaryJpg);
  plan->setTitle(cp("План.jpg").c_str());
  plan->setDate(vDateTime(2024, 3, 12));
  plan->getDocuments().add(uint32_t(law.firstDocNo));
  served.addItem(plan, nullptr);
  auto* answer = new vPrmList;
  answer->add(new vPrm(served));
  source.script[RQ_GETGALLERY].reset(answer);

  // The document's pictures: the sample's first three, one titled as the
  // gallery's picture, the last one a BMP file (the list shows each kind's
  // picture).
  auto asBmp = [](const std::string& jpeg) {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);
    wxMemoryInputStream in(jpeg.data(), jpeg.size());
    wxImage image(in, wxBITMAP_TYPE_JPEG);
    wxMemoryOutputStream out;
    if (!image.IsOk() || !image.SaveFile(out, wxBITMAP_TYPE_BMP)) return jpeg;
    std::string bytes(out.GetSize(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
  };
  auto pictures = [&](vDocGalleryStore& store) {
    const char* titles[] = {"Схема проезда.jpg", "План.jpg", "Печать.bmp"};
    for (int i = 0; i < 3; ++i) {
      auto item = std::make_unique<vsGalaryPicture>(i == 2 ? mtGalaryBmp : mtGalaryJpg);
      item->setTitle(cp(titles[i]).c_str());
      const std::string& jpeg = law.pictures[size_t(i)].jpeg;
      store.add(std::move(item), i == 2 ? asBmp(jpeg) : jpeg);
    }
  };
  {
    vDocGalleryStore store(cp("\"Законодательство\"").c_str());
    pictures(store);
    // "Всегда добавлять в галерею" off: each picture's own status; the
    // third kept a file.
    const int32_t imageOpt = gallery.frame->settings().imageOpt;
    gallery.frame->settings().imageOpt = 0;
    wxDialog* dialog = vNewDocGallery(gallery.frame, &module, store);
    gallery.frame->settings().imageOpt = imageOpt;
    store.pictures()[2].item->setParent(nullptr);
    if (auto* list = dynamic_cast<wxListCtrl*>(wxWindow::FindWindowByName("pictures", dialog)))
      list->SetItem(2, 2, vWxFromCp(store.pictures()[2].item->getAddModeText()));
    else
      fail("the document gallery's list");
    failed += grabDialog(dialog, "docgallery-655-statuses");
  }
  {
    vDocGalleryStore store(cp("\"Законодательство\"").c_str());
    pictures(store);
    vMemStream wire(4096, 4096);
    served.put(&wire);
    store.received(wire.getBuffer(), wire.getContentSize());
    vsGalaryPicture* same = store.pictures()[1].item;
    same->setParent(store.gallery().getRoot());
    failed +=
        grabDialog(vNewPictureStatus(gallery.frame, vString(cp("\"Законодательство\"").c_str()),
                                     same, store.gallery().getRoot()),
                   "docgallery-656-status");
  }
  {
    vsGalaryPicture shown(mtGalaryJpg);
    shown.setTitle(cp("Схема проезда.jpg").c_str());
    shown.setName(law.pictures[0].name.c_str());
    shown.getDocuments().add(uint32_t(law.firstDocNo));
    shown.getDocuments().add(uint32_t(law.firstDocNo + 2));
    failed +=
        grabDialog(vNewPictureDialog(gallery.frame, &module, &shown), "docgallery-604-picture");
  }
  {
    const std::string files = folder + "/inserts";
    std::filesystem::create_directories(files);
    for (const char* name : {"scan.pdf", "report.doc", "prices.xls"})
      std::ofstream(files + "/" + name) << name;
    vAttachElement fresh((files + "/scan.pdf").c_str(), nullptr, 0, true);
    vString keptLink, replacedLink;
    keptLink.format("/%d/3.doc", law.id);
    replacedLink.format("/%d/4.xls", law.id);
    vAttachElement kept(keptLink.c_str(), nullptr, 0, true),
        replaced(replacedLink.c_str(), nullptr, 0, true);
    kept.rename(cp("Договор поставки.doc").c_str());
    kept.setSource((files + "/report.doc").c_str(), false);
    replaced.rename(cp("Прайс-лист.xls").c_str());
    replaced.setSource((files + "/prices.xls").c_str(), false);
    fresh.refreshState(true);
    vInsertsStore store({&fresh, &kept, &replaced});
    store.toggle(2);
    failed += grabDialog(vNewInsertsSave(gallery.frame, &module, store), "docgallery-743-inserts");
  }
  return failed;
}
