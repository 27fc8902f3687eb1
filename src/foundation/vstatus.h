// The status object, the status codes and the library's heap entry points.
//
// Nearly every class of the system derives from vStatus, so each object carries
// its own last error: operations set a code on themselves and return false.
// Status objects are also the payload of notifications (progress, answer items).
#pragma once

#include <cstddef>
#include <cstdint>

class vStream;
class vString;

// Layout of a status code: bits 31-24 facility, 23-16 severity, 15-0 the id of
// the message in the message table. Facility 0 means "not an error": such codes
// name notifications and have no message.
enum ErrorCode : uint32_t {
  // Facility 1: input, output and network.
  erArchive = 0x01052710,
  erDearchive = 0x01052711,
  erEncode = 0x01052712,
  erFileRead = 0x010F2714,
  erEndOfFile = 0x010A2715,
  erFileWrite = 0x01142716,
  erSeek = 0x01192717,
  erFileClose = 0x011E2718,
  erFileOpen = 0x011E2719,
  erNetReceive = 0x010A271A,
  erNetSend = 0x0114271B,
  erProxy = 0x0114271C,
  erServerNoAnswer = 0x011E271D,
  erHostNotFound = 0x011E271E,
  erServerBind = 0x011E271F,
  erServerListen = 0x011E2720,
  erServerAccept = 0x011E2721,
  erProtocol = 0x01282723,
  erTcpInit = 0x01282724,
  erClientStatus = 0x01052AF8,
  // Facility 1, severity 50: answers to a login. 0x013227D7..0x013227E0 are
  // refused logins; erClientVersion lies just outside that range.
  erLoginInUse = 0x013227D7,
  erHostNotFoundConn = 0x013227D9,
  erTimeout = 0x013227DA,
  erUserNotRegistered = 0x013227DB,
  erNotAdministrator = 0x013227DC,
  erBadLogin = 0x013227DD,
  erBadNameOrPassword = 0x013227DE,
  erAccessExpired = 0x013227DF,
  erTransferProtocol = 0x013227E0,
  erClientVersion = 0x013227E1,
  // Facilities 2 to 5.
  erArrayIndex = 0x020A2725,
  erThreadStart = 0x030A2722,
  erInsufMemory = 0x030A2726,
  erUserBreak = 0x040A2727,
  erHttpMessage = 0x050A2728,
  // Facility 10: document archive (text: the archive's name).
  erArcHeader = 0x0A192775,
  erArcHeaderWrite = 0x0A052776,
  erArcVolumeOpen = 0x0A142777,
  erArcVolumeHeader = 0x0A0F2778,
  erArcVolumeHeaderWrite = 0x0A052779,
  erArcDocNotFound = 0x0A0A277A,
  erArcDocHeader = 0x0A0A277B,
  erArcDocHeaderWrite = 0x0A05277C,
  erArcDocTooBig = 0x0A0A277D,
  erArcTimeout = 0x0A1E277E,
  // Facility 12: word index files (text: the file name).
  erIndexFile = 0x0C052904,
  erIndexFile2 = 0x0C052905,
  erIndexUpdateFile = 0x0C052906,
  erIndexRename = 0x0C052907,
  // Facility 13: database service.
  erDbError = 0x0D28C351,
  erServe = 0x0D1EC353,
  erModuleDatabase = 0x0D46C356,
  erDocumentLocked = 0x0D1EC357,
  erModuleDatabase2 = 0x0D46C358,
  // Refusals and failures of the request dispatcher (text: the request name).
  erNoRight = 0x0D1EC359,
  erBadRequest = 0x0D1EC35B,
  erBaseLockTimeout = 0x0D1EC35C,
  erInProcessOnly = 0x0D1EC35D,
  // Facility 15: pictures.
  erPictureData = 0x0F284A3B,
  erColorConversion = 0x0F284A3C,
  erPicture = 0x0F284A3D,
  // Facility 20: document loading and update packages.
  erDocLoad = 0x1405283C,
  erCardFieldValue = 0x1405283D,
  erDocStructure = 0x1405283F,
  erLoadLine = 0x14052843,
  erGalleryPicture = 0x14052844,
  erPackVolume = 0x14053A98,
  erPackFile = 0x14053A99,
  // Facility 21: FTP client (text: the server's reply or the path).
  erFtpReply = 0x1505EE48,
  erFtpPath = 0x1505EE49,
  erFtpLogin = 0x1505EE4A,
  erFtpData = 0x1505EE4B,
  erFtpRead = 0x1505EE4C,
  erFtpTransfer = 0x1505EE4D,
};

