/*
 * Shows hit blocks as titled, linked paragraphs, whether they come from the service or from a
 * search in the loaded text. For a document set, show creates the renderer and sends the request;
 * the answer items pass through onAnswerItem, which decodes a block and gives it to renderBlock.
 * The local search calls renderBlock straight from its finder and closes with the same null item.
 * In both cases the renderer takes its words from parameter 1 of the descriptor, so that position
 * must hold. The entries made while rendering later tell which hit a followed title opens.
 */
#include "docwindows/vdoclinks.h"

#include <algorithm>
#include <cstdio>

#include "connect/vconnglobals.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vconnglobals.h"
#include "connect/vshellhooks.h"
#include "docwindows/vdocstyles.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vtextfind.h"
#include "foundation/vcodepage.h"
#include "foundation/vlongset.h"
#include "foundation/vstream.h"
#include "searchcore/vshitmarker.h"
#include "searchcore/vsfinder.h"
#include "view/vhtmlreader.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vviewsettings.h"
#include "view/vwriter.h"

namespace {

constexpr uint32_t kIconQuestion = 0x20;
constexpr int32_t kDefaultLimit = 500;
// The face colour of the title lines (the system's button face).
constexpr vColour kTitleBackground = 0x00F0F0F0;

// Copies the item's bytes into a memory stream and reads the condition back from it. An absent,
// non-binary or empty item gives false and leaves the condition as it was.
bool readCondition(const vPrm* item, vWordListCondition& into) {
  if (!item || item->getType() != vPrm::typeBinary || item->getSize() <= 0) return false;
  vMemStream in(uint32_t(item->getSize()), 1024);
  in.writeBlock(item->getData(), uint32_t(item->getSize()));
  // Writing leaves the position at the end, so the stream is rewound before it is read.
  in.seek(0);
  return into.get(&in);
}

// The cast picks the vPrm constructor that takes a vStatus; readCondition is the way back.
vPrm* conditionItem(vWordListCondition& c) {
  return new vPrm(static_cast<vStatus&>(c));
}

} // namespace

vString vLinkTitleText(const vString& title) {
  // A title of exactly 80 characters stays whole; one of 81 becomes 83 with the dots.
  if (title.getLength() <= 80) return title;
  vString text(title.c_str(), 80);
  text.append("...");
  return text;
}

vString vPhraseQuestionText(const vString& words) {
  vString text;
  text.format(vToCp1251("Точное вхождение словосочетания \"%s\" не найдено.\nПродолжить поиск "
                        "похожих словосочетаний?")
                  .c_str(),
              words.c_str());
  return text;
}

// ------------------------------------------------------------ the renderer

vDocLinksRenderer::vDocLinksRenderer(vRendererHost* h, vViewDescriptor* d)
    : vDescriptorRenderer(h, d) {
  // With no parameters, or with the document set alone, the condition keeps its default state.
  vPrmList* params = d ? d->getParameters() : nullptr;
  if (params && params->getCount() > 1) readCondition(params->getPrm(1), condition);
}

vDocLinksRenderer::~vDocLinksRenderer() = default;

int32_t vDocLinksRenderer::limit() const {
  return condition.fragmentLimit ? condition.fragmentLimit : kDefaultLimit;
}

void vDocLinksRenderer::cancel() {
  ++cancels;
  if (vAnswerTarget* target = host->answerTarget()) cancelWindowRequests(target);
}

// Handles four kinds of item: null ends the answer, an integer is progress or the question, a
// binary item is a hit block, and others are ignored. It can be entered again while the message
// box below is open, and such items are put aside as copies because the caller keeps its own.
void vDocLinksRenderer::onAnswerItem(const vPrm* item) {
  if (asking) {
    if (item)
      held.push_back(std::make_unique<vPrm>(*item));
    else
      heldEnd = true;
    return;
  }
  if (!item) {
    if (vAnswerTarget* target = host->answerTarget())
      if (const vShellPort* shell = sourceShell()) shell->endProgress(target);
    // Reached with no paragraphs also when the user answered No before a block was rendered.
    if (paragraphCount() == 0) {
      auto* p = new vParagraph(vDocStyle(3));
      p->addText(vWordNotFoundText(vJoinedWords(condition)).c_str(), nullptr, 0, nullptr);
      addParagraph(p);
      host->redraw(true);
    }
    host->scrollBarsChanged();
    return;
  }
  if (item->getType() == vPrm::typeInt) {
    if (isInterrupted()) return;
    if (item->getInt() != -1) {
      // The worker's percentage of the documents searched.
      if (vAnswerTarget* target = host->answerTarget())
        if (const vShellPort* shell = sourceShell())
          shell->stepProgress(target, item->getInt(), 100);
      return;
    }
    // Set before the box opens and cleared after it closes, so that items arriving meanwhile are
    // held and not rendered behind an open question.
    asking = 1;
    const int32_t answer = host->messageBox(vPhraseQuestionText(vJoinedWords(condition)).c_str(),
                                            vMbYesNo | kIconQuestion);
    asking = 0;
    // The held items are moved out and the flags cleared before the replay, since a replayed -1
    // asks again and fills held anew.
    std::vector<std::unique_ptr<vPrm>> later = std::move(held);
    const bool ended = heldEnd;
    held.clear();
    heldEnd = false;
    if (answer != vIdYes) {
      // The interrupted state makes the next show of a vDocLinksDescriptor build a new renderer
      // and ask the service again.
      setInterrupted(true);
      cancel();
    } else {
      for (const auto& p : later) onAnswerItem(p.get());
    }
    // The held end comes after the replayed items and also after No, because it closes the
    // progress display.
    if (ended) onAnswerItem(nullptr);
    return;
  }
  if (item->getType() != vPrm::typeBinary || item->getSize() <= 0) return;
  vMemStream in(uint32_t(item->getSize()), 1024);
  in.writeBlock(item->getData(), uint32_t(item->getSize()));
  in.seek(0);
  vsHitFragment block;
  if (!block.get(&in)) return;
  renderBlock(block);
  // Counts the entries, that is blocks that got a title, and not renderedCount. With the default
  // limit the 500th titled document cancels the request.
  if (int32_t(entryList.size()) >= limit()) cancel();
}

