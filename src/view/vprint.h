// What a print job hands the view, and the small records printing keeps.
//
// vPrintTarget stands for the framework's print information: the printer's
// drawing context (used to lay the page copies out), the paper and its
// printable area in device units, the printer's and the screen's
// resolutions, the preview and selection flags and the page being printed.
// The window layer fills one from a wxPrintout (vwxprint.h); vFakePrinter is
// an A4 printer with fixed metrics for headless tests. vAnchorPageList maps
// anchor names to the text runs of a printed table of contents that show
// their page numbers. Used by vView's printing (vviewprint.cpp) and the tree
// printer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/vstring.h"
#include "view/vdraw.h"
#include "view/vviewhost.h"

class vAnchor;
class vTextRun;

class vPrintTarget {
 public:
  virtual ~vPrintTarget() = default;

  vDrawContext* dc = nullptr; // the printer's context (owned by whoever made the target)
  vSize pageSize;             // the printable area, device units (HORZRES, VERTRES)
  vSize paperSize;            // the whole sheet, device units (PHYSICALWIDTH, PHYSICALHEIGHT)
  vPoint offset;              // the printable area's corner on the sheet (PHYSICALOFFSETX, Y)
  int32_t dpiX = 600;         // the printer's resolution (LOGPIXELSX, Y)
  int32_t dpiY = 600;
  int32_t screenDpiX = 96; // the screen's LOGPIXELSX
  bool preview = false;
  bool selectionRange = false; // the print dialog's "Selection" range is chosen
  int32_t currentPage = 1;
  int32_t maxPage = 0;

  // The drawing rectangle of a page: the printable area from its corner.
  vRect drawRect() const { return {0, 0, pageSize.width, pageSize.height}; }
};

// An A4 sheet at 600 dots per inch with 4.23 mm unprintable at each edge
// (100 dots), measured with the fixed metrics of vFakeDraw.
class vFakePrinter : public vPrintTarget {
 public:
  vFakePrinter();
  vFakeDraw draw{true};
};

// HIMETRIC (hundredths of a millimetre) and device units at dpi.
inline int32_t vHimetricToDevice(int32_t v, int32_t dpi) {
  return int32_t(int64_t(v) * dpi / 2540);
}
inline int32_t vDeviceToHimetric(int32_t v, int32_t dpi) {
  return dpi > 0 ? int32_t(int64_t(v) * 2540 / dpi) : 0;
}

// The start of a printed page: the index of the item in the print sequence
// (vView::printItem) and of the first child on the page among the children
// of the item's printing copy. Indexes, not pointers: an edit that deletes a
// paragraph can leave them stale, never dangling.
struct vPageStart {
  int32_t item = 0;
  int32_t child = 0;
};

// Anchor names (sorted byte-wise) and the text run that shows each one's
// page. The runs belong to the leading paragraphs.
class vAnchorPageList {
 public:
  void add(vTextRun* run, const char* name);
  // Sets the run of the anchor's name to the page in decimal; false when the
  // name is not in the list.
  bool setPage(const vAnchor* anchor, uint32_t page);
  bool isEmpty() const { return entries.empty(); }
  void clear() { entries.clear(); }
  int32_t count() const { return int32_t(entries.size()); }

 private:
  struct Entry {
    vString name;
    vTextRun* run;
  };
  std::vector<Entry> entries; // by name
};
