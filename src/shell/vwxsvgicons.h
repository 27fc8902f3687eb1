// The program's own pictures drawn from SVG texts (rendered by the
// toolkit's SVG support): the program's icon (580), which stands for a
// module that is not there, and the coloured books of the program's module
// icons.
#pragma once

#include <wx/bitmap.h>

#include <cstdint>
#include <string>

// The SVG text rendered at the size (a transparent background).
wxBitmap vWxSvgBitmap(const std::string& svg, int width, int height);
// The program's icon 580 at the size.
wxBitmap vWxProgramIconBitmap(int size = 16);
// One of the program's module books, its colour by the program icon's id.
wxBitmap vWxModuleBookBitmap(int32_t programIcon, int size = 16);
