// The module design wizard over the main frame: its five pages on the
// built-in description of a new module, the field dialog of a "Словарь"
// field with its values, the search page editor of a new ordinary page with
// that field and the date of adoption picked in two quadrants and their
// pages in the preview, and the refusal of an id another module has.
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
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

  // "Добавить" on the fields page: a "Словарь" field with its values; its
  // OK adds the field to the card.
  {
    std::unique_ptr<vsField> field = vNewDesignField(core.card());
    const char* values[] = {"Гражданское право", "Налоговое право", "Трудовое право"};
    int dictionary = -1;
    const auto& entries = vFieldTypeEntries();
    for (size_t i = 0; i < entries.size(); ++i)
      if (std::string(entries[i].label) == "Словарь") dictionary = int(i);
    {
      CFieldDlg dialog(sheet, *field);
      dialog.nameEdit()->ChangeValue(wxString::FromUTF8("Отрасль права"));
      dialog.typeChoice()->SetSelection(dictionary);
      for (const char* value : values)
        dialog.valuesList()->InsertItem(dialog.valuesList()->GetItemCount(),
                                        wxString::FromUTF8(value));
      dialog.applyRule();
      present(&dialog);
      failed += !grab("modulewizard-field-dictionary");
      dialog.Hide();
    }
    vFieldDialogState state = vFieldDialogStateOf(*field);
    state.name = vString(vToCp1251("Отрасль права").c_str());
    state.entry = dictionary;
    for (const char* value : values) state.values.emplace_back(vToCp1251(value).c_str());
    if (vApplyFieldDialog(*field, state)) {
      core.card().add(field.release());
    } else {
      fail("the dictionary field of the field dialog");
      ++failed;
    }
  }

  // "Добавить" on the search pages: the editor of a new ordinary page, its
  // name typed and a field picked in each of two quadrants (the dictionary
  // field and the date of adoption), the preview below showing both.
  {
    vModuleTemplate added;
    added.topLeft = added.topRight = added.bottomLeft = added.bottomRight = -1;
    CPageSheet editor(sheet, core.working(), added);
    present(&editor);
    editor.nameEdit()->SetValue(wxString::FromUTF8("Отрасль и дата"));
    // A pick as the box reports a user's choice.
    auto pick = [&](int q, const char* fieldName) {
      wxChoice* box = editor.quadrant(q);
      for (unsigned i = 0; i < box->GetCount(); ++i)
        if (box->GetString(i) == wxString::FromUTF8(fieldName)) {
          box->SetSelection(int(i));
          wxCommandEvent chosen(wxEVT_CHOICE, box->GetId());
          chosen.SetInt(int(i));
          chosen.SetEventObject(box);
          box->GetEventHandler()->ProcessEvent(chosen);
          return true;
        }
      return false;
    };
    if (!pick(0, "Отрасль права") || !pick(1, "Дата принятия")) {
      fail("the fields of the page editor's quadrants");
      ++failed;
    }
    // Shown once both quadrants' pages stand laid out in the preview.
    const bool laidOut = settleUntil([&] {
      wxPanel* host = editor.preview();
      if (!host || !host->IsShownOnScreen()) return false;
      int pages = 0;
      for (wxWindow* c : host->GetChildren())
        if (c->IsShown() && c->GetSize().x > 60 && c->GetSize().y > 60) ++pages;
      return pages == 2;
    });
    if (!laidOut) {
      fail("the page editor's preview of two quadrants");
      ++failed;
    }
    editor.nameEdit()->SetFocus();
    failed += !grab("modulewizard-page-editor");
    editor.Hide();
  }
  sheet->Hide();
  sheet->Destroy();
  settle(100);
  return failed;
}
