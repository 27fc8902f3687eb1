#include "docwindows/vdescriptorrenderer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "connect/vshellhooks.h"
#include "docwindows/vdoctextedit.h"
#include "docwindows/vloaders.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vtable.h"
#include "view/vprint.h"
#include "view/vtextrun.h"
#include "view/vview.h"
#include "view/vviewsettings.h"

namespace {

constexpr uint32_t kMbIconQuestion = 0x20;
constexpr uint32_t kMbIconExclamation = 0x30;
// What the refusal of a link that is neither a document nor a web address
// reports as its launch result: access denied.
constexpr int32_t kLaunchRefused = 5;

bool startsWithNoCase(const char* text, const char* prefix) {
  return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// Only web addresses leave the program, through the browser.
bool isWebAddress(const char* target) {
  return startsWithNoCase(target, "http://") || startsWithNoCase(target, "https://");
}

// The undo record of a changed paragraph, as the base view writes it.
constexpr int16_t kUndoChanged = 2;

// Every renderer alive (the main thread's): a reload of the bookmark store
// reaches them all.
std::vector<vDescriptorRenderer*>& liveRenderers() {
  static std::vector<vDescriptorRenderer*> all;
  return all;
}

} // namespace

vString vNoReadRightText(const char* moduleName) {
  vString text;
  text.format(vToCp1251("Нет прав на чтение для модуля '%s'").c_str(), moduleName);
  return text;
}

vString vLaunchErrorText(int32_t code, const char* target) {
  vString text;
  text.format(vToCp1251("Ошибка (код=%d) запуска просмотра для \"%s\"").c_str(), int(code), target);
  return text;
}

vDescriptorRenderer::vDescriptorRenderer(vRendererHost* h, vViewDescriptor* d)
    : host(h), descriptor(d) {
  if (d) {
    module = d->getModule();
    moduleId = d->getModuleId();
    kind = d->getKind();
  }
  liveRenderers().push_back(this);
}

vRendererHost::~vRendererHost() {
  CPictureLoadDlg::cancelForHost(this);
  vFileLoad::cancelForHost(this);
}

// The base view that paginates a renderer's text: it borrows the
// paragraphs for one call and gives them back, never deleting them.
class vPagerView : public vView {
 public:
  using vView::vView;
  ~vPagerView() override { giveBack(); }
  void borrow(vElementList& list) {
    for (int32_t i = 0; i < list.getCount(); ++i) paragraphs.add(list.at(i));
  }
  void giveBack() {
    while (paragraphs.getCount() > 0) paragraphs.detach(paragraphs.getCount() - 1);
  }
  // Whether pagination marks the page ends in the text.
  void markPages(bool on) { showPages = on ? 1 : 0; }
  void scrollTo(int32_t y) { scrollY = y; }
};

namespace {

// The pager's window: the renderer's pane for measuring; it paints nothing
// (the pane repaints the renderer).
class PagerHost : public vOffscreenViewHost {
 public:
  explicit PagerHost(vRendererHost* h) : vOffscreenViewHost(nullptr, {}), host(h) {}
  vSize clientSize() override { return {host->clientWidth(), host->clientHeight()}; }
  vDrawContext* measureContext() override { return host->drawContext(); }

