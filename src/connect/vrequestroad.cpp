// The road of a request inside a data source: the channel pool, the answer
// cache, the end of a request with its messages, dialogs and resends, and
// the data the source keeps from its own requests (server time, module
// changes, the module list).
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "connect/vanswerbridge.h"
#include "connect/vcachesession.h"
#include "connect/vdatasource.h"
#include "connect/vdatasourcelist.h"
#include "connect/vdirectclient.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vconnglobals.h"
#include "connect/vrequestchannel.h"
#include "connect/vsclient.h"
#include "connect/vshellhooks.h"
#include "foundation/vbarename.h"
#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vdurablefile.h"
#include "foundation/vfilestream.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "protocol/vsprotocol.h"
#include "storage/vslogin.h"
#include "storage/vsmodulebase.h"
#include "users/vsecuser.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kPoolTrimAt = 7;
// A dialog of each kind open (they are modal; a failure meanwhile shows no
// second one).
int32_t loginDialogOpen = 0;
int32_t connectionDialogOpen = 0;

bool isLoginError(uint32_t code) {
  return code >= erLoginInUse && code <= erTransferProtocol;
}

bool isConnectionError(uint32_t code) {
  return isLoginError(code) || code == erEndOfFile ||
         (code >= erNetReceive && code <= erHostNotFound);
}

bool isFileTransfer(uint32_t code) {
  return code <= 0xFF && vsCodeHas(int32_t(code), vsFileTransfer);
}

void showError(const vShellPort& shell, vStatus& status) {
  vString text;
  status.getErrorText(text);
  if (text.isEmpty()) text = vToCp1251("Неизвестная ошибка.").c_str();
  shell.ask(text.c_str(), vMbIconError);
}

// The support page question (a newer client, or client and server versions
// that differ); Yes opens the page.
void offerSupportPage(const vShellPort& shell, const char* lead) {
  vString text(vToCp1251(lead).c_str());
  text.append(shell.supportPage.c_str());
  text.append(vToCp1251(".\nЗагрузить страницу с обновлениями версий?").c_str());
  if (shell.ask(text.c_str(), vMbIconError | vMbYesNo) == vIdYes)
    shell.browse(shell.supportPage.c_str());
}

// Writes the stream at the list's cursor into path, through a temporary
// file renamed into place.
bool writeStream(vPrmList& list, const vString& path, vStatus& status) {
  vMemStream bytes(65536, 65536);
  if (!list.extractStream(&bytes) || !bytes.flush(-1)) {
    status.copyError(list);
    if (!status.isError()) status.setError(erFileWrite, path.c_str());
    return false;
  }
  uint32_t size = 0;
  void* data = bytes.detach(&size);
  // 0664 less the umask, as a file stream creates its files.
  const bool ok = vWriteFileDurably(path.c_str(), data, size, 0664);
  const int error = errno;
  vFree(data);
  if (!ok) status.setError(erFileWrite, path.c_str(), error);
  return ok;
}

vString withExtension(const vString& name, const char* extension) {
  std::string s(name.c_str());
  const size_t dot = s.rfind('.');
  if (dot != std::string::npos && dot != 0) s.erase(dot);
  s += '.';
  s += extension;
  return vString(s.c_str());
}

bool hasExtension(const char* name, const char* extension) {
  const char* dot = strrchr(name, '.');
  return dot && strcasecmp(dot + 1, extension) == 0;
}

// True when path lies inside root (both resolved: no link or ".." leads out).
bool insideFolder(const fs::path& path, const fs::path& root) {
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(path, ec);
  if (ec) return false;
  const fs::path base = fs::weakly_canonical(root, ec);
  if (ec) return false;
  auto r = real.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++r) {
    if (b->empty()) continue;
    if (r == real.end() || *r != *b) return false;
  }
  return real != base;
}

} // namespace

// ------------------------------------------------------------ the pool

