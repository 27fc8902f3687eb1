// The client side of a TCP connection, optionally through an HTTP proxy.
//
// vHttpTunnelStream knows the server it talks to, resolves and connects (on
// the calling thread, or on its worker with notifications 0x2000 and 0x2001),
// and in tunnel mode carries every exchange as the body of an HTTP/1.0 POST
// through a proxy, stripping the proxy's answer header. The socket client of
// remote document servers derives from it; the FTP client uses it without a
// proxy for its control and passive data connections.
#pragma once

#include <atomic>

#include "foundation/vsockstream.h"
#include "foundation/vstring.h"

// Notification codes of the connect procedure (value: the stream's serial).
constexpr uint32_t vNoteConnectBegin = 0x2000;
constexpr uint32_t vNoteConnectEnd = 0x2001;

// Limits on what a proxy may send in one answer header.
constexpr uint32_t vTunnelMaxHeaderLine = 8190;
constexpr uint32_t vTunnelMaxHeaderLines = 100;

class vHttpTunnelStream : public vSockStream {
 public:
  // A direct connection to host:port; no listener, a 4096-byte buffer.
  vHttpTunnelStream(const char* host, int32_t port);
  // No target yet (setTarget gives it).
  vHttpTunnelStream(const vSockWindow& window, uint32_t bufferSize);
  ~vHttpTunnelStream() override;

  // Sets the target and connects on the worker thread: the connect host is
  // the proxy in tunnel mode, else the server. True unless an error is held.
  virtual bool setTarget(const char* serverHost, int32_t serverPort, bool tunnel,
                         const char* proxyHost, int32_t proxyPort);
  // Resolves the connect host (a dotted address is used as it is) and
  // connects to it on the calling thread; creates the socket when none.
  // erHostNotFound or erServerNoAnswer with the host as text on failure.
  bool connectHost();

  // Called on the worker around connectHost; here each notifies the listener
  // (0x2000, 0x2001) and returns true. A false endConnect closes the stream.
  virtual bool beginConnect();
  virtual bool endConnect();

  bool isConnected() const { return m_connected.load() == 1; }
  const vString& getHost() const { return m_connectHost; }
  int32_t getPort() const { return m_connectPort; }
  bool isTunnel() const { return m_tunnel != 0; }
  bool isKeepAlive() const { return m_keepAlive != 0; }

  // In tunnel mode writes the POST header for a body of `length` bytes (the
  // extra text, when given, is one more header line); true otherwise.
  bool writeRequestHeader(uint32_t length, const char* extra = nullptr);
  // In tunnel mode reads the proxy's answer header up to its empty line;
  // anything but "HTTP/?.? 200 OK" fails with erProxy. Keep-alive follows
  // the answer. True without tunnel.
  bool readAnswerHeader();

  bool close() override;

  // The header text as it may be logged: values of Authorization,
  // Proxy-Authorization and Cookie lines replaced by "*****".
  static vString maskSecrets(const char* header);

 protected:
  vString m_serverHost;
  int32_t m_serverPort = 0;
  vString m_connectHost;
  int32_t m_connectPort = 0;
  std::atomic<int32_t> m_connected{0};
  int32_t m_tunnel = 0;
  int32_t m_keepAlive = 1;

 private:
  static void connectProc(vSockStream* stream);
};
