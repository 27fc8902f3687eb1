/*
 * Runs a document window: its history of entries, one pane per kind, the tabs, the title and the
 * commands. openDescriptor() appends an entry, showEntry() makes it current, loadEntry() gets the
 * document's information, and showCurrentPane() finds or makes the pane and lets the descriptor
 * show itself in it. Answers return through onNotify() for the window and paneAnswer() for a pane.
 * While a message box is open both put them in a queue, which messageBox() empties afterwards. The
 * current entry is the state most methods start from, and the port supplies panes, dialogs,
 * clipboard and title.
 */
#include "docwindows/vrutownd.h"

#include <algorithm>
#include <cctype>

#include "connect/vconnglobals.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vprogramsettings.h"
#include "connect/vshellhooks.h"
#include "docwindows/vdocedit.h"
#include "docwindows/vdoclinks.h"
#include "docwindows/vdocservices.h"
#include "docwindows/vdocstyles.h"
#include "docwindows/vdoctextdescriptor.h"
#include "docwindows/vloaders.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vtextfind.h"
#include "docwindows/vtextrenderer.h"
#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "protocol/vsprotocol.h"
#include "searchcore/vsearchcond.h"
#include "shell/vmessagebox.h"
#include "storage/vscard.h"
#include "storage/vsscheme.h"
#include "storage/vsrequestcode.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vview.h"
#include "view/vtextrun.h"
#include "view/vviewsettings.h"

namespace {

constexpr uint32_t kMbIconWarning = 0x30;
// Member numbers of the document information.
constexpr int32_t kHasText = 5;
constexpr int32_t kHasCard = 2;
constexpr int32_t kHasContents = 1;
constexpr int32_t kTitleLength = 64;

// The literals here are UTF-8 while captions and messages are code page 1251. The result is a
// temporary, so its c_str() may be used only within the same statement.
std::string cp(const char* utf8) {
  return vToCp1251(utf8);
}

// The empty card and the document card share one pane. The panes map is keyed by this result, so
// lookups and inserts must both go through it.
int32_t paneKindOf(int32_t kind) {
  return kind == vkEmptyCard ? int32_t(vkDocCard) : kind;
}

// The first int parameter of a descriptor (its document number), 0 without.
int32_t documentOf(const vViewDescriptor* d) {
  // A first parameter that is not an int also gives 0; loadEntry() relies on this to recognise a
  // group card, whose parameter is a set.
  const vPrmList* list = d ? d->getParameters() : nullptr;
  if (!list || list->getCount() < 1) return 0;
  const vPrm* p = list->getPrm(0);
  return p->getType() == vPrm::typeInt ? p->getInt() : 0;
}

// The target kind decides the class: cards and the two link panes need a vDocTextDescriptor, the
// rest a vModuleTextDescriptor. The kind is set after the copy, so it is the requested one and not
// that of the source.
std::unique_ptr<vViewDescriptor> copyWithKind(const vViewDescriptor& from, int32_t kind) {
  std::unique_ptr<vViewDescriptor> d;
  if (kind == vkDocCard || kind == vkEmptyCard || kind == vkDocLinks || kind == vkDocLinksWithSelf)
    d = std::make_unique<vDocTextDescriptor>(from);
  else
    d = std::make_unique<vModuleTextDescriptor>(from);
  d->setKind(uint8_t(kind));
  return d;
}

} // namespace

int32_t vPaneKindOfCommand(int32_t id) {
  switch (id) {
    case cmdTextPane:
      return vkDocText;
    case cmdCardPane:
      return vkDocCard;
    case cmdContentsPane:
      return vkDocContents;
    case cmdNavigatorPane:
      return vkDocLinks;
    case cmdSchemePane:
      return vkDocLinksWithSelf;
    case cmdSimilarPane:
      return vkFindByKeywords;
    default:
      break;
  }
  // A field pane's command lies 6850 above its kind, the same offset commandOfKind() adds. A
  // difference of 156 is the text of card field 6; a result outside the card-field kinds gives 0,
  // which callers take as no pane.
  if (id > cmdFieldPaneFirst && id <= cmdFieldPaneLast) {
    const int32_t kind = id - 6850;
    return kind >= vkCardFieldFirst && kind <= vkCardFieldLast ? kind : 0;
  }
  return 0;
}

// ------------------------------------------------------------ the pane

vDocPane::vDocPane(CrutoWnd* w, int32_t k) : window(w), kind(k) {}

// Cancelling keeps answers from reaching a destroyed pane, and forgetPane() makes the window drop
// its pointers to it, in the map as well as in the queue.
vDocPane::~vDocPane() {
  cancelWindowRequests(this);
  if (window) window->forgetPane(this);
}

// Looked up on every call through the current entry, so after a step in the history the pane works
// with the renderer of the entry now shown.
vDescriptorRenderer* vDocPane::currentRenderer() {
  vViewDescriptor* d = window ? window->descriptorOfPane(kind) : nullptr;
  return d ? d->renderer() : nullptr;
}

// Both calls are made before the results are combined; written directly with ||, a cancelled
// request of the pane would skip the content's own.
bool vDocPane::cancelRequests() {
  const bool own = cancelWindowRequests(this);
  const bool content = paneContent && paneContent->cancelRequests();
  return own || content;
}

bool vDocPane::isWaiting() {
  return isWindowWaiting(this) || (paneContent && paneContent->isWaiting());
}

vViewDescriptor* vDocPane::findEarlierDescriptor(int32_t moduleId, int32_t docNo, uint8_t k) {
  return window ? window->findEarlierDescriptor(moduleId, docNo, k) : nullptr;
}

void vDocPane::openDescriptor(std::unique_ptr<vViewDescriptor> d, bool newWindow) {
  if (!window || !d) return;
  CrutoWnd* w = window;
  // After the click that followed the link: the renderer that asked may be
  // swapped out by the new entry.
  w->windowPort().post([w, newWindow, keep = d.release()] {
    // Takes ownership back as the first step, so the descriptor is freed even if opening it is
    // refused.
    std::unique_ptr<vViewDescriptor> owned(keep);
    if (newWindow)
      w->windowPort().openWindow(std::move(owned));
    else
      w->openDescriptor(std::move(owned));
  });
}

bool vDocPane::isEditing() {
  return window && window->isEditMode();
}

void vDocPane::paneModified(bool on) {
  if (window) window->markPaneModified(kind, on);
}

// Appends the field's values to texts and returns false when there is no card or no value for the
// field. The linked mark records that the value is shown, and clearCardShownMarks() takes it away
// again. Fields with a dictionary give their display form instead of the stored value.
bool vDocPane::cardFieldTexts(int32_t fieldNumber, std::vector<vString>& texts) {
  vHistoryEntry* e = window ? window->currentEntry() : nullptr;
  vsCard* card = e ? e->card.get() : nullptr;
  vsFieldValue* value = card ? card->getValues().findByField(fieldNumber) : nullptr;
  if (!value) return false;
  value->setLinked(true);
  const bool dictionary = value->getField() && value->getField()->getDictionary();
  for (int32_t i = 0; i < value->getCount(); ++i)
    texts.push_back(dictionary ? value->getDisplay(i) : value->getValue(i));
  return true;
}

void vDocPane::clearCardShownMarks() {
  vHistoryEntry* e = window ? window->currentEntry() : nullptr;
  if (!e || !e->card) return;
  vsFieldValueList& values = e->card->getValues();
  for (int32_t i = 0; i < values.getCount(); ++i) values.item(i)->setLinked(false);
}

bool vDocPane::serviceMarksShown() {
  vDescriptorRenderer* r = currentRenderer();
  return r && r->editor() && r->editor()->hiddenFieldsShown();
}

void vDocPane::paragraphWillChange(int32_t index) {
  if (vDescriptorRenderer* r = currentRenderer()) r->recordChange(index);
}