vClient* vDataSource::createClient(vAnswerTarget* target) {
  if (isLocalBase()) {
    activeIds.deleteAll();
    for (int32_t i = 0; i < getCount(); ++i)
      if (vActiveModules().contains(module(i)))
        activeIds.add(new vPrm(int32_t(module(i)->getId())));
    return new vDirectClient(target, login.c_str(), password.c_str(), activeIds);
  }
  if (type != dsRemoteServer) return nullptr;
  return new vsClient(target, host.c_str(), std::atoi(port.c_str()), login.c_str(),
                      password.c_str(), useProxy != 0, proxyHost.c_str(),
                      std::atoi(proxyPort.c_str()), proxyLogin.c_str(), proxyPassword.c_str());
}

bool vDataSource::sendRequest(uint32_t code, int32_t moduleId, vPrmList* list,
                              vAnswerTarget* window, int32_t progress) {
  return startOnChannel(getChannel(window), code, moduleId, list, window, progress);
}

vRequestChannel* vDataSource::getChannel(vAnswerTarget* window) {
  // A window whose requests are being cancelled asks nothing meanwhile.
  if (WindowCancel::refuses(window)) return nullptr;
  for (auto& c : pool) {
    if (c->isFree()) {
      c->setWindow(window);
      return c.get();
    }
  }
  auto made = std::make_unique<vRequestChannel>(this);
  if (made->isError()) {
    onChannelEvent(ANSWER_FAILED, made.get());
    return nullptr;
  }
  made->setWindow(window);
  pool.push_back(std::move(made));
  return pool.back().get();
}

namespace {

// The live sources and the thread each was made on.
struct LiveSource {
  vDataSource* source;
  std::thread::id owner;
};
std::mutex liveMutex;
std::vector<LiveSource>& liveSources() {
  static auto* sources = new std::vector<LiveSource>;
  return *sources;
}

// The windows whose requests are being cancelled on this thread.
thread_local std::vector<vAnswerTarget*> cancelling;

} // namespace

void vDataSource::enlist() {
  std::lock_guard<std::mutex> g(liveMutex);
  liveSources().push_back({this, std::this_thread::get_id()});
}

void vDataSource::delist() {
  std::lock_guard<std::mutex> g(liveMutex);
  std::vector<LiveSource>& all = liveSources();
  for (auto it = all.begin(); it != all.end(); ++it)
    if (it->source == this) {
      all.erase(it);
      return;
    }
}

std::vector<vDataSource*> vDataSource::sourcesOfThisThread() {
  std::vector<vDataSource*> mine;
  std::lock_guard<std::mutex> g(liveMutex);
  for (const LiveSource& s : liveSources())
    if (s.owner == std::this_thread::get_id()) mine.push_back(s.source);
  return mine;
}

vDataSource::WindowCancel::WindowCancel(vAnswerTarget* w) : window(w) {
  cancelling.push_back(w);
}

vDataSource::WindowCancel::~WindowCancel() {
  for (auto it = cancelling.end(); it != cancelling.begin();) {
    --it;
    if (*it == window) {
      cancelling.erase(it);
      return;
    }
  }
}

bool vDataSource::WindowCancel::refuses(vAnswerTarget* w) {
  return w && std::find(cancelling.begin(), cancelling.end(), w) != cancelling.end();
}

vRequestChannel* vDataSource::findChannel(vAnswerTarget* window) const {
  if (!window) return nullptr;
  for (const auto& c : pool)
    if (c->getWindow() == window) return c.get();
  return nullptr;
}

bool vDataSource::cancelWindowRequests(vAnswerTarget* window) {
  if (!window) return false;
  WindowCancel refusing(window);
  // Cancelling may release a channel: the channels are gathered first.
  std::vector<vRequestChannel*> answering;
  for (const auto& c : pool)
    if (c->getWindow() == window && !c->isCancelled()) answering.push_back(c.get());
  for (vRequestChannel* c : answering) c->cancel();
  return !answering.empty();
}

bool vDataSource::startOnChannel(vRequestChannel* ch, uint32_t code, int32_t moduleId,
                                 vPrmList* list, vAnswerTarget* window, int32_t progress) {
  std::unique_ptr<vPrmList> owned(list);
  if (!ch) return false;
  vPrmList* cached = cache ? cache->answerFromCache(code, moduleId, owned.get()) : nullptr;
  const bool started = ch->start(code, moduleId, owned.get(), cached, progress);
  if (!started) onChannelEvent(ANSWER_FAILED, ch);
  return started;
}

