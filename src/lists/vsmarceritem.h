// The items of the bookmark store: folders, separators, text bookmarks,
// document-list bookmarks, query bookmarks and notes. On disk a folder item is
// a folder and every other item one file in its parent's folder; the older
// single-file store and the clipboard hold whole subtrees as tree records.
// The store (vsmarcer.h), the favourites window and the fuzz target use it.
//
// Paths of items are file-system paths (UTF-8); display names and every text
// inside a file or a record are code page 1251.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/vdatetime.h"
#include "foundation/vstatus.h"
#include "foundation/vstring.h"

class vStream;
class vMemStream;
class vsMarcer;

// Caps on what a reader accepts from a file or a record: a longer text, more
// children in one folder or a deeper tree fails the read.
constexpr uint32_t vsMarcerMaxText = 64 * 1024;
constexpr int32_t vsMarcerMaxChildren = 10000;
constexpr int32_t vsMarcerMaxDepth = 64;
// The largest item file read from disk.
constexpr uint32_t vsMarcerMaxFile = 64 * 1024 * 1024;

// A bookmark's view descriptor, kept as its stored form. The reader walks the
// form to find its end (module id, kind, flags, parameter list, content) and
// keeps the bytes, so a bookmark writes back exactly what it read; the
// document windows rebuild the descriptor from these bytes when it opens.
//
// Stored form (little-endian):
//   offset 0  i32  module id
//   offset 4  u8   kind (the request code)
//   offset 5  u8   flags: bit 0 a parameter list follows, bit 1 content
//   offset 6  ...  the parameter list (vPrmList form) when bit 0 is set
//   then      ...  the content when bit 1 is set: a document set (vDocSet
//                  form) for a document-list descriptor, a status record
//                  (vStatus form) for the others
class vsMarcerDescriptor {
 public:
  enum Class : int32_t { classPlain = 0, classDocList = 1 };
  explicit vsMarcerDescriptor(Class c) : contentClass(c) {}

  // Reads one stored form from the stream at its position. False on a short
  // or malformed form (the descriptor is then unusable).
  bool get(vMemStream* stream);
  bool put(vStream* stream) const;
  // A descriptor of the given fields with no parameters or content.
  static std::unique_ptr<vsMarcerDescriptor> make(Class c, int32_t moduleId, uint8_t kind);
  // A copy in another class (the bytes are the same).
  std::unique_ptr<vsMarcerDescriptor> copyAs(Class c) const;

  Class contentClass;
  int32_t moduleId = 0;
  uint8_t kind = 0;
  uint8_t flags = 0;
  // The 32-bit value of parameter 0, -1 without parameters.
  int32_t firstParam = -1;
  std::string bytes; // the whole stored form
};

// A text bookmark's place in its text: two texts and two values that the
// document text view writes and reads.
struct vsTextMark {
  vString first;
  vString second;
  int32_t value1 = 0;
  int32_t value2 = 0;
};

class vsMarcerItem;
using vsMarcerItemList = std::vector<std::unique_ptr<vsMarcerItem>>;

// Called for every history folder a reader meets (the store keeps it).
using vsHistorySink = void (*)(void* context, vsMarcerItem* folder);

class vsMarcerItem : public vStatus {
 public:
  enum Kind : int32_t {
    kindSeparator = 0,
    kindFolder = 1,
    kindText = 2,
    kindList = 3,
    kindQuery = 4,
    kindNote = 5,
  };

  // path: UTF-8 (a full path on disk, or just a name).
  explicit vsMarcerItem(const std::string& path = std::string(),
                        std::unique_ptr<vsMarcerDescriptor> descriptor = nullptr);
  ~vsMarcerItem() override;

  // ---- factories
  static std::unique_ptr<vsMarcerItem> createByKind(int32_t code);
  // "vtq", "vdq", "vfq", "vnq" (any letter case); null for anything else.
  static std::unique_ptr<vsMarcerItem> createByExtension(const std::string& extension);
  // An item of the kind named by a 1251 display name (sanitised).
  static std::unique_ptr<vsMarcerItem> makeNamed(int32_t kind, const vString& name);

