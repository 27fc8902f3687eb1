/*
 * Fetches pictures, attached files and annotations from the information modules. A loader sends at
 * most one request and is called back through onNotify, once per item and at last with a null
 * value. Static lists of the live loaders let a closing renderer, host or owner cancel its own.
 * Pictures wait for a free slot and share the data of a running load of the same name; files go
 * through a temporary stream to a local copy before they are opened or saved. Picture and
 * annotation loaders delete themselves, so a pointer to one must not be used after start or
 * onNotify.
 */
#include "docwindows/vloaders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <random>

#include "connect/vconnglobals.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "docwindows/vdescriptorrenderer.h"
#include "docwindows/vrutownd.h"
#include "foundation/vcodepage.h"
#include "foundation/vfilestream.h"
#include "foundation/vprm.h"
#include "foundation/vsystem.h"
#include "protocol/vsprotocol.h"
#include "view/vobject.h"
#include "view/vpicture.h"
#include "view/vview.h"

namespace {

vLoaderClock* theClock = nullptr;

std::string cp(const char* utf8) {
  return vToCp1251(utf8);
}

// ---- the running picture loads ----

struct vPictureLoadEntry {
  vString name;
  CPictureLoadDlg* loader;
  // Set once the fetching loader has all its data; leave() reads it to tell a finished load from a
  // broken one.
  bool done = false;
};

// Loaders that fetch and loaders that wait for the same name both have an entry, so both count
// toward maxRunning; those waiting on a timer have none.
std::vector<vPictureLoadEntry>& running() {
  static std::vector<vPictureLoadEntry> list;
  return list;
}

// Every loader not yet deleted, an abandoned one too: it waits for the end
// of its cancelled request, which a source that goes first never sends.
// The list is never destroyed: a loader may outlive every static object.
std::vector<CPictureLoadDlg*>& pictureObjects() {
  static auto* list = new std::vector<CPictureLoadDlg*>;
  return *list;
}

// Loaders that have not left yet. An abandoned one is gone from here but stays in pictureObjects
// until it is deleted.
std::vector<CPictureLoadDlg*>& livePictures() {
  static std::vector<CPictureLoadDlg*> list;
  return list;
}

// Compares addresses only, so it may be asked about a loader that has been deleted meanwhile.
bool isLive(CPictureLoadDlg* loader) {
  auto& l = livePictures();
  return std::find(l.begin(), l.end(), loader) != l.end();
}

} // namespace

void vSetLoaderClock(vLoaderClock* clock) {
  theClock = clock;
}

vLoaderClock* vGetLoaderClock() {
  return theClock;
}

// ------------------------------------------------------------ pictures

CPictureLoadDlg::CPictureLoadDlg(vDescriptorRenderer* r, vPictureElement* e)
    : renderer(r), element(e), name(e->fileName()) {
  pictureObjects().push_back(this);
  livePictures().push_back(this);
  element->setLoader(true);
  element->watchLoad(this);
}

CPictureLoadDlg::CPictureLoadDlg(vView* v, vPictureElement* e)
    : CPictureLoadDlg(static_cast<vDescriptorRenderer*>(nullptr), e) {
  // The delegated constructor left renderer null, so a loader has either a renderer or a view, and
  // later code tests which.
  view = v;
}

void CPictureLoadDlg::pictureGone(vPictureElement* gone) {
  if (gone != element) return;
  // The element is being deleted: nothing may reach it any more.
  element = nullptr;
  // abandon finds element null and skips releaseLoader. It may delete this loader, so it is the
  // last step.
  abandon();
}

