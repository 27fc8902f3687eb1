// Every data source of the workstation (the local module base, remote
// document servers, update sources on FTP servers and in folders), read from
// servers.ini at start-up and written back when a dialog changed the list.
// Also the two update-source kinds, which specialise vDataSource.
#pragma once

#include <cstdint>
#include <memory>

#include "connect/vdatasource.h"
#include "foundation/varray.h"
#include "foundation/vstring.h"

class vIniFile;
class vIniSection;
class vsLoginList;

// An update source on an FTP server: host, port, the folder on the server.
class vFTPSource : public vDataSource {
 public:
  vFTPSource(const char* host, const char* port, std::shared_ptr<vShellPort> shell = nullptr);
  bool writeModuleList() override { return true; }
  bool load(vIniFile& ini, const char* section) override;
  bool save(vIniFile& ini, const char* section) override;
  void applyModuleStates(vPrmList& list) override;
  bool sendRequest(uint32_t code, int32_t moduleId, vPrmList* list, vAnswerTarget* target,
                   int32_t progress) override;
  vClient* createClient(vAnswerTarget* target) override;
  void onIdle() override;
  const vString& getFolder() const { return folder; }
  void setFolder(const char* f) { folder.assign(f); }

 private:
  vString folder{"/"};
};

// An update source in a folder; its host is the folder.
class vFolderSource : public vDataSource {
 public:
  explicit vFolderSource(const char* folder, std::shared_ptr<vShellPort> shell = nullptr);
  bool writeModuleList() override { return true; }
  bool load(vIniFile& ini, const char* section) override;
  bool save(vIniFile& ini, const char* section) override;
  void applyModuleStates(vPrmList& list) override;
  bool sendRequest(uint32_t code, int32_t moduleId, vPrmList* list, vAnswerTarget* target,
                   int32_t progress) override;
  vClient* createClient(vAnswerTarget* target) override;
  void onIdle() override;
};

// servers.ini, an INI text (written mode 0600, through a temporary file):
//
// [Server%d], numbered from 0 without gaps, at most Server0..Server254:
//   key       type     default  kinds    meaning
//   Type      integer  0        all      1 local base, 2 server, 3 FTP, 4 folder
//   Host      text     empty    all      "localbase", host, or the folder; empty ends the list
//   Port      text     empty    all      TCP port; the base file of the local base
//   path      text     empty    3        folder on the FTP server
//   Name      text     current  all      display name
//   LN        text     empty    1,2,3    login
//   SavePass  integer  0        1,2,3    1: the password is kept in LP
//   LP        binary   none     1,2,3    saved password (vsavedpassword.h), only with SavePass 1
//   CA        integer  0        1,2      keep an answer cache
//   OL        integer  1        1,2      on line
//   PA        integer  0        1,2,3    use the proxy
//   PHost     text     empty    1,2,3    proxy host
//   PPort     text     empty    1,2,3    proxy port
//   PxL       text     empty    1,2,3    proxy login
//   PxP       binary   none     1,2,3    proxy password, only when PxL is not empty
// [Server%dModule%d] (kinds 1 and 2, one per module of the source):
//   HotKey, HotKeyFind  integer 0     hot keys (low byte virtual key, second byte modifiers)
//   Active              boolean True  the module is in the active-module list
// [MarcersPaths] Path%d: the bookmark store's root folders, written by the store
// (the list's port, saveMarcerPaths) when it is there, else kept as read.
class vDataSourceList : public vSortedArray {
 public:
  // Reads the file (the user's work folder first, else the program's
  // folder), adds the local module base when no source of type 1 or 2 is
  // there (and saves), and starts the sources. Every source it makes asks
  // the program through shell (null: the stand-ins).
  explicit vDataSourceList(const char* fileName, std::shared_ptr<vShellPort> shell = nullptr);
  ~vDataSourceList() override;

  int compare(const void* a, const void* b) override;

  vDataSource* source(int32_t i) { return static_cast<vDataSource*>(getItem(i)); }
  // Writes the file into the user's work folder.
  bool save();
  vDataSource* findLocalBase();
  void refreshAll(bool notify);
  void startAll();
  void stopAll();
  void registerHotKeys(bool on);
  vInfoModule* findModuleByHotKey(int32_t id);
  void markChanged(int32_t moduleId);
  void idleAll();
  const vString& getPath() const { return path; }
  // What the list's sources ask of the program; a source made for the list
  // (by a dialog) is given it too.
  const std::shared_ptr<vShellPort>& shellShared() const { return shellPort; }

  // At most this many [Server%d] sections are read.
  static constexpr int32_t maxSources = 255;

 private:
  std::shared_ptr<vShellPort> shellPort;
  vString path;
  std::unique_ptr<vIniSection> marcerPaths;
  std::unique_ptr<vsLoginList> ownLogins;
};
