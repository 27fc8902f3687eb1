/*
 * Runs the administration's jobs as chains of asynchronous requests and reports them to a process
 * model. A job sends a request and gets its answer through onAnswer, as items followed by a null
 * item that ends it; in the load and modify jobs that end leads to the next document. Texts,
 * percentages and questions pass through notify, which may run off the main thread and hands
 * window work to the main queue. An answer of 0 from notify clears goOn and result, and onFinished
 * gives the result to the host at most once, guarded by ended.
 */
#include "admin/vjobprogress.h"

#include "admin/vpagejobs.h"

#include <algorithm>
#include <cstdlib>
#include <future>
#include <vector>

#include "admin/vadminports.h"
#include "admin/vadmintexts.h"
#include "admin/vprocessmodel.h"
#include "foundation/varray.h"
#include "foundation/vcodepage.h"
#include "foundation/vdirenum.h"
#include "foundation/vfileio.h"
#include "foundation/vfilestream.h"
#include "foundation/vhandle.h"
#include "foundation/vlogger.h"
#include "foundation/vprm.h"
#include "foundation/vstatus.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "connect/vanswerbridge.h"
#include "lists/vlistmarks.h"
#include "protocol/vsprotocol.h"
#include "searchcore/vdocset.h"
#include "searchcore/vdocsetfile.h"
#include "storage/vscard.h"
#include "storage/vslinechain.h"
#include "storage/vsupmessenger.h"

namespace {

// The literals here are UTF-8, while the texts given to the process model and the log are in code
// page 1251.
vString cp(const char* utf8) {
  return vString(vToCp1251(utf8).c_str());
}

// The busy answer of a server.
const char* const kBusy = "Сервер занят. Попробуйте повторить операцию позже.";

// The type is tested as well as the value: a missing item, or one of another type, is not a zero.
bool isIntZero(const vPrm* item) {
  return item && item->getType() == vPrm::typeInt && item->getInt() == 0;
}

// The messenger an answer item of a remote server holds; false when the
// item is no messenger.
bool readMessenger(const vPrm* item, vsUpMessenger& out) {
  if (!item || item->getType() != vPrm::typeBinary || item->getData() == nullptr) return false;
  vMemStream in(uint32_t(item->getSize()) + 16, 16);
  in.writeBlock(item->getData(), uint32_t(item->getSize()));
  // Writing leaves the position behind the data, so the stream goes back to its start before the
  // messenger reads itself from it.
  in.seek(0);
  return out.get(&in);
}

// A path of a load list as this system's files name it.
vString diskPath(const vString& path) {
  return vDiskPath(path);
}

// Keeps the closing slash, so a file name can be appended directly: "/a/b/c.slf" gives "/a/b/". A
// name without a slash gives an empty folder, and names built on it are then relative to the
// current directory.
vString folderOf(const vString& path) {
  std::string p = diskPath(path).c_str();
  const size_t slash = p.rfind('/');
  return vString(slash == std::string::npos ? "" : p.substr(0, slash + 1).c_str());
}

} // namespace

// ================================================================ the plain sink

vJobProgress::vJobProgress(vJobHost& h, std::shared_ptr<vProcessModel> p, vInfoModule* m)
    : host(h),
      module(m),
      process(std::move(p)),
      mainId(std::this_thread::get_id()),
      mainQueue(vAnswerQueue::current()) {
  // A stand-by date until the load and modify jobs ask for the server's time in start. The
  // constructing thread counts as the main one: its id and its answer queue were kept above, so a
  // sink has to be made on the thread that owns the windows.
  startTime.set(1901, 1, 1);
  remote = module != nullptr && !h.ports().isLocal(*module);
}

vJobProgress::~vJobProgress() {
  // The wait thread uses this object, so it is joined before anything is taken down; then the
  // handle goes, so that the registry does not keep a pointer to a dead sink.
  stopWaiting();
  if (registered) vHandleRegistry::remove(registered);
}

// Sets the flag before joining, since waitThread tests it on each round and gives it to its sleep.
// That thread's notifications only post to the main queue and do not wait in onMain, so the main
// thread can join it without each waiting for the other. A second call finds nothing to join.
void vJobProgress::stopWaiting() {
  waitStop = true;
  if (waiter.joinable()) waiter.join();
}

vAdminPorts& vJobProgress::ports() {
  return host.ports();
}

// Registers on first use and keeps the same handle afterwards. It is added as vProgressSink, the
// type under which a receiver of the number has to look it up.
uint32_t vJobProgress::handle() {
  if (!registered) registered = vHandleRegistry::add<vProgressSink>(this);
  return registered;
}

// The handle refers to this process's registry, so a remote job passes 0 instead.
int32_t vJobProgress::sinkItem() {
  return remote ? 0 : int32_t(handle());
}

bool vJobProgress::stopAsked() const {
  return process && process->isStopped();
}

bool vJobProgress::onMainThread() const {
  return std::this_thread::get_id() == mainId;
}

// Runs fn on the main thread and blocks the caller until its value is there. On the main thread it
// must be called directly: a posted task could not run while that same thread waited for its
// result. The posted task holds the process model, so the model outlives the question.
int32_t vJobProgress::onMain(const std::function<int32_t()>& fn) {
  if (onMainThread()) return fn();
  auto answer = std::make_shared<std::promise<int32_t>>();
  std::future<int32_t> result = answer->get_future();
  auto keep = process;
  mainQueue->postTask([keep, fn, answer] { answer->set_value(fn()); });
  return result.get();
}

