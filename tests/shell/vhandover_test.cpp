// The hand-over of a second start: which texts are taken, and the socket
// that carries them (peer checks, sizes, forged payloads sent by socat).
#include "shell/vhandover.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "shell_test_util.h"

namespace {

// The files are laid out so that each refusal has one cause: notes.txt exists but has the wrong
// extension, and folder.vdq has the right extension but is a folder.
TEST(HandOver, WhichTextsAreTaken) {
  shell_test::ScratchDir scratch;
  std::string list = scratch / "список.vdq";
  shell_test::writeFile(list, "x");
  shell_test::writeFile(scratch / "notes.txt", "x");
  vCreateFolder((scratch / "folder.vdq").c_str());
  struct Case {
    std::string text;
    vHandOverKind kind;
  };
  const Case cases[] = {
      {"vq://12/3456", vHandOverKind::Link},
      {"vQ://12/3456", vHandOverKind::Link},
      {"VQ://65535/4294967295", vHandOverKind::Link},
      {"vq://12/3456#?anchor", vHandOverKind::Link},
      {"vq://0/15", vHandOverKind::Link},
      {"vq://12/3456#", vHandOverKind::Refused},
      {"vq://12/3456x", vHandOverKind::Refused},
      {"vq://12/4294967296", vHandOverKind::Refused},
      {"vq://4294967296/1", vHandOverKind::Refused},
      {"vq://12", vHandOverKind::Refused},
      {"vq:///1", vHandOverKind::Refused},
      {"vq://-1/2", vHandOverKind::Refused},
      {"http://example.org/", vHandOverKind::Refused},
      {list, vHandOverKind::File},
      {scratch / "SPISOK.VDQ", vHandOverKind::Refused}, // no such file
      {scratch / "notes.txt", vHandOverKind::Refused},
      {scratch / "folder.vdq", vHandOverKind::Refused},
      {"relative.vdq", vHandOverKind::Refused},
      {"", vHandOverKind::Refused},
      {std::string("vq://1/2\0x", 10), vHandOverKind::Refused},
      {"vq://1/2#?\x01", vHandOverKind::Refused},
      {"\xC0\xAF"
       "etc/passwd.vdq",
       vHandOverKind::Refused},
      {"\xFF\xFE", vHandOverKind::Refused},
      {"vq://1/2#?" + std::string(4086, 'a'), vHandOverKind::Link}, // 4096 bytes
      {"vq://1/2#?" + std::string(4087, 'a'), vHandOverKind::Refused},
  };
  for (const Case& c : cases) {
    std::string reason;
    // The kinds are cast to int so that a failure prints numbers, and the text is cut to 80 bytes
    // to keep the long rows readable.
    EXPECT_EQ(int(c.kind), int(vCheckHandOver(c.text, &reason)))
        << c.text.substr(0, 80) << " (" << reason << ")";
  }
}

TEST(HandOver, LinksReadAsModuleDocumentAndTarget) {
  vLinkTarget link;
  ASSERT_TRUE(vParseLink("vQ://12/3456", link));
  EXPECT_EQ(12, link.moduleId);
  EXPECT_EQ(3456u, link.documentNumber);
  EXPECT_TRUE(link.target.empty());
  // 65548 is 65536 + 12, so keeping 16 bits leaves 12. The "#?" mark separates the target and is
  // not part of it.
  ASSERT_TRUE(vParseLink("vq://65548/7#?part 3", link));
  EXPECT_EQ(12, link.moduleId) << "the low 16 bits";
  EXPECT_EQ("part 3", link.target);
  EXPECT_FALSE(vParseLink("/srv/a.vdq", link));
}

// A slash at the end of the given folder is not doubled. A relative or null folder falls back to
// /tmp, where the user id in the name keeps the users apart.
TEST(HandOver, TheInstanceFolder) {
  EXPECT_EQ("/run/user/1000/vlaw", vInstanceFolder("/run/user/1000"));
  EXPECT_EQ("/run/user/1000/vlaw", vInstanceFolder("/run/user/1000/"));
  EXPECT_EQ("/tmp/vlaw-" + std::to_string(::getuid()), vInstanceFolder("relative"));
  EXPECT_EQ("/tmp/vlaw-" + std::to_string(::getuid()), vInstanceFolder(nullptr));
}

// The server's handler appends to the list under the mutex and wakes the waiting test. Tests
// therefore read the list through waitFor() and got(), which take the same lock.
class Instance : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<vInstanceServer>([this](const std::string& text, vHandOverKind) {
      std::lock_guard<std::mutex> g(m);
      received.push_back(text);
      cv.notify_all();
    });
  }
  bool waitFor(size_t n) {
    std::unique_lock<std::mutex> g(m);
    // The condition is tested before sleeping and after each wake-up, so a text that arrived
    // earlier is not missed. The result is false if fewer than n texts came within 5 seconds.
    return cv.wait_for(g, std::chrono::seconds(5), [&] { return received.size() >= n; });
  }
  std::vector<std::string> got() {
    std::lock_guard<std::mutex> g(m);
    // The copy is made while the lock is held, so the caller can compare it freely.
    return received;
  }
  shell_test::ScratchDir scratch;
  std::unique_ptr<vInstanceServer> server;
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> received;
};

