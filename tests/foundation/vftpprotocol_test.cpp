#include "foundation/vftpprotocol.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/netservers.h"
#include "foundation/vdirenum.h"
#include "foundation/vfilestream.h"
#include "foundation/vstream.h"

namespace {

using nettest::FtpRefusals;
using nettest::FtpServer;

// The client with its dialogue kept for the test.
class RecordingFtp : public vFtpProtocol {
public:
    using vFtpProtocol::vFtpProtocol;
    std::vector<std::string> lines;
    void logLine(const char* text, int32_t kind) override { lines.emplace_back(text); }
    // Commands sent, in order ("RETR", "REST 372" ...), from a mark on.
    bool sent(const std::string& prefix, size_t from = 0) const {
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].rfind(prefix, 0) == 0) return true;
        return false;
    }
};

std::unique_ptr<FtpServer> makeServer(int which) {
    if (which == 0) return std::make_unique<nettest::VsftpdServer>();
    return std::make_unique<nettest::PyftpdServer>();
}

constexpr int kServers = 2;

std::unique_ptr<FtpServer> startServer(int which, FtpRefusals refuse = {}) {
    auto s = makeServer(which);
    if (which == 0 && !nettest::programExists(nettest::VsftpdServer::kProgram)) return nullptr;
    if (!s->start(refuse)) {
        ADD_FAILURE() << s->name() << " did not start:\n" << s->log();
        return nullptr;
    }
    return s;
}

std::unique_ptr<RecordingFtp> login(FtpServer& s) {
    auto ftp = std::make_unique<RecordingFtp>("127.0.0.1", s.port(), s.user().c_str(), s.password().c_str(),
                                              s.initialFolder().c_str());
    EXPECT_TRUE(ftp->connect()) << s.name() << ": " << ftp->getCode() << " " << (ftp->getText() ? ftp->getText() : "");
    if (ftp->getControl()) ftp->getControl()->setTimeout(15000);
    return ftp;
}

std::string pattern(size_t n, unsigned seed) {
    std::string s(n, 0);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 16);
    }
    return s;
}

std::string memText(vMemStream& m) {
    return std::string(reinterpret_cast<const char*>(m.getBuffer()), m.getContentSize());
}

// A local file holding `bytes`, opened for update as the update clients do.
std::unique_ptr<vFileStream> localFile(const std::string& path, const std::string& bytes) {
    nettest::writeFile(path, bytes);
    auto f = std::make_unique<vFileStream>();
    EXPECT_TRUE(f->openUpdate(path.c_str()));
    return f;
}

}  // namespace

