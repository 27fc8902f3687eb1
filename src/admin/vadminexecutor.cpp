/*
 * Runs the queued administration jobs one at a time. startJobs opens a process window and enters
 * executeJobs, which settles the job that ended, picks the next queued one, prepares its module,
 * checks rights and dispatches it. Answers reach the current sink through onNotify, and the end of
 * a job comes back through jobEnded, which posts the next round to the main queue. The running
 * job, its sink and the window are shared by all these steps, so a round drops the old sink before
 * it sets a new one. Watching a remote operation borrows the same sink and window but has no
 * queued job.
 */
#include "admin/vadminexecutor.h"

#include <vector>

#include "admin/vadminjob.h"
#include "admin/vadminports.h"
#include "admin/vadmintexts.h"
#include "admin/vjobqueue.h"
#include "admin/vprocessmodel.h"
#include "admin/vpagejobs.h"
#include "admin/vupdatejobs.h"
#include "foundation/vdirenum.h"
#include "connect/vanswerbridge.h"
#include "foundation/vcodepage.h"
#include "foundation/vlogger.h"
#include "foundation/vprm.h"
#include "protocol/vsprotocol.h"
#include "storage/vsmodulebase.h"

namespace {

// The literals here are UTF-8, while the windows and the log are given Windows-1251, so each text
// is converted before it is used or formatted.
vString cp(const char* utf8) {
  return vString(vToCp1251(utf8).c_str());
}

// Sinks whose executor went while a request of theirs may still report
// into them: kept for the rest of the process.
std::vector<std::shared_ptr<vJobProgress>>& retired() {
  // The vector is allocated and never deleted, so no static destructor frees the sinks at exit
  // while a worker may still report.
  static auto* sinks = new std::vector<std::shared_ptr<vJobProgress>>;
  return *sinks;
}

// The request code of the kinds that send one plain module operation.
uint32_t operationCode(int32_t kind) {
  // Zero means that the kind has no plain operation. dispatch handles loading, modifying,
  // removing, source lists, waiting and file transfer before it asks here, and takes a zero as a
  // failed start.
  switch (kind) {
    case jkReceiveUpdate:
      return RQ_GETMODULEPORTION;
    case jkIndex:
      return RQ_INDEXMODULE;
    case jkClear:
      return RQ_CLEARMODULE;
    case jkShipUpdate:
      return RQ_GETUPDATE;
    case jkShipModule:
      return RQ_EXPORTMODULE;
    case jkSort:
      return RQ_SORTMODULE;
    case jkGeneratePages:
      return RQ_GENERATEPAGES;
    case jkBackup:
      return RQ_BACKUPMODULE;
    case jkShipState:
      return RQ_GETMODULESUMMARY;
    case jkAnalyseState:
      return RQ_COMPAREMODULE;
    case jkInfoArea:
      return RQ_MAKEINFOAREA;
    case jkCalcFields:
      return RQ_CALCMODULEFIELDS;
    case jkAppendList:
      return RQ_APPENDMODULE;
    default:
      return 0;
  }
}

} // namespace

vAdminExecutor::vAdminExecutor(vJobQueue& q, vAdminPorts& p)
    : queue(q), port(p), mainQueue(vAnswerQueue::current()) {}

vAdminExecutor::~vAdminExecutor() {
  retire();
}

// The sink is stopped and detached before the reference is dropped, because another holder may
// keep it alive longer than this executor.
void vAdminExecutor::retire() {
  if (!sink) return;
  sink->stopWaiting();
  sink->detach();
  // A worker of the in-process service may still report into it.
  if (running) retired().push_back(sink);
  sink.reset();
}

