// What a client polls about updates, through the dispatcher on the sample
// base: the module base's update messenger (58) read from the polling thread
// while another thread drives a long run through it as its progress sink and
// holds the base lock, stop and acknowledgement; the packages waiting in the
// box folder (57) and the latest change date of modules (75). The waiting
// packages and the change dates on both roads (in process, and through the
// document server, whose box is the same folder); the runs through the
// base's messenger in process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vfilestream.h"
#include "foundation/vsystem.h"
#include "recorddb/dbtrans.h"
#include "service/service_fixture.h"
#include "service/vsupdatedescriptor.h"
#include "service/vsupdatepackage.h"
#include "storage/vsmask.h"
#include "storage/vsmodulebase.h"
#include "storage/vspack.h"
#include "storage/vsupmessenger.h"

namespace {

using service_test::ask;
using service_test::kCourt;
using service_test::kLaw;

// Reads an object back from the binary item of an answer.
bool readItem(const vPrm* item, vStatus& object) {
  vMemStream in;
  in.writeBlock(item->getData(), uint32_t(item->getSize()));
  in.seek(0);
  return object.get(&in);
}

class UpdatePollBase : public service_test::RoadTest {
 protected:
  // The box folder ("box" in the base's folder, with "from" and "to").
  void stored() override {
    box = dir / "box";
    ASSERT_TRUE(vCreateFolder((box + "/from").c_str()));
    ASSERT_TRUE(vCreateFolder((box + "/to").c_str()));
    dbsSetBoxPath(box.c_str());
  }
  void SetUp() override {
    RoadTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (onThisProcess()) ws = ServiceBase::workstation();
  }
  void TearDown() override {
    ws.reset();
    RoadTest::TearDown();
  }

  // The messenger as code 58 answers it, read into a client copy.
  bool poll(vDataSocket& session, int32_t command, vsUpMessenger& copy, int32_t module = kLaw) {
    vPrmList input;
    input.add(new vPrm(command));
    auto a = ask(session, module, RQ_GETUPDATEMESSENGER, input);
    return a->result == 1 && a->items.getCount() == 1 && readItem(a->items.getPrm(0), copy);
  }

  // A package "<stem>l.fst" in the folder holding "update.h" and its state
  // file, for the module with the two dates.
  void writePackage(const std::string& folder, const char* stem, int32_t module, uint32_t end,
                    uint32_t up) {
    vsUpdateDescriptor d(module);
    d.endTime.setSeconds(end);
    d.upTime.setSeconds(up);
    const std::string work = dir / ("work-" + std::string(stem));
    ASSERT_TRUE(vCreateFolder(work.c_str()));
    {
      vFileStream header;
      ASSERT_TRUE(header.openWrite((work + "/update.h").c_str()));
      ASSERT_TRUE(d.put(&header));
      vFileStream state;
      ASSERT_TRUE(state.openWrite((work + "/" + stem + "l.sta").c_str()));
      state.writeLine("note");
      ASSERT_TRUE(d.writeStateHeader(&state));
    }
    vsPackWriter writer((folder + "/" + stem + "l.fst").c_str(), 0x7FFFFFFF, nullptr);
    ASSERT_TRUE(writer.pack((work + "/*.*").c_str(), 0, nullptr, -1));
  }

  // (module, endTime, upTime) of each package of a code-57 answer.
  struct Key {
    int32_t module;
    uint32_t end, up;
    bool operator==(const Key& o) const { return module == o.module && end == o.end && up == o.up; }
  };
  std::vector<Key> waiting(service_test::RoadSession& session,
                           std::initializer_list<int32_t> items) {
    vPrmList input;
    for (int32_t i : items) input.add(new vPrm(i));
    auto a = ask(session, 0, RQ_GETUPDATEFILES, input);
    EXPECT_EQ(a->result, 1) << std::hex << a->status;
    std::vector<Key> out;
    if (a->items.getCount() != 1) return out;
    vsUpdatePackageList list;
    EXPECT_TRUE(readItem(a->items.getPrm(0), list));
    for (int32_t i = 0; i < list.getCount(); ++i) {
      vsUpdateDescriptor* d = list.package(i)->getDescriptor();
      out.push_back({d->moduleId, d->endTime.getSeconds(), d->upTime.getSeconds()});
    }
    return out;
  }

  // The (module, date) pairs of a code-75 answer.
  std::vector<std::pair<int32_t, uint32_t>> lastKeys(service_test::RoadSession& session,
                                                     std::initializer_list<int32_t> ids) {
    vPrmList input;
    for (int32_t i : ids) input.add(new vPrm(i));
    auto a = ask(session, 0, RQ_GETMODULELASTKEYS, input);
    EXPECT_EQ(a->result, 1) << std::hex << a->status;
    std::vector<std::pair<int32_t, uint32_t>> out;
    if (a->items.getCount() != 1) return out;
    vPrmList pairs;
    EXPECT_TRUE(readItem(a->items.getPrm(0), pairs));
    for (int32_t i = 0; i + 1 < pairs.getCount(); i += 2)
      out.push_back({pairs.getInt(i), uint32_t(pairs.getInt(i + 1))});
    EXPECT_EQ(pairs.getCount() % 2, 0);
    return out;
  }

