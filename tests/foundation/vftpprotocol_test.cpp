/*
 * Runs the FTP client against two real server programs and a scripted one, checking both the
 * result and the dialogue. The usual path is to start a server, write files straight into its root
 * folder, log in, transfer, then compare bytes in memory or on disk. The client keeps its dialogue
 * as a list of lines; a test notes the list's length before a step and searches only from that
 * mark. After an expected failure a test reads code, text and value, then calls clearError before
 * using the same session again.
 */
#include "foundation/vftpprotocol.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/netservers.h"
#include "foundation/vdirenum.h"
#include "foundation/vfilestream.h"
#include "foundation/vprogress.h"
#include "foundation/vstream.h"

namespace {

using nettest::FtpRefusals;
using nettest::FtpServer;

// The client with its dialogue kept for the test.
class RecordingFtp : public vFtpProtocol {
 public:
  using vFtpProtocol::vFtpProtocol;
  // Holds both directions, commands and server replies alike, because the kind argument of logLine
  // is ignored. A search for "227 Entering" therefore works just as one for "PASV" does.
  std::vector<std::string> lines;
  void logLine(const char* text, int32_t kind) override { lines.emplace_back(text); }
  // Commands sent, in order ("RETR", "REST 372" ...), from a mark on.
  bool sent(const std::string& prefix, size_t from = 0) const {
    // rfind with position 0 tests the start of the line only. The match is on a prefix, so "REST
    // 50" would also be found in a line "REST 500"; callers pass enough text to tell commands
    // apart.
    for (size_t i = from; i < lines.size(); ++i)
      if (lines[i].rfind(prefix, 0) == 0) return true;
    return false;
  }
};

// 0 picks vsftpd and any other number picks the Python server, so raising kServers without a new
// branch here would just run the second one again.
std::unique_ptr<FtpServer> makeServer(int which) {
  if (which == 0) return std::make_unique<nettest::VsftpdServer>();
  return std::make_unique<nettest::PyftpdServer>();
}

constexpr int kServers = 2;

// Returns null in two cases: vsftpd is not installed, which records no failure here, or the server
// did not start, which does. The caller decides whether null fails its test or skips the server.
std::unique_ptr<FtpServer> startServer(int which, FtpRefusals refuse = {}) {
  auto s = makeServer(which);
  if (which == 0 && !nettest::programExists(nettest::VsftpdServer::kProgram)) return nullptr;
  if (!s->start(refuse)) {
    // ADD_FAILURE rather than a fatal ASSERT, because gtest's fatal macros return without a value
    // and cannot be used in a function that returns a pointer.
    ADD_FAILURE() << s->name() << " did not start:\n" << s->log();
    return nullptr;
  }
  return s;
}

// Hands back the client even when the connection failed, since EXPECT does not stop the test; a
// caller that cannot go on without a session has to check isConnected itself.
std::unique_ptr<RecordingFtp> login(FtpServer& s) {
  auto ftp = std::make_unique<RecordingFtp>("127.0.0.1", s.port(), s.user().c_str(),
                                            s.password().c_str(), s.initialFolder().c_str());
  ftp->setTimeout(15000);
  // The text may be null, and streaming a null char pointer is undefined, hence the replacement by
  // an empty string.
  EXPECT_TRUE(ftp->connect()) << s.name() << ": " << ftp->getCode() << " "
                              << (ftp->getText() ? ftp->getText() : "");
  return ftp;
}

// A server that answers from a script: each command line is answered with
// the replies of the first row whose prefix it starts with ("500 ?" when
// none does). Runs on its own thread for one session.
class ScriptedFtp {
 public:
  // Rows are tried in order and the first match wins, so a row with a longer prefix must stand
  // before a shorter one that it begins with.
  struct Row {
    std::string prefix;
    std::string replies; // one or more CR LF ended lines
  };
  // The thread starts in the constructor body, when rows_ and listener_ are already built, so
  // serve can use both at once.
  explicit ScriptedFtp(std::vector<Row> rows) : rows_(std::move(rows)) {
    thread_ = std::thread([this] { serve(); });
  }
  // Waits for serve to return, which happens after QUIT, when no client came, or when a read
  // brings nothing. A test that ends its session with quit keeps this wait short.
  ~ScriptedFtp() { thread_.join(); }
  int port() const { return listener_.port(); }

