#include "docwindows/vmoduletextdescriptor.h"

#include <cctype>
#include <cstring>

#include "connect/vinfomodulelist.h"
#include "docwindows/vtextrenderer.h"
#include "foundation/vstream.h"
#include "searchcore/vsearchcond.h"
#include "view/velement.h"

vHitAnchor::~vHitAnchor() = default;

uint8_t vCardFieldKindOfAnchor(const char* anchor) {
  // The base name (no folder part, no extension after the last "."), less
  // its first character, read as a signed decimal number up to the first
  // other character; a negative number -n names card field n.
  vString name(anchor);
  vString base = name.getBaseName();
  const char* s = base.c_str();
  if (!*s || s[1] != '-') return 0;
  int32_t n = 0;
  for (const char* d = s + 2; std::isdigit(uint8_t(*d)) && n <= 1000; ++d) n = n * 10 + (*d - '0');
  // Only 1..99: 150 + n must stay a card-field text, never another request
  // (l-161 would send 55, l-210 104).
  if (n < 1 || n > 99) return 0;
  return uint8_t(vkCardFieldFirst + n);
}

vModuleTextDescriptor::vModuleTextDescriptor(vInfoModule* m, uint8_t k, vPrmList* list)
    : vViewDescriptor(m, k, list) {}

vModuleTextDescriptor::vModuleTextDescriptor(const vViewDescriptor& other)
    : vViewDescriptor(other) {}

vModuleTextDescriptor::vModuleTextDescriptor(const char* link,
                                             std::shared_ptr<vTextRenderer> shared)
    : vViewDescriptor(nullptr, vkDocText, nullptr) {
  if (shared) {
    textRenderer = std::move(shared);
    owns = 0;
  }
  vLink parsed(link ? link : "", 0);
  vString anchor;
  // The anchor: after "#" up to "?".
  if (const char* hash = std::strchr(parsed.getTarget().c_str(), '#')) {
    const char* end = std::strchr(hash + 1, '?');
    anchor.assign(hash + 1, end ? int32_t(end - hash - 1) : int32_t(std::strlen(hash + 1)));
  }
  if (!anchor.isEmpty()) {
    if (const uint8_t fieldKind = vCardFieldKindOfAnchor(anchor.c_str())) {
      kind = fieldKind;
      anchor.clear();
    }
  }
  moduleId = int32_t(parsed.moduleId());
  module = vActiveModules().findById(moduleId);
  parameters = std::make_unique<vPrmList>();
  parameters->add(new vPrm(int32_t(parsed.targetNumber())));
  parameters->add(new vPrm(anchor));
  vWordListCondition none;
  parameters->add(new vPrm(static_cast<vStatus&>(none)));
  if (textRenderer && !anchor.isEmpty()) textRenderer->gotoAnchor(anchor.c_str());
}

vModuleTextDescriptor::~vModuleTextDescriptor() {
  dropRenderer();
}

void vModuleTextDescriptor::dropRenderer() {
  if (!textRenderer) return;
  // A renderer that stays with another descriptor no longer reads this one.
  textRenderer->detachDescriptor(this);
  textRenderer.reset();
}

bool vModuleTextDescriptor::readsCode(uint8_t code) const {
  return code == kind && (code == vkDocText || code == vkDocContents ||
                          (code >= vkCardFieldFirst && code <= vkCardFieldLast));
}

vDescriptorRenderer* vModuleTextDescriptor::renderer() {
  return textRenderer.get();
}

void vModuleTextDescriptor::releaseRenderer() {
  dropRenderer();
}

int32_t vModuleTextDescriptor::documentNumber() const {
  if (!parameters || parameters->getCount() < 1) return 0;
  const vPrm* p = parameters->getPrm(0);
  return p->getType() == vPrm::typeInt ? p->getInt() : 0;
}

vString vModuleTextDescriptor::anchorName() const {
  if (!parameters || parameters->getCount() < 2) return vString();
  const vPrm* p = parameters->getPrm(1);
  if (p->getType() != vPrm::typeText || !p->getData()) return vString();
  return vString(static_cast<const char*>(p->getData()));
}

vHitAnchor* vModuleTextDescriptor::hitAnchor() const {
  return dynamic_cast<vHitAnchor*>(content.get());
}

void vModuleTextDescriptor::showFromStream(vRendererHost* host, vStream* text) {
  if (textRenderer) return;
  textRenderer = std::make_shared<vTextRenderer>(host, this, text);
  owns = 1;
  textRenderer->layoutAll();
  if (parameters && parameters->getCount() > 1) textRenderer->gotoAnchor(anchorName().c_str());
}

void vModuleTextDescriptor::show(vRendererHost* host, bool reload) {
  if (reload || (textRenderer && textRenderer->isInterrupted())) dropRenderer();
  bool shared = false;
  if (!textRenderer && parameters && parameters->getCount() > 0) {
    vViewDescriptor* earlier = host->findEarlierDescriptor(moduleId, documentNumber(), kind);
    auto* text = dynamic_cast<vModuleTextDescriptor*>(earlier);
    if (text && text != this && text->textRenderer && !text->textRenderer->isInterrupted()) {
      text->setSavedPosition(text->textRenderer->getScrollY());
      textRenderer = text->textRenderer;
      owns = 0;
      shared = true;
      textRenderer->setHost(host);
      if (parameters->getCount() > 1) {
        const vString anchor = anchorName();
        if (!anchor.isEmpty()) textRenderer->gotoAnchor(anchor.c_str());
      }
      if (vHitAnchor* hits = hitAnchor(); hits && hits->hitCount != 0) textRenderer->showFirstHit();
    }
  }
  if (!textRenderer) {
    textRenderer = std::make_shared<vTextRenderer>(host, this, kind == vkDocText);
    owns = 1;
    requestWithParams(host->answerTarget(), 1);
    return;
  }
  textRenderer->setHost(host);
  if (!shared && savedPosition >= 0) {
    textRenderer->setScrollY(savedPosition);
    textRenderer->layoutAll();
  }
}

void vModuleTextDescriptor::buildContentsFrom(vRendererHost* host, vTextRenderer& text) {
  dropRenderer();
  textRenderer = std::make_shared<vTextRenderer>(host, this, text);
  owns = 1;
  textRenderer->layoutAll();
}