  // ---- the item's own file content
  bool get(vStream* stream) override;
  bool put(vStream* stream) override;

  // Tree record form, integers 32-bit little-endian, texts u32 length and
  // 1251 characters:
  //   1  i32   descriptor kind (0: no descriptor)
  //   2  text  path (the name)
  //   3  text  comment
  //   4  text  description
  //   5  i32   expanded
  //   6  i32   colour
  //   7  i32   N, the number of children
  //   8        the descriptor's stored form, when field 1 is not 0
  //   9        N times: i32 kind code of the child, then its record
  //   10       text bookmarks only: the text mark (text, text, i32, i32)
  // The outermost record's kind is not written. A record with N = 0 keeps
  // the item's children.
  virtual bool readTree(vMemStream* stream, int32_t depth = 0);
  virtual bool writeTree(vStream* stream);

  // Writes the item (a folder with its whole subtree) into the folder; the
  // item's path becomes the written path. Files are replaced through a
  // temporary file and a rename; a file whose bytes are unchanged is left
  // alone.
  virtual bool saveToDisk(const std::string& folder);
  // The file name (UTF-8) the item is written under; number > 1 gives the
  // numbered variant that a same-named sibling gets ("name2.vtq").
  std::string targetName(int32_t number = 1) const;
  // Writes the item at exactly that path (a folder: creates it and writes
  // its children into it).
  bool writeTo(const std::string& fullPath);
  // Reads the item from its path (a folder: its whole subtree).
  virtual bool loadFromDisk(int32_t depth = 0);
  virtual std::unique_ptr<vsMarcerDescriptor> createDescriptor(int32_t code) const;
  virtual int32_t imageIndex() const;

  // ---- tree
  void addChild(std::unique_ptr<vsMarcerItem> item);
  // Takes the child out without deleting it; null when it is not a child.
  std::unique_ptr<vsMarcerItem> takeChild(vsMarcerItem* item);
  vsMarcerItem* findByNameAndFolder(const vString& name, const std::string& folder,
                                    const vsMarcer& store);

  // ---- names
  // The file name of the path without its extension (a folder: its whole
  // name), in 1251.
  vString getBaseName() const;
  // The same in UTF-8, as on disk.
  std::string baseNameOnDisk() const;
  bool isHistory() const;
  const char* extension() const;
  const char* kindName() const;

  // ---- descriptor
  int32_t descriptorModuleId() const { return descriptor ? descriptor->moduleId : 0; }
  vsMarcerDescriptor* getDescriptor() const { return descriptor.get(); }
  void setDescriptor(std::unique_ptr<vsMarcerDescriptor> d) { descriptor = std::move(d); }

  // ---- accessors
  const std::string& path() const { return itemPath; }
  void setPath(const std::string& p) { itemPath = p; }
  vsMarcerItem* parent() const { return itemParent; }
  vsMarcerItemList& items() { return children; }
  const vsMarcerItemList& items() const { return children; }
  int32_t kind() const { return itemKind; }
  bool isFolder() const { return itemKind == kindFolder; }
  bool isExpanded() const { return expanded != 0; }
  void setExpanded(bool on) { expanded = on ? 1 : 0; }
  int32_t getColour() const { return colour; }
  void setColor(int32_t c) { colour = c; }
  const vDateTime& date() const { return itemDate; }
  void setDate(const vDateTime& d) { itemDate = d; }
  // The time the item was last written, in nanoseconds; orders the history.
  int64_t stamp() const { return itemStamp; }
  void setStamp(int64_t s) { itemStamp = s; }

  vString comment;
  vString description;
  // Called for each history folder that reading meets.
  vsHistorySink historySink = nullptr;
  void* historyContext = nullptr;

