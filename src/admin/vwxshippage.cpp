/*
 * Collects the settings for sending out a module or its changes and turns them into jobs in the
 * admin sheet's queue. The page holds no settings of its own: its queueJobs opens the dialog
 * modally for the selected module. The dialog's constructor fills in the defaults, applyEnabling
 * greys out what the chosen kind of shipment does not use, and validateTarget governs the OK
 * button while receiving is asked for. OK runs queue, which reads the fields into a vShipOrder,
 * stops with a message at the first bad value, and adds the jobs from vMakeShipJobs only after the
 * checks have passed.
 */
#include "admin/vwxshippage.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>

#include "admin/vadminprogramports.h"
#include "admin/vadmintexts.h"
#include "admin/vpagejobs.h"
#include "admin/vupdatejobs.h"
#include "admin/vwxadminsheet.h"
#include "connect/vconnglobals.h"
#include "connect/vdatasource.h"
#include "connect/vdatasourcelist.h"
#include "connect/vinfomodule.h"
#include "foundation/vcodepage.h"
#include "foundation/vlongset.h"
#include "foundation/vsystem.h"
#include "shell/vmessagebox.h"
#include "shell/vwxboxowner.h"
#include "shell/vwxconnutil.h"
#include "shell/vwxdatetime.h"
#include "shell/vwxfolder.h"
#include "shell/vwximagebutton.h"
#include "storage/vslinechain.h"
#include "storage/vsmodulebase.h"

namespace {

// The source literals are UTF-8 while vString texts here are 1251, so a literal has to pass
// through here before it serves as a format string or message.
vString cp(const char* utf8) {
  return vString(vToCp1251(utf8).c_str());
}

// Goes by the extension alone, in either case: "a.VDQ" counts, "b.sum" and a name without a dot do
// not. A dot in a folder name does no harm, since "/x.vdq/list" yields "vdq/list", which matches
// neither.
bool isDocumentList(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == "vdl" || ext == "vdq";
}

// A module may have no data source; its name is then empty instead of a null access.
vString sourceName(vDataSource* source) {
  return source ? source->getName() : vString();
}

} // namespace

// ---------------------------------------------------------------- dialog 503