// executeJobs demands every bit of the mask, not just one: loading needs both the admin and the
// master right, indexing the admin right alone. Zero skips the check.
uint32_t vAdminExecutor::requiredRights(int32_t kind) {
  switch (kind) {
    case jkLoad:
    case jkModify:
    case jkRemove:
    case jkSourceList:
      return vsRightAdmin | vsRightMaster;
    case jkShipUpdate:
    case jkShipModule:
    case jkShipState:
    case jkAnalyseState:
      return vsRightAdmin | vsRightShip;
    case jkReceiveUpdate:
    case jkIndex:
    case jkClear:
    case jkSort:
    case jkGeneratePages:
    case jkBackup:
    case jkInfoArea:
    case jkCalcFields:
    case jkAppendList:
      return vsRightAdmin;
    default: // the wait and the file transfer work on no module's documents
      return 0;
  }
}

// The task usually holds a bare pointer to this executor, so it is run only if the life token
// still exists when its turn comes; after destruction it is dropped.
void vAdminExecutor::post(std::function<void()> task) {
  std::weak_ptr<int> life = alive;
  mainQueue->postTask([life, task] {
    if (life.lock()) task();
  });
}

// Posted and not called directly, because executeJobs releases the sink, and the call may come
// from within that sink's own method. It also keeps a row of failing jobs from nesting ever deeper
// on the stack.
void vAdminExecutor::jobEnded(int32_t result) {
  post([this, result] { executeJobs(result); });
}

void vAdminExecutor::jobHalted() {
  // The job waits queued for the next run; the queue halts here.
  post([this] {
    // The job becomes neither done nor failed, so the jobs that depend on it are not skipped and
    // stay queued as well.
    if (running) {
      running->setState(jsQueued);
      running = nullptr;
    }
    if (sink) sink.reset();
    if (redraw) redraw();
  });
}

void vAdminExecutor::stopMonitoring() {
  // Without a source, monitorRemoteProcess only drops the sink and the window.
  post([this] { monitorRemoteProcess(nullptr); });
}

void vAdminExecutor::startJobs() {
  if (isBusy()) return;
  sink.reset();
  window = port.newProcess();
  running = nullptr;
  watching = false;
  exitWith = -1;
  // No job is running yet, so the result passed here is not looked at; the call just picks the
  // first queued job.
  executeJobs(0);
}

void vAdminExecutor::monitorRemoteProcess(vDataSource* source, vInfoModule* module) {
  // A running job owns the sink and the window, so a watch may not replace them. An earlier watch
  // is replaced.
  if (running) return;
  sink.reset();
  window.reset();
  watching = false;
  if (!source) return;
  window = port.newProcess();
  watching = true;
  auto remote = std::make_shared<vRemoteJobProgress>(*this, window, module, source);
  sink = remote;
  window->start(vString());
  window->attach(true, sink);
}

// Fails the unbroken row of jobs behind the failed one that are marked to run only after success.
// If A fails, B and C are marked and D is not, then B and C fail, while D and whatever follows it
// stay queued.
void vAdminExecutor::skipDependants(CAdminJob& failed) {
  for (CAdminJob* next = queue.next(&failed); next && next->getRunAfterSuccess();
       next = queue.next(next))
    if (next->getState() == jsQueued) next->setState(jsFailed);
}

