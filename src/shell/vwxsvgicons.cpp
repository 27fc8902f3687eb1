/*
 * Builds small pictures from SVG texts held in the code; both icon functions end in vWxSvgBitmap,
 * which renders at the requested size.
 */
#include "shell/vwxsvgicons.h"

#include <wx/bmpbndl.h>

#include <algorithm>
#include <cstdio>

wxBitmap vWxSvgBitmap(const std::string& svg, int width, int height) {
  wxBitmapBundle bundle = wxBitmapBundle::FromSVG(svg.c_str(), wxSize(width, height));
  // A text that gives no usable bundle yields an invalid bitmap, which a caller can detect with
  // IsOk.
  return bundle.IsOk() ? bundle.GetBitmap(wxSize(width, height)) : wxBitmap();
}

wxBitmap vWxProgramIconBitmap(int size) {
  // A blue law book with a white label and two lines.
  static const std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16' viewBox='0 0 16 16'>"
      "<rect x='2.5' y='1.5' width='11' height='13' rx='1' fill='#2f5fa8' stroke='#1c3a66'/>"
      "<rect x='4.5' y='3.5' width='7' height='3' fill='#ffffff'/>"
      "<path d='M4.5 9.5h7M4.5 11.5h7' stroke='#ffffff' stroke-width='1'/>"
      "<path d='M12.5 1.5v13' stroke='#f0c040' stroke-width='1'/>"
      "</svg>";
  return vWxSvgBitmap(svg, size, size);
}

wxBitmap vWxModuleBookBitmap(int32_t programIcon, int size) {
  static const char* const colours[][2] = {{"#aa2828", "#661818"},
                                           {"#285aaa", "#183666"},
                                           {"#288246", "#184e2a"},
                                           {"#96641e", "#5a3c12"},
                                           {"#6e3c8c", "#422454"}};
  // Negative ids are raised to 0 before the cast, which would otherwise make them huge. The
  // remainder must match the number of rows: id 7 takes row 2, id -3 row 0.
  const auto& c = colours[size_t(std::max<int32_t>(0, programIcon)) % 5];
  // Every colour has seven characters, so the text's length is the same for each row and fits the
  // buffer.
  char svg[512];
  std::snprintf(svg, sizeof svg,
                "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16' "
                "viewBox='0 0 16 16'>"
                "<rect x='3.5' y='1.5' width='10' height='13' fill='%s' stroke='%s'/>"
                "<path d='M5.5 1.5v13' stroke='#ffffff'/>"
                "<path d='M7.5 4.5h4' stroke='#ffffff'/>"
                "</svg>",
                c[0], c[1]);
  return vWxSvgBitmap(svg, size, size);
}
