// The module design wizard over the main frame: its five pages on the
// built-in description of a new module, the field dialog of a "Словарь"
// field with its values, the search page editor with the preview of an
// ordinary page of two quadrants, and the refusal of an id another module
// has.
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/wizard.h>

#include <memory>
#include <string>

#include "admin/vmodulewizard.h"
#include "admin/vwxmodulewizard.h"
#include "foundation/vcodepage.h"
#include "foundation/vsystem.h"
#include "gallery.h"
#include "shell/vmessagebox.h"
#include "shell/vwxmainframe.h"

using namespace gallery;

VLAW_GALLERY_STATES(502, "module wizard") {
  int failed = 0;
  CMainFrame* frame = gallery.frame;
  const std::string work = gallery.scratch + "/modulework/";
  vCreateFolder(work.c_str());
  vModuleWizard core("", nullptr, vString(work.c_str()));
  if (!core.ok()) {
    fail("the module wizard's description");
    return 1;
  }
  auto* sheet = new CModuleWizardSheet(frame, core);
  const char* names[] = {"modulewizard-intro", "modulewizard-identity", "modulewizard-fields",
                         "modulewizard-pages", "modulewizard-links"};
  wxWizardPage* page = sheet->firstPage();
  for (const char* name : names) {
    if (!page) {
      fail("a page of the module wizard");
      ++failed;
      break;
    }
    sheet->ShowPage(page);
    present(sheet);
    sheet->CentreOnParent();
    failed += !grab(name);
    if (page == sheet->firstPage()->GetNext()) {
      // The refusal of an id in use, over the identity page, as its
      // "Дальше" shows it.
      if (auto* id = dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName("id", page)))
        id->ChangeValue("10001");
      bool grabbed = false;
      wxTimer shot;
      shot.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        settle(300);
        grabbed = grab("modulewizard-id-in-use");
        wxUIActionSimulator().Char(WXK_RETURN);
      });
      shot.StartOnce(600);
      AfxMessageBoxEx(
          vToCp1251(vIdentityMessage(ivIdRefused, 10001, vString((work + "module10001").c_str())))
              .c_str(),
          vMbOk | vMbIconHand);
      if (!grabbed) fail("the refusal of an id in use was not grabbed");
      failed += !grabbed;
      if (auto* id = dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName("id", page)))
        id->ChangeValue("10002");
    }
    page = page->GetNext();
  }

  // "Добавить" on the fields page: a "Словарь" field with its values.
  {
    std::unique_ptr<vsField> field = vNewDesignField(core.card());
    CFieldDlg dialog(sheet, *field);
    dialog.nameEdit()->ChangeValue(wxString::FromUTF8("Отрасль права"));
    const auto& entries = vFieldTypeEntries();
    for (size_t i = 0; i < entries.size(); ++i)
      if (std::string(entries[i].label) == "Словарь") dialog.typeChoice()->SetSelection(int(i));
    for (const char* value : {"Гражданское право", "Налоговое право", "Трудовое право"})
      dialog.valuesList()->InsertItem(dialog.valuesList()->GetItemCount(),
                                      wxString::FromUTF8(value));
    dialog.applyRule();
    present(&dialog);
    failed += !grab("modulewizard-field-dictionary");
    dialog.Hide();
  }

  // "Изменить" on the search pages: the editor of an ordinary page of two
  // quadrants, its preview below.
  {
    vArrayOf<vModuleTemplate>& pages = core.working().getPages();
    vModuleTemplate* edited = nullptr;
    for (int32_t i = 0; i < pages.getCount() && !edited; ++i)
      if (pages.item(i)->pageType == 0 && pages.item(i)->topLeft > 0 && pages.item(i)->topRight > 0)
        edited = pages.item(i);
    if (!edited) {
      fail("an ordinary page of two quadrants in the built-in description");
      ++failed;
    } else {
      CPageSheet editor(sheet, core.working(), *edited);
      present(&editor);
      settleUntil([&] { return editor.preview() && editor.preview()->IsShownOnScreen(); });
      failed += !grab("modulewizard-page-editor");
      editor.Hide();
    }
  }
  sheet->Hide();
  sheet->Destroy();
  settle(100);
  return failed;
}
