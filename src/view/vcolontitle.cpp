/*
 * Keeps the six text templates of the page header and footer, stores and restores them through a
 * stream, and draws them. draw fetches the three parts of a row, and each passes through
 * expandFields, which puts in the current date, page numbers and titles; those values must
 * therefore be set before a row is drawn. Row 0 of texts is the header and row 1 the footer,
 * chosen by a bool parameter. get and put rely on one item order and have to change together.
 */
#include "view/vcolontitle.h"

#include "foundation/vcodepage.h"
#include "foundation/vstream.h"
#include "view/vviewsettings.h"

namespace {

// The fields of the templates in the order they are replaced: date, time,
// page count, page, program-module, window title.
enum Field { fieldDate, fieldTime, fieldPages, fieldPage, fieldProgramModule, fieldWindowTitle };
// Indexed by Field, so the order must match the enum. The texts are compared with templates only
// after conversion to code page 1251.
const char* const fieldTexts[6] = {
    "&[Дата]", "&[Время]", "&[Страниц]", "&[Страница]", "&[Программа-Модуль]", "&[Заголовок окна]"};

// The conversion runs once, on the first call; the static array then lives until the program ends,
// so the returned reference stays valid.
const vString& fieldText(Field f) {
  static const vString texts[6] = {
      vString(vToCp1251(fieldTexts[0]).c_str()), vString(vToCp1251(fieldTexts[1]).c_str()),
      vString(vToCp1251(fieldTexts[2]).c_str()), vString(vToCp1251(fieldTexts[3]).c_str()),
      vString(vToCp1251(fieldTexts[4]).c_str()), vString(vToCp1251(fieldTexts[5]).c_str())};
  return texts[f];
}

// Replaces every occurrence of field by value, going on behind each inserted
// value.
void replaceAll(vString& text, const vString& field, const vString& value) {
  int32_t at = 0;
  while ((at = text.find(field.c_str(), at)) >= 0) {
    vString out = text.left(at);
    out.append(value);
    out.append(text.mid(at + field.getLength()));
    text.assign(out);
    // Steps past the inserted value, so a value containing the field's own text is not matched
    // again, which would keep the loop running forever.
    at += value.getLength();
  }
}

} // namespace

vColontitle::vColontitle() : printDate(1901, 1, 1), programName(vViewEnv().programName) {}

vColontitle::~vColontitle() = default;

// The date, page numbers, titles and last scaled font of this object stay as they were. The base
// style is copied as a pointer that neither object owns.
void vColontitle::assign(const vColontitle& o) {
  fontScalePercent = o.fontScalePercent;
  for (int h = 0; h < 2; ++h)
    for (int i = 0; i < 3; ++i) texts[h][i].assign(o.texts[h][i]);
  headerLine = o.headerLine;
  footerLine = o.footerLine;
  headerOffset = o.headerOffset;
  footerOffset = o.footerOffset;
  baseStyle = o.baseStyle;
}

bool vColontitle::isEmpty() const {
  for (const auto& part : texts)
    for (const vString& t : part)
      if (!t.isEmpty()) return false;
  return true;
}

bool vColontitle::get(vStream* s) {
  // Everything is read into locals first and reaches the members only after the last item, the
  // scale, so a stream that ends early cannot leave a mixture of old and new layout.
  vString t[2][3];
  int32_t line[2] = {0, 0}, offs[2] = {0, 0}, scale = 0;
  for (int h = 0; h < 2; ++h) {
    for (vString& part : t[h])
      if (!s->readString(part)) return false;
    if (!s->readInt(line[h]) || !s->readInt(offs[h])) return false;
  }
  if (!s->readInt(scale)) return false;
  for (int h = 0; h < 2; ++h)
    for (int i = 0; i < 3; ++i) texts[h][i].assign(t[h][i]);
  headerLine = line[0];
  headerOffset = offs[0];
  footerLine = line[1];
  footerOffset = offs[1];
  fontScalePercent = scale;
  return true;
}

bool vColontitle::put(vStream* s) {
  for (int h = 0; h < 2; ++h) {
    for (const vString& part : texts[h]) s->writeString(part);
    s->writeInt(uint32_t(h == 0 ? headerLine : footerLine));
    s->writeInt(uint32_t(h == 0 ? headerOffset : footerOffset));
  }
  s->writeInt(uint32_t(fontScalePercent));
  // The single writes are not tested; the stream's error state is asked once here, so false may
  // come after some items were already written.
  return !s->isError();
}

