// The card editor's states: a sample card in edit mode with the date pane of
// its focused date field (also in a narrow locator), the rubric tree of a rubric field in search mode,
// the dictionary list with the typed "П" drawn red, the group card with its
// check boxes, and the card editing dialog (642) with marks and the values
// dialog (641) over it.
#include <wx/frame.h>
#include <wx/listctrl.h>

#include <memory>
#include <string>

#include "docwindows/vwxcardeditdlg.h"
#include "docwindows/vwxcardpickers.h"
#include "docwindows/vwxcardview.h"
#include "foundation/vcodepage.h"
#include "gallery/gallery.h"
#include "samplegen.h"
#include "shell/vwxmainframe.h"
#include "storage/vscard.h"
#include "storage/vsfieldvalue.h"
#include "storage/vsscheme.h"

using namespace gallery;

namespace {

mElmField* rowOfType(CVCardView* view, vsFieldType type, bool withValue = false) {
  for (const auto& r : view->editor().rows())
    if (r->value->getField()->getType() == type && (!withValue || r->value->getCount() > 0)) return r.get();
  return nullptr;
}

mElmField* rowWithPicker(CVCardView* view, vCardPickerKind kind) {
  for (const auto& r : view->editor().rows())
    if (r->shape.picker == kind && r->value->getField()->getDictionary()) return r.get();
  for (const auto& r : view->editor().rows())
    if (r->shape.picker == kind) return r.get();
  return nullptr;
}

void focusRow(CVCardView* view, mElmField* row) {
  if (!row || !row->values) return;
  CFieldEdit* w = view->editWindow(row->values->editors.front().get());
  if (!w) return;
  w->SetFocus();
  settleUntil([&] { return view->editor().focusedRow() == row; });
}

// A small rubric tree as the service sends it: id, depth, third, mark,
// caption.
void fillRubrics(CRubricTree* tree) {
  const char* records[][2] = {{"1", "Государственное устройство"}, {"2", "Конституционный строй"},
                              {"2", "Органы государственной власти"}, {"1", "Гражданское право"},
                              {"2", "Договоры"}, {"2", "Право собственности"}, {"1", "Связь"},
                              {"2", "Почтовая связь"}, {"2", "Электросвязь"}};
  vClassifierModel& model = tree->treeWindow()->model();
  model.clear();
  int id = 1;
  for (const auto& r : records) {
    std::string line = std::to_string(id++) + "\x01" + r[0] + "\x01" "0\x01" "0\x01" + vToCp1251(r[1]);
    model.addRecord(line.c_str(), line.size());
  }
  model.finishLoading();
  tree->treeWindow()->setFilter(nullptr);
}

} // namespace

