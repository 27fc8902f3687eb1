// The loaders: small answer sinks that fetch one thing each for an element
// of a document without holding up the window that shows it.
//
// - CPictureLoadDlg fetches a module picture (request 38) and draws it as it
//   arrives. At most four picture loads run at once; a further one waits on
//   a 300 ms timer. Two pictures of one name share one request: the later
//   loader waits and receives a copy of the data.
// - vFileLoad fetches an attachment (request 84) with its progress, writes
//   it into a private folder (0700, the file made exclusively, never
//   executable, read-only unless the document is edited) and hands it to the
//   element, which shows a private copy with the desktop's application.
//   Programs and scripts are never opened: the user may save them.
// - CAnnotationLoadDlg fetches a document's annotation (request 92) and
//   gives it to the document window; it ends with the answer.
//
// None of them is a window: the window layer gives them a clock (timers)
// and the attachment's progress window (vFileLoadPort).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connect/vclient.h"
#include "foundation/vstream.h"
#include "foundation/vstring.h"
#include "view/vobject.h"

class vAttachElement;
class vDescriptorRenderer;
class vFileStream;
class vTempFileStream;
class vInfoModule;
class vPictureElement;

// Timers of the loaders: calls tick every ms milliseconds until stopped.
class vLoaderClock {
 public:
  virtual ~vLoaderClock() = default;
  virtual int32_t startTimer(int32_t ms, std::function<void()> tick) = 0;
  virtual void stopTimer(int32_t id) = 0;
};
// The process's clock; without one set, waiting loads wait until one is.
void vSetLoaderClock(vLoaderClock* clock);
vLoaderClock* vGetLoaderClock();

// ------------------------------------------------------------ pictures

class CPictureLoadDlg : public vAnswerTarget, private vPictureLoadWatcher {
 public:
  // The wait of a load beyond the four that run.
  static constexpr int32_t waitMs = 300;
  static constexpr int32_t maxRunning = 4;

  // renderer: where the picture shows (may be null).
  CPictureLoadDlg(vDescriptorRenderer* renderer, vPictureElement* element);
  // A picture of a plain base view: drawn into view as it arrives.
  CPictureLoadDlg(vView* view, vPictureElement* element);
  ~CPictureLoadDlg() override;
  CPictureLoadDlg(const CPictureLoadDlg&) = delete;
  CPictureLoadDlg& operator=(const CPictureLoadDlg&) = delete;

  // Makes a loader and starts it; the loader deletes itself when the
  // picture is done (it may be gone when this returns).
  static void startFor(vDescriptorRenderer* renderer, vPictureElement* element);
  // The same for a base view; false (nothing started) when the picture's
  // module is not among the active ones.
  static bool startForView(vView* view, vPictureElement* element);
  // Ends the loads of a renderer that goes (their elements go with it), or
  // of the renderers a window hosts when the window goes.
  static void cancelFor(vDescriptorRenderer* renderer);
  static void cancelForHost(const void* host);
  // Whether a load of the element is under way (running, sharing or
  // waiting for its turn).
  static bool isLoading(const vPictureElement* element);
  // Gives up the load of the element: the element stays as it is.
  static void cancelForElement(vPictureElement* element);
  // The entries of the running loads (at most four that a new one joins).
  static int32_t runningCount();
  // Loaders alive (running, sharing or waiting).
  static int32_t liveCount();
  // Loaders not yet deleted: the live ones and the abandoned ones that wait
  // for the end of their request.
  static int32_t objectCount();

  void start();
  bool isShared() const { return shared != 0; }
  bool isWaiting() const { return timer != 0; }

  void onNotify(uint32_t code, const void* value) override;

 private:
  void tryStart();
  void onTick();
  void onItem(const void* data, uint32_t size);
  void onEnd();
  void drawNow();
  // Whether what has come so far is shown at once (not while the text is
  // edited).
  bool showsPartial() const;
  void pictureGone(vPictureElement* element) override;
  // The element lets the loader go; the loader is deleted.
  void release();
  void dropEntries();
  // Leaves the running loads (the loaders that waited on it fetch for
  // themselves); once only.
  void leave();
  // The element or its renderer goes: the loader forgets them and goes as
  // soon as its request has ended.
  void abandon();

  vDescriptorRenderer* renderer;
  vView* view = nullptr;
  vPictureElement* element;
  vMemStream data{1024, 1024};
  int32_t shared = 0;
  int32_t timer = 0;
  bool dying = false;
  bool left = false;
  // Its request was sent and has not ended yet.
  bool requestOpen = false;
  // Abandoned while its request was open: waits for the request's end.
  bool zombie = false;
  vString name;
};

