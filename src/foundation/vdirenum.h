// Directory enumeration: vDirEnum walks the entries of one folder that match a
// wildcard mask and a set of kinds; vDirTreeEnum walks a whole folder tree,
// depth-first, every folder's own entries before those of its subfolders.
//
// Both read through a vFileSystem: vWinFileSystem is the local file system, the
// FTP client is another, so that one enumerator lists a local folder and a
// folder on an FTP server alike. These enumerators are the program's only way
// of listing folders (folder creation, tree removal, sweeps, directory locks,
// module storage and update transports use them).
#pragma once

#include <cstdint>

#include "foundation/varray.h"
#include "foundation/vdatetime.h"
#include "foundation/vstatus.h"
#include "foundation/vstring.h"

class vStream;
class vProgressSink;

// One entry of a folder listing.
class vDirEntry : public vStatus {
 public:
  enum Kind : uint32_t { kindUnknown = 0, kindFolder = 2, kindFile = 4, kindOther = 8 };
  enum Rights : uint32_t { rightRead = 1, rightWrite = 2, rightExecute = 4 };

  vDirEntry();
  vDirEntry(const vDirEntry& other);
  vDirEntry& operator=(const vDirEntry& other);

  // Numbers 0, time 1901-01-01 00:00:00, name empty, not a link.
  void reset();

  uint32_t kind;     // Kind
  uint32_t rights;   // Rights bits
  uint32_t size;     // bytes (files); in the first element of an FTP listing: its read cursor
  uint32_t reserved; // zero
  vString name;      // a folder's name ends with the separator once an enumerator accepted it
  vDateTime time;    // modification time, local; 1901-01-01 00:00:00 when unknown
  // The entry is a symbolic link (kind is that of its target, or a file when it
  // points nowhere). Tree walks and tree removal never pass through one.
  bool link;
};

// Opaque search handle: each file system owns its meaning.
typedef void* vFindHandle;

// Abstract access to a file system.
class vFileSystem : public vStatus {
 public:
  enum Options : uint32_t {
    optCaseSensitive = 0x1, // masks compare names with case
    optUnixPaths = 0x2,     // paths use '/' as separator
    // higher bits belong to derived classes
  };

  explicit vFileSystem(uint32_t options = 0) : options(options) {}

  // A new search over the folder, or null when it cannot be listed.
  virtual vFindHandle openFind(const char* folder) = 0;
  // Ends the search and sets the handle to null.
  virtual void closeFind(vFindHandle& handle) = 0;
  // The next raw entry, at least its name; false at the end.
  virtual bool findNext(vFindHandle handle, vDirEntry& entry) = 0;
  // Completes kind, rights, size and time of the entry just found.
  virtual bool fillEntry(const char* folder, vFindHandle handle, vDirEntry& entry) = 0;
  // The current folder, with trailing separator.
  virtual vString getCurrentFolder() = 0;
  virtual bool connect() { return true; }
  virtual void disconnect(bool flag) {}
  virtual bool changeFolder(const char* path) { return true; }
  virtual bool putFile(const char* name, vStream* source, vProgressSink* sink) { return true; }
  // Whether a listed folder of that name is one a tree walk may enter: by
  // default any name but "", "." and ".." without a '/'. A file system whose
  // listings come from elsewhere (a server) narrows it.
  virtual bool isChildName(const char* name) const;

  uint32_t getOptions() const { return options; }
  char separator() const { return (options & optUnixPaths) ? '/' : '\\'; }

 protected:
  uint32_t options;
};

// The local file system. Its searches read the whole folder at once and deliver
// the names sorted case-blind (code page 1251 fold, then byte order), so that
// listings come in the same order on every machine. Paths use '/'; masks match
// names case-blind, as the stored names of the system's files expect.
class vWinFileSystem : public vFileSystem {
 public:
  vWinFileSystem() : vFileSystem(optUnixPaths) {}

  vFindHandle openFind(const char* folder) override;
  void closeFind(vFindHandle& handle) override;
  bool findNext(vFindHandle handle, vDirEntry& entry) override;
  bool fillEntry(const char* folder, vFindHandle handle, vDirEntry& entry) override;
  vString getCurrentFolder() override;
  bool changeFolder(const char* path) override;
};

