// What a sizeable dialog remembers and how its hand-placed children follow a
// change of size, without any window: the placement kept in the profile
// section "Interface<template id>", the smallest client size (the size at the
// first show), the size change of each resize (minimised sizes skipped) and
// the rectangle arithmetic of the four move flags. CResizableDialog
// (vwxresizabledialog.h) drives it; containers that still place children by
// hand call vMoveRect.
#pragma once

#include <cstdint>

#include "foundation/vstring.h"
#include "shell/vappsettings.h"

class vIniFile;

// Move flags of vMoveRect: 1 widen, 2 move right (wins over 1), 4 heighten,
// 8 move down (wins over 4).
enum vMoveFlags : uint32_t { mfWiden = 1, mfRight = 2, mfHeighten = 4, mfDown = 8 };

// r changed by (dx, dy) as the flags say.
vRect32 vMoveRect(const vRect32& r, uint32_t flags, int32_t dx, int32_t dy);

// The kinds of size change a window reports.
enum vSizeKind { skRestored = 0, skMinimised = 1, skMaximised = 2 };

class vResizableLayout {
 public:
  // Profile section "Interface%u" of the template id.
  explicit vResizableLayout(uint32_t templateId);

  const vString& section() const { return sectionName; }

  // What the first show applies.
  struct Placement {
    bool maximised = false;
    // normal is the stored rectangle; false: the window keeps its own.
    bool useStored = false;
    vRect32 normal;
  };
  // The first show: the client size becomes the minimum and the base of the
  // first size change; keys that are missing or not numbers keep the
  // window's values; a stored rectangle not larger than the client size in
  // both directions is ignored; a dialog closed maximised opens maximised
  // and its rectangle is not read.
  Placement restore(vIniFile& profile, const vRect32& windowRect, int32_t clientWidth,
                    int32_t clientHeight);
  // "Style" (maximised and minimised bits) and the four edges, each as
  // signed decimal text.
  void save(vIniFile& profile, uint32_t style, const vRect32& windowRect) const;

  // A size change: true (and delta set) when the children move; before the
  // first show and while minimised nothing moves, so the first resize after a
  // minimise is measured from the size before it.
  bool onSize(vSizeKind kind, int32_t clientWidth, int32_t clientHeight);

  bool shown() const { return lastWidth != 0; }
  int32_t minWidth() const { return minTrackWidth; }
  int32_t minHeight() const { return minTrackHeight; }
  int32_t dx() const { return deltaX; }
  int32_t dy() const { return deltaY; }

 private:
  vString sectionName;
  int32_t lastWidth = 0, lastHeight = 0;
  int32_t minTrackWidth = 0, minTrackHeight = 0;
  int32_t deltaX = 0, deltaY = 0;
};
