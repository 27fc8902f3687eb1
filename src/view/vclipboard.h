// The clipboard as the view engine sees it: numbered kinds of content, each
// a block of bytes, put all at once and read one kind at a time.
//
// The kinds and their formats:
//
//   kind  name                    content
//   0     (plain text)            code page 1251, one line per paragraph, CR LF
//   1     "Rich Text Format"      an RTF document (vRtfWriter)
//   2     "HTML Vestorin Format"  the copied paragraphs in the stored format
//                                 (blocks without the document frame), then
//                                 the embedded items of those paragraphs
//   3     "VDLII format"          a document set of a document list
//   4     (picture)               a device-independent bitmap (a BMP without
//                                 its 14-byte file header)
//   5     "SDF Table format"      exactly one table in the stored format
//   6     "Marcer Format"         one bookmark item
//
// Every block but the picture is put with one zero byte after its data, so
// the text formats are zero-terminated; a block read back always ends with a
// zero byte (added when the source lacked it), which the readers rely on.
// The window layer implements vClipboard over the system clipboard
// (vwxclipboard.h); tests and headless runs use vMemClipboard.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

enum vClipboardKind : int32_t {
  clipText = 0,
  clipRtf = 1,
  clipStored = 2,
  clipDocSet = 3,
  clipPicture = 4,
  clipTable = 5,
  clipMarcer = 6,
  clipKindCount = 7,
};

// One kind's block.
struct vClipItem {
  int32_t kind;
  std::string bytes;
};

class vClipboard {
 public:
  virtual ~vClipboard() = default;
  // Replaces the clipboard's content by these blocks; false on failure.
  virtual bool setItems(const std::vector<vClipItem>& items) = 0;
  virtual bool has(int32_t kind) = 0;
  // The block of a kind as it is on the clipboard; false when absent.
  virtual bool getRaw(int32_t kind, std::string& out) = 0;
};

// The registered names of the kinds and the block rules above.
class vClipboardFormats {
 public:
  // The format name of a kind with a name of its own; null for the plain
  // text, the picture and unknown kinds.
  static const char* formatOf(int32_t kind);
  // The kind of a format name; -1 when none.
  static int32_t kindOf(const char* name);
  // The block of data as put on the clipboard (the zero added).
  static std::string blockOf(int32_t kind, const std::string& data);
  // Blocks larger than this are not taken from the clipboard.
  static constexpr size_t kMostPaste = 32u << 20;
  // Puts items on the process's clipboard; false on failure.
  static bool put(const std::vector<vClipItem>& items);
  // A kind's bytes from the process's clipboard, ending in a zero byte;
  // false when absent or too large.
  static bool get(int32_t kind, std::string& out);
  static bool has(int32_t kind);
};

// A clipboard in memory: the one the process uses until a window layer
// installs the system's, and the fake of the tests.
class vMemClipboard : public vClipboard {
 public:
  bool setItems(const std::vector<vClipItem>& items) override;
  bool has(int32_t kind) override { return blocks.count(kind) != 0; }
  bool getRaw(int32_t kind, std::string& out) override;
  void clear() { blocks.clear(); }
  int32_t puts = 0; // calls of setItems

 private:
  std::map<int32_t, std::string> blocks;
};

// The process's clipboard; vSetClipboard(nullptr) goes back to the memory
// one. The installed object stays the caller's.
vClipboard& theClipboard();
void vSetClipboard(vClipboard* clipboard);
