// The job sinks: the notify table (also from a worker), the load job with
// its failure list, the modify job's list file (also when the process is
// killed in the middle), the source list, the remote job's polls, the file
// transfer and the time wait.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "admin/admin_test_util.h"
#include "admin/fake_ports.h"
#include "admin/vadminexecutor.h"
#include "admin/vjobprogress.h"
#include "admin/vjobqueue.h"
#include "connect/vdatasource.h"
#include "foundation/vfileio.h"
#include "foundation/vhandle.h"
#include "foundation/vlogger.h"
#include "samplegen.h"
#include "searchcore/vdocset.h"
#include "storage/vscard.h"
#include "storage/vslinechain.h"
#include "storage/vsupmessenger.h"

using admintest::cp;
using admintest::FakePorts;
using admintest::RecordingDisplay;
using admintest::utf8;
using SentRequest = admintest::SentRequest;

namespace {

// A host that records the job's end.
class FakeHost : public vJobHost {
 public:
  explicit FakeHost(FakePorts& p) : fake(p) {}
  vAdminPorts& ports() override { return fake; }
  vAnswerTarget* answerTarget() override { return &target; }
  void jobEnded(int32_t result) override { ended.push_back(result); }
  void jobHalted() override { ++halts; }
  void stopMonitoring() override { ++monitorStops; }