vString vDocPane::documentKey() {
  return window ? window->documentKey() : vString();
}

// Prefers the window's own box, because CrutoWnd::messageBox() holds answers back while the box is
// open.
int32_t vDocPane::messageBox(const char* text, uint32_t flags) {
  return window ? window->messageBox(text, flags) : AfxMessageBoxEx(text, flags);
}

const vShellPort* vDocPane::shellPort() {
  return window ? window->windowPort().shell() : nullptr;
}

void vDocPane::focusWordBox(const vString& words) {
  if (window) window->windowPort().focusWordBox(words);
}

void vDocPane::onNotify(uint32_t code, const void* value) {
  if (window) window->paneAnswer(*this, code, value);
}

void vDocPane::onRequestFailed(uint32_t, uint32_t) {
  // The pane keeps what it has; the end follows.
}

void vDocPane::onStopCommand() {
  if (window) window->stopLoading();
}

// ------------------------------------------------------------ the window

namespace {

// The document windows alive, in the order they were made: a pointed-out
// link target is offered to each (those that edit a text take it).
std::vector<CrutoWnd*>& documentWindows() {
  // Holds plain pointers: the CrutoWnd constructor adds itself and the destructor removes itself.
  static std::vector<CrutoWnd*> list;
  return list;
}

} // namespace

bool vOfferLinkEverywhere(const vString& key, int32_t type) {
  bool taken = false;
  // A window may go while a link-type question is up.
  const std::vector<CrutoWnd*> windows = documentWindows();
  for (CrutoWnd* w : windows) {
    // The loop runs over a copy, so each window is looked up in the live list before it is called.
    // The remaining windows are still asked after one has taken the link.
    const auto& alive = documentWindows();
    if (std::find(alive.begin(), alive.end(), w) != alive.end() && w->makeLink(key, type))
      taken = true;
  }
  return taken;
}

// Windows given the same find state share the search words and the last text of the word box.
// Without one the window makes its own, so the search commands can use findState without a test.
CrutoWnd::CrutoWnd(vDocWindowPort& p, std::shared_ptr<vTextFindState> shared)
    : port(p), findState(shared ? std::move(shared) : std::make_shared<vTextFindState>()) {
  documentWindows().push_back(this);
}

// The window leaves the list first, so no link is offered to it any more, and closing is set
// before the cancels so that late answers are ignored. Annotation loads started for this window
// end here too.
CrutoWnd::~CrutoWnd() {
  auto& windows = documentWindows();
  windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
  closing = true;
  cancelWindowRequests(this);
  CAnnotationLoadDlg::cancelFor(this);
  // The map does not own the panes, so they may outlive the window. Each one is detached because
  // its destructor would otherwise call forgetPane() on the window.
  for (auto& [kind, pane] : panes) {
    if (vPaneContent* c = pane->content()) c->windowGone();
    pane->cancelRequests();
    pane->detachWindow();
  }
  panes.clear();
}

bool CrutoWnd::initialize(std::unique_ptr<vViewDescriptor> first, bool edit,
                          const std::string& filePath) {
  editMode = edit ? 1 : 0;
  if (!first) return false;
  auto e = std::make_unique<vHistoryEntry>(std::move(first));
  if (!filePath.empty()) e->info.sourcePath.assign(filePath.c_str());
  entry = historyList.append(std::move(e));
  // The pane comes before the tabs and the entry: openDescriptor() refuses to work without a
  // current pane, and the title is not set without one.
  createPane(paneKindOf(entry->current()->getKind()));
  rebuildButtons();
  showEntry(entry);
  return true;
}

vViewDescriptor* CrutoWnd::currentDescriptor() const {
  return entry ? entry->current() : nullptr;
}

vDocPane* CrutoWnd::paneWnd(int32_t kind) const {
  auto it = panes.find(paneKindOf(kind));
  return it == panes.end() ? nullptr : it->second;
}

vViewDescriptor* CrutoWnd::descriptorOfPane(int32_t kind) const {
  if (!entry) return nullptr;
  if (vViewDescriptor* d = entry->find(kind)) return d;
  // An entry being edited as an empty card has no document card, and both kinds use the card pane,
  // so the pane gets whichever exists.
  return kind == vkDocCard ? entry->find(vkEmptyCard) : nullptr;
}

void CrutoWnd::forgetPane(vDocPane* pane) {
  for (auto it = panes.begin(); it != panes.end(); ++it)
    if (it->second == pane) {
      panes.erase(it);
      break;
    }
  // Queued answers hold a plain pointer to their pane and would be delivered to it later. Entries
  // with a null pane belong to the window and stay.
  waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                               [pane](const Waiting& w) { return w.pane == pane; }),
                waiting.end());
}

// An existing pane is returned without being switched to, while a new one becomes the current pane
// at once. Null means that the port makes no pane of this kind.
vDocPane* CrutoWnd::createPane(int32_t kind) {
  kind = paneKindOf(kind);
  if (vDocPane* have = paneWnd(kind)) return have;
  vDocPane* pane = port.makePane(kind);
  if (!pane) return nullptr;
  // Entered in the map first, because setCurrentPane() finds the pane through it.
  panes[kind] = pane;
  setCurrentPane(kind);
  return pane;
}

// The shown kind is recorded even when no pane exists for it. The content calls come last and only
// on a real change, the old pane's before the new one's, so switching to the same pane does not
// restart it.
void CrutoWnd::setCurrentPane(int32_t kind) {
  vDocPane* before = currentPaneWnd();
  vDocPane* after = paneWnd(kind);
  if (after) port.paneChanged(paneKindOf(kind));
  kindShown = kind;
  if (before == after) return;
  if (before && before->content()) before->content()->activated(false);
  if (after && after->content()) after->content()->activated(true);
}

// ------------------------------------------------------------ history

bool CrutoWnd::openDescriptor(std::unique_ptr<vViewDescriptor> d) {
  if (!d || !currentPaneWnd()) return false;
  vInfoModule* m = d->getModule();
  if (m && m->canRead()) {
    // A new document cuts off the way forward: with entries A, B, C and B shown, opening D leaves
    // A, B, D. This happens only after the read check, so a refused descriptor leaves the history
    // as it was.
    historyList.trimAfter(historyList.indexOf(entry));
    vHistoryEntry* e = historyList.append(std::make_unique<vHistoryEntry>(std::move(d)));
    return showEntry(e);
  }
  vString text;
  if (m) {
    text.format(cp("Нет прав на чтение для модуля '%s'").c_str(), m->getName().c_str());
  } else if (vProgramSettings::global()) {
    vProgramSettings::global()->moduleAbsentText(text, d->getModuleId());
  } else {
    text.assign(cp("Модуль не найден.").c_str());
  }
  messageBox(text.c_str(), kMbIconWarning);
  return false;
}

// Makes the entry current before anything else, since the methods called from here work on the
// entry member and not on the argument.
bool CrutoWnd::showEntry(vHistoryEntry* e) {
  if (!e) return false;
  entry = e;
  vViewDescriptor* d = e->current();
  if (!d) return false;
  const int32_t kind = d->getKind();
  if (kind == vkHyperDoc) {
    // Linked lines: no document; the title names the words.
    entry->info = vsDocInfo();
    vWordListCondition words;
    if (vPrmList* list = d->getParameters(); list && list->getCount() > 1) {
      const vPrm* item = list->getPrm(1);
      if (item->getType() == vPrm::typeBinary && item->getSize() > 0) {
        // The stored bytes are copied into a stream and rewound, as reading must start at the
        // first byte. If they cannot be read, the name stays empty from the reset above.
        vMemStream in(uint32_t(item->getSize()), 1024);
        in.writeBlock(item->getData(), uint32_t(item->getSize()));
        in.seek(0);
        if (words.get(&in))
          entry->info.name.format(cp("Поиск словосочетаний : %s").c_str(),
                                  vJoinedWords(words).c_str());
      }
    }
    showCurrentPane(false);
    updateButtonsAndTitle();
    return true;
  }
  // These kinds show a module document and first need its information, which decides the tabs and
  // whether the document exists. Other kinds are shown right away.
  if (kind == vkDocText || kind == vkDocCard || kind == vkEmptyCard || kind == vkDocContents ||
      kind == vkDocLinks || kind == vkDocLinksWithSelf || kind == vkFindByKeywords ||
      kind >= vkCardFieldFirst)
    loadEntry();
  else
    showCurrentPane(false);
  return true;
}

