// The card descriptor: a document's card shown read-only in the card pane
// (kind 15, request 15), drawn by vCardRenderer as a two-column table of
// field names and values. The same class carries the descriptors of kinds
// 16, 37 and 93, which other panes draw; for those only the stored form and
// the request road matter.
//
// Parameter list: item 0, the document number.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "docwindows/vdescriptorrenderer.h"
#include "docwindows/vviewdescriptor.h"
#include "foundation/varray.h"
#include "foundation/vstring.h"

class vTable;

class vCardRenderer : public vDescriptorRenderer {
 public:
  vCardRenderer(vRendererHost* host, vViewDescriptor* descriptor);
  ~vCardRenderer() override;

  // A card text (the card's stored form) fills the table; null: the table
  // joins the pane between two empty paragraphs.
  void onAnswerItem(const vPrm* item) override;
  // Only lays out and stacks the paragraphs.
  void layoutAll() override;
  // The table while it is being filled (null once handed to the pane).
  vTable* cardTable() const { return table.get(); }

 private:
  void addCard(const char* text, int32_t length);

  std::unique_ptr<vTable> table;
  int32_t row = 1;
};

class vDocTextDescriptor : public vViewDescriptor {
 public:
  vDocTextDescriptor(vInfoModule* module, uint8_t kind, vPrmList* parameters);
  explicit vDocTextDescriptor(const vViewDescriptor& other);
  ~vDocTextDescriptor() override;

  void show(vRendererHost* host, bool reload) override;
  vDescriptorRenderer* renderer() override { return card.get(); }
  void releaseRenderer() override { card.reset(); }
  // Its own kind among 15, 37 and 93 (16 sends nothing).
  bool readsCode(uint8_t code) const override;

 private:
  std::unique_ptr<vCardRenderer> card;
};

// The display text of one card value (the rules of the card table): a
// dictionary number 1..n gives entry n - 1, a date field's value is formatted
// as a date, anything else stays as stored.
// The lines of a shown value: the pieces between CR LF pairs; "..." for an
// empty value.
std::vector<vString> vCardValueLines(const vString& shown);
vString vCardDisplayValue(const vString& value, int32_t fieldType,
                          const vArrayOf<vString>* dictionary);
