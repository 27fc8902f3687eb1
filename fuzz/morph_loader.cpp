// The morphology loader fed with arbitrary decoded dictionary bytes (sections
// 0-10 of morph.dat). A dictionary that loads must answer every query without
// reading outside its tables; one that does not load must leave none behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/varray.h"
#include "foundation/vstream.h"
#include "searchcore/vmorph.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  void* block = vAlloc(size ? size : 1);
  if (size) std::memcpy(block, data, size);
  vMemStream stream(block, uint32_t(size), 0);
  int loaded = morphLoad(&stream);
  if (!loaded) {
    if (morphDictionary()) std::abort();
    return 0;
  }
  // Words built from the input's own tail, so that its endings and stems
  // are reached, plus a few fixed ones; with and without guessing.
  const char* fixed[] = {"\xC7\xC0\xCA\xCE\xCD\xC0\xCC\xC8", "\xE7\xE0\xEA\xEE\xED", "AB", "",
                         "ABCDEF"};
  char word[16] = {0};
  size_t n = size < 12 ? size : 12;
  for (size_t i = 0; i < n; ++i) word[i] = char(data[size - n + i] ? data[size - n + i] : 'A');
  for (int g = 0; g < 2; ++g) {
    for (const char* w : fixed) {
      vSortedStringArray list;
      morphWordForms(w, list, g);
      morphNormalForms(w, list, g);
      vString out;
      morphNormalForm(w, out, g);
      morphStem(w, g);
    }
    for (size_t k = 0; k <= n; ++k) {
      vSortedStringArray list;
      morphWordForms(word + k, list, g);
      morphStem(word + k, g);
    }
  }
  vMemStream out;
  morphDictionary()->put(&out);
  morphUnload();
  return 0;
}
