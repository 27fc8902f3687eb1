/*
 * Runs the requests of an update source, either an FTP server or a plain folder, on one worker
 * thread. request() stores the command and its arguments and starts run(), which calls the shared
 * listing code or the source's own scan, receive and send routines. Outcomes go to the answer
 * target through postAnswer(), while progress goes to an optional sink. The packages found by a
 * scan stay in the object for later requests until a send or a completed cancel empties them. An
 * error in the source's status ends the loops and decides the final answer.
 */
#include "connect/vupdateclient.h"

#include <cstdlib>
#include <cstring>

#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "foundation/vbarename.h"
#include "foundation/vcodepage.h"
#include "foundation/vdirenum.h"
#include "foundation/vfilestream.h"
#include "foundation/vhandle.h"
#include "foundation/vlogger.h"
#include "foundation/vprogress.h"
#include "foundation/vsystem.h"
#include "storage/vsmodulebase.h"

namespace {

// Text flags of the progress texts: the heading (separator, caption, log
// list, log file), a file's line (status, log list, log file) and the last
// line (log list, log file).
constexpr int32_t headingText = 0x1D;
constexpr int32_t fileText = 0x0E;
constexpr int32_t closingText = 0x0C;

// A status file is a few lines; anything larger is not read as one.
constexpr int64_t maxStatusSize = 1 << 20;

std::string cp(const char* utf8) {
  return vToCp1251(utf8);
}

void progressText(vProgressSink* sink, vStatus* from, const vString& text, int32_t flags) {
  if (sink) sink->text(from, text.c_str(), flags);
}

// The last component of a path with either separator.
vString lastComponent(const char* path) {
  vString name(path ? path : "");
  const char* s = name.c_str();
  // With no separator the index stays -1 and mid(0) returns the whole name. For "a/b\c.sta" it
  // ends at 3, giving "c.sta"; a path that ends in a separator gives an empty name.
  int32_t at = -1;
  for (int32_t i = 0; s[i]; ++i)
    if (s[i] == '/' || s[i] == '\\') at = i;
  return name.mid(at + 1);
}

// Sizes of the listed local files that open.
int32_t totalSize(vPrmList* list) {
  int64_t total = 0;
  for (int32_t i = 0; list && i < list->getCount(); ++i) {
    const char* path = list->getText(i);
    vFileStream f;
    if (path && f.openRead(path)) total += f.getSize();
  }
  // The sum is kept in 64 bits and capped because the sink takes a 32-bit total: three files of 1
  // GB make 3221225472 and are reported as 2147483647.
  return total > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(total);
}

// A cancel between two files ends the routine as a user break.
bool stopAsked(vStatus& status) {
  // The loops test isError() before calling this, so a stop request does not replace an earlier
  // error. Setting the status here also turns the final answer into a failure.
  if (!vThreadStopRequested()) return false;
  status.setError(erUserBreak);
  return true;
}

} // namespace

// The result ends in a separator, so callers add a bare file name directly. The folder is created
// on each call, as it may not exist yet.
vString vUpdateReceiveFolder() {
  vString folder = dbsGetBoxPath();
  folder.setUnixStyle(true);
  folder.addTrailingSeparator();
  folder.append("from/");
  vCreateFolder(folder.c_str());
  return folder;
}

// ---------------------------------------------------------------- shared part

vUpdateClient::vUpdateClient(vAnswerTarget* answerTarget, vStatus* own) : target(answerTarget) {
  status = own;
}

vUpdateClient::~vUpdateClient() = default;

// Returns true once no worker runs. On false the old worker is still using pendingList and
// packages, so callers must leave both alone; its late answers are cut off by dropAnswers.
bool vUpdateClient::stopWorker() {
  if (!worker.isRunning()) return true;
  worker.requestStop();
  if (!worker.stop(false)) return true;
  dropAnswers = true;
  vLog("An update-source worker did not stop within its grace; its answers are dropped.", 0);
  return false;
}

