// The INI sections of a card as read from its stored form, kept with the card
// so that sections the card itself does not know survive when it is written
// again. The stored form is described at the card's reader and writer
// (vscardform.cpp).
#pragma once

#include "foundation/vinifile.h"

class vStream;

class vsCardSections : public vIniFile {
 public:
  // An empty section set, bound to no file.
  vsCardSections();
  ~vsCardSections() override;

  // Sets the stream to CR LF line ends and reads sections from its current
  // position: lines before the first header are skipped; reading ends at a
  // header with an empty name (in the stored form the line "[]"), which is
  // consumed, or at the end of the data (then the stream's end status is
  // cleared). The stream is left right after the line that ended reading.
  // Never null; the caller owns the result.
  static vsCardSections* create(vStream* stream);

  // When modified: every section in order, then the mark is cleared. True
  // when all writes succeed or nothing was modified.
  bool write(vStream* stream);
};
