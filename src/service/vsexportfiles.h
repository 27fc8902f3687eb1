// What the two export requests (the update export, 21, and the whole-module
// export, 107) share: where their package goes, what it is called, how large
// its volumes may be, and how they talk to the caller's progress sink.
#pragma once

#include <cstdint>

#include "foundation/vdatetime.h"
#include "foundation/vstring.h"

class vPrmList;
class vProgressSink;
class vStatus;
class vsModule;

// Bits of the export requests' flags: the volume size of the package.
constexpr int32_t vsExportVolumes700M = 0x1; // volumes of at most 0x2BC00000 bytes
constexpr int32_t vsExportVolumesDisk = 0x2; // volumes of at most 1,457,664 bytes
constexpr uint32_t vsExportVolumeSize700M = 0x2BC00000;
constexpr uint32_t vsExportVolumeSizeDisk = 1457664;

// The volume size the flags ask for (neither bit: one volume of any size).
uint32_t vsExportVolumeSize(int32_t flags);
// Test seam: the size bit 2 asks for (0: 1,457,664 bytes), so that a small
// module makes a package of many volumes.
void vsSetExportDiskVolumeSize(uint32_t size);

// The output folder a request names in its text item `index`: a bare
// folder name inside the module base's box folder (the box folder itself
// for an empty name; one trailing separator is dropped). False, with
// erFileOpen and the name on status, for anything else: a missing item, a
// name with a NUL inside (its first part is not what was sent), a path.
// Nothing is made here.
bool vsExportFolder(const vPrmList* input, int32_t index, vString& folder, vStatus* status);

// Longest name of a backup folder (request 70) in the box folder, in bytes.
constexpr int32_t vsBackupNameMax = 64;

// A folder a module operation writes its files into (a backup, a module
// state file), created when missing, with a trailing separator. It must lie
// in the box folder or below it, or below the module's folder (but be none
// of the module's own folders, whose files the operation would overwrite or
// delete); a relative path is taken in the box folder, every step of the
// path must be a bare name (vIsBareName: no "..", backslash, drive colon or
// control character), and links are resolved before the check. False for
// any other, with no folder left made.
bool vsOperationFolder(vsModule* module, const char* requested, vString& folder);

// A module state file sent in by a workstation: the file-name part of the
// requested path (a bare name) in the box folder's "from" folder (created
// when missing), and its comparison report, the same path with the
// extension "cmp". False, with erFileOpen on status, for anything else.
bool vsIncomingStateFile(const char* requested, vString& statePath, vString& reportPath,
                         vStatus* status);

// The package's name without letter and extension: the first three
// characters of the module description file's name, then the month and the
// day of the date as two digits each ("law0103").
vString vsPackageStem(vsModule* module, const vDateTime& date);

// Deletes the volumes of packages of that stem in the folder, whatever their
// letter ("<stem>?.fst", "<stem>?.f##"); nothing else of the folder.
void vsRemoveOldVolumes(const vString& folder, const vString& stem);

// A text of a report: the printf pattern, written in UTF-8 in the source,
// in code page 1251, filled with the arguments (1251 texts); at most 2047
// bytes.
vString vsTextf(const char* utf8Pattern, ...) __attribute__((format(printf, 1, 2)));

// Talks to the sink of an export. Texts go to the sink when there is one.
// Without a sink a notice that offers to go on answers 1 and an error
// notice 0, so that an export nobody watches stops at its first error.
class vsExportReport {
 public:
  static constexpr int32_t textHeading = 28; // a run's heading, with a separator
  static constexpr int32_t textStage = 13;
  static constexpr int32_t textResult = 12;
  static constexpr int32_t askStop = 0x100; // an error notice with only "stop"
  static constexpr int32_t askGoOn = 0x102; // an error notice that offers to go on
  static constexpr int32_t notice = 2;      // a notice that offers to go on

  vsExportReport(vProgressSink* sink, vStatus* session) : sink(sink), session(session) {}

  void text(const char* cp1251, int32_t flags);
  // A message (null text: the session's error); the answer.
  int32_t message(const char* cp1251, int32_t flags);
  // When the session holds an error: asks with the flags; false (after the
  // failure text) when the answer is 0. True without an error.
  bool ask(int32_t flags);
  // The closing failure text "Отгрузка пополнения завершена с ошибками.".
  void failed();
  vProgressSink* getSink() const { return sink; }

 private:
  vProgressSink* sink;
  vStatus* session;
};