TEST_F(Instance, OneListenerPerFolderAndForgedPayloadsRefused) {
  std::string folder = scratch / "run";
  ASSERT_TRUE(server->start(folder));
  struct stat st {};
  ASSERT_EQ(0, ::stat(folder.c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  // This server needs no handler, as its start has to fail.
  vInstanceServer second(nullptr);
  EXPECT_FALSE(second.start(folder)) << "one instance listens";

  EXPECT_TRUE(vHandOverToRunning(folder, "vQ://12/3456"));
  // Waiting here fixes the first entry of the list before the forged payloads are sent.
  ASSERT_TRUE(waitFor(1));
  // Forged payloads from an outside client: too long, not UTF-8, a command,
  // a missing file; then a good one, which must be the only other text taken.
  const std::string socket = server->socketPath();
  // The first payload turns 5000 NUL bytes into letters, over the 4096 limit. The doubled
  // backslashes leave the escapes to the shell's tools: printf makes \377 the byte 0xFF and \n a
  // line break.
  const char* forged[] = {
      "head -c 5000 /dev/zero | tr '\\0' a", "printf 'vq://1/2\\377'",       "printf 'rm -rf ~'",
      "printf '/nonexistent/x.vdq'",         "printf 'vq://1/2\\nvq://3/4'",
  };
  for (const char* payload : forged) {
    bool ok = false;
    shell_test::sh(std::string(payload) + " | socat -u - UNIX-CONNECT:" + socket, &ok);
    // A true result says that the payload was sent, not that it was taken. Refusal shows in the
    // final list, which must hold nothing but the two good texts.
    EXPECT_TRUE(ok) << payload;
  }
  EXPECT_TRUE(vHandOverToRunning(folder, "vq://7/8#?x"));
  ASSERT_TRUE(waitFor(2));
  EXPECT_EQ((std::vector<std::string>{"vQ://12/3456", "vq://7/8#?x"}), got());

  // A stale socket of a dead instance is replaced.
  server->stop();
  EXPECT_FALSE(vHandOverToRunning(folder, "vq://1/1")) << "nobody listens";
  // bind() creates the socket file and close() leaves it on disk with nobody listening, which is
  // what a crashed instance leaves behind. The bind would fail on an existing path, so its success
  // also shows that stop() removed the server's own file.
  int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The name must be the one the server uses in its folder, or start() would never meet the stale
  // file.
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s/instance", folder.c_str());
  ASSERT_EQ(0, ::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address));
  ::close(stale);
  EXPECT_TRUE(server->start(folder));
}

TEST_F(Instance, AnotherUsersPeerIsRefused) {
  // Only a privileged process can switch to another user id, so an ordinary run skips the test.
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to connect as another user";
  }
  std::string folder = scratch / "run";
  // The modes set next open the path to everybody, so file permissions can no longer be what keeps
  // the other user out.
  ASSERT_TRUE(server->start(folder));
  // Let the other user reach the socket.
  ::chmod(scratch.path().c_str(), 0755);
  ::chmod(folder.c_str(), 0755);
  ::chmod(server->socketPath().c_str(), 0777);
  pid_t child = ::fork();
  if (child == 0) {
    // The group goes first, because after setuid the process has no right left to change it. Exit
    // code 2 is kept for a failed switch, apart from the 0 and 1 of the hand-over. _exit leaves
    // without running the test program's clean-up in the child.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(2);
    _exit(vHandOverToRunning(folder, "vq://5/5") ? 0 : 1);
  }
  // Whether the other user's write itself fails depends on how soon the
  // running program hangs up on it; what counts is that its text never
  // arrives.
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(2, WEXITSTATUS(status)) << "could not become the other user";
  // The server's own user sends after the child has ended. If this text is the sole entry, the
  // server still works and the other user's text was not taken before it.
  EXPECT_TRUE(vHandOverToRunning(folder, "vq://6/6"));
  ASSERT_TRUE(waitFor(1));
  EXPECT_EQ(std::vector<std::string>{"vq://6/6"}, got());
}

} // namespace
