/*
 * Shows the update packages that one data source offers for the modules of another and queues
 * their reception. Choosing either side starts a chain: requestLastKeys asks the target for its
 * modules' dates, onNotify stores them and then asks the source for its packages, and fillTree and
 * showPackages build the tree with newer packages preselected. The views vector is the shared
 * state: tree rows hold indexes into it, the check boxes mirror its selected flags, and queueJobs
 * reads it. In automatic mode the same chain ends by queuing and starting the jobs without the
 * user.
 */
#include "admin/vwxupdatepage.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dataview.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/treelist.h>

#include "admin/vadminexecutor.h"
#include "admin/vadminprogramports.h"
#include "admin/vpagejobs.h"
#include "admin/vwxadminsheet.h"
#include "admin/vwxlockwait.h"
#include "connect/vconnglobals.h"
#include "connect/vdatasource.h"
#include "connect/vdatasourcelist.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "foundation/vcodepage.h"
#include "foundation/vlogger.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "protocol/vsprotocol.h"
#include "service/vsupdatepackage.h"
#include "shell/vappsettings.h"
#include "shell/vmessagebox.h"
#include "shell/vwxboxowner.h"
#include "shell/vwxconnutil.h"
#include "shell/vwximagebutton.h"
#include "shell/vwxmainframe.h"
#include "shell/vworkfolder.h"
#include "storage/vsmodulebase.h"

namespace {

// True for FTP and folder sources, which the page treats apart from servers and local bases: their
// modules need not be in the active list. Null gives false, so callers may pass an unset side.
bool isUpdateSource(const vDataSource* s) {
  return s && (s->getType() == dsFtpSource || s->getType() == dsFolderSource);
}

// A row's data: a package's index, or a module.
struct RowData : wxClientData {
  // A package of -1 marks a module's row; otherwise it is an index into views. The tree owns these
  // objects and deletes them with their rows.
  RowData(int32_t i, vInfoModule* m) : package(i), module(m) {}
  int32_t package;
  vInfoModule* module;
};

// Accepts the source's name or its host, in either case. An empty name matches nothing, otherwise
// an unset profile entry could pick a source whose host is empty.
bool named(const vDataSource* s, const vString& name) {
  return !name.isEmpty() && (s->getName().compareNoCase(name.c_str()) == 0 ||
                             s->getHost().compareNoCase(name.c_str()) == 0);
}

// Null gives a default reference, so a route can be built with one side not chosen.
vSourceRef refOf(vDataSource* s) {
  return s ? vSourceRef{vSourceId(s), s->getType(), s->getName()} : vSourceRef{};
}

} // namespace