void vAdminExecutor::executeJobs(int32_t result) {
  // A result of -1 changes nothing: the running job and its sink stay as they are.
  if (result == -1) return;
  // The stop request is known only to the sink, so it must be read before the sink is released.
  const bool stopped = sink && !sink->goesOn();
  sink.reset();
  if (watching) {
    // The watch of a remote operation ends; no queued job follows it.
    watching = false;
    return;
  }
  CAdminJob* previous = running;
  running = nullptr;
  CAdminJob* next = nullptr;
  if (previous) {
    previous->setState(result ? jsDone : jsFailed);
    if (result && (previous->getKind() == jkShipUpdate || previous->getKind() == jkShipModule))
      noteShipment(*previous);
    // This has to come before firstQueued, or a job that depends on the failed one would be picked
    // next.
    if (!result) skipDependants(*previous);
    next = stopped ? nullptr : queue.firstQueued();
    // With two jobs on module M and then one on N, M is kept after the first success and released
    // after the second. After a failure it is released even if the next job uses it too; prepare
    // then locks it again.
    vInfoModule* m = previous->getModule();
    // A module is given back once its run of jobs is over.
    if (m && !port.fromUpdateSource(*m) && (!result || stopped || !next || next->getModule() != m))
      port.releaseAfterAdmin(*m);
  } else {
    next = queue.firstQueued();
  }
  if (redraw) redraw();
  if (stopped || !next) {
    endOfQueue(stopped);
    return;
  }
  if (!prepare(*next)) {
    // The job stays queued and the queue halts (also in automatic update
    // mode); a new run begins with it.
    if (window) window->finish();
    return;
  }
  const uint32_t need = requiredRights(next->getKind());
  vInfoModule* m = next->getModule();
  // Set before the rights check, so that a refusal comes back to executeJobs with this job as the
  // previous one and marks it failed.
  running = next;
  next->setState(jsRunning);
  if (redraw) redraw();
  if (window) window->start(next->getCaption());
  if (m && need && !port.fromUpdateSource(*m) && (port.rights(*m) & need) != need) {
    vString why;
    why.format(cp("Нет прав на выполнение операции для модуля %s.").c_str(),
               port.title(*m).c_str());
    failAtDispatch(*next, why);
    return;
  }
  if (next->followsShipment()) renameFollowUp(*next);
  // A dispatch that fails may already have set a sink; failAtDispatch then ends the job through
  // it.
  if (!dispatch(*next)) failAtDispatch(*next, vString());
}

// The server's clock is preferred, as a package shipped there is compared by date; the local clock
// steps in when there is no module or no usable server time.
vDateTime vAdminExecutor::clockOf(vInfoModule* m) {
  vDateTime t;
  if (!m || !port.serverTime(*m, t) || !t.isSet()) t = port.now();
  return t;
}

void vAdminExecutor::noteShipment(CAdminJob& job) {
  const vDateTime ended = clockOf(job.getModule());
  shippedMonth = shipBegan.month();
  shippedDay = shipBegan.day();
  if (ended.month() == shippedMonth && ended.day() == shippedDay) return;
  // The run went past midnight: the package is the newer of the two days'
  // packages in the folder (the start's when neither is seen here).
  // The export's folder is a bare name in the box.
  vString folder = vDiskPath(dbsGetBoxPath());
  // An absolute folder is taken as it is, a bare name is joined to the box path, and an empty one
  // leaves the box path itself.
  if (shipFolder.c_str()[0] == '/') {
    folder = shipFolder;
  } else if (!shipFolder.isEmpty()) {
    if (!folder.isEmpty() && folder.c_str()[folder.getLength() - 1] != '/') folder.append("/");
    folder.append(shipFolder);
  }
  const std::string stems[2] = {
      vString().format("%02d%02dl.fst", int(shipBegan.month()), int(shipBegan.day())).c_str(),
      vString().format("%02d%02dl.fst", int(ended.month()), int(ended.day())).c_str()};
  vString mask(folder);
  if (!mask.isEmpty() && mask.c_str()[mask.getLength() - 1] != '/') mask.append("/");
  mask.append("???");
  mask.append(stems[1].c_str());
  vDirEnum later(mask.c_str(), vDirEnum::kindFiles);
  if (later.next()) {
    shippedMonth = ended.month();
    shippedDay = ended.day();
  }
}

void vAdminExecutor::renameFollowUp(CAdminJob& job) {
  // Month 0 means that no shipment has been noted since the last one was dispatched; the text then
  // stays unchanged. The name is item 1, so the list needs two items.
  if (shippedMonth == 0 || !job.getList() || job.getList()->getCount() < 2) return;
  job.setListText(1, vShippedOn(job.listText(1), shippedMonth, shippedDay));
}

