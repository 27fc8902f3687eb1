// The listening TCP socket with its accepted clients.
//
// vServerSockStream binds and listens; its accepting thread takes each
// incoming connection as a vClientSockStream, runs it on the client's own
// worker, and sweeps away clients whose threads have ended, telling the
// listener of every step. The FTP client's active data connections use only
// the listening socket and accept their one connection without the thread.
#pragma once

#include <cstdint>

#include "foundation/varray.h"
#include "foundation/vsockstream.h"
#include "foundation/vstring.h"
#include "foundation/vsync.h"

class vIniFile;
class vServerSockStream;

// Notification codes of the listening stream and its clients (value: the
// serial of the client, or of the listening stream for 0x1003).
constexpr uint32_t vNoteClientAccepted = 0x1000;
constexpr uint32_t vNoteClientRemoved = 0x1001;
constexpr uint32_t vNoteClientDeleted = 0x1002;
constexpr uint32_t vNoteServerStopped = 0x1003;
constexpr uint32_t vNoteBeginRequest = 0x1004;
constexpr uint32_t vNoteEndRequest = 0x1005;

// The process's tick count in milliseconds (wraps after 49.7 days).
uint32_t vTickCount();

// One accepted connection (or a client without server).
class vClientSockStream : public vSockStream {
 public:
  // A client without server.
  vClientSockStream(const vSockWindow& window, uint32_t bufferSize);
  // Accepts the next connection of server; erServerAccept on failure.
  explicit vClientSockStream(vServerSockStream* server);
  ~vClientSockStream() override;

  // Closes the connection; the next sweep removes the client.
  virtual void disconnect();
  // The server's client inactivity time-out, 0 without server.
  virtual uint32_t getInactivityTimeout();
  // Runs the client procedure on the worker.
  virtual bool startServing();
  virtual bool beginRequest();
  virtual bool endRequest();
  // Serves one request; true here.
  virtual bool serveRequest() { return true; }
  // Called once before the first request; true here.
  virtual bool onOpen() { return true; }

  bool isOpen() const { return m_socket.load() >= 0; }
  void touch();
  uint32_t getIdleMs() const;
  uint32_t getLastActivity() const { return m_lastActivity; }
  // Time since the last activity as "%H:%M:%S".
  vString idleText() const;
  // Time left until the inactivity time-out as "%H:%M:%S" when under an
  // hour, else "00:00:00".
  vString remainingText();

 protected:
  vServerSockStream* m_server = nullptr;
  std::atomic<uint32_t> m_lastActivity{0};
  uint32_t m_connectedAt = 0;

 private:
  static void clientProc(vSockStream* stream);
};

class vServerSockStream : public vSockStream {
 public:
  // Settings from section "Common" of the settings file; a 4096-byte buffer.
  vServerSockStream(vIniFile* settings, const vSockWindow& window);
  // port 0 asks the system for a free port; address (network byte order)
  // 0 binds to all addresses.
  vServerSockStream(int32_t port, uint32_t address, const vSockWindow& window,
                    uint32_t inactivityTimeout, uint32_t sweepInterval, uint32_t selectTimeout,
                    uint32_t bufferSize);
  ~vServerSockStream() override;

  // createSocket, bindListen and the accepting thread.
  virtual bool start();
  // Binds and listens (backlog 5 unless set); erServerBind or erServerListen.
  bool bindListen();
  // The length of the queue of connections not yet accepted, for the next
  // bindListen: a server that many clients reach at once wants the system's
  // largest (SOMAXCONN), so that none waits for a SYN retry.
  void setListenBacklog(int backlog) { m_backlog = backlog; }
  // A socket with TCP_NODELAY and SO_REUSEADDR.
  bool createSocket() override;
  // The listening socket's wait: as the stream's, without the peek.
  bool waitReadable(int32_t ms) override;
  // The accepting thread's id.
  int getHandle() override { return int(m_thread); }

  // Accepts one connection as a new client (also when accepting failed:
  // the client then holds erServerAccept).
  virtual vClientSockStream* accept();
  virtual void clientAccepted(vClientSockStream* client);
  virtual void clientRemoved(vClientSockStream* client);
  virtual void clientDeleted(int32_t serial);
  virtual void serverStopped();
  // Removes and deletes every client whose thread has ended.
  virtual void checkClients();
  virtual bool isClientAlive(vClientSockStream* client);

  // Looks up a client by serial; the pointer stays valid only until the
  // next sweep, so owners address clients by serial.
  vClientSockStream* findClient(int32_t serial);
  bool closeClient(int32_t serial);
  void removeAllClients();
  int32_t getCount();
  bool isIdle();

  int32_t getPort() const { return m_port; }
  // The host's name (looked up on first use when not set).
  const vString& getHostName();
  uint32_t getInactivityTimeout() const { return m_inactivityTimeout; }
  uint32_t getSelectTimeout() const { return m_selectTimeout; }
  // The guard of the client list (shared for lookups, exclusive for changes).
  vRWLock& guard() { return m_guard; }

 protected:
  vRWLock m_guard;
  int32_t m_port = 0;
  uint32_t m_thread = 0;
  vString m_hostName;
  vArray* m_clients = nullptr; // of owned vClientSockStream
  vClientSockStream* clientAt(int32_t i) {
    return static_cast<vClientSockStream*>(m_clients->getItem(i));
  }
  uint32_t m_inactivityTimeout = 60000;
  uint32_t m_sweepInterval = 30000;
  uint32_t m_selectTimeout = 1000;
  int m_backlog = 5;

 private:
  void resolveHost(bool takeAddress);
  static void runServerThread(vSockStream* stream);
};