  FakePorts& fake;
  vAnswerTarget target;
  std::vector<int32_t> ended;
  int halts = 0;
  int monitorStops = 0;
};

// The program log, kept.
class RecordingLogger : public vLogger {
 public:
  explicit RecordingLogger(const std::string& folder) : vLogger(10, folder.c_str()) {}
  void write(const char* text, int32_t level) override {
    std::lock_guard<std::mutex> g(lock);
    lines.push_back(vFromCp1251(text));
  }
  bool has(const std::string& text) {
    std::lock_guard<std::mutex> g(lock);
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
  std::mutex lock;
  std::vector<std::string> lines;
};

std::string logOf(const vProcessModel& m) {
  return vFromCp1251(m.getLog().c_str());
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

} // namespace

// ---------------------------------------------------------------- notify

TEST(JobSink, NotifyTable) {
  FakePorts ports;
  FakeHost host(ports);
  admintest::Scratch logs;
  RecordingLogger logger(logs.path());
  {
    // Without a process window every notification answers 1.
    auto none = std::make_shared<vJobProgress>(host, nullptr, nullptr);
    EXPECT_EQ(none->step(nullptr, 1), 1);
    EXPECT_EQ(none->message(nullptr, "x", 1), 1);
  }
  auto model = ports.newProcess();
  RecordingDisplay& window = ports.display();
  model->start(cp("Задание"));
  auto sink = std::make_shared<vJobProgress>(host, model, nullptr);

  EXPECT_EQ(sink->begin(nullptr, 0), 1);
  EXPECT_EQ(sink->step(nullptr, 1), 1);
  EXPECT_EQ(model->getPercent(), 100) << "a begin with 0 counts as 1";
  EXPECT_EQ(sink->begin(nullptr, 4, vToCp1251("Подготовка").c_str()), 1);
  EXPECT_EQ(utf8(model->getStatusLine()), "Подготовка");
  EXPECT_EQ(model->getPercent(), 0);
  EXPECT_EQ(sink->step(nullptr, 1), 1);
  EXPECT_EQ(model->getPercent(), 25);
  EXPECT_EQ(sink->setPos(nullptr, 3), 1);
  EXPECT_EQ(model->getPercent(), 75);
  EXPECT_EQ(sink->end(nullptr), 1);

  struct TextCase {
    int32_t flags;
    const char* caption;
    const char* status;
    bool listed;
    bool logged;
  } texts[] = {
      {1, "Строка 1", "", false, false},        {2, "Строка 1", "Строка 2", false, false},
      {4, "Строка 1", "Строка 2", true, false}, {8, "Строка 1", "Строка 2", false, true},
      {29, "Строка 5", "", true, true},
  };
  int n = 0;
  for (const TextCase& c : texts) {
    const std::string text = "Строка " + std::to_string(++n);
    const size_t before = model->getLog().size();
    EXPECT_EQ(sink->text(nullptr, vToCp1251(text).c_str(), c.flags), 1) << c.flags;
    if (c.flags == 1) {
      EXPECT_EQ(utf8(model->getCaptionLine()), c.caption);
    }
    if (c.flags == 2) {
      EXPECT_EQ(utf8(model->getStatusLine()), c.status);
    }
    if (c.flags == 29) {
      EXPECT_EQ(utf8(model->getCaptionLine()), "Строка 5");
      EXPECT_EQ(utf8(model->getStatusLine()), "");
    }
    EXPECT_EQ(model->getLog().size() > before, c.listed) << c.flags;
    EXPECT_EQ(logger.has(text), c.logged) << c.flags;
  }
  EXPECT_TRUE(logger.has(vProgressSeparatorLine)) << "flag 0x10 writes the asterisks";
  EXPECT_EQ(sink->listText(nullptr, vToCp1251("В список").c_str()), 1);
  EXPECT_NE(logOf(*model).find("В список"), std::string::npos);

  // Messages: the window's answer; a status's error text; a user break only
  // logged, answered 0; a path written back when a new one was given.
  window.retryAnswer = 3;
  EXPECT_EQ(sink->message(nullptr, vToCp1251("Повторить?").c_str(), 3), 3);
  ASSERT_EQ(window.retries.size(), 1u);
  EXPECT_EQ(window.retries[0].first, 3);
  EXPECT_EQ(window.retries[0].second, "Повторить?");
  vStatus bad;
  bad.setError(erFileRead, "a.sdf");
  sink->message(&bad, "ignored", 0x101);
  EXPECT_EQ(window.retries[1].second, "Ошибка чтения файла a.sdf.");
  EXPECT_TRUE(sink->goesOn());
  vString path(vToCp1251("/media/disk1/p.f01").c_str());
  window.nextDiskAnswer = "/media/disk2/p.f01";
  EXPECT_EQ(sink->messageString(nullptr, path, 0x200), 2);
  EXPECT_EQ(utf8(path), "/media/disk2/p.f01");
  vStatus brk;
  brk.setError(erUserBreak);
  EXPECT_EQ(sink->message(&brk, "", 0), 0);
  EXPECT_EQ(window.retries.size(), 2u) << "a user break asks nothing";
  EXPECT_FALSE(sink->goesOn()) << "0 stops the queue";
  EXPECT_EQ(sink->getResult(), 0);

  // The stop flag refuses steps, positions and list texts.
  auto second = std::make_shared<vJobProgress>(host, model, nullptr);
  model->abortPressed();
  EXPECT_EQ(window.stopQuestions, 1);
  EXPECT_EQ(second->step(nullptr, 1), 0);
  EXPECT_EQ(second->setPos(nullptr, 1), 0);
  EXPECT_EQ(second->listText(nullptr, "x"), 0);
  EXPECT_EQ(second->text(nullptr, "x", 4), 1) << "texts are always taken";
}

// From a worker: texts and percentages reach the window when the main
// thread turns; a question is awaited there.
TEST(JobSink, AWorkerPostsAndAwaitsThePrompt) {
  FakePorts ports;
  FakeHost host(ports);
  auto model = ports.newProcess();
  RecordingDisplay& window = ports.display();
  model->start(cp("Задание"));
  window.retryAnswer = 2;
  auto sink = std::make_shared<vJobProgress>(host, model, nullptr);
  std::atomic<int32_t> answer{-1};
  std::thread worker([&] {
    sink->begin(nullptr, 10);
    sink->step(nullptr, 5);
    sink->text(nullptr, vToCp1251("Шаг").c_str(), 4);
    answer = sink->message(nullptr, vToCp1251("Сбой записи").c_str(), 1);
  });
  EXPECT_TRUE(vPumpAnswersUntil([&] { return answer.load() != -1; }, 10000));
  worker.join();
  EXPECT_EQ(answer.load(), 2);
  EXPECT_EQ(model->getPercent(), 50);
  EXPECT_NE(logOf(*model).find("Шаг"), std::string::npos);
  ASSERT_EQ(window.retries.size(), 1u);
  EXPECT_EQ(window.retries[0].second, "Сбой записи");
}

// A worker that steps once per document while the main thread is busy
// leaves one post waiting, not one per step; when the main thread turns, it
// shows the newest percentage. A percentage that changes after that post ran
// is posted anew.
TEST(JobSink, AWorkersStepsWaitAsOnePostOfTheNewestPercentage) {
  FakePorts ports;
  FakeHost host(ports);
  auto model = ports.newProcess();
  RecordingDisplay& window = ports.display();
  model->start(cp("Задание"));
  auto sink = std::make_shared<vJobProgress>(host, model, nullptr);
  struct Case {
    const char* name;
    uint32_t total;
    uint32_t steps;
    int32_t shown;
  };
  const Case cases[] = {
      {"ten thousand steps of ten thousand", 10000, 10000, 100},
      {"the next run's first third", 3000, 1000, 33},
  };
  for (const Case& c : cases) {
    window.percents.clear();
    std::thread worker([&] {
      sink->begin(nullptr, int32_t(c.total));
      for (uint32_t i = 0; i < c.steps; ++i) sink->step(nullptr, 1);
    });
    worker.join();
    EXPECT_EQ(vAnswerQueue::current()->pump(0), 1) << c.name;
    EXPECT_EQ(model->getPercent(), c.shown) << c.name;
    EXPECT_EQ(window.percents, std::vector<int32_t>{c.shown}) << c.name;
  }
}

// ---------------------------------------------------------------- loading

namespace {

// Source files of the generated module (its cards in the stored document
// format) and the module object over its description.
struct LoadFixture : ::testing::Test {
  void SetUp() override {
    vsSampleOptions o;
    o.modules = 1;
    o.documents = 6;
    o.seed = 5;
    generator = std::make_unique<vsSampleGenerator>(o);
    if (!generator->loadProse()) {
      GTEST_SKIP() << "fortunes-ru is not installed";
    }
    ASSERT_TRUE(generator->writeBase((dir / "base").c_str()));
    ASSERT_TRUE(storeGeneratedModule(*generator, 0));
    const vsSampleModule& sm = generator->getModule(0);
    module = std::make_unique<vInfoModule>(sm.descriptionPath.c_str(), sm.sourcePath.c_str(),
                                           sm.archivePath.c_str(), sm.imagesPath.c_str(), nullptr);
    ports.schemeForCards = module->getFullScheme();
    ASSERT_NE(ports.schemeForCards, nullptr);
    for (int32_t i = 0; i < sm.documents; ++i) {
      const uint32_t n = sm.docNo(i);
      sources.push_back(std::string(sm.sourcePath.c_str()) + "/" + std::to_string(n / 1000) + "/" +
                        std::to_string(n) + ".sdf");
      ASSERT_TRUE(vFileExists(sources.back().c_str())) << sources.back();
    }
  }
  // Runs the job: each load request answered with `result(card)`.
  void run(CAdminJob* job, const std::function<int32_t(vsCard&)>& result) {
    (void)job;
    executor.startJobs();
    for (int guard = 0; guard < 100 && ports.pending(); ++guard) {
      SentRequest* r = ports.pending();
      ASSERT_EQ(r->code, uint32_t(RQ_LOADDOCUMENT));
      vsCard* card = vHandleRegistry::find<vsCard>(uint32_t(r->list->getInt(2)));
      ASSERT_NE(card, nullptr);
      loadedNumbers.push_back(card->getDocNo());
      EXPECT_EQ(vHandleRegistry::find<vProgressSink>(uint32_t(r->list->getInt(3))),
                executor.currentSink().get());
      ports.answer({new vPrm(result(*card))});
    }
    ports.pump();
  }

