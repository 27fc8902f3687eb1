/*
 * Lets the user enter or change a module's folders and hot keys, tick found modules, and watch a
 * module search run. CModuleDlg works through a pointer to the caller's module pointer: mode 1
 * makes a module and stores it there, otherwise the module already there is changed. It changes
 * nothing before OnOk(), which asks its hot key questions first and can still leave the dialog
 * open. CFoundModulesDlg keeps its tree and its ticks in the order of the found modules, so the
 * row number alone links them. CModuleSearchDlg does none of the searching; a timer polls the
 * search and closes the window once it is done.
 */
#include "shell/vwxmoduledlgs.h"

#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/imaglist.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/treelist.h>

#include "connect/vdatasource.h"
#include "connect/vinfocomp.h"
#include "connect/vinfomodule.h"
#include "connect/vshellhooks.h"
#include "shell/vmessagebox.h"
#include "shell/vwxboxowner.h"
#include "storage/vsmodulebase.h"
#include "shell/vwxconnutil.h"
#include "shell/vwxmodulecombo.h"

namespace {

// The ids do work beyond naming controls: the browse handler knows the module folder's button by
// its id, and edit mode finds that button by it to disable it.
enum {
  idFolder = 1141,
  idTexts = 1142,
  idPictures = 1147,
  idSources = 1145,
  idBrowseFolder = 1143,
  idBrowseTexts = 1144,
  idBrowsePictures = 1146,
  idBrowseSources = 1242,
  idShowKey = 1360,
  idFindKey = 1361,
  idPrompt = 1174,
  idFoundTree = 1137,
  idSearchStatus = 1230,
};

} // namespace

// ------------------------------------------------------------ hot keys

uint8_t vWxVirtualKey(int k) {
  // Turns a wxWidgets key code into the Windows virtual key code a hot key word is made from; 0
  // means the key cannot be one. Letters count as capitals, so 'a' gives 0x41, and capitals and
  // digits already equal their virtual codes.
  if (k >= 'a' && k <= 'z') return uint8_t(k - 'a' + 'A');
  if ((k >= 'A' && k <= 'Z') || (k >= '0' && k <= '9')) return uint8_t(k);
  // F1 to F24 are consecutive in both numberings: F5 gives 0x70 + 4 = 0x74.
  if (k >= WXK_F1 && k <= WXK_F24) return uint8_t(0x70 + (k - WXK_F1));
  // The number pad keeps codes of its own, apart from the digit row: its 7 gives 0x67, the other
  // 0x37.
  if (k >= WXK_NUMPAD0 && k <= WXK_NUMPAD9) return uint8_t(0x60 + (k - WXK_NUMPAD0));
  switch (k) {
    case WXK_HOME:
      return 0x24;
    case WXK_END:
      return 0x23;
    case WXK_PAGEUP:
      return 0x21;
    case WXK_PAGEDOWN:
      return 0x22;
    case WXK_INSERT:
      return 0x2D;
    default:
      return 0;
  }
}

CHotKeyCtrl::CHotKeyCtrl(wxWindow* parent, wxWindowID id)
    : wxTextCtrl(parent, id, "", wxDefaultPosition, wxSize(160, -1), wxTE_PROCESS_TAB) {
  Bind(wxEVT_KEY_DOWN, &CHotKeyCtrl::onKey, this);
  // An empty handler that does not skip swallows typed characters, so the field shows only what
  // SetHotKey() writes.
  Bind(wxEVT_CHAR, [](wxKeyEvent&) {});
}

// The word and its text change together here. ChangeValue() sends no text event, and the word 0
// stands for no key.
void CHotKeyCtrl::SetHotKey(uint16_t word) {
  key = word;
  ChangeValue(vWxFromCp(vHotKeyText(word)));
}

