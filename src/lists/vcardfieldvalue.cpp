/*
 * Computes card field values: text is joined or chosen first and cut last, so the limit covers the
 * whole result.
 */
#include "lists/vcardfieldvalue.h"

#include "foundation/vlongset.h"
#include "foundation/vlongsetutil.h"
#include "foundation/vstring.h"

namespace {

std::string cut(std::string value, int32_t maxLength) {
  // Without the first test a limit of 0 would empty the value.
  if (maxLength > 0 && value.size() > size_t(maxLength)) value.resize(size_t(maxLength));
  return value;
}

} // namespace

std::string vJoinCardValue(const std::string& oldValue, const std::string& newText,
                           vCardPlacement placement, int32_t maxLength) {
  switch (placement) {
    case cpPrepend:
      // The cut drops the tail, here the old value's end: "abc" before "xy" with limit 4 gives
      // "abcx".
      return cut(newText + oldValue, maxLength);
    case cpAppend:
      return cut(oldValue + newText, maxLength);
    // Takes cpReplace and any unknown placement.
    default:
      return cut(newText, maxLength);
  }
}

std::string vInitialCardValue(const std::string& oldValue, const std::string& proposed,
                              int32_t maxLength) {
  return cut(proposed.empty() ? oldValue : proposed, maxLength);
}

std::string vNormalNumberList(const std::string& text) {
  std::unique_ptr<vLongSet> set = parseNumberList(text.c_str());
  if (!set) return "";
  vString out;
  formatNumberList(out, *set);
  return out.c_str();
}
