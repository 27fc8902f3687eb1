// Login sessions: the small files by which processes that open the same
// module folder (on a shared disk) see each other.
//
// Each process that opens a module writes a session file into the folder's
// subfolder "LOGIN" naming the computer, the user account and the user of the
// system; it refreshes the file's modification time (its heartbeat) and
// deletes the files of others that have not been refreshed within the
// heartbeat window (60 seconds). A process that needs the folder for itself
// takes an exclusive session, whose file "admin.adm" bars every other process.
#pragma once

#include <cstdint>

#include "foundation/varray.h"
#include "foundation/vstatus.h"
#include "foundation/vstring.h"

// Session file ("LOGIN/%X.usr" for a user session, "LOGIN/admin.adm" for an
// exclusive one): three text lines, each ended by CR LF:
//   computer name
//   user account name
//   owner name (the user of the system)
// Nothing else; the file's modification time is its heartbeat.
class vsLoginSession : public vStatus {
 public:
  enum Kind : int32_t { kindExclusive = 0, kindUser = 1, kindNoFile = 2 };

  // Creates the session's file (unless the kind is kindNoFile) in the
  // folder's "LOGIN" subfolder, which is made when missing. A file that cannot
  // be created or written leaves its error on the session.
  vsLoginSession(const char* folder, const char* computer, const char* user, const char* owner,
                 int32_t kind);
  // Deletes the session's file.
  ~vsLoginSession() override;

  // Renews the file's modification time; 1 when it could (always for kind 2).
  int32_t touch();
  // Renews the own file and deletes the other files of the "LOGIN" subfolder
  // whose heartbeat is older than the window; 0 when the own file is gone or
  // cannot be renewed.
  int32_t sweep();

  int32_t getKind() const { return kind; }
  // The folder as given (without trailing separator), its upper-cased form
  // (the key in the list), and the full path of the session's file.
  const vString& getFolder() const { return folder; }
  const vString& getKeyFolder() const { return keyFolder; }
  const vString& getPath() const { return path; }

 private:
  void makeFileName();

  vString folder;
  vString keyFolder;
  vString path;
  int32_t kind;
};

// The sessions of this process, sorted by folder (upper-cased). One
// process-wide instance is made by the workstation's data sources.
class vsLoginList : public vSortedArray {
 public:
  // Names: the host name (gethostname) and the login name of the effective
  // user; the owner "DEMO".
  vsLoginList();
  ~vsLoginList() override;

  int compare(const void* a, const void* b) override;
  const void* getKey(vStatus* item) override;

  // Deletes every session and sets the owner name; empty means "DEMO".
  void setOwner(const char* name);
  // Deletes every session (each deletes its file).
  void clear();
  vsLoginSession* findSession(const char* folder);
  int32_t removeSession(const char* folder);
  // 1 when no other computer, and no live process of this computer, holds the
  // folder with an "admin.adm" (see vslogin.cpp).
  int32_t canWrite(const char* folder);
  // 1 when no user session of another process is live on the folder.
  int32_t isAlone(const char* folder);
  // The process's session for the folder (made when missing and writable), or
  // null when the folder is held by another's exclusive session or the file
  // cannot be written.
  vsLoginSession* getSession(const char* folder, bool refresh, bool noFileKind);
  // An exclusive session, or null when refused, when the folder is held, or
  // while another process has a live user session on it.
  vsLoginSession* getExclusiveSession(const char* folder, bool refresh, bool refuse);
  vsLoginSession* createSession(const char* folder, int32_t kind);
  // The three lines of the folder's "admin.adm" (unchanged when unreadable).
  void readAdminFile(const char* folder, vString& line1, vString& line2, vString& line3);
  // One string per session file of the folder: "1\n" for "admin.adm", else
  // "0\n", then each line of the file followed by "\n". The caller owns it.
  vArrayOf<vString>* listSessions(const char* folder, bool includeOwn);

  const vString& getOwner() const { return owner; }
  const vString& getComputer() const { return computer; }
  const vString& getUser() const { return user; }
  vsLoginSession* session(int32_t index) { return static_cast<vsLoginSession*>(getItem(index)); }

  // The process-wide list (the first one made), or null.
  static vsLoginList* global();

  // The heartbeat window in seconds (60); tests shorten it.
  static int32_t staleSeconds();
  static void setStaleSeconds(int32_t seconds);

 private:
  vString owner;
  vString computer;
  vString user;
};

// Host and user names as the session files and edit-lock companions name them.
vString vsComputerName();
vString vsUserName();