// Unlike onMain this does not wait: off the main thread the work is queued and the caller goes on.
// So fn has to hold copies of what it uses, not references to the caller's locals.
void vJobProgress::toWindow(std::function<void(vProcessModel&)> fn) {
  if (!process) return;
  if (onMainThread()) {
    fn(*process);
    return;
  }
  auto keep = process;
  mainQueue->postTask([keep, fn] { fn(*keep); });
}

void vJobProgress::showPercent(int32_t percent) {
  if (!process) return;
  PercentPost& post = *percentPost;
  if (onMainThread()) {
    post.given = percent;
    process->setPercent(percent);
    return;
  }
  // The exchange drops a percentage equal to the last one given. At positions 101 and 102 of 1000
  // both come to 10, so the second causes no post.
  if (post.given.exchange(percent) == percent) return;
  post.newest = percent;
  // The post waiting reads the newest percentage when it runs: it clears its
  // mark before reading, so a percentage stored after the read posts anew.
  if (post.posted.exchange(true)) return;
  // The task holds the model and the shared post record, not this sink, so it can still run after
  // the sink is gone.
  mainQueue->postTask([keep = process, shared = percentPost] {
    shared->posted = false;
    keep->setPercent(shared->newest.load());
  });
}

void vJobProgress::say(const vString& text, int32_t flags) {
  notify(nullptr, PROGRESS_TEXT, reinterpret_cast<vProgressArg>(text.c_str()), flags, 1);
}

int32_t vJobProgress::notify(vStatus* status, uint32_t code, vProgressArg a, vProgressArg b,
                             int32_t) {
  // Without a process there is nobody to show or ask: nothing is shown or logged, and the answer 1
  // lets the job go on.
  if (!process) return 1;
  int32_t answer = 1;
  switch (code) {
    case PROGRESS_MESSAGE: {
      const int32_t flags = int32_t(b) & 0xFFFF;
      if (flags & PROGRESS_MESSAGE_STRING) {
        // A path the receiver may change: asked on the main thread with a
        // copy, written back when a new one was given.
        auto* path = reinterpret_cast<vString*>(a);
        vString copy(path ? path->c_str() : "");
        auto model = process;
        // Capturing the local copy by reference is allowed only because onMain returns after the
        // lambda has run.
        answer = onMain([model, flags, &copy] { return model->ask(flags, copy); });
        if (answer == 2 && path) path->assign(copy.c_str());
        break;
      }
      vString text;
      // An error held by the status goes before the text argument, which is resolved only when
      // there is no such error.
      if (status && status->isError())
        status->getErrorText(text);
      else
        vProgressResolveText(a, text);
      // A break by the user is recorded in the log without a question, and its answer 0 stops the
      // job below.
      if (status && status->getCode() == erUserBreak) {
        toWindow([text](vProcessModel& m) { m.addLog(text); });
        vLog(text.c_str(), -1);
        answer = 0;
        break;
      }
      auto model = process;
      answer = onMain([model, flags, text]() mutable { return model->ask(flags, text); });
      break;
    }
    case PROGRESS_BEGIN: {
      {
        std::lock_guard<std::mutex> g(countLock);
        position = 0;
        // A total of 0 or less becomes 1, so the percentage of a later step has a divisor.
        total = a > 0 ? uint32_t(a) : 1;
      }
      vString title;
      if (b) vProgressResolveText(b, title);
      if (b) toWindow([title](vProcessModel& m) { m.setStatusLine(title); });
      showPercent(0);
      break;
    }
    // A step adds to the position, a set position replaces it; both then give the percentage the
    // same way, so position 30 of 120 shows 25. The lock covers position and total together, as
    // they may be used from different threads.
    case PROGRESS_STEP:
    case PROGRESS_SET_POS: {
      int32_t percent = 0;
      {
        std::lock_guard<std::mutex> g(countLock);
        position = code == PROGRESS_STEP ? position + uint32_t(a) : uint32_t(a);
        percent = int32_t(double(position) * 100.0 / double(total ? total : 1));
      }
      showPercent(percent);
      // The user's stop reaches a running job here: the answer 0 tells the caller to end.
      answer = stopAsked() ? 0 : 1;
      break;
    }
    case PROGRESS_END:
      break;
    case PROGRESS_TEXT: {
      vString text;
      vProgressResolveText(a, text);
      const int32_t flags = int32_t(b);
      if (flags & PROGRESS_TEXT_SEPARATOR) vLog(vProgressSeparatorLine, -1);
      toWindow([text, flags](vProcessModel& m) {
        // A new caption also empties the status line, so the old status does not stand under it;
        // the status flag is handled afterwards, so a text carrying both flags appears in both
        // places.
        if (flags & PROGRESS_TEXT_CAPTION) {
          m.setCaptionLine(text);
          m.setStatusLine(vString());
        }
        if (flags & PROGRESS_TEXT_STATUS) m.setStatusLine(text);
        if (flags & PROGRESS_TEXT_LOG_LIST) m.addLog(text);
      });
      if (flags & PROGRESS_TEXT_LOG_FILE) vLog(text.c_str(), -1);
      break;
    }
    case PROGRESS_LIST_TEXT: {
      vString text;
      vProgressResolveText(a, text);
      toWindow([text](vProcessModel& m) { m.addLog(text); });
      answer = stopAsked() ? 0 : 1;
      break;
    }
    default:
      break;
  }
  // The one place where a refusal is kept for the whole job: later code reads goOn through goesOn,
  // and the cleared result makes the job end as failed.
  if (answer == 0) {
    goOn = 0;
    result = 0;
  }
  return answer;
}

