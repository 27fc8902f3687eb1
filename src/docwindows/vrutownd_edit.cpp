// The document window's editing: the edit session (vdocedit.h) over the
// card of the window's entry, its requests sent through the document's
// module with the window as the answer window.
#include <cstdio>
#include <vector>

#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "docwindows/vdocedit.h"
#include "docwindows/vdocmedia.h"
#include "docwindows/vdoctextedit.h"
#include "docwindows/vdoctextdescriptor.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vrutownd.h"
#include "docwindows/vviewdescriptor.h"
#include "docwindows/vtextrenderer.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "protocol/vsprotocol.h"
#include "shell/vmodulejobs.h"
#include "view/vparagraph.h"
#include "view/vwriter.h"
#include "storage/vscard.h"
#include "storage/vsrequestcode.h"
#include "storage/vsscheme.h"

namespace {
// The member of the entry's document information that editCardReady looks for before it shows the
// card of a document edited from the module; without it only the buttons and the title are brought
// up to date.
constexpr int32_t kHasCard = 2;
} // namespace

// The edit session's way out to the window, its entry and its vDocWindowPort. The module is looked
// up through the current descriptor on every call and never kept, so each method has to cope with
// there being none.
class CrutoWnd::EditPort : public vDocEditPort {
 public:
  explicit EditPort(CrutoWnd& w) : window(w) {}

