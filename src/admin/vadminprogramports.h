// The program's ports of the administration (vadminports.h): the modules
// and data sources of the running program, the shell's lock for
// administration and release, the program's message box, and the end of the
// program in automatic update mode with its exit code. The sheet's window
// gives the process windows and the way the program ends (makeProcess,
// onQuit); without them a process has no window and the end only records
// its code.
//
// The in-process client answers the index request (20) on the caller's
// thread: these ports send it from a thread of their own, with a transport
// of their own, and hand its answer to the main thread, so that the
// windows stay live for the whole run.
#pragma once

#include <functional>
#include <memory>

#include "admin/vadminports.h"
#include "shell/vmodulejobs.h"

class vProgramAdminPorts : public vAdminPorts {
 public:
  // owner: the window the lock wait stands over (the sheet; may be null).
  explicit vProgramAdminPorts(void* owner);
  // The wait until a module's lock is granted (the administration's dialog),
  // modal; none: no wait.
  vProgramJobHost::LockWait lockWait;
  ~vProgramAdminPorts() override;

  bool updateMode() override;
  void quit(int32_t exitCode) override;
  void errorBox(const vString& text) override;
  void assistantButtonData(const char* section) override;
  bool fromUpdateSource(vInfoModule& module) override;
  bool isLocal(vInfoModule& module) override;
  uint32_t rights(vInfoModule& module) override;
  bool isActive(vInfoModule& module) override;
  bool activate(vInfoModule& module, vString& error) override;
  bool lockForAdmin(vInfoModule& module) override;
  void releaseAfterAdmin(vInfoModule& module) override;
  vString title(vInfoModule& module) override;
  vsScheme* scheme(vInfoModule& module) override;
  int32_t moduleId(vInfoModule& module) override;
  vDataSource* source(vInfoModule& module) override;
  bool request(vInfoModule& module, uint32_t code, std::unique_ptr<vPrmList> list,
               vAnswerTarget* target) override;
  bool sourceRequest(vDataSource& source, uint32_t code, int32_t argument,
                     std::unique_ptr<vPrmList> list, vAnswerTarget* target) override;
  bool serverTime(vInfoModule& module, vDateTime& out) override;
  vString sourceError(vDataSource& source, bool clear) override;
  bool isLocalSource(vDataSource& source) override;
  vDataSource* sourceById(int32_t id) override;
  vDateTime now() override;
  void sleep(uint32_t ms, const std::atomic<bool>& stop) override;
  std::shared_ptr<vProcessModel> newProcess() override;
  void refreshUpdatePage() override;

  // The refresh of the update page (set by the sheet when that page exists).
  std::function<void()> updatePageRefresh;
  // A process window for a model (its refresh period already set).
  std::function<void(std::shared_ptr<vProcessModel>)> makeProcess;
  // The program ends (after the exit code was kept).
  std::function<void()> onQuit;
  // The program's message boxes and the Assistant (the main frame's, given
  // by the sheet); none: the boxes of the frame of the process.
  std::shared_ptr<vMessageBoxes> boxes;

 private:
  const vMessageBoxes& programBoxes() const;
  vMessageBox box() const;

  void* owner;
  // Answers of the job thread's requests reach the target only while the
  // ports live.
  std::shared_ptr<int> alive = std::make_shared<int>(0);
};

// Sends a request of a module of the local base on a thread of its own,
// with an in-process transport of its own; the answer reaches the target
// on the main thread (items, then the end) while life lives. False when it
// could not be started.
bool vRequestOnJobThread(vInfoModule& module, uint32_t code, std::unique_ptr<vPrmList> list,
                         vAnswerTarget* target, std::weak_ptr<int> life);

// The id job records name a data source by (its place in the program's
// list, from 1); 0 for none.
int32_t vSourceId(const vDataSource* source);

// The exit code automatic update mode ends the program with (-1: none).
int32_t vAdminExitCode();
// The program's exit code once its main loop returned loopResult: the
// outcome of automatic update mode's jobs when it gave one, else the loop's.
int vWorkstationExitCode(int loopResult);
