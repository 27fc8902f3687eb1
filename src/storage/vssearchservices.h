// What module storage uses of the search engine: the two word indexes of a
// module, the process-wide morphology dictionary and the document-set file.
//
// The search engine is built on top of module storage, so storage cannot call
// it directly. The search library installs these services once
// (vsInstallSearchEngine in search/vssearchinstall.h); a program, test or tool
// that opens modules calls that before opening the module base. Without it a
// module has no word indexes, no morphology is loaded, and document-set files
// cannot be read or written.
#pragma once

#include <cstdint>
#include <memory>

class vLongSet;
class vStream;

// One word index of a module as module storage holds it. The module owns it;
// the request service reaches the engine's own object through native().
class vsWordIndexHandle {
 public:
  virtual ~vsWordIndexHandle() = default;
  // Settings from section "Index" of the module description.
  virtual void setLatin(int32_t on) = 0;
  virtual void setMinWordLen(int32_t length) = 0;
  // Every character of text that the index knows stops being a word character.
  virtual void exclude(const char* text) = 0;
  // Deletes the index's files; the index is empty afterwards. 1 on success.
  virtual int32_t clear() = 0;
  // The search engine's index object (a vsWordIndex).
  virtual void* native() = 0;
};

// Index kinds, as dbsGetFinder names them.
constexpr int32_t vsIndexHeaders = 3; // the index over "indexhdr.dct"
constexpr int32_t vsIndexTexts = 4;   // the index over "indextxt", with keywords

struct vsSearchServices {
  // A new word index over the file base path, of kind vsIndexHeaders or
  // vsIndexTexts; null when it cannot be made.
  std::unique_ptr<vsWordIndexHandle> (*createWordIndex)(const char* basePath,
                                                        int32_t kind) = nullptr;
  // Loads the process-wide morphology dictionary (null stream: "morph.dat" in
  // the program folder); unloads it.
  int (*morphLoad)(vStream* stream) = nullptr;
  void (*morphUnload)() = nullptr;
  // Writes the numbers as a document-set file with one module part; true when
  // written.
  bool (*saveDocSet)(const char* fileName, int32_t moduleId, const vLongSet& numbers) = nullptr;
  // Reads a document-set file into numbers (the first module part) and its
  // module number; a missing file reads as an empty set. True when read.
  bool (*loadDocSet)(const char* fileName, int32_t& moduleId, vLongSet& numbers) = nullptr;
};

// Installs the services (copied); later calls replace them.
void vsSetSearchServices(const vsSearchServices& services);
// The installed services; members are null until the search library installed them.
const vsSearchServices& vsGetSearchServices();
