/*
 * Reads update packages, from the package file itself or from a separate state stream, and gathers
 * them into lists that can be filled from a folder or a stream. Constructing a package first
 * collects the volume files lying beside it, then loads its descriptor. Failures are kept as the
 * object's error state, and the list's addPackage later turns away a package that has an error or
 * no descriptor. Unpacking goes through temporary folders: the one for headers goes by itself,
 * while the one for an extracted file stays until removeExtracted is called.
 */
#include "service/vsupdatepackage.h"

#include <stdlib.h>

#include <cstring>
#include <set>
#include <string>

#include "foundation/vbarename.h"
#include "foundation/vcodepage.h"
#include "foundation/vdirenum.h"
#include "foundation/vfilestream.h"
#include "foundation/vinifile.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "storage/vspack.h"

namespace {

// Prefixes of the temporary folders: reading a package's header, and the
// files extractFile hands out.
constexpr const char* kHeaderFolderPrefix = "vlaw-upd-";
// This prefix is also the mark by which removeExtracted recognises a folder it may delete, so both
// methods must use the same constant.
constexpr const char* kExtractFolderPrefix = "vlaw-sec-";

// A new private folder in the temporary folder (mkdtemp), or empty.
vString makeTempFolder(const char* prefix) {
  // mkdtemp overwrites the six X characters in place and returns a pointer into this same buffer.
  // The pattern must therefore be writable, end in exactly those characters, and live until the
  // result is copied.
  std::string pattern = vFolderWithSeparator(vGetTempFolder().c_str()).c_str();
  pattern += prefix;
  pattern += "XXXXXX";
  const char* made = mkdtemp(pattern.data());
  return made ? vString(made) : vString();
}

// The folder of a path: what comes before its last '/'.
vString folderOf(const vString& path) {
  // The slash itself is left out: "/tmp/a/b" gives "/tmp/a". A path without a slash, or with its
  // only slash at the start, gives an empty string.
  const char* text = path.c_str();
  const char* slash = std::strrchr(text, '/');
  return slash ? vString(std::string(text, size_t(slash - text)).c_str()) : vString();
}

vString withExtension(const vString& given, const char* extension) {
  vString path(given);
  path.setUnixStyle(true);
  vString out = path.getPathWithoutExtension();
  out.appendChar('.');
  out.append(extension);
  return out;
}

// Removes a temporary folder when the holder goes.
class TempFolder {
 public:
  explicit TempFolder(const char* prefix) : path_(makeTempFolder(prefix)) {}
  ~TempFolder() {
    if (!path_.isEmpty()) vRemoveFolderTree(path_.c_str());
  }
  // Not copyable, because two holders of one path would both remove the folder, the first while
  // the other still uses it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const vString& path() const { return path_; }
  vString file(const vString& name) const { return vFolderWithSeparator(path_.c_str()) + name; }

 private:
  vString path_;
};

vString dateText(const vDateTime& time) {
  return time.formatDate();
}

} // namespace

// ------------------------------------------------------------ vsUpdatePackage

vsUpdatePackage::vsUpdatePackage() = default;

// The listing file system is used to find volumes when given, otherwise fs. The parameter flag
// hides the member: it only chooses which state files readFromPackage unpacks, while the member
// starts as 1 whatever is passed. With a state stream the package file itself is not opened.
vsUpdatePackage::vsUpdatePackage(const char* path, vFileSystem* fs, vStream* stateStream,
                                 vFileSystem* listing, int32_t flag)
    : path(path ? path : "") {
  this->path.setUnixStyle(true);
  this->flag = 1;
  findVolumes(listing ? listing : fs);
  if (stateStream != nullptr)
    readFromStateStream(stateStream);
  else
    readFromPackage(flag);
}

vsUpdatePackage::~vsUpdatePackage() = default;