  vInfoModule* module() {
    vViewDescriptor* d = window.currentDescriptor();
    return d ? d->getModule() : nullptr;
  }
  // Takes over the list: without a module it is deleted here, otherwise it goes on to the module's
  // request. The window is named as the answer target, so replies arrive at CrutoWnd and not at
  // this port.
  bool request(uint32_t code, vPrmList* list) override {
    vInfoModule* m = module();
    if (!m) {
      delete list;
      return false;
    }
    return m->request(code, list, &window, 0);
  }
  int32_t messageBox(const char* text, uint32_t flags) override {
    return window.messageBox(text, flags);
  }
  bool askSavePath(vString& path) override { return window.port.askSavePath(path); }
  void closeFrame() override { window.port.closeFrame(); }
  void resumeClose() override { window.port.resumeClose(); }
  void marksChanged() override { window.editMarksChanged(); }
  // Copies the session's document number and file path into the entry, so that the title and
  // isEditingDocument's callers see the same source. With number 0 the entry's parameters are
  // cleared as well, because no numbered document stands behind it any more.
  void sourceChanged() override {
    vHistoryEntry* e = window.entry;
    if (!e || !window.edit) return;
    e->info.docNo = window.edit->documentNumber();
    e->info.sourcePath = window.edit->filePath();
    if (e->info.docNo == 0) e->clearParameters();
    window.updateButtonsAndTitle();
  }
  // The frame closes only when the history holds fewer than two entries; with an earlier entry to
  // return to, the window stays.
  void sourceRefused() override {
    if (window.historyList.count() < 2) window.port.closeFrame();
  }
  void cardReady() override { window.editCardReady(); }
  void cardReplaced() override { window.port.cardReplaced(); }
  // Cuts the window title at its first " : ". For example "Contract : Text" gives "Contract", and
  // a title without the separator comes back whole.
  vString documentTitle() override {
    vString t = window.titleText;
    const int32_t at = t.find(" : ", 0);
    return at >= 0 ? t.left(at) : t;
  }
  vString login() override {
    vInfoModule* m = module();
    vDataSource* s = m ? m->getDataSource() : nullptr;
    return s ? s->getLogin() : vString();
  }
  vDateTime now() override {
    vDateTime t;
    t.setNow();
    return t;
  }
  int32_t moduleId() override {
    vInfoModule* m = module();
    return m ? int32_t(m->getId()) : 0;
  }
  vsScheme* scheme() override {
    vInfoModule* m = module();
    return m ? m->getFullScheme() : nullptr;
  }
  vString moduleFolder() override {
    vInfoModule* m = module();
    return m ? m->getDescriptionPath().getDirectory() : vString();
  }
  vString moduleName() override {
    vInfoModule* m = module();
    return m ? m->getName() : vString();
  }
  // The modify job is the administration's, on a module this copy
  // maintains and administers.
  bool mayLoadIntoModule() override {
    vInfoModule* m = module();
    return m && m->isMaster() && window.port.hasAdminSheet();
  }
  // The module becomes the current one (the sheet's pages choose it), and
  // the sheet opens on its modification page with the page's job queued.
  void loadIntoModule() override {
    vInfoModule* m = module();
    if (!m) return;
    vActiveModules().setCurrentById(int32_t(m->getId()));
    if (vDataSource* source = m->getDataSource()) source->shell().refillModuleBoxes();
    window.port.openAdminSheet(vAdminModifyPage);
  }
  bool storeCardEdits(vsCard& card) override { return window.port.storeCardEdits(card); }
  // The pictures and inserts of the document's text and of every archive
  // field shown in its pane go into the module through one gallery dialog
  // and one inserts dialog. attachments: the text's own list (its value's).
  bool storePicturesAndInserts(vString& attachments, bool& listed) override {
    // Stays false unless the text pane itself takes part below; on every such path attachments is
    // left untouched, so the caller must look at this flag before using the list.
    listed = false;
    vInfoModule* m = module();
    if (!m) return true;
    vViewDescriptor* d = window.entry ? window.entry->find(vkDocText) : nullptr;
    auto* r = d ? dynamic_cast<vTextRenderer*>(d->renderer()) : nullptr;
    // A text that has not fully arrived counts as absent, since a list built from part of its
    // paragraphs would lack the inserts of the rest.
    if (r && !r->isComplete()) r = nullptr;
    std::vector<vParagraph*> text = r ? paragraphsOf(*r) : std::vector<vParagraph*>();
    // Two lists are kept on purpose: all goes to the media store and includes the archive fields,
    // while text alone yields the body's own insert list further down.
    std::vector<vParagraph*> all = text;
    if (window.entry && window.entry->card)
      for (const ArchivePane& pane : archivePanes(*window.entry->card)) {
        const std::vector<vParagraph*> more = paragraphsOf(*pane.text);
        all.insert(all.end(), more.begin(), more.end());
      }
    // With no text pane and no field paragraphs there is nothing to store, which is a success and
    // opens no dialog.
    if (!r && all.empty()) return true;
    struct Dialogs : vDocMediaDialogs {
      vDocWindowPort& port;
      vInfoModule* module;
      Dialogs(vDocWindowPort& p, vInfoModule* m) : port(p), module(m) {}
      bool runDocGallery(vDocGalleryStore& store) override {
        return port.runDocGallery(module, store);
      }
      bool runInsertsSave(vInsertsStore& store, bool silent) override {
        return port.runInsertsSave(module, store, silent);
      }
    } dialogs(window.port, m);
    vAttachElement* body = r ? r->bodyAttachment() : nullptr;
    // A refusal or failure returns before attachments and listed are set. body is null when only
    // archive fields are shown.
    if (!vStoreDocMedia(all, body, m->getId(), m->getQuotedName().c_str(), dialogs)) return false;
    if (r) {
      attachments = vInsertsListOf(text, body);
      listed = true;
    }
    return true;
  }
  // Every archive field shown in its pane (a descriptor with a renderer)
  // writes its text into the card being saved: the value's only text, or
  // none for an empty text, and the list of the text's inserts.
  bool writeArchiveFields(vsCard& card) override {
    for (const ArchivePane& pane : archivePanes(card)) {
      vTextRenderer* r = pane.text;
      vMemStream text(4096, 4096);
      vHtmlWriter w(&text);
      bool ok = w.beginDocument();
      bool empty = true;
      // The text counts as empty only if no paragraph has a child: one paragraph with content
      // makes the flag false, and the && keeps it so. A pane with no paragraphs at all is empty
      // too.
      for (int32_t k = 0; ok && k < r->paragraphCount(); ++k) {
        vParagraph* p = r->paragraph(k);
        empty = empty && p->getChildCount() == 0;
        ok = w.writeParagraph(p);
      }
      // Checked before the field's value is cleared, so a text that could not be written does not
      // wipe what the value held.
      if (!ok || !w.endDocument()) return false;
      // showFieldOfCard joins all the values of a field into one text, so the old pieces have to
      // go before the whole text is added; otherwise they would appear twice at the next showing.
      pane.value->clearValues();
      pane.value->setAttachment(empty ? "" : vInsertsListOf(paragraphsOf(*r), nullptr).c_str());
      if (empty) continue;
      vString written;
      written.assign(reinterpret_cast<const char*>(text.getBuffer()), text.getContentSize());
      pane.value->addValue(written.c_str());
    }
    return true;
  }
  bool writeBody(vStream* body, bool& hasContents) override {
    vViewDescriptor* d = window.entry ? window.entry->find(vkDocText) : nullptr;
    auto* r = d ? dynamic_cast<vTextRenderer*>(d->renderer()) : nullptr;
    // An incomplete text is refused, as writing it would save the document cut short.
    if (!r || !r->isComplete()) return false;
    // The document's own contents block goes first, as it came.
    vHtmlWriter w(body);
    bool ok = w.beginDocument();
    // hasContents is assigned only when the renderer has a withheld list; otherwise the caller's
    // initial value stands.
    if (vElementList* held = r->withheldList()) {
      hasContents = held->getCount() > 0;
      for (int32_t i = 0; ok && i < held->getCount(); ++i)
        ok = w.writeParagraph(static_cast<vParagraph*>(held->at(i)));
    }
    for (int32_t i = 0; ok && i < r->paragraphCount(); ++i) ok = w.writeParagraph(r->paragraph(i));
    return ok && w.endDocument();
  }

