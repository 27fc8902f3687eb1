// Helpers of the paragraph, object and table tests: a style whose plain
// font is 10 pixels high (5 pixels a character on the fake metrics) and the
// text of an element.
#pragma once

#include <memory>
#include <string>

#include "view/velement.h"
#include "view/vviewsettings.h"

inline std::unique_ptr<vParagraphStyle> styleOfKind(uint16_t kind) {
  vLogFont lf;
  lf.height = -10;
  return std::make_unique<vParagraphStyle>(kind, "test", std::make_unique<vFont>(lf), 0, 0);
}

inline std::string textOf(vElement* e, bool selectedOnly = false) {
  vString t;
  e->getText(t, selectedOnly);
  return t.c_str();
}
