// The base view's window states: a sample text fetched from the current
// module, a selection over a paragraph and a table, a link focused by Tab
// with its tip, an editable view showing its field markers, the panning
// marker, and a tree folded and unfolded.
#include <wx/app.h>
#include <wx/aui/auibook.h>
#include <wx/uiaction.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "foundation/vprm.h"
#include "protocol/vsprotocol.h"
#include "docwindows/vloaders.h"
#include "docwindows/vwxdocservices.h"
#include "foundation/vcodepage.h"
#include "gallery/gallery.h"
#include "gallery/gallery_scriptsource.h"
#include "samplegen.h"
#include "shell/vwxbaseview.h"
#include "shell/vwxmainframe.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vtable.h"
#include "view/vtextrun.h"
#include "view/vview.h"
#include "view/vviewsettings.h"
#include "view/vwxautoscroll.h"
#include "view/vwxviewcanvas.h"

using namespace gallery;

namespace {

std::string cp(const char* utf8) {
  return vToCp1251(utf8);
}

vParagraph* paragraph(int32_t kind, const char* utf8, vString* link = nullptr) {
  auto* p = new vParagraph(theViewSettings->styleOf(uint32_t(kind)));
  if (utf8) p->addText(cp(utf8).c_str(), link, 0, nullptr);
  return p;
}

// A page with a view of our own making.
struct Page {
  vWxViewCanvas* canvas = nullptr;
  vView* view = nullptr;
};

Page newPage(CMainFrame* frame, const char* title) {
  Page page;
  page.canvas = new vWxViewCanvas(frame->children());
  auto view = std::make_unique<CBaseView>(page.canvas, frame->basePictures);
  page.view = view.get();
  page.canvas->setView(std::move(view));
  frame->addChild(page.canvas, wxString::FromUTF8(title));
  return page;
}

void show(Page& page) {
  page.canvas->documentChanged();
  page.canvas->setBlinking(false);
  page.canvas->SetFocus();
  settle(300);
}

const char* kProse =
    "Настоящий документ устанавливает порядок ведения справочной базы, состав её разделов "
    "и сроки внесения изменений. Каждый раздел содержит нормы, ссылки на связанные документы "
    "и примечания, которые пользователь видит рядом с текстом.";

} // namespace

