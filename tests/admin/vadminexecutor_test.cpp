// The job executor over fake ports: the order of preparation, dispatch and
// release, the skipping after a failure, halts, stops and the exit codes of
// automatic update mode, the running job held by identity, and what each
// kind sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "admin/admin_test_util.h"
#include "admin/fake_ports.h"
#include "admin/vadminexecutor.h"
#include "admin/vjobqueue.h"
#include "connect/vdatasource.h"
#include "foundation/vhandle.h"
#include "foundation/vsystem.h"
#include "protocol/vsprotocol.h"

using admintest::FakePorts;
using admintest::SentRequest;
using admintest::utf8;

namespace {

// Fixture for runs on the test's own thread: startJobs sends the first request, then a test
// answers it and pumps, which lets the executor take the next step. The executor is declared last
// because it is built on the queue and the ports, so it is made after them and destroyed before
// them.
struct Executor : ::testing::Test {
  Executor() : m7(7, nullptr), m8(8, nullptr), m9(9, nullptr), executor(queue, ports) {
    queue.changed = [] {};
  }

  // The queue owns the job. The returned pointer serves to compare identity and read state while
  // the job stays queued, and is dead once the job is removed.
  CAdminJob* add(AdminJobKind kind, vInfoModule& m, bool after = false) {
    queue.add(std::make_unique<CAdminJob>(kind, &m, after));
    return queue.job(queue.count() - 1);
  }
  // A transfer job, which fails when the peer holds an error after it.
  CAdminJob* addTransfer(vInfoModule& m, bool after = false) {
    // Items are read by position: the int first, the file name second. Tests that run this job set
    // ports.remoteSource first, since the request goes to a source and not to a module ("source
    // request 73").
    auto list = std::make_unique<vPrmList>();
    list->add(new vPrm(int32_t(1)));
    list->add(new vPrm("a.txt"));
    queue.add(std::make_unique<CAdminJob>(jkTransferFiles, std::move(list), &m, after));
    return queue.job(queue.count() - 1);
  }
  // Answers the pending request as the in-process service does (int 1),
  // then lets the executor go on.
  void succeed() {
    ports.answer({new vPrm(int32_t(1))});
    ports.pump();
  }
  void failTransfer() {
    // The error has to be in place before the answer is pumped, because a transfer is judged by it
    // and not by the answer's items. This helper does not clear it afterwards.
    ports.peerError = "Файл не найден";
    ports.answer({});
    ports.pump();
  }
  // Keeps what was sent, in order, and drops the lock and release events. A find from position 0
  // that returns 0 is a prefix test, so "request M7 19" and "source request 73" both pass.
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    for (const auto& e : ports.events)
      if (e.rfind("request", 0) == 0 || e.rfind("source request", 0) == 0) out.push_back(e);
    return out;
  }
  long count(const std::string& event) const {
    return std::count(ports.events.begin(), ports.events.end(), event);
  }

  vInfoModule m7, m8, m9;
  FakePorts ports;
  vJobQueue queue;
  vDataSource peer{"127.0.0.1", "5999"};
  vAdminExecutor executor;
};

