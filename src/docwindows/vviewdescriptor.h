// The view descriptor: what one pane of a document window shows and how to
// fetch it. It names an information module, a view kind (which is also the
// one-byte request code it sends for the pane), the parameter record of that
// request and an optional content object. Descriptors are stored inside
// document lists and bookmarks in the stored form written at put/get; the
// document window keeps them in its history. The subclasses make the
// renderer of their kind (vmoduletextdescriptor.h, vdoctextdescriptor.h).
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/varray.h"
#include "foundation/vprm.h"
#include "foundation/vstatus.h"

class vAnswerTarget;
class vDescriptorRenderer;
class vInfoModule;
class vRendererHost;
class vStream;

// The view kinds (the request code of the pane).
enum vViewKind : uint8_t {
  vkSearchDocs = 9,
  vkDocText = 11,
  vkHyperDoc = 12,
  vkDocCard = 15,
  vkEmptyCard = 16,
  vkDocContents = 17,
  vkDocLinks = 37,
  vkDocLinksWithSelf = 93,
  vkLexemSearch = 106,
  vkCardFieldFirst = 150,
  vkCardFieldLast = 249,
  vkFindByKeywords = 250,
};

// Whether a kind byte is one of the view kinds above (a card field's text is
// 150 to 249). Any other byte is refused where a descriptor is read or sent.
bool vIsViewKind(uint8_t kind);

class vViewDescriptor : public vStatus {
 public:
  // The parameter list is taken over (may be null); module may be null.
  vViewDescriptor(vInfoModule* module, uint8_t kind, vPrmList* parameters);
  // Module id, module and kind; a deep copy of the parameters; no content.
  vViewDescriptor(const vViewDescriptor& other);
  vViewDescriptor& operator=(const vViewDescriptor&) = delete;
  ~vViewDescriptor() override;

  // The stored form (below). get refuses a record whose kind is not a view
  // kind (the record cannot be read: 0).
  //
  // Stored form, little-endian:
  //   offset 0  i32  module id (refreshed from the module object on writing)
  //   offset 4  u8   kind
  //   offset 5  u8   flags: 1 a parameter record follows, 2 a content
  //                  object follows; other bits 0
  //   offset 6       flags & 1: the parameter record (vPrmList::put: u32
  //                  count, then each parameter)
  //                  flags & 2: the content object's own stored form (a
  //                  plain status object for every descriptor of these
  //                  windows)
  // A descriptor with neither is exactly 6 bytes. Subclass fields (renderers,
  // positions) are never stored.
  bool get(vStream* stream) override;
  bool put(vStream* stream) override;

  // ---- the subclasses' operations ----
  // Builds the pane from a text held locally; no request.
  virtual void showFromStream(vRendererHost* host, vStream* text) {}
  // Makes the renderer (when there is none, or reload) and sends the request.
  virtual void show(vRendererHost* host, bool reload) {}
  virtual vDescriptorRenderer* renderer() { return nullptr; }
  virtual void releaseRenderer() {}
  // Replaces the content pointer by a new plain status object.
  virtual void createContent();

  // Takes the content over; a previous content is deleted.
  void setContent(vStatus* object) { content.reset(object); }
  vStatus* getContent() const { return content.get(); }

  // Sends code with the parameters (taken over) to the module's request
  // dispatcher, answers to target. Without a module nothing is sent: false.
  // Only the reading codes of this class (readsCode) are sent.
  bool request(uint8_t code, vPrmList* parameters, vAnswerTarget* target, int32_t flags);
  // A deep copy of the parameters with the kind as the code.
  bool requestWithParams(vAnswerTarget* target, int32_t flags);
  // The request codes this class may send; the base sends none.
  virtual bool readsCode(uint8_t code) const { return false; }

  int32_t getModuleId() const { return moduleId; }
  void setModuleId(int32_t id) { moduleId = id; }
  vInfoModule* getModule() const { return module; }
  // Sets the module and takes its id (0 without one).
  void setModule(vInfoModule* m);
  uint8_t getKind() const { return kind; }
  void setKind(uint8_t k) { kind = k; }
  vPrmList* getParameters() const { return parameters.get(); }
  void setParameters(vPrmList* list) { parameters.reset(list); }

 protected:
  int32_t moduleId = 0;
  vInfoModule* module = nullptr;
  std::unique_ptr<vPrmList> parameters;
  uint8_t kind = 0;
  std::unique_ptr<vStatus> content;
};

// The descriptors of a history entry or a document list; owns them.
class vViewItemList : public vArray {
 public:
  vViewItemList() : vArray(10, 10) {}
};

// The payload of a vOpenRequest of kinds 102 and 107 that carries a view
// descriptor: the opener moves the descriptor out of the box.
using vDescriptorBox = std::shared_ptr<std::unique_ptr<vViewDescriptor>>;
vDescriptorBox vBoxDescriptor(std::unique_ptr<vViewDescriptor> descriptor);