// Cuts the last five characters, one letter plus a dot and a three-letter extension, and puts a
// wildcard in their place: "abcdefgl.fst" gives the mask "abcdefg?.*". A path shorter than five
// characters has no such ending and yields no volumes.
void vsUpdatePackage::findVolumes(vFileSystem* fs) {
  const int32_t length = path.getLength();
  if (length < 5) return;
  vString mask(std::string(path.c_str(), size_t(length - 5)).c_str());
  mask.append("?.*");
  vDirEnum files(mask.c_str(), vDirEnum::kindFiles, fs);
  std::set<std::string> seen;
  while (files.next()) {
    // A listing from a server may name anything: only a bare name is a file
    // beside the state file, and a name listed twice is one volume.
    const vString& listed = files.getEntry().name;
    if (!vIsBareName(listed.c_str()) || !seen.insert(listed.c_str()).second) continue;
    vString file = files.getPath();
    volumes.add(new vPrm(file.c_str()));
    // The letter before the extension: "m" files lie beside a package but
    // are not part of its size.
    vString lower(file);
    lower.toLower();
    const int32_t n = lower.getLength();
    if (n < 5 || lower.c_str()[n - 5] != 'm') size += files.getEntry().size;
  }
}

// The note runs to the first blank line or the end of the stream; a line of blanks counts as blank
// because it is trimmed first. The blank line is consumed, so the stream is left at what follows
// the note. A last line without a successor is still kept.
void vsUpdatePackage::readNote(vStream* stream) {
  vString line;
  for (;;) {
    const bool more = stream->readLine(line, vIniFile::maxLineLength);
    line.trim();
    if (line.isEmpty()) break;
    note.append(line);
    note.append("\n");
    if (!more) break;
  }
}

// The order matters: readNote must consume the note first, so that the INI reader starts at the
// header after it.
void vsUpdatePackage::readFromStateStream(vStream* stream) {
  readNote(stream);
  vIniFile header(stream);
  descriptor = std::make_unique<vsUpdateDescriptor>(0);
  if (!descriptor->readState(header)) {
    // Merely reaching the end of the stream is not passed on as a stream error; it is reported as
    // an unreadable package under the package's path.
    if (stream->isError() && !stream->isEndOfFile())
      copyError(*stream);
    else
      setError(erFileRead, path.c_str());
    descriptor.reset();
  }
}

// With flag 1 every state file in the package is unpacked, otherwise just the one named after the
// package. Either way only the latter is read: for "abcdefgl.fst" that is "abcdefgl.sta".
void vsUpdatePackage::readFromPackage(int32_t flag) {
  vsPackReader reader(path.c_str());
  if (reader.isError()) {
    copyError(reader);
    return;
  }
  // Declared before the streams that read from it, so that they are destroyed, and their files
  // closed, before the folder is removed.
  TempFolder work(kHeaderFolderPrefix);
  if (work.path().isEmpty()) {
    setError(erFileWrite, vGetTempFolder().c_str());
    return;
  }
  const vString stateName = withExtension(path.getFileName(), "sta");
  vString names("update.h;");
  names.append(flag == 1 ? vString("*.sta") : stateName);
  if (!reader.unpack(work.path().c_str(), names.c_str(), nullptr, vsPackReader::unpackLowerCase)) {
    copyError(reader);
    return;
  }
  {
    vFileStream header;
    descriptor = std::make_unique<vsUpdateDescriptor>(0);
    if (!header.openRead(work.file("update.h").c_str()) || !descriptor->get(&header)) {
      if (header.isError())
        copyError(header);
      else
        setError(erFileRead, "update.h");
      descriptor.reset();
    }
  }
  // The state file's note and the version text it names; none is no error.
  // Unpacked under lower-case names.
  vString lowerName(stateName);
  lowerName.toLower();
  const vString stateFile = work.file(lowerName);
  vFileStream state;
  if (vFileExists(stateFile.c_str()) && state.openRead(stateFile.c_str())) {
    readNote(&state);
    // Unlike the state stream, the file is rewound, so the INI reader sees it from the top, note
    // included. The error is cleared because readNote may have run into the end of the file.
    state.seek(0);
    state.clearError();
    vIniFile ini(&state);
    versionText = ini.getString("Common", "ver", "");
  }
}

