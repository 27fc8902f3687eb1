// Texts at the window edge. The system keeps its texts in code page 1251;
// the widgets take and give UTF-8. Every window unit converts here, in both
// directions, and nowhere else.
#pragma once

#include <wx/string.h>

#include <string>
#include <string_view>

#include "foundation/vcodepage.h"
#include "foundation/vstring.h"

// A 1251 text as the widgets show it; null is the empty text.
inline wxString vWxFromCp(std::string_view text) {
  return wxString::FromUTF8(vFromCp1251(text));
}
inline wxString vWxFromCp(const char* text) {
  return vWxFromCp(std::string_view(text ? text : ""));
}
inline wxString vWxFromCp(const std::string& text) {
  return vWxFromCp(std::string_view(text));
}
inline wxString vWxFromCp(const vString& text) {
  return vWxFromCp(text.c_str());
}

// A widget's text in 1251 (a character 1251 lacks becomes '?').
inline std::string vWxToCpString(const wxString& text) {
  return vToCp1251(text.utf8_string());
}
inline vString vWxToCp(const wxString& text) {
  return vString(vWxToCpString(text).c_str());
}