void CHotKeyCtrl::onKey(wxKeyEvent& e) {
  const int k = e.GetKeyCode();
  // Passed on so that the keyboard can still leave the field and confirm or cancel the dialog.
  // These keys can therefore never be hot keys, even with modifiers.
  if (k == WXK_TAB || k == WXK_RETURN || k == WXK_ESCAPE) {
    e.Skip();
    return;
  }
  // With a modifier these two go on to vWxVirtualKey(), which gives 0 for them, so the key set
  // before stays.
  if ((k == WXK_BACK || k == WXK_DELETE) && !e.HasAnyModifiers()) {
    SetHotKey(0);
    return;
  }
  const uint8_t vk = vWxVirtualKey(k);
  if (!vk) return; // a modifier alone, or a key a hot key cannot take
  // No modifier is demanded: F5 alone is taken as 0x74 with mods 0.
  uint8_t mods = 0;
  if (e.ShiftDown()) mods |= vHotKeyShift;
  // The physical Ctrl key; on macOS ControlDown() would mean Command.
  if (e.RawControlDown()) mods |= vHotKeyControl;
  if (e.AltDown()) mods |= vHotKeyAlt;
  SetHotKey(vHotKeyWord(vk, mods));
}

// ------------------------------------------------------------ module

CModuleDlg::CModuleDlg(vDataSource* s, vInfoModule** module, int32_t m, wxWindow* parent,
                       vConnWindowHooks k)
    : CResizableDialog(parent, 445, "Модуль", vWxDialogProfile()),
      source(s),
      var(module),
      mode(m),
      keys(std::move(k)) {
  SetId(445);
  SetName("module");
  auto* grid = new wxFlexGridSizer(3, 6, 8);
  grid->AddGrowableCol(1);
  auto pathRow = [&](const char* label, int id, int browseId, const char* name) {
    grid->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(label)), 0,
              wxALIGN_CENTER_VERTICAL);
    auto* t = new wxTextCtrl(this, id, "", wxDefaultPosition, wxSize(320, -1));
    t->SetName(name);
    grid->Add(t, 1, wxEXPAND);
    auto* b = new wxButton(this, browseId, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    b->SetName(std::string(name) + "Browse");
    grid->Add(b);
    // Captured by value, because the handler runs long after pathRow and its arguments are gone.
    b->Bind(wxEVT_BUTTON, [this, t, browseId](wxCommandEvent&) {
      wxDirDialog choose(this, "Выберите папку", t->GetValue());
      if (choose.ShowModal() != wxID_OK) return;
      // Choosing the module's own folder fills in the other three paths as well; the other buttons
      // change only their own field.
      if (browseId == idBrowseFolder)
        FillFromModuleFolder(choose.GetPath());
      else
        t->SetValue(choose.GetPath());
    });
    return t;
  };
  folder = pathRow("Путь к модулю", idFolder, idBrowseFolder, "moduleFolder");
  texts = pathRow("Путь к текстам", idTexts, idBrowseTexts, "texts");
  pictures = pathRow("Путь к рисункам", idPictures, idBrowsePictures, "pictures");
  sources = pathRow("Путь к исходным текстам", idSources, idBrowseSources, "sources");
  // From here to the end of the constructor this name means the sizer and hides the member with
  // the window hooks.
  auto* keys = new wxFlexGridSizer(2, 6, 8);
  keys->Add(new wxStaticText(this, wxID_ANY, "Горячая клавиша для активизации:"), 0,
            wxALIGN_CENTER_VERTICAL);
  showKeyCtrl = new CHotKeyCtrl(this, idShowKey);
  showKeyCtrl->SetName("showKey");
  keys->Add(showKeyCtrl);
  keys->Add(new wxStaticText(this, wxID_ANY, "Горячая клавиша для поиска:"), 0,
            wxALIGN_CENTER_VERTICAL);
  findKeyCtrl = new CHotKeyCtrl(this, idFindKey);
  findKeyCtrl->SetName("findKey");
  keys->Add(findKeyCtrl);
  wxButton* ok = nullptr;
  auto* buttons = vWxOkCancelRow(this, &ok);
  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(grid, 0, wxEXPAND | wxALL, 10);
  all->Add(keys, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
  all->Add(buttons, 0, wxEXPAND | wxALL, 10);
  SetSizerAndFit(all);

  if (mode == 2 && *var) {
    vInfoModule& md = **var;
    folder->SetValue(vWxFromCp(md.getDescriptionPath()));
    // The description folder is fixed once the module exists: OnOk() passes on only the other
    // three paths.
    folder->SetEditable(false);
    FindWindow(idBrowseFolder)->Disable();
    texts->SetValue(vWxFromCp(md.getArchiveFolder()));
    pictures->SetValue(vWxFromCp(md.getImagesFolder()));
    sources->SetValue(vWxFromCp(md.getSourceFolder()));
    // Remembered so that OnOk() can tell a changed key from one that was merely shown.
    shownShowKey = uint16_t(md.getHotKey());
    shownFindKey = uint16_t(md.getFindHotKey());
    showKeyCtrl->SetHotKey(shownShowKey);
    findKeyCtrl->SetHotKey(shownFindKey);
  }
  // The handler does not skip, so the standard OK handling does not close the dialog; OnOk()
  // decides that.
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); });
}