void CrutoWnd::loadEntry() {
  vViewDescriptor* d = currentDescriptor();
  // The group card's parameter is the set it changes, not a document: its
  // empty card is made at once.
  const bool groupCard = d->getKind() == vkEmptyCard && d->getParameters() &&
                         d->getParameters()->getCount() > 0 && documentOf(d) == 0;
  // Without parameters there is no document to ask about. In edit mode this is a new document, and
  // editing starts unless the entry already has its card.
  if (groupCard || !d->getParameters() || d->getParameters()->getCount() == 0) {
    if (editMode && !entry->card) {
      beginEditing();
      return;
    }
    showCurrentPane(false);
    return;
  }
  const int32_t n = documentOf(d);
  const int32_t moduleId = d->getModuleId();
  if (uint32_t(n) != entry->info.docNo || moduleId != entry->info.moduleId) {
    // Information already received for the same document in another entry is copied, which makes
    // the next test succeed and saves a request. The newest such entry is used, as findEntry()
    // searches from the end.
    if (vHistoryEntry* other = findEntry(moduleId, n); other && other != entry)
      entry->info = other->info;
  }
  if (n != 0 && entry->info.docNo == uint32_t(n) && entry->info.moduleId == moduleId) {
    showCurrentPane(false);
  } else if (vInfoModule* m = d->getModule()) {
    // The rest happens when the answer arrives: documentInfoAnswer() fills the entry's
    // information, and documentInfoDone() decides at the end of the request what to show.
    auto* list = new vPrmList;
    list->add(new vPrm(n));
    m->request(RQ_GETDOCNAME, list, this, 0);
  } else {
    // No module means that no answer will come, so the closing step runs at once.
    documentInfoDone();
  }
  if (n != 0 && vMarkDocumentVisited(moduleId, n)) {
    port.documentShown(moduleId, n);
    startAnnotation();
  }
}

vHistoryEntry* CrutoWnd::findEntry(int32_t moduleId, int32_t docNo) const {
  for (int32_t i = historyList.count() - 1; i >= 0; --i) {
    vHistoryEntry* e = historyList.at(i);
    // Number 0 stands for a document without a number, so such entries do not match one another.
    if (e->info.docNo == uint32_t(docNo) && e->info.moduleId == moduleId && docNo != 0) return e;
  }
  return nullptr;
}

vViewDescriptor* CrutoWnd::findEarlierDescriptor(int32_t moduleId, int32_t docNo,
                                                 int32_t kind) const {
  if (docNo == 0) return nullptr;
  // Starts one before the last entry, which is the one being opened: with three entries, indexes 1
  // and 0 are searched. The nearest entry with the document decides, and the result is null when
  // it lacks the kind, even if an older entry has it.
  for (int32_t i = historyList.count() - 2; i >= 0; --i) {
    vHistoryEntry* e = historyList.at(i);
    if (e->info.docNo == uint32_t(docNo) && e->info.moduleId == moduleId) return e->find(kind);
  }
  return nullptr;
}

vString CrutoWnd::documentKey() const {
  vString key;
  vViewDescriptor* d = currentDescriptor();
  key.format("/%lu/%lu", static_cast<unsigned long>(d ? d->getModuleId() : 0),
             static_cast<unsigned long>(entry ? entry->info.docNo : 0));
  return key;
}

void CrutoWnd::goBack() {
  if (!currentPaneWnd()) return;
  const int32_t at = historyList.indexOf(entry);
  // Covers the first entry and an entry that is not in the history. Later entries are kept for
  // goForward(); a caller that wants the failed entry gone trims the history itself.
  if (at < 1) return;
  showEntry(historyList.at(at - 1));
}

void CrutoWnd::goForward() {
  if (!currentPaneWnd()) return;
  const int32_t at = historyList.indexOf(entry);
  if (at < 0 || at >= historyList.count() - 1) return;
  showEntry(historyList.at(at + 1));
}

bool CrutoWnd::canGoBack() const {
  return currentPaneWnd() && historyList.indexOf(entry) > 0;
}

bool CrutoWnd::canGoForward() const {
  const int32_t at = historyList.indexOf(entry);
  return currentPaneWnd() && at >= 0 && at < historyList.count() - 1;
}

// Loading stops first, then the way forward is cut, and the renderers are released so the texts
// are requested again.
void CrutoWnd::refresh() {
  if (!entry) return;
  stopLoading();
  historyList.trimAfter(historyList.indexOf(entry));
  // With 0 the information no longer matches the descriptor, so loadEntry() takes it from another
  // entry of the same document or requests it anew.
  entry->info.docNo = 0;
  // The text is read again: a renderer shared with an earlier entry stays
  // with that one.
  for (int32_t i = 0; i < entry->count(); ++i) entry->at(i)->releaseRenderer();
  showEntry(entry);
}

// Returns false and leaves the text alone when nothing was waiting, so callers may use it before
// any switch. When a load really was cut off, the text gets a closing note; linked lines have
// their own mark instead.
bool CrutoWnd::stopLoading() {
  vDocPane* pane = currentPaneWnd();
  if (!pane || !pane->cancelRequests()) return false;
  vViewDescriptor* d = currentDescriptor();
  vDescriptorRenderer* r = d ? d->renderer() : nullptr;
  if (r && d->getKind() != vkHyperDoc) showInterrupted(r);
  if (auto* lines = dynamic_cast<vDocLinksDescriptor*>(d)) lines->markInterrupted();
  return true;
}

void CrutoWnd::showInterrupted(vDescriptorRenderer* r) {
  r->setInterrupted(true);
  vParagraphStyle* styles[7];
  vDocReaderStyles(styles);
  auto* rule = new vParagraph(styles[3]);
  rule->addRule(nullptr);
  r->addParagraph(rule);
  auto* text = new vParagraph(styles[3]);
  text->addText(cp("Передача данных прервана.").c_str(), nullptr, 0, nullptr);
  r->addParagraph(text);
  r->addParagraph(new vParagraph(styles[3]));
  // The layout must follow the added paragraphs and precede the scroll bars, which depend on the
  // new height. A renderer without a host is laid out but not redrawn.
  r->layoutAll();
  if (vRendererHost* host = r->getHost()) {
    host->scrollBarsChanged();
    host->redraw(true);
  }
}

// ------------------------------------------------------------ request 14

void CrutoWnd::onNotify(uint32_t code, const void* value) {
  if (closing) return;
  // The value is copied because the caller passes just a pointer to it. The end flag is kept
  // separately, so a null value, which ends a request, is still an end when it leaves the queue.
  // The null pane marks the answer as the window's own.
  if (boxDepth > 0) {
    waiting.push_back({nullptr, code,
                       value ? std::make_unique<vPrm>(*static_cast<const vPrm*>(value)) : nullptr,
                       value == nullptr});
    return;
  }
  // These answers belong to the editing object and carry the source, the save, the lock and card
  // changes. Without that object they fall through and are dropped by the next test.
  if (edit && (code == vRqGetDocSource || code == vRqPutDocSource || code == vRqUnlockDocument ||
               code == vRqModifyCards)) {
    edit->onAnswer(code, static_cast<const vPrm*>(value));
    return;
  }
  if (code != RQ_GETDOCNAME || !entry) return;
  if (value)
    documentInfoAnswer(value);
  else
    documentInfoDone();
}