CUpdatePage::CUpdatePage(CModuleAdminSheet& sheet)
    : CAdminPage(sheet, apUpdate, wxString::FromUTF8("Обновление"), 0),
      list(std::make_unique<vsUpdatePackageList>()) {
  SetName("updatePage");
  hideModuleBox();
  auto* frameBox = new wxStaticBoxSizer(wxVERTICAL, this, wxString::FromUTF8("Пакеты обновлений"));
  wxWindow* box = frameBox->GetStaticBox();
  sourceBox = new wxChoice(box, 1320, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                           wxDefaultValidator, "source");
  targetBox = new wxChoice(box, 1321, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                           wxDefaultValidator, "target");
  auto* grid = new wxFlexGridSizer(2, 6, 6);
  grid->AddGrowableCol(1, 1);
  grid->Add(new wxStaticText(box, wxID_ANY, wxString::FromUTF8("Источник данных:")), 0,
            wxALIGN_CENTER_VERTICAL);
  grid->Add(sourceBox, 1, wxEXPAND);
  grid->Add(new wxStaticText(box, wxID_ANY, wxString::FromUTF8("Приемник данных:")), 0,
            wxALIGN_CENTER_VERTICAL);
  grid->Add(targetBox, 1, wxEXPAND);
  packageTree = new wxTreeListCtrl(box, 1137, wxDefaultPosition, wxSize(480, 160),
                                   wxTL_SINGLE | wxTL_CHECKBOX | wxTL_3STATE, "packages");
  packageTree->SetMinSize(wxSize(480, 160));
  // The name takes two thirds of the width, the comment the rest less 8
  // pixels: no horizontal scroll bar.
  packageTree->AppendColumn(wxString::FromUTF8("Наименование"), 320);
  packageTree->AppendColumn(wxString::FromUTF8("Комментарий"), 152);
  packageTree->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    // Without Skip the control's own size handling would not run and its inner view would keep the
    // old size.
    event.Skip();
    const int width = event.GetSize().x;
    // A width of 480 gives 320 and 152, the starting widths. Very small widths, as can occur
    // during layout, are ignored: at 24 the second column would come out as 0.
    if (width > 60) {
      packageTree->SetColumnWidth(0, width * 2 / 3);
      packageTree->SetColumnWidth(1, width / 3 - 8);
    }
  });
  deleteAfter = new wxCheckBox(
      box, 1335, wxString::FromUTF8("Удалить файлы обновления после успешного приема"),
      wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "deleteAfter");
  frameBox->Add(grid, 0, wxEXPAND | wxALL, 6);
  frameBox->Add(packageTree, 1, wxEXPAND | wxLEFT | wxRIGHT, 6);
  frameBox->Add(deleteAfter, 0, wxALL, 6);
  body()->Add(frameBox, 1, wxEXPAND);

  packageTree->Bind(wxEVT_TREELIST_ITEM_CHECKED, &CUpdatePage::onChecked, this);
  // Rows cannot be collapsed.
  packageTree->GetDataView()->Bind(wxEVT_DATAVIEW_ITEM_COLLAPSING,
                                   [](wxDataViewEvent& event) { event.Veto(); });
  sourceBox->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
    const int at = sourceBox->GetSelection();
    if (at >= 0) chooseSource(sources[size_t(at)]);
  });
  targetBox->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
    const int at = targetBox->GetSelection();
    if (at >= 0) chooseTarget(targets[size_t(at)]);
  });
  // Must be set before the two calls below: fillSources then picks by the profile's names, and
  // requestLastKeys ends the run if one of them was not found.
  autoRun = IsUpdateMode();
  fillSources();
  requestLastKeys();
}

CUpdatePage::~CUpdatePage() {
  // Pending requests name this page as their receiver, so they have to be cancelled before it is
  // gone or an answer would reach a destroyed object.
  cancelWindowRequests(this);
  if (vDataSourceList* all = vDataSources()) all->idleAll();
}

// The module is ignored, since the page works with data sources; a change is just the occasion to
// rebuild the lists and ask again.
void CUpdatePage::setModule(vInfoModule*) {
  fillSources();
  requestLastKeys();
}

bool CUpdatePage::toUpdateSource() const {
  return isUpdateSource(to);
}

// The queue button also needs a target, so passing true does not enable it while none is chosen.
void CUpdatePage::enableControls(bool on) {
  sourceBox->Enable(on);
  targetBox->Enable(on);
  if (queueButton()) queueButton()->Enable(on && to);
}

