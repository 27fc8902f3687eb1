/*
 * Shows a module's picture gallery as a tree, for choosing a picture or folder or for
 * administering it, and the properties of a picture or an insert in a document. Unless the caller
 * lends a gallery, the dialog asks the module for it; the answer arrives later in onNotify, is
 * parsed and fills the tree. Edits change the gallery in memory, and when administering, the whole
 * gallery is sent back and the dialog closes on the answer. Dialogs that send requests cancel them
 * when destroyed. The functions at the end run the dialogs modally or hand them to the caller.
 */
#include "docwindows/vwxgallery.h"

#include <wx/button.h>
#include <wx/dataobj.h>
#include <wx/dataview.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/textdlg.h>
#include <wx/treelist.h>

#include <memory>

#include "connect/vclient.h"
#include "connect/vconnglobals.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "docwindows/vdoctextedit.h"
#include "docwindows/vgallerycore.h"
#include "docwindows/vwxdocgallery.h"
#include "docwindows/vwxgalleryicons.h"
#include "docwindows/vwxspelling.h"
#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "protocol/vsprotocol.h"
#include "shell/vmessagebox.h"
#include "shell/vwxboxowner.h"
#include "shell/vwxconnutil.h"
#include "storage/vsgalary.h"
#include "view/velement.h"
#include "view/vobject.h"
#include "view/vparagraph.h"

#include <wx/checkbox.h>
#include <wx/stattext.h>