void CrutoWnd::documentInfoAnswer(const void* value) {
  auto* item = const_cast<vPrm*>(static_cast<const vPrm*>(value));
  bool ok = false;
  if (item->getType() == vPrm::typeBinary) {
    if (vMemStream* s = item->openStream()) {
      ok = entry->info.get(s);
      s->release();
    }
  }
  // Unreadable data clears the information, so documentInfoDone() does not judge the document by a
  // half-read record.
  if (!ok) {
    entry->info.clear();
    return;
  }
  // The answer may name another module than the one asked. The descriptor then moves to that
  // module, so the requests for its panes go there.
  vViewDescriptor* d = currentDescriptor();
  if (d && d->getModuleId() != entry->info.moduleId)
    d->setModule(vActiveModules().findById(entry->info.moduleId));
}

void CrutoWnd::onRequestFailed(uint32_t code, uint32_t) {
  // Only remembered here: the end of the request still follows, and documentInfoDone() reads and
  // resets the flag.
  if (code == RQ_GETDOCNAME && !closing) infoFailed = true;
}

bool CrutoWnd::takesResend(uint32_t code) {
  return code != RQ_GETDOCNAME;
}

void CrutoWnd::documentInfoDone() {
  const vsDocInfo& info = entry->info;
  if (infoFailed) {
    // Nothing is known of the document: it is not called absent (the data
    // source has said what failed), and no window stays without one.
    infoFailed = false;
    if (info.docNo == 0) {
      // On the first entry there is nothing to go back to, so the frame closes and the method
      // returns at once. Otherwise goBack() makes the previous entry current, and trimming after
      // it removes the failed one.
      const int32_t at = historyList.indexOf(entry);
      if (at < 1) {
        port.closeFrame();
        return;
      }
      goBack();
      historyList.trimAfter(historyList.indexOf(entry));
      return;
    }
  }
  // A document counts as present when it has a number and at least a text or a card. Editing takes
  // over here until the entry has its card.
  if (info.docNo != 0 && (info.hasMember(kHasCard) || info.hasMember(kHasText))) {
    if (editMode && !entry->card) {
      beginEditing();
      return;
    }
    showCurrentPane(true);
    return;
  }
  vViewDescriptor* d = currentDescriptor();
  vInfoModule* m = d ? d->getModule() : nullptr;
  vString text;
  // The module's own wording is used when it has one, with the quoted module name filled in. The
  // text is built before the history is trimmed, since d belongs to the entry that goes.
  vString pattern = m ? m->getAbsentText() : vString();
  if (pattern.isEmpty()) pattern.assign(cp("Документ отсутствует в модуле %s.").c_str());
  text.format(pattern.c_str(), m ? m->getQuotedName().c_str() : "");
  goBack();
  historyList.trimAfter(historyList.indexOf(entry));
  // Comes last because messageBox() delivers queued answers before it returns, and they should
  // meet the entry the window went back to. On the first entry goBack() does nothing and the entry
  // stays.
  messageBox(text.c_str(), kMbIconWarning);
}

// ------------------------------------------------------------ showing

void CrutoWnd::showCurrentPane(bool refreshing) {
  if (!currentDescriptor()) return;
  stopLoading();
  vViewDescriptor* d = currentDescriptor();
  if (!editMode && d->getKind() == vkDocText && !entry->info.hasMember(kHasText) &&
      entry->info.hasMember(kHasCard)) {
    // A document without a text opens on its card.
    entry->put(copyWithKind(*d, vkDocCard));
    // The card copy is made from d before this removal drops it, and d is read again because it
    // pointed to the removed text descriptor.
    entry->remove(vkDocText);
    d = currentDescriptor();
  }
  const int32_t kind = paneKindOf(d->getKind());
  vDocPane* pane = paneWnd(kind);
  // Panes are made when they are first needed and then kept for later entries of the same kind.
  if (!pane) pane = createPane(kind);
  if (!pane) return;
  setCurrentPane(kind);
  rebuildButtons();
  // The navigator may be shown by the port itself; then the window's own pane has nothing to draw.
  if (kind == vkDocLinks && port.showNavigator()) return;
  if (vPaneContent* content = pane->content()) {
    // The pane shows the document itself (the link scheme).
    const int32_t docNo = entry->info.docNo != 0 ? int32_t(entry->info.docNo) : documentOf(d);
    content->showDocument(d->getModule(), docNo);
    return;
  }
  // An archive field of an edited document is edited from the card being
  // edited (its text goes back into the card when the document is saved),
  // never fetched again from the module.
  if (editMode && entry->card && kind >= vkCardFieldFirst && kind <= vkCardFieldLast) {
    // Filled only while there is no renderer, so coming back to the tab keeps what was typed.
    // Clearing refreshing keeps show() from being asked to reload the field.
    if (!d->renderer()) showFieldOfCard(*d, *pane, kind - vkCardFieldFirst);
    refreshing = false;
  }
  d->show(pane, refreshing);
  // A document whose information names its original file ("BODY"): the
  // text's renderer holds the element that opens it (448).
  vString name, file;
  if (!editMode && d->getKind() == vkDocText && d->renderer() && !d->renderer()->bodyAttachment() &&
      entry->info.isBodyRef(name, file)) {
    // The reference is the module number and the file name: module 5 and "a.doc" give "/5/a.doc".
    // The descriptor's module is used when the information has none, and the test above makes the
    // element just once per renderer.
    vString reference;
    reference.format("/%d/%s", int(entry->info.moduleId ? entry->info.moduleId : d->getModuleId()),
                     file.c_str());
    d->renderer()->makeBodyAttachment(reference.c_str());
  }
  pane->scrollBarsChanged();
  pane->redraw(true);
}

// ------------------------------------------------------------ tabs and title

void CrutoWnd::rebuildButtons() {
  // The row is built anew from the current descriptor's module: the text tab is there in any case,
  // while the card, contents, field, navigator and similar tabs need a module. The new buttons get
  // their enabled state from the update at the end.
  buttonRow.clear();
  auto add = [this](const char* caption, int32_t icon, int32_t command) {
    vPaneButton b;
    b.caption.assign(cp(caption).c_str());
    b.icon = icon;
    b.command = command;
    buttonRow.push_back(b);
  };
  add("Текст", 471, cmdTextPane);
  vViewDescriptor* d = currentDescriptor();
  vInfoModule* m = d ? d->getModule() : nullptr;
  if (m) {
    add("Карта", 786, cmdCardPane);
    add("Оглавление", 787, cmdContentsPane);
    if (vsTemplate* scheme = m->getScheme()) {
      for (int32_t i = 0; i < scheme->getCount(); ++i) {
        vsField* f = scheme->item(i);
        // Archive fields numbered above 5 get a tab of their own. The field number is added to
        // cmdFieldPaneFirst, and updateButtonsAndTitle() subtracts it again to test the field.
        if (f->getId() <= 5 || f->getType() != ftArchive) continue;
        vPaneButton b;
        b.caption = f->getName();
        b.icon = 471;
        if (f->hasIcons()) b.iconFile = f->getIcon(0);
        b.command = cmdFieldPaneFirst + f->getId();
        buttonRow.push_back(b);
      }
    }
    add("Навигатор", 788, cmdNavigatorPane);
    add("Похожие", 795, cmdSimilarPane);
    // A tab whose pane this window cannot make says why it stays off.
    for (vPaneButton& b : buttonRow)
      if (const int32_t kind = vPaneKindOfCommand(b.command); kind && !port.hasPaneFor(kind))
        b.tip = port.whyNoPane(kind);
  }
  if (entry) {
    vString name, file;
    // The original may be named by the document's information or, while editing, by the card.
    if (entry->info.isBodyRef(name, file) || (entry->card && entry->card->isBodyRef(name, file)))
      add("Оригинал", 471, cmdOriginal);
  }
  updateButtonsAndTitle();
}

