// The paragraph styles and colours the document windows read: those of the
// process's view settings, or, before the application has made them (tools,
// tests), built-in defaults. Read from the user-interface thread and, for the
// reader of a text loader, from a transport's worker.
#pragma once

#include <cstdint>

#include "view/vdraw.h"

class vParagraphStyle;

// The style of a paragraph kind (0 to 6; others give kind 3); never null.
vParagraphStyle* vDocStyle(int32_t kind);
// The seven styles in the reader's order (kinds 0, 1, 2, 3, 4, 6, 5).
void vDocReaderStyles(vParagraphStyle* out[7]);
// Makes every font variant of the seven styles (a style makes a variant on
// first use, which a reader on a worker thread must never do beside the
// user-interface thread). Called on the user-interface thread before texts
// load, and again after the styles' fonts were cleared.
void vWarmDocStyles();
// A colour of the view settings (vViewSettings::Colour), or its default.
vColour vDocColour(int32_t which);