// Rebuilds both choices from the connected data sources, then restores the former selection, or in
// automatic mode picks the sources named in the settings.
void CUpdatePage::fillSources() {
  sourceBox->Clear();
  targetBox->Clear();
  sources.clear();
  targets.clear();
  // The old pointers are only compared with the new entries and not followed, so a source that has
  // since gone away simply finds no match.
  vDataSource* keepFrom = from;
  vDataSource* keepTo = to;
  from = to = nullptr;
  vString wantSource, wantTarget;
  if (autoRun && CMainFrame::instance()) {
    wantSource = CMainFrame::instance()->settings().autoUpdateSource;
    wantTarget = CMainFrame::instance()->settings().autoUpdateTarget;
  }
  vDataSourceList* all = vDataSources();
  vInfoModuleList& active = vActiveModules();
  for (int32_t i = 0; all && i < all->getCount(); ++i) {
    vDataSource* s = all->source(i);
    if (!s->isConnected()) continue;
    // FTP and folder sources serve on both sides, a local base at least as a source. Other roles
    // depend on the modules, examined below.
    bool asSource = s->isLocalBase() || isUpdateSource(s);
    bool asTarget = isUpdateSource(s);
    // Stops as soon as both roles are settled. An active module makes its data source a source,
    // and also a target if the user may administer it.
    for (int32_t k = 0; !isUpdateSource(s) && k < s->getCount() && !(asSource && asTarget); ++k) {
      vInfoModule* m = s->module(k);
      if (active.contains(m)) {
        asSource = true;
        if (m->canAdmin()) asTarget = true;
      } else if (active.findById(int32_t(m->getId()))) {
        // The source holds a module whose id is active from elsewhere: if module 7 is active on
        // server A, server B with its own module 7 can supply updates but is not thereby a target.
        asSource = true;
      }
    }
    if (asTarget) {
      targets.push_back(s);
      targetBox->Append(vWxFromCp(s->getName()));
    }
    if (asSource) {
      sources.push_back(s);
      sourceBox->Append(vWxFromCp(s->getName()));
    }
  }
  // By hand, the earlier choice is kept if still listed, else the first entry is taken. In
  // automatic mode only a name match counts and a miss gives null, so an unattended run does not
  // fall back to some other source.
  auto pick = [](const std::vector<vDataSource*>& list, vDataSource* keep, const vString& want,
                 bool automatic) -> vDataSource* {
    for (vDataSource* s : list)
      if (automatic ? named(s, want) : s == keep) return s;
    return automatic || list.empty() ? nullptr : list.front();
  };
  from = pick(sources, keepFrom, wantSource, autoRun);
  to = pick(targets, keepTo, wantTarget, autoRun);
  for (size_t i = 0; i < sources.size(); ++i)
    if (sources[i] == from) sourceBox->SetSelection(int(i));
  for (size_t i = 0; i < targets.size(); ++i)
    if (targets[i] == to) targetBox->SetSelection(int(i));
}

namespace {

// Selects the data source in its box, adding it when the box lacks it.
void showChosen(wxChoice* box, std::vector<vDataSource*>& list, vDataSource* chosen) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == chosen) {
      box->SetSelection(int(i));
      return;
    }
  // A null choice leaves the box alone. A new entry goes into the vector and the box together,
  // because the selection handlers use the box's line number as an index into the vector.
  if (!chosen) return;
  list.push_back(chosen);
  box->SetSelection(box->Append(vWxFromCp(chosen->getName())));
}

} // namespace

// The packages depend on both sides, so a new source restarts the whole chain from the dates.
bool CUpdatePage::chooseSource(vDataSource* s) {
  from = s;
  showChosen(sourceBox, sources, s);
  requestLastKeys();
  return true;
}

bool CUpdatePage::chooseTarget(vDataSource* t) {
  to = t;
  showChosen(targetBox, targets, t);
  requestLastKeys();
  return true;
}

// The modules that get a row. They come from the target, except when it is an FTP or folder source
// with no modules yet: then the source's modules are shown. With neither side there are none.
std::vector<vInfoModule*> CUpdatePage::treeModules() {
  std::vector<vInfoModule*> out;
  vDataSource* owner = to && !(toUpdateSource() && to->getCount() == 0) ? to : from;
  if (!owner) return out;
  // For an FTP or folder source each module counts; elsewhere it must be in the active list and
  // open to the user's administration.
  const bool every = isUpdateSource(owner);
  for (int32_t i = 0; i < owner->getCount(); ++i) {
    vInfoModule* m = owner->module(i);
    if (every || (m->isInActiveList() && m->canAdmin())) out.push_back(m);
  }
  return out;
}

// The receiving module for an id: looked up in the target itself if that is an FTP or folder
// source, else among the active modules. May give null.
vInfoModule* CUpdatePage::moduleOf(int32_t id) {
  if (toUpdateSource()) return to->findModule(id);
  return vActiveModules().findById(id);
}

