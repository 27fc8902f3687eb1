/*
 * Keeps a process-wide map from random 32-bit numbers to object pointers, each stored with the
 * type it was registered under. Every operation takes the registry's one mutex for its map access.
 * A lookup hands out the bare pointer after unlocking, so the lock protects the map and not the
 * object.
 */
#include "foundation/vhandle.h"

#include "foundation/vstatus.h"

#include <mutex>
#include <random>
#include <typeindex>
#include <unordered_map>

namespace {

struct Entry {
  void* object;
  // Compared exactly on lookup: an object added as a derived class does not resolve as its base,
  // since the void pointer may only be cast back to the type it came from.
  std::type_index type;
};

struct Registry {
  std::mutex lock;
  std::unordered_map<uint32_t, Entry> entries;
  std::mt19937 rng{std::random_device{}()};
};

Registry& registry() {
  static Registry* r = new Registry; // never destroyed: handles may be removed at exit
  return *r;
}

} // namespace

uint32_t vHandleRegistry::addRaw(void* object, const std::type_info& type) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  // Leaves at least two non-zero numbers free, so the draw loop below can end.
  if (r.entries.size() >= 0xFFFFFFFEu) return 0;
  uint32_t h;
  do {
    h = static_cast<uint32_t>(r.rng());
  } while (h == 0 || r.entries.count(h));
  r.entries.emplace(h, Entry{object, std::type_index(type)});
  return h;
}

bool vHandleRegistry::remove(uint32_t handle) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.entries.erase(handle) != 0;
}

bool vHandleRegistry::resolveRaw(uint32_t handle, const std::type_info& type, void*& out,
                                 vStatus* status) {
  out = nullptr;
  if (handle == 0) return true;
  uint32_t code = 0;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.entries.find(handle);
    if (it == r.entries.end())
      code = erHandleUnknown;
    else if (it->second.type != std::type_index(type))
      code = erHandleType;
    else
      out = it->second.object;
  }
  // Reported after the block has released the mutex, so status code never runs under the registry
  // lock.
  if (code && status) status->check(false, code, nullptr, int32_t(handle));
  return code == 0;
}

uint32_t vHandleRegistry::size() {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  return uint32_t(r.entries.size());
}
