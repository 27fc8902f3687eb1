// The progress sinks of administration jobs: each job runs with one. The
// sink is the job's voice and driver: the in-process service, the file
// transports and the job's own loops report into it (vProgressSink), and it
// shows what they report in the process window (vprocessmodel.h); it takes
// the answers of the job's requests from the sheet (onAnswer); for the jobs
// made of many requests (loading, modifying and removing documents, the
// source list) it sends them one after another; when the job has ended it
// finishes the process window and hands the result to the executor.
//
//   vJobProgress         the plain sink: a module operation in process, a
//                        file transfer, the time wait
//   vLoadJobProgress     loading documents from files or a load list
//   vModifyJobProgress   modifying or removing the documents of a list file
//   vRemoteJobProgress   watching an operation of a remote server by polls
//   vSourceListProgress  writing the module's source list
//
// Threads: notify runs on whatever thread runs the operation (the
// in-process service's worker, a transport's worker, the wait thread). It
// touches the process window only by posting to the main thread; a prompt
// (the service's question) is posted there and awaited, or asked at once
// when notify runs on the main thread. The stop flag is read directly.
// onAnswer, onIdle and the request-driven steps run on the main thread.
//
// A sink that a request names travels as a handle of the object registry
// (vhandle.h), never by address; the handle goes before the sink does. A
// remote module gets 0 in its place.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/vdatetime.h"
#include "foundation/vlongset.h"
#include "foundation/vprogress.h"
#include "foundation/vstring.h"

class vAdminPorts;
class vAnswerQueue;
class vAnswerTarget;
class vDataSource;
class vFileStream;
class vInfoModule;
class vMemStream;
class vPrm;
class vPrmList;
class vProcessModel;
class vStream;
class vsCard;

// What a sink needs of the sheet's executor.
class vJobHost {
 public:
  virtual ~vJobHost() = default;
  virtual vAdminPorts& ports() = 0;
  // The window that receives the answers of the sink's requests.
  virtual vAnswerTarget* answerTarget() = 0;
  // The job ended with the result (1 success, 0 failure): the executor goes
  // on, at a later turn of the main thread.
  virtual void jobEnded(int32_t result) = 0;
  // The job ended without a result (the server was busy): it is queued
  // again and the queue halts.
  virtual void jobHalted() = 0;
  // The process window and its remote sink go (the monitoring ends).
  virtual void stopMonitoring() = 0;
};

// Texts of the sink's own lines (PROGRESS_TEXT bits).
constexpr int32_t vjTextHeading = 29; // caption line, log list, program log, asterisks
constexpr int32_t vjTextLog = 12;     // log list and program log
constexpr int32_t vjTextList = 28;    // log list, program log, asterisks
constexpr int32_t vjTextStatus = 2;   // the status line

class vJobProgress : public vProgressSink, public std::enable_shared_from_this<vJobProgress> {
 public:
  // module: null for a sink without one.
  vJobProgress(vJobHost& host, std::shared_ptr<vProcessModel> process, vInfoModule* module);
  ~vJobProgress() override;
  vJobProgress(const vJobProgress&) = delete;
  vJobProgress& operator=(const vJobProgress&) = delete;

  int32_t notify(vStatus* status, uint32_t code, vProgressArg a, vProgressArg b,
                 int32_t flag) override;

  // An answer item of one of the job's requests (null: the answer ended).
  virtual int32_t onAnswer(uint32_t code, const vPrm* item);
  // The job has ended: the process window finishes, the executor gets the
  // result.
  virtual void onFinished();
  // The process window's refresh (0) or exit (1).
  virtual int32_t onIdle(int32_t flag);

  // The file transfer job: the list's first item names the peer data
  // source, the others are file names (or one folder mask). False when the
  // request could not be sent.
  bool transferFiles(const vPrmList& list);
  // The time wait: counts down to the moment on a thread of its own.
  bool startTimeWindowWait(int32_t moment);

  // The sink's handle in the object registry, made at the first call.
  uint32_t handle();
  // The sink item of a request: the handle for a module of the local base,
  // 0 for a remote one.
  int32_t sinkItem();

  bool goesOn() const { return goOn.load() != 0; }
  int32_t getResult() const { return result.load(); }
  void setResult(int32_t r) { result = r; }
  bool hasEnded() const { return ended; }
  vInfoModule* getModule() const { return module; }
  std::shared_ptr<vProcessModel> getProcess() const { return process; }
  const vDateTime& getStartTime() const { return startTime; }
  void setPeer(vDataSource* source) { peer = source; }
  // The executor goes while the sink may still be in use by a worker: the
  // sink never calls it again (main thread only).
  void detach() { detached = true; }
  // Ends a time wait now and waits for its thread.
  void stopWaiting();

 protected:
  // Shows a text of the sink's own through its notify (any thread).
  void say(const vString& text, int32_t flags);
  // The busy answer of a server: caption and log line, the process window
  // finished, the job queued again.
  bool busyAnswer(uint32_t code, const vPrm* item);
  bool isRemote() const { return remote; }
  vAdminPorts& ports();
  bool onMainThread() const;
  // Runs fn on the main thread and waits for its answer (at once there).
  int32_t onMain(const std::function<int32_t()>& fn);
  // Posts fn to the main thread for the process window (at once there).
  void toWindow(std::function<void(vProcessModel&)> fn);
  // Shows the percentage: at once on the main thread; from a worker only
  // when it differs from the one last handed on, and with at most one post
  // waiting, which shows the newest percentage when its turn comes (a step
  // per document must not flood the main loop).
  void showPercent(int32_t percent);
  // The stop flag of the process window.
  bool stopAsked() const;