 private:
  // An archive field of the card with its text shown (and whole) in a pane.
  struct ArchivePane {
    // Both pointers are borrowed: the value belongs to the card given to archivePanes, the text to
    // a renderer of the entry. Use them at once and do not keep them past a change of either.
    vsFieldValue* value;
    vTextRenderer* text;
  };
  std::vector<ArchivePane> archivePanes(vsCard& card) {
    std::vector<ArchivePane> out;
    if (!window.entry) return out;
    vsFieldValueList& values = card.getValues();
    for (int32_t i = 0; i < values.getCount(); ++i) {
      vsFieldValue* value = values.item(i);
      vsField* f = value->getField();
      // Only archive fields with an id above 6 are taken: id 6 is skipped, id 7 goes on to the
      // range check on its pane kind.
      if (!f || f->getId() <= 6 || f->getType() != ftArchive) continue;
      const int32_t kind = vkCardFieldFirst + f->getId();
      if (kind > vkCardFieldLast) continue;
      vViewDescriptor* d = window.entry->find(kind);
      auto* r = d ? dynamic_cast<vTextRenderer*>(d->renderer()) : nullptr;
      if (r && r->isComplete()) out.push_back({value, r});
    }
    return out;
  }
  static std::vector<vParagraph*> paragraphsOf(vTextRenderer& r) {
    std::vector<vParagraph*> out;
    for (int32_t i = 0; i < r.paragraphCount(); ++i) out.push_back(r.paragraph(i));
    return out;
  }

  CrutoWnd& window;
};

