// The transports of update sources: vFTPCli over an FTP server and vLocalCli
// over a folder. Both answer four commands: the list of waiting packages (57),
// the newest state date per module (75), receiving package files into the
// service's box folder (73) and sending files to the source (74). A package is
// known by its status file (".sta"), read into the request service's package
// object (vsupdatepackage.h), so that a package list from an update source has
// the same stored form as the one the service answers.
//
// Each command runs on the transport's one worker thread and reports to the
// answer target: 57 and 75 an ANSWER_ITEM (a binary vPrm) and ANSWER_DONE,
// 73 and 74 ANSWER_DONE or ANSWER_FAILED; a failed scan ANSWER_FAILED with
// the status code and the top bit set. For 73 and 74 the argument word is the
// handle (vhandle.h) of a vProgressSink, or 0.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "connect/vclient.h"
#include "foundation/vftpprotocol.h"
#include "foundation/vthread.h"
#include "protocol/vsprotocol.h"
#include "service/vsupdatepackage.h"

class vInfoModuleList;
class vProgressSink;
class vStream;

// Commands of the update-source transports: the protocol's codes
// (protocol/vsprotocol.h) under the names of what they do here.
enum vUpdateCommand : uint32_t {
  RQ_GETUPDATELIST = RQ_GETUPDATEFILES,
  RQ_RECEIVEFILES = RQ_FILEGET,
  RQ_SENDFILES = RQ_FILEPUT,
  RQ_GETMODULESTATES = RQ_GETMODULELASTKEYS,
};

// What both transports share: the pending request, the worker, the package
// list and the commands built on the status-file scan.
class vUpdateClient : public vClient {
 public:
  ~vUpdateClient() override;
  // Keeps a copy of the list; starts the command's routine (57, 73, 74, 75);
  // other commands start nothing.
  bool request(uint32_t command, int32_t argument, vPrmList* list, uint32_t checksum) override;
  bool connect() override { return true; }
  bool isConnected() override { return true; }
  bool isBusy() override;
  // The packages found by the last scan (filled once, kept until a sending
  // or a cancel). Only while no worker runs.
  vsUpdatePackageList& getPackages() { return packages; }
  // Scans when the package list is empty; with a module list, raises each
  // listed module's state date to its newest package (modules missing there
  // are added). False with the transport's status set.
  virtual bool readStatusFiles(vInfoModuleList* modules);

 protected:
  vUpdateClient(vAnswerTarget* target, vStatus* own);
  // Tells a running worker to stop and gives it 1000 ms; true when it has
  // ended. A worker that goes on is never killed: its answers are dropped.
  bool stopWorker();
  // Tells the worker to stop and waits for its end; each derived destructor
  // calls it first, so that the worker never outlives the object.
  void joinWorker();
  // Fills the package list from the source.
  virtual void scan() = 0;
  virtual bool receiveFiles(vProgressSink* sink) = 0;
  virtual bool sendFiles(vProgressSink* sink) = 0;
  // Hands an answer to the target; 0 (stop) without one.
  int32_t postAnswer(uint32_t code, int32_t value, vPrm* item = nullptr);
  // Reads the status file at path (its text in stream) into a package and
  // keeps it when neither it nor the transport holds an error, it names a
  // module and the list takes it. A file that could not be read passes its
  // error to the transport (ending the scan); one that names no package is
  // skipped.
  void takeStatusFile(const vString& path, vStream* stream, vFileSystem* ftp, int32_t flag);
  // ANSWER_DONE, or ANSWER_FAILED with the status code, by the status.
  void answerEnd();
  // The closing text of a receiving or a sending, the end of its progress,
  // and its answer.
  void finishTransfer(vProgressSink* sink, bool receiving);
  vProgressSink* sinkOf(int32_t argument);
  vStatus& st() { return *status; }

  vAnswerTarget* target;
  vThread worker;
  vsUpdatePackageList packages;
  std::unique_ptr<vPrmList> pendingList;
  uint32_t pendingChecksum = 0;
  uint8_t command = 0;
  int32_t argument = 0;
  std::atomic<bool> dropAnswers{false};

 private:
  static void run(void* self);
  void listPackages();
  void moduleStates();
};

// The FTP update source. Every line of the dialogue goes to the log (the
// password masked).
class vFTPCli : public vFtpProtocol, public vUpdateClient {
 public:
  vFTPCli(vAnswerTarget* target, const char* host, int32_t port, const char* user,
          const char* password, const char* folder, const char* proxyHost = nullptr,
          int32_t proxyPort = 0, const char* proxyUser = nullptr,
          const char* proxyPassword = nullptr);
  ~vFTPCli() override;
  // Empties the package list; stops a running worker and drops the
  // connection without a goodbye, else drops it with QUIT when flag is set.
  // A worker that does not stop within its grace keeps its connection and
  // its late answers are dropped.
  bool cancel(int32_t flag) override;
  void logLine(const char* text, int32_t kind) override;
  const vString& getHost() const { return host; }

  // Wait on the server, in milliseconds, unless setTimeout says otherwise.
  static constexpr int32_t defaultTimeout = 60000;
  // Bounds of the status-file scan, which walks folders the server lists:
  // levels of folders below the source's folder, and listed entries in all.
  // A scan that reaches one ends with erFtpReply naming the bound and the
  // folder. 0 leaves a bound off.
  static constexpr uint32_t defaultScanDepth = 16;
  static constexpr uint32_t defaultScanEntries = 10000;
  void setScanLimits(uint32_t depth, uint32_t entries) {
    scanDepth = depth;
    scanEntries = entries;
  }

 protected:
  void scan() override;
  bool receiveFiles(vProgressSink* sink) override;
  bool sendFiles(vProgressSink* sink) override;

 private:
  vString host;
  int32_t port;
  vString folder;
  uint32_t scanDepth = defaultScanDepth;
  uint32_t scanEntries = defaultScanEntries;
};

// The folder update source; subfolders 1 scans the whole tree.
class vLocalCli : public vStatus, public vUpdateClient {
 public:
  vLocalCli(vAnswerTarget* target, const char* folder, int32_t subfolders);
  ~vLocalCli() override;
  bool cancel(int32_t flag) override;
  // Copies the whole source into folder/<the source's file name>; both
  // streams' errors pass into status.
  static bool copyToFolder(vStream* source, const char* sourceName, const char* folder,
                           vProgressSink* sink, vStatus& status);
  const vString& getFolder() const { return folder; }

 protected:
  void scan() override;
  bool receiveFiles(vProgressSink* sink) override;
  bool sendFiles(vProgressSink* sink) override;

 private:
  // Copies the listed files that open into target, with progress.
  void copyListed(vProgressSink* sink, const vString& heading, const char* title,
                  const vString& target);
  vString folder;
  int32_t subfolders;
};

// The box folder's "from" subfolder, where received files go (created).
vString vUpdateReceiveFolder();