// Starts the chain. The tree is emptied before views because its rows index into it, and earlier
// requests are cancelled so that late answers for the former pair of sources do not mix with the
// new ones.
void CUpdatePage::requestLastKeys() {
  packageTree->DeleteAllItems();
  views.clear();
  enableControls(false);
  cancelWindowRequests(this);
  std::vector<vInfoModule*> modules = treeModules();
  if (autoRun && (!from || !to)) {
    // Unattended, a source or target the profile names is not there.
    autoRun = false;
    vLog(vToCp1251("Не найден источник или приемник данных автоматического приема обновления.")
             .c_str(),
         0);
    sheet.ports().quit(1);
    return;
  }
  if (!to) {
    // No request is sent, so no answer will come to unlock the page; the boxes are enabled here,
    // as far as they have entries, to let the user choose.
    idle = true;
    // Without a target there is nothing to receive into.
    sourceBox->Enable(!sources.empty());
    targetBox->Enable(!targets.empty());
    return;
  }
  auto* record = new vPrmList;
  for (vInfoModule* m : modules) record->add(new vPrm(int32_t(m->getId())));
  idle = false;
  // If the request cannot be sent, onNotify will not be called for it, so the controls have to be
  // unlocked at once.
  if (!to->sendRequest(RQ_GETMODULELASTKEYS, 0, record, this, 0)) {
    idle = true;
    enableControls(true);
  }
}

// Called with an item for a piece of the answer and with null at its end. The end of the dates
// request sends the packages request, and the end of that one fills the tree.
void CUpdatePage::onNotify(uint32_t code, const void* value) {
  const vPrm* item = static_cast<const vPrm*>(value);
  if (code == uint32_t(RQ_GETMODULELASTKEYS)) {
    if (item) {
      if (item->getType() != vPrm::typeBinary || !item->getData()) return;
      vPrmList pairs;
      // The bytes are copied into a memory stream so that the list can parse itself from it; the
      // seek back to 0 is needed because writing leaves the position at the end.
      vMemStream in(uint32_t(item->getSize()) + 16, 16);
      in.writeBlock(item->getData(), uint32_t(item->getSize()));
      in.seek(0);
      if (!pairs.get(&in)) return;
      // The values come as pairs of module id and seconds. The bound i + 1 drops an unpaired last
      // value: five values give two pairs.
      for (int32_t i = 0; i + 1 < pairs.getCount(); i += 2) {
        vInfoModule* m = toUpdateSource() ? to->findModule(pairs.getInt(i))
                                          : vActiveModules().findById(pairs.getInt(i));
        // Unless the target is an FTP or folder source, the module found by id must belong to it,
        // or the date would be set on a module of the same id on another server.
        if (!m || !(toUpdateSource() || (m->getDataSource() == to && m->isInActiveList())))
          continue;
        vDateTime date;
        date.setSeconds(uint32_t(pairs.getInt(i + 1)));
        m->setDate(date);
      }
      return;
    }
    // Without a source there are no packages to ask for, so the chain ends here with the controls
    // unlocked and the tree empty.
    if (!from || !to) {
      idle = true;
      enableControls(true);
      return;
    }
    auto* record = new vPrmList;
    // The first number tells whether the two sides differ: 0 when source and target are the same,
    // 1 otherwise. The module ids follow it.
    record->add(new vPrm(int32_t(from == to ? 0 : 1)));
    for (vInfoModule* m : treeModules()) record->add(new vPrm(int32_t(m->getId())));
    // Replaced before sending, so that if the request fails fillTree shows the modules without
    // packages instead of the former list.
    list = std::make_unique<vsUpdatePackageList>();
    if (!from->sendRequest(RQ_GETUPDATEFILES, 0, record, this, 0)) {
      idle = true;
      fillTree();
    }
    return;
  }
  if (code != uint32_t(RQ_GETUPDATEFILES)) return;
  if (item) {
    if (item->getType() != vPrm::typeBinary || !item->getData()) return;
    vMemStream in(uint32_t(item->getSize()) + 16, 16);
    in.writeBlock(item->getData(), uint32_t(item->getSize()));
    in.seek(0);
    list = std::make_unique<vsUpdatePackageList>();
    list->get(&in);
    // Drops packages for modules that the target lacks or the user may not administer. It runs
    // from the end because a removal shifts the later entries: after removing 2, the old 3 moves
    // to 2 and has already been checked.
    if (!toUpdateSource())
      for (int32_t i = list->getCount() - 1; i >= 0; --i) {
        vInfoModule* m = vActiveModules().findById(list->package(i)->getDescriptor()->moduleId);
        if (!m || m->getDataSource() != to || !m->canAdmin()) list->removeAndDeleteAt(i);
      }
    return;
  }
  idle = true;
  fillTree();
}