 private:
  vRendererHost* host;
};

} // namespace

bool vDescriptorRenderer::setPageMode(bool on) {
  if (!pager) {
    pagerHost = std::make_unique<PagerHost>(host);
    pager = std::make_unique<vPagerView>(pagerHost.get());
  }
  bool ok = true;
  layoutThrough(list->getCount() - 1);
  pager->borrow(*list);
  if (on) {
    std::unique_ptr<vPrintTarget> info = vView::createPrintInfo();
    pager->markPages(info != nullptr);
    if (info) {
      pager->paginate(info.get(), false);
    } else {
      pager->clearPages();
      ok = false;
    }
  } else {
    pager->markPages(false);
    pager->clearPages();
  }
  pager->giveBack();
  pageMode = on && ok ? 1 : 0;
  if (theViewSettings && ok) theViewSettings->showPages = pageMode;
  // The marks changed the lines: the tops follow.
  layoutAll();
  host->redraw(false);
  return ok;
}

int32_t vDescriptorRenderer::pageCount() const {
  return pager && pageMode ? pager->pageCount() : 0;
}

bool vDescriptorRenderer::pageIndicator(vString& out) {
  if (!pager || !pageMode || editView) return false;
  // The pager finds the paragraph at the top by the renderer's tops.
  pager->borrow(*list);
  pager->scrollTo(scrollY);
  const bool ok = pager->pageIndicator(out);
  pager->giveBack();
  return ok;
}

vDescriptorRenderer::~vDescriptorRenderer() {
  auto& all = liveRenderers();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
  // The pictures still loading go with their paragraphs.
  CPictureLoadDlg::cancelFor(this);
  vFileLoad::cancelFor(this);
  // An editing view keeps the paragraphs it holds.
  if (editView) static_cast<vDocTextEditView*>(editView)->rendererGone();
}

void vDescriptorRenderer::loadPictures(vParagraph* p) {
  for (vElement* e = p->nextPicture(nullptr); e; e = p->nextPicture(e)) {
    auto* picture = static_cast<vPictureElement*>(e);
    if (picture->pictureNumber() != 0 && !picture->isLoaded() && !picture->getPicture().getBits() &&
        !picture->isInert())
      loadPicture(picture);
  }
}

void vDescriptorRenderer::loadPicture(vPictureElement* picture) {
  CPictureLoadDlg::startFor(this, picture);
}

void vDescriptorRenderer::loadAttachment(vAttachElement* attachment) {
  if (!attachment || attachment->hasLoaderWindow()) return;
  if (vRendererHost* h = host) {
    vString key = h->documentKey();
    // "/module/document": the document's number goes with the request.
    const char* second = std::strchr(key.c_str() + 1, '/');
    attachment->setSourceId(second ? std::atoi(second + 1) : 0);
  }
  vStartFileLoad(this, attachment);
}

void vDescriptorRenderer::setBodyAttachment(std::unique_ptr<vAttachElement> element) {
  // A load of the old element under way ends before the element goes.
  if (body && body->hasLoaderWindow()) vFileLoad::cancelFor(this);
  body = std::move(element);
}

void vDescriptorRenderer::makeBodyAttachment(const char* reference) {
  auto element = std::make_unique<vAttachElement>(reference ? reference : "", nullptr, 0);
  element->makeBodyName();
  setBodyAttachment(std::move(element));
}

vParagraph* vDescriptorRenderer::paragraph(int32_t i) const {
  return static_cast<vParagraph*>(list->at(i));
}

// ------------------------------------------------------------ layout

void vDescriptorRenderer::layoutOne(vParagraph* p) {
  vDrawContext* dc = host->drawContext();
  p->measure(dc, nullptr);
  p->setLayoutWidth(host->clientWidth());
  p->layout(dc, nullptr);
  p->setTop(totalHeight);
  totalHeight += p->getHeight();
  if (p->getWidth() > widest) widest = p->getWidth();
}

bool vDescriptorRenderer::mayShow(int32_t top) const {
  return layoutEagerly || top < scrollY + host->clientHeight();
}

void vDescriptorRenderer::layoutAll() {
  totalHeight = 0;
  widest = 0;
  laidOut = 0;
  for (int32_t i = 0; i < list->getCount(); ++i) {
    layoutOne(paragraph(i));
    laidOut = i + 1;
  }
  host->scrollBarsChanged();
}

void vDescriptorRenderer::layoutThrough(int32_t index) {
  // The editing view keeps every paragraph laid out.
  if (editView) laidOut = list->getCount();
  while (laidOut <= index && laidOut < list->getCount()) {
    layoutOne(paragraph(laidOut));
    ++laidOut;
  }
}

bool vDescriptorRenderer::layoutPending(int32_t budgetMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMs);
  const int32_t before = laidOut;
  while (laidOut < list->getCount()) {
    layoutOne(paragraph(laidOut));
    ++laidOut;
    if ((laidOut & 15) == 0 && std::chrono::steady_clock::now() >= until) break;
  }
  if (laidOut != before) host->scrollBarsChanged();
  return hasPendingLayout();
}

