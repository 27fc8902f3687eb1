// What the main frame offers the windows above it for administration jobs
// and for keeping open views current:
//
// - RefreshDocumentViews and RefreshBookmarkViews tell the open views that a
//   document or the bookmarks changed. The libraries that own those views
//   (lists, document windows, favourites) register a listener for as long
//   as a view is open; with no listener they do nothing.
// - UnlockModuleAfterJob and ReloadLocalModule take a module of the local
//   module base for an administration job and give it back. They work
//   through a host (the real one over the login list, the module base and
//   the data sources, given the lock wait dialog by its maker; the tests a
//   fake).
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "foundation/vstring.h"
#include "shell/vmessagebox.h"

class vInfoModule;

// ---- views ----
enum class vViewFamily : uint8_t {
  documentList, // the document-list windows' views
  text,         // text views of documents, stored documents and texts
};
// A listener gets (module id, document number). Document 0: the fonts or
// colours changed, lay out and repaint everything; otherwise that document
// of that module changed or was shown.
using vDocumentViewListener = std::function<void(int32_t moduleId, int32_t document)>;
// A listener gets the view that asked for the refresh (null: none), which it
// leaves alone when it is its own.
using vBookmarkViewListener = std::function<void(const void* except)>;

// Registration keys; 0 is never given.
int32_t vAddDocumentViewListener(vViewFamily family, vDocumentViewListener listener);
int32_t vAddBookmarkViewListener(vBookmarkViewListener listener);
void vRemoveViewListener(int32_t key);

// A document changed: the document-list views hear of it. Document 0: the
// document-list and the text views are laid out again.
void RefreshDocumentViews(int32_t moduleId, int32_t document);
// The bookmark tree and the favourites list are brought up to date, but not
// the view given.
void RefreshBookmarkViews(const void* except);

// ---- administration jobs ----
class vModuleJobHost {
 public:
  virtual ~vModuleJobHost() = default;
  // The module belongs to the local module base.
  virtual bool isLocal(vInfoModule& module) = 0;
  // It holds a login session now.
  virtual bool usable(vInfoModule& module) = 0;
  // A composite module; one the user may administer (a right that counts
  // only while it holds a session).
  virtual bool composite(vInfoModule& module) = 0;
  virtual bool administrable(vInfoModule& module) = 0;
  // The state word of its data source.
  virtual int32_t stateWord(vInfoModule& module) = 0;
  // Another workstation has a live session in the folder.
  virtual bool otherUsers(const vString& folder) = 0;
  // The program's box (vMbYesNo and the like); the answer.
  virtual int32_t ask(const vString& text, uint32_t type) = 0;
  // The module takes an exclusive session of its folder (marked not shared).
  virtual void takeExclusive(vInfoModule& module) = 0;
  // Its session goes and it is marked shared again.
  virtual void dropSession(vInfoModule& module) = 0;
  // The module base closes the module's files.
  virtual void closeInService(vInfoModule& module) = 0;
  // The wait until the module's lock is granted (the administration's
  // dialog), modal.
  virtual void lockWait(void* owner, vInfoModule& module) = 0;
  virtual void refreshSources() = 0;
  virtual void refillBoxes() = 0;
};

// The program's host: the login list, the module base, the data sources
// and the module boxes. lockWait: the wait until the module's lock is
// granted (the administration's dialog), modal; none: no wait. box: the
// message box of the window the job runs for (none: the program's).
class vProgramJobHost : public vModuleJobHost {
 public:
  using LockWait = std::function<void(void* owner, vInfoModule& module)>;
  explicit vProgramJobHost(LockWait lockWait = nullptr, vMessageBox box = {})
      : wait(std::move(lockWait)), box(std::move(box)) {}
  bool isLocal(vInfoModule& module) override;
  bool usable(vInfoModule& module) override;
  bool composite(vInfoModule& module) override;
  bool administrable(vInfoModule& module) override;
  int32_t stateWord(vInfoModule& module) override;
  bool otherUsers(const vString& folder) override;
  int32_t ask(const vString& text, uint32_t type) override;
  void takeExclusive(vInfoModule& module) override;
  void dropSession(vInfoModule& module) override;
  void closeInService(vInfoModule& module) override;
  void lockWait(void* owner, vInfoModule& module) override;
  void refreshSources() override;
  void refillBoxes() override;

 private:
  LockWait wait;
  vMessageBox box;
};

// Prepares a module of the local module base for a job: true when the job
// may run on it now. A module of another source, or one in use, is ready at
// once. Otherwise, with other workstations in its folder, string 809 asks
// to free it (any answer but yes: false); it takes the folder exclusively,
// and a module that is neither composite nor administrable waits for the
// lock. A composite or administrable module is then closed in the module
// base (true); any other gives its session back (false).
bool UnlockModuleAfterJob(void* owner, vInfoModule& module, vModuleJobHost& host);
// Gives a usable module of the local base whose source's state word is 0
// back after a job: session dropped, closed in the module base, sources
// refreshed, boxes refilled. Any other module is left alone.
void ReloadLocalModule(void* owner, vInfoModule& module, vModuleJobHost& host);

// ---- the administration sheet ----
// Pages of the sheet by index where this copy maintains a module: the
// update reception first, then loading and modification.
enum : int32_t { vAdminLoadPage = 1, vAdminModifyPage = 2 };