// Jobs in a row on one module each lock it again, but the release waits until the next job belongs
// to another module or the queue ends. Here M7 is locked before 19 (clear), 42 (sort) and 20
// (index), released once, and then M8 gets its turn.
TEST_F(Executor, AModuleIsReleasedOnceAfterTheRunOfItsJobs) {
  add(jkClear, m7);
  add(jkSort, m7);
  add(jkIndex, m7);
  add(jkClear, m8);
  executor.startJobs();
  // One answer for each queued job: the pump inside succeed also dispatches the next one, so the
  // loop needs no further startJobs.
  for (int i = 0; i < 4; ++i) succeed();
  EXPECT_EQ(ports.events,
            (std::vector<std::string>{"lock M7", "request M7 19", "lock M7", "request M7 42",
                                      "lock M7", "request M7 20", "release M7", "lock M8",
                                      "request M8 19", "release M8"}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(queue.job(i)->getState(), jsDone) << i;
  EXPECT_FALSE(executor.isBusy());
  EXPECT_TRUE(ports.quits.empty()) << "not in automatic update mode";
}

// Jobs 1 to 3 were added with after = true, so they fall with the transfer at 0. Job 4 has after =
// false and ends the skipping; job 5 depends on job 4, which succeeds, so it runs as well.
TEST_F(Executor, AFailureSkipsTheDependantsUpToTheNextIndependentJob) {
  ports.remoteSource = &peer;
  addTransfer(m7);
  add(jkClear, m7, true);
  add(jkSort, m7, true);
  add(jkIndex, m7, true);
  add(jkClear, m8, false);
  add(jkSort, m8, true);
  executor.startJobs();
  failTransfer();
  EXPECT_EQ(queue.job(0)->getState(), jsFailed);
  // Skipped jobs are marked failed rather than left queued, so a later run does not pick them up.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(queue.job(i)->getState(), jsFailed) << i;
  ASSERT_EQ(executor.runningJob(), queue.job(4)) << "the independent job runs";
  succeed();
  succeed();
  EXPECT_EQ(queue.job(4)->getState(), jsDone);
  EXPECT_EQ(queue.job(5)->getState(), jsDone);
  // None of M7's codes 19, 42 and 20 appears: the dependants failed without a request being sent.
  EXPECT_EQ(requests(),
            (std::vector<std::string>{"source request 73", "request M8 19", "request M8 42"}));
  EXPECT_EQ(count("release M7"), 1) << "a failure gives its module back";
}

TEST_F(Executor, AHaltInPreparationKeepsTheJobQueuedAndDoesNotQuit) {
  // Automatic update mode has to be on for the empty quits below to mean anything, since outside
  // it a finished run records no quit either.
  ports.unattended = true;
  // The refused lock on M9 stops the first run before M8 is reached. M8's settings come into play
  // in the second run, once M9 can be locked.
  ports.of(m9).locks = false;
  ports.of(m8).active = false;
  ports.of(m8).activates = false;
  ports.of(m8).activationError = "Модуль не открывается";
  add(jkClear, m9);
  add(jkClear, m8);
  executor.startJobs();
  EXPECT_EQ(queue.job(0)->getState(), jsQueued);
  EXPECT_EQ(executor.runningJob(), nullptr);
  EXPECT_TRUE(ports.quits.empty()) << "a halt does not end automatic update mode";
  EXPECT_TRUE(requests().empty());
  ASSERT_TRUE(executor.process());
  EXPECT_FALSE(executor.process()->isRunning()) << "the process window finished";

  // The module is freed: a new run begins with the halted job; the next
  // one cannot be activated and shows the source's error.
  ports.of(m9).locks = true;
  executor.startJobs();
  succeed();
  EXPECT_EQ(queue.job(0)->getState(), jsDone);
  EXPECT_EQ(queue.job(1)->getState(), jsQueued);
  ASSERT_EQ(ports.errors.size(), 1u);
  EXPECT_EQ(ports.errors[0], "Модуль не открывается");
  // With no text from the source the user still gets a message: an empty activation error falls
  // back to the general one. The third run starts at the same halted job and adds a second error.
  ports.of(m8).activationError.clear();
  executor.startJobs();
  ASSERT_EQ(ports.errors.size(), 2u);
  EXPECT_EQ(ports.errors[1], "Неизвестная ошибка.");
  EXPECT_TRUE(ports.quits.empty());
}

// In automatic update mode the end of a run quits exactly once, with 0 when the jobs are done or
// there were none, and 1 after a failure or a stop.
TEST_F(Executor, AStoppedQueueQuitsWithOneAndTheExitCodes) {
  struct Case {
    const char* name;
    int jobs;
    bool stop;      // the user stops the first job
    bool failFirst; // the first job fails
    int32_t code;
  } cases[] = {
      {"every job done", 2, false, false, 0},
      {"a job failed", 2, false, true, 1},
      {"stopped", 2, true, false, 1},
      {"empty queue", 0, false, false, 0},
  };
  // Each row gets its own ports, queue and executor, so quits, a peer error or a stop from one row
  // cannot reach the next.
  for (const Case& c : cases) {
    FakePorts p;
    p.unattended = true;
    p.remoteSource = &peer;
    vJobQueue q;
    vAdminExecutor e(q, p);
    if (c.jobs > 0) {
      // A transfer stands first in the failing row because setting the peer's error is enough to
      // make it fail.
      if (c.failFirst) {
        auto list = std::make_unique<vPrmList>();
        list->add(new vPrm(int32_t(1)));
        list->add(new vPrm("a.txt"));
        q.add(std::make_unique<CAdminJob>(jkTransferFiles, std::move(list), &m7, false));
      } else {
        q.add(std::make_unique<CAdminJob>(jkClear, &m7, false));
      }
      // These jobs do not depend on the one before, so in the failing row the sort still runs and
      // succeeds. The exit code is 1 all the same: one failure counts for the whole run.
      for (int i = 1; i < c.jobs; ++i) q.add(std::make_unique<CAdminJob>(jkSort, &m7, false));
    }
    e.startJobs();
    if (c.stop) {
      // The user presses "Прервать" and confirms; the service's next step
      // hears the stop.
      e.process()->abortPressed();
      // A clear request has no items of its own, so the sink's handle is item 0. Looking it up in
      // the registry is how the service in this process would reach the sink.
      vProgressSink* sink =
          vHandleRegistry::find<vProgressSink>(uint32_t(p.pending()->list->getInt(0)));
      ASSERT_NE(sink, nullptr) << c.name;
      // A step that returns 0 tells the service to stop its work.
      EXPECT_EQ(sink->step(nullptr, 1), 0) << c.name;
    }
    // The loop also ends when nothing is pending. In the stopped row the first job is answered
    // with 1, yet no second request follows; in the empty row startJobs alone has to quit.
    for (int i = 0; i < c.jobs && p.pending(); ++i) {
      if (c.failFirst && i == 0) {
        p.peerError = "x";
        p.answer({});
      } else {
        p.answer({new vPrm(int32_t(1))});
      }
      p.pump();
    }
    ASSERT_EQ(p.quits.size(), 1u) << c.name;
    EXPECT_EQ(p.quits[0], c.code) << c.name;
    if (c.stop) {
      EXPECT_EQ(q.job(1)->getState(), jsQueued) << c.name << ": the queue stopped";
    }
  }
}

// Removing a done job shifts the rows. With a, b, c queued and b running at row 1, deleting row 0
// moves b to 0 and c to 1. An executor that remembered row 1 would go on to row 2 and miss c;
// finding b by identity gives c as the next.
TEST_F(Executor, DeletingADoneJobMidRunNeitherSkipsNorRepeatsOne) {
  CAdminJob* a = add(jkClear, m7);
  CAdminJob* b = add(jkSort, m7);
  CAdminJob* c = add(jkIndex, m7);
  executor.startJobs();
  succeed();
  ASSERT_EQ(executor.runningJob(), b);
  queue.removeSelected({0});
  EXPECT_FALSE(queue.contains(a));
  succeed();
  ASSERT_EQ(executor.runningJob(), c) << "the job after the running one runs next";
  succeed();
  EXPECT_EQ(requests(),
            (std::vector<std::string>{"request M7 19", "request M7 42", "request M7 20"}));
  // A new run starts at the first queued job: nothing is repeated.
  add(jkClear, m8);
  // The finished b and c are still in the queue, so the run has to pass over them to the new job.
  // Four requests in total show that neither was sent again.
  executor.startJobs();
  succeed();
  EXPECT_EQ(requests().back(), "request M8 19");
  EXPECT_EQ(requests().size(), 4u);
}

// Rights can change between queuing and running, so the load is refused at dispatch, although it
// was accepted into the queue.
TEST_F(Executor, RightsAreCheckedAgainWhenTheJobIsDispatched) {
  add(jkLoad, m7);
  add(jkClear, m7, true);
  add(jkSort, m8);
  ports.of(m7).rights = vsRightAll; // no master copy any more
  executor.startJobs();
  // The refusal does not come out of startJobs: the job counts as running until the pump, and then
  // fails without a request.
  EXPECT_EQ(queue.job(0)->getState(), jsRunning);
  ports.pump();
  EXPECT_EQ(queue.job(0)->getState(), jsFailed);
  EXPECT_EQ(queue.job(1)->getState(), jsFailed) << "its dependant is skipped";
  ASSERT_NE(executor.process(), nullptr);
  // The log is held in code page 1251, so the expected text is converted before the search.
  EXPECT_NE(executor.process()->getLog().find(vToCp1251("Нет прав")), std::string::npos);
  // The same pump that failed the load and its dependant has already sent the sort of M8, which
  // depends on neither. This answers that request.
  succeed();
  EXPECT_EQ(queue.job(2)->getState(), jsDone);
  EXPECT_EQ(requests(), (std::vector<std::string>{"request M8 42"}));
}

// The request and its items by kind: a local module gets the sink's handle
// as the last item, a remote one 0 (and a polling sink).
TEST_F(Executor, WhatEachOperationKindSends) {
  struct Case {
    AdminJobKind kind;
    // Whether the job is built with a list or without one. For jkIndex this alone picks the
    // operation.
    bool withData;
    uint32_t code;
    int32_t leading; // items before the sink item
  } cases[] = {
      {jkReceiveUpdate, true, RQ_GETMODULEPORTION, 2},
      {jkIndex, false, RQ_INDEXMODULE, 1},
      {jkIndex, true, RQ_INDEXMODULE, 1},
      {jkClear, false, RQ_CLEARMODULE, 0},
      {jkShipUpdate, true, RQ_GETUPDATE, 2},
      {jkShipModule, true, RQ_EXPORTMODULE, 2},
      {jkSort, false, RQ_SORTMODULE, 0},
      {jkGeneratePages, false, RQ_GENERATEPAGES, 0},
      {jkBackup, true, RQ_BACKUPMODULE, 2},
      {jkShipState, true, RQ_GETMODULESUMMARY, 2},
      {jkAnalyseState, true, RQ_COMPAREMODULE, 2},
      {jkInfoArea, false, RQ_MAKEINFOAREA, 0},
      {jkCalcFields, false, RQ_CALCMODULEFIELDS, 0},
      {jkAppendList, true, RQ_APPENDMODULE, 3},
  };
  for (bool local : {true, false}) {
    for (const Case& c : cases) {
      FakePorts p;
      p.remoteSource = &peer;
      vJobQueue q;
      vAdminExecutor e(q, p);
      p.of(m7).local = local;
      if (c.withData) {
        auto list = std::make_unique<vPrmList>();
        // The index job gets an empty list, because its presence is what counts. The other kinds
        // pass their two items on ahead of the sink item, hence a leading count of 2.
        if (c.kind != jkIndex) {
          list->add(new vPrm("x"));
          list->add(new vPrm(int32_t(5)));
        }
        q.add(std::make_unique<CAdminJob>(c.kind, std::move(list), &m7, false));
      } else {
        q.add(std::make_unique<CAdminJob>(c.kind, &m7, false));
      }
      e.startJobs();
      const std::string what = std::to_string(c.kind) + (local ? " local" : " remote");
      SentRequest* r = p.pending();
      ASSERT_NE(r, nullptr) << what;
      EXPECT_EQ(r->code, c.code) << what;
      ASSERT_EQ(r->list->getCount(), c.leading + 1) << what;
      if (c.kind == jkIndex) {
        // The executor writes this item itself: 1 when the job has a list (unload the indexes), 0
        // when it has none (index the module).
        EXPECT_EQ(r->list->getInt(0), c.withData ? 1 : 0) << what;
      }
      if (c.kind == jkAppendList) {
        // The append request carries the server's clock as a third item after the job's own two,
        // which moves the sink item to position 3.
        EXPECT_EQ(uint32_t(r->list->getInt(2)), p.serverClock.getSeconds()) << what;
      }
      const int32_t sinkItem = r->list->getInt(c.leading);
      if (local) {
        EXPECT_EQ(vHandleRegistry::find<vProgressSink>(uint32_t(sinkItem)), e.currentSink().get())
            << what;
        EXPECT_FALSE(e.process()->isMonitoring()) << what;
      } else {
        EXPECT_EQ(sinkItem, 0) << what << ": no handle goes to another process";
        // A remote job is normally followed by a monitoring process window, but the two shipments
        // of an update or a whole module are not.
        const bool plainSink = c.kind == jkShipUpdate || c.kind == jkShipModule;
        EXPECT_EQ(e.process()->isMonitoring(), !plainSink) << what;
      }
      if (!local && c.kind == jkReceiveUpdate) {
        // The refresh has to come after the request, so it is the last event. It is checked for a
        // remote module alone.
        EXPECT_EQ(p.events.back(), "refresh update page") << what;
      }
    }
  }
}

// A sink's handle leaves the registry before the sink goes.
TEST_F(Executor, SinkHandlesGoWithTheirJobs) {
  // The registry is shared by the whole process, so the test compares against the size at its
  // start and not against zero.
  const uint32_t before = vHandleRegistry::size();
  add(jkClear, m7);
  add(jkSort, m7);
  executor.startJobs();
  // Two jobs are queued but one handle is added: a sink is made for the running job, not for each
  // waiting one.
  EXPECT_EQ(vHandleRegistry::size(), before + 1);
  succeed();
  succeed();
  EXPECT_EQ(vHandleRegistry::size(), before);
}

} // namespace

// The follow-ups of a shipment look for the package the export wrote, named
// by the day the export ran, not by the end of the shipped range.
TEST_F(Executor, AShipmentsFollowUpsTakeThePackageNameOfTheDayTheExportRan) {
  admintest::Scratch dir;
  ports.remoteSource = &peer;
  // Queues a shipment from M7 and two dependants on M8, whose names are built from a predicted
  // stem such as mod0305 (month and day). The transfer holds the mask mod0305?.* in the folder,
  // the receive holds mod0305l.fst.
  auto shipWithFollowUps = [&](const std::string& predicted) {
    auto ship = std::make_unique<vPrmList>();
    ship->add(new vPrm(dir.path().c_str()));
    ship->add(new vPrm(int32_t(0x04)));
    queue.add(std::make_unique<CAdminJob>(jkShipUpdate, std::move(ship), &m7, false));
    auto transfer = std::make_unique<vPrmList>();
    transfer->add(new vPrm(int32_t(1)));
    transfer->add(new vPrm((dir.path() + "\\" + predicted + "?.*").c_str()));
    queue.add(std::make_unique<CAdminJob>(jkTransferFiles, std::move(transfer), &m8, true));
    // The mark tells the executor that the name in this job is a prediction, to be replaced once
    // the shipment is done.
    queue.job(queue.count() - 1)->setFollowsShipment(true);
    auto receive = std::make_unique<vPrmList>();
    receive->add(new vPrm(int32_t(0x20)));
    receive->add(new vPrm((predicted + "l.fst").c_str()));
    queue.add(std::make_unique<CAdminJob>(jkReceiveUpdate, std::move(receive), &m8, true));
    queue.job(queue.count() - 1)->setFollowsShipment(true);
  };
  struct Case {
    // The server's clock when the export is sent and when its answer arrives. If the two days
    // differ, the file found in the folder decides between them.
    vDateTime began, ended;
    const char* fileThere; // a package the export left in the folder
    const char* stem;      // the name the follow-ups take
  } cases[] = {
      // The range ended on 5 March; the export ran on the 6th.
      {vDateTime(2031, 3, 6, 10, 0, 0), vDateTime(2031, 3, 6, 10, 5, 0), nullptr, "mod0306"},
      // Past midnight: the package of the later day is there.
      {vDateTime(2031, 3, 6, 23, 59, 50), vDateTime(2031, 3, 7, 0, 0, 20), "mod0307l.fst",
       "mod0307"},
      // Past midnight, named by the day it began.
      {vDateTime(2031, 3, 6, 23, 59, 50), vDateTime(2031, 3, 7, 0, 0, 20), nullptr, "mod0306"},
  };
  for (const Case& c : cases) {
    queue.clear();
    ports.sent.clear();
    ports.answered = 0;
    // The folder must be empty for each row. The second and third rows have the same times, so a
    // leftover mod0307l.fst would turn the third row's mod0306 into mod0307.
    vRemoveFiles((dir.path() + "/*").c_str());
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the run starts.
    if (c.fileThere) std::ofstream(dir / c.fileThere) << "volume";
    shipWithFollowUps("mod0305");
    ports.serverClock = c.began;
    executor.startJobs();
    ASSERT_NE(ports.pending(), nullptr);
    EXPECT_EQ(ports.pending()->code, uint32_t(RQ_GETUPDATE));
    // The clock moves on before the answer is pumped, because the follow-up's name is settled in
    // that pump.
    ports.serverClock = c.ended;
    succeed();
    ASSERT_NE(ports.pending(), nullptr);
    EXPECT_EQ(ports.pending()->code, uint32_t(RQ_FILEGET));
    // The mask is item 1 of the job but item 0 of the request: the job's leading int is not sent
    // in front of it.
    EXPECT_EQ(utf8(ports.pending()->list->getText(0)), dir.path() + "\\" + c.stem + "?.*");
    // An empty answer counts as success for a transfer as long as the peer holds no error, so the
    // receive that depends on it goes out next.
    ports.answer({});
    ports.pump();
    ASSERT_NE(ports.pending(), nullptr);
    EXPECT_EQ(ports.pending()->code, uint32_t(RQ_GETMODULEPORTION));
    EXPECT_EQ(utf8(ports.pending()->list->getText(1)), std::string(c.stem) + "l.fst");
    succeed();
  }
}