// True when the text holds '*', '#' or '?'.
bool vHasWildcards(const char* text);

// Enumerates the entries of one folder.
class vDirEnum : public vStatus {
 public:
  // Kinds wanted (bit set).
  enum : uint32_t { kindInvert = 1, kindFolders = 2, kindFiles = 4 };

  // path: a folder followed by a mask, "dir/*.lck"; masks may be a list
  // separated by ';'. With a null file system a local one is made and owned.
  vDirEnum(const char* path, uint32_t kinds, vFileSystem* fs = nullptr);
  ~vDirEnum() override;
  vDirEnum(const vDirEnum&) = delete;
  vDirEnum& operator=(const vDirEnum&) = delete;

  virtual uint32_t matchKind(const vDirEntry& entry);
  // Moves to the next accepted entry; false at the end (also when the folder
  // does not exist or cannot be read).
  virtual bool next();
  // Ends the search; the next call of next starts it again.
  virtual void closeFind();

  const vString& getName() const { return entry.name; }
  const vDateTime& getTime() const { return entry.time; }
  uint32_t getKind() const { return entry.kind; }
  const vDirEntry& getEntry() const { return entry; }
  // The folder being read, full path without trailing separator.
  const vString& getFolder() const { return folder; }
  // folder + separator + entry name (a folder's ends with the separator).
  vString getPath() const;

  // Ends the current search and adopts one prepared elsewhere (a copied FTP
  // listing). dropSearch forgets the handle without ending it.
  void setSearch(vFindHandle handle);
  void dropSearch() { search = nullptr; }

 protected:
  bool step();
  bool matchName(const vString& name);
  // Whether every entry is looked up, also one whose name the mask refuses
  // (a tree walk descends into folders of any name).
  virtual bool seesEveryEntry() const { return false; }

  bool ownsFs;
  uint32_t kinds;
  vString mask;
  vFileSystem* fs;
  vFindHandle search;
  vDirEntry entry;
  vString folder;
  // Set by a derived walk that must end: next reads no further entry.
  bool halted = false;
};

// The subfolders found in one folder and not yet visited (full paths), and the
// level above.
class vDirLevelList : public vArrayOf<vString> {
 public:
  explicit vDirLevelList(vDirLevelList* parent) : parent(parent) {}
  vDirLevelList* parent;
};

// Enumerates a folder tree depth-first: the folder's own entries, then the
// whole tree of its first subfolder, then of the second... Every subfolder
// whose name the file system accepts as a child (isChildName) is descended
// into, whether or not its name passes the mask; symbolic links to folders
// are listed but not descended into.
//
// A walk over listings from outside can be bounded: more levels of folders
// below the start than maxDepth, or more listed entries in all than
// maxEntries, end the walk there (next returns false) and getLimit tells
// which bound did it.
class vDirTreeEnum : public vDirEnum {
 public:
  enum Limit : uint32_t { limitNone = 0, limitDepth = 1, limitEntries = 2 };

  vDirTreeEnum(const char* path, uint32_t kinds, vFileSystem* fs = nullptr);
  ~vDirTreeEnum() override;

  uint32_t matchKind(const vDirEntry& entry) override;
  bool next() override;
  virtual bool popLevel();

  // 0 leaves a bound off (the default for both).
  void setLimits(uint32_t depth, uint32_t entries) {
    maxDepth = depth;
    maxEntries = entries;
  }
  Limit getLimit() const { return limit; }
  // The folder being read when a bound ended the walk (for depth: the
  // subfolder that lay too deep).
  const vString& getLimitFolder() const { return limitFolder; }

 private:
  void stopAt(Limit which, const vString& where);
  bool seesEveryEntry() const override { return true; }

  vDirLevelList* level;
  uint32_t depth = 0; // levels of the folder being read below the start
  uint32_t entries = 0;
  uint32_t maxDepth = 0;
  uint32_t maxEntries = 0;
  Limit limit = limitNone;
  vString limitFolder;
};
