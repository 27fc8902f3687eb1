// The document list window: a list of 50,000 documents with its current row
// framed, two rows selected and one visited; rows with their original files;
// an empty list, a stopped one and a remote list with gaps; the sort dialog
// (315), the confirmation (489) and the card-field dialog (741). The rows
// come from a script as the service would give them.
#include <wx/aui/auibook.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <functional>
#include <memory>

#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "foundation/vcodepage.h"
#include "gallery/gallery.h"
#include "lists/vwxlawlistview.h"
#include "lists/vwxlistdialogs.h"
#include "samplegen.h"
#include "searchcore/vdocset.h"
#include "shell/vwxmainframe.h"
#include "storage/vscard.h"
#include "view/velement.h"

using namespace gallery;

namespace {

const char* const kNames[] = {
    "О недрах. Федеральный закон от 21.02.1992 N 2395-1",
    "Об утверждении Положения о лицензировании деятельности по производству маркшейдерских работ",
    ("Налоговый кодекс Российской Федерации (часть вторая). Глава 26. Налог на добычу полезных "
     "ископаемых"),
    "О порядке представления геологической информации о недрах в федеральный фонд",
    "Об аренде лесных участков для геологического изучения недр",
    "Письмо Минприроды о порядке согласования технических проектов",
    "О государственной экспертизе запасов полезных ископаемых",
};

// Answers request 10 with rows whose index the filter lets through.
class RowsSource : public vDataSource {
 public:
  RowsSource() : vDataSource("", "") {}
  bool sendRequest(uint32_t code, int32_t, vPrmList* list, vAnswerTarget* target,
                   int32_t) override {
    std::unique_ptr<vPrmList> owned(list);
    if (code == 10) {
      int32_t start = list->getInt(2), n = list->getInt(1);
      if (list->getInt(0) != 2) {
        // A backward window ends at its start.
        if (start < n) {
          n = start + 1;
          start = 0;
        } else {
          start = start + 1 - n;
        }
      }
      vDocSet set(-1);
      vMemStream* s = list->getPrm(3)->openStream();
      set.get(s);
      s->release();
      for (int32_t i = start; i < start + n && i < set.count(); ++i) {
        if (filter && !filter(i)) continue;
        int32_t moduleId = 0;
        const int32_t doc = set.at(i, &moduleId);
        vsDocInfo info;
        info.requester = i;
        info.docNo = uint32_t(doc);
        info.moduleId = moduleId;
        info.length = 12000 + 37 * i;
        info.name.assign(vToCp1251(kNames[i % 7]).c_str());
        info.setMember(5, true);
        if (attachments && i % 3 == 0)
          info.attachments.format(i % 2 ? "%s|%d.pdf|" : "%s|%d.doc.BODY|",
                                  vToCp1251("Оригинал").c_str(), doc);
        vPrm item(info);
        target->onNotify(code, &item);
      }
    }
    target->onNotify(code, nullptr);
    return true;
  }
  std::function<bool(int32_t)> filter;
  // Every third row carries its original file.
  bool attachments = false;
};

std::unique_ptr<CLawListDoc> listOf(vInfoModule* module, int32_t n, const char* title) {
  auto d = std::make_unique<vDocListDescriptor>(module, 9, nullptr);
  vLongSet numbers;
  for (int32_t i = 0; i < n; ++i) numbers.add(uint32_t(1000 + i));
  d->setContent(new vDocSet(int32_t(module->getId()), &numbers, -1));
  auto doc = std::make_unique<CLawListDoc>();
  doc->takeDescriptor(std::move(d));
  doc->setTitle(vString(vToCp1251(title).c_str()));
  return doc;
}

void closePage(CMainFrame* frame, wxWindow* w) {
  const int page = frame->children()->GetPageIndex(w);
  if (page != wxNOT_FOUND) frame->children()->DeletePage(size_t(page));
  settle(150);
}

} // namespace