void vAdminExecutor::failAtDispatch(CAdminJob&, const vString& why) {
  if (!why.isEmpty()) {
    if (window) window->addLog(why);
    vLog(why.c_str(), -1);
  }
  // With a sink the failure ends through the sink. Without one, as after a rights refusal, the
  // window is finished here and the end is posted directly.
  if (sink) {
    sink->setResult(0);
    sink->onFinished();
    return;
  }
  if (window) window->finish();
  jobEnded(0);
}

// Makes the module active first and then locks it. Jobs without a module and modules from an
// update source need neither. False halts the queue in executeJobs instead of failing the job.
bool vAdminExecutor::prepare(CAdminJob& job) {
  vInfoModule* m = job.getModule();
  if (!m || port.fromUpdateSource(*m)) return true;
  if (!port.isActive(*m)) {
    vString error;
    if (!port.activate(*m, error)) {
      port.errorBox(error.isEmpty() ? vAdminString(153) : error);
      return false;
    }
  }
  return port.lockForAdmin(*m);
}

void vAdminExecutor::endOfQueue(bool stopped) {
  // Called in both modes; everything after the next test belongs to the unattended run alone.
  if (runEnded) runEnded();
  if (!port.updateMode()) return;
  if (window) window->finish();
  window.reset();
  // The outcome of the unattended run, job by job.
  int32_t code = stopped ? 1 : 0;
  // Any job not done, whether failed, skipped or still queued, gets a log line and makes the code
  // 1. A stopped run gives 1 even if every job is done.
  for (int32_t i = 0; i < queue.count(); ++i) {
    const CAdminJob* job = queue.job(i);
    if (job->getState() == jsDone) continue;
    code = 1;
    vString line;
    line.format(cp("Операция не выполнена: %s").c_str(), job->getCaption().c_str());
    vLog(line.c_str(), 0);
  }
  if (stopped) vLog(vToCp1251("Выполнение операций прервано.").c_str(), 0);
  vString last;
  last.format(cp("Автоматический прием обновлений завершен, код %d.").c_str(), int(code));
  vLog(last.c_str(), 0);
  exitWith = code;
  port.quit(code);
}

// A module on another server gets a sink that follows the remote process and is attached to the
// window; a local module, or none, gets the plain one.
std::shared_ptr<vJobProgress> vAdminExecutor::operationSink(CAdminJob& job) {
  vInfoModule* m = job.getModule();
  if (m && !port.isLocal(*m)) {
    auto remote = std::make_shared<vRemoteJobProgress>(*this, window, m, port.source(*m));
    if (window) window->attach(true, remote);
    return remote;
  }
  return std::make_shared<vJobProgress>(*this, window, m);
}

// The list is handed over and is gone even when the request fails. This executor is passed as the
// receiver, so the answers arrive in onNotify.
bool vAdminExecutor::send(CAdminJob& job, uint32_t code, std::unique_ptr<vPrmList> list) {
  vInfoModule* m = job.getModule();
  return m && port.request(*m, code, std::move(list), this);
}