// Copies what the page needs from the received packages into plain views, so the tree and the job
// building do not go back to the package objects.
void CUpdatePage::fillTree() {
  std::vector<vPackageView> read;
  for (int32_t i = 0; list && i < list->getCount(); ++i) {
    vsUpdatePackage* p = list->package(i);
    vsUpdateDescriptor* d = p->getDescriptor();
    vPackageView v;
    v.moduleId = d->moduleId;
    v.upTime = d->upTime.getSeconds();
    v.endTime = d->endTime.getSeconds();
    v.size = p->getSize();
    v.replacement = p->isReplacement();
    v.title = p->getTitle();
    v.note = p->getNote();
    std::string path = vDiskPath(p->getPath()).c_str();
    // Keeps the part after the last slash: "/in/a.pkg" gives "a.pkg", and a path without a slash
    // is taken whole.
    const size_t sep = path.rfind('/');
    v.file = (sep == std::string::npos ? path : path.substr(sep + 1)).c_str();
    vPrmList files;
    p->getFiles(files);
    for (int32_t k = 0; k < files.getCount(); ++k) v.files.push_back(vString(files.getText(k)));
    read.push_back(v);
  }
  showPackages(std::move(read));
}

// Takes over the views, preselects packages by module and builds two levels of rows. Without a
// target it stops after clearing the tree. The group pointers lead into views, so the vector must
// not grow while the rows are built.
void CUpdatePage::showPackages(std::vector<vPackageView> packages) {
  packageTree->DeleteAllItems();
  views = std::move(packages);
  enableControls(true);
  if (!to) return;
  const bool blocked = vReplacementBlocked(from ? from->getType() : 0, to->getType());
  for (vInfoModule* m : treeModules()) {
    // A module whose state is not known takes every package as newer.
    const uint32_t date = m->getDate().isSet() ? m->getDate().getSeconds() : 0;
    std::vector<vPackageView*> group;
    std::vector<size_t> indexes;
    for (size_t i = 0; i < views.size(); ++i)
      if (views[i].moduleId == int32_t(m->getId())) {
        views[i].selected = vPreselected(views[i], date, blocked);
        group.push_back(&views[i]);
        indexes.push_back(i);
      }
    // Works on the module's packages as a group through pointers, so it must run before the rows
    // are added: they take their check marks from the selected flags.
    vFixSelection(group);
    const wxTreeListItem row = packageTree->AppendItem(
        packageTree->GetRootItem(), vWxFromCp(m->getName()), -1, -1, new RowData(-1, m));
    packageTree->SetItemText(row, 1, vWxFromCp(m->getDate().formatDate()));
    for (size_t i : indexes) {
      // The row stores the index in views, not the position within its module; onChecked and
      // showModuleInfo rely on that.
      const wxTreeListItem child = packageTree->AppendItem(row, vWxFromCp(views[i].title), -1, -1,
                                                           new RowData(int32_t(i), m));
      packageTree->SetItemText(child, 1, vWxFromCp(views[i].note));
      packageTree->CheckItem(child, views[i].selected ? wxCHK_CHECKED : wxCHK_UNCHECKED);
    }
    // The module's box shows whether all, some or none of its packages go.
    const wxTreeListItem first = packageTree->GetFirstChild(row);
    // A module without packages has no child to start from and keeps its plain box.
    if (first.IsOk()) packageTree->UpdateItemParentStateRecursively(first);
    packageTree->Expand(row);
  }
  // The flag is cleared first, so the automatic start happens once even if the tree is filled
  // again. The delete box must be set before queueJobs, which reads it into the route.
  if (autoRun) {
    autoRun = false;
    if (CMainFrame* frame = CMainFrame::instance())
      if (frame->settings().autoUpdateFlags & 0x20) deleteAfter->SetValue(true);
    queueJobs();
    sheet.startJobs();
    // Nothing queued: the run ends at once with its code.
    if (sheet.queue().isEmpty()) sheet.executor().executeJobs(0);
  }
}

