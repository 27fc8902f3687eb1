// Query words to the result line on a module of 50,000 documents, in process
// and through the document server on loopback, beside Debian's recollq with
// the same words on the same documents in the same run.
//
//   bench_wordsearch [--docs N] [--queries Q] [--rounds R]
//
// Made once and kept in build/bench/workstation/<N> (bench_textbase.h, the
// folders the other benchmarks share): a sample base of one
// module of N documents (tools/samplebase) and the same documents as UTF-8
// text files (samplebase --export-text) indexed by recollindex. Each run
// opens the base in this process, serves it with a document server on a
// loopback port in the same process, and takes Q queries of one or two
// words from the exported texts (a fixed seed).
//
// One query on one road is what the quick search does from the words typed
// to its result line: the words' lookup (90, the editor's colours), the
// speed search (95), the answered conditions added to a search sheet with
// one count (9), until the sheet hands its result line over to be painted.
// recollq is timed from its start to its exit with the same words (its
// first 20 results). After one warming round, R rounds are timed; the
// medians (p50) and p95 per road, and the ratio of each road's p50 to
// recollq's, are printed. Goal: p50 at most 100 ms warm and a ratio of at
// most 1.0.
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench_process.h"
#include "bench_ratio.h"
#include "bench_session.h"
#include "bench_textbase.h"
#include "connect/vanswerbridge.h"
#include "connect/vcentralusers.h"
#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "foundation/vsystem.h"
#include "searchforms/vsearchsheetcore.h"
#include "searchforms/vwordcheck.h"
#include "storage/vsrequestcode.h"
#include "vdocserver.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The nearest rank (rounded) of p among the sorted values.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// Words of five letters or more from the first texts, as query lines of one
// or two words (UTF-8).
std::vector<std::string> queries(const fs::path& texts, int count) {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(texts))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  if (files.size() > 300) files.resize(300);
  std::set<std::string> seen;
  std::vector<std::string> words;
  for (const fs::path& f : files) {
    std::ifstream in(f);
    std::string word;
    while (in >> word) {
      const std::string cp = vToCp1251(word.c_str());
      std::string letters;
      for (char c : cp) {
        const unsigned char u = (unsigned char)c;
        if (u >= 0xC0) letters += char(vCharLower(u));
      }
      if (letters.size() != cp.size() || letters.size() < 5) continue;
      if (seen.insert(letters).second) words.push_back(vFromCp1251(letters.c_str()));
    }
  }
  std::mt19937 random(2024);
  std::vector<std::string> out;
  for (int i = 0; i < count && !words.empty(); ++i) {
    std::string q = words[random() % words.size()];
    if (i % 2 == 1) q += " " + words[random() % words.size()];
    out.push_back(q);
  }
  return out;
}

// Ends when the answer ends.
struct Ended : vAnswerTarget {
  bool ended = false;
  void onNotify(uint32_t, const void* v) override { ended = ended || v == nullptr; }
};

struct Host : vSearchSheetHost {
  int32_t found = -1;
  bool lined = false;
  void onResultLine(const vString&, int32_t f) override {
    found = f;
    lined = true;
  }
};

// One query on one road: milliseconds, and the count shown (-1 on failure).
double ourQuery(vInfoModule* module, const std::string& utf8, int32_t& found) {
  found = -1;
  const std::string text = vToCp1251(utf8.c_str()) + " ";
  const auto start = Clock::now();
  vWordCheck rules;
  rules.endingsCheck = 1;
  std::vector<vString> lookup;
  rules.check(text.c_str(), int32_t(text.size()), nullptr, &lookup);
  Ended looked;
  if (!module->request(90, rules.lookupRequest(lookup).release(), &looked, 0)) return -1;
  if (!vPumpAnswersUntil([&] { return looked.ended; }, 30000)) return -1;

  Host host;
  vSearchSheetCore sheet(module, &host);
  vSpeedSearchAnswer answer;
  answer.reset();
  bool none = false;
  answer.onEnd = [&](std::vector<std::unique_ptr<vSearchCriterion>>& criteria) {
    none = criteria.empty();
    vAddCriteriaCounted(sheet, std::move(criteria));
  };
  std::unique_ptr<vPrmList> list = vSpeedSearchRequest(rules, text.c_str(), true);
  if (!list) return -1;
  sheet.setReady(0);
  if (!module->request(95, list.release(), &answer, 0)) return -1;
  if (!vPumpAnswersUntil([&] { return answer.isEnded(); }, 30000)) return -1;
  if (!none &&
      !vPumpAnswersUntil([&] { return host.lined && !sheet.getQuery()->isWaiting(); }, 30000))
    return -1;
  const double took = ms(Clock::now() - start);
  found = none ? 0 : host.found;
  return took;
}

// recollq with the words: milliseconds from start to exit; the count it
// printed in *found.
double recollQuery(const fs::path& folder, const std::string& utf8, int32_t& found) {
  const fs::path out = folder / "recollq.out";
  const std::string conf = (folder / "recoll").string();
  const std::string home = "HOME=" + (folder / "home").string();
  const double took = bench::spawnTimed({"recollq", "-c", conf, "-n", "0-20", utf8},
                                        {home, "PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, out.string());
  if (took < 0) return -1;
  found = -1;
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const size_t at = line.find(" results");
    if (at != std::string::npos) {
      found = std::atoi(line.c_str());
      break;
    }
  }
  return took;
}

struct Road {
  const char* name;
  vInfoModule* module;
  std::vector<double> times;
  std::vector<int32_t> counts;
};

} // namespace

