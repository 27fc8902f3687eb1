/*
 * Computes a dialog's first placement from the profile and the size change of each later resize.
 * The constructor fixes the section name that restore and save share. restore must run before
 * onSize reports anything, since it sets the base size; the deltas onSize leaves fit the dx and dy
 * that vMoveRect takes.
 */
#include "shell/vresizelayout.h"

#include <cstdio>

#include "foundation/vinifile.h"

namespace {

// The key's value when it reads as a decimal number, else fallback.
int32_t profileInt(vIniFile& profile, const char* section, const char* key, int32_t fallback) {
  vString text = profile.getString(section, key, "");
  int value = 0;
  if (text.isEmpty() || std::sscanf(text.c_str(), "%d", &value) != 1) return fallback;
  return int32_t(value);
}

} // namespace

// The axes are independent. For edges 10 to 50 and dx 5, mfRight gives 15 to 55 and mfWiden 10 to
// 55.
vRect32 vMoveRect(const vRect32& r, uint32_t flags, int32_t dx, int32_t dy) {
  vRect32 out = r;
  if (flags & mfRight) {
    out.left += dx;
    out.right += dx;
  } else if (flags & mfWiden) {
    out.right += dx;
  }
  if (flags & mfDown) {
    out.top += dy;
    out.bottom += dy;
  } else if (flags & mfHeighten) {
    out.bottom += dy;
  }
  return out;
}

vResizableLayout::vResizableLayout(uint32_t templateId) {
  char name[20];
  // 9 letters, up to 10 digits and the terminator fill the 20 bytes exactly.
  std::snprintf(name, sizeof name, "Interface%u", templateId);
  sectionName.assign(name);
}

vResizableLayout::Placement vResizableLayout::restore(vIniFile& profile, const vRect32& windowRect,
                                                      int32_t clientWidth, int32_t clientHeight) {
  lastWidth = minTrackWidth = clientWidth;
  lastHeight = minTrackHeight = clientHeight;
  Placement placement;
  const char* section = sectionName.c_str();
  uint32_t style = uint32_t(profileInt(profile, section, "Style", 0));
  vRect32 candidate = windowRect;
  if (style & vWsMaximize) {
    placement.maximised = true;
  } else if (!(style & vWsMinimize)) {
    candidate.left = profileInt(profile, section, "WindowLeft", candidate.left);
    candidate.right = profileInt(profile, section, "WindowRight", candidate.right);
    candidate.top = profileInt(profile, section, "WindowTop", candidate.top);
    candidate.bottom = profileInt(profile, section, "WindowBottom", candidate.bottom);
  }
  // Strict on both axes: with a client width of 400, stored edges 100 and 500 are refused. A
  // maximised or minimised style leaves windowRect in candidate, so the test then runs on the
  // window's own rectangle.
  if (candidate.right - candidate.left > minTrackWidth &&
      candidate.bottom - candidate.top > minTrackHeight) {
    placement.useStored = true;
    placement.normal = candidate;
  }
  return placement;
}

void vResizableLayout::save(vIniFile& profile, uint32_t style, const vRect32& r) const {
  const char* section = sectionName.c_str();
  profile.setInt(section, "Style", int32_t(style));
  profile.setInt(section, "WindowLeft", r.left);
  profile.setInt(section, "WindowRight", r.right);
  profile.setInt(section, "WindowTop", r.top);
  profile.setInt(section, "WindowBottom", r.bottom);
}

bool vResizableLayout::onSize(vSizeKind kind, int32_t width, int32_t height) {
  // lastWidth is 0 until restore has run. Leaving the sizes alone on minimise means that 400,
  // minimised, 450 yields a deltaX of 50.
  if (kind == skMinimised || lastWidth == 0) return false;
  deltaX = width - lastWidth;
  deltaY = height - lastHeight;
  lastWidth = width;
  lastHeight = height;
  return true;
}