void CrutoWnd::updateButtonsAndTitle() {
  if (!entry) {
    for (auto& b : buttonRow) b.enabled = false;
    port.buttonsChanged();
    return;
  }
  const vsDocInfo& info = entry->info;
  vViewDescriptor* d = currentDescriptor();
  for (auto& b : buttonRow) {
    const int32_t c = b.command;
    // When reading, a tab is on if the information lists what it shows. For field tabs the
    // subtraction gives the field number, so the tab of field 7 needs member 7. Commands up to
    // cmdFieldPaneFirst without a rule of their own need just a document number.
    if (!editMode) {
      if (c == cmdTextPane)
        b.enabled = info.hasMember(kHasText);
      else if (c == cmdCardPane)
        b.enabled = info.hasMember(kHasCard);
      else if (c == cmdContentsPane)
        b.enabled = info.hasMember(kHasText) && info.hasMember(kHasContents);
      else if (c <= cmdFieldPaneFirst)
        b.enabled = info.docNo != 0;
      else
        b.enabled = info.hasMember(c - cmdFieldPaneFirst);
    } else if (d && d->getKind() == vkEmptyCard) {
      b.enabled = c == cmdCardPane;
    } else if (c == cmdNavigatorPane || c == cmdSchemePane || c == cmdSimilarPane) {
      b.enabled = false;
    } else {
      // While editing, the tabs wait for the card of an existing document; a new document, number
      // 0, has them at once.
      b.enabled = info.docNo == 0 || entry->card != nullptr;
    }
    // Panes this window cannot make yet stay off.
    const int32_t kind = vPaneKindOfCommand(c);
    // Tested last, so that a missing pane overrules whatever was decided above.
    if (kind && !port.hasPaneFor(kind)) b.enabled = false;
  }
  port.buttonsChanged();
  if (!currentPaneWnd()) return;
  vString t;
  if (!editMode) {
    t = info.name.left(kTitleLength);
  } else if (d && d->getKind() == vkEmptyCard) {
    t.assign(cp("Редактирование нескольких карт").c_str());
  } else if (info.docNo != 0) {
    // A module document under its edit lock is named as it reads: the path
    // its information carries ("1\1062.sdf") is the source file's place on
    // the server, which tells the user nothing.
    t = info.name.left(kTitleLength);
  } else if (info.sourcePath.isEmpty()) {
    t.assign(cp("Новый документ").c_str());
  } else {
    // An edited file: its path, which is UTF-8 (the title is 1251).
    t.assign(vToCp1251(info.sourcePath.c_str()).c_str());
  }
  t.append(" : ");
  // The mark follows the separator: a changed new document reads "Новый документ :  *".
  if (!modifiedKinds.empty() && t.c_str()[t.getLength() - 1] != '*') t.append(" *");
  titleText = t;
  port.setTitle(titleText);
}

// With an editing object the marks are kept there. Otherwise a kind stands in the list once at
// most, so marking twice and unmarking once leaves it unmarked.
void CrutoWnd::markPaneModified(int32_t kind, bool on) {
  if (edit) {
    edit->markModified(kind, on);
    return;
  }
  auto it = std::find(modifiedKinds.begin(), modifiedKinds.end(), kind);
  if (on && it == modifiedKinds.end()) modifiedKinds.push_back(kind);
  if (!on && it != modifiedKinds.end()) modifiedKinds.erase(it);
  updateButtonsAndTitle();
}

// ------------------------------------------------------------ commands

int32_t CrutoWnd::kindOfCommand(int32_t id) {
  return vPaneKindOfCommand(id);
}

// The way back from vPaneKindOfCommand(): both card kinds give the card command, and kinds without
// a case get 6850 added, the number that function subtracts.
int32_t CrutoWnd::commandOfKind(int32_t kind) {
  switch (kind) {
    case vkDocText:
      return cmdTextPane;
    case vkDocCard:
    case vkEmptyCard:
      return cmdCardPane;
    case vkDocContents:
      return cmdContentsPane;
    case vkDocLinks:
      return cmdNavigatorPane;
    case vkDocLinksWithSelf:
      return cmdSchemePane;
    case vkFindByKeywords:
      return cmdSimilarPane;
    default:
      break;
  }
  if (kind >= vkCardFieldFirst && kind <= vkCardFieldLast) return kind + 6850;
  return kind + 6850;
}

void CrutoWnd::openOriginal() {
  // Taken from the entry's text and not from the shown pane, so the original can be opened from
  // another tab. Nothing happens while the text has no renderer or no element for the original.
  vViewDescriptor* text = entry ? entry->find(vkDocText) : nullptr;
  vDescriptorRenderer* r = text ? text->renderer() : nullptr;
  vAttachElement* original = r ? r->bodyAttachment() : nullptr;
  if (!original) return;
  // Its copy here opens at once; else it is fetched and opened on arrival.
  if (!original->getFilePath().isEmpty() && vFileExists(original->getFilePath().c_str()))
    original->openNow();
  else
    r->loadAttachment(original);
  if (editMode && edit) edit->markModified(vkDocText, true);
}

void CrutoWnd::paneCommand(int32_t id) {
  const int32_t kind = vPaneKindOfCommand(id);
  if (!kind || !currentPaneWnd() || !entry || paneKindOf(kind) == kindShown) return;
  if (id == cmdTextPane || id == cmdCardPane || id == cmdContentsPane ||
      (id > cmdFieldPaneFirst && id <= cmdFieldPaneLast))
    stopLoading();
  // A tab switch stays within the history entry. A kind shown before is selected again and keeps
  // its renderer; a new one is added as a copy of the current descriptor with the other kind.
  if (entry->find(kind)) {
    entry->select(kind);
  } else if (vViewDescriptor* d = currentDescriptor()) {
    entry->put(copyWithKind(*d, kind));
  }
  showEntry(entry);
}

bool CrutoWnd::knowsCommand(int32_t id) const {
  // The pane's content is asked first here, and likewise when a command is checked, enabled or
  // run, so a pane can take over a command the window also knows. This answers whether the command
  // is handled, not whether it is on.
  if (vPaneContent* c = currentContent(); c && c->knowsCommand(id)) return true;
  if (vPaneKindOfCommand(id) || isEditCommand(id) || isOutputCommand(id)) return true;
  switch (id) {
    case cmdOriginal:
    case cmdWordSearch:
    case cmdFindNext:
    case cmdFindPrevious:
    case cmdUnselectAll:
    case cmdSelectAll:
    case cmdStop:
    case cmdRefresh:
    case cmdBack:
    case cmdForward:
    case cmdMakeBookmark:
    case cmdAddToList:
    case cmdLinkHere:
    case cmdCopyTable:
    case cmdNopOne:
    case cmdNopTwo:
    case cmdDocumentModule:
    case cmdDeleteBookmark:
    case cmdBookmarkProperties:
    case cmdMakeLink:
    case cmdExpandAll:
    case cmdCollapseAll:
    case cmdBackLinks:
    case cmdShowPages:
    case cmdFindReplace:
    case cmdWordBox:
    case cmdZoomBox:
    case cmdStyleBox:
    case cmdLevelBox:
    case cmdCopy:
      return true;
    default:
      return false;
  }
}

bool CrutoWnd::isCommandChecked(int32_t id) const {
  if (vPaneContent* c = currentContent(); c && c->knowsCommand(id)) return c->isCommandChecked(id);
  vViewDescriptor* d = currentDescriptor();
  vDescriptorRenderer* r = d ? d->renderer() : nullptr;
  return id == cmdShowPages && r && r->isPageMode();
}

