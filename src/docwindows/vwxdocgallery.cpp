/*
 * Builds the dialogs that store a document's pictures and inserts in its module, and the one that
 * views, exports or replaces a single gallery picture. The two storing dialogs edit a store owned
 * by the caller: list edits go straight to its items, OK has the store fill a request record, and
 * the answers return through onNotify, where a null value ends the answer. The store then names
 * the outcome, which closes the dialog or enables OK for another attempt. Dialogs pass themselves
 * as the target of answers, so their destructors cancel what is still open.
 */
#include "docwindows/vwxdocgallery.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcbuffer.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "connect/vclient.h"
#include "connect/vconnglobals.h"
#include "connect/vinfomodule.h"
#include "docwindows/vdocinserts.h"
#include "docwindows/vgallerycore.h"
#include "docwindows/vwxgallery.h"
#include "docwindows/vwxgalleryicons.h"
#include "docwindows/vwxspelling.h"
#include "foundation/vcodepage.h"
#include "foundation/vfilestream.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "protocol/vsprotocol.h"
#include "searchcore/vdocset.h"
#include "searchforms/vfoundset.h"
#include "shell/vappsettings.h"
#include "shell/vmessagebox.h"
#include "shell/vwxboxowner.h"
#include "shell/vwxconnutil.h"
#include "shell/vwindowkinds.h"
#include "shell/vwxmainframe.h"
#include "storage/vsgalary.h"
#include "view/vobject.h"
#include "view/vpicture.h"
#include "view/vwxdraw.h"

namespace {

wxString u8(const char* text) {
  return wxString::FromUTF8(text);
}

// A format string must be in code page 1251 before titles and gallery paths, already in that code
// page, are put into it; converting the finished text would garble those parts.
std::string cp(const char* utf8) {
  return vToCp1251(utf8);
}

void showError(wxWindow* from, const char* text1251) {
  vAskWindowBox(from, text1251, vMbOk | vMbIconHand);
}

// Null when there is no main window. Callers then go on without settings: the gallery's check box
// starts checked and its state is not kept.
CAppSettings* appSettings() {
  CMainFrame* main = CMainFrame::instance();
  return main ? &main->settings() : nullptr;
}

// The list's only selected row, or -1.
long selectedRow(wxListCtrl* list) {
  // Searching from -1 includes row 0, and the list is single selection, so the first hit is the
  // answer.
  return list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
}

// The range check lets callers ask for row 0 of an empty list, which then selects nothing.
void selectRow(wxListCtrl* list, long row) {
  if (row < 0 || row >= list->GetItemCount()) return;
  list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                     wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  list->EnsureVisible(row);
}

// The list of a saving dialog: a file a row with the file icon, its name
// editable in place, one selected at a time.
wxListCtrl* fileList(wxWindow* parent, const char* name,
                     std::initializer_list<std::pair<const char*, int>> columns,
                     std::unique_ptr<wxImageList>& images) {
  // The list is made as wide as its columns plus 4: columns of 280 and 136 give 416, so the window
  // asks for 420.
  int width = 0;
  for (const auto& c : columns) width += c.second;
  auto* list = new wxListCtrl(parent, 1245, wxDefaultPosition, wxSize(width + 4, 220),
                              wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_EDIT_LABELS);
  list->SetName(name);
  for (const auto& c : columns) list->AppendColumn(u8(c.first), wxLIST_FORMAT_LEFT, c.second);
  // SetImageList does not take ownership, so the image list goes back to the caller through images
  // and must be kept while the list uses it. The file icon is its first image, index 0.
  images = std::make_unique<wxImageList>(16, 16, true, 1);
  images->Add(wxArtProvider::GetBitmap(wxART_NORMAL_FILE, wxART_LIST, wxSize(16, 16)));
  list->SetImageList(images.get(), wxIMAGE_LIST_SMALL);
  return list;
}

// "OK" and "Отмена", then, apart, the dialog's own buttons, one under the
// other.
wxBoxSizer* buttonColumn(wxDialog* dialog, wxButton*& ok, std::initializer_list<wxButton*> own) {
  // The dialog's own buttons exist before this call, so by creation order Tab would reach them
  // first; that is why OK and Cancel are moved. The gap between the groups is 15 pixels: Cancel's
  // bottom border of 5 plus the spacer of 10.
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  ok = new wxButton(dialog, wxID_OK, u8("OK"));
  auto* cancel = vDialogCancelButton(dialog, "Отмена", wxID_CANCEL);
  // The keyboard reaches OK and Отмена first, as they stand.
  if (own.size() > 0) {
    ok->MoveBeforeInTabOrder(*own.begin());
    cancel->MoveAfterInTabOrder(ok);
  }
  for (wxButton* b : {ok, cancel}) buttons->Add(b, 0, wxEXPAND | wxBOTTOM, 5);
  buttons->AddSpacer(10);
  for (wxButton* b : own) buttons->Add(b, 0, wxEXPAND | wxBOTTOM, 5);
  return buttons;
}

// "Документы" of the picture dialog: a new document list of the module over
// the documents that show the picture, opened as every document list is,
// through the main window's list kind (kind 9, an empty parameter record).
void openPictureDocuments(vInfoModule* module, vsGalaryItem* picture) {
  CMainFrame* main = CMainFrame::instance();
  // This is the default handler of the picture dialog, which may be open without a main window;
  // then nothing is opened.
  if (!main || !module || !picture) return;
  const int32_t moduleId = int32_t(module->getId());
  vFoundDocuments found;
  found.moduleId = moduleId;
  found.requestCode = 9;
  found.documents = std::make_shared<vDocSet>(moduleId, &picture->getDocuments(), -1);
  found.request = std::make_shared<vPrmList>();
  vOpenRequest request;
  request.kind = wkDocList;
  request.moduleId = uint16_t(moduleId);
  request.payload = found;
  main->kinds().open(request);
}

// A picture drawn on white, 3 pixels inside its frame; without one only
// the white.
class CPicturePreviewButton : public wxWindow {
 public:
  CPicturePreviewButton(wxWindow* parent, const wxSize& size)
      : wxWindow(parent, 1178, wxDefaultPosition, size,
                 wxBORDER_SUNKEN | wxFULL_REPAINT_ON_RESIZE) {
    SetName("picturepreview");
    // wxAutoBufferedPaintDC requires this style; it must be set before the first paint.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) { paint(); });
  }
  // The pointer is borrowed. Whoever destroys the picture must first set another or null, because
  // the next paint reads it.
  void setPicture(vPicture* p) {
    picture = p;
    Refresh();
  }