 private:
  void serve() {
    int fd = listener_.accept(10000);
    if (fd < 0) return;
    // In FTP the server speaks first; without a greeting the client's connect would wait until its
    // timeout.
    nettest::sendAll(fd, "220 scripted\r\n");
    // Bytes received but not yet handled. One read may bring part of a command or several at once,
    // so lines are cut from here and not from the single read.
    std::string pending;
    for (;;) {
      size_t eol = pending.find("\r\n");
      if (eol == std::string::npos) {
        std::string more = nettest::readUntil(fd, "\r\n", 10000);
        if (more.empty()) break;
        pending += more;
        continue;
      }
      std::string cmd = pending.substr(0, eol);
      // Drops the command with its CR LF and keeps what follows. With "TYPE I\r\nPWD\r\n" pending,
      // eol is 6, cmd becomes "TYPE I", and "PWD\r\n" stays for the next round.
      pending.erase(0, eol + 2);
      std::string answer = "500 ?\r\n";
      for (const auto& r : rows_)
        if (cmd.rfind(r.prefix, 0) == 0) {
          answer = r.replies;
          break;
        }
      nettest::sendAll(fd, answer);
      // Tested after the answer went out, so the client still gets its reply to QUIT. This needs
      // the exact word, while the rows match by prefix.
      if (cmd == "QUIT") break;
    }
    ::close(fd);
  }
  std::vector<Row> rows_;
  nettest::LoopbackListener listener_;
  std::thread thread_;
};

// Repeatable pseudo-random bytes: the same length and seed give the same string, so no test data
// has to be stored. Different seeds keep one file's content from passing for another's.
std::string pattern(size_t n, unsigned seed) {
  std::string s(n, 0);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on each run.
    // The byte comes from bits 16 to 23, as the low bits of such a generator repeat quickly. With
    // seed 0, x goes from 1 to 1103527590 and the first byte is 0xC6.
    x = x * 1103515245u + 12345u;
    c = char(x >> 16);
  }
  return s;
}

std::string memText(vMemStream& m) {
  // Built from pointer and length, so zero bytes in the pattern data do not cut the text short.
  return std::string(reinterpret_cast<const char*>(m.getBuffer()), m.getContentSize());
}

// A local file holding `bytes`, opened for update as the update clients do.
std::unique_ptr<vFileStream> localFile(const std::string& path, const std::string& bytes) {
  nettest::writeFile(path, bytes);
  auto f = std::make_unique<vFileStream>();
  EXPECT_TRUE(f->openUpdate(path.c_str()));
  return f;
}

} // namespace

