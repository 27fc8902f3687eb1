// Documents loaded per second by a load job of the module administration
// beside the document store's own load of the same files, in one run:
//   job    the job's sink over the executor: each file read into a card,
//          one load request per document with the card's and the sink's
//          handles, answered through the answer queue as the in-process
//          service answers, the failure list kept (the ports hand each
//          request straight to the module base's session);
//   store  the same files read into cards and stored by load requests of
//          100 cards each, as bench/docstore loads them;
// both into the same empty module of the sample generator (cleared between
// runs), with the sources written. The generated documents (VLAW_BENCH_DOCS,
// 5,000 unless set) are written once as stored-format files. The runs take
// turns, three each; the medians give the ratio printed at the end (goal:
// the job at 0.9 of the store's rate or better).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "admin/vadminexecutor.h"
#include "admin/vadminjob.h"
#include "admin/vadminports.h"
#include "admin/vjobqueue.h"
#include "admin/vprocessmodel.h"
#include "bench_samplebase.h"
#include "connect/vanswerbridge.h"
#include "connect/vinfomodule.h"
#include "foundation/vdatetime.h"
#include "foundation/vfilestream.h"
#include "foundation/vhandle.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "protocol/vsprotocol.h"
#include "samplegen.h"
#include "storage/vscard.h"
#include "storage/vsdocstore.h"
#include "storage/vsmodule.h"
#include "storage/vsstoragesession.h"

