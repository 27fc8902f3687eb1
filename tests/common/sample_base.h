// A running module base over generated sample modules, for the tests of the
// layers that serve documents (storage, search, service): the sample
// generator writes the modules' sources into a scratch folder, the base is
// made over them and opened, the own session takes the base lock as the
// request dispatcher would, and every generated document is stored through
// the system's store. Taking it down leaves the engine as a later test of the
// same process expects it.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/vlongset.h"
#include "foundation/vprogramdir.h"
#include "foundation/vset.h"
#include "foundation/vsystem.h"
#include "recorddb/dbdict.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbstatus.h"
#include "recorddb/dbtables.h"
#include "samplegen.h"
#include "storage/vslogin.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsstoragesession.h"

namespace sample_base {

// A folder in memory when the machine has one (/dev/shm) with room for the
// bases of tests running side by side (a container's is often 64 MB), else
// null.
inline const char* memoryFolder() {
  struct statvfs fs = {};
  const bool room = ::statvfs("/dev/shm", &fs) == 0 &&
                    uint64_t(fs.f_bavail) * fs.f_frsize >= (uint64_t(1) << 30);
  return room && ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : nullptr;
}

// A new empty folder under the parent folder, removed with its content when
// the object goes. Without a parent: under TMPDIR when it is set, else in
// memory (memoryFolder) where the machine has it, else under /tmp. A base's
// stores sync every commit, and the tests check what reaches the files
// through the fault layer, not the disk: in memory the syncs cost nothing
// and leave the disk to the rest of the machine.
class ScratchFolder {
 public:
  explicit ScratchFolder(const char* parent = nullptr) {
    const char* tmp = std::getenv("TMPDIR");
    const char* memory = memoryFolder();
    std::string pattern = std::string(parent   ? parent
                                      : tmp    ? tmp
                                      : memory ? memory
                                               : "/tmp") +
                          "/vlaw-base-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    path_ = made ? made : "";
  }
  ~ScratchFolder() {
    if (!path_.empty()) vRemoveFolderTree(path_.c_str());
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Closes every database and gives the engine the options a test starts from.
inline void resetEngine() {
  d_closedb();
  d_clearoption(0x7FFFFFFF);
  d_setoption(3 | DBO_NOTAF);
  dbSetEngineErrorHook(nullptr);
}

// Destroys the module base and leaves the engine as a later test of the
// process expects it.
inline void closeBase() {
  dbsDestroyBase();
  resetEngine();
  // The engine keeps the folder the module base gave it, which goes with
  // the test's scratch folder: later tests of the process get the program's
  // own folder back, where the module base puts the files without a log.
  const std::string programFolder = vProgramFolder(vProgramFolderKind::State);
  d_setlogpath(programFolder.c_str());
  d_settafpath(programFolder.c_str());
  vLongSet::setStart(0);
  vSet::setStart(0);
}

class SampleBaseTest : public ::testing::Test {
 protected:
  // modules and documents: what the generator makes (documents per module);
  // seed: the generator's seed; scratchParent: where the scratch folder goes
  // (null: the system's temporary folder).
  SampleBaseTest(int32_t modules, int32_t documents, uint32_t seed,
                 const char* scratchParent = nullptr)
      : dir(scratchParent), documents(documents), modules_(modules), seed_(seed) {}

  static void resetEngine() { sample_base::resetEngine(); }

  // Whether the generated documents carry attachments (a test that numbers
  // attachments of its own turns them off).
  bool sampleAttachments = true;

  void SetUp() override {
    resetEngine();
    vSetVersionInfo("3, 2, 0, 0", "", "0");
    logins = std::make_unique<vsLoginList>();
    vsSampleOptions options;
    options.modules = modules_;
    options.documents = documents;
    options.seed = seed_;
    options.attachments = sampleAttachments;
    generator = std::make_unique<vsSampleGenerator>(options);
    if (!generator->loadProse()) {
      GTEST_SKIP() << "fortunes-ru is not installed (scripts/install-deps.sh)";
    }
    ASSERT_TRUE(generator->writeBase(dir.path().c_str()));
    openBase();
    if (HasFatalFailure()) return;
    for (int32_t m = 0; m < modules_; ++m)
      ASSERT_TRUE(storeGeneratedModule(*generator, m)) << generator->getCode();
  }

  void TearDown() override {
    if (session) session->unlockBaseRead();
    session = nullptr;
    dbsDestroyBase();
    logins.reset();
    closeBase();
  }

  // Creates the base over the sample modules and opens it; the own session
  // takes the base lock.
  void openBase() {
    dbsCreateBase();
    dbsGetBase()->setProgramFolder(dir.path().c_str());
    for (int32_t m = 0; m < modules_; ++m) {
      const vsSampleModule& s = generator->getModule(m);
      ASSERT_EQ(dbsAddModule(s.descriptionPath.c_str(), s.sourcePath.c_str(), s.archivePath.c_str(),
                             s.imagesPath.c_str(), openFlags),
                1);
    }
    ASSERT_EQ(dbsOpenBase(), 1);
    session = dbsGetBase()->getOwnSession();
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(session->lockBaseRead("test"));
  }
  // Closes the base as a program would at its end, then opens it again.
  void reopenBase() {
    if (session) session->unlockBaseRead();
    session = nullptr;
    dbsDestroyBase();
    resetEngine();
    openBase();
  }

  // The modules' open flags when the base is next opened.
  int32_t openFlags = vsOpenCreate;

  ScratchFolder dir;
  std::unique_ptr<vsLoginList> logins;
  std::unique_ptr<vsSampleGenerator> generator;
  // The own session while it holds the base lock.
  vsStorageSession* session = nullptr;
  int32_t documents;

 private:
  int32_t modules_;
  uint32_t seed_;
};

} // namespace sample_base
