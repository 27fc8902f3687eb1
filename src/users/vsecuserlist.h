// The user list: the users of a module base (its users' central file) or of a
// document server, sorted by login without regard to letter case, with the
// list's prefix for new users and the largest user number seen. Also the two
// exchange files an administrator moves users with: the users list file
// (INI text, extension "ulf") and the tab-separated text (extension "txt").
#pragma once

#include <cstdint>

#include "foundation/varray.h"
#include "foundation/vstring.h"
#include "foundation/vsync.h"
#include "users/vsecuser.h"

class vIniFile;
class vProgressSink;
class vStream;

constexpr uint32_t vUserListMagic = 0x4D415356;    // "VSAM"
constexpr uint32_t vUserListMagicOld = 0x4D415355; // "USAM": no attachments right yet

class vSecUserList : public vSortedArray {
 public:
  vSecUserList();
  ~vSecUserList() override;

  // Stream form (put/get, little-endian):
  //   offset 0  u32     magic "VSAM" ("USAM" also read: every rights word
  //                     gains the attachments right)
  //   offset 4  string  prefix (u32 length + bytes)
  //             u32     count
  //             count records (vsecuser.h), in login order
  // A record that fails to read fails the whole read with the list empty; a
  // second record of a login is dropped. Both wait at most 5000 ms for the
  // list's lock.
  bool get(vStream* stream) override;
  bool put(vStream* stream) override;

  int compare(const void* a, const void* b) override;
  const void* getKey(vStatus* item) override;

  vSecUser* user(int32_t i) { return static_cast<vSecUser*>(getItem(i)); }
  vSecUser* findByLogin(const char* login);
  vSecUser* findById(uint32_t id, const vSecUser* excluded);
  uint32_t maxId() const { return maxUserId; }
  void noteId(uint32_t id) {
    if (id > maxUserId) maxUserId = id;
  }
  const vString& prefix() const { return listPrefix; }
  void setPrefix(const char* text) { listPrefix = text; }

  // The users list file: one section per user, named by the login, with the
  // keys "fullName", "type", "ID", "system", "description", "decPassword"
  // (hex digest), "isSuper", "isExpired" ("True"/"False"), "Expires"
  // ("DD.MM.YYYY") and one key per rights word ("%d" module id = letters of
  // "RWXCA" granted). Restriction lists are not written.
  bool exportIni(vIniFile& ini, vProgressSink* sink = nullptr);
  // Adds or updates (by login, letter case ignored, digest included) a user
  // from every section; replace empties the list first.
  bool importIni(vIniFile& ini, bool replace, vProgressSink* sink = nullptr);
  // The tab-separated text: a header line, then per user the eleven fields
  // each ending with a blank, then per module id that any user has a word
  // for: the id and "R"/"W"/"X"/"C"/"A" or "-". Lines end with CR LF.
  bool exportText(const char* path, vProgressSink* sink = nullptr);
  bool importText(const char* path, bool replace, vProgressSink* sink = nullptr);

  vRWLock& lock() { return guard; }

  // The lock waits of get, put, export and import.
  static constexpr uint32_t lockWaitMs = 5000;

 private:
  // Inserts the user, or assigns it to the user of its login (and deletes it).
  void merge(vSecUser* incoming);
  void importLine(const vString& line);

  vRWLock guard;
  vString listPrefix;
  uint32_t maxUserId = 0;
};
