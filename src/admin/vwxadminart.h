// The administration's pictures, drawn here: the job list's twenty 16-pixel
// images (state marks, dependence marks, one per job kind) and the four
// states of the sheet's and pages' picture buttons.
#pragma once

#include <wx/bitmap.h>

#include <cstdint>

class CImageButton;
class wxImageList;
class wxWindow;

// The job list's image at index (vJobListImage order), 16 by 16 with a mask.
wxBitmap vAdminListImage(int32_t index);
// The job list's images in order.
wxImageList* vAdminListImages();

enum class vAdminButton {
  run,   // the sheet's run button
  close, // the sheet's close button
  clear, // the clear button under the pages
  queue, // the pages' queue button
};
enum class vButtonState { normal, pressed, focused, disabled };
wxBitmap vAdminButtonArt(vAdminButton button, vButtonState state);
// A picture button with the four pictures; its label and tool tip are tip.
CImageButton* vAdminArtButton(wxWindow* parent, int id, vAdminButton button, const char* name,
                              const wxString& tip);
// The sheet's icon (42 pixels).
wxBitmap vAdminSheetIcon();