bool CrutoWnd::isCommandEnabled(int32_t id) const {
  vDocPane* pane = currentPaneWnd();
  vViewDescriptor* d = currentDescriptor();
  vDescriptorRenderer* r = d ? d->renderer() : nullptr;
  if (vPaneContent* c = currentContent(); c && c->knowsCommand(id)) return c->isCommandEnabled(id);
  if (isEditCommand(id)) return isEditCommandEnabled(id);
  if (isOutputCommand(id)) return isOutputCommandEnabled(id);
  // The link scheme has no tab: it opens for a document read here.
  if (id == cmdSchemePane)
    return entry && !editMode && entry->info.docNo != 0 && port.hasPaneFor(vkDocLinksWithSelf);
  // The answer is the flag that updateButtonsAndTitle() last set, so tab and command agree. A
  // command without a button in the row is off.
  if (const int32_t kind = vPaneKindOfCommand(id)) {
    for (const auto& b : buttonRow)
      if (b.command == id) return b.enabled;
    (void)kind;
    return false;
  }
  switch (id) {
    case cmdStop:
      return pane && pane->isWaiting();
    case cmdRefresh:
      return pane && !editMode && !pane->isWaiting();
    case cmdBack:
      return pane && historyList.indexOf(entry) > 0;
    case cmdForward: {
      const int32_t at = historyList.indexOf(entry);
      return pane && at >= 0 && at < historyList.count() - 1;
    }
    case cmdSelectAll:
      return r && r->paragraphCount() > 0;
    case cmdUnselectAll:
    case cmdCopy:
    case cmdCopyTable: {
      if (!r) return false;
      bool any = false;
      // Stops at the first selected paragraph. Removing a selection needs no right, but both copy
      // commands also ask mayCopy().
      for (int32_t i = 0; i < r->paragraphCount() && !any; ++i) any = r->paragraph(i)->isSelected();
      return any && (id == cmdUnselectAll || mayCopy());
    }
    case cmdWordSearch:
      return d && d->getKind() == vkDocText && r;
    // F3 and Shift+F3 go on from a place found (or from the first hit of a
    // text opened at its search's hits).
    case cmdFindNext:
    case cmdFindPrevious:
      return d && d->getKind() == vkDocText && r && r->getNextFindPosition() != 0;
    case cmdFindReplace:
      return d && d->getKind() == vkDocText && r && editMode;
    // The toolbar's boxes: the word box and the zoom while a text is shown;
    // styles and contents levels belong to an edited text.
    case cmdWordBox:
      return d && r;
    case cmdZoomBox:
      return true;
    case cmdStyleBox:
    case cmdLevelBox:
      return d && d->getKind() == vkDocText && r && editMode;
    case cmdBackLinks:
      // Off once the links were asked for: onCommand() sets the mark on the renderer, so a
      // renderer shared between entries asks only once.
      return d && d->getKind() == vkDocText && r && !editMode && !r->backLinksRequested();
    case cmdExpandAll:
    case cmdCollapseAll:
      return r != nullptr;
    // Pages are shown in a text that is read, not edited.
    case cmdShowPages:
      return r && !editMode;
    case cmdMakeBookmark:
    case cmdAddToList:
      return entry && d && !editMode && port.frameCommandEnabled(id);
    case cmdLinkHere:
      return entry && d && entry->info.docNo != 0;
    case cmdNopOne:
    case cmdNopTwo:
      return entry && d && d->getModule();
    case cmdDocumentModule:
      return entry && d && d->getModule() && entry->info.docNo != 0;
    case cmdMakeLink: {
      if (!editMode || !r) return false;
      for (int32_t i = 0; i < r->paragraphCount(); ++i)
        if (r->paragraph(i)->isSelected()) return true;
      return false;
    }
    case cmdOriginal: {
      // As its button; and only with the original file to open.
      vViewDescriptor* text = entry ? entry->find(vkDocText) : nullptr;
      if (!text || !text->renderer() || !text->renderer()->bodyAttachment()) return false;
      for (const vPaneButton& b : buttonRow)
        if (b.command == cmdOriginal) return b.enabled;
      return false;
    }
    // Bookmark icons come with editing.
    case cmdDeleteBookmark:
    case cmdBookmarkProperties:
      return false;
    default:
      return false;
  }
}

bool CrutoWnd::onCommand(int32_t id) {
  if (vPaneContent* c = currentContent(); c && c->knowsCommand(id)) {
    if (c->isCommandEnabled(id)) c->onCommand(id);
    return true;
  }
  // The link scheme has no tab whose state could be shown, so its command is tested here before it
  // reaches paneCommand().
  if (id == cmdSchemePane && !isCommandEnabled(id)) return true;
  if (vPaneKindOfCommand(id)) {
    paneCommand(id);
    return true;
  }
  if (!knowsCommand(id)) return false;
  // A known command that is off is swallowed and reported as handled. The cases below rely on this
  // test: they use d and r without checking them, because isCommandEnabled() has required those
  // they need.
  if (!isCommandEnabled(id)) return true;
  if (isEditCommand(id)) return editCommand(id);
  if (isOutputCommand(id)) return outputCommand(id);
  vViewDescriptor* d = currentDescriptor();
  vDescriptorRenderer* r = d ? d->renderer() : nullptr;
  switch (id) {
    case cmdBack:
      goBack();
      break;
    case cmdForward:
      goForward();
      break;
    case cmdRefresh:
      refresh();
      break;
    case cmdStop:
      stopLoading();
      break;
    case cmdCopy:
    case cmdCopyTable:
      copySelection();
      break;
    case cmdSelectAll:
      for (int32_t i = 0; i < r->paragraphCount(); ++i)
        r->paragraph(i)->selectRange(nullptr, nullptr);
      r->getHost()->redraw(false);
      break;
    case cmdUnselectAll:
      for (int32_t i = 0; i < r->paragraphCount(); ++i) r->paragraph(i)->clearSelection();
      r->getHost()->redraw(false);
      break;
    case cmdWordSearch: {
      // The words of the search that found the document come along.
      vWordListCondition& find = findState->find;
      if (d->getParameters() && d->getParameters()->getCount() > 1) {
        const vPrm* last = d->getParameters()->getPrm(d->getParameters()->getCount() - 1);
        // A plain text in the last parameter replaces the words offered in the dialog; with
        // another type the words of the last search stay. Nothing is searched when the dialog is
        // refused.
        if (last->getType() == vPrm::typeText) find.setWords(searchWords().c_str());
      }
      if (port.askWords(find)) findWords(0);
      break;
    }
    case cmdOriginal:
      openOriginal();
      break;
    case cmdMakeBookmark:
    case cmdAddToList:
      port.runFrameCommand(id);
      break;
    case cmdLinkHere:
      // topAnchor() returns a new string on each call. The second one lives until the end of the
      // statement, long enough for copyLink() to read it; without an anchor the link names the
      // whole document.
      copyLink(topAnchor().isEmpty() ? nullptr : topAnchor().c_str());
      break;
    case cmdMakeLink: {
      // The selected parts of the first run of selected paragraphs, joined.
      vString selected;
      bool started = false;
      for (int32_t i = 0; i < r->paragraphCount(); ++i) {
        vParagraph* p = r->paragraph(i);
        if (!p->isSelected()) {
          if (started) break;
          continue;
        }
        started = true;
        vString part;
        p->getText(part, true);
        selected.append(part.c_str());
      }
      port.openMakeLink(entry ? entry->info.name : vString(), selected);
      break;
    }
    case cmdNopOne:
      sendNopRequest(1);
      break;
    case cmdNopTwo:
      sendNopRequest(2);
      break;
    case cmdDocumentModule:
      port.showModuleDialog(d->getModule(), int32_t(entry->info.docNo));
      break;
    case cmdShowPages:
      r->setPageMode(!r->isPageMode());
      break;
    case cmdFindReplace:
      port.findReplace();
      break;
    case cmdFindNext:
      findHit(true);
      break;
    case cmdFindPrevious:
      findHit(false);
      break;
    case cmdBackLinks:
      if (vInfoModule* m = d->getModule(); m && entry) {
        auto* in = new vPrmList;
        in->add(new vPrm(int32_t(entry->info.docNo)));
        // Turns the command off in isCommandEnabled(). The request is sent in the name of the text
        // pane, so its answer comes through paneAnswer(), and deliver() hands it to
        // onLinkListAnswer().
        r->setBackLinksRequested(true);
        m->request(RQ_GETDOCBACKLINKS, in, paneWnd(vkDocText), 0);
      }
      break;
    case cmdExpandAll:
    case cmdCollapseAll:
      // Paragraphs without a tree item are left as they are. The layout runs once after the loop,
      // and the scroll bars follow it because the height has changed.
      for (int32_t i = 0; i < r->paragraphCount(); ++i)
        if (r->paragraph(i)->treeItem())
          r->paragraph(i)->setExpanded(id == cmdExpandAll, r->paragraphs());
      r->layoutAll();
      r->getHost()->scrollBarsChanged();
      r->getHost()->redraw(false);
      break;
    default:
      break;
  }
  return true;
}

