/*
 * Answers every style and colour request from theViewSettings when it exists, else from built-in
 * defaults made on first use. The settings are looked up on each call, so the answers change once
 * they appear. vWarmDocStyles goes through vDocStyle and so prepares only the set in use at that
 * moment.
 */
#include "docwindows/vdocstyles.h"

#include <memory>
#include <vector>

#include "view/vviewsettings.h"

namespace {

struct Fallback {
  std::vector<std::unique_ptr<vParagraphStyle>> byKind;
  Fallback() {
    // Kinds are added in ascending order because vDocStyle uses the kind as the index.
    for (uint16_t k = 0; k < 7; ++k) {
      vLogFont lf;
      defaultLogFont(lf);
      byKind.push_back(std::make_unique<vParagraphStyle>(k, "", std::make_unique<vFont>(lf),
                                                         vColour(0), vColour(0x00008000)));
      byKind.back()->setDefault();
      byKind.back()->setLinkColor(0x00008000);
    }
  }
};

Fallback& fallback() {
  static Fallback f;
  return f;
}

} // namespace

vParagraphStyle* vDocStyle(int32_t kind) {
  if (kind < 0 || kind > 6) kind = 3;
  // Settings without a style for this kind also lead to the default of the same kind.
  if (theViewSettings)
    if (vParagraphStyle* s = theViewSettings->styleOf(uint32_t(kind))) return s;
  return fallback().byKind[size_t(kind)].get();
}

void vDocReaderStyles(vParagraphStyle* out[7]) {
  static const int kinds[7] = {0, 1, 2, 3, 4, 6, 5};
  for (int i = 0; i < 7; ++i) out[i] = vDocStyle(kinds[i]);
}

void vWarmDocStyles() {
  // The four style bits give 16 variants for each kind.
  for (int32_t kind = 0; kind <= 6; ++kind)
    for (uint8_t bits = 0; bits < 16; ++bits) vDocStyle(kind)->font(bits);
}

vColour vDocColour(int32_t which) {
  // Without settings the reader colours hits red (0x0000FF); the word
  // colour here follows it so that hits are found by their colour.
  static const vColour defaults[vViewSettings::colourCount] = {
      0x00FF0000, 0x00800080, 0x00008000, 0x000000FF, 0x000000FF, 0x00FF0000, 0x0000FFFF};
  if (which < 0 || which >= vViewSettings::colourCount) return 0;
  return theViewSettings ? theViewSettings->colours[which] : defaults[which];
}
