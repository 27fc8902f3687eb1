// The attribute search requests over arbitrary request records: a small
// generated module is stored once; each input is a request code selector
// byte and a parameter record in its stored form, handed to the request
// entry of that code (9, 91, 101 or 61). No crash, no hang; a failed request
// leaves a status.
#include <cstdint>
#include <cstring>

#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "samplesearch.h"

namespace {

sample_search::Module* module = nullptr;

} // namespace

// The module is made once, before the first input, so that its set-up is not
// counted against the time limit of an input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  module = sample_search::makeModule();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!module || size == 0) return 0;
  static const int32_t codes[] = {9, 91, 101, 61};
  const int32_t code = codes[data[0] % 4];
  void* block = vAlloc(size);
  if (!block) return 0;
  std::memcpy(block, data + 1, size - 1);
  vMemStream stream(block, uint32_t(size - 1), 0);
  vPrmList in, out;
  in.get(&stream); // what reads, is the request; a record cut short stays short
  vsSearchSession& session = *module->session;
  session.clearError();
  int32_t result = 0;
  switch (code) {
    case 9:
      result = session.searchDocs(module->id, &in, &out);
      break;
    case 91:
      result = session.searchFieldModules(module->id, &in, &out);
      break;
    case 101:
      result = session.searchDocsEx(module->id, &in, &out);
      break;
    default:
      result = session.trimParams(module->id, &in);
      break;
  }
  if (code != 61 && result == 0 && !session.isError()) std::abort();
  return 0;
}