void vDataSource::trimPool(vRequestChannel* releasing) {
  if (pool.size() < kPoolTrimAt) return;
  bool moved = false;
  for (auto it = pool.begin(); it != pool.end();) {
    if (it->get() != releasing && (*it)->isFree()) {
      retired.push_back(std::move(*it));
      it = pool.erase(it);
      moved = true;
    } else {
      ++it;
    }
  }
  if (!moved) return;
  // A retired channel may be answering right now: it goes once the owner's
  // queue runs again.
  std::weak_ptr<int> token = alive;
  vAnswerQueue::current()->postTask([this, token] {
    if (token.lock()) retired.clear();
  });
}

void vDataSource::deletePool() {
  if (pool.empty()) return;
  for (auto& c : pool) retired.push_back(std::move(c));
  pool.clear();
  std::weak_ptr<int> token = alive;
  vAnswerQueue::current()->postTask([this, token] {
    if (token.lock()) retired.clear();
  });
}

void vDataSource::markChanged(int32_t moduleId) {
  if (!isLocalBase()) return;
  for (auto& c : pool) c->markChanged(moduleId);
}

void vDataSource::markAllChanged() {
  if (!isLocalBase()) return;
  for (auto& c : pool) c->markAllChanged();
}

// ------------------------------------------------------------ the end of a request

void vDataSource::onChannelEvent(uint32_t event, vRequestChannel* ch) {
  switch (event & 0xFFFF) {
    case ANSWER_DONE & 0xFFFF: {
      if (ch->getRequestCode() == RQ_GETMODULELIST && type == dsRemoteServer) {
        auto* socket = dynamic_cast<vsClient*>(ch->getClient());
        if (socket && socket->getUpdateNotice() != 0)
          offerSupportPage(shell(),
                           "Появилась новая версия клиентской программы. Ее можно получить по "
                           "адресу ");
      }
      openFailureSaid = false;
      // Only an answer the transport reported complete reaches this point.
      if (cache && ch->getAnswer() && ch->getAnswer()->getCount() > 0)
        cache->saveAnswer(ch->getRequestCode(), ch->getModuleId(), ch->getRequest(),
                          ch->getAnswer());
      ch->release();
      break;
    }
    case ANSWER_FAILED & 0xFFFF:
      onRequestFailed(ch);
      break;
    default:
      ch->release();
      break;
  }
}

void vDataSource::onRequestFailed(vRequestChannel* ch) {
  // 1. The error, what a resend needs, the release (the window's end).
  clearError();
  copyError(*ch);
  if (!isError()) setError(erServe, name.c_str(), ch->getRequestCode());
  const uint32_t status = getCode();
  const uint32_t code = ch->getRequestCode();
  const int32_t moduleId = ch->getModuleId();
  vPrmList empty;
  const vPrmList kept(ch->getRequest() ? ch->getRequest() : &empty);
  vAnswerTarget* window = ch->getWindow();
  const int32_t progress = ch->getProgress();
  // The request never reached the base or server: its connection failed.
  const bool unconnected = ch->getClient() && !ch->getClient()->isConnected();
  if (window && !ch->isCancelled()) window->onRequestFailed(code, status);
  ch->release();

  // 2. A folder update source: the file transfers end once more.
  if (type == dsFolderSource) {
    if (isFileTransfer(code) && window) window->onNotify(code, nullptr);
    return;
  }
  // 3. The questions (a login, the connection dialog) come after the
  // current call: they are modal, and what their loop runs (the pool
  // emptied by the dialog) would delete the channel whose failure this is
  // while its own call is still under way.
  // A copy: the source keeps its error for the window that looks at it now
  // (copyError would move it out).
  vStatus failure = static_cast<const vStatus&>(*this);
  std::weak_ptr<int> token = alive;
  auto request = std::make_shared<vPrmList>(&kept);
  vAnswerQueue::current()->postTask([this, token, failure, code, moduleId, request, window,
                                     progress, unconnected]() mutable {
    if (!token.lock()) return;
    // A window that went meanwhile, or that has given the request up (a
    // document window gone back), is sent nothing again.
    const bool gone = window && (!vAnswerTarget::alive(window) || !window->takesResend(code));
    clearError();
    copyError(failure);
    askAfterFailure(code, moduleId, *request, gone ? nullptr : window, progress, gone, unconnected);
  });
}