namespace {

wxString u8(const char* text) {
  return wxString::FromUTF8(text);
}

wxButton* cancelButton(wxDialog* dialog, const char* label = "Отмена") {
  return vDialogCancelButton(dialog, label, wxID_CANCEL);
}

// The mode decides which result counts after wxID_OK: source when choosing a picture, chosenFolder
// when choosing a folder, neither when administering. The tree's rows only point at items of the
// gallery, so the gallery has to outlive them.
class CPictureChooseDlg : public wxDialog, public vAnswerTarget {
 public:
  // A shared gallery stays the caller's and has to outlive the dialog. Without one, the dialog
  // makes its own, named after the module and empty until the answer comes.
  CPictureChooseDlg(wxWindow* parent, vInfoModule* module, vGalleryMode mode,
                    vsGalary* shared = nullptr)
      : wxDialog(parent, 601, u8("Галерея рисунков"), wxDefaultPosition, wxSize(780, 440),
                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
        module(module),
        mode(mode),
        owned(shared ? nullptr
                     : std::make_unique<vsGalary>(module->getQuotedName().c_str(), nullptr)),
        gallery(shared ? shared : owned.get()) {
    SetName("gallery601");
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    tree = new wxTreeListCtrl(this, 1245, wxDefaultPosition, wxSize(620, 380),
                              wxTL_SINGLE | wxTL_DEFAULT_STYLE);
    tree->SetName("gallerytree");
    // Folders open and closed and the pictures by their kind.
    tree->AssignImageList(vMakeGalleryImages(this).release());
    // Half of the width for the names, a quarter each for the others.
    tree->AppendColumn(u8("Наименование"), 310);
    tree->AppendColumn(u8("Связанных документов"), 155);
    // 310 + 155 + 149 = 614, a little less than the 620 pixels the list is made with.
    tree->AppendColumn(u8("Дата"), 149);
    top->Add(tree, 1, wxEXPAND | wxALL, 8);
    auto* buttons = new wxBoxSizer(wxVERTICAL);
    ok = new wxButton(this, wxID_OK, u8("OK"));
    auto* cancel = cancelButton(this);
    newFolder = new wxButton(this, 1176, u8("Новая ..."));
    rename = new wxButton(this, 1177, u8("Изменить ..."));
    remove = new wxButton(this, 1089, u8("Удалить ..."));
    view = new wxButton(this, 1178, u8("Просмотр ..."));
    fromFile =
        new wxButton(this, 1143, mode == galleryAdminister ? u8("Сжать") : u8("Из файла..."));
    for (wxButton* b : {ok, cancel}) buttons->Add(b, 0, wxEXPAND | wxBOTTOM, 5);
    buttons->AddSpacer(10);
    for (wxButton* b : {newFolder, rename, remove, view, fromFile})
      buttons->Add(b, 0, wxEXPAND | wxBOTTOM, 5);
    // Choosing a folder for a document's picture: no picture to show or
    // take from a file.
    if (mode == galleryChooseFolder) fromFile->Hide();
    top->Add(buttons, 0, wxEXPAND | wxTOP | wxRIGHT | wxBOTTOM, 8);
    SetSizer(top);
    Layout();

    // Choosing a picture changes nothing in the gallery; choosing a folder
    // may make, rename and remove folders on the way, as administering does.
    if (mode == galleryChoose) {
      newFolder->Disable();
      rename->Disable();
      remove->Disable();
    } else if (mode == galleryAdminister) {
      fromFile->Enable(module->canAdmin());
    }
    // When administering, selectionChanged leaves OK alone, so its state there comes from this
    // line.
    ok->Enable(mode != galleryChoose);
    selectionChanged();

    tree->Bind(wxEVT_TREELIST_SELECTION_CHANGED, [this](wxTreeListEvent&) { selectionChanged(); });
    // A double click or Enter does what the mode is for: it shows the picture when administering
    // and accepts the row otherwise.
    tree->Bind(wxEVT_TREELIST_ITEM_ACTIVATED, [this](wxTreeListEvent&) {
      if (this->mode == galleryAdminister)
        showPicture();
      else if (this->mode == galleryChoose && chosenPicture())
        onOk();
      else if (this->mode == galleryChooseFolder && selected())
        onOk();
    });
    // Dragging an item onto another moves it (modes 2 and 4).
    if (mode != galleryChoose) {
      // wxTreeListCtrl offers no dragging of its own, so the wxDataViewCtrl inside it is used. Its
      // item ids are the list's node pointers, hence the casts in the handlers below.
      wxDataViewCtrl* view = tree->GetDataView();
      view->EnableDragSource(wxDF_UNICODETEXT);
      view->EnableDropTarget(wxDF_UNICODETEXT);
      view->Bind(wxEVT_DATAVIEW_ITEM_BEGIN_DRAG, [this](wxDataViewEvent& e) {
        dragSource = itemOf(wxTreeListItem(static_cast<wxTreeListModelNode*>(e.GetItem().GetID())));
        // The root has no parent and can't be moved, so its drag is stopped before it starts.
        if (!dragSource || !dragSource->getParent()) {
          e.Veto();
          return;
        }
        // The toolkit needs some data to carry. The drop itself doesn't read this text but uses
        // dragSource.
        e.SetDataObject(new wxTextDataObject(vWxFromCp(dragSource->getTitle())));
        e.SetDragFlags(wxDrag_AllowMove);
      });
      view->Bind(wxEVT_DATAVIEW_ITEM_DROP_POSSIBLE, [this](wxDataViewEvent& e) {
        // With no item taken from this tree there is nothing to move.
        if (!dragSource) e.Veto();
      });
      view->Bind(wxEVT_DATAVIEW_ITEM_DROP, [this, dataView = view](wxDataViewEvent& e) {
        vsGalaryItem* source = dragSource;
        // Cleared before anything else happens, so a later drop can't move the same item again.
        dragSource = nullptr;
        if (!source) return;
        // The item under the pointer: the toolkit drops beside a row that
        // holds nothing yet (an empty folder) rather than into it.
        wxDataViewItem at = e.GetItem();
        // A proposed index means the toolkit wants to insert between rows. The row really under
        // the mouse is then looked up; if there is none, the toolkit's item is kept.
        if (!at.IsOk() || e.GetProposedDropIndex() != wxNOT_FOUND) {
          wxDataViewItem hit;
          wxDataViewColumn* column = nullptr;
          dataView->HitTest(dataView->GetMainWindow()->ScreenToClient(wxGetMousePosition()), hit,
                            column);
          if (hit.IsOk()) at = hit;
        }
        // A place without a row gives a null target, and vGalleryDropItem decides what that means.
        drop(source, at.IsOk()
                         ? itemOf(wxTreeListItem(static_cast<wxTreeListModelNode*>(at.GetID())))
                         : nullptr);
      });
    }
    // The event isn't skipped, so the dialog doesn't close by itself; onOk decides whether and
    // when it ends.
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onOk(); });
    view->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { showPicture(); });
    newFolder->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { addFolder(); });
    rename->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { renameSelected(); });
    remove->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { deleteSelected(); });
    // One button with two jobs, matching the label chosen above: compressing when administering,
    // picking a file otherwise.
    fromFile->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      if (this->mode == galleryAdminister)
        compress();
      else
        chooseFile();
    });
    // The hook sees keys before the focused tree does. Insert adds a folder, Delete removes,
    // Alt+Enter renames; other keys are skipped so that the dialog and the tree still get them.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
      // The folders are worked on in modes 2 and 4.
      const bool editing = this->mode != galleryChoose;
      if (editing && e.GetKeyCode() == WXK_INSERT) {
        addFolder();
      } else if (editing && e.GetKeyCode() == WXK_DELETE && remove->IsEnabled()) {
        deleteSelected();
      } else if (editing && e.GetKeyCode() == WXK_RETURN && e.AltDown()) {
        renameSelected();
      } else {
        e.Skip();
      }
    });
    CentreOnParent();
    // A shared gallery is shown at once. Otherwise the tree stays empty until onNotify gets the
    // module's answer.
    if (shared)
      load();
    else
      module->request(RQ_GETGALLERY, new vPrmList, this, 0);
  }
  // An answer still under way would otherwise be delivered to a destroyed window.
  ~CPictureChooseDlg() override { cancelWindowRequests(this); }

  // Either "/<module>/<name>" for a gallery picture or the path of a chosen file. Stays empty when
  // a folder is chosen or the gallery administered.
  vString source;
  // Points into the gallery and is valid only as long as that gallery lives. This is why
  // vChooseGalleryFolder passes the caller's gallery in.
  vsGalaryItem* chosenFolder = nullptr;

  // Handles the answers to both requests. The gallery arrives as one binary value; an answer of
  // another type or without data is ignored. For RQ_PUTGALLERY a null value ends the dialog.
  void onNotify(uint32_t code, const void* value) override {
    if (code == RQ_GETGALLERY && value) {
      const auto* item = static_cast<const vPrm*>(value);
      if (item->getType() != vPrm::typeBinary || !item->getData()) return;
      vMemStream in(uint32_t(item->getSize()) + 1, 1024);
      in.writeBlock(item->getData(), uint32_t(item->getSize()));
      // The stream stands behind the written bytes and has to be rewound before get(). If parsing
      // fails, the tree isn't built.
      in.seek(0);
      if (gallery->get(&in)) load();
    } else if (code == RQ_PUTGALLERY && !value) {
      EndModal(wxID_OK);
    }
  }

 private:
  // Rebuilds the whole tree from the gallery. Rows and selection from before are gone afterwards,
  // so rows must not be kept across this call, and the buttons are set anew.
  void load() {
    tree->DeleteAllItems();
    addItem(gallery->getRoot(), tree->GetRootItem());
    selectionChanged();
  }
  // Adds an item and everything below it, depth first; the gallery's root becomes the top row.
  // Pictures marked as deleted are left out, and so are all pictures when a folder is being
  // chosen.
  void addItem(vsGalaryItem* item, wxTreeListItem parent) {
    if (!item->isFolder() && (item->isDeleted() || mode == galleryChooseFolder)) return;
    // The two images are for the closed and the open state. The tree takes over the Data object
    // and deletes it with the row.
    wxTreeListItem at =
        tree->AppendItem(parent, vWxFromCp(item->getTitle()), item->getImageIndex(0),
                         item->getImageIndex(1), new Data(item));
    if (!item->isFolder()) {
      vsGalaryItem& picture = *item;
      tree->SetItemText(at, 1, wxString::Format("%d", int(picture.getDocuments().getCount())));
      const vDateTime& d = picture.getDate();
      // Day, month and year with leading zeros: 5 March 2004 becomes "05.03.2004". Folders leave
      // this column and the count empty.
      tree->SetItemText(
          at, 2, wxString::Format("%02d.%02d.%04d", int(d.day()), int(d.month()), int(d.year())));
    }
    // An item without children returns null here. The row is expanded only after its child rows
    // exist.
    if (vsGalaryList* children = item->getChildren()) {
      for (int32_t i = 0; i < children->getCount(); ++i) addItem(children->item(i), at);
      tree->Expand(at);
    }
  }
  // Ties a row to its gallery item. Deleting the row deletes this object but not the item.
  struct Data : wxClientData {
    explicit Data(vsGalaryItem* i) : item(i) {}
    vsGalaryItem* item;
  };
  // Null for an invalid row and for one without data, so callers can pass on whatever the tree
  // gives them.
  vsGalaryItem* itemOf(wxTreeListItem at) const {
    if (!at.IsOk()) return nullptr;
    auto* d = static_cast<Data*>(tree->GetItemData(at));
    return d ? d->item : nullptr;
  }
  vsGalaryItem* selected() const { return itemOf(tree->GetSelection()); }
  vsGalaryItem* chosenPicture() const {
    vsGalaryItem* i = selected();
    return i && !i->isFolder() ? i : nullptr;
  }
  void drop(vsGalaryItem* source, vsGalaryItem* target) {
    vString message;
    // The gallery's rules are applied by the core; only the reaction is decided here. A refused
    // move beeps, and a duplicate shows the message the core filled in.
    switch (vGalleryDropItem(*gallery, source, target, message)) {
      case galleryDropRefused:
        wxBell();
        break;
      case galleryDropDuplicate:
        vAskWindowBox(this, message.c_str(), vMbOk | vMbIconHand);
        break;
      case galleryDropMoved:
        // Put off until the drop event is over, since load deletes the rows the toolkit is still
        // working with.
        CallAfter([this] { load(); });
        break;
      default:
        break;
    }
  }
  // Sets the buttons for the chosen row. Called from the tree's event and also by the code that
  // rebuilds or changes the tree.
  void selectionChanged() {
    vsGalaryItem* i = selected();
    view->Enable(mode != galleryChooseFolder && i && !i->isFolder());
    if (mode == galleryChoose) ok->Enable(i && !i->isFolder());
    if (mode == galleryChooseFolder) ok->Enable(i && i->isFolder());
    // A new folder goes into the root when nothing is chosen; the root
    // itself and a folder that holds items are never removed.
    if (mode != galleryChoose) {
      rename->Enable(i != nullptr);
      remove->Enable(i && !i->getChildren() && i->getParent());
    }
  }
  // Finds the row of an item by comparing pointers over the whole tree; an invalid item if it has
  // none.
  wxTreeListItem treeItemOf(vsGalaryItem* wanted, wxTreeListItem from) const {
    for (wxTreeListItem at = tree->GetFirstItem(); at.IsOk(); at = tree->GetNextItem(at))
      if (itemOf(at) == wanted) return at;
    return wxTreeListItem();
  }
  void addFolder() {
    vsGalaryItem* at = selected();
    // With a folder chosen the new one goes inside it; with a picture chosen, beside it in the
    // picture's folder.
    vsGalaryItem* into = !at ? gallery->getRoot() : at->isFolder() ? at : at->getParent();
    const vString title = vNewGalleryFolderTitle(gallery->getRoot());
    auto* folder = new vsGalaryItem(title.c_str());
    gallery->addItem(folder, into);
    load();
    // load has replaced all rows, so the new folder has to be looked up before it can be selected.
    wxTreeListItem shown = treeItemOf(folder, tree->GetRootItem());
    if (shown.IsOk()) tree->Select(shown);
    selectionChanged();
    // Asks for the name right away. Cancelling keeps the folder under the title it was given
    // above.
    renameSelected();
  }
  void renameSelected() {
    vsGalaryItem* i = selected();
    if (!i) return;
    wxTextEntryDialog ask(this, u8("Наименование:"), u8("Изменить"), vWxFromCp(i->getTitle()));
    ask.SetMaxLength(254);
    // An empty name is treated like Cancel.
    if (ask.ShowModal() != wxID_OK || ask.GetValue().empty()) return;
    vString message;
    // The core may refuse the name; its message is shown and both item and row keep the old title.
    if (!vGalleryRename(*gallery, i, vWxToCp(ask.GetValue()).c_str(), message)) {
      vAskWindowBox(this, message.c_str(), vMbOk | vMbIconHand);
      return;
    }
    // Only this cell changes, so the tree isn't rebuilt and the selection survives.
    tree->SetItemText(tree->GetSelection(), ask.GetValue());
  }
  void deleteSelected() {
    vsGalaryItem* i = selected();
    // The same conditions that enable the button, repeated so that the method holds whichever way
    // it is called.
    if (!i || i->getChildren() || !i->getParent()) return;
    vString question;
    // The pattern is converted to the code page the title is in, so that both parts of the
    // question have one encoding.
    question.format(vToCp1251("Удалить рисунок %s").c_str(), i->getTitle().c_str());
    // "No" is the default button, so a hasty Enter removes nothing.
    if (vAskWindowBox(this, question.c_str(), vMbYesNo | vMbIconQuestion | vMbDefButton2) != vIdYes)
      return;
    // The item is only marked and stays in the gallery object; addItem leaves marked pictures out
    // when the tree is next built. The row is deleted directly, without a rebuild.
    gallery->markDeleted(i);
    tree->DeleteItem(tree->GetSelection());
    selectionChanged();
  }
  void chooseFile() {
    wxFileDialog dialog(
        this, u8("Файлы рисунков"), wxEmptyString, wxEmptyString,
        "All Images (*.jpg;*.gif;*.bmp)|*.jpg;*.jpe;*.gif;*.bmp|All files "
        "(*.*)|*|JPG File (*.JPG)|*.JPG;*.JPE;*.jpg;*.jpe|BMP (*.BMP)|*.BMP;*.bmp|GIF "
        "(*.GIF)|*.GIF;*.gif",
        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return;
    source.assign(dialog.GetPath().utf8_str().data());
    EndModal(wxID_OK);
  }
  // Sends the whole gallery to the module. With compact, the number 1 follows as a second value.
  // The dialog doesn't close here but in onNotify, when the answer comes.
  void store(bool compact) {
    // Keeps OK from sending the gallery a second time while the answer is awaited.
    ok->Disable();
    auto* record = new vPrmList;
    record->add(new vPrm(*gallery));
    if (compact) record->add(new vPrm(int32_t(1)));
    gallery->setChanged(false);
    tree->DeleteAllItems();
    module->request(RQ_PUTGALLERY, record, this, 0);
  }
  // Sends the gallery even if nothing was changed, unlike onOk.
  void compress() { store(true); }
  void showPicture() {
    // Null for a folder, so activating a folder while administering shows nothing.
    vsGalaryItem* i = chosenPicture();
    if (i && mode != galleryChooseFolder) vShowPictureDialog(this, module, i);
  }
  void onOk() {
    if (mode == galleryChooseFolder) {
      vsGalaryItem* i = selected();
      if (!i || !i->isFolder()) return;
      chosenFolder = i;
      EndModal(wxID_OK);
      return;
    }
    if (mode == galleryAdminister) {
      // An unchanged gallery needs no sending and the dialog closes at once; otherwise closing
      // waits for the module's answer.
      if (gallery->isChanged())
        store(false);
      else
        EndModal(wxID_OK);
      return;
    }
    if (vsGalaryItem* p = chosenPicture()) {
      // Picture "logo" of module 12 gives "/12/logo", the form that CPicturePropertiesDlg takes
      // apart again.
      source.format("/%u/%s", unsigned(module->getId()), p->getName().c_str());
      EndModal(wxID_OK);
    }
  }

  vInfoModule* module;
  vGalleryMode mode;
  // Null when the gallery is shared. Has to stay declared before gallery: members are initialised
  // in this order, and gallery takes its pointer from here.
  std::unique_ptr<vsGalary> owned;
  vsGalary* gallery;
  wxTreeListCtrl* tree;
  wxButton *ok, *newFolder, *rename, *remove, *view, *fromFile;
  vsGalaryItem* dragSource = nullptr;
};

