#include "lists/vfolderwatcher.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace {

constexpr uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                 IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
// At most this many folders of one root are watched.
constexpr size_t kMaxWatches = 10000;
constexpr int kMaxDepth = 64;

bool onNetwork(const std::string& path) {
  struct statfs fs {};
  if (::statfs(path.c_str(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:     // NFS
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x517BUL:     // SMB
      return true;
    default:
      return false;
  }
}

// Every name below the folder (folders end with '/'), for the polled roots.
void listTree(const std::string& folder, int depth, std::set<std::string>& out) {
  if (depth > kMaxDepth || out.size() > 100000) return;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> subfolders;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::string full = folder + "/" + e->d_name;
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      out.insert(full + "/");
      subfolders.push_back(full);
    } else {
      out.insert(full);
    }
  }
  ::closedir(dir);
  for (const std::string& sub : subfolders) listTree(sub, depth + 1, out);
}

} // namespace

struct vFolderWatcher::State {
  std::string folder;
  Report report;
  int stopFd = -1;
  std::atomic<bool> polled{false};
  std::atomic<bool> started{false};
  std::atomic<bool> cancelled{false};
  // The inotify thread waits for the next change (quiet()).
  std::atomic<bool> idle{false};
  bool forcePoll = false;
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;

  // inotify
  int fd = -1;
  std::map<int, std::string> watches; // descriptor -> folder

  ~State() {
    if (fd >= 0) ::close(fd);
    if (stopFd >= 0) ::close(stopFd);
  }

  bool stopped(int timeoutMs) {
    pollfd p{stopFd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
  }

  void watchTree(const std::string& path, int depth) {
    if (depth > kMaxDepth || watches.size() >= kMaxWatches) return;
    int wd = inotify_add_watch(fd, path.c_str(), kNameEvents);
    if (wd < 0) return;
    watches[wd] = path;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return;
    std::vector<std::string> subfolders;
    while (dirent* e = ::readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      std::string full = path + "/" + e->d_name;
      struct stat st {};
      if (::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) subfolders.push_back(full);
    }
    ::closedir(dir);
    for (const std::string& sub : subfolders) watchTree(sub, depth + 1);
  }

  // Reads what inotify has; true when a name changed. New folders are
  // watched at once, so changes inside them are seen too.
  bool drain() {
    alignas(inotify_event) char buf[16384];
    bool changed = false;
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      for (char* p = buf; p < buf + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        p += sizeof(inotify_event) + e->len;
        if (e->mask & IN_Q_OVERFLOW) {
          changed = true;
          continue;
        }
        if (e->mask & IN_IGNORED) {
          watches.erase(e->wd);
          continue;
        }
        if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
          changed = true;
          continue;
        }
        const char* name = e->len ? e->name : "";
        // Temporary files of safe writes (ours and other programs') begin
        // with a dot; only their final names count.
        if (name[0] == '.') continue;
        changed = true;
        if ((e->mask & (IN_CREATE | IN_MOVED_TO)) && (e->mask & IN_ISDIR)) {
          auto it = watches.find(e->wd);
          if (it != watches.end()) watchTree(it->second + "/" + name, 1);
        }
      }
    }
    return changed;
  }

  void runInotify() {
    started = true;
    for (;;) {
      pollfd p[2] = {{stopFd, POLLIN, 0}, {fd, POLLIN, 0}};
      idle = true;
      const int polled = ::poll(p, 2, -1);
      idle = false;
      if (polled < 0) continue;
      if (p[0].revents) return;
      if (!drain()) continue;
      // Gather the rest of a burst, then report once. A burst lasts while
      // changes keep coming (a writer slowed by a busy machine still makes
      // one burst), but no longer than the limit.
      const auto start = std::chrono::steady_clock::now();
      const auto last = start + std::chrono::milliseconds(gatherLimit);
      auto until = start + std::chrono::milliseconds(gatherPause);
      for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::min(until, last) - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) break;
        pollfd q[2] = {{stopFd, POLLIN, 0}, {fd, POLLIN, 0}};
        if (::poll(q, 2, int(left)) > 0) {
          if (q[0].revents) return;
          if (drain())
            until = std::chrono::steady_clock::now() + std::chrono::milliseconds(gatherPause);
        }
      }
      if (!cancelled) report();
    }
  }

  void runPolling() {
    std::set<std::string> last;
    listTree(folder, 0, last);
    started = true;
    while (!stopped(pollInterval)) {
      std::set<std::string> now;
      listTree(folder, 0, now);
      if (now != last) {
        last.swap(now);
        if (!cancelled) report();
      }
    }
  }

  void run() {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      started = true;
      return;
    }
    if (forcePoll || onNetwork(folder)) {
      polled = true;
      runPolling();
      return;
    }
    fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
      started = true;
      return;
    }
    watchTree(folder, 0);
    if (watches.empty()) {
      started = true;
      return;
    }
    runInotify();
  }
};

vFolderWatcher::vFolderWatcher(const std::string& path, Report report, Mode mode)
    : folder(path), state(std::make_shared<State>()) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  state->folder = folder;
  state->report = std::move(report);
  state->forcePoll = mode == Mode::polled;
  state->stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::shared_ptr<State> s = state;
  std::thread([s] {
    s->run();
    std::lock_guard<std::mutex> guard(s->lock);
    s->done = true;
    s->ended.notify_all();
  }).detach();
}

vFolderWatcher::~vFolderWatcher() {
  state->cancelled = true;
  uint64_t one = 1;
  if (state->stopFd >= 0) (void)!::write(state->stopFd, &one, sizeof one);
  std::unique_lock<std::mutex> guard(state->lock);
  // The thread keeps its own reference to the state: one that has not ended
  // within the time ends later without touching anything freed.
  state->ended.wait_for(guard, std::chrono::milliseconds(3000), [&] { return state->done; });
}

bool vFolderWatcher::polling() const {
  return state->polled;
}
bool vFolderWatcher::ready() const {
  return state->started;
}

bool vFolderWatcher::quiet() const {
  if (!state->idle) return false;
  // Changes are queued on the descriptor as they are made: one not read yet
  // means reports may still be due.
  pollfd p{state->fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 0;
}