inline constexpr uint32_t vStatusFacility(uint32_t code) {
  return code >> 24;
}
inline constexpr uint32_t vStatusSeverity(uint32_t code) {
  return (code >> 16) & 0xFF;
}
inline constexpr uint32_t vStatusMessageId(uint32_t code) {
  return code & 0xFFFF;
}

// The status object. Owns its text (code page 1251); copies are deep.
//
// Serialised form (put/get, little-endian):
//   offset 0  u32  code
//   offset 4  i32  value
//   offset 8  u32  L, length of the text without terminator (0: no text)
//   offset 12 L    the characters, no terminator
class vStatus {
 public:
  vStatus(uint32_t code = 0, const char* text = nullptr, int32_t value = 0);
  vStatus(const vStatus& other);
  vStatus& operator=(const vStatus& other);
  virtual ~vStatus();

  // The message of the code filled with text and value; empty for code 0 and
  // for codes of facility 0. With clear set the error is cleared afterwards.
  virtual const char* getErrorText(vString& out, bool clear = false);
  virtual bool get(vStream* stream);
  virtual bool put(vStream* stream);

  bool isError() const { return m_code != 0; }
  bool isEndOfFile() const { return m_code == erEndOfFile; }
  uint32_t getCode() const { return m_code; }
  int32_t getValue() const { return m_value; }
  const char* getText() const { return m_text; }

  // Stores all three fields unconditionally and returns the previous code.
  // A non-zero code is handed to the status logger at level 5.
  uint32_t setError(uint32_t code, const char* text = nullptr, int32_t value = 0);
  void clearError() { setError(0, nullptr, 0); }
  // Takes other's error when this status has none, and clears other.
  // True when this status has no error afterwards.
  bool copyError(vStatus& other);

  // The guarded step of the library. With F/S the facility and severity of
  // code and F0/S0 those of the current code:
  //   cond false                -> record the error unless F0==F && S0>S; false
  //   cond true,  F0 != F       -> true
  //   cond true,  F0==F, S0<S   -> clear the current error; true
  //   cond true,  F0==F, S0>=S  -> false (an error of this kind still stands)
  bool check(bool condition, uint32_t code, const char* text = nullptr, int32_t value = 0);

  // check() that also produces the internal report when the condition fails;
  // used through vCHECK, which passes the expression and its position.
  bool checkReport(bool condition, uint32_t code, const char* text, int32_t value,
                   const char* expression, const char* file, unsigned line);

 protected:
  uint32_t m_code;
  char* m_text;
  int32_t m_value;
};

// A guarded step with internal report: vCHECK(index<=count,erArrayIndex,NULL,index).
#define vCHECK(cond, code, text, value)                                                           \
  checkReport((cond), (code), (text), (value), "check(" #cond "," #code "," #text "," #value ")", \
              __FILE__, __LINE__)

// Internal checks never stop the program: a failed one produces the report
// "Assertion `<expr>` failed at <file>:<line>." for the debug sink and
// evaluates to false.
#define vASSERT(expr) ((expr) ? true : (vAssertReport(#expr, __FILE__, __LINE__), false))

void vAssertReport(const char* expression, const char* file, unsigned line);

// Where internal reports go. The default sink writes the line to stderr when the
// environment variable VLAW_DEBUG is set and drops it otherwise; the logger may
// install itself. Returns the previous sink. Safe from any thread.
using vAssertSink = void (*)(const char* report);
vAssertSink vSetAssertSink(vAssertSink sink);

// The logger that receives every status whose error is set (level 5). No logger
// is installed until the log unit installs one. Returns the previous hook.
using vStatusLogHook = void (*)(const vStatus& status, int level);
vStatusLogHook vSetStatusLogHook(vStatusLogHook hook);

// The message table: the 1251 text of a message id, or null when it has none.
const char* vMessageText(uint32_t id);

// Heap entry points: every library allocation goes through them.
void* vAlloc(size_t size);                // size 0 -> null
void vFree(void* block);                  // null ignored
void* vRealloc(void* block, size_t size); // size 0 frees -> null; failure keeps block
void* vZAlloc(void* opaque, unsigned count, unsigned size); // zlib: zero-filled
void vZFree(void* opaque, void* block);                     // zlib: free
char* vStrDup(const char* text);                            // null -> allocated empty text
