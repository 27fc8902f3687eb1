// The descriptor of everything a document window's text pane shows as
// running text: a module document's text (kind 11), its table of contents
// (kind 17) and the text kept in one card field (kinds 150 to 249). It is made
// from a module and a parameter list, or from a hyperlink text
// ("/module/document", optionally "#" and an anchor name). Showing it makes a
// text renderer (vtextrenderer.h) and requests the text; the answer arrives
// already parsed, in batches (vtextloader.h).
//
// Parameter list: item 0 the document number (int), item 1 the anchor at
// which the text opens (text, empty for the top), item 2 the search words
// marked as hits (a vWordListCondition in binary form; empty when none). A
// binary last item always counts as the hit words.
//
// Renderer sharing: a second history entry of the same document and kind
// shares the first one's finished renderer instead of requesting the text
// again. Both hold it (shared ownership); the one that made it "owns" it in
// the sense that its saved position is the renderer's own.
#pragma once

#include <cstdint>
#include <memory>

#include "docwindows/vviewdescriptor.h"

class vTextRenderer;
class vWordListCondition;

// The content of a text descriptor opened at search hits. Only its status
// part is stored: a stored descriptor loses its hit anchor.
class vHitAnchor : public vStatus {
 public:
  vHitAnchor() = default;
  ~vHitAnchor() override;
  int32_t firstValue = 0;
  int32_t firstHit = 0;
  int32_t hitCount = 0;
  std::unique_ptr<vWordListCondition> condition;
};

class vModuleTextDescriptor : public vViewDescriptor {
 public:
  vModuleTextDescriptor(vInfoModule* module, uint8_t kind, vPrmList* parameters);
  explicit vModuleTextDescriptor(const vViewDescriptor& other);
  // From a hyperlink text: kind 11, the module looked up among the active
  // modules (null when it is not active), parameters [document, anchor,
  // empty condition]. An anchor "l-n" with n in 1..99 names card field n:
  // kind 150 + n and no anchor; any other anchor stays a name. With a
  // renderer, the descriptor shares it and moves it to the anchor.
  vModuleTextDescriptor(const char* link, std::shared_ptr<vTextRenderer> renderer);
  ~vModuleTextDescriptor() override;

  void showFromStream(vRendererHost* host, vStream* text) override;
  void show(vRendererHost* host, bool reload) override;
  vDescriptorRenderer* renderer() override;
  void releaseRenderer() override;
  // 11, 17 and the card-field kinds; each descriptor sends only its own kind.
  bool readsCode(uint8_t code) const override;

  // Replaces the renderer by a table of contents of the text renderer's
  // headings (kind 17 while editing).
  void buildContentsFrom(vRendererHost* host, vTextRenderer& text);

  void setSavedPosition(int32_t y) { savedPosition = y; }
  int32_t getSavedPosition() const { return savedPosition; }
  bool ownsRenderer() const { return owns != 0; }
  std::shared_ptr<vTextRenderer> sharedRenderer() const { return textRenderer; }
  // The document number (parameter 0), 0 without one.
  int32_t documentNumber() const;
  // The anchor (parameter 1) when there is one.
  vString anchorName() const;
  vHitAnchor* hitAnchor() const;

 private:
  void dropRenderer();

  std::shared_ptr<vTextRenderer> textRenderer;
  int32_t savedPosition = -1;
  int32_t owns = 1;
};

// Kind of a card field's text, or 0 when the anchor does not name one:
// "l-n" (any first character, a minus, digits up to the first other
// character; n 1..99).
uint8_t vCardFieldKindOfAnchor(const char* anchor);