// Called from the destructors of the derived classes, because the worker uses their members and
// overrides, which are already gone when the base destructor runs. Unlike stopWorker() it passes
// true to stop() and does not look at the result.
void vUpdateClient::joinWorker() {
  dropAnswers = true;
  worker.requestStop();
  worker.stop(true);
}

bool vUpdateClient::isBusy() {
  return worker.isRunning();
}

bool vUpdateClient::request(uint32_t code, int32_t arg, vPrmList* list, uint32_t checksum) {
  if (!list) vAssertReport("aPrm != NULL", __FILE__, __LINE__);
  code &= 0xFF;
  // Only the low byte of the code counts. A code this source does not handle returns true without
  // starting anything.
  if (code != RQ_GETUPDATELIST && code != RQ_RECEIVEFILES && code != RQ_SENDFILES &&
      code != RQ_GETMODULESTATES)
    return true;
  if (!stopWorker()) {
    st().setError(erThreadStart, "update source busy");
    return false;
  }
  dropAnswers = false;
  if (target) target->onRequestStart(this);
  // All that run() reads is set before start(), since the worker may begin at once. That is also
  // why a request is refused above while an earlier worker still runs.
  pendingList.reset(list ? new vPrmList(list) : nullptr);
  pendingChecksum = checksum;
  command = uint8_t(code);
  argument = arg;
  // Each request starts without the error of the one before.
  st().clearError();
  reportBusy(true);
  const bool started = worker.start(&vUpdateClient::run, this) != 0;
  if (!started) {
    // run() switches the busy indicator off at its end, but it never ran here, so this path has to
    // do it.
    reportBusy(false);
    st().copyError(worker);
  }
  // 73 and 74 tell whether they started; 57 and 75 whether the transport
  // holds no error, which after a clean start is the same.
  return started;
}

void vUpdateClient::run(void* data) {
  auto* self = static_cast<vUpdateClient*>(data);
  switch (self->command) {
    case RQ_GETUPDATELIST:
      self->listPackages();
      break;
    case RQ_RECEIVEFILES:
      self->receiveFiles(self->sinkOf(self->argument));
      break;
    case RQ_SENDFILES:
      // Sending can change what the source holds. With the list emptied, the next listing scans
      // again instead of answering from the old packages.
      self->packages.deleteAll();
      self->sendFiles(self->sinkOf(self->argument));
      break;
    case RQ_GETMODULESTATES:
      self->moduleStates();
      break;
    default:
      break;
  }
  self->reportBusy(false);
}

vProgressSink* vUpdateClient::sinkOf(int32_t arg) {
  // For the two file requests the argument is a handle id, not a pointer. The routines test the
  // sink for null and work without one.
  return vHandleRegistry::find<vProgressSink>(uint32_t(arg), &st());
}

int32_t vUpdateClient::postAnswer(uint32_t code, int32_t value, vPrm* item) {
  // With dropAnswers set the target is passed as null, though the item is still handed on.
  return vPostAnswer(dropAnswers ? nullptr : target, this, code, value, item);
}

// Last step of receiving and sending in both sources, reached after a failed connection too, so
// the target gets an outcome even when there is no sink. The sink is ended before the answer is
// posted.
void vUpdateClient::finishTransfer(vProgressSink* sink, bool receiving) {
  if (sink) {
    const bool failed = st().isError();
    const char* text =
        receiving ? (failed ? "Прием файлов завершен с ошибками" : "Прием файлов успешно завершен")
                  : (failed ? "Передача файлов завершена с ошибками"
                            : "Передача файлов успешно завершена");
    sink->text(&st(), cp(text).c_str(), closingText);
    sink->end(&st());
  }
  answerEnd();
}

void vUpdateClient::answerEnd() {
  if (st().isError())
    postAnswer(ANSWER_FAILED, int32_t(st().getCode()));
  else
    postAnswer(ANSWER_DONE, 0);
}

