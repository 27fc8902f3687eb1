// Speed search over arbitrary free text: a small generated module is stored
// once; each input's first byte chooses the request (bit 0: the text also
// goes to the lexem search as a value of the authority field) and the word
// forms option (bit 1); the rest is the text a user typed, any bytes. No
// crash, no hang; the request answers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/vprm.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vsearchscope.h"
#include "samplesearch.h"

namespace {

sample_search::Module* module = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  module = sample_search::makeModule();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!module || size == 0) return 0;
  const uint8_t mode = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  vsSearchSession& session = *module->session;
  session.clearError();

  vWordListCondition query(1, 4);
  query.options = (mode & 2) ? 0x41 : 0x01;
  void* block = vAlloc(text.size() + 1);
  if (!block) return 0;
  std::memcpy(block, text.data(), text.size());
  static_cast<char*>(block)[text.size()] = 0;
  query.words.add(new vPrm(block, uint32_t(text.size() + 1)));
  vPrmList in, out;
  in.add(new vPrm(query));
  if (session.speedSearch(module->id, &in, &out) != 1) std::abort();

  if (mode & 1) {
    vPrmList lexemIn, lexemOut;
    vSearchScope scope;
    lexemIn.add(new vPrm(scope));
    vTextCondition value(1, sfAuthority, text.substr(0, text.find('\0')).c_str(), 0);
    lexemIn.add(new vPrm(value));
    if (session.lexemSearch(module->id, &lexemIn, &lexemOut) != 1) std::abort();
  }
  return 0;
}