CPictureLoadDlg::~CPictureLoadDlg() {
  // Set first: cancelling may call onNotify back, which must not act on an object being destroyed.
  // An abandoned loader has cancelled already.
  dying = true;
  if (!zombie) cancelWindowRequests(this);
  leave();
  auto& all = pictureObjects();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void CPictureLoadDlg::leave() {
  // abandon calls this and the destructor calls it again; the second call must do nothing.
  if (left) return;
  left = true;
  if (timer && theClock) theClock->stopTimer(timer);
  timer = 0;
  auto& l = livePictures();
  l.erase(std::remove(l.begin(), l.end(), this), l.end());
  // A load that goes before its data came: the loaders that waited on it
  // fetch the picture themselves.
  std::vector<CPictureLoadDlg*> waiting;
  auto& entries = running();
  bool owned = false;
  for (auto& e : entries)
    if (e.loader == this && !e.done) owned = true;
  // Only the loader that fetches, with its data unfinished, has waiters to set free; a waiter that
  // leaves disturbs nobody.
  if (owned && !shared)
    for (auto& e : entries)
      if (e.loader != this && e.loader->shared && e.name == name) waiting.push_back(e.loader);
  dropEntries();
  // All waiters are detached before one starts. If B and C waited on this loader, B then finds no
  // entry and sends the request, and C finds B's entry and waits on it.
  for (CPictureLoadDlg* w : waiting) {
    w->dropEntries();
    w->shared = 0;
  }
  for (CPictureLoadDlg* w : waiting)
    if (isLive(w)) w->start();
}

void CPictureLoadDlg::abandon() {
  if (element) element->releaseLoader();
  element = nullptr;
  renderer = nullptr;
  view = nullptr;
  if (!requestOpen) {
    delete this;
    return;
  }
  // The request's channel may still hold this loader as its window: it
  // goes with the request's end, which cancelling may bring at once.
  zombie = true;
  leave();
  // Last, because the end of the request may delete this loader inside the call.
  cancelWindowRequests(this);
}

void CPictureLoadDlg::dropEntries() {
  auto& entries = running();
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [this](const vPictureLoadEntry& e) { return e.loader == this; }),
                entries.end());
}

int32_t CPictureLoadDlg::runningCount() {
  return int32_t(running().size());
}

int32_t CPictureLoadDlg::liveCount() {
  return int32_t(livePictures().size());
}

int32_t CPictureLoadDlg::objectCount() {
  return int32_t(pictureObjects().size());
}

void CPictureLoadDlg::startFor(vDescriptorRenderer* renderer, vPictureElement* element) {
  // The loader owns itself: start() may delete it at once when the module is missing, so the
  // pointer is not kept.
  auto* loader = new CPictureLoadDlg(renderer, element);
  loader->start();
}

bool CPictureLoadDlg::startForView(vView* view, vPictureElement* element) {
  if (!view || !element || !vActiveModules().findById(element->pictureNumber())) return false;
  auto* loader = new CPictureLoadDlg(view, element);
  loader->start();
  return true;
}

void CPictureLoadDlg::cancelFor(vDescriptorRenderer* renderer) {
  // The search begins anew each round, since abandon changes the list and may start or delete
  // other loaders; a kept iterator would be invalid.
  for (;;) {
    auto& l = livePictures();
    auto found = std::find_if(l.begin(), l.end(),
                              [renderer](CPictureLoadDlg* d) { return d->renderer == renderer; });
    if (found == l.end()) break;
    (*found)->abandon();
  }
}

bool CPictureLoadDlg::isLoading(const vPictureElement* element) {
  for (CPictureLoadDlg* d : livePictures())
    if (d->element == element) return true;
  return false;
}

void CPictureLoadDlg::cancelForElement(vPictureElement* element) {
  for (;;) {
    auto& l = livePictures();
    auto found = std::find_if(l.begin(), l.end(),
                              [element](CPictureLoadDlg* d) { return d->element == element; });
    if (found == l.end()) break;
    (*found)->abandon();
  }
}

void CPictureLoadDlg::cancelForHost(const void* host) {
  for (;;) {
    auto& l = livePictures();
    auto found = std::find_if(l.begin(), l.end(), [host](CPictureLoadDlg* d) {
      return d->renderer && static_cast<const void*>(d->renderer->getHost()) == host;
    });
    if (found == l.end()) break;
    (*found)->abandon();
  }
}

void CPictureLoadDlg::start() {
  vInfoModule* module = vActiveModules().findById(element->pictureNumber());
  if (!module) {
    release();
    return;
  }
  if (running().size() >= size_t(maxRunning)) {
    if (!timer && theClock) timer = theClock->startTimer(waitMs, [this] { onTick(); });
    return;
  }
  tryStart();
}

