/*
 * Connects the administration's ports to the program's modules, data sources, message boxes and
 * clock, mostly by forwarding the calls. Requests take two paths: indexing a local module runs on
 * a detached thread whose collector posts the items and the end back through an answer queue,
 * while other requests go straight to the module or source with the caller's target. The exit code
 * is kept outside the class, so that it can be read where the program ends without a ports object.
 */
#include "admin/vadminprogramports.h"

#include <chrono>
#include <thread>

#include "admin/vprocessmodel.h"
#include "connect/vanswerbridge.h"
#include "connect/vconnglobals.h"
#include "connect/vdatasource.h"
#include "connect/vdatasourcelist.h"
#include "connect/vinfomodule.h"
#include "foundation/vprm.h"
#include "protocol/vsprotocol.h"
#include "shell/vmessagebox.h"
#include "shell/vmodulejobs.h"
#include "shell/vworkfolder.h"
#include "storage/vslogin.h"

namespace {

// -1 means that quit was not called; 0 is a real exit code.
std::atomic<int32_t> exitCode{-1};

// The collector of a job thread's request: takes the transport's reports on
// that thread and posts each item, then the end, to the main thread.
class JobThreadRequest : public vAnswerTarget {
 public:
  // The answer queue is fetched here, on the thread that builds the collector, before the job
  // thread exists.
  JobThreadRequest(uint32_t c, vAnswerTarget* t, std::weak_ptr<int> l)
      : code(c), target(t), life(std::move(l)), mainQueue(vAnswerQueue::current()) {}

  // Takes ownership of the report, so it is freed on every return, also when it is not an answer.
  int32_t onAnswer(vClient*, vStatus* report) override {
    std::unique_ptr<vStatus> keep(report);
    auto* answer = dynamic_cast<vAnswer*>(report);
    if (!answer) return 1;
    switch (answer->getCode()) {
      case ANSWER_ITEM:
        // A null item is skipped, since a null delivered to the target means the end of the
        // request.
        if (vPrm* item = answer->takeItem()) deliver(std::shared_ptr<vPrm>(item));
        break;
      case ANSWER_DONE:
      case ANSWER_FAILED:
        deliver(nullptr);
        // Tells the job thread that the end was already posted, so that it does not post a second
        // one.
        ended = true;
        break;
      default:
        break;
    }
    return 1;
  }

  // The task captures copies instead of this, because the collector may be gone with its thread
  // before the task runs. The task holds the item, so the target gets a pointer that is good for
  // the call. Once life has expired, the item is dropped and target is not touched.
  void deliver(std::shared_ptr<vPrm> item) {
    const uint32_t c = code;
    vAnswerTarget* t = target;
    std::weak_ptr<int> l = life;
    mainQueue->postTask([c, t, l, item] {
      if (l.lock()) t->onNotify(c, item.get());
    });
  }

  uint32_t code;
  vAnswerTarget* target;
  std::weak_ptr<int> life;
  std::shared_ptr<vAnswerQueue> mainQueue;
  bool ended = false;
};

} // namespace

int32_t vAdminExitCode() {
  return exitCode.load();
}

// A code of 0 or more, set by quit, replaces the result of the message loop; with -1 the loop's
// result stands.
int vWorkstationExitCode(int loopResult) {
  const int32_t code = vAdminExitCode();
  return code >= 0 ? code : loopResult;
}

// False means that nothing was started and the target will hear nothing. True means only that the
// thread runs: a failed connection is reported later as an end without items.
bool vRequestOnJobThread(vInfoModule& module, uint32_t code, std::unique_ptr<vPrmList> list,
                         vAnswerTarget* target, std::weak_ptr<int> life) {
  vDataSource* source = module.getDataSource();
  if (!source || !source->isLocalBase()) return false;
  auto collector = std::make_shared<JobThreadRequest>(code, target, std::move(life));
  std::shared_ptr<vClient> client(source->createClient(collector.get()));
  if (!client) return false;
  client->setShell(source->shellShared());
  const int32_t id = int32_t(module.getId());
  std::shared_ptr<vPrmList> input(list.release());
  // The closure shares ownership of the collector, the client and the input, since the client was
  // given a bare pointer to the collector and the request one to the list, and this function
  // returns before they are done.
  std::thread([collector, client, id, code, input] {
    if (client->connect()) client->request(code, id, input.get(), 0);
    // A request the transport refused, or one that never ended: the window
    // hears its end all the same.
    if (!collector->ended) collector->deliver(nullptr);
  }).detach();
  return true;
}

vProgramAdminPorts::vProgramAdminPorts(void* o) : owner(o) {}

vProgramAdminPorts::~vProgramAdminPorts() = default;

bool vProgramAdminPorts::updateMode() {
  return IsUpdateMode();
}

// The code is stored before onQuit runs, so whatever ends the program there already finds it.
void vProgramAdminPorts::quit(int32_t code) {
  exitCode = code;
  if (onQuit) onQuit();
}

const vMessageBoxes& vProgramAdminPorts::programBoxes() const {
  return boxes ? *boxes : vProgramMessageBoxes();
}

vMessageBox vProgramAdminPorts::box() const {
  if (!boxes) return {};
  return [b = boxes](const char* text, uint32_t type) { return b->ask(text, type); };
}

void vProgramAdminPorts::errorBox(const vString& text) {
  programBoxes().ask(text.c_str(), vMbIconError);
}

void vProgramAdminPorts::assistantButtonData(const char* section) {
  programBoxes().buttonData(section);
}