  vJobHost& host;
  vDateTime startTime;
  vInfoModule* module;
  std::shared_ptr<vProcessModel> process;
  // notify may come from a worker while the main thread sends the next
  // request: the counted operation is kept under a lock.
  std::mutex countLock;
  uint32_t total = 1;
  uint32_t position = 0;
  std::atomic<int32_t> result{1};
  std::atomic<int32_t> goOn{1};
  vDataSource* peer = nullptr;
  bool remote = false;
  bool ended = false;
  bool halted = false;
  bool detached = false;

 private:
  void waitThread(int32_t moment);

  uint32_t registered = 0;
  // The main thread: its id and the queue tasks are posted to.
  std::thread::id mainId;
  std::shared_ptr<vAnswerQueue> mainQueue;
  std::thread waiter;
  std::atomic<bool> waitStop{false};
  // The percentage last handed on, the newest one for the post waiting, and
  // whether one waits (shared with that post, which may outlive the sink).
  struct PercentPost {
    std::atomic<int32_t> given{-1};
    std::atomic<int32_t> newest{0};
    std::atomic<bool> posted{false};
  };
  std::shared_ptr<PercentPost> percentPost = std::make_shared<PercentPost>();
};

// Loading documents: from files named in the job's text, or from a load
// list. Failures go to "unload.slf" beside them, itself a load list.
class vLoadJobProgress : public vJobProgress {
 public:
  vLoadJobProgress(vJobHost& host, std::shared_ptr<vProcessModel> process, vInfoModule* module);
  ~vLoadJobProgress() override;

  // files: ";"-separated names, or (mode 1) a load-list file first.
  void start(const vString& files, int32_t mode, int32_t options);
  int32_t onAnswer(uint32_t code, const vPrm* item) override;
  void onFinished() override;

  const vString& failureList() const { return unloadPath; }
  uint32_t linesTaken() const { return lines; }
  uint32_t loaded() const { return succeeded; }

 private:
  void sendNext();
  bool sendCard(uint32_t number, const vString& path);
  void logUnloaded(uint32_t number, const vString& path);
  void failCurrent();

  uint32_t lines = 0;
  vString unloadPath;
  std::unique_ptr<vStream> list;
  // The card names the document's file as its source, for the service's
  // messages; the file is the administrator's and stays when the card goes
  // (a card deletes a file it names when it is deleted).
  struct KeepSourceFile {
    void operator()(vsCard* card) const;
  };
  std::unique_ptr<vsCard, KeepSourceFile> card;
  uint32_t cardHandle = 0;
  vString cardPath;
  uint32_t succeeded = 0;
  int32_t options = 0;
  bool failed = false;
  bool answered = false;
};

// Modifying or removing the documents of a document-list file. The file
// keeps the documents not yet processed: each document processed is taken
// out of it at once (under the lock the list window takes, through a
// temporary file and a rename), so that neither a failure nor the end of
// the process loses a document still to do.
class vModifyJobProgress : public vJobProgress {
 public:
  vModifyJobProgress(vJobHost& host, std::shared_ptr<vProcessModel> process, vInfoModule* module);

  // modify: 1 modify, 0 remove.
  void start(const vString& listFile, int32_t modify);
  int32_t onAnswer(uint32_t code, const vPrm* item) override;
  void onFinished() override;

  uint32_t sentCount() const { return sent; }
  const vLongSet& remaining() const { return left; }

 private:
  void sendNext();
  // Takes the document out of the list file; false when the file could not
  // be written (the error shown once).
  bool dropFromFile(uint32_t number);

  int32_t modify = 1;
  uint32_t sent = 0;
  uint32_t current = 0;
  bool currentFailed = false;
  int32_t listModule = 0;
  vString oldFailures;
  vString listPath;
  vLongSet all;
  vLongSet left;
  bool fileError = false;
  bool answered = false;
};

// An operation of a remote server, watched by polling its update messenger
// (request 58) on the process window's refresh.
class vRemoteJobProgress : public vJobProgress {
 public:
  // Polling state bits.
  enum : uint32_t {
    rpRemoteDone = 1,  // the remote operation has finished
    rpClosingSent = 2, // the closing poll went
    rpSinkDone = 4,    // the sink has finished
    rpPolling = 8,     // a poll is outstanding
  };
  vRemoteJobProgress(vJobHost& host, std::shared_ptr<vProcessModel> process, vInfoModule* module,
                     vDataSource* source);

  int32_t onAnswer(uint32_t code, const vPrm* item) override;
  int32_t onIdle(int32_t flag) override;
  uint32_t getState() const { return state; }
  int32_t pollsSent() const { return polls; }

 private:
  void poll();

  vDataSource* source;
  uint32_t state = 0;
  int32_t polls = 0;
};

// The module's source list: the service answers its sources folder and the
// set of documents that have a source; the sink writes a load list of them
// (of the wanted documents only, when some are wanted).
class vSourceListProgress : public vJobProgress {
 public:
  vSourceListProgress(vJobHost& host, std::shared_ptr<vProcessModel> process, vInfoModule* module,
                      const vLongSet& wanted, const vString& output);

  int32_t onAnswer(uint32_t code, const vPrm* item) override;
  void onFinished() override;
  const vString& outputPath() const { return output; }

 private:
  vLongSet wanted;
  vString output;
  vLongSet answered;
  vString folder;
  bool haveSet = false;
};

// Sorts the texts of a list without regard to letter case (1251 rules).
void sortTextItems(vPrmList& list);