// Flips the selection in views and leaves the box to the caller. Returns false for an index out of
// range or a refused package; a blocked replacement can still be deselected, as the test applies
// only when selecting.
bool CUpdatePage::togglePackage(size_t index) {
  if (index >= views.size()) return false;
  vPackageView& p = views[index];
  if (!p.selected && p.replacement &&
      vReplacementBlocked(from ? from->getType() : 0, to ? to->getType() : 0)) {
    vAskWindowBox(this,
                  vToCp1251("Прием пополнений в виде замены модуля с локального источника "
                            "данных на удаленный сервер программой не поддерживается.")
                      .c_str(),
                  vMbIconError);
    return false;
  }
  p.selected = !p.selected;
  return true;
}

void CUpdatePage::onChecked(wxTreeListEvent& event) {
  const wxTreeListItem row = event.GetItem();
  auto* data = static_cast<RowData*>(packageTree->GetItemData(row));
  if (!data || data->package < 0) {
    // A module's row has no box of its own to switch.
    packageTree->CheckItem(row, event.GetOldCheckedState());
    return;
  }
  togglePackage(size_t(data->package));
  // The control has already switched the box by now, so it is set again from views: after a
  // refused toggle this takes the mark back. The module's box is then recomputed from its
  // packages.
  packageTree->CheckItem(row,
                         views[size_t(data->package)].selected ? wxCHK_CHECKED : wxCHK_UNCHECKED);
  packageTree->UpdateItemParentStateRecursively(row);
}

// What is shown depends on the row: a package gives its note, a local module the dialog of its
// users, and a module of another data source the view of its remote process.
void CUpdatePage::showModuleInfo() {
  const wxTreeListItem row = packageTree->GetSelection();
  if (!row.IsOk()) return;
  auto* data = static_cast<RowData*>(packageTree->GetItemData(row));
  if (!data) return;
  if (data->package >= 0) {
    vAskWindowBox(this, views[size_t(data->package)].note.c_str(), vMbIconInformation);
    return;
  }
  if (!data->module) return;
  if (data->module->isLocal()) {
    CModuleLockWaitDlg users(*data->module, false, this);
    users.ShowModal();
  } else if (data->module->getDataSource()) {
    sheet.monitorRemoteProcess(data->module->getDataSource(), data->module);
  }
}

// Describes the route and hands it with the views to vMakeUpdateJobs. The result joins the addJob
// values with "or", so it is nonzero as soon as one of them is; without a target it is 0.
int32_t CUpdatePage::queueJobs() {
  if (!to) return 0;
  vUpdateRoute route;
  route.source = refOf(from);
  route.target = refOf(to);
  // The local base goes along even when it is neither the source nor the target; if there is none,
  // its reference is the default one.
  vDataSource* local = vDataSources() ? vDataSources()->findLocalBase() : nullptr;
  route.local = refOf(local);
  route.deleteAfter = deleteAfter->IsChecked();
  route.runAfter = runAfter();
  route.boxFolder = dbsGetBoxPath();
  vUpdateModules modules;
  // The callback holds this page, so modules must not be used after the page is gone; here it is a
  // local of the method.
  modules.byId = [this](int32_t id) { return moduleOf(id); };
  modules.title = [](vInfoModule* m) {
    vString t;
    if (m) m->getTitle(t);
    return t;
  };
  vInfoModuleList& active = vActiveModules();
  // Composite modules are gathered from the whole active list, not just from the target, and
  // passed along with the lookups.
  for (int32_t i = 0; i < active.getCount(); ++i)
    if (active.module(i)->isComposite()) modules.composites.push_back(active.module(i));
  int32_t queued = 0;
  for (auto& job : vMakeUpdateJobs(route, views, modules)) queued |= addJob(std::move(job));
  return queued;
}