  std::unique_ptr<vDataSocket> readerOfLaw() {
    auto s = std::make_unique<vDataSocket>(this, 1);
    service_test::makeRights(rights, vsRightRead, 0);
    s->setRights(&rights, nullptr, nullptr, nullptr, nullptr, 0);
    return s;
  }

  vPrmList rights;
  std::string box;
  // The in-process cases' session, with every right.
  std::unique_ptr<vDataSocket> ws;
};
using UpdatePoll = service_test::OnRoads<UpdatePollBase>;
using UpdatePollInProcess = UpdatePollBase;

// A receiving side: takes the base lock as a reception does, starts the
// base's messenger and reports `steps` steps through it as its sink, each
// after a short pause, until the messenger answers 0; then finishes.
class Receiver {
 public:
  Receiver(void* engine, int32_t steps) {
    worker = std::thread([this, engine, steps] {
      vDataSocket session(engine, 1);
      vsUpMessenger* m = dbsGetBase()->getUpMessenger();
      started = m->start();
      if (!started) {
        mark(done);
        return;
      }
      m->setWaitBaseLock(1);
      locked = session.lockBaseRead("receiving") != 0;
      m->setWaitBaseLock(0);
      vProgressSink* sink = m;
      sink->begin(nullptr, steps);
      sink->text(nullptr, "Documents", PROGRESS_TEXT_STATUS);
      mark(running);
      for (int32_t i = 0; i < steps; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (sink->step(nullptr, 1) == 0) break;
        reported = i + 1;
      }
      if (locked) session.unlockBaseRead();
      m->finish();
      mark(done);
    });
  }
  ~Receiver() { worker.join(); }

  // Waits until the run reports its steps or has ended.
  void waitRunning() {
    std::unique_lock<std::mutex> g(lock);
    changed.wait(g, [this] { return running || done; });
  }
  void waitDone() {
    std::unique_lock<std::mutex> g(lock);
    changed.wait(g, [this] { return done.load(); });
  }

  std::atomic<bool> started{false}, locked{false}, running{false}, done{false};
  std::atomic<int32_t> reported{0};

 private:
  void mark(std::atomic<bool>& flag) {
    {
      std::lock_guard<std::mutex> g(lock);
      flag = true;
    }
    changed.notify_all();
  }