// ------------------------------------------------------------ reading

bool CrutoWnd::mayCopy() const {
  vViewDescriptor* d = currentDescriptor();
  vDescriptorRenderer* r = d ? d->renderer() : nullptr;
  vInfoModule* m = r ? r->getModule() : (d ? d->getModule() : nullptr);
  if (m && !m->canCopy()) return false;
  // A document with a number needs its own copy right on top of the module's. A new document has
  // no number and no rights yet, so the module alone decides.
  if (entry && entry->info.docNo != 0 && !entry->info.hasMember(int32_t(vsRightCopy))) return false;
  return true;
}

// Line breaks go between paragraphs and not after the last: "A" and "B" give "A\r\nB". The any
// flag is needed because a selected empty paragraph adds no characters but still counts. On false
// the clipboard is left as it was.
bool CrutoWnd::copySelection(vString* out) {
  vViewDescriptor* d = currentDescriptor();
  vDescriptorRenderer* r = d ? d->renderer() : nullptr;
  if (!r || !mayCopy()) return false;
  vString all;
  bool any = false;
  for (int32_t i = 0; i < r->paragraphCount(); ++i) {
    vParagraph* p = r->paragraph(i);
    if (!p->isSelected()) continue;
    vString t;
    p->getText(t, true);
    if (any) all.append("\r\n");
    all.append(t);
    any = true;
  }
  if (!any) return false;
  if (out) *out = all;
  port.putClipboard(all);
  return true;
}

bool CrutoWnd::findHit(bool forward) {
  vViewDescriptor* d = currentDescriptor();
  vDescriptorRenderer* r = d ? d->renderer() : nullptr;
  if (!r || d->getKind() != vkDocText) return false;
  vWordListCondition& find = findState->find;
  find.keywordSearch = 0;
  // A text opened at its search's hits goes on with the search's words.
  if (!r->searchWordsTaken) {
    r->searchWordsTaken = 1;
    const vString words = searchWords();
    if (!words.isEmpty()) find.setWords(words.c_str());
  }
  return forward ? r->findNextInText(find, 1, -1) : r->findPreviousInText(find);
}

bool CrutoWnd::findWords(int32_t continueSearch) {
  vViewDescriptor* d = currentDescriptor();
  vDescriptorRenderer* r = d ? d->renderer() : nullptr;
  if (!r) return false;
  // F3 goes on with the words chosen now.
  r->searchWordsTaken = 1;
  vWordListCondition& find = findState->find;
  if (!editMode && find.view == 1 && d->getKind() == vkDocText) {
    // A list of occurrences: the text's lines with the words, in this
    // window.
    vString title = entry ? entry->info.name : vString();
    // The list becomes a history entry of its own, so going back returns to the text. In edit
    // mode, or with another view setting, the search moves on in the text itself.
    return openDescriptor(std::make_unique<vDocFindDescriptor>(d, find, title));
  }
  return r->findNextInText(findState->find, continueSearch, -1);
}

bool CrutoWnd::searchBoxText(const vString& text) {
  vViewDescriptor* d = currentDescriptor();
  vDescriptorRenderer* r = d ? d->renderer() : nullptr;
  if (!r) return false;
  r->searchWordsTaken = 1;
  vTextFindState& state = *findState;
  vString word(text);
  word.append("*");
  vWordListCondition box;
  box.options = 193;
  box.view = 0;
  box.keywordSearch = 0;
  box.addWord(word.c_str());
  // The same text entered again continues from the last place, and a different text starts a new
  // search. The comparison must come before lastBoxText is replaced.
  const bool again = state.lastBoxText == text.c_str();
  const bool found = r->findNextInText(box, again ? 1 : 0, -1);
  state.lastBoxText = text;
  // The box's word also becomes the window's search word, so the find-next and find-previous
  // commands go on with it, as do windows sharing this state.
  state.find.clearWords();
  state.find.addWord(word.c_str());
  return found;
}

vString CrutoWnd::searchWords() const {
  vString out;
  vViewDescriptor* d = currentDescriptor();
  vPrmList* list = d ? d->getParameters() : nullptr;
  // The first parameter is the document number, so words need at least a second one. A text is
  // returned as it is; a stored condition is read back and its words are joined with blanks.
  // Unreadable data gives an empty result.
  if (!list || list->getCount() < 2) return out;
  const vPrm* last = list->getPrm(list->getCount() - 1);
  if (last->getType() == vPrm::typeText && last->getData())
    return vString(static_cast<const char*>(last->getData()));
  if (last->getType() != vPrm::typeBinary || last->getSize() <= 0) return out;
  vMemStream bytes(1024, 1024);
  bytes.writeBlock(last->getData(), uint32_t(last->getSize()));
  bytes.seek(0);
  vWordListCondition words;
  if (!words.get(&bytes)) return out;
  for (int32_t i = 0; i < words.wordCount(); ++i) {
    if (i) out.append(" ");
    out.append(words.wordText(i));
  }
  return out;
}

vString CrutoWnd::statusText(int32_t paneId) const {
  // The result is a single blank, not an empty text, when there is nothing to tell.
  vString text(" ");
  vDocPane* pane = currentPaneWnd();
  vViewDescriptor* d = currentDescriptor();
  if (!pane || !d || !d->renderer()) return text;
  if (paneId == 59135) {
    vString pages;
    if (d->renderer()->isPageMode() && d->renderer()->pageIndicator(pages) && !pages.isEmpty())
      text = pages;
    return text;
  }
  // Field 59142 has three uses, tried in this order: the caret while a text is edited, the number
  // of hits for linked lines, and the document's status word from its module.
  if (paneId == 59142 && d->renderer()->editor()) {
    // The edited text: the caret's line and column, both from 1.
    int32_t line = 1, column = 1;
    d->renderer()->editor()->caretLineColumn(line, column);
    text.format(cp("Стр.%d : Кол.%d").c_str(), int(line), int(column));
    return text;
  }
  if (paneId == 59142 && entry && entry->info.docNo == 0 && d->getKind() == vkHyperDoc) {
    if (auto* lines = dynamic_cast<vDocLinksRenderer*>(d->renderer()))
      text.format(cp("Найдено %d вхождений").c_str(), int(lines->hitCount()));
    return text;
  }
  if (paneId == 59142 && entry) {
    vInfoModule* m = d->getModule();
    if (entry->info.docNo != 0 && m && m->getStatusField() != 0) {
      vString word = const_cast<vInfoModule*>(m)->getStatusText(entry->info.status);
      if (!word.isEmpty()) text = word;
    }
  }
  return text;
}

// ------------------------------------------------------------ answers

