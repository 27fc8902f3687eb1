/*
 * Keeps the identity of a pane (module, kind, parameters), stores and restores it, and sends its
 * request. The module pointer and its id travel together: put refreshes the id from the module,
 * and get looks the module up again among the active ones. Requests pass through one gate,
 * request, which a subclass opens by overriding readsCode.
 */
#include "docwindows/vviewdescriptor.h"

#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "foundation/vstream.h"

namespace {

constexpr uint8_t flagParameters = 1;
constexpr uint8_t flagContent = 2;

} // namespace

bool vIsViewKind(uint8_t kind) {
  switch (kind) {
    case vkSearchDocs:
    case vkDocText:
    case vkHyperDoc:
    case vkDocCard:
    case vkEmptyCard:
    case vkDocContents:
    case vkDocLinks:
    case vkDocLinksWithSelf:
    case vkLexemSearch:
    case vkFindByKeywords:
      return true;
    default:
      return kind >= vkCardFieldFirst && kind <= vkCardFieldLast;
  }
}

vViewDescriptor::vViewDescriptor(vInfoModule* m, uint8_t k, vPrmList* list)
    : parameters(list), kind(k) {
  setModule(m);
}

vViewDescriptor::vViewDescriptor(const vViewDescriptor& other)
    : vStatus(),
      moduleId(other.moduleId),
      module(other.module),
      parameters(other.parameters ? std::make_unique<vPrmList>(other.parameters.get()) : nullptr),
      kind(other.kind) {}

vViewDescriptor::~vViewDescriptor() = default;

void vViewDescriptor::setModule(vInfoModule* m) {
  module = m;
  moduleId = m ? int32_t(m->getId()) : 0;
}

void vViewDescriptor::createContent() {
  content = std::make_unique<vStatus>();
}

bool vViewDescriptor::put(vStream* stream) {
  // Without a module the id read earlier is written back unchanged, so a descriptor whose module
  // is not active keeps its reference.
  if (module) moduleId = int32_t(module->getId());
  const uint8_t flags = uint8_t((parameters ? flagParameters : 0) | (content ? flagContent : 0));
  if (!stream->writeInt(uint32_t(moduleId)) || !stream->writeByte(kind) ||
      !stream->writeByte(flags))
    return false;
  if (parameters && !parameters->put(stream)) return false;
  if (content && !content->put(stream)) return false;
  return true;
}

bool vViewDescriptor::get(vStream* stream) {
  parameters.reset();
  content.reset();
  int32_t id = 0;
  uint8_t k = 0, flags = 0;
  if (!stream->readInt(id) || !stream->readByte(k) || !stream->readByte(flags)) return false;
  moduleId = id;
  kind = k;
  module = vActiveModules().findById(id);
  // Checked before the optional parts are read, so an unknown kind does not get its parameters or
  // content parsed.
  if (!vIsViewKind(k)) {
    setError(erProtocol, "view kind", k);
    return false;
  }
  if (flags & flagParameters) {
    // Read into a local list first, so a half-read record is not installed as the parameters.
    auto list = std::make_unique<vPrmList>();
    if (!list->get(stream)) return false;
    parameters = std::move(list);
  }
  if (flags & flagContent) {
    // createContent is virtual: a subclass can supply its own object before the stored form is
    // read into it.
    createContent();
    if (!content->get(stream)) {
      content.reset();
      return false;
    }
  }
  return true;
}

bool vViewDescriptor::request(uint8_t code, vPrmList* list, vAnswerTarget* target, int32_t flags) {
  // Ownership is taken before the checks, so a refused list is freed here; the caller must not use
  // it after the call.
  std::unique_ptr<vPrmList> owned(list);
  if (!module || !readsCode(code)) return false;
  return module->request(code, owned.release(), target, flags);
}

bool vViewDescriptor::requestWithParams(vAnswerTarget* target, int32_t flags) {
  // A copy is sent because request consumes its list; the descriptor's own parameters stay for the
  // next request or for storing.
  auto copy =
      parameters ? std::make_unique<vPrmList>(parameters.get()) : std::make_unique<vPrmList>();
  return request(kind, copy.release(), target, flags);
}

vDescriptorBox vBoxDescriptor(std::unique_ptr<vViewDescriptor> descriptor) {
  // The shared pointer makes the box copyable although the descriptor inside has a single owner.
  return std::make_shared<std::unique_ptr<vViewDescriptor>>(std::move(descriptor));
}