// An int item of 0 means busy, except in an answer to RQ_GETUPDATEMESSENGER. For a document
// request to the local base the same 0 means success, so the load, modify and source list jobs ask
// this only when remote. A busy job is closed here through jobHalted; with ended set, a later
// onFinished does nothing and jobEnded is not called.
bool vJobProgress::busyAnswer(uint32_t code, const vPrm* item) {
  if (code == uint32_t(RQ_GETUPDATEMESSENGER) || !isIntZero(item)) return false;
  const vString text = cp(kBusy);
  if (process) {
    process->setTitle(text);
    process->addLog(text);
    process->finish();
  }
  halted = true;
  ended = true;
  host.jobHalted();
  return true;
}

// The plain sink looks at items only for the busy answer. The null item is the end of the answer
// and finishes the job.
int32_t vJobProgress::onAnswer(uint32_t code, const vPrm* item) {
  if (ended) return 1;
  if (item) {
    busyAnswer(code, item);
    return 1;
  }
  // A file transfer ends: a peer holding an error failed it.
  if ((code == uint32_t(RQ_FILEGET) || code == uint32_t(RQ_FILEPUT)) && peer &&
      !ports().sourceError(*peer, true).isEmpty())
    result = 0;
  onFinished();
  return 1;
}

// The ended mark is set before the process and the host are told, so a call coming back from
// either of them cannot finish the job twice. A detached sink reports nothing.
void vJobProgress::onFinished() {
  if (ended || detached) return;
  ended = true;
  if (process) process->finish();
  host.jobEnded(result.load());
}

int32_t vJobProgress::onIdle(int32_t) {
  return 1;
}

// ---------------------------------------------------------------- transfers

void sortTextItems(vPrmList& list) {
  std::vector<std::string> texts;
  // The texts are copied out before deleteAll frees the items that hold them. Items of other types
  // are not put back, so the list ends up with texts alone; names equal but for case keep their
  // order.
  for (int32_t i = 0; i < list.getCount(); ++i)
    if (list.getPrm(i)->getType() == vPrm::typeText) texts.emplace_back(list.getText(i));
  std::stable_sort(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) {
    return vString(a.c_str()).compareNoCase(b.c_str()) < 0;
  });
  list.deleteAll();
  for (const std::string& t : texts) list.add(new vPrm(t.c_str()));
}

// The list starts with a source id, followed by paths: {2, "b", "a"} takes "a" and "b" from source
// 2. A remote source is asked to hand its files over (RQ_FILEGET); with a local one the files go
// to the module's own source (RQ_FILEPUT). False means that no request was started, and then no
// end will arrive through onAnswer.
bool vJobProgress::transferFiles(const vPrmList& source) {
  // Works on a copy, because the id is removed and the names are sorted or replaced below.
  vPrmList names(&source);
  if (names.getCount() == 0) return false;
  vDataSource* from = ports().sourceById(names.getInt(0));
  names.removeAndDeleteAt(0);
  if (!from) return false;
  // Clears an error left from earlier work, since onAnswer judges the transfer by the error its
  // peer holds at the end.
  ports().sourceError(*from, true);
  if (!ports().isLocalSource(*from)) {
    sortTextItems(names);
    peer = from;
    return ports().sourceRequest(*from, RQ_FILEGET, int32_t(handle()),
                                 std::make_unique<vPrmList>(&names), host.answerTarget());
  }
  // From the local base to the module's source: one name is a folder mask.
  if (names.getCount() == 1) {
    const vString mask = diskPath(vString(names.getText(0)));
    names.deleteAll();
    vDirEnum files(mask.c_str(), vDirEnum::kindFiles);
    while (files.next()) names.add(new vPrm(files.getPath()));
  }
  sortTextItems(names);
  vDataSource* target = module ? ports().source(*module) : nullptr;
  if (!target) return false;
  // The peer is the side whose error decides the result: the module's source here, the sending
  // source in the branch above.
  peer = target;
  return ports().sourceRequest(*target, RQ_FILEPUT, int32_t(handle()),
                               std::make_unique<vPrmList>(&names), host.answerTarget());
}

// ---------------------------------------------------------------- the time wait

bool vJobProgress::startTimeWindowWait(int32_t moment) {
  // Returns at once; the wait runs on a thread of its own, which the destructor joins.
  waiter = std::thread([this, moment] { waitThread(moment); });
  return true;
}

