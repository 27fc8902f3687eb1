// The stream over one TCP socket.
//
// vSockStream gives the buffered reading and writing of vStream over a
// connected socket (recv and send, each behind a poll with a time-out), a
// liveness test that tells a closed connection from waiting data, a worker
// thread the owner can run on the stream, and notifications to a listener.
// It is the base of the client connection and HTTP tunnel stream, of the
// accepted-client and listening streams, and through them of the FTP client.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/vstream.h"
#include "foundation/vthread.h"

class vSockStream;

// Socket error numbers as the system reports them to its users (the WinSock
// numbering its messages and peers know): a failed wait or receive carries
// one of these as the status value.
enum vSockError : int32_t {
  vSockErrNotConnected = 10057, // no socket, or the wait itself failed
  vSockErrTimedOut = 10060,     // the wait ran out of time
  vSockErrConnReset = 10054,
  vSockErrConnRefused = 10061,
  vSockErrHostNotFound = 11001,
  vSockErrTryAgain = 11002,
  vSockErrNoRecovery = 11003,
};

// The socket error number for an errno value (the value itself when the
// system has no counterpart).
int32_t vSockErrorFromErrno(int err);

// Receiver of a socket stream's notifications. The desktop program reached its
// windows with window message 2025 for this; here the receiver is an object
// that the window side supplies and that marshals to its own thread itself.
// Called synchronously on the notifying thread (the worker or the accepting
// thread): the sender waits for the result.
class vSockListener {
 public:
  virtual ~vSockListener() = default;
  // note is the notification (a status object whose code says what it is,
  // Parts of the connection and listening streams); the receiver owns it.
  virtual long onSockNotify(vSockStream* stream, std::unique_ptr<vStatus> note) = 0;
};

// How streams hold their listener: the window side keeps it in a shared_ptr
// and the stream only observes it, so a listener that is gone receives nothing.
using vSockWindow = std::shared_ptr<vSockListener>;

// Called with the stream on every close of a socket stream (one per process).
using vSockCloseHook = void (*)(vSockStream* stream);

// Sets the close hook (null: none) and returns the previous one.
vSockCloseHook vSockSetCloseHook(vSockCloseHook hook);

// Draws the next number from the process-wide serial counter that socket
// streams and the database service's sessions share.
int32_t vDrawSerial();

class vSockStream : public vStream {
 public:
  // A stream without a socket; the listener may be null.
  vSockStream(const vSockWindow& window, uint32_t bufferSize);
  ~vSockStream() override;

  // A new TCP socket (AF_INET, stream, TCP); a failure sets erProtocol with
  // the socket error. A socket held before is closed first.
  virtual bool createSocket();

  int getSocket() const { return m_socket.load(); }
  int32_t getSerial() const { return m_serial; }
  // Default time-out of the waits in milliseconds; -1 waits without limit.
  void setTimeout(int32_t ms) { m_timeout = ms; }
  int32_t getTimeout() const { return m_timeout; }
  // IPv4 address of the peer (of the local side for a listening socket),
  // network byte order.
  uint32_t getAddress() const { return m_address; }
  // Read from other threads (the server's list of connections).
  uint32_t getSent() const { return m_sent.load(std::memory_order_relaxed); }
  uint32_t getReceived() const { return m_received.load(std::memory_order_relaxed); }

  // Waits until bytes can be read (ms: -1 without limit, -2 the default
  // time-out). Fails with erNetReceive and 10057 without a socket or when
  // the wait fails, with erNetReceive and 10060 on time-out, and with
  // erEndOfFile when the socket is readable because the peer closed.
  virtual bool waitReadable(int32_t ms);
  // Waits until bytes can be sent; erNetSend with 10057 without a socket,
  // with 10060 on time-out or failure.
  virtual bool waitWritable(int32_t ms);

  // Bytes kept back by a write (below) are delivered first, then the socket's.
  int fillBuffer() override;
  // Sends what the buffer holds (when written to); a send the system takes
  // only in part is continued with the rest. Never raises SIGPIPE.
  bool flush(int32_t n = -1) override;
  // Outside a write in progress the buffer is taken for the output; received
  // bytes not yet read are kept back for the next reads, so that a peer that
  // sends its next request before it has read the answer loses nothing.
  bool writeBlock(const void* src, uint32_t n) override;
  // Unread bytes in the buffer or kept back by a write.
  bool available() override;
  // The base close, the close hook, then shutdown and close of the socket.
  bool close() override;
  int getHandle() override { return m_socket.load(); }

  // ---- worker thread ----
  using Routine = void (*)(vSockStream* stream);
  // Stops a worker still running, calls onThreadStart and runs routine(this)
  // on the worker; the thread id.
  uint32_t startThread(Routine routine);
  // startThread without waiting for the worker to run (vThread::launch):
  // true when it was created.
  bool launchThread(Routine routine);
  bool stopThread(bool wait);
  bool isThreadRunning();
  // Closes first (a worker blocked in a wait or receive returns), then stops.
  virtual void closeAndStop(bool wait);

  // Delivers note to the listener when one is set and still exists; its
  // result, else 0 (the note is then dropped).
  virtual long notify(std::unique_ptr<vStatus> note);

  // Hooks that do nothing here.
  virtual void onThreadStart() {}
  virtual void onThreadEnd() {}
  virtual void onThreadKilled() {}

  void countSent(uint32_t n) {
    if (m_counting == 1) m_sent.fetch_add(n, std::memory_order_relaxed);
  }
  void countReceived(uint32_t n) {
    if (m_counting == 1) m_received.fetch_add(n, std::memory_order_relaxed);
  }

  // Number of socket streams alive in the process.
  static int32_t liveCount();
  // The listener as the stream observes it (accepted clients share their
  // server's).
  std::weak_ptr<vSockListener> listenerHandle() const { return m_window; }

 protected:
  // Takes over an existing socket (an accepted connection).
  void adoptSocket(int fd) { m_socket.store(fd); }
  // Records code with the socket error for errno err.
  bool failWith(uint32_t code, int err);

  std::atomic<int> m_socket{-1};
  std::atomic<uint32_t> m_sent{0};
  std::atomic<uint32_t> m_received{0};
  vThread m_worker;
  uint32_t m_address = 0;
  int32_t m_serial = 0;
  std::weak_ptr<vSockListener> m_window;
  int32_t m_counting = 1;
  int32_t m_timeout = -1;

 private:
  static void workerEntry(void* self);
  static void wakeWorker(void* self);
  Routine m_routine = nullptr;
  // Received bytes a write found unread in the buffer, from m_keptAt on.
  std::string m_kept;
  size_t m_keptAt = 0;
};