void vDescriptorRenderer::addParagraph(vParagraph* p) {
  list->add(p);
  loadPictures(p);
  // Only while everything before is laid out does the new one have a top.
  if (laidOut == list->getCount() - 1 && mayShow(totalHeight)) {
    layoutOne(p);
    laidOut = list->getCount();
    // A new paragraph in sight is painted at once; what is above it was
    // painted when it came.
    const int32_t top = p->getTop() - scrollY;
    if (top < host->clientHeight()) host->redrawBand(top, top + p->getHeight(), true);
  }
}

void vDescriptorRenderer::relayoutFrom(int32_t index) {
  if (editView) laidOut = list->getCount();
  if (index > laidOut) return;
  totalHeight = index > 0 ? paragraph(index - 1)->getTop() + paragraph(index - 1)->getHeight() : 0;
  const int32_t through = laidOut;
  laidOut = index;
  // Tops below move; what was laid out stays laid out.
  while (laidOut < list->getCount() && laidOut <= through) {
    vParagraph* p = paragraph(laidOut);
    if (laidOut == index) {
      layoutOne(p);
    } else {
      p->setTop(totalHeight);
      totalHeight += p->getHeight();
    }
    ++laidOut;
  }
}

void vDescriptorRenderer::insertParagraph(vParagraph* p, int32_t index) {
  list->insert(p, index);
  loadPictures(p);
  // Inside or right after the laid-out part: laid out now, the tops below
  // move; further down it waits for its turn.
  if (index <= laidOut) relayoutFrom(index);
}

// ------------------------------------------------------------ positions

int32_t vDescriptorRenderer::findAnchor(const char* name) const {
  for (int32_t i = 0; i < list->getCount(); ++i) {
    vParagraph* p = paragraph(i);
    for (vAnchor* a = p->nextAnchor(nullptr); a; a = p->nextAnchor(a))
      if (a->getName() == name) return i;
  }
  return -1;
}

bool vDescriptorRenderer::gotoAnchor(const char* name) {
  const int32_t i = findAnchor(name);
  if (i < 0) return false;
  layoutThrough(i);
  setScrollY(paragraph(i)->getTop());
  return true;
}

void vDescriptorRenderer::setScrollY(int32_t y) {
  scrollY = y < 0 ? 0 : y;
  host->scrollBarsChanged();
}

// ------------------------------------------------------------ links

const vShellPort* vDescriptorRenderer::sourceShell() const {
  vInfoModule* m = descriptor ? descriptor->getModule() : nullptr;
  vDataSource* source = m ? m->getDataSource() : nullptr;
  if (source) return &source->shell();
  return host ? host->shellPort() : nullptr;
}

void vDescriptorRenderer::followLink(const vLink& link, bool newWindow) {
  const char* target = link.getTarget().c_str();
  std::unique_ptr<vModuleTextDescriptor> next;
  if (target[0] == '#') {
    if (host->isEditing()) {
      // An edited document moves inside its own text.
      vString name(target + 1);
      const int32_t query = name.find("?", 0);
      if (query >= 0) name = name.left(query);
      gotoAnchor(name.c_str());
      return;
    }
    vString full = host->documentKey();
    full.append(target);
    next = std::make_unique<vModuleTextDescriptor>(full.c_str(), nullptr);
  } else if (link.moduleId() == 0 || link.targetNumber() == 0) {
    if (isWebAddress(target)) {
      vString question;
      question.format(vToCp1251("Открыть адрес в браузере?\n%s").c_str(), target);
      if (host->messageBox(question.c_str(), vMbYesNo | kMbIconQuestion) == vIdYes)
        if (const vShellPort* shell = sourceShell()) shell->browse(target);
      return;
    }
    host->messageBox(vLaunchErrorText(kLaunchRefused, target).c_str(), vMbIconError);
    return;
  } else {
    next = std::make_unique<vModuleTextDescriptor>(target, nullptr);
  }
  if (!next->getModule()) {
    // The window's own module, or one of its data source's.
    if (next->getModuleId() == moduleId)
      next->setModule(module);
    else if (module && module->getDataSource())
      next->setModule(module->getDataSource()->findModule(next->getModuleId()));
  }
  vInfoModule* m = next->getModule();
  if (m && m->canRead()) {
    prepareLinkTarget(link, *next);
    host->openDescriptor(std::move(next), newWindow);
    return;
  }
  vString name;
  if (m) name = m->getName();
  if (name.isEmpty()) name.format("%d", int(link.moduleId()));
  host->messageBox(vNoReadRightText(name.c_str()).c_str(), kMbIconExclamation);
}

