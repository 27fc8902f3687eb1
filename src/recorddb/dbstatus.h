// Status codes, database addresses and the error handler of the record
// database engine.
//
// Every engine call returns an integer status and also keeps it in d_status:
// 0 success, a positive value a normal outcome that is not success (end of a
// set, key not found ...), a negative value an error that has already passed
// the error handler once. The handler formats "prefix: code text" in code page
// 1251 and hands it to the program's reporter (a settable hook, so that the
// engine stays below the request service that owns the real reporter).
#pragma once

#include <cstdint>
#include <string>

// A record's database address: file number within its database in the top
// 8 bits, slot number (from 1) in the low 24 bits; 0 means no record. Two
// addresses order as unsigned 32-bit values (file first, then slot).
using DbAddr = uint32_t;

inline constexpr int dbAddrFile(DbAddr a) {
  return int(a >> 24);
}
inline constexpr uint32_t dbAddrSlot(DbAddr a) {
  return a & 0xFFFFFFu;
}
inline constexpr DbAddr dbMakeAddr(int file, uint32_t slot) {
  return (DbAddr(file) << 24) | (slot & 0xFFFFFFu);
}

// Numbering, relative to the database named by a call.
inline constexpr int RECMARK = 10000; // record type = 10000 + record index
inline constexpr int SETMARK = 20000; // set = 20000 + set index
inline constexpr int FLDMARK = 1000;  // field = 1000 * record index + field index
inline constexpr int KEYMARK = 30000; // lock id of a key field

// Database numbers with a meaning of their own.
inline constexpr int CURR_DB = -1; // the default database (-2 as well)
inline constexpr int NO_DB = -3;   // configuration calls: no database needed

// Positive statuses (no report).
enum : int {
  S_OKAY = 0,
  S_EOS = 1,       // end of a set, no member, record not a member
  S_NOTFOUND = 2,  // key not found, end of the keys
  S_DUPLICATE = 3, // duplicate unique key; an optional key is stored
  S_KEYSEQ = 4,    // no current key position
  S_UNAVAIL = 5,   // a lock is not available
  S_DELETED = 6,   // the record addressed is deleted
  S_LOCKED = 8,    // the record-lock bit is set
  S_UNLOCKED = 9,  // the record-lock bit is clear
};

// Errors used by name in the engine (the full table lives in dberror.cpp).
enum : int {
  S_DBOPEN = -1,
  S_INVSET = -2,
  S_INVREC = -3,
  S_INVDB = -4,
  S_INVFLD = -5,
  S_INVADDR = -6,
  S_NOCR = -7,
  S_NOCO = -8,
  S_NOCM = -9,
  S_KEYREQD = -10,
  S_BADTYPE = -11,
  S_HASMEM = -12,
  S_ISMEM = -13,
  S_ISOWNED = -14,
  S_ISCOMKEY = -15,
  S_NOTCON = -16,
  S_NOTKEY = -17,
  S_INVOWN = -18,
  S_INVMEM = -19,
  S_SETPAGES = -20,
  S_INCOMPAT = -21,
  S_DELSYS = -22,
  S_NOTFREE = -23,
  S_NOTLOCKED = -24,
  S_TRANSID = -25,
  S_TRACTIVE = -26,
  S_TRNOTACT = -27,
  S_TRLOCKS = -28,
  S_TRFREE = -29,
  S_TRCHANGES = -30,
  S_NOTRANS = -31,
  S_EXCLUSIVE = -32,
  S_STATIC = -33,
  S_USERID = -34,
  S_NAMELEN = -35,
  S_RENAME = -36,
  S_NOTOPTKEY = -37,
  S_BADFIELD = -38,
  S_COMKEY = -39,
  S_INVNUM = -40,
  S_TIMESTAMP = -41,
  S_BADUSERID = -42,
  S_NONETBIOS = -43,
  S_INVDBDPATH = -44,
  S_INVDBFPATH = -45,
  S_NOTYPE = -46,
  S_BADCTB = -47,
  S_DBCLOSE = -48,
  S_INVPTR = -49,
  S_INVID = -50,
  S_INVLMTYPE = -51,
  S_INVTASKID = -52,
  S_NOLOCKCOMM = -53,
  S_NOTIMPLEMENTED = -54,

  S_NOSPACE = -900,
  S_SYSERR = -901,
  S_FAULT = -902,
  S_NOWORK = -903,
  S_NOMEMORY = -904,
  S_NOFILE = -905,
  S_NOTAF = -906,
  S_TAFSYNC = -907,
  S_TAFLOCK = -908,
  S_RECLIMIT = -909,
  S_KEYERR = -910,
  S_USERLIMIT = -911,
  S_BADSEEK = -912,
  S_INVFILE = -913,
  S_BADREAD = -914,
  S_NETSYNC = -915,
  S_DEBUG = -916,
  S_NETERR = -917,
  S_RECOVERY = -918,
  S_BADWRITE = -919,
  S_NOLOCKMGR = -920,
  S_DUPUSERID = -921,
  S_LMBUSY = -922,
  S_DISCARDED = -923,
  S_SEMOPEN = -924,
  S_LMCERROR = -925,
  S_CLOSEERR = -937,
  S_READONLY = -939,
  S_EACCESS = -940,
  S_NOSHARE = -941,
  S_RECFAIL = -943,
  S_TAFMODE = -944,
  S_IOBLOCK = -945,
  S_FILEBUSY = -946,
};

// The global status of the last engine call.
extern int d_status;

// The status query: the global status, without any check.
int d_getstatus();

// Passes a code to the error handler and returns what it returns (the status
// stored: the code, or 0 for -916). Positive codes only set the status.
int d_reporterror(int code);

// A function that receives (code, text) instead of the engine's own report.
using DbErrorCallback = void (*)(int code, const char* text);

// Installs an error callback; none restores the engine's report. Status 0.
int d_seterrorcallback(DbErrorCallback callback);

// The prefix and the text (cut to 54 characters) of a negative code, in code
// page 1251. Codes outside the tables give an empty prefix and text.
void dbErrorText(int code, std::string& prefix, std::string& text);

// The program's error reporter: receives the formatted line "%s: %d %s".
// The request service installs dbsEngineError here; by default the engine
// keeps the last line, readable through dbLastEngineError().
using DbEngineErrorHook = int (*)(const char* line);
void dbSetEngineErrorHook(DbEngineErrorHook hook); // none: keep the text
const std::string& dbLastEngineError();
void dbClearLastEngineError();

// Reports -918 at the start of a recovery and then sets the status to 0.
int dbReportRecovery();