// Dialog 659: a picture's name and folder in its module's gallery.
class CPicturePropertiesDlg : public wxDialog, public vAnswerTarget {
 public:
  CPicturePropertiesDlg(wxWindow* parent, const vString& source)
      : wxDialog(parent, 659, u8("Свойства картинки")) {
    SetName("pictureproperties");
    // "/<module>/<key>", or a plain path (module 0, the path as the key).
    std::string text = source.c_str();
    std::string first, second;
    // For "/12/logo" the search starts at 1 and finds the slash at 3, giving "12" and "logo". For
    // "logo.bmp" there is no slash, the second part stays empty, and the whole text becomes the
    // key with module 0.
    size_t at = text[0] == '/' ? 1 : 0;
    size_t slash = text.find('/', at);
    first = text.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (slash != std::string::npos) second = text.substr(slash + 1);
    moduleId = second.empty() ? 0 : std::atoi(first.c_str());
    key = second.empty() ? text : second;
    auto* grid = new wxFlexGridSizer(2, 6, 10);
    // The label pointer is passed by reference, so each call also fills the member that onNotify
    // later writes to.
    auto row = [&](const char* label, wxStaticText*& value, const wxString& start) {
      grid->Add(new wxStaticText(this, wxID_ANY, u8(label)));
      value = new wxStaticText(this, wxID_ANY, start);
      grid->Add(value);
    };
    // The question marks remain when no module is found, no usable answer comes or the gallery
    // doesn't know the key.
    row("Название:", title, "???");
    row("Папка:", folder, "???");
    row("Файл:", file, vWxFromCp(key.c_str()));
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(grid, 0, wxALL, 12);
    auto* close = cancelButton(this, "Закрыть");
    top->Add(close, 0, wxALIGN_RIGHT | wxRIGHT | wxBOTTOM, 12);
    SetSizerAndFit(top);
    SetMinSize(wxSize(340, -1));
    Fit();
    close->SetDefault();
    CentreOnParent();
    if (moduleId != 0)
      if (vInfoModule* m = vActiveModules().findById(moduleId)) {
        // Kept because onNotify needs the name to build the gallery it reads the answer into.
        moduleName = m->getQuotedName();
        m->request(RQ_GETGALLERY, new vPrmList, this, 0);
      }
  }
  ~CPicturePropertiesDlg() override { cancelWindowRequests(this); }
  void onNotify(uint32_t code, const void* value) override {
    if (code != RQ_GETGALLERY || !value) return;
    const auto* item = static_cast<const vPrm*>(value);
    if (item->getType() != vPrm::typeBinary || !item->getData()) return;
    // Needed only for this one lookup. The labels get their own text, so the gallery can go when
    // the method returns.
    vsGalary gallery(moduleName.c_str(), nullptr);
    vMemStream in(uint32_t(item->getSize()) + 1, 1024);
    in.writeBlock(item->getData(), uint32_t(item->getSize()));
    in.seek(0);
    if (!gallery.get(&in)) return;
    if (vsGalaryItem* found = gallery.findItem(key.c_str())) {
      title->SetLabel(vWxFromCp(found->getTitle()));
      folder->SetLabel(vWxFromCp(found->getPath()));
      // Real titles and paths can be longer than the question marks the dialog was sized for.
      Fit();
    }
  }

