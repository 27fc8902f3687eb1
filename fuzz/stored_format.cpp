// The stored-format reader over any bytes, in both modes (the first byte
// chooses HTML mode and visible field markers): every block is read, then
// written back by the HTML writer and read again. Nothing may crash or hang,
// and a second write of what was read back gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/vstream.h"
#include "view/vhtmlreader.h"
#include "view/vparagraph.h"
#include "view/vviewsettings.h"
#include "view/vwriter.h"

namespace {

struct Styles {
  std::vector<std::unique_ptr<vParagraphStyle>> byKind;
  vParagraphStyle* ordered[7];
  Styles() {
    for (uint16_t k = 0; k < 7; ++k) {
      vLogFont lf;
      lf.height = -10;
      byKind.push_back(std::make_unique<vParagraphStyle>(k, "fuzz", std::make_unique<vFont>(lf),
                                                         vColour(0), vColour(0)));
    }
    const int order[7] = {0, 1, 2, 3, 4, 6, 5};
    for (int i = 0; i < 7; ++i) ordered[i] = byKind[size_t(order[i])].get();
  }
};

using Document = std::vector<std::unique_ptr<vParagraph>>;

Document readAll(const std::string& bytes, const Styles& styles, uint8_t flags) {
  vMemStream in;
  in.writeBlock(bytes.data(), uint32_t(bytes.size()));
  in.seek(0);
  vHtmlReader reader(&in, styles.ordered, (flags & 2) != 0);
  reader.setHtmlMode((flags & 1) != 0);
  if (flags & 4) reader.addHitWord("ab*", true);
  Document doc;
  int32_t status = 0;
  while (vParagraph* p = reader.next(status)) doc.emplace_back(p);
  return doc;
}

std::string writeAll(const Document& doc) {
  vMemStream out;
  vHtmlWriter writer(&out);
  writer.beginDocument();
  for (const auto& p : doc) writer.writeParagraph(p.get());
  writer.endDocument();
  return std::string(reinterpret_cast<const char*>(out.getBuffer()), out.getContentSize());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 65536) return 0;
  static Styles styles;
  const uint8_t flags = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const Document first = readAll(bytes, styles, flags);
  const std::string html = writeAll(first);
  const Document second = readAll(html, styles, 0);
  if (writeAll(second) != html) std::abort();
  return 0;
}