// ------------------------------------------------------------ link editing

void vDescriptorRenderer::setActiveLink(const vTextPos& pos) {
  activeLink = pos;
  activeIndex = pos.getParagraph() ? list->indexOf(pos.getParagraph()) : -1;
  if (activeIndex < 0) activeLink.reset();
}

namespace {

// The paragraph that holds the position's element: its cell inside a table.
vParagraph* holderOf(const vTextPos& pos) {
  if (pos.getCell()) return pos.getCell();
  return static_cast<vParagraph*>(pos.getParagraph());
}

} // namespace

bool vDescriptorRenderer::editLink() {
  vElement* e = activeLink.getElement();
  if (activeIndex < 0 || !e || !e->getLink()) return false;
  vString text;
  if (e->getLink()->getTarget().c_str()[0] == '#') text = host->documentKey();
  text.append(e->getLink()->getTarget().c_str());
  const vLink link(text.c_str(), e->getLink()->getType());
  vInfoModule* m = nullptr;
  if (link.moduleId() != 0) {
    if (link.moduleId() == moduleId)
      m = module;
    else if (module && module->getDataSource())
      m = module->getDataSource()->findModule(link.moduleId());
  }
  vLinkProperties props;
  props.module = m;
  props.linkType = link.getType();
  if (m)
    props.moduleText = m->getName();
  else if (link.moduleId() != 0)
    props.moduleText.format("%d", int(link.moduleId()));
  if (m || link.moduleId() != 0) {
    props.documentText.format("%u", unsigned(link.targetNumber()));
    props.anchorText = link.targetName();
  } else {
    props.documentText = text;
  }
  if (!host->linkProperties(props)) return false;
  // Only the type of a module document's link changes, in an editable pane.
  if (!m || !host->isEditing() || props.linkType == link.getType()) return false;
  recordChange(activeIndex);
  holderOf(activeLink)->setLinkType(e, props.linkType);
  host->redraw(false);
  return true;
}

bool vDescriptorRenderer::deleteLink() {
  vElement* e = activeLink.getElement();
  if (activeIndex < 0 || !e || !e->getLink()) return false;
  const int32_t index = activeIndex;
  vParagraph* holder = holderOf(activeLink);
  recordChange(index);
  setActiveLink(vTextPos());
  holder->removeLink(e);
  relayoutParagraph(index);
  host->scrollBarsChanged();
  host->redraw(true);
  return true;
}

int32_t vDescriptorRenderer::activateElement(vElement* element) {
  if (!element) return 0;
  if (vsTextMarcer* bookmark = bookmarkOf(element)) {
    if (const vTextBookmarks* store = bookmarks(); store && store->edit) store->edit(bookmark);
    return 1;
  }
  if (element->getType() == etFieldAnchor)
    host->editCardFieldAt(static_cast<vFieldAnchor*>(element));
  return 0;
}