void vDataSource::askAfterFailure(uint32_t code, int32_t moduleId, const vPrmList& kept,
                                  vAnswerTarget* window, int32_t progress, bool windowGone,
                                  bool unconnected) {
  const uint32_t status = getCode();
  // The local module base: a login error asks for the login again.
  if (isLocalBase()) {
    if (loginDialogOpen || (!isLoginError(status) && code != 0)) {
      // A base that cannot be opened (its users' file missing, say) fails
      // every request alike: that is said once, until a request is served.
      if (unconnected) {
        if (openFailureSaid) return;
        openFailureSaid = true;
      }
      showError(shell(), *this);
      return;
    }
    if (vsLoginList* logins = vsLoginList::global()) logins->clear();
    // Nothing of the base may still be served when it closes.
    for (auto& c : pool) {
      c->hiddenWindow()->setStopped(true);
      if (vClient* t = c->getClient()) {
        t->cancel(0);
        while (t->isBusy()) vSleep(5);
      }
    }
    dbsCloseBase();
    ++loginDialogOpen;
    const bool confirmed = shell().askLogin(*this);
    --loginDialogOpen;
    dbsOpenBase();
    refresh(false);
    if (dbsGetBase() && dbsGetBase()->isError()) {
      showError(shell(), *dbsGetBase());
      for (int32_t i = 0; i < getCount(); ++i) module(i)->setFlags(0);
    } else if (confirmed && !windowGone) {
      resend(code, moduleId, kept, window, progress);
    }
    return;
  }
  // Any other source, unless its connection dialog is open already.
  if (connectionDialogOpen) return;
  if (isConnectionError(status)) {
    ++connectionDialogOpen;
    const bool confirmed = shell().askConnection(*this);
    --connectionDialogOpen;
    // The window may have gone while the dialog was open.
    if (confirmed && !windowGone && (!window || vAnswerTarget::alive(window)))
      resend(code, moduleId, kept, window, progress);
    else if (isFileTransfer(code) && window)
      window->onNotify(code, nullptr);
  } else if (status == erClientVersion) {
    offerSupportPage(shell(),
                     "Версия клиентской программы не соответствует версии сервера. Новую версию "
                     "можно получить по адресу ");
  } else {
    showError(shell(), *this);
    if (isFileTransfer(code) && window) window->onNotify(code, nullptr);
  }
}

void vDataSource::resend(uint32_t code, int32_t moduleId, const vPrmList& list,
                         vAnswerTarget* window, int32_t progress) {
  sendRequest(code, moduleId, new vPrmList(&list), window, progress);
}

// ------------------------------------------------------------ the cache folders

bool vDataSource::clearCache(void*, bool removeAll) {
  if (type != dsRemoteServer) return true;
  const fs::path root = fs::path(shell().userWorkFolder().c_str()) / "cache";
  const fs::path folder(getCacheFolder().c_str());
  // Host and port make one bare name; the resolved folder must still lie
  // below the cache folder (no link leads elsewhere).
  if (!insideFolder(folder, root)) return false;
  std::error_code ec;
  if (removeAll) {
    fs::remove_all(folder, ec);
    return !ec;
  }
  for (int32_t i = 0; i < getCount(); ++i) {
    const fs::path moduleFolder(getModuleCacheFolder(int32_t(module(i)->getId())).c_str());
    if (!fs::is_directory(fs::symlink_status(moduleFolder, ec))) continue;
    for (const fs::directory_entry& e : fs::directory_iterator(moduleFolder, ec)) {
      const std::string entryName = e.path().filename().string();
      if (entryName.empty() || entryName[0] == '.') continue;
      const fs::file_status st = fs::symlink_status(e.path(), ec);
      if (fs::is_directory(st)) {
        fs::remove_all(e.path(), ec);
      } else if (!hasExtension(entryName.c_str(), "mdc")) {
        fs::remove(e.path(), ec);
      }
      if (ec) return false;
    }
    if (ec) return false;
  }
  return true;
}

// ------------------------------------------------------------ the module list