void vJobProgress::waitThread(int32_t momentSeconds) {
  vDateTime moment;
  moment.setSeconds(uint32_t(momentSeconds));
  vString heading;
  heading.format(cp("Ожидание времени: %s %s").c_str(), moment.formatDate().c_str(),
                 moment.formatTime().c_str());
  say(heading, vjTextHeading);
  vDateTime now = ports().now();
  // A moment already past gives a span below zero: the progress starts with 0, the loop does not
  // run and the wait counts as reached.
  const int64_t span = int64_t(moment.getSeconds()) - int64_t(now.getSeconds());
  notify(nullptr, PROGRESS_BEGIN, vProgressArg(span > 0 ? span : 0), 0, 0);
  bool stopped = false;
  while (now < moment && !waitStop) {
    const int64_t left = int64_t(moment.getSeconds()) - int64_t(now.getSeconds());
    vString status;
    // Seconds split into hours, minutes and seconds: 3725 left shows as 01:02:05.
    status.format(cp("Осталось ждать: %02d:%02d:%02d").c_str(), int(left / 3600),
                  int(left % 3600 / 60), int(left % 60));
    say(status, vjTextStatus);
    // The position is the time already waited, span less what is left. The answer is also how the
    // user's stop is noticed, once a round.
    if (notify(nullptr, PROGRESS_SET_POS, vProgressArg(span - left), 0, 1) == 0) {
      stopped = true;
      break;
    }
    // The flag goes along so that the sleep can see a stop asked for by stopWaiting. The clock is
    // read anew after it rather than counted up by a second, so a longer sleep or a changed clock
    // is taken into account.
    ports().sleep(1000, waitStop);
    now = ports().now();
  }
  notify(nullptr, PROGRESS_END, 0, 0, 0);
  const bool reached = !stopped && !(now < moment);
  say(cp(reached ? "Ожидание времени успешно завершено." : "Ожидание времени не завершено."),
      vjTextLog);
  if (!reached) {
    goOn = 0;
    result = 0;
  }
  // After stopWaiting no end is posted: the sink is being taken down by the one who called it.
  if (waitStop) return;
  // The executor makes and deletes windows: the end goes to the main thread.
  std::weak_ptr<vJobProgress> weak = weak_from_this();
  // Only a weak pointer is posted: a sink deleted before the task runs is left alone, and the task
  // does not prolong its life.
  mainQueue->postTask([weak] {
    if (auto self = weak.lock()) self->onFinished();
  });
}

// ================================================================ loading

vLoadJobProgress::vLoadJobProgress(vJobHost& h, std::shared_ptr<vProcessModel> p, vInfoModule* m)
    : vJobProgress(h, std::move(p), m) {}

// sendCard gives the card the path of the user's own document as its temp file. That path is taken
// away before the card is deleted, so that the card does not end its life still holding it.
void vLoadJobProgress::KeepSourceFile::operator()(vsCard* c) const {
  c->setTempFile("");
  delete c;
}

vLoadJobProgress::~vLoadJobProgress() {
  // The card itself is freed after this body, so its registry entry has to go first.
  if (cardHandle) vHandleRegistry::remove(cardHandle);
}

// Brings both kinds of input into one form, a stream of lines "number path". In mode 1 the first
// name is a list file that is read as it is; otherwise the names, parted by semicolons, become
// such lines in memory with the number 000000. sendNext then needs no knowledge of the mode.
void vLoadJobProgress::start(const vString& files, int32_t mode, int32_t loadOptions) {
  options = loadOptions;
  if (module) ports().serverTime(*module, startTime);
  std::vector<vString> names;
  {
    std::string text = files.c_str();
    size_t from = 0;
    while (from <= text.size()) {
      const size_t semi = text.find(';', from);
      const std::string piece =
          text.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
      // Empty pieces are dropped: "a.sdf;;b.sdf" gives two names.
      if (!piece.empty()) names.emplace_back(piece.c_str());
      if (semi == std::string::npos) break;
      from = semi + 1;
    }
  }
  vString base;
  if (mode == 1) {
    auto file = std::make_unique<vFileStream>(-1, 0x10000);
    const vString path = names.empty() ? vString() : diskPath(names.front());
    if (!file->openRead(path.c_str())) {
      vString error;
      file->getErrorText(error);
      say(error, vjTextLog);
      result = 0;
      onFinished();
      return;
    }
    base = folderOf(path);
    list = std::move(file);
  } else {
    auto memory = std::make_unique<vMemStream>(4096, 4096);
    for (const vString& n : names) {
      vString line;
      line.format("000000 %s\r\n", n.c_str());
      memory->writeBlock(line.c_str(), uint32_t(line.getLength()));
    }
    memory->seek(0);
    if (!names.empty()) base = folderOf(names.front());
    list = std::move(memory);
  }
  unloadPath = base;
  unloadPath.append("unload.slf");
  // onFinished judges the run by what this file holds, so one left from an earlier run must go
  // before the first document.
  vIo().unlink(unloadPath.c_str());
  // Progress is measured in bytes of the list, matching the stream position sendNext reports,
  // because the number of lines is not known beforehand.
  notify(nullptr, PROGRESS_BEGIN, list->getSize(), 0, 0);
  vString heading;
  heading.format(vAdminString(407).c_str(), module ? ports().title(*module).c_str() : "");
  say(heading, vjTextHeading);
  sendNext();
}

// Writes the same "number path" form that sendNext reads, so the failure list can itself be loaded
// as a list. The file is opened and closed for each entry, so no entry waits in an open stream
// between documents.
void vLoadJobProgress::logUnloaded(uint32_t number, const vString& path) {
  vFileStream out(-1, 4096);
  if (!out.openAppend(unloadPath.c_str())) return;
  vString line;
  line.format("%d %s", int(number), path.c_str());
  out.writeLine(line.c_str());
  out.close();
}