CShipUpdateDlg::CShipUpdateDlg(vInfoModule& m, CModuleAdminSheet& s, bool after, wxWindow* parent)
    : wxDialog(parent, 503, wxString::FromUTF8("Отгрузка обновления"), wxDefaultPosition,
               wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "shipDlg"),
      module(m),
      sheet(s),
      runAfter(after) {
  // Replaces the plain title given to wxDialog, as the module's name has to be formatted in 1251
  // first and then converted for wx.
  vString caption;
  caption.format(cp("Отгрузка обновления для модуля %s").c_str(), module.getQuotedName().c_str());
  SetTitle(vWxFromCp(caption));

  // The folder: the box's "TO".
  // (Without a local base there is no box: the folder is the
  // administrator's to name.)
  std::string box = vDiskPath(dbsGetBoxPath()).c_str();
  // The separator is added only when it is missing, so "/srv/box" and "/srv/box/" both give
  // "/srv/box/TO". An empty path stays empty and leaves the folder field blank.
  if (!box.empty()) {
    if (box.back() != '/') box += '/';
    box += "TO";
    vCreateFolder(box.c_str());
  }
  folder = new wxTextCtrl(this, 1090, vWxFromCp(box.c_str()), wxDefaultPosition, wxSize(300, -1), 0,
                          wxDefaultValidator, "folder");
  auto* folderButton = new wxButton(this, 1172, "...", wxDefaultPosition, wxDefaultSize,
                                    wxBU_EXACTFIT, wxDefaultValidator, "folderBrowse");
  folderButton->SetToolTip(wxString::FromUTF8("Выбор папки"));

  // wxRB_GROUP opens a group that runs until the next button with that style: this button and the
  // next exclude each other, apart from the volume sizes below.
  ordinary = new wxRadioButton(this, 1513, wxString::FromUTF8("Обычный"), wxDefaultPosition,
                               wxDefaultSize, wxRB_GROUP, wxDefaultValidator, "ordinary");
  whole = new wxRadioButton(this, 1370, wxString::FromUTF8("Весь модуль"), wxDefaultPosition,
                            wxDefaultSize, 0, wxDefaultValidator, "wholeModule");
  range = new wxCheckBox(this, 1305, wxString::FromUTF8("диапазон дат:"), wxDefaultPosition,
                         wxDefaultSize, 0, wxDefaultValidator, "dateRange");
  from = new CDateTimeEdit(this, 1020);
  from->SetName("from");
  to = new CDateTimeEdit(this, 1019);
  to->SetName("to");
  // Makes the "..." button beside a date field. The handler outlives this lambda, so it captures
  // the edit pointer by value; a cancelled chooser or an empty result leaves the field as it was.
  auto dateButton = [this](int id, const char* name, CDateTimeEdit* edit) {
    auto* b = new wxButton(this, id, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT,
                           wxDefaultValidator, name);
    b->SetToolTip(wxString::FromUTF8("Выбор даты"));
    b->Bind(wxEVT_BUTTON, [this, edit](wxCommandEvent&) {
      std::string chosen;
      CDateChooserDlg chooser(&chosen, this, 1901);
      if (chooser.ShowModal() == wxID_OK && !chosen.empty()) edit->setText(chosen);
    });
    return b;
  };
  fromButton = dateButton(1026, "fromButton", from);
  toButton = dateButton(1027, "toButton", to);
  listCheck = new wxCheckBox(this, 1306, wxString::FromUTF8("файл списка:"), wxDefaultPosition,
                             wxDefaultSize, 0, wxDefaultValidator, "listCheck");
  listFile = new wxTextCtrl(this, 1183, "", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                            "listFile");
  listBrowse = new wxButton(this, 1170, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT,
                            wxDefaultValidator, "listBrowse");
  indexes = new wxCheckBox(this, 1355, wxString::FromUTF8("отгружать индексы"), wxDefaultPosition,
                           wxDefaultSize, 0, wxDefaultValidator, "indexes");
  // Starts the second radio group. Without wxRB_GROUP here, choosing a volume size would clear the
  // kind of shipment.
  floppy = new wxRadioButton(this, 1015, wxString::FromUTF8("1.4Мб"), wxDefaultPosition,
                             wxDefaultSize, wxRB_GROUP, wxDefaultValidator, "floppy");
  cd = new wxRadioButton(this, 1299, "CD", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                         "cd");
  unlimited = new wxRadioButton(this, 1300, wxString::FromUTF8("Не ограничен"), wxDefaultPosition,
                                wxDefaultSize, 0, wxDefaultValidator, "unlimited");
  comment = new wxTextCtrl(this, 1086, "", wxDefaultPosition, wxSize(-1, 48), wxTE_MULTILINE,
                           wxDefaultValidator, "comment");
  receive =
      new wxCheckBox(this, 1364, wxString::FromUTF8("После отгрузки принять обновление в модуль:"),
                     wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "receive");
  targets = new wxChoice(this, 1293, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                         wxDefaultValidator, "target");

  // Layout.
  auto* folderRow = new wxBoxSizer(wxHORIZONTAL);
  folderRow->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8("Папка :")), 0,
                 wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  folderRow->Add(folder, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  folderRow->Add(folderButton, 0, wxALIGN_CENTER_VERTICAL);
  auto* kind = new wxStaticBoxSizer(wxHORIZONTAL, this, wxString::FromUTF8("Тип отгрузки:"));
  kind->Add(ordinary, 0, wxALL, 4);
  kind->Add(whole, 0, wxALL, 4);
  auto* dates = new wxBoxSizer(wxHORIZONTAL);
  dates->Add(range, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  dates->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8("с:")), 0,
             wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  dates->Add(from, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 2);
  dates->Add(fromButton, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  dates->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8("по:")), 0,
             wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  dates->Add(to, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 2);
  dates->Add(toButton, 0, wxALIGN_CENTER_VERTICAL);
  auto* listRow = new wxBoxSizer(wxHORIZONTAL);
  listRow->Add(listCheck, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  listRow->Add(listFile, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  listRow->Add(listBrowse, 0, wxALIGN_CENTER_VERTICAL);
  auto* sizes = new wxStaticBoxSizer(wxHORIZONTAL, this, wxString::FromUTF8("Размер файлов:"));
  sizes->Add(floppy, 0, wxALL, 4);
  sizes->Add(cd, 0, wxALL, 4);
  sizes->Add(unlimited, 0, wxALL, 4);
  auto* buttons = new wxStdDialogButtonSizer();
  ok = new wxButton(this, wxID_OK, wxString::FromUTF8("ОК"));
  ok->SetDefault();
  buttons->AddButton(ok);
  buttons->AddButton(new wxButton(this, wxID_CANCEL, wxString::FromUTF8("Отмена")));
  buttons->Realize();
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(folderRow, 0, wxEXPAND | wxALL, 8);
  column->Add(kind, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  column->Add(dates, 0, wxEXPAND | wxALL, 8);
  column->Add(listRow, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  column->Add(indexes, 0, wxALL, 8);
  column->Add(sizes, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  column->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8("Комментарии :")), 0,
              wxLEFT | wxRIGHT | wxTOP, 8);
  column->Add(comment, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  column->Add(receive, 0, wxLEFT | wxRIGHT | wxTOP, 8);
  column->Add(targets, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 8);
  column->Add(buttons, 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(column);
  // Wide enough for the caption with the module's name.
  SetSize(GetSize().x < 600 ? 600 : GetSize().x, GetSize().y);

  // The default date: the data source's time.
  vDateTime day;
  // The tests run left to right, so getServerTime is not called on a missing source. No source, a
  // failed call or an unset time all fall back to this machine's clock.
  if (!module.getDataSource() || !module.getDataSource()->getServerTime(day) || !day.isSet())
    day.setNow();
  // Both ends get the same day, so the default range covers a single date.
  from->setText(day.formatDate().c_str());
  to->setText(day.formatDate().c_str());
  // SetValue sends no event, so the handlers do not react to these defaults; the applyEnabling
  // call further down brings the controls into line with them.
  unlimited->SetValue(true);
  ordinary->SetValue(true);
  range->SetValue(true);
  indexes->SetValue(true);
  // Every module of another data source with this module's id.
  if (vDataSourceList* sources = vDataSources())
    for (int32_t i = 0; i < sources->getCount(); ++i) {
      vDataSource* source = sources->source(i);
      vInfoModule* other = source ? source->findModule(int32_t(module.getId())) : nullptr;
      // The module's own source is in the list too and can return this very module, so it is
      // skipped by pointer.
      if (!other || other == &module) continue;
      // Kept in step with the lines of the choice: target() uses the selected line number as an
      // index here, so both must be appended together and the choice must stay unsorted.
      targetModules.push_back(other);
      vString line(other->getName());
      line.append(" (");
      line.append(source->getName());
      line.append(")");
      targets->Append(vWxFromCp(line));
    }
  if (!targetModules.empty()) targets->SetSelection(0);
  // The receive box starts cleared, so the choice starts disabled; the box itself can be ticked
  // only if some target was found.
  targets->Disable();
  receive->Enable(!targetModules.empty());
  applyEnabling();

  folderButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { BrowseFolderIntoEdit(folder); });
  // wx sends the event for the button that becomes selected, not for the one that loses its mark,
  // so both buttons need the handler.
  for (wxWindow* w : {static_cast<wxWindow*>(ordinary), static_cast<wxWindow*>(whole)})
    w->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { applyEnabling(); });
  range->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { applyEnabling(); });
  listCheck->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { applyEnabling(); });
  listBrowse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { browseList(); });
  // validateTarget may have disabled OK for a target without rights. Clearing the box makes the
  // target irrelevant, so OK has to be enabled again here.
  receive->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    targets->Enable(receive->IsChecked());
    if (receive->IsChecked())
      validateTarget();
    else
      ok->Enable();
  });
  targets->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { validateTarget(); });
  // The event is not skipped, so wxDialog's own OK handling, which would close the dialog, does
  // not run. After a failed queue() the dialog stays open with its fields intact.
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (queue()) EndModal(wxID_OK);
  });
  CentreOnParent();
}