// The block's number rises and its closing rule is added even when the snippet is missing or
// yields no paragraph; such a block has no title and no entry.
void vDocLinksRenderer::renderBlock(const vsHitFragment& block) {
  ++renderedCount;
  const int32_t before = paragraphCount();
  vParagraphStyle* styles[7];
  vDocReaderStyles(styles);
  bool titled = false;
  if (block.snippet) {
    vMemStream html(uint32_t(block.snippet->getSize()) + 1, 1024);
    html.writeBlock(block.snippet->getBuffer(), uint32_t(block.snippet->getSize()));
    html.seek(0);
    vHtmlReader reader(&html, styles, false);
    int32_t status = 0;
    while (vParagraph* p = reader.next(status)) {
      // The title waits for the first paragraph the reader returns, so an empty snippet leaves no
      // title without text under it.
      if (!titled) {
        titled = true;
        auto* title = new vParagraph(vDocStyle(1));
        title->setColor(kTitleBackground, 0, false);
        title->setAlignment(0);
        Entry e;
        e.title = title;
        // Without positions the entry falls back to hit 1 with a count of 0.
        e.firstHit = block.positions.empty() ? 1 : block.positions[0];
        e.hitCount = int32_t(block.positions.size());
        entryList.push_back(e);
        title->addIcon(iconFileDocument);
        title->addText(" ", nullptr, 0, nullptr);
        // The block's own module is used when it is among the active ones, otherwise the pane's
        // module. Module 3, document 41 and anchor 7 give the link "/3/41#l7".
        const int32_t module =
            vActiveModules().findById(block.moduleId) ? block.moduleId : moduleId;
        char link[64];
        std::snprintf(link, sizeof link, "/%d/%d#l%d", int(module), int(block.document),
                      int(block.anchor));
        title->addText(vLinkTitleText(block.label).c_str(), new vString(link), 0, nullptr);
        addParagraph(title);
      }
      addParagraph(p);
      // The status is tested after the paragraph was added, so the one that ends the document is
      // kept.
      if (status == vHtmlReader::readDocumentEnd) break;
    }
  }
  auto* rule = new vParagraph(vDocStyle(3));
  vParagraphStyle* s = vDocStyle(3);
  rule->addChild(new vRuleElement(renderedCount, s->font(), s->color()));
  addParagraph(rule);
  if (before < paragraphCount()) host->redraw(false);
  host->scrollBarsChanged();
}

// Finds the entry by the address of its title paragraph. The anchor's condition is read again
// after setContent, so the target must keep the anchor alive; the parameter list is made here when
// the target has none.
bool vDocLinksRenderer::prepareLinkTarget(vParagraph* title, vViewDescriptor& target) {
  for (const Entry& e : entryList) {
    if (e.title != title) continue;
    auto* anchor = new vHitAnchor;
    anchor->condition = std::make_unique<vWordListCondition>(condition);
    anchor->condition->mergeWords(condition);
    anchor->firstHit = e.firstHit;
    anchor->hitCount = e.hitCount;
    target.setContent(anchor);
    if (!target.getParameters()) target.setParameters(new vPrmList);
    target.getParameters()->add(conditionItem(*anchor->condition));
    return true;
  }
  return false;
}

// Compares links by address, so the caller must pass the title element's own link; an equal copy
// matches nothing and leaves the target unchanged.
void vDocLinksRenderer::prepareLinkTarget(const vLink& link, vViewDescriptor& target) {
  for (const Entry& e : entryList)
    for (int32_t k = 0; k < e.title->getChildCount(); ++k)
      if (e.title->getChild(k)->getLink() == &link) {
        prepareLinkTarget(e.title, target);
        return;
      }
}

