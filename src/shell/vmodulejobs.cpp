/*
 * Keeps a registry of open views to be told of changes, and takes local modules for exclusive jobs
 * and gives them back. The refresh calls walk a copy of the registry and check each key against
 * the live one before calling. The job functions act on the program only through the host passed
 * in. When UnlockModuleAfterJob succeeds by taking a session, it leaves that session with the
 * module, and ReloadLocalModule is the step that drops it.
 */
#include "shell/vmodulejobs.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "connect/vconnglobals.h"
#include "connect/vdatasource.h"
#include "connect/vdatasourcelist.h"
#include "connect/vinfomodule.h"
#include "connect/vshellhooks.h"
#include "shell/vmessagebox.h"
#include "shell/vstringtable.h"
#include "storage/vslogin.h"
#include "storage/vsmodulebase.h"

namespace {

// The bookmarks flag tells which of the two functions is set; the other is null and must not be
// called, as an empty std::function throws.
struct Listener {
  int32_t key;
  bool bookmarks;
  vViewFamily family;
  vDocumentViewListener documents;
  vBookmarkViewListener marks;
};

std::vector<Listener>& listeners() {
  static std::vector<Listener> all;
  return all;
}

int32_t nextKey() {
  static int32_t last = 0;
  return ++last;
}

// A copy: a listener may remove itself (its view closing) while told.
std::vector<Listener> snapshot() {
  return listeners();
}

} // namespace

int32_t vAddDocumentViewListener(vViewFamily family, vDocumentViewListener listener) {
  const int32_t key = nextKey();
  listeners().push_back({key, false, family, std::move(listener), nullptr});
  return key;
}

int32_t vAddBookmarkViewListener(vBookmarkViewListener listener) {
  const int32_t key = nextKey();
  listeners().push_back({key, true, vViewFamily::documentList, nullptr, std::move(listener)});
  return key;
}

// Keys are not reused, so removing an unknown or already removed one erases nothing.
void vRemoveViewListener(int32_t key) {
  auto& all = listeners();
  all.erase(
      std::remove_if(all.begin(), all.end(), [key](const Listener& l) { return l.key == key; }),
      all.end());
}

namespace {
// A listener told earlier in the same round may have removed a later one that is still in the
// snapshot; without this test the closed view would be called.
bool stillThere(int32_t key) {
  const auto& all = listeners();
  return std::any_of(all.begin(), all.end(), [key](const Listener& l) { return l.key == key; });
}
} // namespace

void RefreshDocumentViews(int32_t moduleId, int32_t document) {
  for (const Listener& l : snapshot()) {
    if (l.bookmarks || !stillThere(l.key)) continue;
    // A changed document concerns the lists only; a new look concerns all.
    if (document != 0 && l.family != vViewFamily::documentList) continue;
    l.documents(moduleId, document);
  }
}

void RefreshBookmarkViews(const void* except) {
  for (const Listener& l : snapshot())
    if (l.bookmarks && stillThere(l.key)) l.marks(except);
}

bool vProgramJobHost::isLocal(vInfoModule& m) {
  return m.isLocal();
}
bool vProgramJobHost::usable(vInfoModule& m) {
  return m.getSession() != nullptr;
}
bool vProgramJobHost::composite(vInfoModule& m) {
  return m.isComposite();
}
bool vProgramJobHost::administrable(vInfoModule& m) {
  return m.canAdmin();
}
int32_t vProgramJobHost::stateWord(vInfoModule& m) {
  // No data source counts as state 0, which lets ReloadLocalModule go ahead.
  return m.getDataSource() ? m.getDataSource()->getStateWord() : 0;
}
bool vProgramJobHost::otherUsers(const vString& folder) {
  vsLoginList* logins = vsLoginList::global();
  return logins != nullptr && logins->isAlone(folder.c_str()) == 0;
}
int32_t vProgramJobHost::ask(const vString& text, uint32_t type) {
  return vAskBox(box, text.c_str(), type);
}
void vProgramJobHost::takeExclusive(vInfoModule& m) {
  vsLoginList* logins = vsLoginList::global();
  if (logins == nullptr) return;
  m.setSession(logins->getExclusiveSession(m.getDbPath().c_str(), true, false));
  m.setShared(false);
}
void vProgramJobHost::dropSession(vInfoModule& m) {
  // The list's session goes first, then the module's pointer to it; without a login list the
  // module is still reset.
  if (vsLoginList* logins = vsLoginList::global()) logins->removeSession(m.getDbPath().c_str());
  m.setSession(nullptr);
  m.setShared(true);
}
void vProgramJobHost::closeInService(vInfoModule& m) {
  dbsCloseModule(int32_t(m.getId()));
}
void vProgramJobHost::lockWait(void* owner, vInfoModule& m) {
  if (wait) wait(owner, m);
}
void vProgramJobHost::refreshSources() {
  if (vDataSources()) vDataSources()->refreshAll(true);
}
void vProgramJobHost::refillBoxes() {
  if (vDataSources()) vDataSources()->shellShared()->refillModuleBoxes();
}

bool UnlockModuleAfterJob(void* owner, vInfoModule& m, vModuleJobHost& host) {
  if (!host.isLocal(m) || host.usable(m)) return true;
  const vString folder = m.getDbPath();
  if (host.otherUsers(folder)) {
    vString question;
    question.format(vLoadString(809).c_str(), folder.c_str());
    if (host.ask(question, vMbYesNo | vMbIconQuestion) != vIdYes) return false;
  }
  host.takeExclusive(m);
  host.refillBoxes();
  // Asked only after takeExclusive, because the right to administer counts only while the module
  // holds a session.
  const bool keepOpen = host.composite(m) || host.administrable(m);
  if (!keepOpen) {
    host.lockWait(owner, m);
    host.refreshSources();
  }
  if (keepOpen) {
    host.closeInService(m);
    return true;
  }
  // Here the session served only the lock wait, so it is given back, and false tells the caller
  // not to run the job.
  host.dropSession(m);
  host.refreshSources();
  host.refillBoxes();
  return false;
}

void ReloadLocalModule(void*, vInfoModule& m, vModuleJobHost& host) {
  if (!host.isLocal(m) || !host.usable(m) || host.stateWord(m) != 0) return;
  host.dropSession(m);
  host.closeInService(m);
  host.refreshSources();
  host.refillBoxes();
}
