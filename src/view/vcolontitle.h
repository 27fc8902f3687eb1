// The running page header and footer of printed documents.
//
// Each has a left, a centre and a right text: templates with fields for the
// window title, the program and module, the date, the time, the page and the
// page count, replaced when a page is drawn. vColontitle holds the templates
// with their layout (distance from the paper edge, an optional rule, a font
// size relative to the base style) and the field values of the current print
// job. One lives inside the view settings, which store it in the profile.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/vdatetime.h"
#include "foundation/vstatus.h"
#include "foundation/vstring.h"
#include "view/vdraw.h"

class vStream;
class vParagraphStyle;

class vColontitle : public vStatus {
 public:
  vColontitle();
  ~vColontitle() override;

  // Copies font scale, the six texts, the line flags, the offsets and the
  // base style.
  void assign(const vColontitle& other);
  // True when all six texts are empty.
  bool isEmpty() const;

  // The stored form (the profile value "Colontitle" of "ColonLayout"),
  // strings as u32 length and characters, integers as 32 bits:
  //   header left, header centre, header right   (strings)
  //   header line, header offset                 (i32, i32)
  //   footer left, footer centre, footer right   (strings)
  //   footer line, footer offset, font scale     (i32, i32, i32)
  // get fails, leaving this object unchanged, when any item cannot be read.
  bool get(vStream* stream) override;
  bool put(vStream* stream) override;

  void setTexts(const char* left, const char* centre, const char* right, bool header);
  const vString& leftTemplate(bool header) const { return texts[header ? 0 : 1][0]; }
  const vString& centreTemplate(bool header) const { return texts[header ? 0 : 1][1]; }
  const vString& rightTemplate(bool header) const { return texts[header ? 0 : 1][2]; }
  // The expanded texts of the header's or footer's parts.
  vString leftText(bool header) const { return expandFields(leftTemplate(header).c_str()); }
  vString centreText(bool header) const { return expandFields(centreTemplate(header).c_str()); }
  vString rightText(bool header) const { return expandFields(rightTemplate(header).c_str()); }

  void setFontScale(int32_t percent) { fontScalePercent = percent; }
  int32_t fontScale() const { return fontScalePercent; }
  void setStyle(vParagraphStyle* style) { baseStyle = style; }
  vParagraphStyle* style() const { return baseStyle; }
  // HIMETRIC from the paper's top (header) or bottom (footer) edge.
  int32_t offset(bool header) const { return header ? headerOffset : footerOffset; }
  void setOffset(int32_t value, bool header) { (header ? headerOffset : footerOffset) = value; }
  bool hasLine(bool header) const { return (header ? headerLine : footerLine) != 0; }
  void setLine(bool on, bool header) { (header ? headerLine : footerLine) = on ? 1 : 0; }

  void setPrintDate(const vDateTime& date) { printDate = date; }
  void setPageCount(int32_t n) { pageCount = n; }
  void setPage(int32_t n) { page = n; }
  void setProgramName(const char* name) { programName.assign(name); }
  // The program-module text: the program name, " : " and the module's name.
  void setModuleTitle(const char* moduleName);
  void setWindowTitle(const char* title) { windowTitle.assign(title); }

  // The default texts and lines of the header or footer.
  void setDefaults(bool header);
  // Offsets of the whole millimetres of the printer's unprintable margins
  // plus 1 mm; noPrinter takes empty margins.
  void setDefaultOffsets(bool noPrinter);

  // A copy of the template with its fields replaced by their values; a value
  // that contains a field text is kept as it stands.
  vString expandFields(const char* templ) const;
  // Draws the header or footer row into the area (black on white).
  void draw(vDrawContext* dc, const vRect& area, bool header);
  // The font of the last drawing (scaled from the base style's plain font).
  const vLogFont* scaledFont() const { return scaled.get(); }

 private:
  std::unique_ptr<vLogFont> scaled;
  int32_t fontScalePercent = 70;
  vParagraphStyle* baseStyle = nullptr; // not owned
  vString texts[2][3];                  // [header, footer][left, centre, right]
  int32_t headerLine = 0;
  int32_t headerOffset = 0;
  int32_t footerLine = 0;
  int32_t footerOffset = 0;
  vDateTime printDate;
  int32_t pageCount = 0;
  int32_t page = 0;
  vString programName;
  vString programModule;
  vString windowTitle;
};