// Goes through the list until a request is under way, then returns; the end of that request's
// answer calls it again. A document that could not be sent is already in the failure list, and the
// loop simply takes the next line.
void vLoadJobProgress::sendNext() {
  for (;;) {
    if (ended) return;
    // The stop is tested before a line is read, so a document not yet begun is still in the list
    // when onFinished saves the rest.
    if (notify(nullptr, PROGRESS_SET_POS, list->getPosition(), 0, 1) == 0) {
      onFinished();
      return;
    }
    vString line;
    if (!list->readLine(line)) {
      onFinished();
      return;
    }
    // The first blank parts the number from the path, so a path may hold blanks itself: "000012
    // /a/my doc.sdf" gives 12 and "/a/my doc.sdf".
    const int32_t blank = line.find(" ");
    const vString path = blank > 0 ? line.mid(blank + 1) : vString();
    if (blank <= 0 || path.isEmpty()) {
      vStatus bad;
      // The counter holds the lines accepted so far, so the bad one is the next, counted from 1.
      bad.setError(erLoadLine, line.c_str(), int32_t(lines + 1));
      vString text;
      bad.getErrorText(text);
      say(text, vjTextLog);
      // The bad line has been read already and is not copied to the failure list, so this mark is
      // what makes the result a failure even when that file is empty.
      failed = true;
      onFinished();
      return;
    }
    ++lines;
    vString counter;
    counter.format(vAdminString(418).c_str(), static_cast<unsigned long>(lines));
    say(counter, vjTextStatus);
    // Base 10 is given explicitly, so leading zeros do not turn the number into an octal one:
    // "000012" is 12.
    const uint32_t number = uint32_t(std::strtoul(line.left(blank).c_str(), nullptr, 10));
    if (sendCard(number, path)) return;
  }
}

// True means a request is under way and its answer will carry the job on; false means this
// document is settled and the caller may take the next. The card is read here first, and one with
// warnings is not sent.
bool vLoadJobProgress::sendCard(uint32_t number, const vString& path) {
  // The previous card's handle leaves the registry before the reset below frees that card.
  if (cardHandle) vHandleRegistry::remove(cardHandle);
  cardHandle = 0;
  card.reset(new vsCard(number));
  cardPath = path;
  const vString file = diskPath(path);
  card->setTempFile(file.c_str());
  {
    vFileStream in(-1, 0x10000);
    if (!in.openRead(file.c_str()))
      card->addWarning(vStatus(in));
    else
      card->load(module ? ports().scheme(*module) : nullptr, &in, true);
  }
  vArray& warnings = card->getWarnings();
  if (warnings.getCount() == 0) {
    auto input = std::make_unique<vPrmList>();
    input->add(new vPrm(int32_t(startTime.getSeconds())));
    input->add(new vPrm(int32_t(options)));
    // Within the process the request carries handles, so the card and this sink must stay alive
    // until the answer ends. A remote server gets the document's number and the contents of its
    // file instead.
    if (!remote) {
      cardHandle = vHandleRegistry::add<vsCard>(card.get());
      input->add(new vPrm(int32_t(cardHandle)));
      input->add(new vPrm(int32_t(handle())));
    } else {
      input->add(new vPrm(int32_t(number)));
      vFileStream in(-1, 0x10000);
      if (in.openRead(file.c_str())) input->appendStream(&in);
    }
    // Cleared for each document, so the end of the answer can tell whether any item came for this
    // one.
    answered = false;
    if (module && ports().request(*module, RQ_LOADDOCUMENT, std::move(input), host.answerTarget()))
      return true;
    logUnloaded(number, path);
    return false;
  }
  // A card with warnings goes to the failure list, and the log names its path with each warning.
  logUnloaded(number, path);
  for (int32_t i = 0; i < warnings.getCount(); ++i) {
    vString text;
    static_cast<vStatus*>(warnings.getItem(i))->getErrorText(text);
    vString line(path);
    line.append(" ");
    line.append(text);
    say(line, vjTextLog);
  }
  card.reset();
  return false;
}

void vLoadJobProgress::failCurrent() {
  logUnloaded(card ? card->getDocNo() : 0, cardPath);
}

// An item decides whether the current document was loaded; the null item after it releases the
// card and moves the job on. In a local answer the int 0 is success. In a remote one success is a
// readable messenger without messages, and its goesOn flag can end the whole job.
int32_t vLoadJobProgress::onAnswer(uint32_t code, const vPrm* item) {
  if (ended) return 1;
  if (remote && item && busyAnswer(code, item)) return 1;
  if (code == uint32_t(RQ_LOADDOCUMENT)) {
    if (item) {
      answered = true;
      bool failure = false;
      if (!remote) {
        failure = item->getType() != vPrm::typeInt || item->getInt() != 0;
      } else {
        vsUpMessenger messenger(0);
        if (readMessenger(item, messenger)) {
          for (int32_t i = 0; i < messenger.getMessageCount(); ++i)
            say(messenger.getMessage(i), vjTextLog);
          failure = messenger.getMessageCount() > 0;
          if (!messenger.goesOn()) goOn = 0;
        } else {
          failure = true;
        }
      }
      if (failure) {
        failCurrent();
        // Failure alone does not stop the list: the job ends here only once goOn was cleared. The
        // rest of this answer is then ignored through ended.
        if (!goesOn()) onFinished();
      } else {
        ++succeeded;
      }
      return 1;
    }
    // The end of the document's answer; one that brought nothing failed.
    if (!answered) failCurrent();
    if (cardHandle) vHandleRegistry::remove(cardHandle);
    cardHandle = 0;
    card.reset();
    // A remote job asks for the messenger between two documents, and the end of that answer sends
    // the next one, at the bottom of this method. When the request does not start, the next
    // document is sent directly.
    if (remote && process && process->isRunning()) {
      auto input = std::make_unique<vPrmList>();
      input->add(new vPrm(int32_t(0)));
      if (module &&
          ports().request(*module, RQ_GETUPDATEMESSENGER, std::move(input), host.answerTarget()))
        return 1;
    }
    sendNext();
    return 1;
  }
  if (code == uint32_t(RQ_GETUPDATEMESSENGER) && !item) sendNext();
  return 1;
}