void vDescriptorRenderer::recordChange(int32_t index) {
  if (index < 0 || index >= list->getCount()) return;
  if (editView) {
    // One step of the text's own undo: Ctrl+Z takes it back in turn.
    editView->recordUndo(kUndoChanged, paragraph(index), nullptr);
    return;
  }
  auto record = std::make_unique<vUndoRecord>();
  record->kind = kUndoChanged;
  record->index = index;
  record->saved.reset(paragraph(index)->clone(false));
  undoList.add(std::move(record));
  host->paneModified(true);
}

bool vDescriptorRenderer::canUndo() const {
  return editView ? editView->undoCount() > 0 : undoList.count() > 0;
}

void vDescriptorRenderer::attachEditor(vView* view, vElementList& viewList) {
  if (editView) detachEditor();
  // The page-end marks are no part of the text to edit.
  if (pageMode) {
    const int32_t keep = theViewSettings ? theViewSettings->showPages : 0;
    setPageMode(false);
    if (theViewSettings) theViewSettings->showPages = keep;
  }
  setActiveLink(vTextPos());
  for (int32_t i = 0; i < ownParagraphs.getCount(); ++i) viewList.add(ownParagraphs.at(i));
  while (ownParagraphs.getCount() > 0) ownParagraphs.detach(ownParagraphs.getCount() - 1);
  list = &viewList;
  editView = view;
  laidOut = list->getCount();
}

void vDescriptorRenderer::detachEditor() {
  if (!editView) return;
  setActiveLink(vTextPos());
  vElementList& viewList = *list;
  for (int32_t i = 0; i < viewList.getCount(); ++i) ownParagraphs.add(viewList.at(i));
  while (viewList.getCount() > 0) viewList.detach(viewList.getCount() - 1);
  list = &ownParagraphs;
  editView = nullptr;
  // Laid out again for the renderer's own window, in its idle slices.
  laidOut = 0;
  totalHeight = 0;
  widest = 0;
}

bool vDescriptorRenderer::undo() {
  if (editView) {
    if (editView->undoCount() == 0) return false;
    setActiveLink(vTextPos());
    editView->undo();
    host->scrollBarsChanged();
    host->redraw(true);
    return true;
  }
  if (undoList.count() == 0) return false;
  setActiveLink(vTextPos());
  int32_t from = list->getCount();
  for (;;) {
    std::unique_ptr<vUndoRecord> r = undoList.takeLast();
    if (!r) break;
    const bool more = r->link != nullptr;
    if (r->saved && r->index < list->getCount()) {
      list->removeAndDelete(r->index);
      list->insert(r->saved.release(), r->index);
      from = std::min(from, r->index);
    }
    if (!more) break;
  }
  if (from < laidOut) {
    // The restored copy is laid out afresh where it stands.
    relayoutFrom(from);
  }
  host->scrollBarsChanged();
  host->redraw(true);
  if (undoList.count() == 0 && undoList.completeHistory()) host->paneModified(false);
  return true;
}

// ------------------------------------------------------------ embedded items

int32_t vDescriptorRenderer::attachOleItems(vStream* tail) {
  if (!tail) return 0;
  int32_t attached = 0;
  for (int32_t i = 0; i < list->getCount(); ++i) {
    vParagraph* p = paragraph(i);
    bool changed = false;
    for (vElement* e = p->nextOle(nullptr); e; e = p->nextOle(e)) {
      auto* ole = static_cast<vOleElement*>(e);
      if (ole->getItem()) continue;
      // Items follow one another in the order of their placeholders; one
      // that fails to read ends the tail.
      if (!ole->loadItem(tail)) return attached;
      ++attached;
      changed = true;
    }
    if (changed && i < laidOut) relayoutParagraph(i);
  }
  if (attached) host->redraw(false);
  return attached;
}

// ------------------------------------------------------------ card values

