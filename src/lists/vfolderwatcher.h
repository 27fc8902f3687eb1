// The watcher of one bookmark root folder: a thread that reports when files
// or folders are created, deleted or renamed anywhere below the folder, so
// that the store reloads after another program or workstation changed it.
// Content writes to an existing file are not reported.
//
// Local folders are watched with inotify, one watch per folder, a new
// subfolder being watched as soon as it appears. A folder on NFS or CIFS,
// where inotify misses other machines' changes, is compared with its last
// listing every 2 s instead. A burst of changes is reported once: after the
// first change the thread gathers for 100 ms, then calls the report. The
// report is called on the watcher's thread and must only post (the main
// window's message 1175); the thread never waits for the main thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class vFolderWatcher {
 public:
  using Report = std::function<void()>;

  // Starts watching at once. A folder that cannot be watched gives a
  // watcher whose thread ends without a report.
  enum class Mode { byFileSystem, polled };
  // byFileSystem: polled on network file systems, inotify elsewhere; polled:
  // always polled.
  vFolderWatcher(const std::string& path, Report report, Mode mode = Mode::byFileSystem);
  // Stops the thread: sets the stop event and waits at most 3000 ms; a
  // thread still running then is left to end on its own.
  ~vFolderWatcher();

  vFolderWatcher(const vFolderWatcher&) = delete;
  vFolderWatcher& operator=(const vFolderWatcher&) = delete;

  const std::string& path() const { return folder; }
  // Whether the folder is polled rather than watched (network file systems).
  bool polling() const;
  // Whether the first watches are in place (tests wait for it).
  bool ready() const;
  // Whether a watched (not polled) folder's watcher has taken in every
  // change made so far: it waits for the next one, none is queued and no
  // burst is being gathered, so every report due has been made. Tests wait
  // for it before they count reports; a polled watcher is never quiet.
  bool quiet() const;

  // The polling interval, the gathering pause (a burst ends when no change
  // came for this long) and the longest a burst is gathered, in milliseconds.
  static constexpr int pollInterval = 2000;
  static constexpr int gatherPause = 100;
  static constexpr int gatherLimit = 1000;

 private:
  struct State;
  std::string folder;
  std::shared_ptr<State> state;
};