void vLoadJobProgress::onFinished() {
  if (ended) return;
  // The rest of the list waits in the failure list for a later load.
  if (list) {
    vString line;
    vFileStream out(-1, 0x10000);
    bool open = false;
    // The file is opened at the first line left over, so a list read to its end creates none.
    // Stopped before the third of five lines, the job adds lines three to five behind the failures
    // already noted.
    while (list->readLine(line)) {
      if (!open && !(open = out.openAppend(unloadPath.c_str()))) break;
      out.writeLine(line.c_str());
    }
    if (open) out.close();
  }
  // Read only after the rest was added, since an empty or absent file now means that no document
  // was left out.
  bool empty = true;
  {
    vFileStream check(-1, 4096);
    if (check.openRead(unloadPath.c_str())) empty = check.getSize() == 0;
  }
  if (empty) vIo().unlink(unloadPath.c_str());
  if (!empty || failed) result = 0;
  vString done;
  done.format(vAdminString(412).c_str(), static_cast<unsigned long>(lines),
              static_cast<unsigned long>(succeeded));
  say(done, vjTextLog);
  const int32_t r = result.load();
  vJobProgress::onFinished();
  if (r == 1) ports().assistantButtonData("LoadFinished");
}

// ================================================================ modifying

vModifyJobProgress::vModifyJobProgress(vJobHost& h, std::shared_ptr<vProcessModel> p,
                                       vInfoModule* m)
    : vJobProgress(h, std::move(p), m) {}

// Loads the set of document numbers and handles it one by one; modifyFlag chooses between
// modifying and deleting. An unreadable set is shown in a box and fails the job, while an empty
// one ends it without any request.
void vModifyJobProgress::start(const vString& path, int32_t modifyFlag) {
  modify = modifyFlag;
  listPath = diskPath(path);
  if (module) ports().serverTime(*module, startTime);
  listModule = module ? ports().moduleId(*module) : 0;
  if (!loadDocSetFile(listPath.c_str(), listModule, all)) {
    vString error;
    all.getErrorText(error);
    ports().errorBox(error);
    result = 0;
    onFinished();
    return;
  }
  if (all.getCount() == 0) {
    onFinished();
    return;
  }
  // Two sets are kept: all stays unchanged and is walked by index, while left loses each document
  // that succeeded and so tells at the end what failed.
  left = all;
  vString heading;
  heading.format(vAdminString(modify ? 408 : 411).c_str(),
                 module ? ports().title(*module).c_str() : "");
  say(heading, vjTextHeading);
  oldFailures = folderOf(listPath);
  oldFailures.append(modify ? "unmodify.vdq" : "unremove.vdq");
  vIo().unlink(oldFailures.c_str());
  notify(nullptr, PROGRESS_BEGIN, all.getCount(), 0, 0);
  sendNext();
}

void vModifyJobProgress::sendNext() {
  for (;;) {
    if (ended) return;
    // Besides the stop, this ends the job once each number of the set had its turn.
    if (notify(nullptr, PROGRESS_STEP, 1, 0, 1) == 0 || sent >= uint32_t(all.getCount())) {
      onFinished();
      return;
    }
    const uint32_t number = all.at(int32_t(sent));
    if (sent > 0) {
      vString counter;
      counter.format(vAdminString(modify ? 420 : 421).c_str(), static_cast<unsigned long>(sent));
      say(counter, vjTextStatus);
    }
    ++sent;
    current = number;
    currentFailed = false;
    answered = false;
    auto input = std::make_unique<vPrmList>();
    input->add(new vPrm(int32_t(startTime.getSeconds())));
    input->add(new vPrm(int32_t(number)));
    if (!remote) input->add(new vPrm(int32_t(handle())));
    // When the request does not start, the loop takes the next number; this one stays in left and
    // so makes the result a failure.
    if (module && ports().request(*module, modify ? RQ_MODIFYDOCUMENT : RQ_DELETEDOCUMENT,
                                  std::move(input), host.answerTarget()))
      return;
  }
}

// Reads the set from disk again under the lock instead of writing back the one loaded at the
// start, so changes made to the file in the meantime survive; only this number is taken out.
bool vModifyJobProgress::dropFromFile(uint32_t number) {
  vMarkFileLock lock(listPath.c_str());
  vDocSet set(-1);
  bool ok = lock.held() && set.load(listPath.c_str());
  if (ok) {
    set.remove(listModule, int32_t(number));
    if (set.count() == 0) {
      // An unlink that fails is still good when the file is gone, as the aim is that no empty set
      // remains.
      ok = vIo().unlink(listPath.c_str()) == 0 || !vFileExists(listPath.c_str());
    } else {
      // Written beside and renamed over: a reader (or a process killed
      // here) finds the old set or the new one, never half of one.
      ok = vSaveDocSetDurably(set, listPath.c_str());
    }
  }
  // Reported once for the job, not for each document; the mark also makes onFinished fail the
  // result.
  if (!ok && !fileError) {
    fileError = true;
    vStatus failure;
    failure.setError(erFileWrite, listPath.c_str());
    vString text;
    failure.getErrorText(text);
    say(text, vjTextLog);
  }
  return ok;
}