TEST(FtpProtocol, PassiveAndActiveTransfersListingSizeAndTime) {
  for (int which = 0; which < kServers; ++which) {
    auto srv = startServer(which);
    ASSERT_NE(srv, nullptr);
    SCOPED_TRACE(srv->name());
    std::string data = pattern(150000, 1);
    ::mkdir((srv->root() + "/sub").c_str(), 0755);
    nettest::writeFile(srv->root() + "/data.bin", data);
    nettest::writeFile(srv->root() + "/small.txt", "tiny\n");
    // Set after the file is written, because writing would stamp the current time over it. The
    // fixed value lets the enumerator's time be compared exactly further down.
    struct utimbuf times {
      1700000000, 1700000000
    }; // 2023-11-14 22:13:20 UTC
    ::utime((srv->root() + "/data.bin").c_str(), &times);

    auto ftp = login(*srv);
    ASSERT_TRUE(ftp->isConnected());
    // Login leaves this option set when the server accepts a restart; the test with REST refused
    // sees it cleared.
    EXPECT_TRUE(ftp->getOptions() & vFtpProtocol::optRest);
    for (bool passive : {true, false}) {
      SCOPED_TRACE(passive ? "passive" : "active");
      ftp->setOption(vFtpProtocol::optPassive, passive);
      // Taken after login, so a REST sent while logging in cannot upset the check that this
      // transfer used none.
      size_t mark = ftp->lines.size();
      vMemStream got(1024, 65536);
      // The last argument is the size if the caller knows it; 0 leaves it to the client to find
      // out.
      EXPECT_TRUE(ftp->getFile("data.bin", &got, nullptr, false, 0)) << ftp->getCode();
      EXPECT_TRUE(memText(got) == data) << "got " << got.getContentSize() << " bytes";
      // PORT carries the address as four numbers and the port as two more. The prefix ends before
      // the port, which differs from one transfer to the next.
      EXPECT_TRUE(ftp->sent(passive ? "PASV" : "PORT 127,0,0,1,", mark));
      EXPECT_FALSE(ftp->sent("REST", mark)); // nothing to resume from

      vFtpListing* listing = ftp->list(ftp->getCurrentFolder().c_str());
      ASSERT_NE(listing, nullptr);
      bool sawData = false, sawSub = false;
      for (int32_t i = 1; i < listing->getCount(); ++i) {
        vDirEntry* e = listing->item(i);
        if (e->name == "data.bin") {
          sawData = true;
          EXPECT_EQ(e->kind, uint32_t(vDirEntry::kindFile));
          EXPECT_EQ(e->size, data.size());
        }
        if (e->name == "sub") {
          sawSub = true;
          EXPECT_EQ(e->kind, uint32_t(vDirEntry::kindFolder));
        }
      }
      EXPECT_TRUE(sawData && sawSub);
      // The listing belongs to the caller. The loop copied what it needs into flags, so no entry
      // is used after this.
      delete listing;

      // Upload of a new file: the remote size is unknown, so STOR
      // (never APPE) sends it whole.
      std::string up = pattern(70000, passive ? 2 : 3);
      // Each mode gets its own name, so the second pass also meets a file the server does not
      // have; otherwise its size would be known and the STOR check would not hold. The files go
      // into sub to keep them out of the "*.bin" walk below, which expects data.bin alone.
      std::string name = passive ? "sub/up-passive.bin" : "sub/up-active.bin";
      vMemStream src(1024, 1024);
      src.write(up.data(), uint32_t(up.size()));
      // Marked anew, since the download above already logged a PASV or PORT that would satisfy the
      // check for the upload.
      mark = ftp->lines.size();
      EXPECT_TRUE(ftp->putFile(name.c_str(), &src, nullptr)) << ftp->getCode();
      EXPECT_TRUE(ftp->sent("STOR ", mark));
      EXPECT_FALSE(ftp->sent("APPE ", mark));
      EXPECT_TRUE(ftp->sent(passive ? "PASV" : "PORT 127,0,0,1,", mark));
      EXPECT_TRUE(nettest::readFile(srv->root() + "/" + name) == up);
      EXPECT_TRUE(ftp->isConnected());
    }

    // The enumerator walks the server's folder; SIZE and MDTM complete
    // the accepted entries.
    ftp->setOption(vFtpProtocol::optPassive, true);
    vString mask = ftp->getCurrentFolder();
    mask.append("*.bin");
    // The enumerator works over the session of ftp, which keeps ownership and is used again after
    // the walk.
    vDirEnum walk(mask.c_str(), vDirEnum::kindFiles, ftp.get());
    ASSERT_TRUE(walk.next());
    EXPECT_STREQ(walk.getName().c_str(), "data.bin");
    EXPECT_EQ(walk.getEntry().size, data.size());
    EXPECT_EQ(walk.getTime().toTime(), time_t(1700000000));
    EXPECT_FALSE(walk.next());
    EXPECT_TRUE(ftp->sent("SIZE "));
    EXPECT_TRUE(ftp->sent("MDTM "));
    walk.closeFind();

    ftp->quit();
    EXPECT_FALSE(ftp->isConnected());
  }
}