// Builds a package from one status file. Ownership passes to packages, unless the source's status
// holds an error, in which case the package is deleted here.
void vUpdateClient::takeStatusFile(const vString& path, vStream* stream, vFileSystem* ftp,
                                   int32_t flag) {
  auto* package = new vsUpdatePackage(path.c_str(), ftp, stream, nullptr, flag);
  // A package without a descriptor says why in its status; only a file that
  // could not be read is the transport's failure, one that names no module
  // is no package and is passed over.
  if (stream->isError() && !stream->isEndOfFile() && !st().isError()) {
    // The package's own error is preferred because it tells more than the stream's. Reaching the
    // end of the stream does not count as a read failure.
    if (package->isError())
      st().copyError(*package);
    else
      st().copyError(*stream);
  }
  if (st().isError()) {
    delete package;
    return;
  }
  packages.addPackage(package);
}

// Scans only when no packages are held, so repeated requests reuse the first result. On failure it
// posts the answer itself, and callers just return.
bool vUpdateClient::readStatusFiles(vInfoModuleList* modules) {
  if (packages.getCount() == 0) {
    scan();
    // A scan that failed part way found only some of the packages: none are
    // kept, or the next list would pass them off as the whole.
    if (st().isError()) packages.deleteAll();
  }
  if (!st().isError() && modules) {
    for (int32_t i = 0; i < packages.getCount(); ++i) {
      const vsUpdateDescriptor* p = packages.package(i)->getDescriptor();
      vInfoModule* m = modules->findById(p->moduleId);
      if (!m) {
        m = new vInfoModule(p->moduleId, nullptr);
        if (!modules->add(m)) {
          delete m;
          continue;
        }
      }
      // The date only moves forward, so each module ends up with its latest package: after one
      // ending at 250 seconds, another ending at 100 leaves 250.
      if (m->getDate().getSeconds() < p->endTime.getSeconds()) m->setDate(p->endTime);
    }
  }
  if (st().isError()) {
    // The top bit marks a failed listing, unlike the plain code answerEnd() posts. Code 5 becomes
    // 0x80000005, a negative value; masking with 0x7FFFFFFF gives 5 back.
    postAnswer(ANSWER_FAILED, int32_t(st().getCode() | 0x80000000u));
    return false;
  }
  return true;
}

void vUpdateClient::listPackages() {
  if (!readStatusFiles(nullptr)) return;
  postAnswer(ANSWER_ITEM, 0, new vPrm(packages));
  postAnswer(ANSWER_DONE, 0);
}

void vUpdateClient::moduleStates() {
  vOwnedModuleList modules;
  if (!readStatusFiles(&modules)) return;
  vPrmList states;
  for (int32_t i = 0; i < modules.getCount(); ++i) {
    // The answer is a flat list of pairs, id then date in seconds, so module i is at positions 2*i
    // and 2*i+1. Keep the order of these two lines.
    states.add(new vPrm(int32_t(modules.module(i)->getId())));
    states.add(new vPrm(int32_t(modules.module(i)->getDate().getSeconds())));
  }
  postAnswer(ANSWER_ITEM, 0, new vPrm(states));
  postAnswer(ANSWER_DONE, 0);
}

// ---------------------------------------------------------------- FTP

vFTPCli::vFTPCli(vAnswerTarget* answerTarget, const char* hostName, int32_t portNumber,
                 const char* user, const char* password, const char* serverFolder,
                 const char* proxyHost, int32_t proxyPort, const char* proxyUser,
                 const char* proxyPassword)
    : vFtpProtocol(hostName, portNumber, user, password, serverFolder, proxyHost, proxyPort,
                   proxyUser, proxyPassword),
      vUpdateClient(answerTarget, static_cast<vFtpProtocol*>(this)),
      host(hostName ? hostName : ""),
      port(portNumber),
      folder(serverFolder ? serverFolder : "") {
  folder.setUnixStyle(true);
  // A server that stops answering ends a transfer instead of holding the
  // worker for ever.
  setTimeout(defaultTimeout);
}