void CPictureLoadDlg::onTick() {
  // While all slots are taken, the timer is left running. It is zeroed before start(), which sets
  // a new one only when timer is 0.
  if (running().size() >= size_t(maxRunning)) return;
  if (theClock) theClock->stopTimer(timer);
  timer = 0;
  start();
}

void CPictureLoadDlg::tryStart() {
  auto& entries = running();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!(entries[i].name == name)) continue;
    // Another loader fetches this picture: wait for its data.
    shared = 1;
    CPictureLoadDlg* other = entries[i].loader;
    const bool done = entries[i].done;
    entries.push_back({name, this, false});
    if (done && other != this) {
      // It has its data already: a copy now.
      other->data.seek(0);
      data.seek(0);
      data.copyFrom(&other->data);
      // The null value ends this load as if its request had finished, and deletes the loader;
      // nothing may follow but the return.
      onNotify(RQ_GETIMAGE, nullptr);
    }
    return;
  }
  entries.push_back({name, this, false});
  vInfoModule* module = vActiveModules().findById(element->pictureNumber());
  auto* in = new vPrmList;
  in->add(new vPrm(name));
  // Set before the request goes out, so that an answer or an abandon during the call finds it
  // true.
  requestOpen = true;
  module->request(RQ_GETIMAGE, in, this, 0);
}

void CPictureLoadDlg::onNotify(uint32_t code, const void* value) {
  if (zombie) {
    // Data for an abandoned loader is dropped; the null end deletes it. dying guards against a
    // second delete if the destructor leads back here.
    if (!value && !dying) {
      dying = true;
      delete this;
    }
    return;
  }
  if (dying || code != RQ_GETIMAGE) return;
  if (value) {
    const auto* item = static_cast<const vPrm*>(value);
    if (item->getType() != vPrm::typeBinary && item->getType() != vPrm::typeText) return;
    onItem(item->getData(), uint32_t(item->getSize()));
    return;
  }
  onEnd();
}

void CPictureLoadDlg::onItem(const void* bytes, uint32_t size) {
  if (!bytes || !size) return;
  // Showing a part moves the read position, so each item first goes back to the end.
  data.seek(0, SEEK_END);
  data.writeBlock(bytes, size);
  if (showsPartial()) {
    // What has come so far shows (a JPEG reads as far as its data goes).
    data.seek(0);
    element->getPicture().reset();
    element->getPicture().load(&data);
    drawNow();
  }
}

bool CPictureLoadDlg::showsPartial() const {
  if (renderer) return !renderer->getHost()->isEditing();
  return view && !view->isEditable();
}

void CPictureLoadDlg::drawNow() {
  if (renderer) renderer->getHost()->redraw(false);
  if (view && view->getHost()) view->getHost()->invalidate(nullptr, false);
}

void CPictureLoadDlg::onEnd() {
  // From here an abandon deletes the loader at once instead of waiting for an end that has already
  // come.
  requestOpen = false;
  element->markLoaded();
  vPicture& picture = element->getPicture();
  data.seek(0);
  picture.reset();
  picture.load(&data);
  const bool editable = renderer && renderer->getHost()->isEditing();
  // A picture whose size the document did not give takes its own.
  if (renderer && (editable || (element->getWidth() <= 4 && element->getHeight() <= 4))) {
    // A picture of 100 by 80 gives an element of 104 by 84; one that could not be read gives 36 by
    // 36. An edited text takes the picture's size even when the element had one.
    if (picture.getWidth() > 0 && picture.getHeight() > 0)
      element->setSize(picture.getWidth() + 4, picture.getHeight() + 4);
    else
      element->setSize(36, 36);
    renderer->layoutAll();
    renderer->getHost()->scrollBarsChanged();
  } else if (view && element->getWidth() <= 4 && element->getHeight() <= 4) {
    if (picture.getWidth() > 0 && picture.getHeight() > 0)
      element->setSize(picture.getWidth() + 4, picture.getHeight() + 4);
    else
      element->setSize(36, 36);
    view->relayout();
    view->updateScrollBars();
  }
  if (!shared) {
    // Hand the data to the loaders that waited for it; each finishes.
    std::vector<CPictureLoadDlg*> others;
    for (auto& e : running()) {
      if (!(e.name == name)) continue;
      if (e.loader == this)
        e.done = true;
      else
        others.push_back(e.loader);
    }
    // The waiters were gathered first, because each one's end changes the running list. The null
    // value deletes a waiter, and its end may remove others, so each is checked again.
    for (CPictureLoadDlg* o : others) {
      if (!isLive(o)) continue;
      o->data.reserve(0);
      o->data.seek(0);
      data.seek(0);
      o->data.copyFrom(&data);
      o->dropEntries();
      o->onNotify(RQ_GETIMAGE, nullptr);
    }
  }
  drawNow();
  release();
}

