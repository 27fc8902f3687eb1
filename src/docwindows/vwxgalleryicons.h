// The small pictures of the gallery lists (the module's gallery tree and
// the document's gallery dialog): a folder open and closed, and a picture
// file of each kind, at the indexes a gallery item's image index names
// (vsGalaryItem::getImageIndex: 0 open folder, 1 closed folder, 2 BMP,
// 3 JPEG, 4 GIF). Drawn by the program at the window's scale, on a clear
// background.
#pragma once

#include <memory>

class wxImageList;
class wxWindow;

// Five pictures of 16 by 16 (times the window's scale).
std::unique_ptr<wxImageList> vMakeGalleryImages(const wxWindow* window);
