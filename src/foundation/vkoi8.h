// Recoding of Russian text between code page 1251 and KOI8-R.
//
// The HTTP answer serves pages recoded to KOI8-R for old browsers: str2KOI and
// str2WIN recode a string in place, vWIN2KOIStream and vKOI2WINStream recode
// whatever passes through them. Bytes below 0x80 never change; characters the
// other code page lacks become '?' or a look-alike (box drawing becomes '-',
// '+', 'L', 'T', broken bar ...), and the no-break space becomes a blank.
#pragma once

#include <cstdint>

#include "foundation/vstream.h"
#include "foundation/vstring.h"

// The 128 target bytes for the source bytes 0x80-0xFF.
const unsigned char* vWin2KoiTable();
const unsigned char* vKoi2WinTable();

// Recode the string's characters in place; return the same string.
vString& str2KOI(vString& s);
vString& str2WIN(vString& s);

// A pipe stream without a buffer of its own that recodes CP1251 to KOI8-R in
// both directions: bytes written go downstream recoded, bytes read from the
// downstream come back recoded. It does not own its downstream.
class vWIN2KOIStream : public vPipeStream {
 public:
  explicit vWIN2KOIStream(vStream* downstream);

  // Recodes count bytes in place; takes over the downstream's error. Returns count.
  uint32_t recode(void* buffer, uint32_t count);

  uint32_t readBlock(void* buffer, uint32_t count) override;
  // The caller's bytes are left as they were: they are recoded in a copy, so
  // that constant data (a literal given to writeLine) can be written too.
  bool writeBlock(const void* buffer, uint32_t count) override;

 protected:
  vWIN2KOIStream(vStream* downstream, const unsigned char* table);

 private:
  unsigned char table_[128]; // this stream's own copy of its table
};

// The same stream with the KOI8-R to CP1251 table.
class vKOI2WINStream : public vWIN2KOIStream {
 public:
  explicit vKOI2WINStream(vStream* downstream);
};