void vDescriptorRenderer::fillFieldMarkers() {
  // The texts at the markers are made anew: the active link goes, and a
  // caret in a marker's text stays inside it.
  if (editView) setActiveLink(vTextPos());
  host->clearCardShownMarks();
  const bool visible = host->serviceMarksShown();
  for (int32_t i = 0; i < list->getCount(); ++i) {
    vParagraph* p = paragraph(i);
    bool any = false;
    for (vElement* e = p->nextOfType(nullptr, etFieldAnchor); e;
         e = p->nextOfType(e, etFieldAnchor)) {
      auto* marker = static_cast<vFieldAnchor*>(e);
      any = true;
      marker->setVisible(visible);
      std::vector<vString> texts;
      if (marker->getFieldNumber() != 0 && host->cardFieldTexts(marker->getFieldNumber(), texts) &&
          !texts.empty())
        p->setFieldValues(marker, texts);
    }
    if (!any || i >= laidOut) continue;
    const int32_t before = p->getWidth();
    relayoutParagraph(i);
    // A wider paragraph: the widest width is found anew.
    if (p->getWidth() > before) widest = 0;
  }
  if (widest == 0)
    for (int32_t i = 0; i < laidOut; ++i) widest = std::max(widest, paragraph(i)->getWidth());
  if (editView) {
    vTextPos caret = editView->getAnchor();
    if (vElement* e = caret.getElement(); e && caret.getOffset() > e->positionCount()) {
      caret.set(e, e->positionCount());
      editView->setAnchor(caret);
    }
  }
  host->scrollBarsChanged();
}

// ------------------------------------------------------------ bookmarks

const vTextBookmarks* vDescriptorRenderer::bookmarks() const {
  return host ? host->textBookmarks() : nullptr;
}

bool vDescriptorRenderer::deleteBookmark(vElement* icon) {
  vsTextMarcer* bookmark = bookmarkOf(icon);
  const vTextBookmarks* store = bookmarks();
  if (!bookmark || !store || !store->remove) return false;
  vString question;
  question.format(vToCp1251("Удалить \"%s\" ?").c_str(),
                  store->name ? store->name(bookmark).c_str() : "");
  if (host->messageBox(question.c_str(), vMbYesNo | kMbIconQuestion) != vIdYes) return false;
  // The mark goes while the bookmark is still there to name it.
  const vPrmList* params = descriptor ? descriptor->getParameters() : nullptr;
  if (store->marks && params && params->getCount() > 0) {
    for (const vTextBookmarkMark& mark : store->marks(params->getInt(0), kind))
      if (mark.bookmark == bookmark) placeBookmarkIcon(mark, bookmarksRemove);
  }
  const bool removed = store->remove(bookmark);
  host->redraw(true);
  return removed;
}

vsTextMarcer* vDescriptorRenderer::bookmarkOf(const vElement* element) {
  if (!element || element->getType() != etMarcerIcon) return nullptr;
  return static_cast<const vMarcerIconElement*>(element)->getBookmark();
}

bool vDescriptorRenderer::anchorPosition(const vString& name, int32_t distance, int32_t& index,
                                         vTextPos& pos) {
  if (name.isEmpty()) return false;
  const int32_t count = list->getCount();
  for (int32_t i = 0; i < count; ++i) {
    vParagraph* p = paragraph(i);
    for (vAnchor* a = p->nextAnchor(nullptr); a; a = p->nextAnchor(a)) {
      if (!(a->getName() == name.c_str())) continue;
      int32_t j = i;
      int32_t n = p->charOffsetOf(a) + std::max(distance, 0);
      // On through the paragraphs that follow; the text's end stops it.
      while (n >= paragraph(j)->textLength() && n > 0 && j + 1 < count) {
        n -= paragraph(j)->textLength();
        ++j;
      }
      n = std::min(n, paragraph(j)->textLength());
      paragraph(j)->positionAtChar(&pos, n);
      index = j;
      return true;
    }
  }
  return false;
}

bool vDescriptorRenderer::anchorBefore(int32_t index, int32_t chars, vString& name,
                                       int32_t& distance) {
  int32_t between = 0; // characters from the end of paragraph j to the place
  for (int32_t j = index; j >= 0; --j) {
    vParagraph* p = paragraph(j);
    vAnchor* last = nullptr;
    int32_t at = 0;
    for (vAnchor* a = p->nextAnchor(nullptr); a; a = p->nextAnchor(a)) {
      const int32_t off = p->charOffsetOf(a);
      if (j == index && off > chars) break;
      last = a;
      at = off;
    }
    if (last) {
      name = last->getName();
      distance = j == index ? chars - at : p->textLength() - at + between;
      return true;
    }
    between += j == index ? chars : p->textLength();
  }
  return false;
}

