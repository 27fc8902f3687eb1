// One running workstation per user: a second start hands its file or link to
// the first and ends.
//
// The first instance listens on a Unix socket "instance" in a folder of the
// user's own (mode 0700: $XDG_RUNTIME_DIR/vlaw, else /tmp/vlaw-<uid>). A
// second start connects and writes its argument, then closes; the first
// checks the peer's user id (SO_PEERCRED), reads at most 4 KiB and takes the
// text only when it is valid UTF-8 and names an existing regular file of a
// kind the workstation opens, by full path, or a link vq://<module>/<document>
// with an optional "#?" tail. Anything else is logged and dropped.
//
// Wire form: the text's bytes (UTF-8, no terminator), then the writer closes
// its end. More than maxText bytes refuse the whole text.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

enum class vHandOverKind { Refused, File, Link };

// What a text handed over names; reason says why a text is refused.
vHandOverKind vCheckHandOver(const std::string& text, std::string* reason = nullptr);

// A link's parts: vq://12/3456#?anchor -> module 12, document 3456,
// target "anchor". False when the text is no such link (the "vq://" prefix
// without regard to case; the module's number taken to its low 16 bits).
struct vLinkTarget {
  uint16_t moduleId = 0;
  uint32_t documentNumber = 0;
  std::string target;
};
bool vParseLink(const std::string& text, vLinkTarget& out);

// The file extensions the workstation opens (lower case, without the dot).
bool vIsKnownExtension(const std::string& path);

// The socket's folder (not created).
std::string vInstanceFolder(const char* xdgRuntimeDir);

class vInstanceServer {
 public:
  static constexpr size_t maxText = 4096;
  using Receiver = std::function<void(const std::string& text, vHandOverKind kind)>;

  // receiver runs on the listening thread for each accepted text.
  explicit vInstanceServer(Receiver receiver);
  ~vInstanceServer();
  vInstanceServer(const vInstanceServer&) = delete;
  vInstanceServer& operator=(const vInstanceServer&) = delete;

  // Makes the folder (0700, owned by this user, else refused), binds the
  // socket (a stale one of a dead instance is replaced) and starts
  // listening. False when another instance listens there or anything fails.
  bool start(const std::string& folder);
  void stop();
  const std::string& socketPath() const { return path; }

  // Handles one connection (for tests: a socket pair's end); closes fd.
  void serveConnection(int fd);

 private:
  void run();

  Receiver receiver;
  std::string path;
  int listener = -1;
  int wake[2] = {-1, -1};
  std::thread thread;
};

// The second start's side: connects to the running instance's socket in
// folder and writes text. False when no instance listens there.
bool vHandOverToRunning(const std::string& folder, const std::string& text);
