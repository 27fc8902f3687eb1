#include "connect/vdirectclient.h"

#include <chrono>

#include "connect/vanswerroutines.h"
#include "connect/vcentralusers.h"
#include "connect/vshellhooks.h"
#include "foundation/vfilestream.h"
#include "foundation/vsync.h"
#include "protocol/vsprotocol.h"
#include "service/vdatasocket.h"
#include "storage/vslogin.h"
#include "storage/vsmodulebase.h"
#include "users/vsecuser.h"

namespace {

// One step of a short busy wait.
inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// A module id of 10000 or more is a module the user ships and keeps the
// master copy of.
uint32_t sessionWord(uint32_t entry) {
  return (entry & 0xFFFF) >= 10000 ? entry | vsRightShip | vsRightMaster : entry;
}

} // namespace

vDirectClient::vDirectClient(vAnswerTarget* answerTarget, const char* loginText,
                             const char* passwordText, const vPrmList& ids)
    : target(answerTarget),
      session(std::make_unique<vDataSocket>(this, 1)),
      login(loginText ? loginText : ""),
      password(passwordText ? passwordText : ""),
      activeIds(&ids) {
  status = &own;
}

vDirectClient::~vDirectClient() {
  cancel(0);
  {
    std::lock_guard<std::mutex> g(jobLock);
    quitting = true;
  }
  jobSignal.notify_all();
  worker.requestStop();
  worker.stop(true);
  session.reset();
}

void vDirectClient::joinWorker() {
  {
    std::unique_lock<std::mutex> g(jobLock);
    if (!jobWaiting && !jobRunning) return;
    // A request that has sent its end only finishes its bookkeeping.
    if (!jobWaiting && jobAnswered) {
      jobSignal.wait(g, [this] { return !jobRunning; });
      return;
    }
    quitting = true;
  }
  jobSignal.notify_all();
  worker.requestStop();
  worker.stop(true);
  std::lock_guard<std::mutex> g(jobLock);
  quitting = false;
}

bool vDirectClient::isBusy() {
  std::lock_guard<std::mutex> g(jobLock);
  return jobWaiting || jobRunning;
}

bool vDirectClient::cancel(int32_t) {
  if (session) session->setReopen();
  flags &= uint16_t(~connectedFlag);
  return true;
}

void vDirectClient::markChanged(int32_t id) {
  if (session) session->markChanged(id);
}

void vDirectClient::markAllChanged() {
  if (session) session->markAllChanged();
}

int32_t vDirectClient::postAnswer(uint32_t code, int32_t value, vPrm* item) {
  return vPostAnswer(target, this, code, value, item);
}

int32_t vDirectClient::postReport(vStatus* report) {
  return vPostReport(target, this, report);
}

bool vDirectClient::connect() {
  if (isConnected()) return true;
  // The session's rights list is the session list: nothing may serve from
  // it while it changes.
  joinWorker();
  if (target) target->onRequestStart(this);
  own.clearError();
  sessionList.deleteAll();
  if (!session->prepare()) {
    flags &= uint16_t(~connectedFlag);
    own.copyError(*session);
    return false;
  }
  uint32_t isSuper = 0;
  vSecUser* user = loadCentralUsers(login.c_str(), password.c_str(), isSuper, own);
  if (user) {
    for (int32_t i = 0; i < user->moduleCount(); ++i)
      sessionList.add(new vPrm(int32_t(sessionWord(user->moduleAt(i)))));
    sessionList.insert(new vPrm(int32_t(isSuper)), 0);
    userWord = int32_t(isSuper);
    // Its edit locks name this computer, its account and the login.
    vsLockHolder holder;
    holder.computer = vsComputerName();
    holder.user = vsUserName();
    holder.owner = login;
    session->setLockHolder(holder);
    session->setRights(&sessionList, user->rightsOf(vRightRead), user->rightsOf(vRightWrite),
                       user->rightsOf(vRightCopy), user->rightsOf(vRightAttach), int32_t(isSuper));
  }
  if (own.isError()) {
    cancel(0);
    return false;
  }
  flags |= connectedFlag;
  postAnswer(CLIENT_CONNECTED, 0);
  return true;
}

