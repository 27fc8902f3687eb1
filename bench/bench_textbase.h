// A sample base of one module of N documents made by the sample base tool,
// the same documents as UTF-8 text files, and recoll's index of those files,
// made once under the build tree and kept for later runs (and for the other
// benchmarks that measure against recoll on the same documents):
//   <folder>/base     the module base (base.dts, law/...)
//   <folder>/text     one text file per document (samplebase --export-text)
//   <folder>/recoll   recoll's configuration and index (recollindex)
//   <folder>/home     recoll's HOME
// The workstation's benchmark keeps its bases in the same layout under
// build/bench/workstation/<N>; textBaseFolder gives that folder.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace bench {

// The build tree of the running benchmark (it lives in <build>/bench).
inline std::filesystem::path buildTree() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

inline std::filesystem::path textBaseFolder(int documents) {
  return buildTree() / "bench/workstation" / std::to_string(documents);
}

inline std::string shellQuoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

// Makes what is missing of the folder's base, texts and index; false with
// the reason in why.
inline bool makeTextBase(const std::filesystem::path& folder, int documents, std::string& why) {
  namespace fs = std::filesystem;
  auto run = [](const std::string& command) {
    std::fprintf(stderr, "  $ %s\n", command.c_str());
    return std::system(command.c_str()) == 0;
  };
  std::error_code error;
  if (!fs::exists(folder / "base/base.dts")) {
    fs::remove_all(folder, error);
    fs::create_directories(folder, error);
    // The tool commits every document on its own, and on a disk the syncs
    // take nearly all its time (a minute per thousand documents, against
    // five seconds in memory): the base and the texts are made in memory
    // when the system has a memory file system, then copied in, the base
    // last and under its own name only when whole.
    fs::path making = folder;
    if (fs::is_directory("/dev/shm") &&
        fs::space("/dev/shm", error).available > 40000ull * uint64_t(documents))
      making = fs::path("/dev/shm") / ("vlaw-textbase-" + std::to_string(getpid()));
    fs::remove_all(making / "base", error);
    fs::remove_all(making / "text", error);
    fs::create_directories(making, error);
    const bool made =
        run(shellQuoted(buildTree() / "tools/samplebase") + " " + shellQuoted(making / "base") +
            " --modules 1 --docs " + std::to_string(documents) + " --export-text " +
            shellQuoted(making / "text") + " > " + shellQuoted(folder / "samplebase.out") +
            " 2>&1");
    std::error_code copied;
    if (made && making != folder) {
      fs::copy(making / "text", folder / "text", fs::copy_options::recursive, copied);
      if (!copied)
        fs::copy(making / "base", folder / "base.part", fs::copy_options::recursive, copied);
      if (!copied) fs::rename(folder / "base.part", folder / "base", copied);
    }
    if (making != folder) fs::remove_all(making, error);
    if (!made || copied) {
      why = "the sample base tool failed (" + (folder / "samplebase.out").string() + ")";
      if (copied) why = "the made base could not be copied in: " + copied.message();
      return false;
    }
  }
  const fs::path recoll = folder / "recoll";
  if (!fs::exists(recoll / "xapiandb")) {
    if (std::system("command -v recollindex > /dev/null") != 0) {
      why = "recoll is missing (scripts/install-deps.sh bench)";
      return false;
    }
    fs::create_directories(recoll, error);
    fs::create_directories(folder / "home", error);
    std::ofstream conf(recoll / "recoll.conf");
    conf << "topdirs = " << (folder / "text").string() << "\n"
         << "indexStemmingLanguages = russian\n"
         << "noaspell = 1\n"
         << "loglevel = 1\n";
    conf.close();
    if (!run("HOME=" + shellQuoted(folder / "home") + " recollindex -c " + shellQuoted(recoll) +
             " > " + shellQuoted(folder / "recollindex.out") + " 2>&1")) {
      why = "recollindex failed (" + (folder / "recollindex.out").string() + ")";
      return false;
    }
  }
  return true;
}

} // namespace bench