  static constexpr int32_t maxPathLength = 260;

 protected:
  vsMarcerItem(int32_t kind, const std::string& path, std::unique_ptr<vsMarcerDescriptor> d);
  bool readDescriptor(vMemStream* stream, int32_t code);
  void noteHistory(vsMarcerItem* child);

  std::string itemPath;
  vsMarcerItemList children;
  std::unique_ptr<vsMarcerDescriptor> descriptor;
  vsMarcerItem* itemParent = nullptr;
  int32_t expanded = 0;
  int32_t itemKind = kindFolder;
  int32_t colour = 0;
  vDateTime itemDate;
  int64_t itemStamp = 0;
};

class vsMarcerSeparator : public vsMarcerItem {
 public:
  vsMarcerSeparator(const std::string& path = std::string(),
                    std::unique_ptr<vsMarcerDescriptor> d = nullptr);
};

class vsTextMarcer : public vsMarcerItem {
 public:
  vsTextMarcer(const std::string& path = std::string(),
               std::unique_ptr<vsMarcerDescriptor> d = nullptr, const vsTextMark* mark = nullptr);
  // Text bookmark file (vtq):
  //   i32 descriptor kind (0: none); text comment; i32 colour; text mark
  //   (text, text, i32, i32); the descriptor's stored form when the kind is
  //   not 0 and names a text descriptor; text description.
  bool get(vStream* stream) override;
  bool put(vStream* stream) override;
  bool readTree(vMemStream* stream, int32_t depth = 0) override;
  bool writeTree(vStream* stream) override;
  std::unique_ptr<vsMarcerDescriptor> createDescriptor(int32_t code) const override;
  vsTextMark& getTextPos() { return mark; }
  int32_t firstParam() const { return descriptor ? descriptor->firstParam : -1; }

  // The default colour of a new text bookmark (red 255, green 255, blue 0).
  static constexpr int32_t defaultColour = 0x0000FFFF;

 private:
  vsTextMark mark;
};

class vsListMarcer : public vsMarcerItem {
 public:
  vsListMarcer(const std::string& path = std::string(),
               std::unique_ptr<vsMarcerDescriptor> d = nullptr);
  // List bookmark file (vdq), the framing of a document-list file:
  //   u32 N, then the descriptor's stored form (N bytes); N = 0 alone
  //   without a descriptor.
  bool get(vStream* stream) override;
  bool put(vStream* stream) override;
};

class vsQueryMarcer : public vsMarcerItem {
 public:
  vsQueryMarcer(const std::string& path = std::string(),
                std::unique_ptr<vsMarcerDescriptor> d = nullptr);
  // Query bookmark file (vfq): text comment, then the descriptor's stored
  // form (a document-list descriptor).
  bool get(vStream* stream) override;
  bool put(vStream* stream) override;
};

class vsNoteMarcer : public vsMarcerItem {
 public:
  vsNoteMarcer(const std::string& path = std::string(),
               std::unique_ptr<vsMarcerDescriptor> d = nullptr);
  // Empty file (vnq).
  bool get(vStream* stream) override;
  bool put(vStream* stream) override;
};

// ---- names on disk

// A display name made safe for one file name: every run of the characters
// : " < > / \ * ? | becomes one "_" (runs at either end are dropped), and
// leading dots go (the folder reader skips names that begin with one).
// Works on UTF-8 and 1251 alike (all nine are ASCII).
std::string vsSanitiseName(const std::string& name);
// Cuts a UTF-8 name to at most n bytes at a character boundary.
std::string vsCutName(const std::string& name, size_t n);
// The file name of an item of that kind called name (UTF-8, sanitised):
// ".ext" appended for kinds 2-4 unless present; at most 255 bytes.
std::string vsFileNameFor(int32_t kind, const std::string& name);

// Reads a whole file of at most vsMarcerMaxFile bytes.
bool vsReadFile(const std::string& path, std::string& bytes);
