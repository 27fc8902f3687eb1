// The linked lines of a phrase search: for each document a title line that
// links to the document's first hit, then the paragraphs that hold the hits
// with the found words coloured, then a numbered rule. Hit blocks (the
// finder's fragments, vsHitFragment, in their stored form as binary answer
// items) arrive through request 12 for a document set (vDocLinksDescriptor)
// or are found locally in the text open in the window (vDocFindDescriptor).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/vprm.h"

#include "docwindows/vdescriptorrenderer.h"
#include "docwindows/vviewdescriptor.h"
#include "searchcore/vsearchcond.h"

class vLink;
class vParagraph;
class vsHitFragment;

class vDocLinksRenderer : public vDescriptorRenderer {
 public:
  vDocLinksRenderer(vRendererHost* host, vViewDescriptor* descriptor);
  ~vDocLinksRenderer() override;

  // A hit block (binary), a progress value or the -1 question (int), or the
  // end (null).
  void onAnswerItem(const vPrm* item) override;
  void renderBlock(const vsHitFragment& block);

  // One rendered document.
  struct Entry {
    vParagraph* title = nullptr;
    int32_t firstHit = 1;
    int32_t hitCount = 0;
  };
  const std::vector<Entry>& entries() const { return entryList; }
  // The number of rendered documents.
  int32_t hitCount() const { return renderedCount; }
  // The number of documents after which the request is cancelled: the
  // condition's fragment limit, or 500.
  int32_t limit() const;
  // A followed title opens its document at the first hit: the target gets a
  // hit anchor with the pane's words and a copy of them as its last
  // parameter. False when the paragraph is no title.
  bool prepareLinkTarget(vParagraph* title, vViewDescriptor& target);
  void prepareLinkTarget(const vLink& link, vViewDescriptor& target) override;
  const vWordListCondition& words() const { return condition; }
  // How often the pane's request was cancelled.
  int32_t cancelCount() const { return cancels; }

 private:
  // Cancels the pane's request (the limit, or No to the question).
  void cancel();

  vWordListCondition condition;
  std::vector<Entry> entryList;
  int32_t renderedCount = 0;
  int32_t cancels = 0;
  // While the question is up, later items wait here (null: the end); Yes
  // renders them in order, any other answer drops all but the end.
  int32_t asking = 0;
  std::vector<std::unique_ptr<vPrm>> held;
  bool heldEnd = false;
};

// Kind 12 over a document set: item 0 the set, item 1 the words, item 2 the
// highlight colour, item 3 optionally the sort order.
class vDocLinksDescriptor : public vViewDescriptor {
 public:
  vDocLinksDescriptor(vInfoModule* module, vPrmList* parameters);
  vDocLinksDescriptor(const vDocLinksDescriptor& other);
  ~vDocLinksDescriptor() override;
  void show(vRendererHost* host, bool reload) override;
  vDescriptorRenderer* renderer() override { return linesRenderer.get(); }
  void releaseRenderer() override { linesRenderer.reset(); }
  bool readsCode(uint8_t code) const override { return code == vkHyperDoc; }
  // The window cancelled the pane's request: the next show rebuilds.
  void markInterrupted();

 private:
  std::unique_ptr<vDocLinksRenderer> linesRenderer;
};

// Kind 12 over the text open in the window: the places of the session's
// find condition, found in the loaded text without the service.
class vDocFindDescriptor : public vViewDescriptor {
 public:
  // source: the text pane's descriptor (not owned; its renderer must be
  // there at the first show); title: the window's title.
  vDocFindDescriptor(vViewDescriptor* source, const vWordListCondition& words,
                     const vString& title);
  ~vDocFindDescriptor() override;
  void show(vRendererHost* host, bool reload) override;
  vDescriptorRenderer* renderer() override { return linesRenderer.get(); }

 private:
  vViewDescriptor* source;
  vString title;
  std::unique_ptr<vDocLinksRenderer> linesRenderer;
};

// The title line's text: the first 80 characters and "..." when longer.
vString vLinkTitleText(const vString& title);
// The question of string 128 and the not-found line (1251).
vString vPhraseQuestionText(const vString& words);
