// The new-document dialog ("Создать новый документ"): the current module's
// card templates in a tree; OK (or a double click) opens an empty document
// window for editing made from the chosen template.
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/treectrl.h>

#include <map>

#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "docwindows/vnewdocument.h"
#include "docwindows/vviewdescriptor.h"
#include "docwindows/vwxdocwindow.h"
#include "foundation/vcodepage.h"
#include "shell/vcommandtable.h"
#include "shell/vwxcommands.h"
#include "shell/vwxmainframe.h"
#include "view/vwxtext.h"

namespace {

// Fills the tree once, in the constructor, and remembers the template number of each item. It must
// be shown modally, since a double click ends it with EndModal; the caller reads chosen()
// afterwards, while the dialog and its tree still exist.
class CNewDocumentDlg : public wxDialog {
 public:
  CNewDocumentDlg(wxWindow* parent, vInfoModule& m)
      : wxDialog(parent, 847, wxString::FromUTF8("Создать новый документ"), wxDefaultPosition,
                 wxSize(360, 320), wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
        module(m) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    tree = new wxTreeCtrl(this, 100, wxDefaultPosition, wxDefaultSize,
                          wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT | wxTR_SINGLE);
    tree->SetName("templates");
    const wxTreeItemId root = tree->AddRoot(wxString::FromUTF8("Шаблоны"));
    for (const vNewDocumentChoice& c : vNewDocumentChoices(module)) {
      const wxTreeItemId item = tree->AppendItem(root, vWxFromCp(c.text));
      // The item's raw pointer serves as the key, as wxTreeItemId has no ordering for a map. The
      // root is not entered, so it never counts as a template.
      numbers[item.GetID()] = c.templateNo;
    }
    sizer->Add(tree, 1, wxEXPAND | wxALL, 8);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    ok = new wxButton(this, wxID_OK, "OK");
    buttons->Add(ok, 0, wxRIGHT, 8);
    buttons->Add(new wxButton(this, wxID_CANCEL, wxString::FromUTF8("Отмена")));
    sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 8);
    SetSizer(sizer);
    // OK stays disabled until an item is selected.
    ok->Enable(false);
    tree->Bind(wxEVT_TREE_SEL_CHANGED,
               [this](wxTreeEvent&) { ok->Enable(tree->GetSelection().IsOk()); });
    tree->Bind(wxEVT_TREE_ITEM_ACTIVATED, [this](wxTreeEvent&) { EndModal(wxID_OK); });
  }
  // The chosen template; -1 when none is selected.
  int32_t chosen() const {
    const wxTreeItemId item = tree->GetSelection();
    // An invalid selection and an item missing from the map both end as -1.
    auto it = item.IsOk() ? numbers.find(item.GetID()) : numbers.end();
    return it == numbers.end() ? -1 : it->second;
  }

 private:
  vInfoModule& module;
  wxTreeCtrl* tree = nullptr;
  wxButton* ok = nullptr;
  std::map<void*, int32_t> numbers;
};

} // namespace

// Does nothing without a current module. Cancelling, or OK with no template selected (-1), opens
// no window, and neither does a null descriptor.
void vRunNewDocumentDialog(CMainFrame& frame, const vDocWindowDialogs& dialogs) {
  vInfoModule* m = vActiveModules().getCurrent();
  if (!m) return;
  CNewDocumentDlg dialog(&frame, *m);
  if (dialog.ShowModal() != wxID_OK || dialog.chosen() < 0) return;
  std::unique_ptr<vViewDescriptor> d = vNewDocumentDescriptor(*m, dialog.chosen());
  if (d) vOpenDocumentWindow(frame, std::move(d), true, "", {}, dialogs);
}

void vInstallNewDocumentCommand(CMainFrame& frame, vDocWindowDialogs dialogs) {
  CMainFrame* main = &frame;
  // The handler outlives this call, so it holds its own copy of dialogs; the frame is held by
  // pointer and must exist whenever the command runs.
  frame.commands().table().registerHandler(
      cmNewDocument, [main, dialogs](int32_t) { vRunNewDocumentDialog(*main, dialogs); });
}
