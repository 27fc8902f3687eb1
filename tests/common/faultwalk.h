// Fault walks: a piece of work (a store of documents, a load request, an
// update reception, a module replacement) is run in a child process once
// without a fault, counting its calls on the base's files through the fault
// layer (faultio.h) and naming each; then once per call, with that call
// failing (EIO, ENOSPC or EROFS in turn, as a failing, full or read-only disk
// gives) or with the power failing there (every write not yet synced is
// lost). After each run the base is opened again and checked by the
// subject. Each point is printed with the call that failed and what the
// check found; the walk answers how many points broke the base.
//
// Shared by the storage and service tests. Their default runs walk a few
// points of each kind spread evenly over the work; VLAW_FAULT_WALK_POINTS
// sets how many (0: every call). Runs without GoogleTest.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/faultio.h"

namespace faultwalk {

// The calls of each kind a run made.
struct Counts {
  int32_t of[faultio::kKinds] = {};
};

// What a walk runs and checks.
class Subject {
 public:
  virtual ~Subject() = default;
  virtual std::string name() const = 0;
  // Puts the base back as it was before the work.
  virtual std::string restore() = 0;
  // Runs the work in a child with the n-th call of a kind (on the base's
  // files) failing with error, or the power failing there (powerCut); n 0:
  // no fault, the calls counted into counts and traced into traceFile.
  // Empty when the child ended (whatever its work answered), else what went
  // wrong; met says whether the fault was met.
  virtual std::string run(faultio::Kind kind, int32_t n, int error, bool powerCut,
                          const std::string& traceFile, Counts& counts, bool& met) = 0;
  // After a run: empty when each document is whole or absent (a changed one
  // wholly old or wholly new) in a base that opens and checks, else what is
  // wrong; found says what the base holds.
  virtual std::string check(std::string& found) = 0;
  // The prefix of the base's files, cut from the names printed.
  virtual std::string basePrefix() const = 0;
  // What a broken point leaves, as the walk's summary says it.
  virtual std::string brokenMeans() const { return "a document neither whole nor absent"; }
};

// Writes the calls of a run as the fault layer traced them, one per line:
// the kind's number and the file's name.
inline bool writeTrace(const faultio::FaultIo& io, const std::string& path) {
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) return false;
  for (const auto& [kind, file] : io.trace()) std::fprintf(out, "%d %s\n", int(kind), file.c_str());
  return std::fclose(out) == 0;
}

// What a fault child tells its parent through a pipe: the calls of each kind
// it counted and whether its fault was met.
struct ChildReport {
  Counts counts;
  int32_t met = 0;
};

// In a fault child, after its work: the report to the parent through `out`,
// and at n 0 (no fault) the trace of its calls into traceFile. False when
// either could not be written.
inline bool reportToParent(int out, const faultio::FaultIo& io, int32_t n,
                           const std::string& traceFile) {
  if (n == 0 && !traceFile.empty() && !writeTrace(io, traceFile)) return false;
  ChildReport report;
  for (int k = 0; k < faultio::kKinds; ++k) report.counts.of[k] = io.count(faultio::Kind(k));
  report.met = io.failed() ? 1 : 0;
  return ::write(out, &report, sizeof report) == ssize_t(sizeof report);
}

// The names of the calls of a kind in a trace, in order ("write
// law/arx/cards.hsh"), the prefix cut.
inline std::vector<std::string> readTrace(const std::string& path, faultio::Kind kind,
                                          const std::string& prefix) {
  std::vector<std::string> names;
  std::FILE* in = std::fopen(path.c_str(), "r");
  if (in == nullptr) return names;
  char line[4096];
  while (std::fgets(line, sizeof line, in)) {
    char* rest = nullptr;
    if (std::strtol(line, &rest, 10) != long(kind)) continue;
    std::string file = rest && *rest == ' ' ? rest + 1 : "";
    if (!file.empty() && file.back() == '\n') file.pop_back();
    const bool temporary = file.empty();
    if (!prefix.empty() && file + "/" == prefix) file = "(the base's folder)";
    if (!prefix.empty() && file.rfind(prefix, 0) == 0) file = file.substr(prefix.size());
    names.push_back(std::string(faultio::kindName(kind)) + " " +
                    (temporary ? "(temporary file)" : file));
  }
  std::fclose(in);
  return names;
}