 private:
  void paint() {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    // A picture that has not been loaded yet has no bits, so the picture dialog can hand over its
    // empty picture at the start and refresh when the data arrives.
    if (!picture || !picture->getBits()) return;
    const wxSize s = GetClientSize();
    vWxDraw draw(dc);
    // A client area of 100 by 80 gives a rectangle from 3, 3 to 97, 77.
    picture->draw(&draw, vRect{3, 3, s.x - 3, s.y - 3}, false, true);
  }
  vPicture* picture = nullptr;
};

// ---------------------------------------------------------------- 743

class CInsertsSaveDlg : public wxDialog, public vAnswerTarget {
 public:
  // Module and store are not owned and must outlive the dialog. Names and choices are changed in
  // the store at once, and Cancel does not restore them here.
  CInsertsSaveDlg(wxWindow* parent, vInfoModule* module, vInsertsStore& store, bool silent)
      : wxDialog(parent, 743, u8("Сохранение вставок"), wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
        module(module),
        store(store),
        silent(silent) {
    SetName("insertssave");
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    list = fileList(this, "inserts", {{"Наименование", 280}, {"Статус", 136}}, images);
    top->Add(list, 1, wxEXPAND | wxALL, 8);
    change = new wxButton(this, 1309, u8("Изменить"));
    status = new wxButton(this, 1318, u8("Статус..."));
    wxBoxSizer* buttons = buttonColumn(this, ok, {change, status});
    top->Add(buttons, 0, wxTOP | wxRIGHT | wxBOTTOM, 8);
    SetSizerAndFit(top);
    ok->SetDefault();

    for (size_t i = 0; i < store.items().size(); ++i) {
      vAttachElement* insert = store.items()[i];
      // Rows go in in store order and the list is not sorted, so a row's number equals its item
      // data. The status button relies on this when it passes the row itself to toggle; sorting
      // the list would break that.
      const long row = list->InsertItem(long(i), vWxFromCp(insert->getTitle()), 0);
      list->SetItemData(row, long(i));
      list->SetItem(row, 1, vWxFromCp(store.choiceText(i)));
    }
    selectRow(list, 0);
    // The selection handlers are bound further down, so the buttons are brought into line with the
    // first selection by hand. With no inserts both stay disabled.
    selectionChanged();

    list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { selectionChanged(); });
    list->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { selectionChanged(); });
    list->Bind(wxEVT_LIST_END_LABEL_EDIT, [this](wxListEvent& e) { endEdit(e); });
    change->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      const long row = selectedRow(list);
      if (row >= 0) list->EditLabel(row);
    });
    status->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      const long row = selectedRow(list);
      if (row < 0) return;
      // The constructor's parameter hides the member of the same name and the lambda captures just
      // this, so the member has to be reached through this->.
      this->store.toggle(size_t(row));
      list->SetItem(row, 1, vWxFromCp(this->store.choiceText(size_t(row))));
    });
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onOk(); });
    CentreOnParent();
  }
  // The module holds this object as the answer's target, so an open request must not outlive it.
  ~CInsertsSaveDlg() override { cancelWindowRequests(this); }

  // Shown modally, or (silent) stored at once without a window: the user
  // waits with the program's windows off until the answer has ended.
  int run() {
    // Returns the wxID the dialog ended with. The silent way never shows the window: it presses OK
    // itself and spins a local event loop, without which the answer could not be delivered before
    // run returns.
    if (!silent) return ShowModal();
    wxWindowDisabler off;
    wxBusyCursor busy;
    wxGUIEventLoop loop;
    silentLoop = &loop;
    onOk();
    // onOk may finish on the spot, for example when there is nothing to store. The loop is not
    // running yet and cannot be exited, so the flag keeps it from being started and waiting for an
    // answer that will not come.
    if (!finished) loop.Run();
    silentLoop = nullptr;
    return result;
  }

  // Starts one attempt. The record is deleted here on the two paths that do not send it; after
  // request the dialog does not touch it again.
  void onOk() {
    auto* record = new vPrmList;
    vString message;
    switch (store.start(*record, message)) {
      case vInsertsStore::startNothing:
        delete record;
        finish(wxID_OK);
        return;
      case vInsertsStore::startStopped:
        delete record;
        showError(this, message.c_str());
        // Nobody could mend it in a dialog that is not seen.
        if (silent) finish(wxID_CANCEL);
        return;
      case vInsertsStore::startSend:
        break;
    }
    // OK stays disabled while an answer is awaited, so a second attempt cannot start over the
    // first. If request refuses at once no answer will follow, and the attempt is ended here.
    ok->Disable();
    if (!module->request(RQ_PUTATTACHMENTS, record, this, 0)) answerEnded();
  }

  // Called repeatedly for one request: a value is one item of the answer, whose result the store
  // notes, and null is the end.
  void onNotify(uint32_t code, const void* value) override {
    if (code != RQ_PUTATTACHMENTS) return;
    if (!value) {
      answerEnded();
      return;
    }
    vString message;
    if (store.answerItem(module->getId(), *static_cast<const vPrm*>(value), message))
      showError(this, message.c_str());
    refreshRows();
  }
  void onRequestFailed(uint32_t code, uint32_t) override {
    if (code != RQ_PUTATTACHMENTS) return;
    // The request channel tells what failed.
    store.failed();
    // The failure is noted in the store first, because end, called from answerEnded, takes no word
    // of it as an argument.
    answerEnded();
  }

 private:
  // A retry leaves the dialog open with its names and choices, and OK starts a fresh attempt
  // through onOk.
  void answerEnded() {
    switch (store.end(silent)) {
      case vInsertsStore::endStored:
        finish(wxID_OK);
        break;
      case vInsertsStore::endCancelled:
        finish(wxID_CANCEL);
        break;
      case vInsertsStore::endRetry:
        ok->Enable();
        break;
    }
  }
  // Ends the dialog however it was started: a silent run leaves its loop, a modal dialog closes.
  // EndModal is guarded because it may not be called on a dialog that is not modal; the result is
  // kept in either case.
  void finish(int answer) {
    finished = true;
    result = answer;
    if (silentLoop) {
      if (silentLoop->IsRunning()) silentLoop->Exit(answer);
    } else if (IsModal())
      EndModal(answer);
  }
  void refreshRows() {
    for (long row = 0; row < list->GetItemCount(); ++row)
      list->SetItem(row, 1, vWxFromCp(store.choiceText(size_t(list->GetItemData(row)))));
  }
  void selectionChanged() {
    const bool any = selectedRow(list) >= 0;
    change->Enable(any);
    status->Enable(any);
  }
  void endEdit(wxListEvent& e) {
    if (e.IsEditCancelled() || e.GetLabel().empty()) return;
    // The item data is the insert's index in the store, set when the row was made.
    const size_t i = size_t(list->GetItemData(e.GetIndex()));
    vAttachElement* insert = store.items()[i];
    insert->rename(vWxToCp(e.GetLabel()).c_str());
    // The row shows the name as it now is (its extension kept).
    e.Veto();
    list->SetItemText(e.GetIndex(), vWxFromCp(insert->getTitle()));
    list->SetItem(e.GetIndex(), 1, vWxFromCp(store.choiceText(i)));
  }

  vInfoModule* module;
  vInsertsStore& store;
  bool silent;
  bool finished = false;
  // Counts as cancelled until finish says otherwise.
  int result = wxID_CANCEL;
  // Points to run's local loop and is set just for the time run is waiting; finish tells a silent
  // run from a shown dialog by it.
  wxGUIEventLoop* silentLoop = nullptr;
  std::unique_ptr<wxImageList> images;
  wxListCtrl* list;
  wxButton *ok, *change, *status;
};