// Range, list and indexes belong to the ordinary shipment. Boxes are disabled but not cleared, so
// switching to the whole module and back restores the earlier choice.
void CShipUpdateDlg::applyEnabling() {
  const bool plain = ordinary->GetValue();
  range->Enable(plain);
  listCheck->Enable(plain);
  indexes->Enable(plain);
  // The date fields need both conditions: with the range box ticked but the whole module chosen
  // they are still disabled.
  const bool dated = plain && range->IsChecked();
  for (wxWindow* w : {static_cast<wxWindow*>(from), static_cast<wxWindow*>(to),
                      static_cast<wxWindow*>(fromButton), static_cast<wxWindow*>(toButton)})
    w->Enable(dated);
  const bool listed = plain && listCheck->IsChecked();
  listFile->Enable(listed);
  listBrowse->Enable(listed);
}

// GetSelection gives -1 when nothing is selected; that and an index past the vector both give
// null, which callers must test.
vInfoModule* CShipUpdateDlg::target() const {
  const int at = targets->GetSelection();
  return at >= 0 && size_t(at) < targetModules.size() ? targetModules[size_t(at)] : nullptr;
}

// Switches OK by the right to administer the selected target. Without a target it returns early
// and leaves OK in its present state. It is called when the receive box is ticked and on each new
// choice, so a change to a permitted module enables OK again.
void CShipUpdateDlg::validateTarget() {
  vInfoModule* t = target();
  if (!t) return;
  if (t->canAdmin()) {
    ok->Enable();
    return;
  }
  ok->Disable();
  vString title;
  t->getTitle(title);
  vString text;
  text.format(cp("Нет прав для приема пополнения в модуль %s").c_str(), title.c_str());
  vAskWindowBox(this, text.c_str(), vMbIconInformation);
}