 private:
  int32_t moduleId = 0;
  std::string key;
  vString moduleName;
  wxStaticText *title, *folder, *file;
};

// Dialog 748: an insert's file, its label and whether it is the text.
class CInsertPropertiesDlg : public wxDialog {
 public:
  // Without editable, the label can be read but not changed and the check box is greyed.
  CInsertPropertiesDlg(wxWindow* parent, const vString& fileName, const vString& label,
                       bool editable, bool asText)
      : wxDialog(parent, 748, u8("Свойства вставки")) {
    SetName("insertproperties");
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(new wxStaticText(this, 1330, vWxFromCp(fileName)), 0, wxALL, 10);
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    line->Add(new wxStaticText(this, wxID_ANY, u8("Метка:")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
              6);
    labelEdit = new wxTextCtrl(this, 1386, vWxFromCp(label), wxDefaultPosition, wxSize(300, -1),
                               editable ? 0 : wxTE_READONLY);
    line->Add(labelEdit, 1);
    top->Add(line, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    textBox = new wxCheckBox(this, 1395, u8("Рассматривать вставку как текст документа"));
    textBox->SetValue(asText);
    // Once the insert is the text it stays so here (its name cannot lose
    // ".BODY" again without the element's name being set whole).
    textBox->Enable(editable && !asText);
    top->Add(textBox, 0, wxALL, 10);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(new wxButton(this, wxID_OK, u8("OK")), 0, wxRIGHT, 6);
    buttons->Add(cancelButton(this));
    top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    SetSizerAndFit(top);
    CentreOnParent();
  }
  // Read after ShowModal has returned, when the controls still exist because the dialog object
  // does.
  vString label() const { return vWxToCp(labelEdit->GetValue()); }
  bool asText() const { return textBox->GetValue(); }

 private:
  wxTextCtrl* labelEdit;
  wxCheckBox* textBox;
};

} // namespace

// The dialog comes from the heap and isn't shown yet; both showing and destroying it are up to the
// caller.
wxDialog* vNewPictureProperties(wxWindow* parent, const vString& source) {
  return new CPicturePropertiesDlg(parent, source);
}

wxDialog* vNewInsertProperties(wxWindow* parent, const vString& fileName, const vString& label,
                               bool editable, bool asText) {
  return new CInsertPropertiesDlg(parent, fileName, label, editable, asText);
}

// Works on the element at the caret. True means the element had properties to show, even if the
// user cancelled; false means there was none or it was of another type.
bool vShowElementProperties(wxWindow* parent, vDocTextEditView& view) {
  vTextPos caret = view.getAnchor();
  vElement* e = caret.getElement();
  if (!e) return false;
  if (e->getType() == etPicture) {
    CPicturePropertiesDlg dialog(parent, static_cast<vPictureElement*>(e)->getSource());
    dialog.ShowModal();
    return true;
  }
  if (e->getType() != etAttach) return false;
  auto* insert = static_cast<vAttachElement*>(e);
  // An insert that is the document's text makes the view read-only, yet its label may still be
  // changed, so it counts as editable here.
  const bool editMode = view.isEditable() || insert->isBody();
  // The name shown falls back to the reference when there is no title, while the label field gets
  // the title itself, even if empty.
  vString name = insert->getTitle().isEmpty() ? insert->getReference() : insert->getTitle();
  CInsertPropertiesDlg dialog(parent, name, insert->getTitle(), editMode, insert->isBody());
  if (dialog.ShowModal() != wxID_OK || !editMode) return true;
  const vString label = dialog.label();
  // An empty or unchanged label is no change, so it makes no undo step and no new layout.
  if (!label.isEmpty() && label.compare(insert->getTitle().c_str()) != 0) {
    // Recorded before renaming, so the undo step holds the old state.
    view.recordUndo(undoChanged, caret.getParagraph(), &caret);
    insert->rename(label.c_str());
    view.relayoutCaretParagraph();
  }
  // Works in one direction only: unticked or already the text, nothing happens.
  if (dialog.asText() && !insert->isBody()) {
    // The insert is the document's text now: the text itself is read-only.
    insert->makeBodyName();
    view.setEditable(false);
  }
  return true;
}

// With a null gallery the dialog fetches the module's own; otherwise it works directly on the one
// given.
wxDialog* vNewModuleGallery(wxWindow* parent, vInfoModule* module, vGalleryMode mode,
                            vsGalary* gallery) {
  return new CPictureChooseDlg(parent, module, mode, gallery);
}

bool vShowModuleGallery(wxWindow* parent, vInfoModule* module, vGalleryMode mode, vString& source) {
  if (!module) return false;
  CPictureChooseDlg dialog(parent, module, mode);
  if (dialog.ShowModal() != wxID_OK) return false;
  // Copied while the dialog still exists. After Cancel the caller's source isn't touched.
  source = dialog.source;
  // Administering yields no source, so OK alone counts as success there.
  return mode == galleryAdminister || !source.isEmpty();
}

// The folder is set only on success and points into the caller's gallery, so it stays valid after
// the dialog is gone. Folders made, renamed or removed on the way are changed in that gallery
// directly, and Cancel doesn't take this back.
bool vChooseGalleryFolder(wxWindow* parent, vInfoModule* module, vsGalary& gallery,
                          vsGalaryItem*& folder) {
  if (!module) return false;
  CPictureChooseDlg dialog(parent, module, galleryChooseFolder, &gallery);
  if (dialog.ShowModal() != wxID_OK || !dialog.chosenFolder) return false;
  folder = dialog.chosenFolder;
  return true;
}