// ---------------------------------------------------------------- 656

// A long label in lines of at most about width characters, broken at blanks.
wxString wrapped(const wxString& text, size_t width) {
  // With width 5, "aa bb cc" gives "aa bb" (2 + 1 + 2 is not over 5), then "cc" goes to a new
  // line, as 5 + 1 + 2 is 8. A word longer than width is not cut and gets a line of its own.
  wxString out, line;
  // The null escape character turns off wxSplit's escaping; with the default, a backslash before a
  // blank would be swallowed.
  for (const wxString& word : wxSplit(text, ' ', '\0')) {
    if (!line.empty() && line.length() + 1 + word.length() > width) {
      out += line + "\n";
      line.clear();
    }
    line += line.empty() ? word : " " + word;
  }
  return out + line;
}

class CPictureStatusDlg : public wxDialog {
 public:
  // The choice is stored in the item's parent alone: a picture with a parent goes into that
  // gallery folder, one without stays an external file. Item and root are borrowed and must
  // outlive the dialog.
  CPictureStatusDlg(wxWindow* parent, const vString& moduleName, vsGalaryPicture* item,
                    vsGalaryItem* root)
      : wxDialog(parent, 656, u8("Статус рисунка")), item(item), root(root) {
    SetName("picturestatus");
    const bool hadFolder = item->getParent() != nullptr;
    // The path and the search for a picture of the same name depend on where the item sits, so an
    // item without a folder is put under the root while the text is made.
    if (!hadFolder) item->setParent(root);
    vString text;
    const vString path = item->getPath();
    if (item->findSameFile())
      text.format(cp("Рисунок с именем \"%s\" уже существует в галерее модуля %s в папке "
                     "\"%s\". Он будет заменен.")
                      .c_str(),
                  item->getTitle().c_str(), moduleName.c_str(), path.c_str());
    else
      text.format(cp("Добавить рисунок \"%s\" в галерею модуля %s  в папке \"%s\".").c_str(),
                  item->getTitle().c_str(), moduleName.c_str(), path.c_str());
    auto* top = new wxBoxSizer(wxVERTICAL);
    add = new wxRadioButton(this, 1315, wrapped(vWxFromCp(text), 64), wxDefaultPosition,
                            wxDefaultSize, wxRB_GROUP);
    keep = new wxRadioButton(
        this, 1246,
        u8("Оставить в виде внешнего файла.\nВнимание! Документ не может быть загружен в модуль."));
    top->Add(add, 0, wxALL, 12);
    top->Add(keep, 0, wxLEFT | wxRIGHT | wxBOTTOM, 12);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    auto* okButton = new wxButton(this, wxID_OK, u8("OK"));
    buttons->Add(okButton, 0, wxRIGHT, 6);
    buttons->Add(vDialogCancelButton(this, "Отмена", wxID_CANCEL));
    top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    SetSizerAndFit(top);
    (hadFolder ? add : keep)->SetValue(true);
    // Until OK the picture is where it was.
    if (!hadFolder) item->setParent(nullptr);
    okButton->SetDefault();
    okButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      // Adding keeps a folder the picture already has and falls back to the root otherwise. Cancel
      // does not come here, so it leaves the parent as it was.
      if (!add->GetValue())
        this->item->setParent(nullptr);
      else if (!this->item->getParent())
        this->item->setParent(this->root);
      EndModal(wxID_OK);
    });
    CentreOnParent();
  }

 private:
  vsGalaryPicture* item;
  vsGalaryItem* root;
  wxRadioButton *add, *keep;
};