// Starts the session once for the entry; a second call returns early. An empty-card descriptor
// with parameters edits a group, parameters together with a document number edit that document
// from the module, and everything else is a new document or a file. The module case leaves
// editMode as it was.
void CrutoWnd::beginEditing() {
  vViewDescriptor* d = currentDescriptor();
  if (!d || !entry || edit) return;
  // The session holds a reference to the port, so the port is made first. The members are declared
  // in the same order, which destroys the session before the port.
  editPort = std::make_unique<EditPort>(*this);
  edit = std::make_unique<vDocEditSession>(*editPort, entry->card);
  edit->markModified(0, false);
  const vPrmList* params = d->getParameters();
  const bool hasParams = params && params->getCount() > 0;
  if (d->getKind() == vkEmptyCard && hasParams) {
    editMode = 1;
    entry->info.clear();
    edit->beginGroup(*params);
  } else if (hasParams && entry->info.docNo != 0) {
    edit->beginServer(entry->info.docNo);
  } else {
    editMode = 1;
    // Clearing the information would lose the path too, so it is saved and put back. It then
    // decides the start: an empty path begins a new document from the scheme's current template (0
    // without a scheme), any other opens that file.
    const vString path = entry->info.sourcePath;
    entry->info.clear();
    entry->info.sourcePath = path;
    vsScheme* scheme = editPort->scheme();
    if (path.isEmpty())
      edit->beginNew(scheme ? scheme->getCurrentTemplate() : 0);
    else
      edit->beginFile(path);
  }
}

// Reached through EditPort::cardReady once the session has a card; fills the text pane if the text
// is being edited, then rebuilds the window around it.
void CrutoWnd::editCardReady() {
  if (!entry || !entry->card) return;
  vViewDescriptor* d = currentDescriptor();
  const bool server = edit && edit->source() == vDocEditSession::Source::server;
  if (server && !entry->info.hasMember(kHasCard)) {
    updateButtonsAndTitle();
    return;
  }
  // The text of an edited document is the card's body; a new card without
  // one starts with an empty text to type into.
  if (d && d->getKind() == vkDocText) {
    vDocPane* pane = paneWnd(vkDocText);
    if (!pane) pane = createPane(vkDocText);
    if (pane) {
      // The old renderer goes first, so that the text is shown afresh in the pane, whether that
      // was just made or already there.
      d->releaseRenderer();
      if (vStream* body = entry->card->getBody()) {
        // The body is read from its start whatever its position was, and rewound afterwards so the
        // next reader of the same stream does not begin at its end.
        body->seek(0);
        d->showFromStream(pane, body);
        body->seek(0);
      } else {
        vMemStream empty(64, 64);
        const char kEmpty[] = "<!><HTML><BODY></BODY></HTML>";
        // The size leaves out the terminating zero: the array has 30 bytes and 29 are written. The
        // stream lives only in this block, so showFromStream must be done with it on return.
        empty.writeBlock(kEmpty, uint32_t(sizeof kEmpty - 1));
        empty.seek(0);
        d->showFromStream(pane, &empty);
      }
    }
  }
  rebuildButtons();
  showCurrentPane(false);
  updateButtonsAndTitle();
}

void CrutoWnd::showFieldOfCard(vViewDescriptor& d, vDocPane& pane, int32_t fieldId) {
  vsFieldValue* value = entry && entry->card ? entry->card->getValue(fieldId) : nullptr;
  vMemStream text(4096, 4096);
  vString stored;
  // The pieces are joined in order with nothing between them: "ab" and "cd" give "abcd". Without a
  // card or a value the text stays empty and the blank document below is shown.
  for (int32_t i = 0; value && i < value->getCount(); ++i) stored.append(value->getValue(i));
  if (stored.isEmpty()) stored.assign("<!><HTML><BODY></BODY></HTML>");
  text.writeBlock(stored.c_str(), uint32_t(stored.getLength()));
  text.seek(0);
  d.showFromStream(&pane, &text);
}

