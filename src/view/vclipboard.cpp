/*
 * Maps clipboard kinds to format names and back, and applies the block rules around whichever
 * clipboard is installed. Until one is installed, a memory clipboard serves the process.
 */
#include "view/vclipboard.h"

#include <cstring>

namespace {

const char* const kNames[clipKindCount] = {
    nullptr,                // plain text
    "Rich Text Format",     //
    "HTML Vestorin Format", //
    "VDLII format",         //
    nullptr,                // picture
    "SDF Table format",     //
    "Marcer Format",        //
};

vClipboard* installed = nullptr;

} // namespace

const char* vClipboardFormats::formatOf(int32_t kind) {
  return kind >= 0 && kind < clipKindCount ? kNames[kind] : nullptr;
}

int32_t vClipboardFormats::kindOf(const char* name) {
  if (!name) return -1;
  // Kinds without a name are skipped, so text and picture are never found here.
  for (int32_t k = 0; k < clipKindCount; ++k)
    if (kNames[k] && std::strcmp(kNames[k], name) == 0) return k;
  return -1;
}

std::string vClipboardFormats::blockOf(int32_t kind, const std::string& data) {
  std::string block = data;
  if (kind != clipPicture) block.push_back('\0');
  return block;
}

// Items go out as given; the closing zero must already have been added with blockOf.
bool vClipboardFormats::put(const std::vector<vClipItem>& items) {
  return theClipboard().setItems(items);
}

bool vClipboardFormats::get(int32_t kind, std::string& out) {
  out.clear();
  if (!theClipboard().getRaw(kind, out)) return false;
  if (out.size() > kMostPaste) {
    out.clear();
    return false;
  }
  // An empty block becomes a single zero byte. The size was checked before, so a block at the
  // limit may grow one byte past it.
  if (kind != clipPicture && (out.empty() || out.back() != '\0')) out.push_back('\0');
  return true;
}

bool vClipboardFormats::has(int32_t kind) {
  return theClipboard().has(kind);
}

bool vMemClipboard::setItems(const std::vector<vClipItem>& items) {
  ++puts;
  blocks.clear();
  // Of two items of one kind the later wins.
  for (const vClipItem& item : items) blocks[item.kind] = item.bytes;
  return true;
}

bool vMemClipboard::getRaw(int32_t kind, std::string& out) {
  auto it = blocks.find(kind);
  if (it == blocks.end()) return false;
  out = it->second;
  return true;
}

vClipboard& theClipboard() {
  static vMemClipboard memory;
  return installed ? *installed : memory;
}

void vSetClipboard(vClipboard* clipboard) {
  // Only the pointer is kept, so the object must outlive its installation.
  installed = clipboard;
}