VLAW_GALLERY_STATES(450, "cardeditor") {
  int failed = 0;
  vsSampleOptions options;
  options.modules = 1;
  options.documents = 4;
  options.seed = 31;
  vsSampleGenerator generator(options);
  if (!generator.writeBase((gallery.scratch + "/cardbase").c_str())) {
    fail("the sample module for the card editor");
    return 1;
  }
  const vsSampleModule& law = generator.getModule(0);
  vsScheme scheme(law.descriptionPath.c_str());
  vsCard card;
  if (!generator.makeCard(0, 0, scheme, card)) {
    fail("a sample card");
    return 1;
  }

  {
    auto* frame = new wxFrame(gallery.frame, wxID_ANY, "Карта", wxDefaultPosition, wxSize(900, 640));
    frame->CentreOnParent(); // over the program's window, as the document window stands
    auto* view = new CVCardView(frame, cmSingleCard);
    present(frame);
    view->showCard(nullptr, &card);
    settle();
    // The date pane of a date field.
    focusRow(view, rowOfType(view, ftLongDate, true) ? rowOfType(view, ftLongDate, true)
                                                      : rowOfType(view, ftDate));
    failed += !grab("card-editor-date-pane");
    // The same pane in a narrow locator: the year box keeps its year whole.
    {
      const int width = view->frame()->GetClientSize().x;
      view->frame()->SetSashPosition(width - 180);
      failed += !grab("card-editor-date-pane-narrow");
      view->frame()->SetSashPosition(width * 2 / 3);
      settle();
    }

    // The rubric tree after a search for "связь".
    if (mElmField* rubric = rowWithPicker(view, cpRubric)) {
      focusRow(view, rubric);
      auto* tree = dynamic_cast<CRubricTree*>(view->picker(rubric));
      if (tree) {
        fillRubrics(tree);
        tree->search(vToCp1251("связь").c_str());
        failed += !grab("rubric-tree-search");
      } else {
        fail("the rubric tree");
        ++failed;
      }
    }

    // The dictionary list with "П" typed.
    if (mElmField* dict = rowWithPicker(view, cpDictionary)) {
      focusRow(view, dict);
      auto* list = dynamic_cast<CDictListBox*>(view->picker(dict));
      if (list) {
        if (list->model().count() == 0)
          for (const char* t : {"Закон", "Приказ", "Указ", "Постановление", "Распоряжение"})
            list->addEntry(vToCp1251(t).c_str());
        list->setText(vToCp1251("П").c_str());
        list->Refresh();
        failed += !grab("dictionary-list-prefix");
      }
    }
    frame->Destroy();
    settle();
  }

  {
    vsCard group;
    group.loadTemplate(&scheme, 0);
    auto* frame = new wxFrame(gallery.frame, wxID_ANY, "Редактирование нескольких карт", wxDefaultPosition,
                              wxSize(900, 640));
    frame->CentreOnParent();
    auto* view = new CVCardView(frame, cmGroupCard);
    present(frame);
    view->showCard(nullptr, &group);
    settle();
    // Two rows checked: one by an edit, one by a click on its label.
    const auto& rows = view->editor().rows();
    for (const auto& r : rows)
      if (r->values && r->label.checkState == 1) {
        view->editor().clickLabel(10, r->y + 5);
        break;
      }
    if (mElmField* line = rowOfType(view, ftMemo)) {
      focusRow(view, line);
      view->editWindow(line->values->editors.front().get())->ChangeValue("x");
      view->editor().textEdited(line->values->editors.front().get(), "x");
    }
    view->frame()->cardView()->Refresh();
    failed += !grab("group-card");
    frame->Destroy();
    settle();
  }

  {
    vsCard empty;
    empty.loadTemplate(&scheme, 0);
    auto* dialog = new CCardEditDlg(gallery.frame, &empty.getValues());
    present(dialog);
    vDateTime now;
    now.setNow();
    vCardEditDlgCore& core = dialog->core();
    for (int row : {1, 3}) {
      if (row >= core.count()) continue;
      if (core.editorFor(row) == vCardEditDlgCore::edList) {
        int32_t selected = 0;
        std::vector<vString> entries = core.entries(row, selected);
        if (!entries.empty()) core.endEdit(row, entries.back(), now);
      } else if (core.editorFor(row) == vCardEditDlgCore::edText) {
        core.endEdit(row, vToCp1251("Текст").c_str(), now);
      }
      core.click(row, 5, now);
      core.click(row, 5, now);
      dialog->list()->SetItemImage(row, core.rows()[size_t(row)].mark == vCardEditDlgCore::marked ? 1 : 0);
      dialog->list()->SetItem(row, 1, wxString::FromUTF8(vFromCp1251(core.rows()[size_t(row)].cell.c_str())));
    }
    failed += !grab("card-edit-dialog-marks");
    {
      CValuesDlg values(dialog, vString(vToCp1251("Президент\r\nПравительство\r\n").c_str()));
      present(&values);
      failed += !grab("values-dialog");
      values.Hide();
    }
    dialog->Destroy();
    settle();
  }
  return failed;
}
