// The header of an update package: which module it is for, the times it
// covers, the document sets it brings, a note, the extra files packed with it
// and the exporting module's version description. The export requests (21,
// 107) write it into the package as "update.h" and write its short form at
// the end of the package's state file (".sta"); the package list and the
// reception read both back. The stored forms are described in
// vsupdatedescriptor.cpp.
#pragma once

#include <cstdint>

#include "foundation/varray.h"
#include "foundation/vdatetime.h"
#include "foundation/vlongset.h"
#include "foundation/vstatus.h"
#include "foundation/vstring.h"
#include "storage/vsversion.h"

class vIniFile;
class vStream;

// One extra file of a package: its full path in the exporting module base
// (the receiver uses the file-name part) and a second path, which is the same
// text wherever this system makes an item.
class vsUpdateFile : public vStatus {
 public:
  vsUpdateFile() = default;
  vsUpdateFile(const char* path, const char* secondPath);

  // Stored form: the two texts (u32 length, then the bytes).
  bool get(vStream* stream) override;
  bool put(vStream* stream) override;

  vString path;
  vString secondPath;
};

class vsUpdateDescriptor : public vStatus {
 public:
  // Every date-time 1901-01-01 00:00:00, empty sets, no note and no files.
  explicit vsUpdateDescriptor(int32_t moduleId = 0);

  // Reads either stored form ("VQ01" binary, "VQ02" INI). False for an
  // unknown tag or a stream that fails (the stream's status says why).
  bool get(vStream* stream) override;
  // Writes the INI form when the version description has a database version,
  // else the binary form.
  bool put(vStream* stream) override;

  // Takes moduleId and the four date-times from the section "Common" of a
  // state file's header and empties the file list; the sets and the note
  // stay. True when moduleId is not 0.
  bool readState(vIniFile& ini);
  // The state-file header: an empty line, then "[Common]" with the module and
  // the four date-times and the three fixed lines. The flush's result.
  bool writeStateHeader(vStream* stream);
  // One item per file matching the path mask (files only), both paths the
  // file's full path. Nothing for a mask that matches nothing.
  void addFiles(const char* mask);
  vsUpdateFile* file(int32_t i) { return files.item(i); }

  // The package replaces the module instead of changing documents.
  bool isReplacement() const { return fromTime.getSeconds() == 0; }

  vDateTime upTime;   // earliest change time covered
  vDateTime endTime;  // latest change time covered
  vDateTime fromTime; // start of the exported period; 0: a replacement
  vDateTime toTime;   // end of the exported period; 0: made on request
  int32_t moduleId;   // 0: no descriptor was read
  vLongSet setNews;   // new documents (and those a document list asked for)
  vLongSet setChanged;
  vLongSet setDeleted;
  vLongSet setTexts; // documents whose text travels with the package
  vLongSet setAll;   // every document of the exporting module
  vString note;
  vArrayOf<vsUpdateFile> files;
  vsVersionInfo versionInfo;

 private:
  bool getBinary(vStream* stream);
  bool getIni(vStream* stream);
  bool putBinary(vStream* stream);
  bool putIni(vStream* stream);
};