int32_t vModifyJobProgress::onAnswer(uint32_t code, const vPrm* item) {
  if (ended) return 1;
  if (remote && item && busyAnswer(code, item)) return 1;
  if (code == uint32_t(RQ_MODIFYDOCUMENT) || code == uint32_t(RQ_DELETEDOCUMENT)) {
    if (item) {
      answered = true;
      bool failure = false;
      if (!remote) {
        failure = item->getType() != vPrm::typeInt || item->getInt() != 0;
      } else {
        vsUpMessenger messenger(0);
        if (readMessenger(item, messenger)) {
          for (int32_t i = 0; i < messenger.getMessageCount(); ++i)
            say(messenger.getMessage(i), vjTextLog);
          failure = messenger.getMessageCount() > 0;
          if (!messenger.goesOn()) goOn = 0;
        } else {
          failure = true;
        }
      }
      if (!failure) {
        // Only a success takes the number out, from memory and from the file, so an interrupted
        // job leaves the unprocessed documents in the file for another run.
        left.remove(current);
        dropFromFile(current);
      } else {
        currentFailed = true;
        if (!goesOn()) onFinished();
      }
      return 1;
    }
    // As in loading, a remote job fetches the messenger first and sends the next document when
    // that answer ends.
    if (remote && process && process->isRunning()) {
      auto input = std::make_unique<vPrmList>();
      input->add(new vPrm(int32_t(0)));
      if (module &&
          ports().request(*module, RQ_GETUPDATEMESSENGER, std::move(input), host.answerTarget()))
        return 1;
    }
    sendNext();
    return 1;
  }
  if (code == uint32_t(RQ_GETUPDATEMESSENGER) && !item) sendNext();
  return 1;
}

void vModifyJobProgress::onFinished() {
  if (ended) return;
  // The documents processed left the file one by one; what remains in it
  // is what is still to do. An emptied set leaves no file behind.
  {
    vMarkFileLock lock(listPath.c_str());
    vDocSet set(-1);
    if (lock.held() && vFileExists(listPath.c_str()) && set.load(listPath.c_str()) &&
        set.count() == 0)
      vIo().unlink(listPath.c_str());
  }
  if (left.getCount() != 0 || fileError) result = 0;
  // The second figure is what left has lost: with 10 documents listed and 2 still in left, 8
  // succeeded.
  vString done;
  done.format(vAdminString(412).c_str(), static_cast<unsigned long>(sent),
              static_cast<unsigned long>(uint32_t(all.getCount() - left.getCount())));
  say(done, vjTextLog);
  vJobProgress::onFinished();
}

// ================================================================ remote jobs

vRemoteJobProgress::vRemoteJobProgress(vJobHost& h, std::shared_ptr<vProcessModel> p,
                                       vInfoModule* m, vDataSource* s)
    : vJobProgress(h, std::move(p), m), source(s) {
  // Set whatever the base constructor found out about the module, since this job's progress comes
  // from the source's messenger.
  remote = true;
}

// Asks the source for its messenger, and the parameter list carries the order: empty only asks, 1
// asks the run to stop, 0 acknowledges its end. The closing state is tested first, so a stop asked
// for after the end cannot replace the acknowledgement.
void vRemoteJobProgress::poll() {
  if (!source) return;
  // The refresh rests while a poll is under way, so the next tick does not send a second one; the
  // end of the answer, or a failed start, sets it going again.
  if (process) process->setRefreshEnabled(false);
  auto input = std::make_unique<vPrmList>();
  if (state & rpClosingSent) {
    input->add(new vPrm(int32_t(0)));
  } else if (stopAsked()) {
    input->add(new vPrm(int32_t(1)));
    goOn = 0;
    result = 0;
  }
  state |= rpPolling;
  ++polls;
  // The service answers the messenger to a session that may read the
  // module named: the job's.
  const int32_t id = module ? ports().moduleId(*module) : 0;
  if (!ports().sourceRequest(*source, RQ_GETUPDATEMESSENGER, id, std::move(input),
                             host.answerTarget())) {
    // No answer will come, so the next tick has to repeat the poll. A closing mark set earlier
    // stays and makes that poll a closing one again.
    state &= ~uint32_t(rpPolling);
    if (process) process->restartRefresh();
  }
}

// Flag 1 ends the watching through the host; any other value is a tick that polls.
int32_t vRemoteJobProgress::onIdle(int32_t flag) {
  if (flag == 1) {
    host.stopMonitoring();
    return 1;
  }
  poll();
  return 1;
}