void CShipUpdateDlg::browseList() {
  wxFileDialog dialog(this, wxString::FromUTF8("Файл списка"), wxEmptyString, wxEmptyString,
                      wxString::FromUTF8("Файлы Списков документов (*VDQ)|*.vdq;*.VDQ|Файлы "
                                         "состояния модуля (*B.SUM)|*b.sum;*B.SUM;*b.SUM;*B.sum"),
                      wxFD_OPEN);
  if (dialog.ShowModal() != wxID_OK) return;
  // The path is entered before the file is checked, so it stays in the field even if a message
  // follows. The checks below inform the user but do not undo the choice.
  listFile->SetValue(dialog.GetPath());
  const vString path = vWxToCp(dialog.GetPath());
  if (!isDocumentList(path.c_str())) return;
  // The id goes in as this module's and is compared again after loading: a different value then
  // means that the list belongs to another module.
  int32_t id = int32_t(module.getId());
  vLongSet numbers;
  if (!loadDocSetFile(vDiskPath(path).c_str(), id, numbers)) {
    vString error;
    numbers.getErrorText(error);
    vAskWindowBox(this, error.c_str(), vMbIconError);
  } else if (id != int32_t(module.getId())) {
    vString text;
    text.format(cp("Файл %s не является списком документов модуля %s.").c_str(), path.c_str(),
                module.getQuotedName().c_str());
    vAskWindowBox(this, text.c_str(), vMbIconInformation);
  }
}