void CrutoWnd::paneAnswer(vDocPane& pane, uint32_t code, const void* value) {
  if (closing) return;
  // Queued as in onNotify(), but with the pane's address; forgetPane() removes these entries if
  // the pane goes before the box closes.
  if (boxDepth > 0) {
    waiting.push_back({&pane, code,
                       value ? std::make_unique<vPrm>(*static_cast<const vPrm*>(value)) : nullptr,
                       value == nullptr});
    return;
  }
  deliver(&pane, code, value);
}

void CrutoWnd::deliver(vDocPane* pane, uint32_t code, const void* value) {
  if (!pane) {
    onNotify(code, value);
    return;
  }
  // The renderer is looked up at delivery and not when the answer was queued, so an answer for a
  // pane that now has no renderer is dropped. A null value is passed on too, as it tells the
  // renderer that the load has ended.
  vDescriptorRenderer* r = pane->currentRenderer();
  if (!r) return;
  if (code == RQ_GETDOCBACKLINKS)
    r->onLinkListAnswer(static_cast<const vPrm*>(value));
  else
    r->onAnswerItem(static_cast<const vPrm*>(value));
  pane->scrollBarsChanged();
  // The text is requested under its own kind, so this is the end of a text load. The check is
  // posted and not called, because it may replace the descriptor whose renderer is still at work
  // in this call.
  if (!value && code == vkDocText) port.post([this] { cardForEmptyText(); });
}

void CrutoWnd::cardForEmptyText() {
  // A service may list a text for every document of a module; a document
  // whose text came empty and that has a card opens on its card.
  vViewDescriptor* d = currentDescriptor();
  auto* r = dynamic_cast<vTextRenderer*>(d ? d->renderer() : nullptr);
  // Everything is tested again because this runs later, when the user may have moved on. The
  // switch needs a finished text without paragraphs, no withheld list, and a card to show instead.
  if (editMode || !r || d->getKind() != vkDocText || !r->isComplete() || r->paragraphCount() > 0 ||
      r->withheldList() || !entry->info.hasMember(kHasCard))
    return;
  entry->put(copyWithKind(*d, vkDocCard));
  entry->remove(vkDocText);
  showEntry(entry);
}

// The depth counts nested boxes, so answers go out only after the outermost one closes, in the
// order they came. Each is taken out of the queue before delivery, since delivering it may open
// another box that empties the rest. The depth is 0 by then, so onNotify() does not queue it
// again.
int32_t CrutoWnd::messageBox(const char* text, uint32_t flags) {
  ++boxDepth;
  const int32_t answer = port.messageBox(text, flags);
  --boxDepth;
  while (boxDepth == 0 && !waiting.empty() && !closing) {
    Waiting w = std::move(waiting.front());
    waiting.pop_front();
    deliver(w.pane, w.code, w.end ? nullptr : w.item.get());
  }
  return answer;
}

std::unique_ptr<vViewDescriptor> vMakeHitDescriptor(vInfoModule* module, int32_t docNo,
                                                    const vWordListCondition& words) {
  auto* params = new vPrmList;
  params->add(new vPrm(docNo));
  params->add(new vPrm(""));
  // The words go into a condition of its own, options included, so the caller's is left unchanged.
  // The cast selects the parameter form for stored objects, which searchWords() reads back as
  // binary.
  vWordListCondition copy;
  copy.copyOptions(words);
  for (int32_t i = 0; i < words.wordCount(); ++i) copy.addWord(words.wordText(i).c_str());
  params->add(new vPrm(static_cast<vStatus&>(copy)));
  auto d = std::make_unique<vModuleTextDescriptor>(module, uint8_t(vkDocText), params);
  // Without words no hit anchor is attached, and the text opens as an ordinary document.
  if (words.wordCount() > 0) {
    auto* anchor = new vHitAnchor;
    anchor->hitCount = words.wordCount();
    d->setContent(anchor);
  }
  return d;
}

// ------------------------------------------------------------ services

vString CrutoWnd::anchorKey(const char* anchor) const {
  vViewDescriptor* d = currentDescriptor();
  return vDocumentKeyOf(d ? d->getModuleId() : 0, entry ? int32_t(entry->info.docNo) : 0, anchor,
                        false);
}

// Empty when the entry has no rendered text or the renderer can name no place; the link then leads
// to the document as a whole.
vString CrutoWnd::topAnchor() const {
  vViewDescriptor* text = entry ? entry->find(vkDocText) : nullptr;
  vDescriptorRenderer* r = text ? text->renderer() : nullptr;
  vTextBookmarkPlace place;
  if (!r || !r->bookmarkPosition(place)) return vString();
  return place.startAnchor;
}

bool CrutoWnd::copyLink(const char* anchor) {
  vViewDescriptor* d = currentDescriptor();
  if (!entry || !d) return false;
  const vString key = vDocumentKeyOf(d->getModuleId(), int32_t(entry->info.docNo), anchor, true);
  port.putClipboard(vLinkReference(key));
  // The type -1 leaves the choice to each window that takes the link. Whether one did makes no
  // difference to the result, as the link is on the clipboard in any case.
  vOfferLinkEverywhere(key, -1);
  return true;
}

bool CrutoWnd::makeLink(const vString& key, int32_t type) {
  vViewDescriptor* text = entry ? entry->find(vkDocText) : nullptr;
  vDescriptorRenderer* r = text ? text->renderer() : nullptr;
  vView* view = r ? r->editor() : nullptr;
  if (!editMode || closing || !view || !view->isEditable() || !view->hasSelection()) return false;
  vInfoModule* m = text->getModule();
  // A negative type means that it is still to be chosen. The question is skipped when the module
  // has no link types; a refused question makes no link.
  if (type < 0) {
    vsLinkTypeList* types = m ? m->getLinkTypes() : nullptr;
    if (types && types->getCount() > 0 && !port.askLinkType(m, type)) return false;
    // The question may have taken the selection with it.
    if (entry != nullptr && entry->find(vkDocText) != text) return false;
    // The view pointer was fetched before the question, so it is used only if the renderer still
    // has the same editor and the selection is still there.
    if (r->editor() != view || !view->hasSelection()) return false;
  }
  port.closeMakeLink();
  const vString link = vLinkTextFor(key.c_str(), text->getModuleId(), int32_t(entry->info.docNo));
  return view->makeLink(link.c_str(), type) != 0;
}

bool CrutoWnd::sendNopRequest(int32_t value) {
  vViewDescriptor* d = currentDescriptor();
  if (!entry || !d) return false;
  auto* in = new vPrmList;
  in->add(new vPrm(int32_t(entry->info.docNo)));
  in->add(new vPrm(value));
  vInfoModule* m = d->getModule();
  // The window expects nothing back: onNotify() has no branch for this request. Without a module
  // nothing is sent and the result is false.
  return m && m->request(RQ_NOP, in, this, 0);
}

bool CrutoWnd::startAnnotation() {
  vViewDescriptor* d = currentDescriptor();
  if (!port.assistantOn() || !d || d->getKind() != vkDocText || !d->getParameters() ||
      d->getParameters()->getCount() == 0)
    return false;
  vInfoModule* m = d->getModule();
  vIniFile* ini = m ? m->getDescription() : nullptr;
  if (!ini) return false;
  // The section name must be spelled exactly as in the module descriptions, or the title is not
  // found. A module without this title gets no annotation.
  const vString title = ini->getString("Anotation", "Title", "");
  if (title.isEmpty()) return false;
  // Started in the name of this window, which is why the destructor calls cancelFor() with the
  // same pointer.
  CAnnotationLoadDlg::startFor(this, d->getModuleId(), documentOf(d));
  return true;
}

void CrutoWnd::showDocumentAnalysis(const vString& title, const vString& text,
                                    const std::string& stream) {
  port.showAnalysis(vDocumentAnalysis(title, text, stream));
}