bool vDirectClient::changesModule(uint32_t command) {
  return vsCodeHas(int32_t(command & 0xFF), vsChangesModule);
}

bool vDirectClient::request(uint32_t cmd, int32_t module, vPrmList* list, uint32_t sum) {
  answer.deleteAll();
  if (!isConnected()) return false;
  joinWorker();
  if (target) target->onRequestStart(this);
  command = uint8_t(cmd & 0xFF);
  moduleId = module;
  checksum = sum;
  pending = list ? std::make_unique<vPrmList>(list) : std::make_unique<vPrmList>();
  own.clearError();
  session->clearError();
  switch (command) {
    case RQ_INDEXMODULE:
    case RQ_GETSERVERTIME:
    case RQ_GETMODULEPORTIONINFO:
      runStandard(false);
      return true;
    case RQ_WRITEUSERS:
      writeUsers();
      return true;
    case RQ_READUSERS:
      readUsers();
      return true;
    default:
      break;
  }
  // Codes with a registered answer routine (the document texts) have their
  // answer shaped on the worker (runStandard).
  reportBusy(true);
  if (startJob()) return true;
  reportBusy(false);
  own.copyError(worker);
  return false;
}

bool vDirectClient::startJob() {
  // Starting a thread per request cost more than most requests themselves.
  if (!worker.isRunning() && worker.start(&vDirectClient::workerProc, this) == 0) return false;
  {
    std::lock_guard<std::mutex> g(jobLock);
    jobWaiting = true;
  }
  jobSignal.notify_all();
  return true;
}

void vDirectClient::workerProc(void* data) {
  static_cast<vDirectClient*>(data)->workerLoop();
}

void vDirectClient::workerLoop() {
  std::unique_lock<std::mutex> g(jobLock);
  for (;;) {
    // The next request often follows at once: a short look before sleeping
    // saves the wake of the worker.
    if (!jobWaiting && !quitting) {
      g.unlock();
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
      while (!jobWaiting.load(std::memory_order_acquire) &&
             std::chrono::steady_clock::now() < until)
        spinPause();
      g.lock();
    }
    // A request handed over before a stop still runs (and answers).
    jobSignal.wait(g, [this] { return jobWaiting || quitting; });
    if (!jobWaiting) return;
    jobWaiting = false;
    jobRunning = true;
    jobAnswered = false;
    g.unlock();
    runStandard(true);
    reportBusy(false);
    g.lock();
    jobRunning = false;
    jobSignal.notify_all();
  }
}

namespace {

// A worker routine's view of the in-process client: the session's
// dispatcher called directly.
class DirectPort : public vWorkerPort {
 public:
  explicit DirectPort(vDirectClient& client) : client(client) {}
  bool exchange(uint8_t code, int32_t moduleId, const vPrmList& list, vPrmList& answer) override {
    vDataSocket* session = client.getSession();
    answer.deleteAll();
    int32_t result = 0;
    session->serveRequest(moduleId, code, &list, &answer, result);
    return !session->isError() && result > 0;
  }
  int32_t post(uint32_t code, int32_t value, vPrm* item) override {
    return client.postAnswer(code, value, item);
  }
  bool inProcess() const override { return true; }
  uint32_t errorCode() override {
    vDataSocket* session = client.getSession();
    return session->isError() ? session->getCode() : 0;
  }

 private:
  vDirectClient& client;
};

} // namespace

