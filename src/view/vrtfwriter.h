// The RTF writer: paragraphs and tables of the element model as an RTF
// document in code page 1251, for the document export and the clipboard's
// "Rich Text Format".
//
// Text keeps its paragraph style (one font and one paragraph format per
// paragraph kind) and its bold, italic, underline and strike-through bits;
// pictures and embedded objects become Windows metafiles of our own making
// (a header, one stretch-DIB record with the picture's bitmap, the end
// record); tables become RTF rows at the widths of their last layout.
// Links, anchors, field markers, rules and attachments are not written.
// Exporting never changes the document: a table is written from a copy.
#pragma once

#include <cstdint>
#include <string>

#include "view/vdraw.h"
#include "view/vwriter.h"

class vParagraphStyle;
class vPicture;
class vTable;

class vRtfWriter : public vWriterBase {
 public:
  // styles: those of kinds 0, 1, 2, 3, 4, 6, 5 in this order.
  vRtfWriter(vStream* target, vParagraphStyle* const styles[7]);

  bool beginDocument() override { return writeHeader(); }
  bool writeParagraph(vParagraph* paragraph) override;
  bool endDocument() override { return writeEnd(); }

  bool writeHeader();
  // "}", the target flushed.
  bool writeEnd();
  // "\b0 " ... for bits set in oldBits only, then "\b " ... for bits set
  // in newBits only.
  virtual bool attributeChange(uint8_t newBits, uint8_t oldBits);

  // The metafile that carries a picture in RTF: header, one stretch-DIB
  // record drawing the bitmap at width x height, end record. Empty when the
  // picture has no pixels.
  static std::string metafileOf(vPicture& picture, int32_t width, int32_t height);

 private:
  struct FontRecord {
    uint8_t bits = 0;
    int32_t twips = 0;
    vColour colour = 0;
    uint8_t charSet = 0;
    uint8_t pitchAndFamily = 0;
    std::string face;
  };
  std::string formatOf(int32_t kind) const;
  void changeText(uint8_t newBits, uint8_t oldBits, std::string& out) const;
  void writeElements(vParagraph* p, std::string& out);
  void writeTable(vTable* t, std::string& out);
  void writePicture(vElement* e, std::string& out);

  int32_t kind = -1;
  int32_t scale = 0;   // twips per 1000 display pixels
  FontRecord fonts[7]; // RTF fonts 1 to 7: kinds 3, 4, 0, 1, 5, 2, 6
};