void CModuleDlg::FillFromModuleFolder(const wxString& chosen) {
  // Overwrites whatever the three other fields held, including paths typed by hand.
  folder->SetValue(chosen);
  vModuleFolders f = vFillModuleFolders(vToCp1251(chosen.utf8_string()).c_str());
  texts->SetValue(vWxFromCp(f.texts));
  pictures->SetValue(vWxFromCp(f.pictures));
  sources->SetValue(vWxFromCp(f.sources));
}

void CModuleDlg::OnOk() {
  const uint16_t show = showKeyCtrl->GetHotKey(), find = findKeyCtrl->GetHotKey();
  // A key already given to a command is taken only when the user says so.
  for (auto [key, before] : {std::pair{show, shownShowKey}, std::pair{find, shownFindKey}}) {
    // A new module has had no keys, so any key set is checked. An existing one is checked only
    // where the key differs, so it is not questioned about a key it already had.
    const bool check = mode == 1 ? key != 0 : key != before;
    if (!check) continue;
    // Both keys pass this before anything is written, so any answer but Yes returns to the dialog
    // with the module untouched.
    vString question = vHotKeyConflict(key, keys);
    if (!question.isEmpty() && vAskWindowBox(this, question.c_str(), vMbYesNo) != vIdYes) return;
  }
  // Named strings, because the calls below take c_str() pointers into them.
  const vString t = vWxToCp(texts->GetValue()), p = vWxToCp(pictures->GetValue()),
                s = vWxToCp(sources->GetValue());
  vInfoModule* m = nullptr;
  if (mode == 1) {
    vString error;
    m = vMakeModule(*source, vWxToCp(folder->GetValue()).c_str(), t.c_str(), p.c_str(), s.c_str(),
                    error);
    // The dialog stays open with its entries, so the user can correct them and press OK again.
    if (!m) {
      vAskWindowBox(this, error.c_str(), vMbIconError);
      return;
    }
    *var = m;
  } else {
    m = *var;
    if (!m) return;
    // Both calls take sources, texts, pictures, while vMakeModule() above takes texts, pictures,
    // sources. All are plain strings, so the compiler would not notice a mix-up.
    m->setFolders(s.c_str(), t.c_str(), p.c_str());
    dbsSetModulePaths(int32_t(m->getId()), s.c_str(), t.c_str(), p.c_str());
  }
  // Set before the hook is called, so the hook finds the module with its new keys. The hook is
  // optional and runs only when a key changed.
  m->setHotKeys(show, find);
  if (show != shownShowKey || find != shownFindKey) {
    if (keys.moduleKeysChanged) keys.moduleKeysChanged(m, show, find);
  }
  // EndModal() is allowed only in a modal dialog. A modeless one is hidden, not destroyed, and its
  // opener can read the return code.
  if (IsModal())
    EndModal(wxID_OK);
  else {
    SetReturnCode(wxID_OK);
    Hide();
  }
}

// ------------------------------------------------------------ found modules

