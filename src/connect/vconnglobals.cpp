/*
 * Holds the connection side's global objects and finds which request channel serves a given
 * window. Window queries run through one helper over the sources made on the calling thread, so a
 * window must ask from the thread that made its sources; anyRequestWaiting walks the global list
 * instead. A separate registry, guarded by a mutex, records every living answer target. Until
 * createGlobalObjects has run, and after destroyGlobalObjects, the getters return null.
 */
#include "connect/vconnglobals.h"

#include "connect/vclient.h"

#include <memory>
#include <mutex>
#include <unordered_set>

#include "connect/vdatasource.h"
#include "connect/vdatasourcelist.h"
#include "connect/vinfomodulelist.h"
#include "connect/vprogramsettings.h"
#include "connect/vrequestchannel.h"
#include "foundation/vdirlock.h"
#include "foundation/vfilestream.h"
#include "foundation/vsystem.h"
#include "storage/vsmodulebase.h"

namespace {

std::unique_ptr<vProgramSettings> settings;
std::unique_ptr<vDataSourceList> sources;
std::unique_ptr<vDirLockManager> locks;

// Calls f for every channel that answers the window, of every source made
// on this thread (the data-source list's and any other), until f returns
// false.
template <typename F>
void eachChannelOf(vAnswerTarget* window, F f) {
  // Without this, a null window would match every channel whose own window is null.
  if (!window) return;
  for (vDataSource* s : vDataSource::sourcesOfThisThread())
    for (int32_t c = 0; c < s->channelCount(); ++c)
      if (s->channel(c)->getWindow() == window && !f(s->channel(c))) return;
}

} // namespace

vDataSourceList* vDataSources() {
  return sources.get();
}

vDirLockManager* vDirLocks() {
  return locks.get();
}

bool checkWritable(const char* folder) {
  vString path = vFolderWithSeparator(folder ? folder : "");
  path.append("write.chk");
  vFileStream f;
  if (!f.openWrite(path.c_str())) return false;
  f.close();
  vRemoveFile(path.c_str());
  return true;
}

void createGlobalObjects(std::shared_ptr<vShellPort> shell) {
  settings = std::make_unique<vProgramSettings>("program.ini");
  // Cleared before the new list is built: reading the sources activates modules, and clearing
  // afterwards would lose them.
  vActiveModules().forgetAll();
  sources = std::make_unique<vDataSourceList>("servers.ini", std::move(shell));
  const vString common = dbsGetCommonPath();
  // With no common path, or one that cannot be written, no lock manager is made, so callers of
  // vDirLocks must expect null.
  if (!common.isEmpty() && checkWritable(common.c_str()))
    locks = std::make_unique<vDirLockManager>(common.c_str(), 6000);
}

void destroyGlobalObjects() {
  vActiveModules().forgetAll();
  sources.reset();
  locks.reset();
  settings.reset();
}

bool isWindowWaiting(vAnswerTarget* window) {
  return findChannel(window) != nullptr;
}

vRequestChannel* findChannel(vAnswerTarget* window) {
  vRequestChannel* found = nullptr;
  eachChannelOf(window, [&](vRequestChannel* c) {
    found = c;
    return false;
  });
  return found;
}

bool cancelWindowRequests(vAnswerTarget* window) {
  // What the window asks while it hears of its ends is refused on every
  // source, not only on those cancelled so far.
  vDataSource::WindowCancel refusing(window);
  // Cancelling may release a channel: the channels are gathered first.
  std::vector<vRequestChannel*> answering;
  // Channels already cancelled are left out, so a second call with nothing new to cancel returns
  // false.
  eachChannelOf(window, [&](vRequestChannel* c) {
    if (!c->isCancelled()) answering.push_back(c);
    return true;
  });
  for (vRequestChannel* c : answering) c->cancel();
  return !answering.empty();
}

vPrmList* getWindowAnswer(vAnswerTarget* window) {
  vRequestChannel* c = findChannel(window);
  return c ? c->getAnswer() : nullptr;
}

int32_t getWindowAnswerCount(vAnswerTarget* window) {
  vRequestChannel* c = findChannel(window);
  return c ? c->getExpectedCount() : 0;
}

bool anyRequestWaiting() {
  if (!sources) return false;
  for (int32_t i = 0; i < sources->getCount(); ++i) {
    vDataSource* s = sources->source(i);
    for (int32_t c = 0; c < s->channelCount(); ++c)
      if (!s->channel(c)->isFree()) return true;
  }
  return false;
}

// ------------------------------------------------------------ live answer targets

namespace {

std::mutex& targetsLock() {
  static auto* m = new std::mutex; // targets may outlive static destruction
  return *m;
}
std::unordered_set<const vAnswerTarget*>& liveTargets() {
  static auto* set = new std::unordered_set<const vAnswerTarget*>;
  return *set;
}

} // namespace

vAnswerTarget::vAnswerTarget() {
  std::lock_guard<std::mutex> hold(targetsLock());
  liveTargets().insert(this);
}

// Delegates to the default constructor so that the copy registers its own address; a defaulted
// copy would be missing from the set and reported as dead.
vAnswerTarget::vAnswerTarget(const vAnswerTarget&) : vAnswerTarget() {}

vAnswerTarget::~vAnswerTarget() {
  std::lock_guard<std::mutex> hold(targetsLock());
  liveTargets().erase(this);
}

// Looks the address up without dereferencing it, so a pointer to a target already destroyed may be
// passed.
bool vAnswerTarget::alive(const vAnswerTarget* target) {
  std::lock_guard<std::mutex> hold(targetsLock());
  return target && liveTargets().count(target) != 0;
}