// Built on first use and then kept; a title restored by get is returned as it is. A zero time
// means that end of the period is absent. toTime is tested first, so when both are zero the "by
// order" wording is chosen.
const vString& vsUpdatePackage::getTitle() {
  if (!title.isEmpty() || !descriptor) return title;
  const vsUpdateDescriptor& d = *descriptor;
  vString text;
  if (d.toTime.getSeconds() == 0) {
    text.format(vToCp1251("по заказу %s").c_str(), dateText(d.fromTime).c_str());
  } else if (d.fromTime.getSeconds() == 0) {
    text.format(vToCp1251("Замена от %s").c_str(), dateText(d.toTime).c_str());
  } else {
    text.format(vToCp1251("с %s по %s").c_str(), dateText(d.fromTime).c_str(),
                dateText(d.toTime).c_str());
  }
  title = text;
  return title;
}

int32_t vsUpdatePackage::getFiles(vPrmList& list) {
  for (int32_t i = 0; i < volumes.getCount(); ++i) list.add(new vPrm(volumes.getText(i)));
  return 1;
}

// The argument works both ways: it names the wanted file, of which only the bare name counts, and
// on success receives the full path of the extracted copy. On failure it is unchanged and the
// folder is already removed. After success the caller has to pass the path to removeExtracted.
bool vsUpdatePackage::extractFile(vString& file) {
  vsPackReader reader(path.c_str());
  if (reader.isError()) {
    copyError(reader);
    return false;
  }
  const vString folder = makeTempFolder(kExtractFolderPrefix);
  if (folder.isEmpty()) {
    setError(erFileWrite, vGetTempFolder().c_str());
    return false;
  }
  vString name(file);
  name.setUnixStyle(true);
  name = name.getFileName();
  if (!reader.unpack(folder.c_str(), name.c_str(), nullptr, vsPackReader::unpackLowerCase)) {
    copyError(reader);
    vRemoveFolderTree(folder.c_str());
    return false;
  }
  // The file was unpacked under a lower-case name, so the lookup on a case-sensitive file system
  // needs the same form.
  name.toLower();
  const vString extracted = vFolderWithSeparator(folder.c_str()) + name;
  if (!vFileExists(extracted.c_str())) {
    setError(erFileOpen, name.c_str());
    vRemoveFolderTree(folder.c_str());
    return false;
  }
  file = extracted;
  return true;
}

void vsUpdatePackage::removeExtracted(const vString& file) {
  // Only a folder extractFile made: right inside the temporary folder, with
  // its prefix. Any other path names a folder this class does not own.
  const vString folder = folderOf(file);
  const vString parent = folderOf(folder);
  vString temp = vFolderWithSeparator(vGetTempFolder().c_str());
  // folderOf returns paths without a trailing slash, so the separator is cut here to let the two
  // texts compare equal. For "/tmp/vlaw-sec-Ab12Cd/x.txt" the parent is "/tmp" and the base
  // "vlaw-sec-Ab12Cd".
  if (temp.getLength() > 1) temp.truncate(temp.getLength() - 1);
  vString base(folder);
  base.setUnixStyle(true);
  base = base.getFileName();
  if (parent.compare(temp.c_str()) != 0 ||
      std::strncmp(base.c_str(), kExtractFolderPrefix, std::strlen(kExtractFolderPrefix)) != 0)
    return;
  vRemoveFolderTree(folder.c_str());
}