void CPictureLoadDlg::release() {
  element->releaseLoader();
  delete this;
}

// ------------------------------------------------------------ attachments

vString vDownloadExtension(const char* path) {
  std::string p(path ? path : "");
  auto extensionOf = [](const std::string& s) -> std::string {
    const size_t slash = s.find_last_of("/\\");
    const size_t dot = s.rfind('.');
    // A dot in a folder name does not count: a.b/file has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return s.substr(dot + 1);
  };
  std::string ext = extensionOf(p);
  // Five characters are the dot and the word itself: report.doc.BODY gives doc.
  if (ext == "BODY" || ext == "body") ext = extensionOf(p.substr(0, p.size() - 5));
  // The result becomes part of a local file name, so anything long or beyond letters and digits is
  // given up for none.
  if (ext.empty() || ext.size() > 10) return vString();
  for (unsigned char c : ext)
    if (!std::isalnum(c)) return vString();
  return vString(ext.c_str());
}

bool vIsRunnableFile(const char* name, const void* start, uint32_t size) {
  const auto* b = static_cast<const uint8_t*>(start);
  // The literal is split because E is a hex digit and would be read into the escape.
  if (b && size >= 4 &&
      std::memcmp(b,
                  "\x7f"
                  "ELF",
                  4) == 0)
    return true;
  if (b && size >= 2 && b[0] == '#' && b[1] == '!') return true;
  // Windows programs run through an emulator when one is installed.
  if (b && size >= 2 && b[0] == 'M' && b[1] == 'Z') return true;
  std::string ext = vDownloadExtension(name).c_str();
  // For tool.x86_64 the underscore made vDownloadExtension return nothing; the text after the last
  // dot still matches the list.
  if (ext.empty()) {
    // A name whose extension is not plain letters and digits still counts.
    const std::string n(name ? name : "");
    const size_t dot = n.rfind('.');
    if (dot != std::string::npos) ext = n.substr(dot + 1);
  }
  // RUN.EXE has to match exe. The cast keeps bytes above 127 from reaching tolower as negative
  // values.
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  static const char* const runnable[] = {
      "sh",  "bash", "zsh", "csh",  "ksh",        "fish",   "desktop",  "jar", "appimage", "run",
      "bin", "exe",  "com", "bat",  "cmd",        "msi",    "scr",      "pif", "ps1",      "vbs",
      "js",  "py",   "pl",  "rb",   "php",        "lua",    "tcl",      "elf", "out",      "deb",
      "rpm", "apk",  "cpl", "jnlp", "flatpakref", "snap",   "x86_64",   "so",  "ko",       "pyc",
      "wsf", "hta",  "lnk", "reg",  "command",    "action", "workflow", "app", "csh"};
  for (const char* r : runnable)
    if (ext == r) return true;
  return false;
}

vString vDownloadFolder() {
  static std::string folder;
  struct stat st {};
  // The folder is reused only while it is still a directory of this user with mode 0700; lstat
  // does not follow a link put in its place. Otherwise a new one is made.
  if (!folder.empty() && ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == ::getuid() && (st.st_mode & 0777) == 0700)
    return vString(folder.c_str());
  vString base = vGetProcessTempFolder();
  std::string pattern(base.c_str());
  if (!pattern.empty() && pattern.back() != '/') pattern += '/';
  pattern += "vlaw-files-XXXXXX";
  if (!::mkdtemp(pattern.data())) return vString();
  ::chmod(pattern.c_str(), 0700);
  folder = pattern;
  return vString(folder.c_str());
}