void vDirectClient::runStandard(bool onWorker) {
  result = int32_t(checksum);
  const vAnswerRoutine* routine = onWorker ? vFindAnswerRoutine(command) : nullptr;
  if (routine && routine->runWorker) {
    DirectPort port(*this);
    routine->runWorker(port, moduleId, *pending);
    // The routine has posted its own end (or was refused).
    return answerRefused();
  }
  std::unique_ptr<vAnswerShaper> shaper;
  if (routine && routine->makeShaper) shaper = routine->makeShaper(*pending);
  session->serveRequest(moduleId, command, pending.get(), &answer, result);
  if (shaper) {
    // A failed service call posts only its failure.
    if (session->isError()) {
      answerEnd();
      return;
    }
    const vAnswerShaper::Post post = [this](vStatus* report) { return postReport(report); };
    if (!postAnswer(ANSWER_BEGIN, answer.getCount())) return answerRefused();
    for (int32_t i = 0; i < answer.getCount(); ++i) {
      vYield();
      if (!shaper->onItem(i, *answer.getPrm(i), post)) return answerRefused();
    }
    if (!shaper->onEnd(post)) return answerRefused();
    answerEnd();
    return;
  }
  if (postAnswer(ANSWER_BEGIN, answer.getCount())) {
    for (int32_t i = 0; i < answer.getCount(); ++i) {
      if (!postAnswer(ANSWER_ITEM, 0, new vPrm(*answer.getPrm(i)))) break;
      // Lets the window's thread take the item; on the caller's own thread
      // there is no one to let in.
      if (onWorker) vYield();
    }
  }
  answerEnd();
  // Every session of the process that serves the module learns of the
  // change (the data sources' own transports among them).
  if (changesModule(command) && !own.isError())
    if (vsModuleBase* base = dbsGetBase()) base->markModuleChanged(moduleId);
}

void vDirectClient::answerRefused() {
  // Nobody waits for the rest: the request ends without a report.
  std::lock_guard<std::mutex> g(jobLock);
  jobAnswered = true;
}

void vDirectClient::answerEnd() {
  if (session->isError()) own.copyError(*session);
  {
    std::lock_guard<std::mutex> g(jobLock);
    jobAnswered = true;
  }
  if (own.isError())
    postAnswer(ANSWER_FAILED, int32_t(own.getCode()));
  else
    postAnswer(ANSWER_DONE, 0);
}

bool vDirectClient::hasUserRights() {
  // The central file holds every user's digest: only a super user of the
  // base reads or replaces it.
  if (userWord != 0) return true;
  own.setError(erNoRight, "central.sam");
  postAnswer(ANSWER_FAILED, int32_t(own.getCode()));
  return false;
}

void vDirectClient::writeUsers() {
  if (!hasUserRights()) return;
  vMemStream bytes(4096, 4096);
  pending->seek(0);
  if (!pending->extractStream(&bytes)) {
    own.copyError(*pending);
    if (!own.isError()) own.setError(erFileWrite, "central.sam");
  } else {
    bytes.seek(0);
    vReplaceCentralFile(bytes, own);
  }
  if (own.isError()) {
    postAnswer(ANSWER_FAILED, int32_t(own.getCode()));
    return;
  }
  answer.add(new vPrm(int32_t(1)));
  postAnswer(ANSWER_BEGIN, 1);
  postAnswer(ANSWER_ITEM, 0, new vPrm(*answer.getPrm(0)));
  postAnswer(ANSWER_DONE, 0);
}

void vDirectClient::readUsers() {
  if (!hasUserRights()) return;
  vFileStream file;
  if (!file.openRead(centralUsersFilePath().c_str()) || !answer.appendStream(&file)) {
    own.copyError(file);
    if (!own.isError()) own.copyError(answer);
    postAnswer(ANSWER_FAILED, int32_t(own.getCode()));
    return;
  }
  postAnswer(ANSWER_BEGIN, answer.getCount());
  for (int32_t i = 0; i < answer.getCount(); ++i)
    postAnswer(ANSWER_ITEM, 0, new vPrm(*answer.getPrm(i)));
  postAnswer(ANSWER_DONE, 0);
}