VLAW_GALLERY_STATES(300, "view") {
  int failed = 0;
  CMainFrame* frame = gallery.frame;
  wxAuiNotebook* book = frame->children();

  vEnsureViewSettings();
  // Module pictures of base view pages come through the document windows'
  // picture loads, as in the program.
  vInstallDocumentServices(*frame);
  // A text of the sample base: fetched through the current module when the
  // frame has one, else made by the sample base's generator.
  const size_t pages = book->GetPageCount();
  bool opened = false;
  // Without a module the generator's pictures come from a module of its
  // own that answers the picture requests.
  std::unique_ptr<vGalleryPictureModule> pictureModule;
  if (vActiveModules().getCurrent()) {
    opened = vOpenModuleText(*frame, 1000) &&
             settleUntil([&] { return book->GetPageCount() > pages; });
  } else {
    vsSampleOptions options;
    options.modules = 1;
    options.documents = 4;
    vsSampleGenerator generator(options);
    const std::string folder = gallery.scratch + "/sample";
    if (generator.loadProse() && generator.layout(folder.c_str())) {
      pictureModule = std::make_unique<vGalleryPictureModule>(generator.getModule(0));
      opened = vOpenBaseView(*frame, generator.makeBody(0, 2),
                             wxString::FromUTF8(vFromCp1251(generator.makeName(0, 2).c_str()))) !=
               nullptr;
    }
  }
  if (opened) {
    settle();
    settleUntil([] { return CPictureLoadDlg::liveCount() == 0; });
    failed += !grab("view-sample");
  } else {
    fail("no sample text could be opened");
    ++failed;
  }

  pictureModule.reset();
  if (!theViewSettings) return failed + 1;

  // A selection running from a paragraph into a table.
  {
    Page page = newPage(frame, "Выделение");
    vView& v = *page.view;
    v.addParagraph(paragraph(1, "Раздел 1. Общие положения"), false);
    vParagraph* first = v.addParagraph(paragraph(3, kProse), false);
    auto* table = new vTable(theViewSettings->styleOf(5));
    const char* cells[] = {"Показатель", "Значение", "Срок", "Первый", "10", "1 день",
                           "Второй", "20", "2 дня"};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) table->addTextCell(cp(cells[r * 3 + c]).c_str(), r + 1, 1, 1);
    v.addParagraph(table, false);
    v.addParagraph(paragraph(3, kProse), false);
    show(page);
    vTextPos a, b;
    a.setParagraph(first);
    a.set(first->getChild(0), 40);
    b.setParagraph(table);
    b.setCell(table->cellChild(4));
    b.set(table->cellChild(4)->getChild(0), 1);
    v.setSelection(a, b);
    failed += !grab("view-selection");
  }

  // A link focused by Tab, with its tip under the pointer.
  {
    Page page = newPage(frame, "Ссылки");
    vView& v = *page.view;
    v.addParagraph(paragraph(3, kProse), false);
    vParagraph* p = paragraph(3, "См. также ");
    vTextRun* link = p->addText(cp("Положение о справочной базе").c_str(), new vString("/1/1001"),
                                0, nullptr);
    link->getLink()->setTip(cp("Положение о справочной базе, редакция 2").c_str());
    p->addText(cp(" и приложения к нему.").c_str(), nullptr, 0, nullptr);
    v.addParagraph(p, false);
    show(page);
    v.handleNavigationKey(vkTab, false, false);
    vPoint place;
    v.elementPoint(link, place);
    wxUIActionSimulator sim;
    sim.MouseMove(page.canvas->ClientToScreen(wxPoint(place.x + 20, place.y + 6)));
    settle(1500);
    failed += !grab("view-link-tip");
  }

  // An editable view with its field markers shown.
  {
    Page page = newPage(frame, "Поля");
    vView& v = *page.view;
    v.setEditable(true);
    v.setCaretMode(true);
    vParagraph* p = paragraph(3, "Номер документа: ");
    p->addField(cp("N 15-ФЗ").c_str(), 3, nullptr);
    p->addText(cp(", дата принятия: ").c_str(), nullptr, 0, nullptr);
    p->addField(cp("12.03.2001").c_str(), 5, nullptr);
    v.addParagraph(p, false);
    v.addParagraph(paragraph(3, kProse), false);
    show(page);
    if (!v.hiddenFieldsShown()) v.toggleHiddenFields();
    v.updateCaret(false);
    failed += !grab("view-fields");
  }

  // Panning over a long text: the marker where the middle button went down.
  {
    Page page = newPage(frame, "Панорама");
    for (int i = 0; i < 60; ++i) page.view->addParagraph(paragraph(3, kProse), false);
    show(page);
    wxUIActionSimulator sim;
    const wxSize size = page.canvas->GetClientSize();
    sim.MouseMove(page.canvas->ClientToScreen(wxPoint(size.x / 2, size.y / 2)));
    settle(200);
    if (vWxStartAutoScroll(page.canvas)) {
      failed += !grab("view-panning");
      sim.MouseClick();
      settleUntil([&] { return !page.canvas->isPanning(); });
    } else {
      fail("the long text could not be panned");
      ++failed;
    }
  }

  // A tree: folded, then unfolded.
  {
    Page page = newPage(frame, "Дерево");
    vView& v = *page.view;
    const struct {
      int level;
      const char* text;
    } items[] = {{1, "Раздел I. Общие положения"}, {2, "Глава 1. Основные понятия"},
                 {2, "Глава 2. Сфера действия"},   {1, "Раздел II. Порядок ведения базы"},
                 {2, "Глава 3. Разделы базы"},     {2, "Глава 4. Сроки изменений"}};
    for (const auto& item : items) {
      vParagraph* p = paragraph(3, nullptr);
      auto* box = new vTreeItemElement(item.level);
      box->setHasChildren(item.level == 1);
      p->addChild(box);
      p->addText(cp(item.text).c_str(), nullptr, 0, nullptr);
      p->setIndent(item.level * 20);
      v.addParagraph(p, false);
    }
    show(page);
    v.setAllParagraphsFlag(false);
    failed += !grab("view-tree-folded");
    v.setAllParagraphsFlag(true);
    failed += !grab("view-tree-unfolded");
  }
  return failed;
}