TEST(FtpProtocol, DISABLED_PassiveAndActiveTransfersListingSizeAndTime) {
    for (int which = 0; which < kServers; ++which) {
        auto srv = startServer(which);
        ASSERT_NE(srv, nullptr);
        SCOPED_TRACE(srv->name());
        std::string data = pattern(150000, 1);
        ::mkdir((srv->root() + "/sub").c_str(), 0755);
        nettest::writeFile(srv->root() + "/data.bin", data);
        nettest::writeFile(srv->root() + "/small.txt", "tiny\n");
        struct utimbuf times{1700000000, 1700000000};  // 2023-11-14 22:13:20 UTC
        ::utime((srv->root() + "/data.bin").c_str(), &times);

        auto ftp = login(*srv);
        ASSERT_TRUE(ftp->isConnected());
        EXPECT_TRUE(ftp->getOptions() & vFtpProtocol::optRest);
        for (bool passive : {true, false}) {
            SCOPED_TRACE(passive ? "passive" : "active");
            ftp->setOption(vFtpProtocol::optPassive, passive);
            size_t mark = ftp->lines.size();
            vMemStream got(1024, 65536);
            EXPECT_TRUE(ftp->getFile("data.bin", &got, nullptr, false, 0)) << ftp->getCode();
            EXPECT_TRUE(memText(got) == data) << "got " << got.getContentSize() << " bytes";
            EXPECT_TRUE(ftp->sent(passive ? "PASV" : "PORT 127,0,0,1,", mark));
            EXPECT_FALSE(ftp->sent("REST", mark));  // nothing to resume from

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
            delete listing;
            EXPECT_TRUE(ftp->isConnected());
        }

        // The enumerator walks the server's folder; SIZE and MDTM complete
        // the accepted entries.
        ftp->setOption(vFtpProtocol::optPassive, true);
        vString mask = ftp->getCurrentFolder();
        mask.append("*.bin");
        vDirEnum walk(mask.c_str(), vDirEnum::kindFiles, ftp.get());
        ASSERT_TRUE(walk.next());
        EXPECT_STREQ(walk.getName().c_str(), "data.bin");
        EXPECT_EQ(walk.getEntry().size, data.size());
        EXPECT_EQ(walk.getTime().toTime(), time_t(1700000000));
        EXPECT_FALSE(walk.next());
        EXPECT_TRUE(ftp->sent("SIZE "));
        EXPECT_TRUE(ftp->sent("MDTM "));
        walk.closeFind();

        // Upload of a new file: the remote size is unknown, so STOR (never
        // APPE) sends it whole; then download it again.
        std::string up = pattern(70000, 2);
        vMemStream src(1024, 1024);
        src.write(up.data(), uint32_t(up.size()));
        size_t mark = ftp->lines.size();
        EXPECT_TRUE(ftp->putFile("sub/up.bin", &src, nullptr)) << ftp->getCode();
        EXPECT_TRUE(ftp->sent("STOR ", mark));
        EXPECT_FALSE(ftp->sent("APPE ", mark));
        EXPECT_TRUE(nettest::readFile(srv->root() + "/sub/up.bin") == up);
        ftp->quit();
        EXPECT_FALSE(ftp->isConnected());
    }
}

TEST(FtpProtocol, DISABLED_DownloadResumesFromAMatchingPartialFile) {
    nettest::TempDir local;
    for (int which = 0; which < kServers; ++which) {
        auto srv = startServer(which);
        ASSERT_NE(srv, nullptr);
        SCOPED_TRACE(srv->name());
        std::string data = pattern(40000, 3);
        nettest::writeFile(srv->root() + "/pkg.bin", data);
        auto ftp = login(*srv);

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
            auto f = localFile(local.file("pkg.bin"), c.localBytes);
            size_t mark = ftp->lines.size();
            EXPECT_TRUE(ftp->getFile("pkg.bin", f.get(), nullptr, false, 0)) << ftp->getCode();
            f->close();
            EXPECT_TRUE(nettest::readFile(local.file("pkg.bin")) == data);
            std::string have = std::to_string(c.localBytes.size());
            std::string tail = std::to_string(c.localBytes.size() - 128);
            if (c.resumes && c.localBytes.size() < data.size()) {
                EXPECT_TRUE(ftp->sent("REST " + tail, mark));  // the 128-byte comparison
                EXPECT_TRUE(ftp->sent("REST " + have, mark));  // then only the rest
            } else if (c.resumes) {
                EXPECT_FALSE(ftp->sent("REST " + have, mark));  // nothing left to fetch
            } else {
                EXPECT_FALSE(ftp->sent("REST " + have, mark));
                EXPECT_TRUE(ftp->sent("RETR ", mark));
            }
            EXPECT_TRUE(ftp->isConnected());
        }
    }
}

TEST(FtpProtocol, ServerWithoutRestStillYieldsWholeFiles) {
    nettest::TempDir local;
    for (int which = 0; which < kServers; ++which) {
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
        EXPECT_TRUE(ftp->sent("REST 700", mark));
        EXPECT_TRUE(nettest::readFile(local.file("pkg.bin")) == data)
            << nettest::readFile(local.file("pkg.bin")).size() << " bytes";

        // A restart that cannot take the whole file (a limited count) fails
        // instead of passing off part of it.
        vMemStream part(1024, 1024);
        EXPECT_FALSE(ftp->retrieve("pkg.bin", &part, 100, 50, nullptr));
        EXPECT_EQ(ftp->getCode(), erFtpRead);
        ftp->clearError();
        EXPECT_TRUE(ftp->isConnected());
    }
}

