// The small pictures the document model draws for its objects: the missing
// embedded object, the card-field marker, the missing picture, the plus and
// minus of tree items, the attachments' file types, and the marks of
// contents entries and text bookmarks. An icon is named by its number; the
// pictures are built into the program as 16 x 16 patterns and stretched to
// the rectangle they are drawn into.
#pragma once

#include <cstdint>
#include <vector>

#include "view/vdraw.h"

using vIcon = int32_t;

enum : vIcon {
  iconNone = 0,
  iconMissingObject = 2007,
  iconFieldMarker = 2008,
  iconMissingPicture = 2009,
  iconPlus = 2011,
  iconMinus = 2012,
  // Attachments by the type of their file.
  iconFileGeneric = 2020,
  iconFileText = 2021,
  iconFileDocument = 2022,
  iconFileSheet = 2023,
  iconFileImage = 2024,
  iconFileArchive = 2025,
  iconFilePdf = 2026,
  // The pictures the document windows put into texts: a contents entry's
  // book and a text bookmark's ribbon.
  iconContents = 477,
  iconBookmark = 499,
};

// The size of a large icon (the system's icon metrics).
inline constexpr int32_t vIconSide = 32;

// Draws the icon stretched into rect. On a screen its background stays
// transparent; on a printer the icon is combined onto white first. An icon
// without a picture draws nothing.
void drawIcon(vDrawContext* dc, const vRect& rect, vIcon icon);
// The pixels of a built-in icon: 16 x 16, rows bottom-up, blue-green-red;
// the background is white with onWhite, the transparent key otherwise.
// False (empty) for an icon without a built-in pattern.
bool vIconPixels(vIcon icon, bool onWhite, std::vector<uint8_t>& bits);
// Whether the icon has a built-in or registered picture.
bool iconKnown(vIcon icon);

// Pictures the window layer registers (the images of a tree's image list)
// get icon numbers from vIconRegisteredFirst on. The bitmap is copied;
// pixels equal to transparentRgb (0x00RRGGBB) are background, white on a
// printer. The same bitmap registered again gets its first number.
inline constexpr vIcon vIconRegisteredFirst = 10000;
vIcon vRegisterIconPicture(const vBitmapRef& bitmap, uint32_t transparentRgb);

// The file-type icons of attachments: our own pictures, chosen by the MIME
// type of the attachment's file name (by its extension, regardless of
// case). The registry starts with the common types; a window layer may add
// more.
// The MIME type of a file name; "application/octet-stream" when unknown.
const char* vMimeTypeOf(const char* fileName);
// The icon of a MIME type: its own entry, else that of its top type
// ("image/*"), else iconFileGeneric.
vIcon vIconForMimeType(const char* mimeType);
void vRegisterMimeIcon(const char* mimeType, vIcon icon);
