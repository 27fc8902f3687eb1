// The toolbar and menu art of the shell: simple pictures drawn here, at 16
// and 32 pixels, so that the bars look the same on every desktop and no
// picture comes from elsewhere.
#pragma once

#include <cstdint>

#include <wx/bmpbndl.h>

// The picture of a command's button; a letter tile for commands without a
// picture of their own.
wxBitmapBundle vToolArt(int32_t command);