TEST(FtpProtocol, DISABLED_UploadResumesAndSendsNothingWhenComplete) {
    for (int which = 0; which < kServers; ++which) {
        auto srv = startServer(which);
        ASSERT_NE(srv, nullptr);
        SCOPED_TRACE(srv->name());
        std::string data = pattern(50000, 5);
        auto ftp = login(*srv);
        vMemStream src(1024, 1024);
        src.write(data.data(), uint32_t(data.size()));

        struct Case {
            const char* what;
            std::string remote;
            const char* command;  // the command that carries the data, or null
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
            EXPECT_TRUE(ftp->putFile("up.bin", &src, nullptr)) << ftp->getCode();
            EXPECT_TRUE(nettest::readFile(srv->root() + "/up.bin") == data);
            bool sentData = ftp->sent("APPE ", mark) || ftp->sent("STOR ", mark);
            if (!c.command) EXPECT_FALSE(sentData);
            else EXPECT_TRUE(ftp->sent(c.command, mark));
        }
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
        EXPECT_TRUE(ftp->sent("PORT 127,0,0,1,"));  // the control connection's own address
        EXPECT_FALSE(ftp->getOptions() & vFtpProtocol::optPassive);

        // Neither mode without switching: a data connection error.
        ftp->setOption(vFtpProtocol::optPassive, true);
        EXPECT_EQ(ftp->openDataConnection(false), nullptr);
        EXPECT_EQ(ftp->getCode(), erFtpData);
    }
}

TEST(FtpProtocol, PassiveAddressOfTheReplyIsNotUsed) {
    // The server names a foreign address in its PASV reply; the client still
    // connects to the control connection's host.
    nettest::PyftpdServer srv;
    srv.masquerade = "10.255.1.2";
    ASSERT_TRUE(srv.start({})) << srv.log();
    nettest::writeFile(srv.root() + "/f.txt", "same host\n");
    auto ftp = login(srv);
    vMemStream got(1024, 1024);
    EXPECT_TRUE(ftp->getFile("f.txt", &got, nullptr, false, 0)) << ftp->getCode();
    EXPECT_EQ(memText(got), "same host\n");
    EXPECT_TRUE(ftp->sent("227 Entering passive mode (10,255,1,2,"));
}

TEST(FtpProtocol, LoginAndPathFailures) {
    nettest::PyftpdServer srv;
    ASSERT_TRUE(srv.start({})) << srv.log();
    RecordingFtp bad("127.0.0.1", srv.port(), srv.user().c_str(), "wrong", "/");
    EXPECT_FALSE(bad.connect());
    EXPECT_EQ(bad.getCode(), erFtpLogin);
    EXPECT_EQ(bad.getValue(), 530);
    EXPECT_TRUE(bad.sent("PASS *****"));
    for (const auto& l : bad.lines) EXPECT_EQ(l.find("wrong"), std::string::npos) << l;

    RecordingFtp nopath("127.0.0.1", srv.port(), srv.user().c_str(), srv.password().c_str(), "/missing");
    EXPECT_FALSE(nopath.connect());
    EXPECT_EQ(nopath.getCode(), erFtpPath);
    EXPECT_STREQ(nopath.getText(), "/missing");
    EXPECT_EQ(nopath.getValue(), 550);

    vFtpProtocol none("127.0.0.1", nettest::freeLoopbackPort(), "u", "p", "/");
    EXPECT_FALSE(none.connect());
    EXPECT_EQ(none.getCode(), erServerNoAnswer);
    EXPECT_FALSE(none.isConnected());
}
