#include "view/vwxclipboard.h"

#include <cstring>
#include <vector>

#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/image.h>
#include <wx/imagbmp.h>
#include <wx/imagpng.h>
#include <wx/mstream.h>
#include <wx/palette.h>

#include "foundation/vcodepage.h"

namespace {

const char kRtfMime[] = "text/rtf";
const char kPngMime[] = "image/png";

// The name under which a kind goes to the system; null for the text.
const char* systemName(int32_t kind) {
  if (kind == clipPicture) return kPngMime;
  return vClipboardFormats::formatOf(kind);
}

void ensurePng() {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
}

std::string withoutZero(const std::string& block) {
  return !block.empty() && block.back() == '\0' ? block.substr(0, block.size() - 1) : block;
}

// An opened clipboard, closed on leaving.
struct Opened {
  Opened() : ok(wxTheClipboard->Open()) {}
  ~Opened() {
    if (ok) wxTheClipboard->Close();
  }
  bool ok;
};

bool getCustom(const char* name, std::string& out) {
  wxCustomDataObject data{wxDataFormat(name)};
  if (!wxTheClipboard->IsSupported(data.GetFormat())) return false;
  if (!wxTheClipboard->GetData(data)) return false;
  if (data.GetSize() > vClipboardFormats::kMostPaste) return false;
  out.assign(static_cast<const char*>(data.GetData()), data.GetSize());
  return true;
}

} // namespace

std::string vWxClipboard::pngOfDib(const std::string& dib) {
  if (dib.size() < 40) return {};
  ensurePng();
  // A BMP file is the DIB after a 14-byte header: "BM", the file size, two
  // reserved words and the offset of the pixels (after the header, the info
  // header and the colour table).
  const uint8_t* d = reinterpret_cast<const uint8_t*>(dib.data());
  const uint32_t infoSize = d[0] | d[1] << 8 | d[2] << 16 | uint32_t(d[3]) << 24;
  const uint16_t bits = uint16_t(d[14] | d[15] << 8);
  uint32_t colours = d[32] | d[33] << 8 | d[34] << 16 | uint32_t(d[35]) << 24;
  if (colours == 0 && bits <= 8) colours = 1u << bits;
  const uint32_t offset = 14 + infoSize + colours * 4;
  const uint32_t size = uint32_t(dib.size()) + 14;
  std::string file = "BM";
  for (uint32_t v : {size, 0u, offset})
    for (int i = 0; i < 4; ++i) file.push_back(char((v >> (8 * i)) & 0xFF));
  file += dib;
  wxMemoryInputStream in(file.data(), file.size());
  wxImage image;
  if (!image.LoadFile(in, wxBITMAP_TYPE_BMP)) return {};
  wxMemoryOutputStream out;
  if (!image.SaveFile(out, wxBITMAP_TYPE_PNG)) return {};
  std::string png(out.GetSize(), '\0');
  out.CopyTo(png.data(), png.size());
  return png;
}

std::string vWxClipboard::dibOfPng(const std::string& png) {
  ensurePng();
  wxMemoryInputStream in(png.data(), png.size());
  wxImage image;
  if (!image.LoadFile(in, wxBITMAP_TYPE_PNG)) return {};
  // A picture of at most 256 colours goes on as 8 bits a pixel, so that it is
  // kept without loss (the view keeps such a picture as GIF, a deeper one as
  // JPEG).
  wxImageHistogram histogram;
  if (image.ComputeHistogram(histogram) <= 256 && !image.HasAlpha()) {
    // The picture's own colours as its palette: nothing is quantized.
    std::vector<unsigned char> r, g, b;
    for (const auto& [key, entry] : histogram) {
      r.push_back(uint8_t(key >> 16));
      g.push_back(uint8_t(key >> 8));
      b.push_back(uint8_t(key));
    }
    image.SetPalette(wxPalette(int(r.size()), r.data(), g.data(), b.data()));
    image.SetOption(wxIMAGE_OPTION_BMP_FORMAT, wxBMP_8BPP_PALETTE);
  }
  wxMemoryOutputStream out;
  if (!image.SaveFile(out, wxBITMAP_TYPE_BMP)) return {};
  std::string file(out.GetSize(), '\0');
  out.CopyTo(file.data(), file.size());
  return file.size() > 14 ? file.substr(14) : std::string();
}

bool vWxClipboard::setItems(const std::vector<vClipItem>& items) {
  if (!wxTheApp) return false;
  auto* composite = new wxDataObjectComposite;
  for (const vClipItem& item : items) {
    if (item.kind == clipText) {
      const std::string utf8 = vFromCp1251(withoutZero(item.bytes));
      composite->Add(new wxTextDataObject(wxString::FromUTF8(utf8)), true);
      continue;
    }
    std::string bytes = item.bytes;
    if (item.kind == clipPicture) bytes = pngOfDib(item.bytes);
    const char* name = systemName(item.kind);
    if (!name || bytes.empty()) continue;
    auto* custom = new wxCustomDataObject(wxDataFormat(name));
    custom->SetData(bytes.size(), bytes.data());
    composite->Add(custom);
    if (item.kind == clipRtf) {
      const std::string rtf = withoutZero(item.bytes);
      auto* mime = new wxCustomDataObject(wxDataFormat(kRtfMime));
      mime->SetData(rtf.size(), rtf.data());
      composite->Add(mime);
    }
  }
  Opened clipboard;
  if (!clipboard.ok) {
    delete composite;
    return false;
  }
  return wxTheClipboard->SetData(composite);
}

bool vWxClipboard::has(int32_t kind) {
  Opened clipboard;
  if (!clipboard.ok) return false;
  if (kind == clipText)
    return wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT);
  const char* name = systemName(kind);
  // Rich text of other programs comes under its MIME type.
  if (kind == clipRtf && wxTheClipboard->IsSupported(wxDataFormat(kRtfMime))) return true;
  return name && wxTheClipboard->IsSupported(wxDataFormat(name));
}

bool vWxClipboard::getRaw(int32_t kind, std::string& out) {
  out.clear();
  Opened clipboard;
  if (!clipboard.ok) return false;
  if (kind == clipText) {
    wxTextDataObject text;
    if (!wxTheClipboard->IsSupported(wxDF_UNICODETEXT) && !wxTheClipboard->IsSupported(wxDF_TEXT))
      return false;
    if (!wxTheClipboard->GetData(text)) return false;
    const wxString got = text.GetText(); // the buffer below may point into it
    const wxScopedCharBuffer utf8 = got.utf8_str();
    if (utf8.length() > vClipboardFormats::kMostPaste) return false;
    out = vToCp1251(std::string_view(utf8.data(), utf8.length()));
    return true;
  }
  const char* name = systemName(kind);
  if (kind == clipRtf && !getCustom(name, out) && !getCustom(kRtfMime, out)) return false;
  if (kind != clipRtf && (!name || !getCustom(name, out))) return false;
  if (kind == clipPicture) out = dibOfPng(out);
  return !out.empty();
}