TEST(FtpProtocol, ControlCharactersInNamesAreRefusedBeforeAnythingIsSent) {
  // Each operation that takes a name, given one that carries a second
  // command after CR LF (or another control character): nothing goes to the
  // server, the file the second command names stays, the status shows the
  // name, and the connection stays in step for the next command.
  for (int which = 0; which < kServers; ++which) {
    auto srv = startServer(which);
    // Null from vsftpd is skipped: either it is not installed or startServer has already recorded
    // the failure. The Python server has to be there.
    if (which == 0 && !srv) continue;
    ASSERT_NE(srv, nullptr);
    SCOPED_TRACE(srv->name());
    // Six bytes, the size passed in the "known size" case below. The same file is fetched after
    // each refusal to prove the session still works.
    nettest::writeFile(srv->root() + "/ok.sta", "status");
    nettest::writeFile(srv->root() + "/victim.sta", "keep me");
    std::string folder = srv->initialFolder();
    // back() needs a non-empty folder. With the slash in place, names can be joined directly for
    // the command text and for the expected status text.
    if (folder.back() != '/') folder += '/';
    // For folder "/" the name becomes "/ok.sta", CR LF, "DELE /victim.sta". Written to the
    // connection as it stands, that would be two commands.
    const std::string inject = "\r\nDELE " + folder + "victim.sta";
    // The same text as the status must show it, with CR and LF turned into visible backslash
    // escapes.
    const std::string shownInject = "\\r\\nDELE " + folder + "victim.sta";
    auto ftp = login(*srv);
    vMemStream source(1024, 1024);
    source.write("abc", 3);
    // One refused operation. run gets a target stream, which the upload cases ignore in favour of
    // the captured source, and returns whether the operation reported success.
    struct Case {
      const char* what;
      std::function<bool(RecordingFtp&, vStream&)> run;
      std::string shown; // what the status text must hold
    };
    const std::string ok = folder + "ok.sta";
    const Case cases[] = {
        {"getFile",
         [&](RecordingFtp& f, vStream& t) {
           return f.getFile((ok + inject).c_str(), &t, nullptr, false, 0);
         },
         ok + shownInject},
        {"getFile with a known size",
         [&](RecordingFtp& f, vStream& t) {
           return f.getFile((ok + inject).c_str(), &t, nullptr, false, 6);
         },
         ok + shownInject},
        {"retrieve",
         [&](RecordingFtp& f, vStream& t) {
           // Start 0 and count -1 ask for the whole file; a count of 0 or more would limit it, as
           // the 50 in the test without REST does.
           return f.retrieve((ok + inject).c_str(), &t, 0, -1, nullptr);
         },
         ok + shownInject},
        {"putFile",
         [&](RecordingFtp& f, vStream&) {
           return f.putFile(("new.sta" + inject).c_str(), &source, nullptr);
         },
         "new.sta" + shownInject},
        {"append",
         [&](RecordingFtp& f, vStream&) {
           return f.append((ok + inject).c_str(), &source, 0, nullptr);
         },
         ok + shownInject},
        {"list",
         [&](RecordingFtp& f, vStream&) {
           vFtpListing* l = f.list((folder + inject).c_str());
           delete l;
           return l != nullptr;
         },
         folder + shownInject},
        {"changeFolder",
         [&](RecordingFtp& f, vStream&) { return f.changeFolder((folder + inject).c_str()); },
         folder + shownInject},
        {"a command line",
         [&](RecordingFtp& f, vStream&) { return f.sendCommand(("SIZE " + ok + inject).c_str()); },
         ok + shownInject},
        {"a password", [&](RecordingFtp& f, vStream&) { return f.sendCommand("PASS se\ncret"); },
         "*****"},
        {"a tab",
         [&](RecordingFtp& f, vStream& t) { return f.getFile("a\tb.sta", &t, nullptr, false, 0); },
         "a\\tb.sta"},
        {"a NUL-free control byte",
         [&](RecordingFtp& f, vStream& t) {
           // Covers a byte below the printable range and DEL just above it. The dot ends the
           // escape \x7F; a hex digit in its place would be read as part of the number.
           return f.getFile("a\x01\x7F.sta", &t, nullptr, false, 0);
         },
         "a\\x01\\x7F.sta"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const size_t mark = ftp->lines.size();
      vMemStream target(1024, 1024);
      EXPECT_FALSE(c.run(*ftp, target));
      // Equal length means that neither a command nor a reply was logged, so the refusal came from
      // the client alone.
      EXPECT_EQ(ftp->lines.size(), mark) << "sent or received: " << ftp->lines.back();
      EXPECT_EQ(ftp->getCode(), uint32_t(erFtpReply));
      // Fatal, because the lines below build std::string from this pointer, which must not be
      // null.
      ASSERT_NE(ftp->getText(), nullptr);
      EXPECT_NE(std::string(ftp->getText()).find(c.shown), std::string::npos) << ftp->getText();
      EXPECT_EQ(std::string(ftp->getText()).find("cret"), std::string::npos);
      EXPECT_EQ(nettest::readFile(srv->root() + "/victim.sta"), "keep me");
      ftp->clearError();
      EXPECT_TRUE(ftp->isConnected());
      vMemStream got(1024, 1024);
      // A good download in the same session. Had part of the refused command reached the server,
      // its extra reply would still be waiting and would be taken for the answer to this one.
      EXPECT_TRUE(ftp->getFile(ok.c_str(), &got, nullptr, false, 0)) << ftp->getCode();
      EXPECT_EQ(memText(got), "status");
    }
    EXPECT_FALSE(ftp->sent("DELE"));
  }
}

TEST(FtpProtocol, DownloadResumesFromAMatchingPartialFile) {
  nettest::TempDir local;
  for (int which = 0; which < kServers; ++which) {
    auto srv = startServer(which);
    ASSERT_NE(srv, nullptr);
    SCOPED_TRACE(srv->name());
    std::string data = pattern(40000, 3);
    nettest::writeFile(srv->root() + "/pkg.bin", data);
    auto ftp = login(*srv);

    // Each case is a state of the local file before the download, and whether the client may keep
    // those bytes and fetch only the rest.
    struct Case {
      const char* what;
      std::string localBytes;
      bool resumes;
    } cases[] = {
        {"first 500 bytes", data.substr(0, 500), true},
        {"tail differs", data.substr(0, 499) + "X", false},
        {"longer than remote", data + std::string(5000, 'J'), false},
        {"complete already", data, true},
        {"under 129 bytes", data.substr(0, 100), false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      // Written afresh for each case, since the download before left a complete copy under the
      // same name.
      auto f = localFile(local.file("pkg.bin"), c.localBytes);
      size_t mark = ftp->lines.size();
      EXPECT_TRUE(ftp->getFile("pkg.bin", f.get(), nullptr, false, 0)) << ftp->getCode();
      f->close();
      // Compares the whole content, so the 45000-byte case passes only if the surplus 5000 bytes
      // are gone from the end.
      EXPECT_TRUE(nettest::readFile(local.file("pkg.bin")) == data);
      std::string have = std::to_string(c.localBytes.size());
      // For 500 local bytes the comparison starts at 372 and, when the 128 bytes agree, the rest
      // is fetched from 500. For 100 bytes the unsigned subtraction wraps to a huge number, but
      // tail is used only in the resuming branch, where the size is at least 500.
      std::string tail = std::to_string(c.localBytes.size() - 128);
      if (c.resumes && c.localBytes.size() < data.size()) {
        EXPECT_TRUE(ftp->sent("REST " + tail, mark)); // the 128-byte comparison
        EXPECT_TRUE(ftp->sent("REST " + have, mark)); // then only the rest
      } else if (c.resumes) {
        EXPECT_FALSE(ftp->sent("REST " + have, mark)); // nothing left to fetch
      } else {
        EXPECT_FALSE(ftp->sent("REST " + have, mark));
        // The partial file was not accepted, so the data has to come by a RETR without a restart
        // at the local size.
        EXPECT_TRUE(ftp->sent("RETR ", mark));
      }
      EXPECT_TRUE(ftp->isConnected());
    }
  }
}

TEST(FtpProtocol, ServerWithoutRestStillYieldsWholeFiles) {
  nettest::TempDir local;
  for (int which = 0; which < kServers; ++which) {
    // The first flag refuses REST, the second PASV.
    auto srv = startServer(which, FtpRefusals{true, false});
    ASSERT_NE(srv, nullptr);
    SCOPED_TRACE(srv->name());
    std::string data = pattern(30000, 4);
    nettest::writeFile(srv->root() + "/pkg.bin", data);
    auto ftp = login(*srv);
    EXPECT_FALSE(ftp->getOptions() & vFtpProtocol::optRest);

    // A partial local file: the restart is refused, the whole file comes.
    auto f = localFile(local.file("pkg.bin"), data.substr(0, 700));
    size_t mark = ftp->lines.size();
    EXPECT_TRUE(ftp->getFile("pkg.bin", f.get(), nullptr, false, 0)) << ftp->getCode();
    f->close();
    // The restart is tried even though optRest is off; only its refusal makes the client fall back
    // to the whole file.
    EXPECT_TRUE(ftp->sent("REST 700", mark));
    EXPECT_TRUE(nettest::readFile(local.file("pkg.bin")) == data)
        << nettest::readFile(local.file("pkg.bin")).size() << " bytes";

    // A restart that cannot take the whole file (a limited count) fails
    // instead of passing off part of it.
    vMemStream part(1024, 1024);
    // Asks for 50 bytes from offset 100. Without a restart the server could only send from offset
    // 0, which would be the wrong bytes, so the call has to fail.
    EXPECT_FALSE(ftp->retrieve("pkg.bin", &part, 100, 50, nullptr));
    EXPECT_EQ(ftp->getCode(), erFtpRead);
    ftp->clearError();
    EXPECT_TRUE(ftp->isConnected());
  }
}

TEST(FtpProtocol, UploadResumesAndSendsNothingWhenComplete) {
  for (int which = 0; which < kServers; ++which) {
    auto srv = startServer(which);
    ASSERT_NE(srv, nullptr);
    SCOPED_TRACE(srv->name());
    std::string data = pattern(50000, 5);
    auto ftp = login(*srv);
    vMemStream src(1024, 1024);
    src.write(data.data(), uint32_t(data.size()));

    // Each case is a state of the file on the server before the upload. The client always offers
    // the same 50000 bytes.
    struct Case {
      const char* what;
      std::string remote;
      const char* command; // the command that carries the data, or null
    } cases[] = {
        {"complete already", data, nullptr},
        {"first 20000 bytes", data.substr(0, 20000), "APPE "},
        {"tail differs", data.substr(0, 19999) + "Z", "APPE "},
        {"empty", "", "APPE "},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      nettest::writeFile(srv->root() + "/up.bin", c.remote);
      size_t mark = ftp->lines.size();
      // The same source serves all cases though each upload reads from it, so putFile must
      // position the stream itself and not rely on where it was left.
      EXPECT_TRUE(ftp->putFile("up.bin", &src, nullptr)) << ftp->getCode();
      EXPECT_TRUE(nettest::readFile(srv->root() + "/up.bin") == data);
      bool sentData = ftp->sent("APPE ", mark) || ftp->sent("STOR ", mark);
      if (!c.command) {
        EXPECT_FALSE(sentData);
      } else {
        // Even the empty remote file expects APPE: it exists and has a known size of 0, unlike the
        // new file in the first test, which goes by STOR.
        EXPECT_TRUE(ftp->sent(c.command, mark));
      }
    }
  }
}

// A receiver that asks to stop once a transfer has passed `after` bytes.
class StopAfter : public vProgressReceiver {
 public:
  explicit StopAfter(int64_t after) : after(after) {}
  int32_t notify(vStatus* status, uint32_t code, vProgressArg a, vProgressArg b,
                 int32_t flag) override {
    // Only step notices count, and `a` is the size of the step. With a limit of 50000 and steps of
    // 20000 the sum runs 20000, 40000, 60000, and the third step asks for the stop.
    if (code == PROGRESS_STEP && (done += a) >= after) requestStop();
    // Called after requestStop, so the base class already knows of the request when it forms the
    // answer to this same step.
    return vProgressReceiver::notify(status, code, a, b, flag);
  }
  int64_t after;
  // Never reset, so each transfer needs its own receiver; the test below uses one for the download
  // and another for the upload.
  int64_t done = 0;
};

TEST(FtpProtocol, TransferStoppedMidwayFailsAndKeepsTheConnection) {
  nettest::TempDir local;
  for (int which = 0; which < kServers; ++which) {
    auto srv = startServer(which);
    ASSERT_NE(srv, nullptr);
    SCOPED_TRACE(srv->name());
    // Far larger than the 50000-byte limit, so the stop falls inside the transfer and not at its
    // end.
    std::string data = pattern(400000, 6);
    nettest::writeFile(srv->root() + "/big.bin", data);
    auto ftp = login(*srv);

    // The part that came is no whole file: the stop is the result.
    StopAfter down(50000);
    auto f = localFile(local.file("big.bin"), "");
    EXPECT_FALSE(ftp->getFile("big.bin", f.get(), &down, false, 0));
    EXPECT_EQ(ftp->getCode(), erUserBreak);
    f->close();
    EXPECT_LT(nettest::readFile(local.file("big.bin")).size(), data.size());

    ftp->clearError();
    StopAfter up(50000);
    vMemStream src(1024, 1024);
    src.write(data.data(), uint32_t(data.size()));
    EXPECT_FALSE(ftp->putFile("up.bin", &src, &up));
    EXPECT_EQ(ftp->getCode(), erUserBreak);
    EXPECT_LT(nettest::readFile(srv->root() + "/up.bin").size(), data.size());

    // The session goes on in step with the server.
    ftp->clearError();
    vMemStream whole(1024, 1024);
    // Passes only if both broken transfers left no unread reply behind, since a leftover would be
    // matched to this download's commands.
    EXPECT_TRUE(ftp->getFile("big.bin", &whole, nullptr, false, 0)) << ftp->getCode();
    EXPECT_TRUE(memText(whole) == data);
  }
}

TEST(FtpProtocol, RefusedPassiveModeFallsBackToPort) {
  for (int which = 0; which < kServers; ++which) {
    auto srv = startServer(which, FtpRefusals{false, true});
    ASSERT_NE(srv, nullptr);
    SCOPED_TRACE(srv->name());
    nettest::writeFile(srv->root() + "/f.txt", "via port\n");
    auto ftp = login(*srv);
    vMemStream got(1024, 1024);
    EXPECT_TRUE(ftp->getFile("f.txt", &got, nullptr, false, 0)) << ftp->getCode();
    EXPECT_EQ(memText(got), "via port\n");
    EXPECT_TRUE(ftp->sent("PASV"));
    EXPECT_TRUE(ftp->sent("PORT 127,0,0,1,")); // the control connection's own address
    // The fallback also switches the option off, so later transfers start with PORT. That is why
    // it has to be set again below.
    EXPECT_FALSE(ftp->getOptions() & vFtpProtocol::optPassive);

    // Neither mode without switching: a data connection error.
    ftp->setOption(vFtpProtocol::optPassive, true);
    // With false the client may not change modes, so the refused PASV ends in an error and no
    // connection is returned.
    EXPECT_EQ(ftp->openDataConnection(false), nullptr);
    EXPECT_EQ(ftp->getCode(), erFtpData);
  }
}

TEST(FtpProtocol, PassiveAddressOfTheReplyIsNotUsed) {
  // The server names a foreign address in its PASV reply; the client still
  // connects to the control connection's host.
  nettest::PyftpdServer srv;
  // Has to be set before start, so that the server comes up with the foreign address.
  srv.masquerade = "10.255.1.2";
  ASSERT_TRUE(srv.start({})) << srv.log();
  nettest::writeFile(srv.root() + "/f.txt", "same host\n");
  auto ftp = login(srv);
  vMemStream got(1024, 1024);
  EXPECT_TRUE(ftp->getFile("f.txt", &got, nullptr, false, 0)) << ftp->getCode();
  EXPECT_EQ(memText(got), "same host\n");
  // Shows that the server really named the foreign address; without this check the test could pass
  // without trying the case.
  EXPECT_TRUE(ftp->sent("227 Entering passive mode (10,255,1,2,"));
}

TEST(FtpProtocol, LoginAndPathFailures) {
  nettest::PyftpdServer srv;
  ASSERT_TRUE(srv.start({})) << srv.log();
  RecordingFtp bad("127.0.0.1", srv.port(), srv.user().c_str(), "wrong", "/");
  EXPECT_FALSE(bad.connect());
  EXPECT_EQ(bad.getCode(), erFtpLogin);
  // The value carries the server's reply code, so a caller can tell its reason apart from the
  // client's own error code.
  EXPECT_EQ(bad.getValue(), 530);
  EXPECT_TRUE(bad.sent("PASS *****"));
  // The log must show the password masked, even when login fails.
  for (const auto& l : bad.lines) EXPECT_EQ(l.find("wrong"), std::string::npos) << l;

  RecordingFtp nopath("127.0.0.1", srv.port(), srv.user().c_str(), srv.password().c_str(),
                      "/missing");
  EXPECT_FALSE(nopath.connect());
  // User and password are right here, but a missing start folder still fails the whole connect,
  // and the text names that folder.
  EXPECT_EQ(nopath.getCode(), erFtpPath);
  EXPECT_STREQ(nopath.getText(), "/missing");
  EXPECT_EQ(nopath.getValue(), 550);

  // A port with no listener, so the connection is refused before any dialogue; the plain client is
  // enough as there is nothing to record.
  vFtpProtocol none("127.0.0.1", nettest::freeLoopbackPort(), "u", "p", "/");
  EXPECT_FALSE(none.connect());
  EXPECT_EQ(none.getCode(), erServerNoAnswer);
  EXPECT_FALSE(none.isConnected());
}

TEST(FtpProtocol, ActiveWaitEndsWhenTheServerCannotConnect) {
  // The order of RFC 959: the server marks the transfer with 150, then
  // opens the data connection and, when it cannot, replies 425. The client
  // must not wait for a connection that will never come.
  ScriptedFtp srv({{"USER", "230 in\r\n"},
                   {"TYPE", "200 binary\r\n"},
                   {"REST", "350 restart\r\n"},
                   {"PWD", "257 \"/\"\r\n"},
                   {"PORT", "200 port ok\r\n"},
                   {"RETR", "150 Opening data connection\r\n425 Can't open data connection.\r\n"},
                   {"STOR", "150 Opening data connection\r\n425 Can't open data connection.\r\n"},
                   {"LIST", "150 Here comes the listing\r\n226 Done\r\n"},
                   {"QUIT", "221 bye\r\n"}});
  // Declared after srv and so destroyed before it. The start folder is empty because the script
  // has no row for CWD and would answer it with 500.
  RecordingFtp ftp("127.0.0.1", srv.port(), "u", "p", "");
  ftp.setTimeout(20000); // a wait that never ends fails the test instead of hanging it
  ASSERT_TRUE(ftp.connect()) << ftp.getCode();
  ftp.setOption(vFtpProtocol::optPassive, false);

  auto t0 = std::chrono::steady_clock::now();
  vMemStream got(1024, 1024);
  // The script sends 150 and 425 together, so the refusal arrives while the client is waiting for
  // the server to connect; it must watch the control connection during that wait.
  EXPECT_FALSE(ftp.retrieve("f.bin", &got, 0, -1, nullptr));
  EXPECT_EQ(ftp.getCode(), erFtpRead);
  EXPECT_EQ(ftp.getValue(), 425);
  ftp.clearError();

  vMemStream src(1024, 1024);
  src.write("abc", 3);
  EXPECT_FALSE(ftp.append("f.bin", &src, -1, nullptr));
  // The same 425 gives another code for an upload than for a download, while the value holds the
  // server's number in both.
  EXPECT_EQ(ftp.getCode(), erFtpTransfer);
  EXPECT_EQ(ftp.getValue(), 425);
  ftp.clearError();

  // A success that no data connection carried is not taken for an empty
  // listing.
  EXPECT_EQ(ftp.list("/"), nullptr);
  EXPECT_EQ(ftp.getCode(), erFtpData);
  EXPECT_EQ(ftp.getValue(), 226);
  // One bound for all three operations, well below the client's timeout, so a wait that ended only
  // by that timeout would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  ftp.clearError();
  EXPECT_TRUE(ftp.isConnected()); // a refusal keeps the control connection
  ftp.quit();
}

TEST(FtpProtocol, SilentServerTimesOutAtTheGreeting) {
  nettest::LoopbackListener silent; // accepts (in the backlog) and never speaks
  vFtpProtocol ftp("127.0.0.1", silent.port(), "u", "p", "/");
  ftp.setTimeout(300);
  EXPECT_FALSE(ftp.connect());
  EXPECT_EQ(ftp.getCode(), erNetReceive);
  EXPECT_EQ(ftp.getValue(), 10060);
  EXPECT_FALSE(ftp.isConnected());
}

TEST(FtpProtocol, SizeAndMdtmStopOnlyWhenTheServerDoesNotKnowThem) {
  // 550 is about the file; 500 says the server has no such command.
  ScriptedFtp srv({{"USER", "230 in\r\n"},
                   {"TYPE", "200 binary\r\n"},
                   {"REST", "350 restart\r\n"},
                   {"PWD", "257 \"/\"\r\n"},
                   {"SIZE /pub/a", "550 a: no such file\r\n"},
                   {"MDTM /pub/a", "550 a: no such file\r\n"},
                   {"SIZE /pub/b", "500 SIZE not understood\r\n"},
                   {"MDTM /pub/b", "502 MDTM not implemented\r\n"},
                   {"QUIT", "221 bye\r\n"}});
  RecordingFtp ftp("127.0.0.1", srv.port(), "u", "p", "");
  ftp.setTimeout(20000);
  ASSERT_TRUE(ftp.connect()) << ftp.getCode();
  vFtpListing listing;
  // The order matters because the cases share one session: the replies for "b" switch both
  // commands off, and "c" then shows that they are no longer sent.
  struct Case {
    const char* name;
    bool asked;     // SIZE and MDTM sent for it
    bool keptAfter; // both still in use afterwards
  } cases[] = {{"a", true, true}, {"b", true, false}, {"c", false, false}};
  for (const auto& c : cases) {
    vDirEntry e;
    e.name.assign(c.name);
    e.kind = vDirEntry::kindFile;
    size_t mark = ftp.lines.size();
    // Succeeds in all three cases: a size or time that cannot be learnt is no failure of the call.
    EXPECT_TRUE(ftp.fileInfo("/pub", &listing, e)) << c.name;
    EXPECT_EQ(ftp.sent(std::string("SIZE /pub/") + c.name, mark), c.asked) << c.name;
    EXPECT_EQ(ftp.sent(std::string("MDTM /pub/") + c.name, mark), c.asked) << c.name;
    EXPECT_EQ(bool(ftp.getOptions() & vFtpProtocol::optSize), c.keptAfter) << c.name;
    EXPECT_EQ(bool(ftp.getOptions() & vFtpProtocol::optMdtm), c.keptAfter) << c.name;
  }
  ftp.quit();
}
