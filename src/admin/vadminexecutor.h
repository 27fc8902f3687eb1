// The job executor of the administration sheet: runs the queued jobs one
// after another. For each job it prepares the module (activates it when it
// is not active, takes it for administration), makes the job's progress
// sink, sends the job's request (or starts the sink that sends many), and
// when the sink reports the end it records the job's result, skips the
// jobs that depended on a failed one, gives the module back when the next
// job is for another module, and goes on. In automatic update mode the end
// of the queue ends the program, with exit code 0 only when every job
// succeeded.
//
// The executor runs on the main thread. It holds the running job by
// identity (a job before it may be deleted meanwhile), starts a run at the
// first queued job, and checks the rights a job's kind needs again when it
// dispatches it. The sink's end reaches it at a later turn of the main
// thread, never inside the sink's own call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "admin/vjobprogress.h"
#include "connect/vclient.h"

class CAdminJob;
class vAdminPorts;
class vAnswerQueue;
class vDataSource;
class vJobQueue;
class vProcessModel;

class vAdminExecutor : public vJobHost, public vAnswerTarget {
 public:
  vAdminExecutor(vJobQueue& queue, vAdminPorts& ports);
  ~vAdminExecutor() override;
  vAdminExecutor(const vAdminExecutor&) = delete;
  vAdminExecutor& operator=(const vAdminExecutor&) = delete;

  // A new run: a new process window, then the first queued job.
  void startJobs();
  // The executor's step: result of the job that has just ended (1 success,
  // 0 failure; 0 also to start).
  void executeJobs(int32_t result);
  // Watches an operation that already runs on a remote server (null: ends
  // the watching); the queue does not go on after it. module: the one the
  // polls name (the server answers those who may read it).
  void monitorRemoteProcess(vDataSource* source, vInfoModule* module = nullptr);

  // The rights word a job's kind needs of its module (0: none).
  static uint32_t requiredRights(int32_t kind);

  // vJobHost
  vAdminPorts& ports() override { return port; }
  vAnswerTarget* answerTarget() override { return this; }
  void jobEnded(int32_t result) override;
  void jobHalted() override;
  void stopMonitoring() override;
  // Runs the task at a later turn of the main thread, while the executor
  // lives.
  void post(std::function<void()> task);

  // vAnswerTarget: the answers of the sinks' requests; the end of a module
  // list (request 1) tells the sheet that rights may have changed.
  void onNotify(uint32_t code, const void* value) override;

  CAdminJob* runningJob() const { return running; }
  std::shared_ptr<vProcessModel> process() const { return window; }
  std::shared_ptr<vJobProgress> currentSink() const { return sink; }
  // A job runs or a remote operation is watched.
  bool isBusy() const { return running != nullptr || watching; }
  // The exit code automatic update mode ended with (-1: not yet).
  int32_t exitCode() const { return exitWith; }

  // The job list is to be redrawn.
  std::function<void()> redraw;
  // Module lists arrived (rights may have changed).
  std::function<void()> modulesChanged;
  // A run of the queue ended (its modules' states may have changed).
  std::function<void()> runEnded;

 private:
  // Makes the job's sink and sends what its kind sends; false when nothing
  // could be sent (the job then fails).
  bool dispatch(CAdminJob& job);
  // The plain sink or, for a remote module, the polling one attached to
  // the process window.
  std::shared_ptr<vJobProgress> operationSink(CAdminJob& job);
  bool send(CAdminJob& job, uint32_t code, std::unique_ptr<vPrmList> list);
  // Activation and the administration lock; false: the job does not run.
  bool prepare(CAdminJob& job);
  void endOfQueue(bool stopped);
  void skipDependants(CAdminJob& failed);
  void failAtDispatch(CAdminJob& job, const vString& why);
  void retire();
  // The export's clock: the module's server time, else the local one.
  vDateTime clockOf(vInfoModule* module);
  // An export ended well: the day it named its package by.
  void noteShipment(CAdminJob& job);
  // A follow-up of a shipment takes the package names of that day.
  void renameFollowUp(CAdminJob& job);

  vJobQueue& queue;
  vAdminPorts& port;
  CAdminJob* running = nullptr;
  std::shared_ptr<vJobProgress> sink;
  std::shared_ptr<vProcessModel> window;
  bool watching = false;
  // The last export: when it began, its folder, and the day its package is
  // named by (month 0: unknown).
  vDateTime shipBegan;
  vString shipFolder;
  int32_t shippedMonth = 0;
  int32_t shippedDay = 0;
  int32_t exitWith = -1;
  std::shared_ptr<vAnswerQueue> mainQueue;
  // Posted tasks run only while the executor lives.
  std::shared_ptr<int> alive = std::make_shared<int>(0);
};