void vColontitle::setTexts(const char* l, const char* c, const char* r, bool header) {
  vString* t = texts[header ? 0 : 1];
  t[0].assign(l);
  t[1].assign(c);
  t[2].assign(r);
}

// Uses the program name held at the time of the call: setProgramName must come first, and calling
// it later does not alter the combined text.
void vColontitle::setModuleTitle(const char* moduleName) {
  programModule.assign(programName);
  programModule.append(" : ");
  programModule.append(moduleName);
}

// Stores field texts, not their values, so the defaults follow each print job. The other row and
// both offsets are left alone.
void vColontitle::setDefaults(bool header) {
  if (header) {
    setTexts(fieldText(fieldWindowTitle).c_str(), "", fieldText(fieldDate).c_str(), true);
    headerLine = 1;
  } else {
    vString right(vToCp1251("Стр. ").c_str());
    right.append(fieldText(fieldPage));
    setTexts("", fieldText(fieldProgramModule).c_str(), right.c_str(), false);
    footerLine = 1;
  }
}

void vColontitle::setDefaultOffsets(bool noPrinter) {
  const vRect m = noPrinter ? vRect() : vViewEnv().printerMargins;
  // Integer division drops what is below a full 100 units: a top margin of 423 gives 4 * 100 + 100
  // = 500, and an empty one gives 100.
  headerOffset = m.top / 100 * 100 + 100;
  footerOffset = m.bottom / 100 * 100 + 100;
}

vString vColontitle::expandFields(const char* templ) const {
  vString text(templ);
  vString value;
  // Relies on the enum values running without gaps. A new field needs a case here as well as an
  // entry in fieldTexts, or it would be replaced by the value left over from the previous round.
  for (int f = fieldDate; f <= fieldWindowTitle; ++f) {
    switch (f) {
      case fieldDate:
        value = printDate.formatDate();
        break;
      case fieldTime:
        value = printDate.formatTime();
        break;
      case fieldPages:
        value.format("%d", pageCount);
        break;
      case fieldPage:
        value.format("%d", page);
        break;
      case fieldProgramModule:
        value = programModule;
        break;
      case fieldWindowTitle:
        value = windowTitle;
        break;
    }
    replaceAll(text, fieldText(Field(f)), value);
  }
  return text;
}

void vColontitle::draw(vDrawContext* dc, const vRect& area, bool header) {
  vLogFont lf;
  if (baseStyle && baseStyle->font(0))
    lf = baseStyle->font(0)->getLogFont();
  else
    defaultLogFont(lf);
  // Multiplies before dividing, as percent / 100 alone would be 0 below 100. The sign survives:
  // -13 at 70 percent is -910 / 100 = -9.
  lf.height = lf.height * fontScalePercent / 100;
  // Replaces the font of the previous drawing, so a pointer obtained earlier from scaledFont is no
  // longer valid.
  scaled = std::make_unique<vLogFont>(lf);
  const vLogFont previous = dc->selectFont(lf);
  // Metrics belong to the selected font, so they are asked for only after selectFont.
  const vFontMetrics m = dc->fontMetrics();
  dc->setTextColour(0);
  dc->setBackColour(0x00FFFFFF);
  const int32_t rowHeight = m.height + m.externalLeading;
  // The footer row ends at the area's bottom: with bottom 1000 and a row height of 12 it starts at
  // 988, and its line is drawn at 986.
  const int32_t y = header ? area.top : area.bottom - rowHeight;
  if (!header && footerLine) dc->drawLine(area.left + 2, y - 2, area.right - 2, y - 2, 0);
  const vString c = centreText(header), l = leftText(header), r = rightText(header);
  dc->drawText(area.left + area.width() / 2, y, c.c_str(), c.getLength(), vTextAlign::centre);
  dc->drawText(area.left, y, l.c_str(), l.getLength(), vTextAlign::left);
  dc->drawText(area.right, y, r.c_str(), r.getLength(), vTextAlign::right);
  if (header && headerLine)
    dc->drawLine(area.left + 2, y + rowHeight + 2, area.right - 2, y + rowHeight + 2, 0);
  // Only the font is put back; the text and background colours set above remain in the context.
  dc->selectFont(previous);
}
