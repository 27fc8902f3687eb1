// The FTP client of the system.
//
// vFtpProtocol lists folders of an FTP server, downloads update packages and
// uploads files, resuming interrupted transfers. It is a vFileSystem, so the
// directory enumerators walk FTP folders through it (its listing side lives
// in vftplisting.h). The control connection is a vHttpTunnelStream without a
// proxy; data connections are passive by default and active (PORT, with a
// listening stream) as the fallback. An FTP proxy that takes the real user and
// host inside the login texts is supported. Every command and reply line goes
// to the log through logLine, which derived clients may replace.
//
// Names and paths reach the server inside command lines, so a control
// character in one (above all CR LF) would end the command and start
// another of the sender's choosing. Every operation that takes a name
// refuses such a name before it sends anything (erFtpReply, the name shown
// with its control characters written out), and sendCommand refuses any
// command line holding one, so no command of this class can carry them.
#pragma once

#include <cstdint>

#include "foundation/vdirenum.h"
#include "foundation/vftplisting.h"
#include "foundation/vhttptunnelstream.h"
#include "foundation/vstring.h"

class vProgressSink;
class vSockStream;
class vStream;

class vFtpProtocol : public vFileSystem {
 public:
  // Option word bits (0xD0002 at construction).
  enum : uint32_t {
    optPassive = 0x10000, // passive data connections; clear: active (PORT)
    optRest = 0x20000,    // the server accepts REST (found at each login)
    optSize = 0x40000,    // ask sizes with SIZE; cleared when the server does not know it
    optMdtm = 0x80000,    // ask modification times with MDTM; likewise
    optDefault = 0xD0002,
  };
  // Limits on what a server may send.
  static constexpr uint32_t maxReplyLine = 8190;
  static constexpr uint32_t maxReplyLines = 1000;
  static constexpr uint32_t maxListingBytes = 0x4000000;

  // With a proxy host the control connection goes to the proxy and the login
  // texts name the real server: "proxyUser:user@host:port" (or
  // "user@host:port") and "proxyPassword:password" (or the password).
  vFtpProtocol(const char* host, int32_t port, const char* user, const char* password,
               const char* folder, const char* proxyHost = nullptr, int32_t proxyPort = 0,
               const char* proxyUser = nullptr, const char* proxyPassword = nullptr);
  // Deletes the control connection without QUIT.
  ~vFtpProtocol() override;

  // ---- the file system ----
  vFindHandle openFind(const char* folder) override { return list(folder); }
  void closeFind(vFindHandle& handle) override;
  bool findNext(vFindHandle handle, vDirEntry& entry) override;
  // Listed names: only bare names (no '/' or '\\', not "." or "..", no
  // control character) are folders a walk may enter.
  bool isChildName(const char* name) const override;
  bool fillEntry(const char* folder, vFindHandle handle, vDirEntry& entry) override {
    return fileInfo(folder, static_cast<vFtpListing*>(handle), entry);
  }
  // The current remote folder with a trailing '/'.
  vString getCurrentFolder() override;
  // Keeps a live connection (NOOP), else connects and logs in.
  bool connect() override;
  void disconnect(bool send) override { quit(send); }
  bool changeFolder(const char* path) override;
  // Uploads with resumption; see the .cpp.
  bool putFile(const char* name, vStream* source, vProgressSink* sink) override;

  // ---- listing ----
  // LIST of path over a data connection, parsed; null when refused.
  vFtpListing* list(const char* path);
  // Asks SIZE and MDTM for an accepted file entry (only while the server
  // knows the commands).
  bool fileInfo(const char* folder, vFtpListing* listing, vDirEntry& entry);

  // ---- dialogue ----
  // Whether text can travel inside one command line: no control character
  // (0x00-0x1F, 0x7F). Bytes from 0x80 on are letters of the code page.
  static bool isSafeText(const char* text);
  // Sends one command line; a line holding a control character is refused
  // (nothing is sent) as refuseName does.
  bool sendCommand(const char* text);
  bool readReply();
  bool readReplyLine();
  // Writes one dialogue line to the log (level 3); kind 0 command, 1 reply.
  virtual void logLine(const char* text, int32_t kind);
  // QUIT (when send) and its reply, then the control connection is dropped.
  void quit(bool send = true);