vString vWriteDownload(const char* folder, const char* extension, vStream* from, bool readOnly) {
  if (!folder || !*folder || !from) return vString();
  std::random_device random;
  std::string path;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    char name[40];
    std::snprintf(name, sizeof name, "%08x%08x", random(), random());
    path = std::string(folder) + "/" + name;
    if (extension && *extension) path += std::string(".") + extension;
    // O_EXCL makes a name already in use fail, and the loop then tries another, up to 16 in all.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (fd < 0) return vString();
  bool ok = true;
  from->seek(0);
  uint8_t buffer[0x10000];
  for (;;) {
    const uint32_t n = from->readBlock(buffer, sizeof buffer);
    if (n == 0) break;
    for (uint32_t at = 0; at < n && ok;) {
      const ssize_t w = ::write(fd, buffer + at, n - at);
      if (w <= 0)
        ok = false;
      else
        at += uint32_t(w);
    }
    // A short block is taken as the end: 100000 bytes come as 65536 and 34464.
    if (!ok || n < sizeof buffer) break;
  }
  // The final mode is set only after writing. ok stands last in both lines so that fchmod and
  // close run even after a failed write.
  ok = ::fchmod(fd, readOnly ? 0400 : 0600) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(path.c_str());
    return vString();
  }
  return vString(path.c_str());
}

int32_t vDownloadProgress(int64_t received, int32_t count) {
  // Each answer counts as 4096 bytes: 20480 received of 10 answers is 50. Without a count -1 tells
  // the caller to leave the bar alone, and more than expected stays at 100.
  if (count <= 0) return -1;
  const int64_t p = received * 100 / (int64_t(count) * 4096);
  return int32_t(std::min<int64_t>(p, 100));
}

vString vOpenDownloadQuestion(const char* name) {
  const std::string f = cp("Открыть файл \"%s\" приложением, назначенным для него?");
  char text[1200];
  std::snprintf(text, sizeof text, f.c_str(), name);
  return vString(text);
}

vString vRunnableRefusedText(const char* name) {
  const std::string f =
      cp("Файл \"%s\" — программа или сценарий; такие файлы не открываются.\n"
         "Сохранить его как файл?");
  char text[1200];
  std::snprintf(text, sizeof text, f.c_str(), name);
  return vString(text);
}

namespace {
std::vector<vFileLoad*>& liveFileLoads() {
  static std::vector<vFileLoad*> list;
  return list;
}
} // namespace

vFileLoad::vFileLoad(vDescriptorRenderer* r, vAttachElement* e, vFileLoadPort* p)
    : renderer(r), element(e), port(p) {
  // The mark makes vSaveAttachmentAs refuse this element until finish() takes it off.
  element->setLoaderWindow(true);
  liveFileLoads().push_back(this);
}

vFileLoad::~vFileLoad() {
  dying = true;
  cancelWindowRequests(this);
  auto& l = liveFileLoads();
  l.erase(std::remove(l.begin(), l.end(), this), l.end());
}

void vFileLoad::cancelForHost(const void* host) {
  std::vector<vDescriptorRenderer*> hosted;
  for (vFileLoad* l : liveFileLoads())
    if (l->renderer && static_cast<const void*>(l->renderer->getHost()) == host)
      hosted.push_back(l->renderer);
  for (vDescriptorRenderer* r : hosted) cancelFor(r);
}

void vFileLoad::cancelFor(vDescriptorRenderer* r) {
  std::vector<vFileLoad*> mine;
  for (vFileLoad* l : liveFileLoads())
    if (l->renderer == r && r) mine.push_back(l);
  for (vFileLoad* l : mine) {
    const auto& live = liveFileLoads();
    // Cancelling one load runs its onFinished, which may delete another of them.
    if (std::find(live.begin(), live.end(), l) == live.end()) continue;
    l->renderer = nullptr;
    l->cancel();
  }
}

