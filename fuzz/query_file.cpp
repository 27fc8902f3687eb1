// Query files (".vfq") fed with arbitrary bytes: whatever reads must write
// back to bytes that read to the same thing, and its stored criteria must
// fill a search sheet's lists without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/vprm.h"
#include "searchforms/vqueryfile.h"
#include "searchforms/vsearchsheetcore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vQueryFile file;
  if (!file.parse(std::string(reinterpret_cast<const char*>(data), size))) return 0;
  const std::string again = file.bytes();
  vQueryFile back;
  if (!back.parse(again) || back.bytes() != again) std::abort();
  // The criteria go into a sheet without a module (nothing is sent).
  vSearchSheetCore sheet(nullptr, nullptr);
  sheet.setReady(0);
  sheet.fillParameters(file.parameters.get());
  std::unique_ptr<vPrmList> stored = sheet.storedForm();
  if (!stored) std::abort();
  return 0;
}
