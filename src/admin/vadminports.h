// The seam between the administration's cores (the executor, the job
// sinks, the time wait) and the program: the modules' activation, their
// lock for administration and their release, the requests, the clock, the
// message box, the program log and the process window. The sheet passes the
// program's ports in (vadminprogramports.h); the tests pass fakes that
// record the calls and answer from a script.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/vdatetime.h"
#include "foundation/vstring.h"

class vAnswerTarget;
class vDataSource;
class vInfoModule;
class vPrmList;
class vProcessModel;

class vAdminPorts {
 public:
  virtual ~vAdminPorts() = default;

  // ---- the program
  // Automatic update mode: no prompt is shown and the end of the queue
  // ends the program.
  virtual bool updateMode() = 0;
  // The program ends with the code (automatic update mode).
  virtual void quit(int32_t exitCode) = 0;
  // The error box of the program (1251 text).
  virtual void errorBox(const vString& text) = 0;
  // The Assistant's button text of an assist.ini section, when there is one.
  virtual void assistantButtonData(const char* section) = 0;

  // ---- modules
  // The module's data source is an update source (FTP or folder).
  virtual bool fromUpdateSource(vInfoModule& module) = 0;
  virtual bool isLocal(vInfoModule& module) = 0;
  // The module's rights word (read, edit, administration, shipping, master
  // copy, ...).
  virtual uint32_t rights(vInfoModule& module) = 0;
  virtual bool isActive(vInfoModule& module) = 0;
  // Stops the data sources, activates the module, starts them again; false
  // with the source's error text (empty when it has none).
  virtual bool activate(vInfoModule& module, vString& error) = 0;
  // Takes the module for administration (may ask to free it from other
  // users); false when refused.
  virtual bool lockForAdmin(vInfoModule& module) = 0;
  virtual void releaseAfterAdmin(vInfoModule& module) = 0;
  // The title the captions show ("\"name (place)\"").
  virtual vString title(vInfoModule& module) = 0;
  // The module's field scheme for reading load files (null: none).
  virtual class vsScheme* scheme(vInfoModule& module) = 0;
  virtual int32_t moduleId(vInfoModule& module) = 0;
  // The module's data source (null: none).
  virtual vDataSource* source(vInfoModule& module) = 0;

  // ---- requests: the answer reaches target on the main thread, item by
  // item, then its end (vAnswerTarget::onNotify with a null value).
  virtual bool request(vInfoModule& module, uint32_t code, std::unique_ptr<vPrmList> list,
                       vAnswerTarget* target) = 0;
  // A request of a data source itself: the polls of a remote job (argument
  // 0), the file transfers (argument: the handle of the job's sink).
  virtual bool sourceRequest(vDataSource& source, uint32_t code, int32_t argument,
                             std::unique_ptr<vPrmList> list, vAnswerTarget* target) = 0;
  // The server time of the module's data source.
  virtual bool serverTime(vInfoModule& module, vDateTime& out) = 0;
  // The source's error text, cleared when clear is set; empty when none.
  virtual vString sourceError(vDataSource& source, bool clear) = 0;
  virtual bool isLocalSource(vDataSource& source) = 0;
  // The data source a transfer job names by its id (null: unknown).
  virtual vDataSource* sourceById(int32_t id) = 0;

  // ---- the clock of the time wait
  virtual vDateTime now() = 0;
  // Sleeps up to ms; returns early once stop is set.
  virtual void sleep(uint32_t ms, const std::atomic<bool>& stop) = 0;

  // ---- the process window of a run: a new model (with its window, when
  // the program has windows).
  virtual std::shared_ptr<vProcessModel> newProcess() = 0;
  // Refreshes the update page's list of waiting packages (after a reception
  // was sent to a remote module).
  virtual void refreshUpdatePage() {}
};