bool vDescriptorRenderer::bookmarkPosition(vTextBookmarkPlace& place) {
  const int32_t count = list->getCount();
  if (count == 0) return false;
  place = vTextBookmarkPlace();
  int32_t first = -1;
  for (int32_t i = 0; i < count && first < 0; ++i)
    if (paragraph(i)->isSelected()) first = i;
  if (first >= 0) {
    anchorBefore(first, 0, place.startAnchor, place.startDistance);
    paragraph(first)->getText(place.text, false);
    place.text.trim();
    int32_t after = first + 1;
    while (after < count && paragraph(after)->isSelected()) ++after;
    // A selection to the end of the text has no end of its own.
    if (after < count)
      anchorBefore(after - 1, paragraph(after - 1)->textLength(), place.endAnchor,
                   place.endDistance);
    return true;
  }
  // The paragraph at the top of the pane.
  int32_t top = 0;
  for (int32_t i = 0; i < laidOut; ++i) {
    vParagraph* p = paragraph(i);
    if (p->getTop() + p->getHeight() > scrollY) {
      top = i;
      break;
    }
  }
  anchorBefore(top, 0, place.startAnchor, place.startDistance);
  place.endAnchor = place.startAnchor;
  place.endDistance = place.startDistance;
  paragraph(top)->getText(place.text, false);
  place.text.trim();
  return true;
}

void vDescriptorRenderer::relayoutParagraph(int32_t index) {
  if (editView) laidOut = list->getCount();
  if (index < 0 || index >= laidOut) return;
  relayoutFrom(index);
}

void vDescriptorRenderer::placeBookmarkIcon(const vTextBookmarkMark& mark, int32_t mode) {
  // The copies of what is placed follow the marks (a copy: mark may be one
  // of them).
  const vTextBookmarkMark kept = mark;
  if (mode != bookmarksRefresh) {
    placedMarks.erase(
        std::remove_if(placedMarks.begin(), placedMarks.end(),
                       [&](const vTextBookmarkMark& m) { return m.bookmark == kept.bookmark; }),
        placedMarks.end());
    if (mode == bookmarksAdd) placedMarks.push_back(kept);
  }
  placeBookmarkMark(kept, mode);
}

void vDescriptorRenderer::placeBookmarkMark(const vTextBookmarkMark& mark, int32_t mode) {
  const vColour colour = mode == bookmarksRemove ? vTextRun::noColour : vColour(mark.colour);
  int32_t first = -1, last = -1;
  vTextPos start, end;
  if (!anchorPosition(mark.startAnchor, mark.startDistance, first, start)) return;
  const bool point = mark.endAnchor.isEmpty() || (mark.endAnchor == mark.startAnchor.c_str() &&
                                                  mark.endDistance == mark.startDistance);
  if (point || !anchorPosition(mark.endAnchor, mark.endDistance, last, end) || last < first) {
    last = first;
    end = start;
  }
  vParagraph* p = paragraph(first);
  // Colouring splits runs: the place of the icon is kept as a count.
  const int32_t startChar =
      start.getElement() ? p->charOffsetOf(start.getElement()) + int32_t(start.getOffset()) : 0;
  // The marked text takes the colour as its background.
  for (int32_t i = first; i <= last; ++i) {
    vParagraph* q = paragraph(i);
    q->selectRange(i == first ? &start : nullptr, i == last ? &end : nullptr);
    q->colorSelection(colour, 1, nullptr);
    q->clearSelection();
  }
  p->positionAtChar(&start, startChar);
  if (mode != bookmarksRefresh) {
    if (mode == bookmarksRemove) {
      int32_t at = start.getElement() ? p->findChild(start.getElement()) : p->getChildCount();
      if (at < 0) at = p->getChildCount();
      for (int32_t k = std::min(at, p->getChildCount() - 1); k >= 0; --k) {
        if (bookmarkOf(p->getChild(k)) == mark.bookmark) {
          p->removeChild(p->getChild(k));
          break;
        }
      }
    } else {
      // Before the element the mark starts in (the colouring split the run
      // there), or after the element that ends before the mark.
      int32_t at = start.getElement() ? p->findChild(start.getElement()) : p->getChildCount();
      if (at < 0) at = p->getChildCount();
      if (start.getElement() && start.getOffset() > 0) ++at;
      p->insertChild(new vMarcerIconElement(vBookmarkIcon, 16, 16, mark.bookmark), at);
    }
  }
  for (int32_t i = first; i <= last; ++i) relayoutParagraph(i);
}