CFoundModulesDlg::CFoundModulesDlg(const std::vector<std::unique_ptr<vInfoModule>>& found,
                                   wxWindow* parent)
    : CResizableDialog(parent, 734, "Найдены модули", vWxDialogProfile()), ticks(found.size()) {
  SetId(734);
  SetSize(wxSize(640, 360));
  SetName("foundModules");
  auto* prompt = new wxStaticText(this, idPrompt, "Выберите модули для добавления...");
  prompt->SetName("prompt");
  list = new wxTreeListCtrl(this, idFoundTree, wxDefaultPosition, wxSize(520, 240),
                            wxTL_SINGLE | wxTL_CHECKBOX | wxTL_NO_HEADER);
  list->SetName("found");
  list->AppendColumn("", 900);
  auto* images = new wxImageList(16, 16, true, 15);
  // The tree takes ownership of the image list, so nothing here deletes it.
  list->AssignImageList(images);
  // Appended in the order of found, with no row left out, even one whose icon could not be added.
  // The row numbers in ticks depend on this.
  for (size_t i = 0; i < found.size(); ++i) {
    int image = images->Add(vWxModuleBitmap(found[i]->getIcon()));
    vString title;
    found[i]->getTitle(title);
    list->AppendItem(list->GetRootItem(), vWxFromCp(title), image, image);
  }
  ok = new wxButton(this, wxID_OK, "OK");
  ok->SetName("ok");
  ok->Disable();
  auto* cancel = new wxButton(this, wxID_CANCEL, "Отмена");
  cancel->SetName("cancel");
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  buttons->Add(ok, 0, wxBOTTOM, 6);
  buttons->Add(cancel);
  auto* body = new wxBoxSizer(wxVERTICAL);
  body->Add(prompt, 0, wxBOTTOM, 6);
  body->Add(list, 1, wxEXPAND);
  auto* all = new wxBoxSizer(wxHORIZONTAL);
  all->Add(body, 1, wxEXPAND | wxALL, 10);
  all->Add(buttons, 0, wxTOP | wxRIGHT, 10);
  SetSizer(all);
  list->Bind(wxEVT_TREELIST_ITEM_CHECKED, [this](wxTreeListEvent& e) {
    // The event names an item, not a row, so the row is counted: the third item passes two others
    // and gives 2. The control has already changed its check box, so only the tick is flipped.
    size_t row = 0;
    for (wxTreeListItem i = list->GetFirstItem(); i.IsOk() && i != e.GetItem();
         i = list->GetNextItem(i))
      ++row;
    if (row < ticks.size()) ticks.flip(row);
    ok->Enable(ticks.okEnabled());
  });
}

// Does from code what a click does. A row past the end matches no item, so no tick changes.
void CFoundModulesDlg::Flip(size_t row) {
  size_t n = 0;
  for (wxTreeListItem i = list->GetFirstItem(); i.IsOk(); i = list->GetNextItem(i), ++n) {
    if (n != row) continue;
    ticks.flip(row);
    // CheckItem() sends no checked event, so the handler above does not flip the tick back.
    list->CheckItem(i, ticks.ticked(row) ? wxCHK_CHECKED : wxCHK_UNCHECKED);
  }
  ok->Enable(ticks.okEnabled());
}

// ------------------------------------------------------------ search

CModuleSearchDlg::CModuleSearchDlg(vModuleSearch& s, wxWindow* parent)
    : wxDialog(parent, 589, "Поиск модулей..."), search(s), timer(this) {
  SetName("moduleSearch");
  // A long path loses its beginning, so the folder being searched stays readable, and the label
  // keeps its width as the text changes.
  status = new wxStaticText(this, idSearchStatus, "", wxDefaultPosition, wxSize(420, -1),
                            wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_START);
  status->SetName("status");
  auto* stop = new wxButton(this, wxID_CANCEL, "Прервать");
  stop->SetName("stop");
  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(status, 0, wxEXPAND | wxALL, 10);
  all->Add(stop, 0, wxALIGN_RIGHT | wxRIGHT | wxBOTTOM, 10);
  SetSizerAndFit(all);
  // Only asks the search to stop. The window stays until the timer sees done(), so it does not
  // close while the search is still winding down.
  stop->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { search.cancel(); });
  // The walk runs on its worker; the window looks at it a few times a second
  // and goes when it has ended.
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    status->SetLabel(vWxFromCp(search.currentFolder().c_str()));
    if (search.done()) {
      timer.Stop();
      // The result is wxID_OK even after a cancelled search; cancelled() tells the two endings
      // apart.
      if (IsModal())
        EndModal(wxID_OK);
      else
        Hide();
    }
  });
  timer.Start(100);
}

CModuleSearchDlg::~CModuleSearchDlg() {
  timer.Stop();
}

bool CModuleSearchDlg::cancelled() const {
  return search.isCancelled();
}