// A poll's item fills the window and its null end decides what follows. A finished run takes two
// polls: the first shows the end and leads to a closing poll, whose own end finishes the job.
int32_t vRemoteJobProgress::onAnswer(uint32_t code, const vPrm* item) {
  if (ended) return 1;
  if (code != uint32_t(RQ_GETUPDATEMESSENGER)) {
    if (item) busyAnswer(code, item);
    return 1;
  }
  // With no window to fill, the answer is dropped and the refresh is not restarted.
  if (!process || process->isClosed()) return 1;
  if (item) {
    state &= ~uint32_t(rpPolling);
    // This is the answer to the closing poll; the window keeps the final state that the previous
    // one showed.
    if (state & rpRemoteDone) return 1;
    vsUpMessenger messenger(0);
    // Each answer replaces the log, so messages sent again with the next poll do not pile up.
    process->clearLog();
    if (readMessenger(item, messenger)) {
      // A run that was acknowledged already is an earlier one: only an
      // unacknowledged end is this operation's.
      if (messenger.isFinished() && !messenger.isReleasedFlag()) {
        state |= rpRemoteDone;
        // A stop asked for earlier has already set the result to 0, and a messenger that goes on
        // does not raise it again.
        result = messenger.goesOn() ? result.load() : 0;
      }
      process->setCaptionLine(messenger.getCaption());
      process->setStatusLine(messenger.getStatusText());
      // A total not above 0 becomes 1 to keep the division valid; position 50 of 200 shows 25.
      const int32_t t = messenger.getTotal() > 0 ? messenger.getTotal() : 1;
      process->setPercent(int32_t(double(messenger.getPosition()) * 100.0 / double(t)));
      for (int32_t i = 0; i < messenger.getMessageCount(); ++i)
        process->addLog(messenger.getMessage(i));
      if (messenger.isWaitingForLock()) process->addLog(cp("Ожидание блокировки модуля..."));
    } else {
      process->addLog(cp("Состояние процесса не получено. Сервер сильно занят..."));
    }
    return 1;
  }
  // The end of a poll.
  if (state & rpRemoteDone) {
    if (!(state & rpClosingSent)) {
      state |= rpClosingSent;
      poll();
    } else {
      state |= rpSinkDone;
      onFinished();
    }
    return 1;
  }
  // A poll that brought nothing (a lost connection): the next tick asks again.
  state &= ~uint32_t(rpPolling);
  process->restartRefresh();
  return 1;
}

// ================================================================ the source list

vSourceListProgress::vSourceListProgress(vJobHost& h, std::shared_ptr<vProcessModel> p,
                                         vInfoModule* m, const vLongSet& want, const vString& out)
    : vJobProgress(h, std::move(p), m), wanted(want), output(out) {}

// Collects the two parts of the answer by type, in whichever order they come: the binary item is
// the set of documents, the text item is the folder of their files. The list is written only at
// the end, in onFinished.
int32_t vSourceListProgress::onAnswer(uint32_t code, const vPrm* item) {
  if (ended) return 1;
  if (remote && item && busyAnswer(code, item)) return 1;
  if (!item) {
    onFinished();
    return 1;
  }
  if (item->getType() == vPrm::typeBinary && item->getData()) {
    vMemStream in(uint32_t(item->getSize()) + 16, 16);
    in.writeBlock(item->getData(), uint32_t(item->getSize()));
    in.seek(0);
    answered.clear();
    haveSet = answered.get(&in);
  } else if (item->getType() == vPrm::typeText && item->getData()) {
    folder.assign(static_cast<const char*>(item->getData()));
  }
  return 1;
}

void vSourceListProgress::onFinished() {
  if (ended) return;
  // The list needs both parts and at least one document; after a stop it is not begun.
  if (!folder.isEmpty() && haveSet && answered.getCount() != 0 && !stopAsked()) {
    vString heading;
    heading.format(cp("Список исходников модуля %s").c_str(),
                   module ? ports().title(*module).c_str() : "");
    say(heading, vjTextList);
    output = diskPath(output);
    output.setUnixStyle(true);
    output.setExtension("slf");
    vString base(folder);
    const char separator = base.c_str()[0] == '/' || base.find("/") >= 0 ? '/' : '\\';
    // The folder is closed with the kind of separator it already uses, and only when it does not
    // end in one.
    if (base.getLength() > 0 && base.c_str()[base.getLength() - 1] != separator)
      base.appendChar(separator);
    vLongSet documents(answered);
    // An empty wanted set means no restriction. With 1, 2, 3 answered and 2, 3, 9 wanted, the list
    // gets 2 and 3.
    if (wanted.getCount() != 0) documents.intersect(wanted);
    notify(nullptr, PROGRESS_BEGIN, documents.getCount(), 0, 0);
    vString closing = cp("Список исходников успешно получен.");
    vFileStream out(-1, 0x10000);
    bool ok = out.openWrite(output.c_str());
    for (int32_t i = 0; ok && i < documents.getCount(); ++i) {
      const unsigned long n = documents.at(i);
      vString line;
      // Documents lie in subfolders by thousands: 12345 is written as its number, a blank and the
      // folder followed by 12\12345.sdf. It is the "number path" line that the load job reads.
      line.format("%lu %s%lu\\%lu.sdf", n, base.c_str(), n / 1000, n);
      out.writeLine(line.c_str());
      // A stop in the middle counts like a file that could not be opened.
      if (notify(nullptr, PROGRESS_STEP, 1, 0, 1) == 0) ok = false;
    }
    if (!ok) {
      // A list cut short is removed, so it cannot be taken for a whole one.
      out.closeAndRemove();
      closing = cp("Список исходников не получен.");
      result = 0;
    } else {
      out.close();
    }
    say(closing, vjTextLog);
  }
  vJobProgress::onFinished();
}
