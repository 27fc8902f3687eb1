// The common dialogs' and the options sheet's states: the report list with
// a cut row and its selection band, the date chooser on 29.02.2024, the
// masked date edit, the input dialog, the image button's four looks and the
// six pages of "Настройки".
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <memory>

#include "foundation/vcodepage.h"
#include "gallery/gallery.h"
#include "shell/vwxbuttons.h"
#include "shell/vwxdatetime.h"
#include "shell/vwxlistctrl.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxoptions.h"

using namespace gallery;

namespace {

std::string cp(const char* utf8) {
  return vToCp1251(utf8);
}

// A magnifier on light grey, the grey to be transparent.
wxBitmap magnifier() {
  wxBitmap bitmap(22, 22, 24);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(wxBrush(wxColour(192, 192, 192)));
  dc.Clear();
  dc.SetPen(wxPen(wxColour(30, 60, 150), 2));
  dc.SetBrush(wxBrush(wxColour(200, 225, 255)));
  dc.DrawCircle(9, 9, 6);
  dc.SetPen(wxPen(wxColour(90, 60, 30), 4));
  dc.DrawLine(13, 13, 20, 20);
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

} // namespace

VLAW_GALLERY_STATES(150, "dialogs") {
  int failed = 0;
  CMainFrame* frame = gallery.frame;
  {
    wxDialog dialog(frame, wxID_ANY, "Список пользователей", wxDefaultPosition, wxDefaultSize,
                    wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    auto* list = new CListCtrlEx(&dialog, wxID_ANY, wxDefaultPosition, wxSize(520, 220));
    list->addColumn("Пользователь", caLeft, 150);
    list->addColumn("Документов", caRight, 90);
    list->addColumn("Права", caLeft, 150);
    struct Row {
      const char* name;
      const char* count;
      const char* rights;
    } rows[] = {{"Администратор системы учёта документов", "12500", "все"},
                {"Иванова", "380", "чтение, экспорт"},
                {"Петров", "1234567890123", "чтение"},
                {"Сидоров", "7", "чтение, правка, администрирование модулей"}};
    for (const Row& r : rows) {
      int i = list->InsertItem(cp(r.name));
      list->SetItemText(i, 1, r.count);
      list->SetItemText(i, 2, cp(r.rights));
    }
    list->SelectRow(1);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(list, 1, wxEXPAND | wxALL, 8);
    dialog.SetSizerAndFit(sizer);
    dialog.CentreOnParent();
    present(&dialog);
    list->SetFocus();
    failed += !grab("report-list");
    dialog.Hide();
  }
  {
    std::string chosen;
    CDateChooserDlg dialog(&chosen, frame, 1901);
    dialog.model().setDate("29.02.2024");
    dialog.showModel();
    present(&dialog);
    failed += !grab("date-chooser-29-02-2024");
    dialog.Hide();
  }
  {
    wxDialog dialog(frame, wxID_ANY, "Дата документа");
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(new wxStaticText(&dialog, wxID_ANY, "Дата принятия:"), 0,
               wxALIGN_CENTER_VERTICAL | wxALL, 8);
    // The time edit comes first in the tab order and takes the focus.
    auto* time = new CDateTimeEdit(&dialog);
    time->setMode(mmTime);
    auto* date = new CDateTimeEdit(&dialog);
    sizer->Add(date, 0, wxALL, 8);
    sizer->Add(new wxStaticText(&dialog, wxID_ANY, "Время:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 8);
    sizer->Add(time, 0, wxALL, 8);
    dialog.SetSizerAndFit(sizer);
    dialog.CentreOnParent();
    // The date edit shows its mask as after its first key; the focus stays in
    // the time edit, since leaving a mask that is no date asks for a
    // correction.
    date->setText(date->text());
    present(&dialog);
    time->SetFocus();
    failed += !grab("date-edit");
    dialog.Hide();
  }
  {
    vString value(cp("Мои документы").c_str());
    CInputDataDlg dialog(frame, "Новая папка", "Имя папки:", &value, 255, false);
    present(&dialog);
    failed += !grab("input-data");
    dialog.Hide();
  }
  {
    wxDialog dialog(frame, wxID_ANY, "Схема связей");
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    const char* captions[4] = {"обычная", "под мышью", "нажата", "недоступна"};
    COwnerDrawButton* buttons[4];
    for (int i = 0; i < 4; ++i) {
      auto* col = new wxBoxSizer(wxVERTICAL);
      buttons[i] = new COwnerDrawButton(&dialog, 1500 + i);
      buttons[i]->loadBitmaps(magnifier(), wxColour(192, 192, 192));
      col->Add(buttons[i], 0, wxALIGN_CENTER | wxALL, 6);
      col->Add(new wxStaticText(&dialog, wxID_ANY, wxString::FromUTF8(captions[i])), 0,
               wxALIGN_CENTER | wxALL, 4);
      sizer->Add(col, 0, wxALL, 6);
    }
    buttons[1]->setHot(true);
    buttons[2]->setHot(true);
    buttons[2]->setPressedLook(true);
    buttons[3]->Disable();
    dialog.SetSizerAndFit(sizer);
    dialog.CentreOnParent();
    present(&dialog);
    failed += !grab("image-buttons");
    dialog.Hide();
  }
  {
    // The sheet as the user reaches it: "Сервис" -> "Настройки..." of the main
    // frame. Its pages are walked from inside its modal loop.
    int id = frame->GetMenuBar()->FindMenuItem("Сервис", "Настройки...");
    if (id == wxNOT_FOUND) {
      fail("the main frame has no command \"Настройки...\"");
      return failed + 1;
    }
    frame->CallAfter([&failed] {
      auto* sheet = dynamic_cast<COptionsPropertySheet*>(wxWindow::FindWindowByName("options"));
      if (!sheet) {
        fail("the command opened no options sheet");
        return;
      }
      settleUntil([&] { return sheet->IsShownOnScreen(); });
      focus(sheet);
      const char* names[opPageCount] = {"options-colour", "options-export", "options-internet",
                                        "options-print",  "options-start",  "options-admin"};
      for (int i = 0; i < opPageCount; ++i) {
        sheet->showPage(i);
        failed += !grab(names[i]);
      }
      sheet->EndModal(wxID_CANCEL);
    });
    wxCommandEvent command(wxEVT_MENU, id);
    frame->ProcessWindowEvent(command);
  }
  return failed;
}