void CrutoWnd::editMarksChanged() {
  if (!edit) return;
  // Taken before the list is replaced, because only the step from modified to unmodified counts as
  // a save; a call that finds the window unmodified both times must not move the undo mark.
  const bool wasModified = !modifiedKinds.empty();
  modifiedKinds = edit->modifiedKinds();
  if (wasModified && modifiedKinds.empty()) {
    // Saved: undo back from here no longer reaches the saved text.
    vViewDescriptor* d = entry ? entry->find(vkDocText) : nullptr;
    vDescriptorRenderer* r = d ? d->renderer() : nullptr;
    // The cast is unchecked: the editor of the text pane's renderer has to be a vDocTextEditView.
    if (r && r->editor()) static_cast<vDocTextEditView*>(r->editor())->markSaved();
    port.textSaved();
  }
  updateButtonsAndTitle();
}

bool CrutoWnd::isEditingDocument(int32_t moduleId, int32_t docNo) const {
  // Number 0 never matches, so a new document that has no number yet is not taken for another one.
  if (!editMode || !edit || docNo == 0 || edit->documentNumber() != uint32_t(docNo)) return false;
  vViewDescriptor* d = currentDescriptor();
  return d && d->getModuleId() == moduleId;
}

int32_t CrutoWnd::queryClose(bool ask) {
  if (!edit) return 1;
  return edit->queryClose(ask);
}

bool CrutoWnd::save() {
  return edit && edit->save();
}

bool CrutoWnd::saveAsFile() {
  return edit && edit->saveAsFile();
}

bool CrutoWnd::mayOpenForEditing() const {
  vViewDescriptor* d = currentDescriptor();
  if (editMode || !d || d->getKind() == 0 || !currentPaneWnd()) return false;
  vInfoModule* m = d->getModule();
  if (!m || !m->canWrite()) return false;
  // The service marks the documents the login may edit.
  constexpr int32_t kEditable = vsRightEdit;
  // The right is looked up only for a numbered document; without an entry or a number, the
  // module's write right checked above is enough.
  return !entry || entry->info.docNo == 0 || entry->info.hasMember(kEditable);
}

bool CrutoWnd::openForEditing(int32_t kind) {
  if (!mayOpenForEditing()) return false;
  vViewDescriptor* d = currentDescriptor();
  // If another window already edits the document, it comes forward and the result is true, but
  // this window stays open.
  if (entry && entry->info.docNo != 0 &&
      port.activateEditingWindow(d->getModuleId(), int32_t(entry->info.docNo)))
    return true;
  std::unique_ptr<vViewDescriptor> copy;
  if (kind == vkDocCard)
    copy = std::make_unique<vDocTextDescriptor>(*d);
  else
    copy = std::make_unique<vModuleTextDescriptor>(*d);
  copy->setKind(uint8_t(kind));
  // This window closes only after the editing window has opened, so a failure leaves the reader
  // where they were. Closing comes last, and nothing of the window is used after it.
  if (!port.openEditWindow(std::move(copy))) return false;
  port.closeFrame();
  return true;
}

bool CrutoWnd::isEditCommand(int32_t id) {
  return id == cmdSave || id == cmdSaveAs || id == cmdEditText || id == cmdEditCard;
}

bool CrutoWnd::isEditCommandEnabled(int32_t id) const {
  switch (id) {
    case cmdSave:
      return currentPaneWnd() && edit && edit->card();
    case cmdSaveAs:
      // Saving to a file is not offered for a group, unlike the plain save.
      return currentPaneWnd() && edit && edit->card() &&
             edit->source() != vDocEditSession::Source::group;
    case cmdEditText:
    case cmdEditCard:
      return mayOpenForEditing();
    default:
      return false;
  }
}

// True means the id is one of the four edit commands, not that it succeeded: a save that fails or
// has no session still counts as handled.
bool CrutoWnd::editCommand(int32_t id) {
  switch (id) {
    case cmdSave:
      save();
      break;
    case cmdSaveAs:
      saveAsFile();
      break;
    case cmdEditText:
      openForEditing(vkDocText);
      break;
    case cmdEditCard:
      openForEditing(vkDocCard);
      break;
    default:
      return false;
  }
  return true;
}
