// The system clipboard behind vClipboard (vclipboard.h).
//
// A copy goes out as one wxDataObjectComposite: the named kinds under their
// own names (the block with its zero), the plain text as UTF-8 text (code
// page 1251 converted at this edge), RTF also as "text/rtf", and the
// picture as "image/png". Reading takes the named format when present;
// plain text comes back in code page 1251 with "?" for characters it
// lacks, a PNG picture as a device-independent bitmap.
#pragma once

#include "view/vclipboard.h"

class vWxClipboard : public vClipboard {
 public:
  bool setItems(const std::vector<vClipItem>& items) override;
  bool has(int32_t kind) override;
  bool getRaw(int32_t kind, std::string& out) override;

  // The picture conversions of the edge (exposed for the tests): a DIB to
  // PNG bytes and back; empty on failure.
  static std::string pngOfDib(const std::string& dib);
  static std::string dibOfPng(const std::string& png);
};
