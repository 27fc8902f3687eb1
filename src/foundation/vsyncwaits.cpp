#include "foundation/vsyncwaits.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>
#include <typeinfo>

#include "foundation/vfileio.h"

std::vector<bool> vSyncEach(const std::vector<int>& fds, bool dataOnly) {
  constexpr size_t kWaiters = 8;
  constexpr size_t kPerWaiter = 2;
  for (int fd : fds) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  // A test's layer is a class of its own; only the system's may be called
  // from several threads at once.
  const vFileIo& io = vIo();
  const bool system = typeid(io) == typeid(vFileIo);
  const size_t helpers = system ? std::min(kWaiters, fds.size() / kPerWaiter) : 0;
  std::vector<char> done(fds.size(), 0);
  std::atomic<size_t> next{0};
  auto wait = [&] {
    for (size_t i = next++; i < fds.size(); i = next++) {
      int rc;
      do rc = vIo().sync(fds[i], dataOnly);
      while (rc != 0 && errno == EINTR);
      done[i] = rc == 0;
    }
  };
  std::vector<std::thread> waiters;
  for (size_t h = 0; h < helpers; ++h) {
    try {
      waiters.emplace_back(wait);
    } catch (const std::system_error&) {
      break; // no thread to be had: the caller waits for the rest
    }
  }
  wait();
  for (std::thread& waiter : waiters) waiter.join();
  return std::vector<bool>(done.begin(), done.end());
}