// ---------------------------------------------------------------- 655

class CDocGalleryDlg : public wxDialog, public vAnswerTarget {
 public:
  // The dialog is complete, with an empty list, before the module's gallery is asked for; the rows
  // appear when that answer or its failure arrives. The store is borrowed and must outlive the
  // dialog.
  CDocGalleryDlg(wxWindow* parent, vInfoModule* module, vDocGalleryStore& store)
      : wxDialog(parent, 655, u8("Галерея рисунков"), wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
        module(module),
        store(store) {
    SetName("docgallery");
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* upper = new wxBoxSizer(wxHORIZONTAL);
    list = fileList(this, "pictures", {{"Наименование", 160}, {"Папка", 160}, {"Статус", 160}},
                    images);
    // Each picture shows its kind (BMP, JPEG, GIF), as the module's gallery.
    images = vMakeGalleryImages(this);
    // The assignment above has destroyed the image list made by fileList, which the list control
    // still points to, so the new one must be set before the control is used again.
    list->SetImageList(images.get(), wxIMAGE_LIST_SMALL);
    upper->Add(list, 1, wxEXPAND | wxALL, 8);
    change = new wxButton(this, 1309, u8("Изменить"));
    folder = new wxButton(this, 1170, u8("Изменить папку..."));
    status = new wxButton(this, 1318, u8("Статус..."));
    wxBoxSizer* buttons = buttonColumn(this, ok, {change, folder, status});
    upper->Add(buttons, 0, wxTOP | wxRIGHT | wxBOTTOM, 8);
    top->Add(upper, 1, wxEXPAND);
    auto* lower = new wxBoxSizer(wxHORIZONTAL);
    preview = new CPicturePreviewButton(this, wxSize(160, 120));
    lower->Add(preview, 0, wxLEFT | wxBOTTOM, 8);
    always = new wxCheckBox(this, 1446, u8("Всегда добавлять в галерею"));
    lower->Add(always, 0, wxALIGN_BOTTOM | wxALL, 8);
    top->Add(lower, 0, wxEXPAND);
    SetSizerAndFit(top);
    ok->SetDefault();
    CAppSettings* settings = appSettings();
    always->SetValue(settings ? settings->imageOpt != 0 : true);
    // The list is still empty, so this turns the row buttons off and leaves the preview white.
    selectionChanged();

    list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { selectionChanged(); });
    list->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { selectionChanged(); });
    list->Bind(wxEVT_LIST_END_LABEL_EDIT, [this](wxListEvent& e) { endEdit(e); });
    change->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      const long row = selectedRow(list);
      if (row >= 0) list->EditLabel(row);
    });
    folder->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { chooseFolder(); });
    status->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { chooseStatus(); });
    always->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { alwaysChanged(); });
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onOk(); });
    CentreOnParent();
    // Asked for last, because the answer handlers use the list, the check box and the preview.
    module->request(RQ_GETGALLERY, new vPrmList, this, 0);
  }
  ~CDocGalleryDlg() override { cancelWindowRequests(this); }

  // Serves both requests. The gallery's data goes to the store before fill, since fill places the
  // pictures under the gallery's root; the closing null fills the list just when nothing has done
  // so yet. For the storing request null means that the answer has ended.
  void onNotify(uint32_t code, const void* value) override {
    const auto* item = static_cast<const vPrm*>(value);
    if (code == RQ_GETGALLERY) {
      if (item && item->getType() == vPrm::typeBinary)
        store.received(item->getData(), uint32_t(item->getSize()));
      // A module without a gallery answers none: the pictures start one.
      if (!item && !filled)
        fill();
      else if (item)
        fill();
    } else if (code == RQ_GALLERYPICTURES) {
      if (item) {
        store.answerItem(*item);
        return;
      }
      storeEnded();
    }
  }
  // A gallery that could not be fetched does not stop the dialog: the pictures are listed against
  // the gallery the store already holds.
  void onRequestFailed(uint32_t code, uint32_t) override {
    if (code == RQ_GALLERYPICTURES) storeEnded();
    if (code == RQ_GETGALLERY && !filled) fill();
  }

 private:
  vsGalaryPicture* itemAt(long row) {
    // Passes -1, no selection, on as null, so callers can hand over selectedRow's result and test
    // the item.
    return row < 0 ? nullptr : store.pictures()[size_t(list->GetItemData(row))].item;
  }
  wxString statusText(vsGalaryPicture* item) {
    // While the box is checked the picture's own choice does not count, so the fixed word is shown
    // for it.
    if (always->GetValue()) return u8("Добавить");
    return vWxFromCp(item->getAddModeText());
  }
  wxString folderText(vsGalaryPicture* item) {
    vsGalaryItem* parent = item->getParent();
    // Both an external file and a picture in the root show an empty folder; the status column
    // tells them apart.
    if (!parent || parent == store.gallery().getRoot()) return wxString();
    return vWxFromCp(item->getPath());
  }
  void refreshRow(long row) {
    vsGalaryPicture* item = itemAt(row);
    list->SetItem(row, 1, folderText(item));
    list->SetItem(row, 2, statusText(item));
  }
  // Rebuilds the rows and the decoded pictures together, so that row i, pictures[i] and decoded[i]
  // belong to one picture. It also moves the pictures to the root, so a later call drops folders
  // chosen in the meantime.
  void fill() {
    filled = true;
    list->DeleteAllItems();
    decoded.clear();
    auto& pictures = store.pictures();
    for (size_t i = 0; i < pictures.size(); ++i) {
      vsGalaryPicture* item = pictures[i].item;
      item->setParent(store.gallery().getRoot());
      const long row =
          list->InsertItem(long(i), vWxFromCp(item->getTitle()), item->getImageIndex(0));
      list->SetItemData(row, long(i));
      list->SetItem(row, 1, wxString());
      list->SetItem(row, 2, statusText(item));
      auto picture = std::make_unique<vPicture>();
      vMemStream in(uint32_t(pictures[i].bytes.size()) + 1, 1024);
      in.writeBlock(pictures[i].bytes.data(), uint32_t(pictures[i].bytes.size()));
      // Writing has left the position at the end, and load reads from the current one.
      in.seek(0);
      if (!picture->load(&in)) picture.reset();
      // A picture that cannot be decoded is stored as null instead of being left out; otherwise
      // the previews after it would shift by one.
      decoded.push_back(std::move(picture));
    }
    selectRow(list, 0);
    // The preview still points to a picture that decoded.clear destroyed, so it must get its new
    // one before the next paint.
    selectionChanged();
  }
  void selectionChanged() {
    const long row = selectedRow(list);
    vsGalaryPicture* item = itemAt(row);
    // The size check covers a row that exists before its picture has been added to decoded; the
    // preview is then white.
    preview->setPicture(item && size_t(row) < decoded.size() ? decoded[size_t(row)].get()
                                                             : nullptr);
    change->Enable(item != nullptr);
    status->Enable(item != nullptr);
    // A folder can be chosen just for a picture that goes into the gallery, and not while the
    // check box sends them to the root.
    folder->Enable(item && item->getParent() && !always->GetValue());
  }
  void endEdit(wxListEvent& e) {
    if (e.IsEditCancelled() || e.GetLabel().empty()) return;
    vsGalaryPicture* item = itemAt(e.GetIndex());
    const vString title = vWxToCp(e.GetLabel());
    // findSameFile is given no name, so the item must carry the new title before the check.
    item->setTitle(title.c_str());
    // A picture of that name in the folder is replaced by this one.
    if (item->getParent() && item->findSameFile()) {
      vString message;
      message.format(cp("Рисунок с именем \"%s\" уже существует в папке \"%s\". ").c_str(),
                     title.c_str(), item->getPath().c_str());
      showError(this, message.c_str());
    }
    // The message above is a notice and not a question: the rename goes on after it.
    store.gallery().renameItem(item, title.c_str());
    // The veto keeps the control from storing the label itself; the text is set by hand on the
    // next line.
    e.Veto();
    list->SetItemText(e.GetIndex(), e.GetLabel());
    refreshRow(e.GetIndex());
  }
  void chooseFolder() {
    const long row = selectedRow(list);
    vsGalaryPicture* item = itemAt(row);
    if (!item) return;
    vsGalaryItem* chosen = nullptr;
    // A confirmed dialog with no folder chosen counts as a cancel, and the picture stays where it
    // is.
    if (!vChooseGalleryFolder(this, module, store.gallery(), chosen) || !chosen) return;
    item->setParent(chosen);
    refreshRow(row);
    selectionChanged();
  }
  void chooseStatus() {
    const long row = selectedRow(list);
    vsGalaryPicture* item = itemAt(row);
    if (!item) return;
    CPictureStatusDlg dialog(this, module->getQuotedName(), item, store.gallery().getRoot());
    if (dialog.ShowModal() != wxID_OK) return;
    list->SetItem(row, 1, folderText(item));
    list->SetItem(row, 2, vWxFromCp(item->getAddModeText()));
    // The status dialog may have given the picture a parent or taken it away, and the folder
    // button depends on that.
    selectionChanged();
  }
  void alwaysChanged() {
    // Checking the box gives up the folders chosen so far; clearing it again does not bring them
    // back.
    if (always->GetValue()) store.placeAllAtRoot();
    for (long row = 0; row < list->GetItemCount(); ++row) refreshRow(row);
    selectionChanged();
  }
  void onOk() {
    // Kept before anything is sent, so the setting stays even if storing fails or the dialog is
    // cancelled afterwards.
    if (CAppSettings* settings = appSettings()) settings->imageOpt = always->GetValue() ? 1 : 0;
    auto* record = new vPrmList;
    // build comes before the isChanged test, as it is what applies the check box to the pictures.
    // If the gallery is then unchanged, the record is not needed and the dialog ends as a success.
    store.build(*record, always->GetValue());
    if (!store.gallery().isChanged()) {
      delete record;
      EndModal(wxID_OK);
      return;
    }
    ok->Disable();
    // The store must know of the attempt before request, because a refused request leads straight
    // to storeEnded, which asks the store for the outcome.
    store.sent();
    if (!module->request(RQ_GALLERYPICTURES, record, this, 0)) storeEnded();
  }
  // Reached from the closing null, from a failed request and from one that could not be sent; the
  // store tells these apart. A refusal closes the dialog, while a missing answer leaves it open
  // for another attempt.
  void storeEnded() {
    switch (store.end()) {
      case vDocGalleryStore::outcomeStored:
        EndModal(wxID_OK);
        break;
      case vDocGalleryStore::outcomeRefused:
        vAskWindowBox(this, cp("Изображение не сохранено. Попробуйте еще раз").c_str(), vMbOk);
        EndModal(wxID_CANCEL);
        break;
      case vDocGalleryStore::outcomeNoAnswer:
        // Another attempt, or Cancel.
        ok->Enable();
        showError(this, cp("Рисунки не сохранены: модуль не ответил. Попробуйте еще раз.").c_str());
        break;
    }
  }

  vInfoModule* module;
  vDocGalleryStore& store;
  // Set by the first fill, so that a closing null or a late failure does not reset the list and
  // the folders.
  bool filled = false;
  // One entry for each row, null where decoding failed. The preview borrows its pointers from
  // here.
  std::vector<std::unique_ptr<vPicture>> decoded;
  std::unique_ptr<wxImageList> images;
  wxListCtrl* list;
  wxButton *ok, *change, *folder, *status;
  wxCheckBox* always;
  CPicturePreviewButton* preview;
};