// The kinds of calls a walk of failed calls takes, and those a walk of power
// cuts takes: the calls that decide what reaches the disk, and in which order.
inline const std::vector<faultio::Kind> kFailedKinds = {faultio::kWrite, faultio::kSync,
                                                        faultio::kTruncate, faultio::kRename};
inline const std::vector<faultio::Kind> kCutKinds = {faultio::kWrite, faultio::kSync,
                                                     faultio::kRename};

// How many points of each kind a test's walk takes: VLAW_FAULT_WALK_POINTS
// when set (0: every call), else `fallback`.
inline int32_t pointsToWalk(int32_t fallback) {
  const char* env = std::getenv("VLAW_FAULT_WALK_POINTS");
  return env && *env ? int32_t(std::atoi(env)) : fallback;
}

// The calls a walk takes of `total`: every one, or `most` spread evenly
// from the first to the last (most 0: every one).
inline std::set<int32_t> spread(int32_t total, int32_t most) {
  std::set<int32_t> at;
  if (most <= 0 || total <= most) {
    for (int32_t n = 1; n <= total; ++n) at.insert(n);
  } else {
    for (int32_t k = 0; k < most; ++k)
      at.insert(1 + int32_t(int64_t(total - 1) * k / std::max(most - 1, 1)));
  }
  return at;
}

struct Result {
  int32_t points = 0;
  int32_t broken = 0;
  std::string firstProblem; // the first broken point and what was wrong
};

// Walks the kinds of calls: every call, or at most `most` of each kind
// spread evenly (the first and the last among them). Prints each point to
// out (null: nothing).
inline Result walk(Subject& subject, bool powerCut, const std::vector<faultio::Kind>& kinds,
                   int32_t most, std::FILE* out, const std::string& scratch) {
  Result result;
  const int errors[] = {EIO, ENOSPC, EROFS};
  const std::string trace = scratch + "/calls.trace";
  Counts counts;
  bool met = false;
  std::string why = subject.restore();
  if (why.empty()) why = subject.run(faultio::kWrite, 0, 0, false, trace, counts, met);
  std::string found;
  if (why.empty()) why = subject.check(found);
  if (!why.empty()) {
    result.broken = 1;
    result.firstProblem = "the work without a fault: " + why;
    return result;
  }
  if (out) {
    std::fprintf(out, "%s:", subject.name().c_str());
    for (const faultio::Kind kind : kinds)
      std::fprintf(out, " %d %s%s", int(counts.of[kind]), faultio::kindName(kind),
                   counts.of[kind] == 1 ? "" : "s");
    std::fprintf(out, "\n");
  }
  for (const faultio::Kind kind : kinds) {
    const int32_t total = counts.of[kind];
    const std::vector<std::string> names = readTrace(trace, kind, subject.basePrefix());
    for (const int32_t n : spread(total, most)) {
      const int error = errors[n % 3];
      const std::string call = size_t(n) <= names.size() ? names[size_t(n - 1)] : "?";
      const std::string point = std::string(powerCut ? "power cut at " : "failed ") +
                                faultio::kindName(kind) + " " + std::to_string(n) + " of " +
                                std::to_string(total) + " (" + call +
                                (powerCut ? "" : std::string(", ") + strerrorname_np(error)) + ")";
      Counts got;
      why = subject.restore();
      if (why.empty()) why = subject.run(kind, n, error, powerCut, trace + ".unused", got, met);
      if (why.empty() && !powerCut && !met) why = "the fault was never met";
      found.clear();
      if (why.empty()) why = subject.check(found);
      ++result.points;
      if (!why.empty()) {
        ++result.broken;
        if (result.firstProblem.empty()) result.firstProblem = point + ": " + why;
      }
      if (out)
        std::fprintf(out, "  %s: %s\n", point.c_str(), why.empty() ? found.c_str() : why.c_str());
    }
  }
  if (out) {
    std::fprintf(out, "%s, %s: %d of %d points leave %s\n", subject.name().c_str(),
                 powerCut ? "power cuts" : "failed calls", int(result.broken), int(result.points),
                 subject.brokenMeans().c_str());
    std::fflush(out);
  }
  return result;
}

} // namespace faultwalk