bool vFileLoad::start() {
  const vString& shown =
      element->getFilePath().isEmpty() ? element->getTitle() : element->getFilePath();
  const std::string f = cp("Идет загрузка файла %s");
  char text[1200];
  std::snprintf(text, sizeof text, f.c_str(), shown.c_str());
  if (port) {
    port->setText(vString(text));
    port->setProgress(0);
    port->enableCancel(true);
  }
  vInfoModule* module = vActiveModules().findById(element->number());
  if (!module || !module->canAttach()) {
    // finish may delete this load, so nothing of it is used afterwards.
    finish();
    return false;
  }
  collected = std::make_unique<vTempFileStream>(vDownloadFolder().c_str(), 0x10000);
  auto* in = new vPrmList;
  in->add(new vPrm(element->fileName()));
  in->add(new vPrm(int32_t(element->getSourceId())));
  module->request(RQ_GETATTACHMENT, in, this, 0);
  return true;
}

void vFileLoad::cancel() {
  if (finished) return;
  if (port) port->enableCancel(false);
  // Raised for the call only: an end sent by the cancelling could otherwise run onEnd and open a
  // partial file.
  dying = true;
  cancelWindowRequests(this);
  dying = false;
  finish();
}

void vFileLoad::onNotify(uint32_t code, const void* value) {
  if (dying || finished || code != RQ_GETATTACHMENT) return;
  if (!value) {
    onEnd();
    return;
  }
  const auto* item = static_cast<const vPrm*>(value);
  if ((item->getType() != vPrm::typeBinary && item->getType() != vPrm::typeText) ||
      !item->getData() || item->getSize() <= 0)
    return;
  collected->seek(0, SEEK_END);
  collected->writeBlock(item->getData(), uint32_t(item->getSize()));
  received += item->getSize();
  const int32_t progress = vDownloadProgress(received, getWindowAnswerCount(this));
  if (port && progress >= 0) port->setProgress(progress);
}

void vFileLoad::onEnd() {
  if (port) port->enableCancel(false);
  const vString& title = element->getTitle();
  const vString ext =
      vDownloadExtension(title.isEmpty() ? element->fileName().c_str() : title.c_str());
  const bool editing = renderer && renderer->getHost()->isEditing();
  vString folder = vDownloadFolder();
  if (collected && !folder.isEmpty()) {
    collected->flush();
    downloaded = vWriteDownload(folder.c_str(), ext.c_str(), collected.get(), !editing);
  }
  collected.reset();
  if (downloaded.isEmpty()) {
    finish();
    return;
  }
  element->setSource(downloaded.c_str(), true);
  // What is opened is decided on its content as well as its name.
  uint8_t head[4] = {0, 0, 0, 0};
  uint32_t headSize = 0;
  {
    vFileStream in(-1, 0x1000);
    // If the copy cannot be opened, headSize stays 0 and the name alone decides.
    if (in.openRead(downloaded.c_str())) headSize = in.readBlock(head, sizeof head);
  }
  const char* name = title.isEmpty() ? downloaded.c_str() : title.c_str();
  // A save comes before the runnable test because the file is not opened then. Without a port no
  // question can be asked, so outside save mode the file is fetched but not opened.
  if (element->isSaveMode()) {
    element->openNow();
    // Later clicks open it again.
    element->setSaveMode(false);
  } else if (vIsRunnableFile(name, head, headSize)) {
    if (port && port->ask(vRunnableRefusedText(name))) {
      element->setSaveMode(true);
      element->openNow();
      element->setSaveMode(false);
    }
  } else if (port && port->ask(vOpenDownloadQuestion(name))) {
    if (port) {
      port->setProgress(100);
      const std::string f = cp("Запуск файла %s");
      char text[1200];
      std::snprintf(text, sizeof text, f.c_str(), name);
      port->setText(vString(text));
    }
    element->openNow();
    // The copy the application sees is read-only as well, unless editing.
    if (!editing && !element->getShownCopy().isEmpty())
      ::chmod(element->getShownCopy().c_str(), 0400);
  }
  finish();
}

void vFileLoad::finish() {
  // onFinished runs once at the most, and the delete comes last because no member may be touched
  // after it.
  if (finished) return;
  finished = true;
  element->setLoaderWindow(false);
  element->setSaveMode(false);
  if (onFinished) onFinished();
  if (selfDelete) delete this;
}

namespace {
vFileLoadStarter& starterHook() {
  static vFileLoadStarter hook;
  return hook;
}
} // namespace