int32_t vDescriptorRenderer::placeBookmarkIcons(int32_t mode) {
  const vTextBookmarks* store = bookmarks();
  if (list->getCount() == 0 || !descriptor || !store || !store->marks) return 0;
  const vPrmList* params = descriptor->getParameters();
  if (!params || params->getCount() == 0) return 0;
  int32_t handled = 0;
  for (const vTextBookmarkMark& mark : store->marks(params->getInt(0), kind)) {
    if (mark.moduleId != moduleId) continue;
    placeBookmarkIcon(mark, mode);
    ++handled;
  }
  if (handled) host->redraw(true);
  return handled;
}

void vDescriptorRenderer::clearBookmarkMarks() {
  if (bookmarkOf(activeLink.getElement())) setActiveLink(vTextPos());
  // The colouring goes by the copies; every icon goes by its kind, so no
  // old bookmark is ever looked at.
  const std::vector<vTextBookmarkMark> old = std::move(placedMarks);
  placedMarks.clear();
  for (const vTextBookmarkMark& m : old) {
    vTextBookmarkMark plain = m;
    plain.bookmark = nullptr;
    plain.colour = int32_t(vTextRun::noColour);
    placeBookmarkMark(plain, bookmarksRefresh);
  }
  for (int32_t i = 0; i < list->getCount(); ++i) {
    vParagraph* p = paragraph(i);
    bool removed = false;
    for (int32_t k = p->getChildCount() - 1; k >= 0; --k) {
      if (p->getChild(k)->getType() != etMarcerIcon) continue;
      p->removeChild(p->getChild(k));
      removed = true;
    }
    if (removed) relayoutParagraph(i);
  }
}

void vDescriptorRenderer::replaceBookmarkIcons() {
  clearBookmarkMarks();
  placeBookmarkIcons(bookmarksAdd);
  host->redraw(false);
}

bool vDescriptorRenderer::hideBookmarksForPrinting() {
  if (marksHiddenForPrinting || (theViewSettings && theViewSettings->markersPrintable))
    return false;
  clearBookmarkMarks();
  marksHiddenForPrinting = true;
  return true;
}

void vDescriptorRenderer::restoreBookmarksAfterPrinting() {
  if (!marksHiddenForPrinting) return;
  marksHiddenForPrinting = false;
  placeBookmarkIcons(bookmarksAdd);
  host->redraw(false);
}

void vDescriptorRenderer::bookmarksReloaded() {
  // A copy: a host's redraw must not see the list change under it.
  const std::vector<vDescriptorRenderer*> all = liveRenderers();
  for (vDescriptorRenderer* r : all) r->replaceBookmarkIcons();
}

// ------------------------------------------------------------ drawing

void vDescriptorRenderer::draw(vDrawContext* dc, const vRect& area) {
  for (int32_t i = 0; i < laidOut; ++i) {
    vParagraph* p = paragraph(i);
    const int32_t top = p->getTop() - scrollY;
    if (top >= area.bottom) break;
    if (top + p->getHeight() <= area.top || !p->isVisible()) continue;
    vRect r{0, top, host->clientWidth(), top + p->getHeight()};
    p->draw(dc, &r, false);
  }
}