// ------------------------------------------------------------ descriptors

vDocLinksDescriptor::vDocLinksDescriptor(vInfoModule* m, vPrmList* params)
    : vViewDescriptor(m, vkHyperDoc, params) {}

vDocLinksDescriptor::vDocLinksDescriptor(const vDocLinksDescriptor& other)
    : vViewDescriptor(other) {}

vDocLinksDescriptor::~vDocLinksDescriptor() = default;

// An existing renderer is kept and no request sent, unless a reload is asked for or the last run
// was interrupted. The renderer is made before the request so that the answer finds a receiver.
void vDocLinksDescriptor::show(vRendererHost* host, bool reload) {
  if (reload || (linesRenderer && linesRenderer->isInterrupted())) linesRenderer.reset();
  if (!linesRenderer) {
    linesRenderer = std::make_unique<vDocLinksRenderer>(host, this);
    requestWithParams(host->answerTarget(), 0);
  }
  host->scrollBarsChanged();
}

void vDocLinksDescriptor::markInterrupted() {
  if (linesRenderer) linesRenderer->setInterrupted(true);
}

namespace {

// The local search's finder: every fragment is rendered at once.
class vHitLinesFinder : public vsHitMarker {
 public:
  // Takes the options and limits of the condition but not its words; show adds those with
  // vAddConditionWords.
  vHitLinesFinder(vDocLinksRenderer& r, const vString& title, const vWordListCondition& c)
      : vsHitMarker(title.c_str(), c.options, c.distance, c.contextLines,
                    uint32_t(vDocColour(vViewSettings::findWord))),
        renderer(r),
        limit(c.fragmentLimit) {}
  void onFinish(vArray* missing) override { delete missing; }
  int32_t onFragment(vsHitFragment* fragment) override {
    std::unique_ptr<vsHitFragment> owned(fragment);
    renderer.renderBlock(*owned);
    ++count;
    // With a limit of 3 the results are 1, 1, 0. A limit of 0 is never met, as count is at least 1
    // here, so the renderer's default of 500 does not apply to the local search.
    return count != limit ? 1 : 0;
  }

 private:
  vDocLinksRenderer& renderer;
  int32_t limit;
  int32_t count = 0;
};

} // namespace

// The set holds the source's document number when its first parameter is an integer and is empty
// otherwise. It is added even when empty, because the words must land at index 1, where the
// renderer reads them. The source may be null.
vDocFindDescriptor::vDocFindDescriptor(vViewDescriptor* s, const vWordListCondition& words,
                                       const vString& t)
    : vViewDescriptor(s ? s->getModule() : nullptr, vkHyperDoc, new vPrmList), source(s), title(t) {
  if (s) moduleId = s->getModuleId();
  vLongSet documents(64, 64);
  vPrmList* from = s ? s->getParameters() : nullptr;
  if (from && from->getCount() > 0 && from->getPrm(0)->getType() == vPrm::typeInt)
    documents.add(uint32_t(from->getPrm(0)->getInt()));
  parameters->add(new vPrm(static_cast<vStatus&>(documents)));
  vWordListCondition copy(words);
  copy.mergeWords(words);
  parameters->add(conditionItem(copy));
}

vDocFindDescriptor::~vDocFindDescriptor() = default;

// Runs the whole search before it returns, once: while a renderer exists, a further call does
// nothing, even for a reload. The renderer comes first because the finder keeps a reference to it
// and the words are read from it.
void vDocFindDescriptor::show(vRendererHost* host, bool) {
  if (linesRenderer) return;
  linesRenderer = std::make_unique<vDocLinksRenderer>(host, this);
  const vWordListCondition& c = linesRenderer->words();
  vHitLinesFinder finder(*linesRenderer, title, c);
  vAddConditionWords(finder, c);
  vDescriptorRenderer* text = source ? source->renderer() : nullptr;
  // Without a loaded text or without words the search is left out, and the closing null item then
  // adds the not-found line.
  if (text && finder.getCount() > 0) {
    vMemStream html(4096, 4096);
    {
      // The loaded paragraphs are written out as HTML because the finder reads a stream. The inner
      // block destroys the writer before that stream is rewound and read.
      vHtmlWriter writer(&html);
      writer.beginDocument();
      for (int32_t i = 0; i < text->paragraphCount(); ++i)
        writer.writeParagraph(text->paragraph(i));
      writer.endDocument();
    }
    html.seek(0);
    int32_t docNo = 0;
    vPrmList* from = source->getParameters();
    if (from && from->getCount() > 0 && from->getPrm(0)->getType() == vPrm::typeInt)
      docNo = from->getPrm(0)->getInt();
    finder.find(&html, int32_t(html.getSize()), source->getModuleId(), docNo, -1);
  }
  linesRenderer->onAnswerItem(nullptr);
  host->scrollBarsChanged();
}
