// The renderer of a text descriptor (vmoduletextdescriptor.h). One class
// serves three panes, told apart by the descriptor's kind: the document text
// (11), its table of contents (17) and the text of a card field (150 to 249).
//
// The text (11) arrives as batches of parsed paragraphs. The document's own
// contents block, everything before the first paragraph that holds a named
// anchor, is withheld from the text (a document without any anchor shows
// nothing); the text opens at the anchor of its parameters, its search hits
// come coloured by the reader, and the back links of request 98 ("упоминается
// в") are placed at the lines they point to. The contents pane (17) takes
// exactly that leading block as a tree of entries. A contents entry's level
// is the paragraph's contents level when it has one, else its indent in
// steps of 10 (the reader's four "&nbsp;" a step; at least 1).
#pragma once

#include <cstdint>
#include <memory>

#include "docwindows/vdescriptorrenderer.h"
#include "foundation/vstring.h"
#include "view/vicons.h"

class vHtmlReader;
class vMemStream;
class vStream;

// The application's contents icon.
constexpr vIcon vContentsIcon = iconContents;

class vTextRenderer : public vDescriptorRenderer {
 public:
  // Fed by a request's answer; receivesParsed: kind 11 (the paragraphs come
  // parsed), else an own reader is made for the card-field texts.
  vTextRenderer(vRendererHost* host, vViewDescriptor* descriptor, bool receivesParsed);
  // Built at once from a text held locally (an edited document).
  vTextRenderer(vRendererHost* host, vViewDescriptor* descriptor, vStream* text);
  // The table of contents of a loaded text (its headings).
  vTextRenderer(vRendererHost* host, vViewDescriptor* descriptor, vTextRenderer& text);
  ~vTextRenderer() override;

  void onAnswerItem(const vPrm* item) override;
  void onLinkListAnswer(const vPrm* item) override;
  void preparePrint(bool selectionOnly) override;
  bool gotoAnchor(const char* name) override;

  // Scrolls to the first search hit the reader coloured and marks it with
  // the find colour; false when the text has none.
  bool showFirstHit();
  // The withheld contents block (kind 11), or the headings a contents
  // renderer was built from; null when none.
  vElementList* withheldList() const { return withheld.get(); }
  const vString& pendingAnchorName() const { return pendingAnchor; }
  bool isComplete() const { return complete != 0; }
  // Whether the paragraphs arrive parsed (kind 11) or are read here.
  bool receivesParsedParagraphs() const { return receivesParsed != 0; }
  // The largest number after the first character of an anchor name (a text
  // built from a stream; new anchors are numbered above it).
  int32_t getHighestAnchor() const { return highestAnchor; }

 private:
  void textItem(const vPrm* item);
  void contentsItem(const vPrm* item);
  void cardFieldItem(const vPrm* item);
  void takeTextParagraph(vParagraph* p);
  void finishText();
  // Builds the whole text from the stream (second constructor).
  void buildFromStream(vStream* text);
  // Gives the text's headings the levels of the withheld contents block.
  void markHeadings();
  void withhold(vParagraph* p);
  // Whether the paragraph holds a hit of the descriptor's search words.
  bool holdsHit(vParagraph* p) const;

  std::unique_ptr<vElementList> withheld;
  // Set for a contents renderer built from a text: the withheld paragraphs
  // are the text's.
  bool withheldBorrowed = false;
  std::unique_ptr<vMemStream> ownStream;
  std::unique_ptr<vHtmlReader> ownReader;
  int32_t receivesParsed = 0;
  int32_t collecting = 1;
  int32_t tailFollows = 0;
  int32_t complete = 0;
  int32_t highestAnchor = 0;
  int32_t contentsEditing = 0;
  int32_t editable = 0;
  vString pendingAnchor;
  // The first hit was shown while the text arrived.
  int32_t hitShown = 0;
};

// The level of a contents entry (see above).
int32_t vContentsLevelOf(const vParagraph* p);
// Whether a paragraph holds a named anchor.
bool vHasNamedAnchor(vParagraph* p);
// The text a back link shows: the link type's name (or "упоминается в"),
// " : ", the first 80 characters of the document's name and "..." when it is
// longer.
vString vBackLinkText(const char* typeName, const vString& documentName);
