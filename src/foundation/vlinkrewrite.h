// The stream through which a page recoded to KOI8-R is served.
//
// vLinkRewriteStream inserts "koi/" after the leading "/" of every absolute
// link target of the tags <A HREF="/, <FORM ACTION="/ and <FRAME SRC="/
// (upper or lower case letters, character by character), so that the page's
// links lead under /koi/. With its counting pass it knows the final size
// before the first byte is read, so the answer can announce its length.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/vstream.h"

class vLinkRewriteStream : public vPipeStream {
 public:
  // Over a downstream that it does not own. With count set the whole
  // downstream is read once at construction to count the insertions, and
  // then stands at its start again.
  vLinkRewriteStream(vStream* downstream, bool count);

  // The downstream's size plus 4 bytes per counted insertion.
  int32_t getSize() override;
  // Bytes of the rewritten text.
  uint32_t readBlock(void* dst, uint32_t n) override;
  // Positions count in the rewritten text, so that an answer can start a
  // range anywhere in it; the downstream must be able to seek to its start.
  int32_t seek(int32_t offset, int whence = 0) override;
  int32_t getPosition() override;

  // Bytes the insertions add (0 unless the counting pass ran).
  uint32_t getExtra() const { return extra_; }

 private:
  // Feeds one byte to the three tag matchers; true when a tag prefix ends
  // with it.
  bool scanByte(unsigned char b);
  void resetScan();

  uint32_t match_[3] = {0, 0, 0}; // characters of each prefix matched so far
  uint32_t extra_ = 0;
  std::string pending_; // rewritten bytes that did not fit the caller's block
  int32_t outPos_ = 0;  // position in the rewritten text
};
