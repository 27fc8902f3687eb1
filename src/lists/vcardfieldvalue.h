// The decisions of the card-field dialog (741), without the dialog: where
// the new text goes beside the old value, the limit of the value, and the
// linked documents' number list in its normal form.
#pragma once

#include <cstdint>
#include <string>

enum vCardPlacement : int32_t { cpPrepend = 0, cpReplace = 1, cpAppend = 2 };

// The value the dialog leaves: the new text before the old value, in its
// place, or after it (joined without a separator), cut to maxLength
// characters when that is not 0, also after joining.
std::string vJoinCardValue(const std::string& oldValue, const std::string& newText,
                           vCardPlacement placement, int32_t maxLength);
// The proposed value the dialog opens with: the old value when empty; cut
// to maxLength when that is not 0.
std::string vInitialCardValue(const std::string& oldValue, const std::string& proposed,
                              int32_t maxLength);
// "5,3,4,10" -> "3-5,10": parsed into numbers, runs joined.
std::string vNormalNumberList(const std::string& text);