// True means that the work has begun and its end will be reported later; false makes executeJobs
// fail the job at once. Each branch sets the sink before it starts anything, since reports go
// there.
bool vAdminExecutor::dispatch(CAdminJob& job) {
  vInfoModule* m = job.getModule();
  const int32_t kind = job.getKind();
  // The request takes its list over and gets a sink item appended, so it is given a copy; the job
  // keeps its own list unchanged for another run.
  auto copyOfList = [&job] {
    return job.getList() ? std::make_unique<vPrmList>(job.getList()) : std::make_unique<vPrmList>();
  };
  switch (kind) {
    case jkLoad: {
      auto load = std::make_shared<vLoadJobProgress>(*this, window, m);
      sink = load;
      load->start(job.listText(0), job.listInt(1), job.listInt(2));
      return true;
    }
    case jkModify:
    case jkRemove: {
      auto modify = std::make_shared<vModifyJobProgress>(*this, window, m);
      sink = modify;
      modify->start(job.valueText(), kind == jkModify ? 1 : 0);
      return true;
    }
    case jkSourceList: {
      // The set is stored as a binary record and read back through a stream, which must be rewound
      // after writing. A missing, empty or differently typed record leaves the set empty.
      vLongSet wanted;
      const vPrm* set =
          job.getList() && job.getList()->getCount() > 0 ? job.getList()->getPrm(0) : nullptr;
      if (set && set->getType() == vPrm::typeBinary && set->getSize() > 0) {
        vMemStream in(uint32_t(set->getSize()) + 16, 16);
        in.writeBlock(set->getData(), uint32_t(set->getSize()));
        in.seek(0);
        wanted.get(&in);
      }
      sink = std::make_shared<vSourceListProgress>(*this, window, m, wanted, job.listText(1));
      auto input = std::make_unique<vPrmList>();
      input->add(new vPrm(int32_t(0)));
      return send(job, RQ_SOURCELISTMODULE, std::move(input));
    }
    case jkWaitTime: {
      sink = std::make_shared<vJobProgress>(*this, window, m);
      const vPrm* v = job.getValue();
      // A value that is missing or not an integer counts as 0.
      return sink->startTimeWindowWait(v && v->getType() == vPrm::typeInt ? v->getInt() : 0);
    }
    case jkTransferFiles: {
      sink = std::make_shared<vJobProgress>(*this, window, m);
      return job.getList() && sink->transferFiles(*job.getList());
    }
    case jkShipUpdate:
    case jkShipModule: {
      // Start time and folder are kept before sending, because noteShipment needs them once the
      // job has ended. The zeros clear the day of an earlier shipment, so a failed one renames
      // nothing.
      shipBegan = clockOf(m);
      shipFolder = job.listText(0);
      shippedMonth = shippedDay = 0;
      sink = std::make_shared<vJobProgress>(*this, window, m);
      auto input = copyOfList();
      input->add(new vPrm(sink->sinkItem()));
      return send(job, operationCode(kind), std::move(input));
    }
    default:
      break;
  }
  const uint32_t code = operationCode(kind);
  if (code == 0) return false;
  sink = operationSink(job);
  std::unique_ptr<vPrmList> input;
  switch (kind) {
    case jkIndex:
      input = std::make_unique<vPrmList>();
      input->add(new vPrm(int32_t(job.hasData() ? 1 : 0)));
      break;
    case jkReceiveUpdate:
    case jkBackup:
    case jkShipState:
    case jkAnalyseState:
      input = copyOfList();
      break;
    case jkAppendList: {
      input = copyOfList();
      vDateTime now;
      // Only the server's time is asked for here; unlike clockOf, the local clock does not step
      // in.
      if (m) port.serverTime(*m, now);
      input->add(new vPrm(int32_t(now.getSeconds())));
      break;
    }
    default:
      // The remaining kinds send nothing but the sink item.
      input = std::make_unique<vPrmList>();
      break;
  }
  // The sink item always goes last, behind the parameters of the operation.
  input->add(new vPrm(sink->sinkItem()));
  if (!send(job, code, std::move(input))) return false;
  if (kind == jkReceiveUpdate && m && !port.isLocal(*m) && !port.updateMode())
    port.refreshUpdatePage();
  return true;
}

void vAdminExecutor::onNotify(uint32_t code, const void* value) {
  // A module list notice never reaches the sink; it triggers modulesChanged only when it carries
  // no value. Other answers that arrive when no sink is set are dropped.
  if (code == uint32_t(RQ_GETMODULELIST)) {
    if (!value && modulesChanged) modulesChanged();
    return;
  }
  if (sink) sink->onAnswer(code, static_cast<const vPrm*>(value));
}