  int32_t getReplyCode() const { return getValue(); }
  const vString& getReply() const { return m_reply; }
  bool isReplyOk() const { return getValue() >= 1 && getValue() <= 399; }
  bool isReplyFailed() const { return !isReplyOk(); }
  bool isReply1xx() const { return getValue() / 100 == 1; }
  bool isReply2xx() const { return getValue() / 100 == 2; }
  bool isReply3xx() const { return getValue() / 100 == 3; }

  // ---- data connections and transfers ----
  // A passive connection (vHttpTunnelStream) or an active listening stream
  // (vServerSockStream); null on failure. With allowSwitch a refusal of one
  // mode tries the other once.
  vSockStream* openDataConnection(bool allowSwitch);
  // count < 0: to the end of the data.
  bool download(vSockStream* data, vStream* target, int32_t count, vProgressSink* sink);
  bool upload(vSockStream* data, vStream* source, int32_t count, vProgressSink* sink);
  // RETR of name from offset (REST only for an offset above 0) into target.
  // A server that refuses REST gets a plain RETR of the whole file when the
  // target can go back to where the file starts (it is then truncated
  // there); otherwise the refusal fails with erFtpRead.
  bool retrieve(const char* name, vStream* target, int32_t offset, int32_t count,
                vProgressSink* sink);
  // Sends source from offset: offset 0 deletes the remote file and appends
  // all, a positive offset appends the rest, a negative one (remote size
  // unknown) stores the whole source with STOR.
  bool append(const char* name, vStream* source, int32_t offset, vProgressSink* sink);
  // Downloads name into target, resuming after a local part whose last 128
  // bytes match the server's; known size <= 0: asked with SIZE.
  bool getFile(const char* name, vStream* target, vProgressSink* sink, bool announce,
               int32_t knownSize);
  bool getEntry(const vDirEntry* entry, vStream* target, vProgressSink* sink, bool announce);

  void setOption(uint32_t bits, bool on);
  // Time-out of every wait on the server, in milliseconds: the control
  // connection (greeting and replies) and the data connections of later
  // transfers, including the wait for the server's connection in active
  // mode. -1 (the default) waits without limit; accepted data connections
  // then keep their own 120000 ms. Takes effect at the next connect for the
  // control connection.
  void setTimeout(int32_t ms) { m_timeout = ms; }
  int32_t getTimeout() const { return m_timeout; }
  bool isConnected() const { return m_control != nullptr; }
  vHttpTunnelStream* getControl() const { return m_control; }

 protected:
  // Sets erFtpReply for a name that must not go into the dialogue and logs
  // it; the text shows the name with its control characters written out as
  // the characters \r, \n, \t or \xNN. Returns false.
  bool refuseName(const char* name);
  // True when name is safe; else refuses it.
  bool checkName(const char* name) { return isSafeText(name) || refuseName(name); }
  // The name made a full '/' path against the current folder.
  vString fullPath(const char* name) const;
  // SIZE of path: the number, or -1 when unknown.
  int32_t askSize(const char* path);
  // After ABOR: the replies to the aborted command and to ABOR, whatever
  // their number, then in step with the server again.
  void finishAbort();
  // finishAbort after a transfer ended early: a stop by the user remains the
  // transfer's error.
  void abortTransfer();
  // Whether the 128 bytes of local before `end` equal the remote file's
  // bytes [end-128, end). `remoteToEnd` reads the remote part to its end
  // (a count of 128 otherwise). A refusal leaves false and no error.
  bool tailMatches(const char* path, vStream* local, int32_t end, bool remoteToEnd);
  // The stream a transfer runs on: a passive data stream as it is; on an
  // active listening stream the server's connection, accepted only from the
  // control connection's peer (into `accepted`, which the caller deletes).
  // A server that cannot connect says so on the control connection instead
  // (a 425 after its 150): that reply ends the wait, null is returned and
  // `replied` is set, the reply being the transfer's completion reply (a
  // success reply there sets erFtpData: no data connection carried it).
  vSockStream* acceptData(vSockStream* data, vSockStream*& accepted, bool& replied);
  void dropControl();

  vString m_current;
  vHttpTunnelStream* m_control = nullptr;
  vString m_reply;
  vString m_user;
  vString m_password;
  vString m_connectHost;
  int32_t m_connectPort = 0;
  int32_t m_timeout = -1;
};