// Returns false at the first failed check, before a job has been added, so a refused order leaves
// the queue unchanged.
bool CShipUpdateDlg::queue() {
  vShipOrder o;
  o.wholeModule = whole->GetValue();
  // The size buttons form one group, so the test order does not matter; with neither CD nor floppy
  // marked the volumes are unlimited.
  const vShipVolumes volumes = cd->GetValue() ? svCd : floppy->GetValue() ? svFloppy : svUnlimited;
  vString list = vDiskPath(vWxToCp(listFile->GetValue()));
  // From here on the list is used according to sfListFile in the resulting flags, not according to
  // the check box.
  o.flags = vShipFlags(o.wholeModule, volumes, range->IsChecked(), listCheck->IsChecked(), list,
                       indexes->IsChecked());
  // Trailing slashes are cut so that the comparison with the box folder sees one form:
  // "/srv/box/TO/" becomes "/srv/box/TO". A lone "/" is kept, as the loop stops at one character.
  std::string dir = vDiskPath(vWxToCp(folder->GetValue())).c_str();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  o.folder = dir.c_str();
  const vString box = dbsGetBoxPath();
  if (!vExportNameOf(o.folder, box, o.exportName)) {
    // The service writes packages only into its box folder.
    vString text;
    text.format(
        cp("Отгрузка возможна только в папку обмена %s или в папку, лежащую прямо в ней.").c_str(),
        vDiskPath(box).c_str());
    vAskWindowBox(this, text.c_str(), vMbIconError);
    return false;
  }
  vDateTime shipDate;
  // Declared outside the branch because o.documents points to it and the order is still read after
  // the branch ends.
  vLongSet documents;
  if (!o.wholeModule) {
    // Both dates must parse even when the range box is cleared, because the second one also
    // supplies the month and day for the package names.
    if (!o.from.parseDate(from->text().c_str()) || !o.from.isSet() ||
        !o.to.parseDate(to->text().c_str()) || !o.to.isSet()) {
      vAskWindowBox(this, vAdminString(228).c_str(), vMbIconError);
      return false;
    }
    // Equal dates pass, giving a range of one day; only an end before the start is refused.
    if (o.to < o.from) {
      vAskWindowBox(this, vAdminString(284).c_str(), vMbIconError);
      return false;
    }
    shipDate = o.to;
    // Only a .vdl or .vdq file is read here. Another kind, such as a module state file, goes on by
    // its path alone and leaves the document set empty.
    if (o.flags & sfListFile) {
      o.listPath = list;
      if (isDocumentList(list.c_str())) {
        int32_t id = int32_t(module.getId());
        if (!loadDocSetFile(list.c_str(), id, documents)) {
          vString error;
          documents.getErrorText(error);
          vAskWindowBox(this, error.c_str(), vMbIconError);
          return false;
        }
      }
    }
    o.documents = &documents;
  } else {
    // The whole module has no date range, so the current date stands in for the names and is also
    // handed over as text.
    shipDate.setNow();
    o.dateText = shipDate.formatDate();
  }
  // Fills o.package and o.mask. Only the month and day are passed: a range ending on 5 March gives
  // 3 and 5, and the year plays no part.
  vShipNames(o.folder, module.getDescriptionPath(), shipDate.month(), shipDate.day(), o.package,
             o.mask);
  o.comment = vWxToCp(comment->GetValue());
  o.runAfter = runAfter;
  o.shippedName = module.getQuotedName();
  // A module without a data source gets type 0 and an empty name.
  o.shippedSource = {vSourceId(module.getDataSource()),
                     module.getDataSource() ? module.getDataSource()->getType() : 0,
                     sourceName(module.getDataSource())};
  // The order's target is filled in only when receiving is asked for and a line is selected;
  // otherwise these fields keep their defaults.
  if (receive->IsChecked()) {
    if (vInfoModule* t = target()) {
      o.target = t;
      o.targetLocal = t->isLocal();
      t->getTitle(o.targetTitle);
      o.targetSourceName = sourceName(t->getDataSource());
    }
  }
  // Jobs enter the queue in the order vMakeShipJobs returns them; the move hands them over to the
  // queue.
  for (auto& job : vMakeShipJobs(&module, o)) sheet.queue().add(std::move(job));
  return true;
}

// ---------------------------------------------------------------- the page

CShipPage::CShipPage(CModuleAdminSheet& sheet)
    : CAdminPage(sheet, apShipping, wxString::FromUTF8("Отгрузка"), prShip) {
  SetName("shipPage");
  auto* frameBox =
      new wxStaticBoxSizer(wxVERTICAL, this, wxString::FromUTF8("Отгрузка обновлений"));
  frameBox->Add(new wxStaticText(frameBox->GetStaticBox(), wxID_ANY,
                                 wxString::FromUTF8("Выберите модуль и нажмите кнопку добавления "
                                                    "в очередь: откроется окно параметров "
                                                    "отгрузки.")),
                0, wxALL, 6);
  body()->Add(frameBox, 1, wxEXPAND);
  // Sets the first state of the queue button, as no module change has been reported yet.
  onModuleChanged();
}

// The queue button may be absent, hence the test; without a selected module there is nothing to
// open the dialog for, so it is disabled.
void CShipPage::onModuleChanged() {
  updateRunAfter();
  if (queueButton()) queueButton()->Enable(selectedModule() != nullptr);
}

// The dialog adds its jobs to the sheet's queue itself while it is open, so neither its result nor
// a job count is passed on: the return value is 0 after OK as well as after Cancel.
int32_t CShipPage::queueJobs() {
  vInfoModule* module = selectedModule();
  if (!module) return 0;
  CShipUpdateDlg dialog(*module, sheet, runAfter(), this);
  dialog.ShowModal();
  return 0;
}