VLAW_GALLERY_STATES(310, "doclists") {
  int failed = 0;
  vsSampleOptions options;
  options.modules = 1;
  options.documents = 4;
  options.seed = 7;
  vsSampleGenerator generator(options);
  if (!generator.writeBase((gallery.scratch + "/listbase").c_str())) {
    fail("the sample module for the document list");
    return 1;
  }
  RowsSource source;
  auto module = std::make_unique<vInfoModule>(generator.getModule(0).descriptionPath.c_str(), "",
                                              "", "", &source);
  module->setFlags(0x10000);
  module->setSession(vRemoteSessionMarker());
  CMainFrame* frame = gallery.frame;

  // 50,000 documents: row 2 current, rows 4 and 5 selected, row 1 visited.
  {
    auto doc = listOf(module.get(), 50000, "Запрос : недра лицензия");
    vString link;
    link.format("/%d/%d", int(module->getId()), 1001);
    vVisitedLinks().add(new vString(link));
    CLawListView* view = vOpenListWindow(*frame, std::move(doc));
    focus(view);
    settleUntil([&] { return view->renderer().loadedCount() >= 20; });
    view->renderer().setCurrentRow(2);
    view->renderer().toggleSelection(4);
    view->renderer().toggleSelection(5);
    focus(view);
    failed += !grab("doclist-rows");

    // The dialogs over the list.
    std::vector<vSortField> fields = vSortFieldsOf(module.get());
    vsSortSpec spec(module->getSortSpec());
    auto* sort = new CSortParamsDlg(view, fields, spec);
    present(sort);
    failed += !grab("doclist-sort-dialog-315");
    sort->Destroy();
    auto* confirm = new CConfirmDlg("/home/user/Список недр.rtf", true, view);
    present(confirm);
    failed += !grab("doclist-confirm-dialog-489");
    confirm->Destroy();
    std::string value;
    auto* field = new CSetCardFieldDlg("Номер документа", 40, "2395-1", &value, view);
    field->linkedDocuments = "1001-1005,1010";
    // The opening steps of ShowModal, without its modal loop.
    field->newValueBox()->ChangeValue("2395-1");
    field->linkedBox()->ChangeValue("1001-1005,1010");
    field->placementButton(1)->SetValue(true);
    present(field);
    failed += !grab("doclist-cardfield-dialog-741");
    field->Destroy();
    settle(100);
    closePage(frame, view);
  }

  // Rows with their original files: the attachment icon at the right.
  {
    source.attachments = true;
    CLawListView* view =
        vOpenListWindow(*frame, listOf(module.get(), 60, "Запрос : оригиналы документов"));
    focus(view);
    settleUntil([&] { return view->renderer().loadedCount() >= 20; });
    view->renderer().setCurrentRow(3);
    failed += !grab("doclist-attachments");
    closePage(frame, view);
    source.attachments = false;
  }

  // Empty: string 171.
  {
    CLawListView* view = vOpenListWindow(*frame, listOf(module.get(), 0, "Запрос : пусто"));
    focus(view);
    failed += !grab("doclist-empty");
    closePage(frame, view);
  }

  // Stopped after the first rows: string 235 below them.
  {
    source.filter = [](int32_t i) { return i < 6; };
    CLawListView* view = vOpenListWindow(*frame, listOf(module.get(), 300, "Запрос : прервано"));
    focus(view);
    settleUntil([&] { return view->renderer().loadedCount() >= 6; });
    // "Стоп" as the window runs it once the request is under way.
    view->renderer().stop();
    failed += !grab("doclist-stopped");
    closePage(frame, view);
  }

  // A remote list with rows 0-3 and 8-19: the missing rows are gaps.
  {
    source.filter = [](int32_t i) { return i < 4 || i >= 8; };
    CLawListView* view = vOpenListWindow(*frame, listOf(module.get(), 400, "Запрос : удаленный"));
    focus(view);
    settleUntil([&] { return view->renderer().loadedCount() >= 10; });
    failed += !grab("doclist-remote-gaps");
    closePage(frame, view);
    source.filter = nullptr;
  }
  return failed;
}