  admintest::Scratch dir;
  std::unique_ptr<vsSampleGenerator> generator;
  std::unique_ptr<vInfoModule> module;
  std::vector<std::string> sources;
  std::vector<uint32_t> loadedNumbers;
  FakePorts ports;
  vJobQueue queue;
  vAdminExecutor executor{queue, ports};
};

std::unique_ptr<vPrmList> loadData(const std::string& files, int32_t mode) {
  auto l = std::make_unique<vPrmList>();
  l->add(new vPrm(files.c_str()));
  l->add(new vPrm(mode));
  l->add(new vPrm(int32_t(1)));
  return l;
}

} // namespace

TEST_F(LoadFixture, ThreeFilesTheSecondWithoutACard) {
  const std::string bad = dir / "base/notes.sdf";
  std::ofstream(bad) << "Просто текст без карты.\r\n";
  const std::string files = sources[0] + ";" + bad + ";" + sources[1] + ";";
  queue.add(std::make_unique<CAdminJob>(jkLoad, loadData(files, 0), module.get(), false));
  run(queue.job(0), [](vsCard&) { return 0; });
  EXPECT_EQ(loadedNumbers.size(), 2u);
  EXPECT_EQ(queue.job(0)->getState(), jsFailed);
  const std::string unload = sources[0].substr(0, sources[0].rfind('/') + 1) + "unload.slf";
  EXPECT_EQ(readFile(unload), "0 " + bad + "\r\n");
  const std::string log = logOf(*executor.process());
  EXPECT_NE(log.find("Обработано 3 (2 успешно ) документов."), std::string::npos) << log;
  EXPECT_NE(log.find("Загрузка документов в модуль \"" + FakePorts::name(*module) + "\""),
            std::string::npos)
      << log;
  EXPECT_TRUE(ports.assistant.empty()) << "only a load without failures tells the Assistant";

  // Outside: the failure list's lines end in CR LF.
  FILE* cat = popen(("cat -A '" + unload + "'").c_str(), "r");
  ASSERT_NE(cat, nullptr);
  char line[4096] = {0};
  ASSERT_NE(fgets(line, sizeof line, cat), nullptr);
  pclose(cat);
  EXPECT_NE(std::string(line).find("^M$"), std::string::npos) << line;
}

TEST_F(LoadFixture, ALoadListWithABadFourthLineKeepsTheRest) {
  const std::string srcFolder = sources[0].substr(0, sources[0].rfind('/'));
  const std::string list = srcFolder + "/../load.slf";
  {
    std::ofstream out(list, std::ios::binary);
    for (int i = 0; i < 3; ++i) out << 2000 + i << " " << sources[size_t(i)] << "\r\n";
    out << "without-a-blank\r\n";
    out << 2004 << " " << sources[4] << "\r\n";
    out << 2005 << " " << sources[5] << "\r\n";
  }
  queue.add(std::make_unique<CAdminJob>(jkLoad, loadData(list + ";", 1), module.get(), false));
  run(queue.job(0), [](vsCard&) { return 0; });
  EXPECT_EQ(loadedNumbers, (std::vector<uint32_t>{2000, 2001, 2002}));
  EXPECT_EQ(queue.job(0)->getState(), jsFailed);
  EXPECT_EQ(readFile(srcFolder + "/../unload.slf"),
            "2004 " + sources[4] + "\r\n" + "2005 " + sources[5] + "\r\n");
  const std::string log = logOf(*executor.process());
  EXPECT_NE(log.find("Некорректная строка  without-a-blank номер 4 в файле для загрузки."),
            std::string::npos)
      << log;
}

TEST_F(LoadFixture, ACleanLoadLeavesNoFailureListAndTellsTheAssistant) {
  vFileStream old(-1, 4096);
  const std::string unload = sources[0].substr(0, sources[0].rfind('/') + 1) + "unload.slf";
  std::ofstream(unload) << "1 old\r\n";
  queue.add(std::make_unique<CAdminJob>(jkLoad, loadData(sources[0] + ";" + sources[1], 0),
                                        module.get(), false));
  const uint32_t handles = vHandleRegistry::size();
  run(queue.job(0), [](vsCard&) { return 0; });
  EXPECT_EQ(queue.job(0)->getState(), jsDone);
  EXPECT_FALSE(vFileExists(unload.c_str())) << "an old failure list goes at the start";
  EXPECT_EQ(ports.assistant, (std::vector<std::string>{"LoadFinished"}));
  EXPECT_LE(vHandleRegistry::size(), handles) << "cards and sinks leave the registry";
  // A document the service refused goes to the failure list.
  queue.add(
      std::make_unique<CAdminJob>(jkLoad, loadData(sources[2] + ";", 0), module.get(), false));
  run(queue.job(1), [](vsCard&) { return 1; });
  EXPECT_EQ(queue.job(1)->getState(), jsFailed);
  EXPECT_EQ(readFile(unload), "0 " + sources[2] + "\r\n");
  // The loaded files are the administrator's: loaded or refused, they stay.
  for (size_t i : {0, 1, 2}) EXPECT_TRUE(vFileExists(sources[i].c_str())) << sources[i];
}

// ---------------------------------------------------------------- modifying

namespace {

void writeList(const std::string& path, int32_t module, std::set<uint32_t> numbers) {
  vLongSet set;
  for (uint32_t n : numbers) set.add(n);
  ASSERT_TRUE(saveDocSetFile(path.c_str(), module, set));
}

std::set<uint32_t> readList(const std::string& path) {
  std::set<uint32_t> out;
  vLongSet set;
  int32_t module = 0;
  if (!loadDocSetFile(path.c_str(), module, set)) return {0xFFFFFFFF};
  for (int32_t i = 0; i < set.getCount(); ++i) out.insert(set.at(i));
  return out;
}

// Runs a modify job over the list; document `failing` is refused.
int32_t modifyRun(const std::string& list, vInfoModule& m, uint32_t failing) {
  FakePorts ports;
  vJobQueue queue;
  vAdminExecutor executor(queue, ports);
  queue.add(std::make_unique<CAdminJob>(jkModify, std::make_unique<vPrm>(list.c_str()), &m, false));
  executor.startJobs();
  while (SentRequest* r = ports.pending()) {
    const uint32_t number = uint32_t(r->list->getInt(1));
    ports.answer({new vPrm(int32_t(number == failing ? 1 : 0))});
  }
  ports.pump();
  return queue.job(0)->getState();
}

} // namespace

TEST(ModifyJob, TheListHoldsExactlyTheFailuresOrIsGone) {
  admintest::Scratch dir;
  vInfoModule m(7, nullptr);
  const std::string list = dir / "modify.vdq";
  writeList(list, 7, {10, 11, 12, 13});
  std::ofstream(dir / "unmodify.vdq") << "old";
  EXPECT_EQ(modifyRun(list, m, 11), jsFailed);
  EXPECT_EQ(readList(list), (std::set<uint32_t>{11}));
  EXPECT_FALSE(vFileExists((dir / "unmodify.vdq").c_str())) << "the old failure list goes";
  EXPECT_EQ(modifyRun(list, m, 0), jsDone);
  EXPECT_FALSE(vFileExists(list.c_str())) << "a list done is deleted";
  // A missing list: nothing to do, success.
  EXPECT_EQ(modifyRun(list, m, 0), jsDone);
}

TEST(ModifyJob, RequestsCarryTheDateTheNumberAndTheSink) {
  admintest::Scratch dir;
  vInfoModule m(7, nullptr);
  const std::string list = dir / "remove.vdq";
  writeList(list, 7, {21, 20});
  FakePorts ports;
  vJobQueue queue;
  vAdminExecutor executor(queue, ports);
  queue.add(std::make_unique<CAdminJob>(jkRemove, std::make_unique<vPrm>(list.c_str()), &m, false));
  executor.startJobs();
  std::vector<uint32_t> numbers;
  while (SentRequest* r = ports.pending()) {
    EXPECT_EQ(r->code, uint32_t(RQ_DELETEDOCUMENT));
    ASSERT_EQ(r->list->getCount(), 3);
    EXPECT_EQ(uint32_t(r->list->getInt(0)), ports.serverClock.getSeconds());
    numbers.push_back(uint32_t(r->list->getInt(1)));
    EXPECT_NE(vHandleRegistry::find<vProgressSink>(uint32_t(r->list->getInt(2))), nullptr);
    ports.answer({new vPrm(int32_t(0))});
  }
  ports.pump();
  EXPECT_EQ(numbers, (std::vector<uint32_t>{20, 21})) << "in ascending order";
  const std::string log = logOf(*executor.process());
  EXPECT_NE(log.find("Удаление документов из модуля \"M7\""), std::string::npos) << log;
  EXPECT_NE(log.find("Обработано 2 (2 успешно ) документов."), std::string::npos) << log;
}

// A process killed at any write of the list file leaves a list that reads
// whole and holds every document not yet done (the failures among them).
TEST(ModifyJob, AKillAtAnyWriteLosesNoDocument) {
  admintest::Scratch dir;
  vInfoModule m(7, nullptr);
  const std::set<uint32_t> all = {10, 11, 12, 13};
  // The file operations of a whole run: count them first.
  class Counting : public vFileIo {
   public:
    int rename(const char* from, const char* to) override {
      if (++calls == killAt) ::raise(SIGKILL);
      return vFileIo::rename(from, to);
    }
    int unlink(const char* path) override {
      if (++calls == killAt) ::raise(SIGKILL);
      return vFileIo::unlink(path);
    }
    int calls = 0;
    int killAt = 0;
  };
  int total = 0;
  {
    const std::string list = dir / "count.vdq";
    writeList(list, 7, all);
    Counting io;
    vSetIo(&io);
    modifyRun(list, m, 11);
    vSetIo(nullptr);
    total = io.calls;
  }
  ASSERT_GT(total, 2);
  for (int k = 1; k <= total; ++k) {
    const std::string list = dir / ("k" + std::to_string(k) + ".vdq");
    writeList(list, 7, all);
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Counting io;
      io.killAt = k;
      vSetIo(&io);
      modifyRun(list, m, 11);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "kill point " << k;
    const std::set<uint32_t> left = readList(list);
    EXPECT_TRUE(left.count(11)) << "kill point " << k << ": the failure is kept";
    for (uint32_t n : left) EXPECT_TRUE(all.count(n)) << "kill point " << k << ": " << n;
  }
}

// ---------------------------------------------------------------- source list

TEST(SourceList, WantedAndAnsweredDocuments) {
  struct Case {
    std::vector<uint32_t> wanted;
    std::string lines;
  } cases[] = {
      {{},
       "1000 /b/law/src/1\\1000.sdf\r\n1001 /b/law/src/1\\1001.sdf\r\n2005 "
       "/b/law/src/2\\2005.sdf\r\n"},
      {{1001, 3000}, "1001 /b/law/src/1\\1001.sdf\r\n"},
  };
  for (const Case& c : cases) {
    admintest::Scratch dir;
    vInfoModule m(7, nullptr);
    FakePorts ports;
    vJobQueue queue;
    vAdminExecutor executor(queue, ports);
    auto data = std::make_unique<vPrmList>();
    vLongSet wanted;
    for (uint32_t n : c.wanted) wanted.add(n);
    data->add(new vPrm(wanted));
    data->add(new vPrm((dir / "sources.txt").c_str()));
    queue.add(std::make_unique<CAdminJob>(jkSourceList, std::move(data), &m, false));
    executor.startJobs();
    ASSERT_NE(ports.pending(), nullptr);
    EXPECT_EQ(ports.pending()->code, uint32_t(RQ_SOURCELISTMODULE));
    EXPECT_EQ(ports.pending()->list->getInt(0), 0);
    vLongSet answered;
    for (uint32_t n : {1000u, 1001u, 2005u}) answered.add(n);
    ports.answer({new vPrm("/b/law/src/"), new vPrm(answered)});
    ports.pump();
    EXPECT_EQ(readFile(dir / "sources.slf"), c.lines);
    EXPECT_EQ(queue.job(0)->getState(), jsDone);
    EXPECT_NE(logOf(*executor.process()).find("Список исходников успешно получен."),
              std::string::npos);
  }
}

// ---------------------------------------------------------------- remote jobs

namespace {

vPrm* messengerItem(bool finished, bool released, bool success, int32_t position) {
  vsUpMessenger m(0);
  m.start();
  m.notify(nullptr, PROGRESS_BEGIN, 10, 0, 0);
  m.notify(nullptr, PROGRESS_SET_POS, position, 0, 1);
  if (!success) m.notify(nullptr, PROGRESS_MESSAGE, reinterpret_cast<vProgressArg>("bad"), 0, 1);
  if (finished) m.finish();
  // Released: a client acknowledged the end already.
  if (released) m.release();
  return new vPrm(m);
}

} // namespace

TEST(RemoteJob, TheClosingPollGoesOnceAfterTheEnd) {
  vInfoModule m(7, nullptr);
  FakePorts ports;
  vDataSource server("127.0.0.1", "5999");
  ports.remoteSource = &server;
  ports.of(m).local = false;
  ports.refreshPeriod = 2;
  vJobQueue queue;
  vAdminExecutor executor(queue, ports);
  queue.add(std::make_unique<CAdminJob>(jkIndex, &m, false));
  executor.startJobs();
  auto model = executor.process();
  ASSERT_TRUE(model->isMonitoring());
  RecordingDisplay& window = ports.display();
  EXPECT_TRUE(window.timerOn) << "the refresh countdown runs";
  EXPECT_EQ(model->refreshText(), "Обновить просмотр = 2 сек.");
  // The index request itself: its answer is not the job's end.
  ports.answer({new vPrm(int32_t(1))});
  EXPECT_FALSE(queue.job(0)->getState() == jsDone);

  auto polls = [&] {
    int n = 0;
    for (auto& r : ports.sent) n += r->code == uint32_t(RQ_GETUPDATEMESSENGER);
    return n;
  };
  model->tick();
  EXPECT_EQ(model->refreshText(), "Обновить просмотр = 1 сек.");
  model->tick(); // the period: a poll
  ASSERT_EQ(polls(), 1);
  EXPECT_EQ(ports.pending()->list->getCount(), 0) << "a plain poll asks nothing";
  EXPECT_FALSE(model->refreshEnabled()) << "the button waits for the poll";
  // A run acknowledged before is an earlier one: not this job's end.
  ports.answer({messengerItem(true, true, true, 10)});
  EXPECT_EQ(polls(), 1);
  EXPECT_TRUE(model->refreshEnabled());
  model->refreshPressed();
  ports.answer({messengerItem(false, false, true, 4)});
  EXPECT_EQ(model->getPercent(), 40);
  model->refreshPressed();
  ports.answer({messengerItem(true, false, true, 10)});
  ASSERT_EQ(polls(), 4);
  SentRequest* closing = ports.pending();
  ASSERT_EQ(closing->list->getCount(), 1);
  EXPECT_EQ(closing->list->getInt(0), 0) << "the closing poll acknowledges the end";
  ports.answer({messengerItem(true, true, true, 10)});
  ports.pump();
  EXPECT_EQ(polls(), 4) << "exactly one closing poll";
  EXPECT_EQ(queue.job(0)->getState(), jsDone);
  EXPECT_FALSE(model->isRunning());
}

TEST(RemoteJob, AStopIsSentWithThePollAndTheBusyAnswerQueuesTheJobAgain) {
  vInfoModule m(7, nullptr);
  FakePorts ports;
  vDataSource server("127.0.0.1", "5999");
  ports.remoteSource = &server;
  ports.of(m).local = false;
  vJobQueue queue;
  vAdminExecutor executor(queue, ports);
  queue.add(std::make_unique<CAdminJob>(jkSort, &m, false));
  executor.startJobs();
  executor.process()->abortPressed();
  executor.process()->refreshPressed();
  SentRequest* poll = ports.sent.back().get();
  ASSERT_EQ(poll->code, uint32_t(RQ_GETUPDATEMESSENGER));
  ASSERT_EQ(poll->list->getCount(), 1);
  EXPECT_EQ(poll->list->getInt(0), 1) << "the stop asks the server to abort";

  // Another job: the server answers that it is busy.
  FakePorts p2;
  p2.remoteSource = &server;
  p2.of(m).local = false;
  vJobQueue q2;
  vAdminExecutor e2(q2, p2);
  q2.add(std::make_unique<CAdminJob>(jkClear, &m, false));
  e2.startJobs();
  p2.answer({new vPrm(int32_t(0))});
  p2.pump();
  EXPECT_EQ(q2.job(0)->getState(), jsQueued) << "a busy server leaves the job for the next run";
  EXPECT_EQ(utf8(e2.process()->getTitle()), "Сервер занят. Попробуйте повторить операцию позже.");
  EXPECT_FALSE(e2.process()->isRunning());
  EXPECT_FALSE(e2.isBusy());
}

// ---------------------------------------------------------------- the time wait

TEST(TimeWait, NinetySecondsAheadCountFromOneMinuteThirty) {
  vInfoModule m(7, nullptr);
  FakePorts ports;
  vJobQueue queue;
  vAdminExecutor executor(queue, ports);
  vDateTime moment(ports.clock);
  moment.addSeconds(90);
  queue.add(std::make_unique<CAdminJob>(
      jkWaitTime, std::make_unique<vPrm>(int32_t(moment.getSeconds())), &m, false));
  executor.startJobs();
  EXPECT_TRUE(vPumpAnswersUntil([&] { return queue.job(0)->getState() == jsDone; }, 20000));
  const std::vector<std::string>& seen = ports.display().statuses;
  std::vector<std::string> counts;
  for (const std::string& s : seen)
    if (s.rfind("Осталось ждать: ", 0) == 0) counts.push_back(s.substr(strlen("Осталось ждать: ")));
  ASSERT_GE(counts.size(), 90u);
  EXPECT_EQ(counts[0], "00:01:30");
  EXPECT_EQ(counts[1], "00:01:29");
  EXPECT_EQ(counts[30], "00:01:00");
  EXPECT_EQ(counts[89], "00:00:01");
  EXPECT_EQ(ports.sleeps, 90) << "one sleep of a second per count";
  const std::string log = logOf(*executor.process());
  EXPECT_NE(log.find("Ожидание времени: 05.03.2031 12:01:30"), std::string::npos) << log;
  EXPECT_NE(log.find("Ожидание времени успешно завершено."), std::string::npos) << log;
}

TEST(TimeWait, AStopEndsItNotDoneAndStopsTheQueue) {
  vInfoModule m(7, nullptr);
  FakePorts ports;
  ports.gated = true;
  vJobQueue queue;
  vAdminExecutor executor(queue, ports);
  vDateTime moment(ports.clock);
  moment.addSeconds(90);
  queue.add(std::make_unique<CAdminJob>(
      jkWaitTime, std::make_unique<vPrm>(int32_t(moment.getSeconds())), &m, false));
  queue.add(std::make_unique<CAdminJob>(jkClear, &m, false));
  executor.startJobs();
  ports.grant(2);
  EXPECT_TRUE(vPumpAnswersUntil(
      [&] {
        const auto& s = ports.display().statuses;
        return !s.empty() && s.back() == "Осталось ждать: 00:01:28";
      },
      10000));
  executor.process()->abortPressed();
  ports.grant(1);
  EXPECT_TRUE(vPumpAnswersUntil([&] { return queue.job(0)->getState() == jsFailed; }, 10000));
  EXPECT_NE(logOf(*executor.process()).find("Ожидание времени не завершено."), std::string::npos);
  EXPECT_EQ(queue.job(1)->getState(), jsQueued) << "the stop stops the queue";
  EXPECT_TRUE(ports.sent.empty());
}

// A moment already passed ends the wait at once, successfully.
TEST(TimeWait, APassedMomentEndsAtOnce) {
  vInfoModule m(7, nullptr);
  FakePorts ports;
  vJobQueue queue;
  vAdminExecutor executor(queue, ports);
  vDateTime moment(ports.clock);
  moment.subtract(60);
  queue.add(std::make_unique<CAdminJob>(
      jkWaitTime, std::make_unique<vPrm>(int32_t(moment.getSeconds())), &m, false));
  executor.startJobs();
  EXPECT_TRUE(vPumpAnswersUntil([&] { return queue.job(0)->getState() == jsDone; }, 10000));
  EXPECT_EQ(ports.sleeps, 0);
}

// ---------------------------------------------------------------- transfers

TEST(Transfer, FilesComeFromARemotePeerSortedWithTheSinksHandle) {
  vInfoModule m(7, nullptr);
  FakePorts ports;
  vDataSource server("127.0.0.1", "5999");
  ports.remoteSource = &server;
  vJobQueue queue;
  vAdminExecutor executor(queue, ports);
  auto data = std::make_unique<vPrmList>();
  data->add(new vPrm(int32_t(2)));
  data->add(new vPrm("b.F01"));
  data->add(new vPrm("A.fst"));
  data->add(new vPrm("a.sta"));
  queue.add(std::make_unique<CAdminJob>(jkTransferFiles, std::move(data), &m, false));
  executor.startJobs();
  SentRequest* r = ports.pending();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->code, uint32_t(RQ_FILEGET));
  EXPECT_EQ(vHandleRegistry::find<vProgressSink>(uint32_t(r->argument)),
            executor.currentSink().get());
  ASSERT_EQ(r->list->getCount(), 3);
  EXPECT_STREQ(r->list->getText(0), "A.fst");
  EXPECT_STREQ(r->list->getText(1), "a.sta");
  EXPECT_STREQ(r->list->getText(2), "b.F01");
  ports.answer({});
  ports.pump();
  EXPECT_EQ(queue.job(0)->getState(), jsDone);
}