  std::mutex lock;
  std::condition_variable changed;
  std::thread worker;
};

TEST_F(UpdatePollInProcess, ProgressOfALongRunIsReadFromAnotherThreadWhileItHoldsTheBaseLock) {
  vsUpMessenger idle(0);
  // Before any run: the idle state, finished and released.
  ASSERT_TRUE(poll(*ws, 0, idle));
  EXPECT_TRUE(idle.isFinished());
  EXPECT_TRUE(idle.goesOn());

  constexpr int32_t kSteps = 400;
  Receiver receiver(this, kSteps);
  receiver.waitRunning();
  ASSERT_TRUE(receiver.started);
  ASSERT_TRUE(receiver.locked);
  // Polls while the run holds the base lock: each answers at once, and the
  // position only grows.
  int32_t polls = 0;
  int32_t last = -1;
  int32_t seenRunning = 0;
  vsUpMessenger copy(0);
  for (;;) {
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(poll(*ws, 0, copy));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    ++polls;
    EXPECT_GE(copy.getPosition(), last);
    last = copy.getPosition();
    if (copy.isFinished()) break;
    ++seenRunning;
    EXPECT_EQ(copy.getTotal(), kSteps);
    EXPECT_STREQ(copy.getStatusText().c_str(), "Documents");
    EXPECT_STREQ(copy.getCaption().c_str(), vToCp1251("Прием пополнения").c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GT(seenRunning, 3) << "the run was not seen in progress";
  EXPECT_EQ(copy.getPosition(), kSteps);
  EXPECT_TRUE(copy.goesOn());
  EXPECT_EQ(copy.getMessageCount(), 0);
  EXPECT_EQ(receiver.reported, kSteps);
}

TEST_F(UpdatePollInProcess, StopThroughCode58EndsTheRunAndOnlyAnAcknowledgementAllowsTheNext) {
  vsUpMessenger copy(0);
  ASSERT_TRUE(poll(*ws, 0, copy)); // acknowledges any earlier run
  {
    Receiver receiver(this, 100000);
    receiver.waitRunning();
    ASSERT_TRUE(receiver.started);
    // A reader may watch, but not stop the run.
    auto reader = readerOfLaw();
    vPrmList stop;
    stop.add(new vPrm(int32_t(1)));
    auto refused = ask(*reader, kLaw, RQ_GETUPDATEMESSENGER, stop);
    EXPECT_EQ(refused->status, uint32_t(erNoRight));
    vsUpMessenger watched(0);
    ASSERT_TRUE(poll(*reader, 0, watched));
    EXPECT_FALSE(watched.isFinished());
    // The administrator stops it; twice gives one notice.
    ASSERT_TRUE(poll(*ws, 1, copy));
    ASSERT_TRUE(poll(*ws, 1, copy));
    receiver.waitDone();
    EXPECT_LT(receiver.reported, 100000);
  }
  ASSERT_TRUE(poll(*ws, 0, copy));
  EXPECT_TRUE(copy.isFinished());
  EXPECT_FALSE(copy.goesOn());
  ASSERT_EQ(copy.getMessageCount(), 1);
  EXPECT_STREQ(copy.getMessage(0).c_str(), vToCp1251("Процесс прерван.").c_str());

  // The poll above acknowledged: a new run starts, and with nobody polling
  // after it, the one after that does not.
  { Receiver again(this, 3); }
  {
    Receiver refused(this, 3);
    refused.waitDone();
    EXPECT_FALSE(refused.started);
  }
  // An empty request only reads the state.
  auto plain = ask(*ws, kLaw, RQ_GETUPDATEMESSENGER);
  ASSERT_EQ(plain->items.getCount(), 1);
  EXPECT_FALSE(dbsGetBase()->getUpMessenger()->isReleasedFlag());
}

TEST_P(UpdatePoll, WaitingPackagesOfTheListedModulesInTheirOrder) {
  auto ws = workstation();
  ASSERT_NE(ws, nullptr);
  const std::string from = box + "/from";
  writePackage(from, "aaa0101", 3, 100, 10);
  writePackage(from, "bbb0101", 5, 200, 10);
  writePackage(from, "bbb0102", 5, 100, 10);
  writePackage(from, "bbb0103", 5, 100, 30); // same endTime, later upTime: first
  writePackage(from, "ccc0101", 7, 50, 10);
  writePackage(box + "/to", "ddd0101", 5, 900, 10);

  EXPECT_EQ(waiting(*ws, {0, 5, 7}),
            (std::vector<Key>{{5, 100, 30}, {5, 100, 10}, {5, 200, 10}, {7, 50, 10}}));
  EXPECT_EQ(waiting(*ws, {0}), std::vector<Key>{});
  EXPECT_EQ(waiting(*ws, {0, 9}), std::vector<Key>{});
  EXPECT_EQ(waiting(*ws, {1, 5, 3}), (std::vector<Key>{{5, 900, 10}}));

  // Only the modules a session may read.
  writePackage(from, "law0101", kLaw, 100, 10);
  writePackage(from, "crt0101", kCourt, 100, 10);
  auto reader = this->reader();
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(waiting(*reader, {0, kLaw, kCourt}), (std::vector<Key>{{kLaw, 100, 10}}));
  // Item 0 is required.
  auto bad = ask(*ws, 0, RQ_GETUPDATEFILES);
  EXPECT_EQ(bad->status, uint32_t(erBadRequest));
}

TEST_P(UpdatePoll, LastChangeDatesOfTheListedModules) {
  // A change record whose source date is later than any of the sample's,
  // written into the base here.
  const vDateTime latest(2030, 6, 1, 12, 0, 0);
  ASSERT_NO_FATAL_FAILURE(withBaseHere([&] {
    vsStorageSession* own = dbsGetBase()->getOwnSession();
    ASSERT_TRUE(own->lockBaseRead("test"));
    ASSERT_TRUE(own->selectModuleDatabase(kLaw, dbLaw));
    ASSERT_EQ(d_transbegin("test"), 0);
    ASSERT_EQ(createDbChange(1000, vDateTime(2020, 1, 1), latest, 1), 1);
    ASSERT_EQ(d_transend(), 0);
    own->unlockBaseRead();
  }));
  auto ws = workstation();
  ASSERT_NE(ws, nullptr);

  auto pairs = lastKeys(*ws, {kLaw, 99, kCourt});
  ASSERT_EQ(pairs.size(), 2u); // the unknown module is left out
  EXPECT_EQ(pairs[0], (std::pair<int32_t, uint32_t>{kLaw, latest.getSeconds()}));
  EXPECT_EQ(pairs[1].first, kCourt);
  EXPECT_LT(pairs[1].second, latest.getSeconds());
  EXPECT_TRUE(lastKeys(*ws, {}).empty());
  // Modules the session may not read are left out as unknown ones are.
  auto reader = this->reader();
  ASSERT_NE(reader, nullptr);
  auto seen = lastKeys(*reader, {kCourt, kLaw});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, kLaw);
}

VLAW_ON_ROADS(UpdatePoll);

} // namespace