vFTPCli::~vFTPCli() {
  joinWorker();
}

bool vFTPCli::cancel(int32_t flag) {
  // A routine that ends within its grace stops the busy indicator itself.
  const bool wasRunning = worker.isRunning();
  // If the worker did not stop, the connection and the packages are still in its use, so neither
  // is touched. The result is true in that case as well.
  if (!stopWorker()) return true;
  quit(wasRunning ? false : flag != 0);
  packages.deleteAll();
  return true;
}

void vFTPCli::logLine(const char* text, int32_t kind) {
  // The base masks PASS; a proxy login "proxyUser:user@host:port" keeps
  // only the names' first part.
  vString line(text);
  if (kind == 0 && line.left(5).compareNoCase("USER ") == 0) {
    const int32_t colon = line.findCharFrom(':', 5);
    const int32_t at = line.findCharFrom('@', 5);
    // "USER bob:joe@host:21" has its colon at 8 and its at sign at 12 and is logged as "USER
    // bob:*****@host:21". In "USER joe@host:21" the colon follows the at sign and belongs to the
    // port, so the line stays as it is. Without an at sign all after the colon is replaced.
    if (colon >= 0 && (at < 0 || colon < at))
      line = line.left(colon + 1) + "*****" + line.mid(at < 0 ? line.getLength() : at);
  }
  vLog(line.c_str(), -3);
}

void vFTPCli::scan() {
  if (!vFtpProtocol::connect()) return;
  // An empty folder stands for the server's current folder, which can be asked for only once
  // connected.
  vString root(folder.isEmpty() ? getCurrentFolder() : folder);
  root.setUnixStyle(true);
  root.addTrailingSeparator();
  const vString mask = root + "*.sta";
  // The walk enters only folders listed by a bare name (the FTP client's
  // isChildName), so it stays below the source's folder; the bounds end a
  // server's tree that has no end.
  vDirTreeEnum walk(mask.c_str(), vDirEnum::kindFiles, this);
  walk.setLimits(scanDepth, scanEntries);
  while (!isError() && !vThreadStopRequested() && walk.next()) {
    // Names from the server's listing: a name that is not a bare file name
    // is skipped, and so is a file too large for a status file.
    const vDirEntry& entry = walk.getEntry();
    if (!vIsBareName(entry.name.c_str()) || entry.size > maxStatusSize) continue;
    vString path = walk.getPath();
    path.setUnixStyle(true);
    if (path.left(root.getLength()) != root) continue;
    vMemStream text(1024, 1024);
    // A file that cannot be fetched is passed over. Its error must be cleared, or the loop
    // condition would end the whole scan.
    if (!getFile(path.c_str(), &text, nullptr, false, int32_t(entry.size))) {
      clearError();
      continue;
    }
    // getFile() leaves the stream positioned after the written text; the package reads from the
    // start.
    text.seek(0, 0);
    takeStatusFile(path, &text, this, 1);
  }
  // Reaching a bound is reported as an error, so readStatusFiles() discards the partial list
  // instead of keeping it as complete.
  if (!isError() && walk.getLimit() != vDirTreeEnum::limitNone) {
    vString reason;
    if (walk.getLimit() == vDirTreeEnum::limitDepth)
      reason.format(cp("папки сервера вложены глубже %u уровней: %.300s").c_str(),
                    unsigned(scanDepth), walk.getLimitFolder().c_str());
    else
      reason.format(cp("на сервере больше %u записей в папках: %.300s").c_str(),
                    unsigned(scanEntries), walk.getLimitFolder().c_str());
    setError(erFtpReply, reason.c_str(), 0);
    vLogFormat(0, "FTP update source %s: the status-file scan ended at its bound (%s).",
               host.c_str(), walk.getLimit() == vDirTreeEnum::limitDepth ? "depth" : "entries");
  }
}