// ---------------------------------------------------------------- 604

class CPictureDlg : public wxDialog, public vAnswerTarget {
 public:
  // An empty documents function is replaced by openPictureDocuments. The module may be null: then
  // import and the document list are off, nothing is requested and the preview stays white. The
  // item must not be null.
  CPictureDlg(wxWindow* parent, vInfoModule* module, vsGalaryItem* item,
              const vPictureDocuments& documents)
      : wxDialog(parent, 604, wxString(), wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
        module(module),
        item(item),
        documents(documents ? documents : vPictureDocuments(openPictureDocuments)),
        received(1024, 1024) {
    SetName("picture604");
    SetTitle(u8("Рисунок : ") + vWxFromCp(item->getName()));
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    preview = new CPicturePreviewButton(this, wxSize(320, 240));
    preview->setPicture(&picture);
    top->Add(preview, 1, wxEXPAND | wxALL, 8);
    auto* buttons = new wxBoxSizer(wxVERTICAL);
    auto* okButton = new wxButton(this, wxID_OK, u8("OK"));
    exportButton = new wxButton(this, 1408, u8("Экспорт"));
    importButton = new wxButton(this, 1407, u8("Импорт"));
    documentsButton = new wxButton(this, 1409, u8("Документы"));
    for (wxButton* b : {okButton, exportButton, importButton, documentsButton})
      buttons->Add(b, 0, wxEXPAND | wxBOTTOM, 5);
    top->Add(buttons, 0, wxTOP | wxRIGHT | wxBOTTOM, 8);
    SetSizerAndFit(top);
    okButton->SetDefault();
    // There is no Cancel button, so Escape and the close box press OK; an imported picture is sent
    // then as well.
    SetEscapeId(wxID_OK);
    // A copy leaves the module only with its copy right.
    exportButton->Enable(false);
    importButton->Enable(module != nullptr && module->canAdmin());
    // The list is the module's: without the module there is none to open.
    documentsButton->Enable(module != nullptr);
    exportButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { exportPicture(); });
    importButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { importPicture(); });
    documentsButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      if (this->documents) this->documents(this->module, this->item);
    });
    okButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onOk(); });
    CentreOnParent();
    if (module) {
      auto* record = new vPrmList;
      record->add(new vPrm(item->getName().c_str()));
      module->request(RQ_GETIMAGE, record, this, 0);
    }
  }
  ~CPictureDlg() override { cancelWindowRequests(this); }

  // The picture may come in several parts. Each is added to received and the whole is tried again,
  // so the preview appears as soon as the bytes so far can be loaded.
  void onNotify(uint32_t code, const void* value) override {
    if (code != RQ_GETIMAGE || !value) return;
    const auto* item = static_cast<const vPrm*>(value);
    if (item->getType() != vPrm::typeBinary || !item->getData()) return;
    // Moves to the end first, because the last load attempt left the position elsewhere and the
    // part would overwrite earlier bytes.
    received.seek(0, 2);
    received.writeBlock(item->getData(), uint32_t(item->getSize()));
    received.seek(0);
    if (picture.load(&received)) {
      // module cannot be null here, as the request was made through it.
      exportButton->Enable(module->canCopy());
      preview->Refresh();
    }
  }

 private:
  // Taken after the last dot of the item's name: "a.b.jpg" gives "jpg", and a name without a dot
  // gives an empty text.
  wxString extension() const {
    const std::string key = item->getName().c_str();
    const size_t dot = key.find_last_of('.');
    return dot == std::string::npos ? wxString() : wxString(key.substr(dot + 1));
  }
  // Cut at the last dot of the title, so "plan.v2.bmp" gives "plan.v2".
  wxString titleStem() const {
    const wxString title = vWxFromCp(item->getTitle());
    const int dot = title.Find('.', true);
    return dot == wxNOT_FOUND ? title : title.Left(size_t(dot));
  }
  void exportPicture() {
    // The right is asked for again at the moment of copying, since the button shows the state at
    // the last successful load.
    if (!module || !module->canCopy()) {
      showError(this, cp("Нет прав на копирование документов модуля.").c_str());
      return;
    }
    wxFileDialog dialog(this, u8("Экспорт рисунка"), wxEmptyString,
                        titleStem() + (extension().empty() ? "" : "." + extension()),
                        u8("Рисунки (*.jpg;*.gif;*.bmp)|*.jpg;*.gif;*.bmp"),
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK) return;
    const std::string path = dialog.GetPath().utf8_string();
    const vString folderPath = vString(path.c_str()).getDirectory();
    // The bytes go to a temporary file in the target's folder; the chosen path is named at commit,
    // which is reached just when the writes have succeeded.
    vTempFileStream out(folderPath.c_str());
    const uint32_t size = received.getContentSize();
    bool ok = true;
    // Writes the bytes as they were received, with no encoding anew. For 10000 bytes the pieces
    // are 4096, 4096 and 1808; a failed piece ends the loop.
    for (uint32_t at = 0; ok && at < size; at += 4096)
      ok = out.writeBlock(received.getBuffer() + at, std::min<uint32_t>(4096, size - at));
    if (ok) ok = out.commitAndClose(path.c_str(), false);
    if (!ok) {
      vString text;
      out.getErrorText(text, true);
      if (text.isEmpty()) text.format(cp("Ошибка записи файла %s.").c_str(), path.c_str());
      showError(this, text.c_str());
    }
  }
  void importPicture() {
    wxFileDialog dialog(this, u8("Импорт рисунка"), wxEmptyString,
                        titleStem() + (extension().empty() ? "" : "." + extension()),
                        u8("Рисунки (*.jpg;*.gif;*.bmp)|*.jpg;*.gif;*.bmp"),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return;
    const std::string path = dialog.GetPath().utf8_string();
    vFileStream file(-1, 65536);
    // The file is decoded into a separate picture, so one that cannot be read or decoded leaves
    // the shown picture and any earlier import as they were.
    vPicture trial;
    vString text;
    if (!file.openRead(path.c_str())) {
      file.getErrorText(text);
    } else if (!trial.load(&file)) {
      trial.getErrorText(text);
    } else {
      // The file's own bytes are what is stored.
      file.seek(0);
      // Decoding has moved the file position, hence the return to the start before the bytes are
      // copied.
      vMemStream bytes(65536, 65536);
      uint8_t buffer[4096];
      for (uint32_t n; (n = file.readBlock(buffer, sizeof buffer)) > 0;)
        bytes.writeBlock(buffer, n);
      imported.assign(reinterpret_cast<const char*>(bytes.getBuffer()), bytes.getContentSize());
      picture.copyFrom(trial);
      // Nothing has been sent yet; onOk sends the bytes when the dialog closes.
      modified = true;
      preview->Refresh();
      return;
    }
    if (text.isEmpty()) text.format(cp("Файл %s не является рисунком.").c_str(), path.c_str());
    showError(this, text.c_str());
  }
  // Without an import the dialog just closes. Otherwise the record holds, in this order, a zero,
  // the item's name and the file's bytes.
  void onOk() {
    if (modified && module) {
      auto* record = new vPrmList;
      record->add(new vPrm(int32_t(0)));
      record->add(new vPrm(item->getName().c_str()));
      vMemStream bytes(uint32_t(imported.size()) + 1, 1024);
      bytes.writeBlock(imported.data(), uint32_t(imported.size()));
      // The stream is rewound after writing, so that appendStream starts at the first byte.
      bytes.seek(0);
      record->appendStream(&bytes);
      // Not waited for: the answer goes to nobody.
      module->request(RQ_GALLERYPICTURES, record, nullptr, 0);
    }
    EndModal(wxID_OK);
  }

  vInfoModule* module;
  vsGalaryItem* item;
  vPictureDocuments documents;
  // Grows with each part of the answer; export writes it out, and an import does not change it.
  vMemStream received;
  vPicture picture;
  // The imported file's bytes, kept apart from picture because they are sent as read and not
  // encoded from the decoded image.
  std::string imported;
  bool modified = false;
  CPicturePreviewButton* preview;
  wxButton *exportButton, *importButton, *documentsButton;
};

} // namespace

