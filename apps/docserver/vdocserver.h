// The document server: answers workstations over TCP with the request
// protocol of the socket client (protocol/vsframe.h), raw or as HTTP/1.0 POST
// bodies (a client behind an HTTP proxy). One service session (vDataSocket)
// per connection, each served on its own thread; every request code goes
// through the request dispatcher, except the server's own: 44 and 45 (the
// users file, for a super user), 59 (stop), 60 (connected users) and 71 to
// 74 (file exchange with the box folder).
//
// The file exchange reaches only the box folder, a folder of its own: files
// are sent from its outgoing folder "to" and received into its incoming
// folder "from" (through "from/temp" until complete), by bare names, for a
// user with the administration right on the frame's module (or a super user).
//
// Every frame is outside input: lengths are bounded, a bad frame closes its
// connection only (with a log line), a silent client times out.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "foundation/vserversockstream.h"
#include "foundation/vstring.h"
#include "users/vsecuserlist.h"

class vDocConnection;

struct vDocServerOptions {
  int32_t port = 5005;
  uint32_t address = 0;            // network order; 0: every address
  uint32_t idleTimeoutMs = 300000; // a connection waiting for its next request
  // One read or write inside a frame; also the time a whole frame has to
  // arrive, renewed for each 64 KiB received (a client that drips its bytes
  // is cut).
  uint32_t ioTimeoutMs = 30000;
  uint32_t stopDeadlineMs = 10000;
  // One machine per login: a second machine's login is refused (10199).
  bool oneMachinePerLogin = false;
  // The users file (vSecUserList stream form).
  vString usersFile;
  // The box folder of the file exchange (empty: the module base's).
  vString boxFolder;
  // Most connections open at once, and from one address (loopback too).
  // Beyond an address's limit a new connection is closed at once. At the
  // whole limit a connection not logged in whose frame is still arriving
  // makes room (one of an address holding more than the newcomer's, or one
  // whose frame is stale); when there is none, the new connection is
  // closed at once. Logged-in sessions are never cut.
  int32_t maxConnections = 300;
  int32_t maxPerAddress = 50;
  // The module base could not be opened for writing: requests that write
  // are refused (erFileWrite).
  bool readOnly = false;
  // Largest HTTP body and request list accepted.
  uint32_t maxBody = 0x7FFFFFFF;
};

class vDocServer : public vServerSockStream {
 public:
  explicit vDocServer(const vDocServerOptions& options);
  ~vDocServer() override;

  // Reads the users file; false (with the reason logged and kept) when it
  // cannot be read: a missing file is an empty list, a damaged one refused.
  bool loadUsers();
  // Reads the users file again after request 44 replaced it.
  bool reloadUsers();
  // Listens and accepts; false when the port cannot be bound.
  bool start() override;
  // Sets up on the calling thread what serving a connection sets up on its
  // thread the first time (the crash trace, the answers' codec): run by
  // threads made ahead for connections.
  static void prepareThread();
  // Stops accepting; connections finish their request or are cut at the
  // deadline. Never from a connection's thread (they wait for it); the
  // first call does the work.
  void stop();
  // Any thread (request 59, a signal's watcher): marks the server stopping
  // (connections end after their request) and calls the stop hook once.
  void requestStop();
  bool stopRequested() const { return stopping.load(); }
  // Called (once) when the server is asked to stop.
  void setStopHook(std::function<void()> hook) { stopHook = std::move(hook); }

  vClientSockStream* accept() override;

  const vDocServerOptions& options() const { return opts; }
  vSecUserList& users() { return userList; }
  const vString& boxFolder() const { return box; }

  // The login check: the user of the login whose password the credential
  // text carries, not expired, and (when the server says so) not logged in
  // from another machine. 0 and a copy of the user, or the refusal's code.
  uint32_t checkLogin(const vString& login, const vString& credential, uint32_t workstation,
                      vDocConnection* asking, std::unique_ptr<vSecUser>& user);
  // The groups of request 60, one per logged-in connection.
  void connectedUsers(vPrmList& out);
  // Number of open connections.
  int32_t connectionCount() { return getCount(); }
  // Whether the box folder is usable for the file exchange.
  bool boxReady() const { return boxOk; }
  // Why the box folder was refused (empty when it was not): a folder that
  // holds other files than a box's, or whose exchange folders are links or
  // files. The program does not start on such a box.
  const std::string& boxRefused() const { return boxRefusal; }

 private:
  vDocServerOptions opts;
  vSecUserList userList;
  // Takes the box folder: made (0700) when missing, refused (boxRefusal)
  // when it is no box; its exchange folders made (0700) when missing.
  // False when the file exchange cannot use it.
  bool openBox();

  vString box;
  bool boxOk = false;
  std::string boxRefusal;
  // Makes room for one more connection from the address at the limits
  // (see vDocServerOptions::maxConnections); false when the newcomer is to
  // be refused. On the accepting thread.
  // perAddress: the limit met was the address's (else the total's).
  bool makeRoom(uint32_t address, bool& perAddress);
  // One log line per second at most for refusals and cuts at the limits,
  // with the counts since the last line.
  void noteAtLimit(uint32_t address, bool perAddress, bool refused);

  uint32_t refusedSinceLog = 0;
  uint32_t cutSinceLog = 0;
  uint32_t lastRefusalLog = 0;
  std::atomic<bool> stopping{false};
  std::atomic<bool> stopped{false};
  std::function<void()> stopHook;
  std::mutex hookMutex;
  // Credentials already checked against a digest: login -> SHA-256 of the
  // credential text and the digest, so that a proxy's request without
  // keep-alive does not pay for the slow digest each time.
  // Logins of one user arriving together wait for the first one's digest
  // check instead of each doing it.
  std::mutex verifiedMutex;
  std::condition_variable verifiedChanged;
  std::map<std::string, std::string> verified;
  std::set<std::string> checking;
};