namespace {

int32_t documentCount() {
  const char* env = std::getenv("VLAW_BENCH_DOCS");
  return env && *env ? std::max(1, std::atoi(env)) : 5000;
}

// A process window that shows nothing and never asks.
class QuietDisplay : public vProcessDisplay {
 public:
  void refresh() override {}
  void beep() override {}
  bool confirmStop() override { return false; }
  int32_t askRetry(int32_t, const vString&) override { return 0; }
  int32_t askNextDisk(vString&) override { return 0; }
  void startTimer() override {}
  void stopTimer() override {}
  void close(bool) override {}
};

struct Pending {
  std::unique_ptr<vPrmList> list;
  vAnswerTarget* target = nullptr;
};

// The program's ports with the module held and its requests served by the
// module base's own session.
class BasePorts : public vAdminPorts {
 public:
  BasePorts(vsStorageSession& session, int32_t moduleId, vsScheme* scheme)
      : session(session), id(moduleId), cardScheme(scheme) {}
  bool updateMode() override { return false; }
  void quit(int32_t) override {}
  void errorBox(const vString& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  void assistantButtonData(const char*) override {}
  bool fromUpdateSource(vInfoModule&) override { return false; }
  bool isLocal(vInfoModule&) override { return true; }
  uint32_t rights(vInfoModule&) override { return vsRightAll | vsRightShip | vsRightMaster; }
  bool isActive(vInfoModule&) override { return true; }
  bool activate(vInfoModule&, vString&) override { return true; }
  bool lockForAdmin(vInfoModule&) override { return true; }
  void releaseAfterAdmin(vInfoModule&) override {}
  vString title(vInfoModule&) override { return vString("\"bench\""); }
  vsScheme* scheme(vInfoModule&) override { return cardScheme; }
  int32_t moduleId(vInfoModule&) override { return id; }
  vDataSource* source(vInfoModule&) override { return nullptr; }
  bool request(vInfoModule&, uint32_t code, std::unique_ptr<vPrmList> list,
               vAnswerTarget* target) override {
    if (code != uint32_t(RQ_LOADDOCUMENT)) return false;
    waiting.push_back({std::move(list), target});
    return true;
  }
  bool sourceRequest(vDataSource&, uint32_t, int32_t, std::unique_ptr<vPrmList>,
                     vAnswerTarget*) override {
    return false;
  }
  bool serverTime(vInfoModule&, vDateTime& out) override {
    out.setNow();
    return true;
  }
  vString sourceError(vDataSource&, bool) override { return vString(); }
  bool isLocalSource(vDataSource&) override { return true; }
  vDataSource* sourceById(int32_t) override { return nullptr; }
  vDateTime now() override {
    vDateTime t;
    t.setNow();
    return t;
  }
  void sleep(uint32_t, const std::atomic<bool>&) override {}
  std::shared_ptr<vProcessModel> newProcess() override {
    auto model = std::make_shared<vProcessModel>(5);
    model->setDisplay(&display);
    return model;
  }

  // Serves the waiting requests and what their answers post, until none is
  // left.
  void serve() {
    for (;;) {
      while (vAnswerQueue::current()->pump(0) > 0) {}
      if (waiting.empty()) return;
      Pending p = std::move(waiting.front());
      waiting.erase(waiting.begin());
      vPrmList output;
      session.clearError();
      session.loadDocument(id, p.list.get(), &output);
      for (int32_t i = 0; i < output.getCount(); ++i)
        p.target->onNotify(uint32_t(RQ_LOADDOCUMENT), output.getPrm(i));
      p.target->onNotify(uint32_t(RQ_LOADDOCUMENT), nullptr);
    }
  }

 private:
  vsStorageSession& session;
  int32_t id;
  vsScheme* cardScheme;
  QuietDisplay display;
  std::vector<Pending> waiting;
};

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main() {
  const int32_t documents = documentCount();
  vsSampleOptions o;
  o.modules = 1;
  o.documents = documents;
  o.seed = 17;
  vsSampleGenerator generator(o);
  if (!generator.loadProse()) {
    std::fprintf(stderr, "adminload bench: fortunes-ru is not installed\n");
    return 1;
  }
  bench::Scratch scratch;
  bench::SampleBase base(generator, scratch.path);
  // Stored once for its gallery's pictures, which the cards show; every run
  // clears the documents first (the gallery stays).
  if (!base.ok || !base.store()) {
    std::fprintf(stderr, "adminload bench: the sample base did not open\n");
    return 1;
  }
  const vsSampleModule& sm = generator.getModule(0);
  vInfoModule module(sm.descriptionPath.c_str(), sm.sourcePath.c_str(), sm.archivePath.c_str(),
                     sm.imagesPath.c_str(), nullptr);
  vsScheme* scheme = base.module()->getScheme();

  // The files, in the stored format, and the load text naming them.
  const std::string folder = scratch.path + "/files";
  std::vector<std::string> files;
  std::string text;
  {
    std::string made = "mkdir -p '" + folder + "'";
    if (std::system(made.c_str()) != 0) return 1;
    for (int32_t i = 0; i < documents; ++i) {
      vsCard card;
      generator.makeCard(0, i, *scheme, card);
      files.push_back(folder + "/" + std::to_string(card.getDocNo()) + ".sdf");
      vFileStream out(-1, 0x10000);
      if (!out.openWrite(files.back().c_str()) || !card.putHtml(&out) || !out.close()) {
        std::fprintf(stderr, "adminload bench: %s not written\n", files.back().c_str());
        return 1;
      }
      text += files.back() + ";";
    }
  }
  std::printf("%d documents in %s\n", int(documents), folder.c_str());

  auto clear = [&] {
    vPrmList input;
    input.add(new vPrm(int32_t(0)));
    base.session->clearModule(base.moduleId(), &input);
  };
  const vDateTime date = generator.makeChangeDate(0, 0);

  // The store: cards read from the files, 100 a request.
  auto store = [&]() -> double {
    const auto begin = std::chrono::steady_clock::now();
    for (size_t from = 0; from < files.size(); from += 100) {
      const size_t to = std::min(files.size(), from + 100);
      std::vector<std::unique_ptr<vsCard>> cards;
      std::vector<std::unique_ptr<vHandleScope<vsCard>>> handles;
      vPrmList input;
      input.add(new vPrm(int32_t(date.getSeconds())));
      input.add(new vPrm(int32_t(vsPutWriteSource)));
      for (size_t i = from; i < to; ++i) {
        cards.push_back(std::make_unique<vsCard>());
        vFileStream in(-1, 0x10000);
        if (!in.openRead(files[i].c_str()) || !cards.back()->load(scheme, &in, true)) {
          std::fprintf(stderr, "adminload bench: %s not read\n", files[i].c_str());
          return -1;
        }
        handles.push_back(std::make_unique<vHandleScope<vsCard>>(cards.back().get()));
        input.add(new vPrm(int32_t(handles.back()->get())));
      }
      input.add(new vPrm(int32_t(0)));
      vPrmList output;
      base.session->clearError();
      if (base.session->loadDocument(base.moduleId(), &input, &output) != 1 ||
          output.getInt(0) != 0) {
        vString why;
        base.session->getErrorText(why);
        std::fprintf(stderr, "adminload bench: the store reported %d: %s\n", int(output.getInt(0)),
                     why.c_str());
        return -1;
      }
    }
    return double(files.size()) / seconds(begin);
  };

  // The job: a load job of the same files run by the executor.
  auto job = [&]() -> double {
    BasePorts ports(*base.session, base.moduleId(), scheme);
    vJobQueue queue;
    vAdminExecutor executor(queue, ports);
    auto data = std::make_unique<vPrmList>();
    data->add(new vPrm(text.c_str()));
    data->add(new vPrm(int32_t(0)));
    data->add(new vPrm(int32_t(vsPutWriteSource)));
    queue.add(std::make_unique<CAdminJob>(jkLoad, std::move(data), &module, false));
    const auto begin = std::chrono::steady_clock::now();
    executor.startJobs();
    ports.serve();
    const double rate = double(files.size()) / seconds(begin);
    return executor.isBusy() || queue.job(0)->getState() != jsDone ? -1 : rate;
  };

  std::vector<double> jobRates, storeRates;
  for (int round = 0; round < 3; ++round) {
    clear();
    const double j = job();
    clear();
    const double s = store();
    if (j < 0 || s < 0) {
      std::fprintf(stderr, "adminload bench: a load failed (job %.0f, store %.0f)\n", j, s);
      return 1;
    }
    std::printf("round %d: job %.0f docs/s, store %.0f docs/s\n", round + 1, j, s);
    std::fflush(stdout);
    jobRates.push_back(j);
    storeRates.push_back(s);
  }
  const double j = median(jobRates), s = median(storeRates);
  std::printf("load job %.0f docs/s, document store %.0f docs/s: ratio %.2f (goal 0.90)\n", j, s,
              s > 0 ? j / s : 0);
  return 0;
}