// True when the dialog ended with OK, which includes the case of nothing to store; false without a
// module or after Cancel or a refusal.
bool vShowDocGallery(wxWindow* parent, vInfoModule* module, vDocGalleryStore& store) {
  if (!module) return false;
  CDocGalleryDlg dialog(parent, module, store);
  return dialog.ShowModal() == wxID_OK;
}

// With silent set no window is shown, yet the call still returns after the attempt has ended, so
// both ways give the caller a final result.
bool vShowInsertsSave(wxWindow* parent, vInfoModule* module, vInsertsStore& store, bool silent) {
  if (!module) return false;
  CInsertsSaveDlg dialog(parent, module, store, silent);
  return dialog.run() == wxID_OK;
}

// A folder has no image of its own, so it is passed over like a null picture.
void vShowPictureDialog(wxWindow* parent, vInfoModule* module, vsGalaryItem* picture,
                        const vPictureDocuments& documents) {
  if (!picture || picture->isFolder()) return;
  CPictureDlg dialog(parent, module, picture, documents);
  dialog.ShowModal();
}

// Returns the dialog unshown; the caller shows and destroys it. Unlike vShowDocGallery it does not
// check the module, which must not be null because the constructor sends a request through it.
wxDialog* vNewDocGallery(wxWindow* parent, vInfoModule* module, vDocGalleryStore& store) {
  return new CDocGalleryDlg(parent, module, store);
}

// The item is back in its old place when this returns; its parent changes when OK is pressed.
wxDialog* vNewPictureStatus(wxWindow* parent, const vString& moduleName, vsGalaryPicture* item,
                            vsGalaryItem* root) {
  return new CPictureStatusDlg(parent, moduleName, item, root);
}

// Makes no check for null or for a folder, so picture must be a real item; the constructor reads
// its name at once.
wxDialog* vNewPictureDialog(wxWindow* parent, vInfoModule* module, vsGalaryItem* picture,
                            const vPictureDocuments& documents) {
  return new CPictureDlg(parent, module, picture, documents);
}

// Made as the visible kind, to be shown by the caller. If it is shown without being modal, finish
// records the result but does not close it.
wxDialog* vNewInsertsSave(wxWindow* parent, vInfoModule* module, vInsertsStore& store) {
  return new CInsertsSaveDlg(parent, module, store, false);
}