bool vDataSource::storeModuleList(vPrmList& list) {
  bool added = false;
  const bool ok = storeModuleFiles(list, added);
  if (vDataSourceList* sources = vDataSources()) sources->save();
  return ok && added;
}

bool vDataSource::storeModuleFiles(vPrmList& list, bool& added) {
  list.seek(0);
  while (int32_t(list.getCursor()) < list.getCount()) {
    const int32_t at = int32_t(list.getCursor());
    if (list.getPrm(at)->getType() != vPrm::typeInt || at + 1 >= list.getCount()) {
      setError(erProtocol, "module list");
      return false;
    }
    const int32_t id = list.getInt(at);
    const vString received(list.getText(at + 1) ? list.getText(at + 1) : "");
    list.seek(at + 2);
    // Names from the server are bare names inside the module's folder.
    if (!vIsBareName(received.c_str())) {
      setError(erFileOpen, received.c_str());
      return false;
    }
    vInfoModule* m = findModule(id);
    vString target;
    if (m && !m->getDescriptionPath().isEmpty()) {
      target = m->getDescriptionPath();
    } else {
      target = getModuleCacheFolder(id);
      target.append("/");
      target.append(withExtension(received, "mdc").c_str());
    }
    vString folder = target.getDirectory();
    folder.addTrailingSeparator();
    vCreateFolder(folder.c_str());
    if (!writeStream(list, target, *this)) return false;
    while (int32_t(list.getCursor()) < list.getCount() &&
           list.getPrm(int32_t(list.getCursor()))->getType() != vPrm::typeInt) {
      const int32_t f = int32_t(list.getCursor());
      const vString file(list.getText(f) ? list.getText(f) : "");
      list.seek(f + 1);
      if (!vIsBareName(file.c_str())) {
        setError(erFileOpen, file.c_str());
        return false;
      }
      vString path = folder;
      if (hasExtension(file.c_str(), "sdf") && file.compareNoCase("demo.sdf") != 0) {
        path.append("Template/");
        vCreateFolder(path.c_str());
      }
      path.append(file.c_str());
      if (!writeStream(list, path, *this)) return false;
    }
    if (m && !m->getDescriptionPath().isEmpty()) {
      m->loadDescription();
      continue;
    }
    if (m) removeModule(m);
    auto* made =
        new vInfoModule(target.c_str(), folder.c_str(), folder.c_str(), folder.c_str(), this);
    add(made);
    const int32_t showId = vNextHotKeyId();
    made->setHotKeyIds(showId, vNextHotKeyId());
    if (!vActiveModules().findById(int32_t(made->getId()))) activateModule(made);
    if (!isLocalBase()) added = true;
  }
  return true;
}

// ------------------------------------------------------------ time and changes

namespace {

uint32_t nowSince1901() {
  vDateTime now;
  now.setNow();
  return now.getSeconds();
}

} // namespace

bool vDataSource::getServerTime(vDateTime& out) {
  out.setNow();
  if (timeOffset == 0x7FFFFFFF) {
    vAnswerTarget* main = shell().mainWindow;
    if (!main || !sendRequest(RQ_GETSERVERTIME, 0, nullptr, main, 0)) return false;
    if (timeOffset == 0x7FFFFFFF) return false;
  }
  out.addSeconds(timeOffset);
  return true;
}

void vDataSource::setServerTime(uint32_t seconds) {
  timeOffset = int32_t(int64_t(seconds) - int64_t(nowSince1901()));
}

int32_t vDataSource::getModuleChanges(int32_t moduleId, vDateTime& date, bool adjust) {
  changesCount = 0;
  changesDate = 0;
  vAnswerTarget* main = shell().mainWindow;
  if (!main) return 0;
  auto* list = new vPrmList;
  list->add(new vPrm(int32_t(date.getSeconds())));
  const bool started = sendRequest(RQ_GETMODULEPORTIONINFO, moduleId, list, main, 0);
  if (started && adjust && changesDate != 0) date.setSeconds(uint32_t(changesDate));
  return changesCount;
}

void vDataSource::setModuleChanges(vPrmList& answer) {
  changesCount = answer.getCount() > 0 ? answer.getInt(0) : 0;
  changesDate = answer.getCount() > 1 ? answer.getInt(1) : 0;
}