int main(int argc, char** argv) {
  int docs = 50000, queryCount = 20, rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--docs") == 0) docs = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--queries") == 0) queryCount = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
  }
  const fs::path folder = bench::textBaseFolder(docs);
  std::printf("bench_wordsearch: %d documents in %s\n", docs, folder.c_str());
  std::fflush(stdout);
  std::string why;
  if (!bench::makeTextBase(folder, docs, why)) {
    std::fprintf(stderr, "bench_wordsearch: %s\n", why.c_str());
    return 1;
  }
  const std::vector<std::string> lines = queries(folder / "text", queryCount);
  if (lines.empty()) {
    std::fprintf(stderr, "bench_wordsearch: no words in the texts\n");
    return 1;
  }

  // The base in this process, its users in a work folder of the run.
  const fs::path work =
      fs::temp_directory_path() / ("vlaw-bench-words-" + std::to_string(getpid()));
  fs::create_directories(work);
  bench::benchShell()->workFolder.assign((work.string() + "/").c_str());
  bench::benchShell()->messageBox = [](const char* text, uint32_t) {
    std::fprintf(stderr, "message: %s\n", vFromCp1251(text).c_str());
    return vIdNo;
  };
  vSetVersionInfo("3, 2, 0, 0", "", "0");
  const std::string base = (folder / "base").string();
  bench::LocalBase local;
  if (!local.open(base, (work / "engine").string())) {
    std::fprintf(stderr, "bench_wordsearch: the base does not open\n");
    return 1;
  }
  if (!bench::writeUsers((work / "users.sam").string(), 2000)) return 1;
  fs::copy_file(work / "users.sam", centralUsersFilePath().c_str(),
                fs::copy_options::overwrite_existing);
  vDocServerOptions options;
  options.port = 0;
  options.address = htonl(INADDR_LOOPBACK);
  options.usersFile = (work / "users.sam").c_str();
  options.boxFolder = (work.string() + "/box/").c_str();
  auto server = std::make_unique<vDocServer>(options);
  server->loadUsers();
  if (!server->start()) {
    std::fprintf(stderr, "bench_wordsearch: the document server does not start\n");
    return 1;
  }

  std::unique_ptr<vDataSource> near = bench::localSource(base);
  std::unique_ptr<vInfoModule> nearModule = bench::lawModule(base, near.get());
  std::unique_ptr<vDataSource> far = bench::serverSource(server->getPort());
  vInfoModule* farModule = bench::firstModule(
      *far, [](const std::function<bool()>& done) { return vPumpAnswersUntil(done, 30000); });
  if (!farModule) {
    std::fprintf(stderr, "bench_wordsearch: the server lists no module 1\n");
    return 1;
  }

  Road roads[2] = {{"in process", nearModule.get(), {}, {}}, {"loopback", farModule, {}, {}}};
  std::vector<double> recollTimes;
  std::vector<int32_t> recollCounts(lines.size(), -1);
  for (Road& r : roads) r.counts.assign(lines.size(), -1);
  for (int round = 0; round <= rounds; ++round) {
    for (size_t q = 0; q < lines.size(); ++q) {
      for (Road& r : roads) {
        int32_t found = -1;
        const double t = ourQuery(r.module, lines[q], found);
        if (t < 0) {
          std::fprintf(stderr, "bench_wordsearch: %s failed on \"%s\"\n", r.name, lines[q].c_str());
          return 1;
        }
        if (round > 0) r.times.push_back(t);
        r.counts[q] = found;
      }
      int32_t found = -1;
      const double t = recollQuery(folder, lines[q], found);
      if (t < 0) {
        std::fprintf(stderr, "bench_wordsearch: recollq does not run\n");
        return 1;
      }
      if (round > 0) recollTimes.push_back(t);
      recollCounts[q] = found;
    }
  }

  std::printf("\n%-32s %10s %10s %10s\n", "words", "in process", "loopback", "recollq");
  for (size_t q = 0; q < lines.size(); ++q)
    std::printf("%-32s %10d %10d %10d\n", lines[q].c_str(), int(roads[0].counts[q]),
                int(roads[1].counts[q]), int(recollCounts[q]));
  const double recollP50 = percentile(recollTimes, 0.5);
  std::printf("\n%d queries, %d rounds after one warming round (ms)\n", int(lines.size()), rounds);
  // Ratios only from sides that ran.
  BenchSides sides;
  const bool recollRan = sides.have("recollq", !recollTimes.empty());
  for (Road& r : roads) {
    if (!sides.have(std::string("word search ") + r.name, !r.times.empty())) continue;
    const double p50 = percentile(r.times, 0.5);
    if (recollRan)
      std::printf(
          "  %-11s p50 %7.2f  p95 %7.2f  ratio to recollq %.2f  (goal p50 <= 100, ratio <= "
          "1.0)\n",
          r.name, p50, percentile(r.times, 0.95), p50 / recollP50);
    else
      std::printf("  %-11s p50 %7.2f  p95 %7.2f\n", r.name, p50, percentile(r.times, 0.95));
  }
  if (recollRan)
    std::printf("  %-11s p50 %7.2f  p95 %7.2f\n", "recollq", recollP50,
                percentile(recollTimes, 0.95));

  farModule = nullptr;
  nearModule.reset();
  vPumpAnswersUntil([] { return false; }, 50);
  server->stop();
  server.reset();
  local.close();
  std::error_code error;
  fs::remove_all(work, error);
  return sides.finish();
}