void vSetFileLoadStarter(vFileLoadStarter starter) {
  starterHook() = std::move(starter);
}

void vStartFileLoad(vDescriptorRenderer* renderer, vAttachElement* element) {
  if (starterHook()) {
    starterHook()(renderer, element);
    return;
  }
  // No port: no progress and no questions, so onEnd opens nothing unless the element is in save
  // mode.
  auto* load = new vFileLoad(renderer, element, nullptr);
  load->deleteWhenFinished();
  load->start();
}

bool vSaveAttachmentAs(vDescriptorRenderer* renderer, vAttachElement* element) {
  if (!element || element->isInert() || element->hasLoaderWindow()) return false;
  element->refreshState(true);
  // Number 0 or a changed copy means that the module does not hold this content, so the local file
  // is saved directly.
  const bool onlyHere = element->number() == 0 || element->isChanged();
  if (onlyHere) {
    if (element->getFilePath().isEmpty()) return false;
    element->setSaveMode(true);
    const bool saved = element->openNow();
    element->setSaveMode(false);
    return saved;
  }
  if (!renderer) return false;
  // The local copy is forgotten: what is saved is what the module holds.
  element->setSource("", false);
  // Left on here, so that the load's onEnd saves instead of asking to open. The true returned
  // means a load was asked for, not that a file was saved.
  element->setSaveMode(true);
  renderer->loadAttachment(element);
  return true;
}

// ------------------------------------------------------------ annotation

namespace {
std::vector<CAnnotationLoadDlg*>& liveAnnotations() {
  static std::vector<CAnnotationLoadDlg*> list;
  return list;
}
} // namespace

CAnnotationLoadDlg::CAnnotationLoadDlg(CrutoWnd* o, int32_t m, int32_t d)
    : owner(o), moduleId(m), docNo(d) {
  liveAnnotations().push_back(this);
}

CAnnotationLoadDlg::~CAnnotationLoadDlg() {
  dying = true;
  cancelWindowRequests(this);
  auto& l = liveAnnotations();
  l.erase(std::remove(l.begin(), l.end(), this), l.end());
}

int32_t CAnnotationLoadDlg::liveCount() {
  return int32_t(liveAnnotations().size());
}

void CAnnotationLoadDlg::cancelFor(CrutoWnd* o) {
  for (;;) {
    auto& l = liveAnnotations();
    auto found =
        std::find_if(l.begin(), l.end(), [o](CAnnotationLoadDlg* d) { return d->owner == o; });
    if (found == l.end()) break;
    delete *found;
  }
}

void CAnnotationLoadDlg::startFor(CrutoWnd* owner, int32_t moduleId, int32_t docNo) {
  vInfoModule* module = vActiveModules().findById(moduleId);
  if (!module) return;
  // Nobody keeps this pointer but the list and the request; onNotify deletes the loader at the end
  // of the answer.
  auto* loader = new CAnnotationLoadDlg(owner, moduleId, docNo);
  auto* in = new vPrmList;
  in->add(new vPrm(int32_t(docNo)));
  module->request(RQ_GETANNOTATION, in, loader, 0);
}

void CAnnotationLoadDlg::onNotify(uint32_t code, const void* value) {
  if (dying || code != RQ_GETANNOTATION) return;
  if (value) {
    const auto* item = static_cast<const vPrm*>(value);
    std::string bytes;
    if (item->getData() && item->getSize() > 0) {
      bytes.assign(static_cast<const char*>(item->getData()), size_t(item->getSize()));
      // Text is cut at its first zero byte; a binary item keeps all its bytes.
      if (item->getType() == vPrm::typeText) bytes = bytes.c_str();
    }
    // An empty item is kept as well, since title and text are told apart by their position.
    items.push_back(std::move(bytes));
    return;
  }
  // The end: title, text and the annotation's text block, when complete.
  if (!delivered && items.size() >= 2 && !items[0].empty() && owner) {
    delivered = true;
    // With two items the block is empty; with more, the last item is the block.
    owner->showDocumentAnalysis(vString(items[0].c_str()), vString(items[1].c_str()),
                                items.size() >= 3 ? items.back() : std::string());
  }
  // A loader lives no longer than its answer, with items or without.
  delete this;
}