bool vFTPCli::receiveFiles(vProgressSink* sink) {
  vPrmList* names = pendingList.get();
  const int32_t count = names ? names->getCount() : 0;
  // connect() stands first in the test so that the connection is made without a sink too. The pass
  // below only adds up sizes for the progress display and is skipped when nobody watches.
  if (vFtpProtocol::connect() && sink) {
    vString heading;
    heading.format(cp("Прием файлов с \"%s\":%d").c_str(), host.c_str(), port);
    progressText(sink, this, heading, headingText);
    sink->begin(this, count, cp("Сбор информации").c_str());
    int64_t total = 0;
    for (int32_t i = 0; i < count && !isError() && !stopAsked(*this); ++i) {
      // A step that returns 0 is taken as the user's cancel.
      if (sink->step(this, 1) == 0) {
        setError(erUserBreak);
        break;
      }
      vString command("SIZE ");
      vString name(names->getText(i));
      name.setUnixStyle(true);
      command.append(name);
      if (!sendCommand(command.c_str()) || !readReply()) break;
      if (!isReplyOk()) {
        setError(erFtpTransfer, getReply().c_str());
        break;
      }
      const char* reply = getReply().c_str();
      const char* blank = std::strchr(reply, ' ');
      // The size follows the reply code: "213 1048576" adds 1048576. A reply without a blank adds
      // nothing.
      if (blank) total += std::strtoll(blank + 1, nullptr, 10);
    }
    // The first begin() counted names; this one restarts the display with the summed bytes, capped
    // to 32 bits.
    if (!isError())
      sink->begin(this, total > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(total),
                  cp("Прием файлов").c_str());
  }
  const vString target = vUpdateReceiveFolder();
  for (int32_t i = 0; i < count && !isError() && !stopAsked(*this); ++i) {
    const char* name = names->getText(i);
    // A name the dialogue cannot carry ends the list before its local file
    // is made.
    if (!checkName(name)) break;
    // Only the last component names the local file, so "a/x.zip" and "b/x.zip" both go to x.zip in
    // the receive folder.
    const vString file = lastComponent(name);
    if (!name || !vIsBareName(file.c_str())) {
      vLogFormat(0, "A received file name is not a bare name and is skipped: %.200s",
                 name ? name : "");
      continue;
    }
    vFileStream local;
    if (!local.openUpdate((target + file).c_str())) {
      copyError(local);
      break;
    }
    vString remote(name);
    remote.setUnixStyle(true);
    if (!getFile(remote.c_str(), &local, sink, false, 0)) break;
    // Flushing brings out a late write error while the file can still report it; otherwise the
    // transfer could end as successful.
    local.flush(-1);
    if (local.isError()) copyError(local);
  }
  finishTransfer(sink, true);
  return !isError();
}

bool vFTPCli::sendFiles(vProgressSink* sink) {
  vPrmList* paths = pendingList.get();
  if (vFtpProtocol::connect()) {
    const int32_t total = totalSize(paths);
    if (sink) {
      vString heading;
      heading.format(cp("Передача файлов на \"%s:%d\"").c_str(), host.c_str(), port);
      progressText(sink, this, heading, headingText);
      sink->begin(this, total);
    }
    for (int32_t i = 0; paths && i < paths->getCount() && !isError() && !stopAsked(*this); ++i) {
      const char* path = paths->getText(i);
      vFileStream local;
      // A file that does not open is skipped without an error, and totalSize() leaves it out of
      // the total too.
      if (!path || !local.openRead(path)) continue;
      vString remote = lastComponent(path);
      remote.toLower();
      progressText(sink, this, remote, fileText);
      // The result is not tested here; the loop condition checks the status before the next file.
      putFile(remote.c_str(), &local, sink);
    }
  }
  finishTransfer(sink, false);
  return !isError();
}

// ---------------------------------------------------------------- folder

vLocalCli::vLocalCli(vAnswerTarget* answerTarget, const char* sourceFolder, int32_t tree)
    : vUpdateClient(answerTarget, static_cast<vStatus*>(this)),
      folder(sourceFolder ? sourceFolder : ""),
      subfolders(tree) {
  folder.setUnixStyle(true);
  // The scan mask and the target paths are formed by plain appending, which relies on this
  // separator.
  folder.addTrailingSeparator();
}