bool vProgramAdminPorts::fromUpdateSource(vInfoModule& m) {
  vDataSource* s = m.getDataSource();
  return s && (s->getType() == dsFtpSource || s->getType() == dsFolderSource);
}

bool vProgramAdminPorts::isLocal(vInfoModule& m) {
  return m.isLocal();
}

// Without a session the rights word is 0, whatever flags the module carries.
uint32_t vProgramAdminPorts::rights(vInfoModule& m) {
  return m.getSession() != nullptr ? m.getFlags() : 0;
}

bool vProgramAdminPorts::isActive(vInfoModule& m) {
  return m.isInActiveList();
}

// The sources are started again whether or not the activation succeeded. The error text is filled
// only on failure, and only when the module's source reports an error.
bool vProgramAdminPorts::activate(vInfoModule& m, vString& error) {
  vDataSourceList* sources = vDataSources();
  if (sources) sources->stopAll();
  const bool ok = m.activate();
  if (sources) sources->startAll();
  if (!ok && m.getDataSource() && m.getDataSource()->isError())
    m.getDataSource()->getErrorText(error);
  return ok;
}

// The session may belong to this module object or be found in the login list by the database path;
// either one is dropped before the lock is tried.
bool vProgramAdminPorts::lockForAdmin(vInfoModule& m) {
  vProgramJobHost host(lockWait, box());
  if (m.isLocal() && !m.isExclusive()) {
    // Reading the module (a page's summary, a search) left this copy a
    // shared session of its folder, under which the module refuses every
    // write: that session goes, so that the exclusive one is taken.
    vsLoginList* logins = vsLoginList::global();
    vsLoginSession* own = logins ? logins->findSession(m.getDbPath().c_str()) : nullptr;
    if (m.getSession() || (own && own->getKind() != vsLoginSession::kindExclusive))
      host.dropSession(m);
  }
  return UnlockModuleAfterJob(owner, m, host);
}

void vProgramAdminPorts::releaseAfterAdmin(vInfoModule& m) {
  // A module locked on the common page stays locked across jobs.
  int32_t lockFlag = 0;
  // The call fills lockFlag; its return value is not needed here.
  m.isExclusive(&lockFlag);
  if (lockFlag) return;
  vProgramJobHost host(nullptr, box());
  ReloadLocalModule(owner, m, host);
}

vString vProgramAdminPorts::title(vInfoModule& m) {
  vString t;
  m.getTitle(t);
  return t;
}

vsScheme* vProgramAdminPorts::scheme(vInfoModule& m) {
  return m.getFullScheme();
}

int32_t vProgramAdminPorts::moduleId(vInfoModule& m) {
  return int32_t(m.getId());
}

vDataSource* vProgramAdminPorts::source(vInfoModule& m) {
  return m.getDataSource();
}

bool vProgramAdminPorts::request(vInfoModule& m, uint32_t code, std::unique_ptr<vPrmList> list,
                                 vAnswerTarget* target) {
  // The in-process client runs the index on the caller's thread.
  if (code == uint32_t(RQ_INDEXMODULE) && m.isLocal())
    return vRequestOnJobThread(m, code, std::move(list), target, alive);
  return m.request(code, list.release(), target, 0);
}

bool vProgramAdminPorts::sourceRequest(vDataSource& s, uint32_t code, int32_t argument,
                                       std::unique_ptr<vPrmList> list, vAnswerTarget* target) {
  return s.sendRequest(code, argument, list.release(), target, 0);
}

// On failure out still holds a usable time, the local one, and the false result tells the caller
// so.
bool vProgramAdminPorts::serverTime(vInfoModule& m, vDateTime& out) {
  vDataSource* s = m.getDataSource();
  if (s && s->getServerTime(out)) return true;
  out.setNow();
  return false;
}

vString vProgramAdminPorts::sourceError(vDataSource& s, bool clear) {
  vString text;
  if (s.isError()) s.getErrorText(text, clear);
  return text;
}

bool vProgramAdminPorts::isLocalSource(vDataSource& s) {
  return s.isLocalBase();
}

// Ids count from 1 while the list counts from 0: id 3 is source(2). This mirrors vSourceId, whose
// 0 for an unknown source gives null here.
vDataSource* vProgramAdminPorts::sourceById(int32_t id) {
  vDataSourceList* sources = vDataSources();
  if (!sources || id < 1 || id > sources->getCount()) return nullptr;
  return sources->source(id - 1);
}

int32_t vSourceId(const vDataSource* source) {
  vDataSourceList* sources = vDataSources();
  for (int32_t i = 0; source && sources && i < sources->getCount(); ++i)
    if (sources->source(i) == source) return i + 1;
  return 0;
}

vDateTime vProgramAdminPorts::now() {
  vDateTime t;
  t.setNow();
  return t;
}

// Sleeps in slices of 20 ms so that stop is noticed soon. A wait of 50 ms takes three slices,
// about 60 ms. The steady clock keeps the length right when the system time is changed.
void vProgramAdminPorts::sleep(uint32_t ms, const std::atomic<bool>& stop) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stop && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// The model is returned even when makeProcess is not set; it then has no window.
std::shared_ptr<vProcessModel> vProgramAdminPorts::newProcess() {
  auto model = std::make_shared<vProcessModel>(5);
  if (makeProcess) makeProcess(model);
  return model;
}

void vProgramAdminPorts::refreshUpdatePage() {
  if (updatePageRefresh) updatePageRefresh();
}