// ------------------------------------------------------------ attachments

// The extension the download is stored under: the path's own extension, or
// for a ".BODY" file the one before ".BODY"; empty unless it is 1 to 10
// letters and digits.
vString vDownloadExtension(const char* path);
// Programs and scripts, which are never opened: an ELF or "#!" start, or an
// extension of one (sh, desktop, jar, AppImage, exe, ...).
bool vIsRunnableFile(const char* name, const void* start, uint32_t size);
// The private folder of downloads (0700, made once per process; the same
// folder while it exists); empty when it cannot be made.
vString vDownloadFolder();
// Writes the stream's content (from its start) into a new file of the
// folder with a random name and the extension: made exclusively, links not
// followed, mode 0600, then 0400 when readOnly. The path, or empty on
// failure (nothing left behind).
vString vWriteDownload(const char* folder, const char* extension, vStream* from, bool readOnly);
// The progress of a download: received × 100 / (count × 4096), in 64 bits;
// -1 (no progress) when the count is not known.
int32_t vDownloadProgress(int64_t received, int32_t count);

// The progress window of an attachment's download ("Идет загрузка файла
// %s", a progress bar, "Прервать").
class vFileLoadPort {
 public:
  virtual ~vFileLoadPort() = default;
  virtual void setText(const vString& text) {}
  virtual void setProgress(int32_t percent) {}
  virtual void enableCancel(bool on) {}
  // A question (Yes/No) about the file; true for Yes.
  virtual bool ask(const vString& text) { return false; }
  virtual void inform(const vString& text) {}
};

class vFileLoad : public vAnswerTarget {
 public:
  // renderer: the document's renderer (may be null: a list window).
  vFileLoad(vDescriptorRenderer* renderer, vAttachElement* element, vFileLoadPort* port);
  ~vFileLoad() override;

  // Starts the fetch; false when the element was finished at once (no
  // module, no attachment right, not connected): no request went.
  bool start();
  // "Прервать".
  void cancel();
  // The renderer goes: its loads are cancelled (they finish); or the
  // window hosting it goes.
  static void cancelFor(vDescriptorRenderer* renderer);
  static void cancelForHost(const void* host);
  bool isFinished() const { return finished; }
  const vString& downloadedPath() const { return downloaded; }
  // Called when the element is done with the loader (the window closes).
  std::function<void()> onFinished;
  // The loader deletes itself once finished (nothing may touch it after
  // start, cancel or its answer's end finished it).
  void deleteWhenFinished() { selfDelete = true; }

  void onNotify(uint32_t code, const void* value) override;

 private:
  void onEnd();
  void finish();

  vDescriptorRenderer* renderer;
  vAttachElement* element;
  vFileLoadPort* port;
  std::unique_ptr<vTempFileStream> collected;
  int64_t received = 0;
  bool finished = false;
  bool dying = false;
  bool selfDelete = false;
  vString downloaded;
};

// Starts the fetch of a document's attachment: the window layer shows the
// progress window; without one the download runs without questions (and
// opens nothing).
using vFileLoadStarter = std::function<void(vDescriptorRenderer*, vAttachElement*)>;
void vSetFileLoadStarter(vFileLoadStarter starter);
void vStartFileLoad(vDescriptorRenderer* renderer, vAttachElement* element);

// "Сохранить как..." of an attachment: a stored one is fetched again and
// saved where the user chooses. One whose only copy is the local file (an
// insert not stored yet, or a stored one edited here) has that file saved:
// fetching would lose the edit or find nothing. False when nothing was
// started (a received local file, a load under way).
bool vSaveAttachmentAs(vDescriptorRenderer* renderer, vAttachElement* element);

// The texts of the download's questions (1251).
vString vOpenDownloadQuestion(const char* name);
vString vRunnableRefusedText(const char* name);

// ------------------------------------------------------------ annotation

class CrutoWnd;

class CAnnotationLoadDlg : public vAnswerTarget {
 public:
  // Makes and starts the loader; it deletes itself with the answer's end
  // (or at once without the module).
  static void startFor(CrutoWnd* owner, int32_t moduleId, int32_t docNo);
  // Loaders alive.
  static int32_t liveCount();
  // The window goes: its loaders end.
  static void cancelFor(CrutoWnd* owner);

  void onNotify(uint32_t code, const void* value) override;
  ~CAnnotationLoadDlg() override;

 private:
  CAnnotationLoadDlg(CrutoWnd* owner, int32_t moduleId, int32_t docNo);
  CrutoWnd* owner;
  int32_t moduleId;
  int32_t docNo;
  std::vector<std::string> items;
  bool delivered = false;
  bool dying = false;
};
