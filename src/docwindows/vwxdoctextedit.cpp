/*
 * Builds the window in which a document's text is edited and puts the document commands around the
 * plain text view. edit() installs a view over a renderer and release() takes it away; between the
 * two there is no view, so the handlers ask editView() each time and cope with null. The
 * constructor extends the context menu and binds handlers for card fields, pictures, files,
 * attachments, spelling and keys. Handlers that change the text finish with documentChanged().
 * TryBefore() comes ahead of them and gives links and bookmark icons the pane's own menu.
 */
#include "docwindows/vwxdoctextedit.h"

#include "docwindows/vcardfromtext.h"
#include "docwindows/vdescriptorrenderer.h"
#include "docwindows/vloaders.h"
#include "docwindows/vdoctextedit.h"
#include "docwindows/vtexteditcmds.h"
#include "docwindows/vviewdescriptor.h"
#include "docwindows/vwxgallery.h"
#include "docwindows/vwxspelling.h"
#include "shell/vwxdatetime.h"
#include "shell/vwxconnutil.h"
#include "view/velement.h"
#include "view/vobject.h"
#include "view/vwxsdfview.h"

#include <wx/filedlg.h>
#include <wx/menu.h>

#include <cstdlib>

namespace {

// The spelling commands of the editing menu ("Орфография").
constexpr int kSpellCheckId = 20393;   // "Проверка"
constexpr int kDictionariesId = 20394; // "Словари..."
// "Рисунок..." from the module's gallery and "Файл..." as an insert.
constexpr int kGalleryPictureId = 20314;
constexpr int kInsertFileId = 20349;
// The element at the caret: "Сохранить как..." of an insert, the
// properties of a picture or insert.
constexpr int kSaveAttachmentId = 20356;
constexpr int kElementPropertiesId = 20357;
// "Установить поле карты": the field's id above this.
constexpr int kCardFieldBase = 21000;
// The handler is bound from kCardFieldBase + 1 up to this id, so field ids 1 to 2000 are served; a
// larger one would get a menu item that does nothing.
constexpr int kCardFieldLast = kCardFieldBase + 2000;

// The pop-up of the card's fields, 30 to a pop-up, the rest under
// "Далее..." at the end.
wxMenu* fieldMenu(const vFieldMenu& fields) {
  auto* menu = new wxMenu;
  // Moves the command from the card's numbering to this window's: vCardFieldCommandBase + 7
  // becomes 21007, and the handler subtracts kCardFieldBase to get 7 back.
  for (const vMenuItem& i : fields.items)
    menu->Append(kCardFieldBase + (i.command - vCardFieldCommandBase), vWxFromCp(i.caption));
  // Recursion follows the chain of pop-ups, each nested as the last item of the one before. The
  // parent menu owns an appended submenu, so only the outermost one is left to the caller.
  if (fields.more) menu->AppendSubMenu(fieldMenu(*fields.more), wxString::FromUTF8("Далее..."));
  return menu;
}

// Both a wx window and the CDocTextEditor interface, so callers can drive the editor without
// knowing the wx class. The bound lambdas capture this, which is sound because they are bound to
// the window itself.
class CDocTextEditorWindow : public CSdfView, public CDocTextEditor {
 public:
  CDocTextEditorWindow(wxWindow* parent, PaneMenu menu, CardFields fields,
                       std::shared_ptr<vSpellDictionaries> dictionaries)
      : CSdfView(parent),
        paneMenu(std::move(menu)),
        cardFields(std::move(fields)),
        spelling(std::move(dictionaries)) {
    SetName("doctexteditor");
    // Called with the menu to be extended. The items added here only carry ids; the handlers bound
    // below do the work and check the state again, since a command depends on the view and caret
    // at the time it runs.
    extendContextMenu = [this](wxMenu& menu) {
      vDocTextEditView* v = editView();
      // The card's fields take the selected text.
      if (v && v->isEditable() && cardFields.choices) {
        const vFieldMenu fields = vCardFieldMenu(cardFields.choices());
        if (!fields.items.empty()) {
          menu.AppendSeparator();
          menu.AppendSubMenu(fieldMenu(fields), wxString::FromUTF8("Установить поле карты"));
        }
      }
      // This local menu hides the member of the same name for the rest of the lambda; the
      // dictionaries themselves are not reachable by that name here.
      auto* spelling = new wxMenu;
      spelling->Append(kSpellCheckId, wxString::FromUTF8("Проверка"));
      spelling->Append(kDictionariesId, wxString::FromUTF8("Словари..."));
      // "Рисунок..." and "Файл..." join the menu's "Вставить".
      wxMenu* insert = nullptr;
      // Looks through the top level only and compares labels without their mnemonics, so an
      // ampersand in the caption doesn't matter. When nothing matches, the submenu is created
      // below.
      for (wxMenuItem* item : menu.GetMenuItems())
        if (item->GetSubMenu() && item->GetItemLabelText() == wxString::FromUTF8("Вставить"))
          insert = item->GetSubMenu();
      if (!insert) {
        insert = new wxMenu;
        menu.AppendSubMenu(insert, wxString::FromUTF8("Вставить"));
      }
      insert->Append(kGalleryPictureId, wxString::FromUTF8("Рисунок..."));
      insert->Append(kInsertFileId, wxString::FromUTF8("Файл..."));
      menu.AppendSeparator();
      menu.AppendSubMenu(spelling, wxString::FromUTF8("&Орфография"));
      // The picture or insert at the caret.
      vElement* e = v ? v->getAnchor().getElement() : nullptr;
      if (e && e->getType() == etAttach) {
        menu.AppendSeparator();
        menu.Append(kSaveAttachmentId, wxString::FromUTF8("Сохранить как..."));
        menu.Append(kElementPropertiesId, wxString::FromUTF8("Свойства вставки..."));
      } else if (e && e->getType() == etPicture) {
        menu.AppendSeparator();
        menu.Append(kElementPropertiesId, wxString::FromUTF8("Свойства рисунка..."));
      }
    };
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent& event) {
          vDocTextEditView* v = editView();
          if (!v || !v->isEditable() || !cardFields.set) return;
          // The field receives the text of the selection; the document counts as changed only when
          // the callback returns true.
          if (cardFields.set(*v, event.GetId() - kCardFieldBase, vSelectedRunText(*v)))
            documentChanged();
        },
        kCardFieldBase + 1, kCardFieldLast);
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) {
          vDocTextEditView* v = editView();
          vElement* e = v ? v->getAnchor().getElement() : nullptr;
          // The type check is what makes the static_cast valid, as the caret may stand on any kind
          // of element or on none.
          if (e && e->getType() == etAttach)
            vSaveAttachmentAs(editedRenderer(), static_cast<vAttachElement*>(e));
        },
        kSaveAttachmentId);
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) {
          if (vDocTextEditView* v = editView(); v && vShowElementProperties(this, *v))
            documentChanged();
        },
        kElementPropertiesId);
    Bind(
        wxEVT_UPDATE_UI,
        [this](wxUpdateUIEvent& e) {
          vDocTextEditView* v = editView();
          // A file can be inserted without a module, but the gallery belongs to one, so the
          // picture command also needs module() to be non-null.
          e.Enable(v && v->isEditable() && (e.GetId() == kInsertFileId || module()));
        },
        kGalleryPictureId, kInsertFileId);
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) {
          vDocTextEditView* v = editView();
          vString source;
          // The order matters: the gallery opens only once the view is known to be editable, and
          // source is used only after a choice was made.
          if (!v || !v->isEditable() || !vShowModuleGallery(this, module(), galleryChoose, source))
            return;
          v->insertPicture(source.c_str());
          documentChanged();
        },
        kGalleryPictureId);
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) {
          vDocTextEditView* v = editView();
          if (!v || !v->isEditable()) return;
          wxFileDialog ask(wxGetTopLevelParent(this), wxString::FromUTF8("Вставить"), wxEmptyString,
                           wxEmptyString, wxString::FromUTF8("Все файлы(*.*)|*"),
                           wxFD_OPEN | wxFD_FILE_MUST_EXIST);
          if (ask.ShowModal() != wxID_OK) return;
          v->insertFile(ask.GetPath().utf8_str().data());
          documentChanged();
        },
        kInsertFileId);
    Bind(
        wxEVT_UPDATE_UI,
        [this](wxUpdateUIEvent& e) {
          vDocTextEditView* v = editView();
          e.Enable(v && v->isEditable() && spelling);
        },
        kSpellCheckId);
    Bind(
        wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(spelling != nullptr); },
        kDictionariesId);
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) {
          vDocTextEditView* v = editView();
          if (!v || !v->isEditable() || !spelling) return;
          vRunSpelling(this, *spelling, *v, [this] { documentChanged(); });
        },
        kSpellCheckId);
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) {
          if (spelling) vShowSpellDictionaries(this, *spelling);
        },
        kDictionariesId);
    // Alt+Enter: the properties of the picture or insert at the caret.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
      vDocTextEditView* v = editView();
      // The key and the view are tested first, so the dialog opens for Alt+Enter alone. If it
      // reports no change, the key goes on to the other handlers.
      if (e.GetModifiers() == wxMOD_ALT && e.GetKeyCode() == WXK_RETURN && v &&
          vShowElementProperties(this, *v)) {
        documentChanged();
        return;
      }
      e.Skip();
    });
    // Ctrl+N (by the key's place, so Ctrl+Т in the Russian layout too): the
    // leading blanks of the selected preformatted paragraphs. Alt+Up and
    // Alt+Down: the selected text in capital or small letters.
    Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
      vDocTextEditView* v = editView();
      if (e.GetModifiers() == wxMOD_ALT &&
          (e.GetKeyCode() == WXK_UP || e.GetKeyCode() == WXK_DOWN)) {
        // Alt+Up passes true and Alt+Down false. Both keys are consumed even when nothing was
        // changed.
        if (v && v->isEditable() && v->caseSelection(e.GetKeyCode() == WXK_UP)) documentChanged();
        return;
      }
      const bool ctrlN =
          e.GetModifiers() == wxMOD_CONTROL && (e.GetKeyCode() == 'N' || e.GetRawKeyFlags() == 57);
      if (!ctrlN || !v || !v->isEditable()) {
        // Without Skip() the other keys would stop here and ordinary typing and caret movement
        // would be lost.
        e.Skip();
        return;
      }
      vString value("3");
      CInputDataDlg ask(this, wxString::FromUTF8("Удаление пробелов"), wxEmptyString, &value, 20,
                        true);
      if (ask.ShowModal() != wxID_OK) return;
      // Text that doesn't start with a number gives 0.
      const int32_t n = std::atoi(value.c_str());
      if (vRemoveLeadingSpaces(*v, n) > 0) documentChanged();
    });
  }

  wxWindow* window() override { return this; }
  void edit(vDescriptorRenderer& renderer) override {
    // The new view is constructed before setView() could drop the old one, so the old view must go
    // first; otherwise both would hold paragraphs at once, perhaps of the same renderer.
    release();
    setView(std::make_unique<vDocTextEditView>(this, renderer));
  }
  void release() override {
    // The view gives the paragraphs back to its renderer as it goes.
    if (vWxViewCanvas::getView()) setView(nullptr);
  }
  vDocTextEditView* editView() const override {
    // The cast relies on edit() being the place where views are installed; a view of another class
    // set here would break it.
    return static_cast<vDocTextEditView*>(vWxViewCanvas::getView());
  }
  vDescriptorRenderer* editedRenderer() const override {
    vDocTextEditView* v = editView();
    return v ? v->renderer() : nullptr;
  }
  // The qualified name is needed: an unqualified call would call this override again without end.
  void documentChanged() override { vWxViewCanvas::documentChanged(); }
  // The module of the edited document, or null.
  vInfoModule* module() const {
    vDescriptorRenderer* r = editedRenderer();
    return r && r->getDescriptor() ? r->getDescriptor()->getModule() : nullptr;
  }

 protected:
  // Runs before the window's own handlers, so returning true keeps the editing menu from opening
  // as well.
  bool TryBefore(wxEvent& event) override {
    // The right button put the caret on the element clicked: a link or a
    // bookmark icon gets the pane's menu for it.
    if (event.GetEventType() == wxEVT_CONTEXT_MENU && paneMenu && editedRenderer()) {
      const vTextPos caret = editView()->getAnchor();
      vElement* e = caret.getElement();
      if (e && (e->getLink() || e->getType() == etMarcerIcon)) {
        const wxPoint screen = static_cast<wxContextMenuEvent&>(event).GetPosition();
        // A context menu called from the keyboard has no mouse position, so it opens near the
        // window's top left corner.
        const wxPoint at = screen == wxDefaultPosition ? wxPoint(5, 5) : ScreenToClient(screen);
        paneMenu(caret, e, this, at);
        return true;
      }
    }
    return CSdfView::TryBefore(event);
  }

 private:
  PaneMenu paneMenu;
  CardFields cardFields;
  // May be null; the spelling and dictionaries commands are then disabled.
  std::shared_ptr<vSpellDictionaries> spelling;
};

} // namespace

CDocTextEditor* CDocTextEditor::create(wxWindow* parent, PaneMenu menu, CardFields fields,
                                       std::shared_ptr<vSpellDictionaries> spelling) {
  // The parent window destroys the editor together with its other children, so the caller must not
  // hold the pointer in an owning smart pointer.
  return new CDocTextEditorWindow(parent, std::move(menu), std::move(fields), std::move(spelling));
}
