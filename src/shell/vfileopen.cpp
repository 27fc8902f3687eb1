/*
 * Backs the open dialog, the Word import and the page-setup margins. The import picks a target
 * file, removes the converter's log, builds the command line and hands it to the runner, which
 * polls the child until it ends, is stopped or runs out of time. The filter functions and the
 * margin arithmetic stand apart from that path. The dialog's filter index is the one piece of
 * state kept between calls.
 */
#include "shell/vfileopen.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "foundation/vspawn.h"
#include "foundation/vsystem.h"

std::vector<vOpenFilter> vOpenFilters(bool documentOpening, bool localBaseActive) {
  std::vector<vOpenFilter> out = {
      {"Списки документов(*.VDQ)", "*.VDQ;*.vdq;*.VDL;*.vdl", okDocList},
      {"Тексты документов (*.SDF)", "*.SDF;*.sdf", okStoredDocument},
      {"Html файлы (*.HTML;*.HTM)", "*.HTML;*.HTM;*.html;*.htm", okHtml},
  };
  if (documentOpening)
    out.push_back({"Документы DOC/RTF (*.DOC;*.RTF)", "*.DOC;*.RTF;*.doc;*.rtf", okWord});
  if (localBaseActive)
    out.push_back({"Файлы описания модуля(*.MDF)", "*.MDF;*.mdf", okModuleDescription});
  return out;
}

std::string vOpenFilterText(const std::vector<vOpenFilter>& filters) {
  std::string text;
  for (const vOpenFilter& f : filters) {
    // The bar goes before each filter except the first, so two filters give "a|b|c|d" with no bar
    // at the end.
    if (!text.empty()) text += '|';
    text += f.label + '|' + f.patterns;
  }
  return text;
}

int32_t& vOpenFilterIndex() {
  static int32_t index = 2;
  return index;
}

std::string vConverterPath(const std::string& programFolder) {
  std::string folder = programFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + "Kvendolix";
}

std::string vConverterLogPath(const std::string& programFolder) {
  return vConverterPath(programFolder) + ".log";
}

std::vector<std::string> vConverterArguments(const std::string& source, const std::string& target) {
  return {"-VX", source, target};
}

namespace {

// waitpid without blocking; true when the child has ended.
bool reaped(pid_t pid, int& status, bool block) {
  pid_t got;
  do {
    // With WNOHANG waitpid gives 0 while the child still runs, which the return below reads as not
    // ended.
    got = ::waitpid(pid, &status, block ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  return got == pid || got < 0;
}

} // namespace

vRunResult vRunProgram(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& folder, uint32_t limitMs, const std::atomic<bool>* stop) {
  vRunResult result;
  struct stat st {};
  // Tested before the spawn so that a missing converter is told apart from a failed start. A
  // folder can also pass the X_OK test, hence S_ISREG.
  if (program.empty() || program[0] != '/' || ::stat(program.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode) || ::access(program.c_str(), X_OK) != 0) {
    result.state = rsMissing;
    return result;
  }
  // A group of its own, so that the whole converter (and what it starts)
  // goes when it is killed.
  int started = 0;
  const pid_t pid = vSpawnQuiet(program.c_str(), arguments, folder.c_str(), true, &started);
  if (pid < 0) {
    result.error = started;
    return result;
  }
  // The steady clock keeps changes of the system time from stretching or cutting the limit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  auto pause = std::chrono::milliseconds(1);
  int status = 0;
  for (;;) {
    // The child is looked at before the flag and the limit, so a program that has already ended
    // counts as exited even when both apply.
    if (reaped(pid, status, false)) {
      result.state = rsExited;
      // A child ended by a signal has no exit code; -1 keeps ok() false.
      result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return result;
    }
    if (stop != nullptr && stop->load()) {
      result.state = rsStopped;
      break;
    }
    // A limit of 0 means no limit.
    if (limitMs != 0 && std::chrono::steady_clock::now() >= deadline) {
      result.state = rsTimedOut;
      break;
    }
    std::this_thread::sleep_for(pause);
    // The pause runs 1, 2, 4 up to 64 ms, since 32 is still below 50 when tested. Short runs are
    // noticed quickly and long ones cost few wake-ups.
    if (pause < std::chrono::milliseconds(50)) pause *= 2;
  }
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  // Waits without WNOHANG so that the killed child is collected and leaves no zombie.
  reaped(pid, status, true);
  return result;
}

std::string vPrivateImportTarget() {
  std::string base = vGetProcessTempFolder().c_str();
  if (base.empty()) base = "/tmp/";
  if (base.back() != '/') base += '/';
  std::string folder = base + "import-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) return "";
  std::string file = folder + "/XXXXXX.sdf";
  // The 4 is the length of ".sdf", which mkstemps leaves in place after the X's it replaces.
  int fd = ::mkstemps(file.data(), 4);
  if (fd < 0) {
    ::rmdir(folder.c_str());
    return "";
  }
  ::close(fd);
  return file;
}

bool ImportWordDocument(const std::string& source, std::string& target,
                        const std::string& programFolder, uint32_t limitMs,
                        const std::atomic<bool>* stop, vRunResult* result) {
  vRunResult local;
  vRunResult& r = result ? *result : local;
  // Reset first, so that an early return shows rsNotStarted and not the outcome of an earlier
  // call.
  r = vRunResult();
  if (target.empty()) target = vPrivateImportTarget();
  if (target.empty()) return false;
  ::unlink(vConverterLogPath(programFolder).c_str());
  r = vRunProgram(vConverterPath(programFolder), vConverterArguments(source, target), programFolder,
                  limitMs, stop);
  return r.ok();
}

int32_t vHundredthsToMm(int32_t h) {
  // Halves round away from zero: 250 gives 300 / 100 = 3 and -250 gives -3. The sign is handled
  // apart because integer division cuts towards zero.
  return h >= 0 ? (h + 50) / 100 : -((-h + 50) / 100);
}

int32_t vMmToHundredths(int32_t mm) {
  return mm * 100;
}

bool vMarginsBelowMinimum(const vMargins& c, const vMargins& m) {
  return c.left < m.left || c.top < m.top || c.right < m.right || c.bottom < m.bottom;
}

// With left 300 and top 900 against minimums of 500, agreeing gives 500 and 900; declining leaves
// 300 and 900.
vMargins vMarginsAfterSetup(const vMargins& chosen, const vMargins& minimum, bool widen) {
  if (!widen || !vMarginsBelowMinimum(chosen, minimum)) return chosen;
  // Only the margins outside the printable area grow to its edge; the user
  // keeps the wider ones.
  vMargins out = chosen;
  out.left = std::max(out.left, minimum.left);
  out.top = std::max(out.top, minimum.top);
  out.right = std::max(out.right, minimum.right);
  out.bottom = std::max(out.bottom, minimum.bottom);
  return out;
}
