#include "search/vssearchinstall.h"

#include <memory>

#include "foundation/vlongset.h"
#include "search/vdocset.h"
#include "search/vmorph.h"
#include "search/vswordindex.h"
#include "storage/vssearchservices.h"

namespace {

// A module's word index as module storage holds it. Both kinds are a plain
// vsWordIndex: the texts index's keyword index is not part of the engine yet,
// so kind 4 has no keyword index to clear along with it.
class WordIndexHandle : public vsWordIndexHandle {
 public:
  explicit WordIndexHandle(const char* basePath) : index(basePath) {}
  void setLatin(int32_t on) override { index.setLatin(on); }
  void setMinWordLen(int32_t length) override { index.setMinWordLen(length); }
  void exclude(const char* text) override { index.exclude(text); }
  int32_t clear() override { return index.erase(); }
  void* native() override { return &index; }

 private:
  vsWordIndex index;
};

std::unique_ptr<vsWordIndexHandle> createWordIndex(const char* basePath, int32_t kind) {
  if (kind != vsIndexHeaders && kind != vsIndexTexts) return nullptr;
  return std::make_unique<WordIndexHandle>(basePath);
}

int loadMorphology(vStream* stream) {
  return morphLoad(stream);
}

bool saveDocSet(const char* fileName, int32_t moduleId, const vLongSet& numbers) {
  vDocSet set(moduleId, &numbers, -1);
  return set.save(fileName);
}

bool loadDocSet(const char* fileName, int32_t& moduleId, vLongSet& numbers) {
  vDocSet set(-1);
  if (!set.load(fileName)) return false;
  numbers.clear();
  if (vModuleDocSet* first = set.firstPart()) {
    moduleId = first->moduleId;
    numbers.assign(*first);
  }
  return true;
}

} // namespace

void vsInstallSearchEngine() {
  vsSearchServices services;
  services.createWordIndex = createWordIndex;
  services.morphLoad = loadMorphology;
  services.morphUnload = morphUnload;
  services.saveDocSet = saveDocSet;
  services.loadDocSet = loadDocSet;
  vsSetSearchServices(services);
}
