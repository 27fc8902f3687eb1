// Gallery states of a document window's printing and export: the print
// preview of an edited document whose text opens with a table of contents
// ("Содержание" with the headings' pages), the export window at work, and
// the grouping window, and the question about an existing RTF file (no
// "Дописать").
#include <wx/aui/auibook.h>
#include <wx/button.h>

#include <memory>
#include <string>

#include "connect/vinfomodule.h"
#include "docwindows/vdocedit.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vviewdescriptor.h"
#include "docwindows/vwxdocpane.h"
#include "docwindows/vwxdocprint.h"
#include "docwindows/vwxdocwindow.h"
#include "docwindows/vwxexport.h"
#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "gallery/gallery.h"
#include "gallery/gallery_scriptsource.h"
#include "samplegen.h"
#include "shell/vwxmainframe.h"
#include "storage/vscard.h"
#include "storage/vsscheme.h"
#include "view/vwxprint.h"

using namespace gallery;

namespace {

// A body whose first paragraphs (before any anchor) are its contents.
std::string contentsBody() {
  const char* chapters[] = {"Глава 1. Общие положения", "Глава 2. Заключение договора",
                            "Глава 3. Исполнение обязательств"};
  std::string html = "<!><HTML><BODY>";
  for (int i = 0; i < 3; ++i)
    html += "<P><A HREF=\"#c" + std::to_string(i + 1) + "\">" + chapters[i] + "</A></P>";
  for (int i = 0; i < 3; ++i) {
    html += "<P ALIGN=CENTER><A NAME=\"c" + std::to_string(i + 1) + "\"></A><B>" + chapters[i] +
            "</B></P>";
    for (int k = 0; k < 14; ++k)
      html += "<P>Статья " + std::to_string(14 * i + k + 1) +
              ". Стороны определяют условия своих отношений по соглашению между собой, "
              "если иное не предусмотрено законом или иными правовыми актами.</P>";
  }
  return vToCp1251(html + "</BODY></HTML>");
}

} // namespace

VLAW_GALLERY_STATES(406, "docoutput") {
  int failed = 0;
  vRegisterTextLoaders();
  vsSampleOptions options;
  options.modules = 1;
  options.documents = 4;
  options.seed = 41;
  vsSampleGenerator generator(options);
  if (!generator.writeBase((gallery.scratch + "/outputbase").c_str())) {
    fail("the sample module for printing");
    return 1;
  }
  const vsSampleModule& law = generator.getModule(0);
  vGalleryScriptSource source;
  for (const vsSamplePicture& p : law.pictures) source.pictures[p.name.c_str()] = p.jpeg;
  auto module = std::make_unique<vInfoModule>(law.descriptionPath.c_str(), "", "", "", &source);
  module->setFlags(0x10000 | 0x20000 | 0x200000);
  module->setSession(vRemoteSessionMarker());
  // Its documents' pictures are asked of it as of the program's module.
  vGalleryActiveModule active(module.get());
  const int32_t docNo = int32_t(law.docNo(0));
  vsDocInfo info;
  info.docNo = uint32_t(docNo);
  info.moduleId = module->getId();
  info.name = generator.makeName(0, 0);
  for (int32_t m : {2, 5, 0x20000, 0x200000}) info.setMember(m, true);
  auto* infoAnswer = new vPrmList;
  infoAnswer->add(new vPrm(info));
  source.script[14].reset(infoAnswer);
  vsScheme scheme(law.descriptionPath.c_str());
  vsCard card{uint32_t(docNo)};
  if (!generator.makeCard(0, 0, scheme, card)) {
    fail("the card to print");
    return 1;
  }
  card.startBody(0);
  const std::string body = contentsBody();
  card.getBody()->writeBlock(body.data(), uint32_t(body.size()));
  card.getBody()->seek(0);
  vMemStream stored(4096, 4096);
  if (!card.putHtml(&stored)) {
    fail("the stored card");
    return 1;
  }
  stored.seek(0);
  auto* source23 = new vPrmList;
  source23->appendStream(&stored);
  source.script[23].reset(source23);
  auto* ok55 = new vPrmList;
  ok55->add(new vPrm(int32_t(1)));
  source.script[55].reset(ok55);

  auto* params = new vPrmList;
  params->add(new vPrm(docNo));
  CChildTxtFrame* window = vOpenDocumentWindow(
      *gallery.frame,
      std::make_unique<vModuleTextDescriptor>(module.get(), uint8_t(vkDocText), params), true);
  if (!window) {
    fail("the edited document window");
    return 1;
  }
  focus(gallery.frame);
  settleUntil([&] {
    CDocPane* p = window->currentPane();
    return p && p->renderer() && p->renderer()->paragraphCount() > 40;
  });
  settle();

  if (vWxPreviewFrame* preview = vPreviewDocumentWindow(*window)) {
    preview->SetSize(gallery.frame->GetRect());
    present(preview);
    failed += !grab("print-preview-contents");
    preview->Close(true);
    settle(100);
  } else {
    fail("the print preview of the document window");
    ++failed;
  }

  // The export window at work, half way.
  auto* exporting = new CExptDlg(gallery.frame);
  exporting->setProgress(50);
  present(exporting);
  failed += !grab("export-in-progress");
  exporting->Destroy();
  settle(100);

  // Grouping a list's cards: the same window under its own title.
  auto* grouping = new CExptDlg(gallery.frame);
  vExportChoice groupingChoice;
  groupingChoice.format = exportGrouping;
  grouping->openOutput(groupingChoice);
  grouping->setProgress(40);
  present(grouping);
  settle();
  if (grouping->GetTitle() != wxString::FromUTF8("Группировка документов"))
    fail("the grouping window's title");
  failed += !grab("grouping-in-progress");
  grouping->Destroy();
  settle(100);

  // An existing RTF file: only replacing or cancelling.
  auto* confirm = new CExportConfirmDlg(gallery.frame, wxString::FromUTF8("/home/user/Закон.rtf"),
                                        vExportMayAppend(exportRtf));
  present(confirm);
  settle();
  if (confirm->appendButton()->IsEnabled()) fail("RTF offers \"Дописать\"");
  failed += !grab("export-confirm-rtf");
  confirm->Destroy();
  settle(100);

  // The window goes without its question and unlocks.
  if (window->core().editSession()) window->core().editSession()->clearMarks();
  gallery.frame->children()->DeletePage(gallery.frame->children()->GetPageIndex(window));
  settle(200);
  return failed;
}