vLocalCli::~vLocalCli() {
  joinWorker();
}

bool vLocalCli::cancel(int32_t flag) {
  // The packages are dropped only when the worker has ended, since a running one may still be
  // adding to them.
  if (stopWorker()) packages.deleteAll();
  return true;
}

void vLocalCli::scan() {
  const vString mask = folder + "*.sta";
  // Both walks are used through the base class, so one loop serves a single folder and a whole
  // tree.
  std::unique_ptr<vDirEnum> walk;
  if (subfolders)
    walk = std::make_unique<vDirTreeEnum>(mask.c_str(), vDirEnum::kindFiles);
  else
    walk = std::make_unique<vDirEnum>(mask.c_str(), vDirEnum::kindFiles);
  while (!isError() && !vThreadStopRequested() && walk->next()) {
    if (walk->getEntry().size > maxStatusSize) continue;
    const vString path = walk->getPath();
    vFileStream file;
    // A status file that cannot be opened is passed over and the scan goes on.
    if (!file.openRead(path.c_str())) continue;
    takeStatusFile(path, &file, nullptr, 0);
  }
}

bool vLocalCli::copyToFolder(vStream* source, const char* sourceName, const char* targetFolder,
                             vProgressSink* sink, vStatus& result) {
  vString target(targetFolder);
  target.setUnixStyle(true);
  target.addTrailingSeparator();
  const vString name = lastComponent(sourceName);
  if (!vIsBareName(name.c_str())) {
    result.check(false, erFileOpen, sourceName, 0);
    return false;
  }
  target.append(name);
  // The whole file or nothing: written beside the target, then renamed.
  vTempFileStream temp(targetFolder);
  bool ok = temp.isOpen() && temp.copyFrom(source, -1, sink) && temp.commit(target.c_str());
  if (!ok) {
    if (source->isError()) result.copyError(*source);
    if (temp.isError()) result.copyError(temp);
    // If neither stream explains the failure, a write error is set, so a failed copy always leaves
    // an error in result. copyListed() depends on this to stop.
    if (!result.isError()) result.setError(erFileWrite, target.c_str());
  }
  return ok;
}

bool vLocalCli::receiveFiles(vProgressSink* sink) {
  vString heading;
  heading.format(cp("Прием файлов с \"%s\"").c_str(), folder.c_str());
  copyListed(sink, heading, cp("Прием файлов").c_str(), vUpdateReceiveFolder());
  finishTransfer(sink, true);
  return !isError();
}

bool vLocalCli::sendFiles(vProgressSink* sink) {
  vString heading;
  heading.format(cp("Передача файлов на \"%s\"").c_str(), folder.c_str());
  // Sending copies the listed files into the source's own folder, while receiving copies them into
  // the local receive folder.
  copyListed(sink, heading, nullptr, folder);
  finishTransfer(sink, false);
  return !isError();
}

// Common loop of both directions; the listed paths are opened as local files either way. A null
// title selects the default progress text.
void vLocalCli::copyListed(vProgressSink* sink, const vString& heading, const char* title,
                           const vString& target) {
  vPrmList* paths = pendingList.get();
  if (sink) {
    progressText(sink, this, heading, headingText);
    sink->begin(this, totalSize(paths), title ? vProgressText(title) : vProgressText(0));
  }
  for (int32_t i = 0; paths && i < paths->getCount() && !isError() && !stopAsked(*this); ++i) {
    const char* path = paths->getText(i);
    vFileStream source;
    if (!path || !source.openRead(path)) continue;
    vString shown = lastComponent(path);
    shown.toLower();
    progressText(sink, this, shown, fileText);
    // The source itself is passed as the result, so a failed copy shows up in the loop condition
    // and ends the list.
    copyToFolder(&source, path, target.c_str(), sink, *this);
  }
}
