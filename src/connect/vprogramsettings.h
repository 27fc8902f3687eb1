// The workstation's program settings: program.ini beside the program.
//
// It fixes the program's title, the defaults offered for new servers, the
// folders of the built-in database service and the texts for modules that are
// not available. One instance lives from the start of the connection objects
// to their end; making it makes the service's module base object, and
// deleting it deletes that object.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/vinifile.h"
#include "foundation/vstatus.h"
#include "foundation/vstring.h"

// program.ini, read once at construction (code page 866 or 1251):
//
//   section    key                    default
//   Program    Title                  empty -> the product name
//   Program    enableAdditionalRights True
//   Program    enableDocOpening       True
//   Program    LogoButton             empty (the maker's site is a setting)
//   Program    Region                 empty
//   Program    DefaultServerName      empty (a setting)
//   Program    DefaultServerPort      "5005"
//   Program    defaultFTPServerName   empty (a setting)
//   Program    defaultFTPServerPort   "21"
//   Program    defaultFTPServerPath   "/to"
//   Program    WorkPath               empty: the user's work folder (shell)
//   DBServer   TempPath               empty; else the process's temporary folder
//   DBServer   EnginePath             empty -> dbsSetEnginePath
//   DBServer   CommonPath             EnginePath -> dbsSetCommonPath
//   DBServer   BoxPath                empty, against the program folder -> dbsSetBoxPath
//   DBServer   ActivityPath           empty: the module base's folder -> dbsSetActivityPath
//   DBServer   OrphoPath              the resolved BoxPath
//   Modules    ModuleAbsent           "Модуль '%s' не найден." (one %s)
//   Modules    Module%d               "Неизвестен"
//   Modules    Module%dSort           none: 0x7FFFFFFF
//   UpdateSources FtpScanDepth        16: levels of folders an FTP update
//                                     source's status-file scan enters
//   UpdateSources FtpScanEntries      10000: listed entries it reads in all
// (a value of 0 or below takes the default: the scan is always bounded)
class vProgramSettings : public vStatus {
 public:
  // The connection objects pass "program.ini"; a name without extension gets
  // ".ini" and a relative one is taken from the program's folder. A missing
  // file reads as empty.
  explicit vProgramSettings(const char* fileName);
  ~vProgramSettings() override;

  // The text for a module that no data source has.
  void moduleAbsentText(vString& out, int32_t moduleId);
  // The module's sort number: "Module%dSort", or 0x7FFFFFFF when the section
  // or the key is missing or the number is 0.
  int32_t readModuleSort(int32_t moduleId);

  const vString& getTitle() const { return title; }
  bool getAdditionalRights() const { return additionalRights; }
  bool getDocOpening() const { return docOpening; }
  const vString& getLogoAddress() const { return logoAddress; }
  const vString& getRegion() const { return region; }
  const vString& getDefaultServerName() const { return defaultServerName; }
  const vString& getDefaultServerPort() const { return defaultServerPort; }
  const vString& getDefaultFtpServerName() const { return defaultFtpName; }
  const vString& getDefaultFtpServerPort() const { return defaultFtpPort; }
  const vString& getDefaultFtpServerPath() const { return defaultFtpPath; }
  const vString& getTempPath() const { return tempPath; }
  const vString& getOrphoPath() const { return orphoPath; }
  const vString& getWorkPath() const { return workPath; }
  uint32_t getFtpScanDepth() const { return ftpScanDepth; }
  uint32_t getFtpScanEntries() const { return ftpScanEntries; }
  const vString& getFileName() const { return fileName; }

  // The instance in charge (the last one made and not yet deleted), or null.
  static vProgramSettings* global();

 private:
  vString fileName;
  vString title;
  bool additionalRights = true;
  bool docOpening = true;
  vString logoAddress;
  vString region;
  vString defaultServerName;
  vString defaultServerPort;
  vString defaultFtpName;
  vString defaultFtpPort;
  vString defaultFtpPath;
  vString tempPath;
  vString orphoPath;
  vString workPath;
  uint32_t ftpScanDepth = 0;
  uint32_t ftpScanEntries = 0;
  std::unique_ptr<vIniFile> modules; // a copy of [Modules], or none
  vProgramSettings* previous = nullptr;
};
