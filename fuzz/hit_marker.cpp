// The hit marker over arbitrary bytes as a document's stored text. The first
// byte picks the options and the context, the next two bytes give the length
// of the query words' part; the words are split at blanks. Beyond not
// crashing: every fragment's words lie inside the text, in ascending order,
// and its snippet ends with the closing line and a zero byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/varray.h"
#include "foundation/vstream.h"
#include "searchcore/vshitmarker.h"

namespace {

class Checker : public vsHitMarker {
 public:
  Checker(int32_t flags, int32_t distance, int32_t context, int32_t length)
      : vsHitMarker("fuzz", flags, distance, context, 0x0000FF), length(length) {}
  int32_t onFragment(vsHitFragment* f) override {
    for (size_t i = 0; i < f->positions.size(); ++i) {
      if (f->positions[i] < 0 || f->positions[i] + f->lengths[i] > length) std::abort();
      if (i && f->positions[i] < f->positions[i - 1]) std::abort();
    }
    if (!f->snippet || f->endOffset > length) std::abort();
    const uint32_t n = f->snippet->getContentSize();
    static const char closing[] = "</TD></TR></TABLE></I></P></TT></PRE>\r\n";
    const size_t c = sizeof closing; // with the zero byte
    const char* bytes = reinterpret_cast<const char*>(f->snippet->getBuffer());
    if (n < c || std::memcmp(bytes + n - c, closing, c) != 0) std::abort();
    delete f;
    return ++count < 1000;
  }
  void onFinish(vArray* missing) override { delete missing; }
  int32_t length;
  int32_t count = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 300000) return 0;
  const int32_t options = data[0];
  const size_t wordsLength =
      std::min<size_t>(size - 3, size_t(data[1]) | size_t(data[2] & 0x0F) << 8);
  std::string words(reinterpret_cast<const char*>(data + 3), wordsLength);
  const char* text = reinterpret_cast<const char*>(data + 3 + wordsLength);
  const int32_t length = int32_t(size - 3 - wordsLength);

  Checker marker(options & 0xEF, (options >> 5) & 3, 1 + (data[2] >> 4), length);
  size_t start = 0;
  for (int32_t n = 0; start < words.size() && n < 8; ++n) {
    size_t end = words.find(' ', start);
    if (end == std::string::npos) end = words.size();
    if (end > start)
      marker.addWord(
          new vBMSearch(static_cast<const void*>(words.data() + start), size_t(end - start)));
    start = end + 1;
  }
  vMemStream stream(uint32_t(length) + 1, 1024);
  stream.writeBlock(text, uint32_t(length));
  stream.seek(0);
  marker.find(&stream, length, 1, 1, (options & 0x10) ? 1 : -1);
  return 0;
}