// Reads the fields in the order put writes them, so the two must change together. Flag and size
// are taken over only once everything was read; the other members may be partly replaced after a
// failure, which leaves an error set so that addPackage refuses the package.
bool vsUpdatePackage::get(vStream* stream) {
  if (!descriptor) descriptor = std::make_unique<vsUpdateDescriptor>(0);
  volumes.deleteAll();
  int32_t storedFlag = 0;
  uint32_t storedSize = 0;
  if (!descriptor->get(stream) || !volumes.get(stream) || !path.get(stream) || !title.get(stream) ||
      !note.get(stream) || !stream->readInt(storedFlag) || !stream->readLong(storedSize)) {
    if (stream->isError()) copyError(*stream);
    if (!isError()) setError(erFileRead, "update.h");
    return false;
  }
  flag = storedFlag;
  size = storedSize;
  return true;
}

bool vsUpdatePackage::put(vStream* stream) {
  // A package without a descriptor writes an empty one, which keeps the following fields where get
  // expects them.
  vsUpdateDescriptor none(0);
  vsUpdateDescriptor& d = descriptor ? *descriptor : none;
  return d.put(stream) && volumes.put(stream) && path.put(stream) && title.put(stream) &&
         note.put(stream) && stream->writeInt(uint32_t(flag)) && stream->writeInt(size);
}

// ------------------------------------------------------- vsUpdatePackageList

int vsUpdatePackageList::compare(const void* a, const void* b) {
  auto* pa = static_cast<vsUpdatePackage*>(const_cast<void*>(a));
  auto* pb = static_cast<vsUpdatePackage*>(const_cast<void*>(b));
  const vsUpdateDescriptor* da = pa->getDescriptor();
  const vsUpdateDescriptor* db = pb->getDescriptor();
  // Packages without a descriptor come first and are equal among themselves: with only db present
  // the result is 0 - 1 = -1.
  if (!da || !db) return (da ? 1 : 0) - (db ? 1 : 0);
  if (da->moduleId != db->moduleId) return da->moduleId < db->moduleId ? -1 : 1;
  // Times are unsigned, so they are compared rather than subtracted; a difference could wrap and
  // give the wrong sign.
  const uint32_t ea = da->endTime.getSeconds(), eb = db->endTime.getSeconds();
  if (ea != eb) return ea < eb ? -1 : 1;
  // The later upTime first.
  const uint32_t ua = da->upTime.getSeconds(), ub = db->upTime.getSeconds();
  if (ua != ub) return ua > ub ? -1 : 1;
  return 0;
}

// Takes over the package in every case: it is either kept in the list or deleted here. After a
// false result the caller's pointer is dangling.
bool vsUpdatePackageList::addPackage(vsUpdatePackage* package) {
  if (package->hasDescriptor() && !package->isError() && add(package)) return true;
  delete package;
  return false;
}

// Replaces the previous contents. Only names of seven characters followed by "l.fst" start a
// package; its other volumes are found by the package itself. A package that cannot be read is
// skipped and the scan goes on.
void vsUpdatePackageList::scanFolder(const char* folder) {
  deleteAll();
  vString mask = vFolderWithSeparator(folder);
  mask.append("???????l.fst");
  vDirEnum files(mask.c_str(), vDirEnum::kindFiles);
  while (files.next())
    addPackage(new vsUpdatePackage(files.getPath().c_str(), nullptr, nullptr, nullptr, 1));
}

bool vsUpdatePackageList::get(vStream* stream) {
  deleteAll();
  int32_t count = 0;
  if (stream == nullptr || !stream->readInt(count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    auto* package = new vsUpdatePackage;
    // The result is kept in a variable because addPackage may delete the package. A partial read
    // ends the loop, yet the packages before it stay and the list still counts as read.
    const bool read = package->get(stream);
    addPackage(package);
    // Nothing more can follow a package that could not be read whole.
    if (!read) break;
  }
  return true;
}

bool vsUpdatePackageList::put(vStream* stream) {
  // The count goes first, since get relies on it to know how many packages to read.
  if (stream == nullptr || !stream->writeInt(uint32_t(getCount()))) return false;
  for (int32_t i = 0; i < getCount(); ++i)
    if (!package(i)->put(stream)) return true;
  return true;
}
