// The process-wide registry of 32-bit handles for in-process objects.
//
// Several records of the system carry a progress sink, a card or a stream "as a
// 32-bit integer item" (a parameter record's last item, for instance). An
// address does not fit in 32 bits here, and no such number may ever be taken
// for an address: a record may come from outside the process. The record
// carries a handle of this registry instead (0 = none); whoever reads it asks
// the registry for the object of the type it expects, and an unknown handle or
// one registered for another type is refused with a status.
#pragma once

#include <cstdint>
#include <typeinfo>

class vStatus;

// Facility 3 (memory and threads), severity 10; the value is the handle.
inline constexpr uint32_t erHandleUnknown =
    0x030A2729; // 10025 "Неизвестный дескриптор объекта %lu."
inline constexpr uint32_t erHandleType =
    0x030A272A; // 10026 "Дескриптор объекта %lu относится к объекту другого типа."

// Handles are drawn at random from the non-zero 32-bit numbers not in use, so
// that a number from outside is unlikely to name a live object and a handle is
// not soon given out again after its removal. The type of a handle is the T of
// add<T>: register an object under the type its readers ask for (the interface,
// vProgressSink, not the class that implements it).
//
// Lifetime: the registry does not own the objects. The owner removes the
// handle before it destroys the object (vHandleScope does both in order), and
// a reader uses the object only while its owner keeps it alive (for the
// duration of the request that carried the handle). All functions are safe
// from any thread.
class vHandleRegistry {
 public:
  // A new handle for object; 0 for a null object (and when every handle is
  // taken).
  template <class T>
  static uint32_t add(T* object) {
    return object ? addRaw(static_cast<void*>(object), typeid(T)) : 0;
  }

  // Forgets the handle; false when it is not registered (0 included).
  static bool remove(uint32_t handle);

  // The object of handle as a T. Handle 0 is "none": out becomes null and
  // the result is true. An unknown handle (erHandleUnknown) or one of another
  // type (erHandleType) gives null and false, recorded on status when one is
  // given (through the check rule, value = the handle).
  template <class T>
  static bool resolve(uint32_t handle, T*& out, vStatus* status = nullptr) {
    void* p = nullptr;
    const bool ok = resolveRaw(handle, typeid(T), p, status);
    out = static_cast<T*>(p);
    return ok;
  }

  // The object of handle as a T, or null (none, unknown, or another type).
  template <class T>
  static T* find(uint32_t handle, vStatus* status = nullptr) {
    T* out = nullptr;
    resolve(handle, out, status);
    return out;
  }

  // Number of live handles.
  static uint32_t size();

 private:
  static uint32_t addRaw(void* object, const std::type_info& type);
  static bool resolveRaw(uint32_t handle, const std::type_info& type, void*& out, vStatus* status);
};

// A handle for the lifetime of a scope: registered at construction, removed at
// destruction (before the object itself goes, when the scope is declared after
// it).
template <class T>
class vHandleScope {
 public:
  explicit vHandleScope(T* object) : handle(vHandleRegistry::add(object)) {}
  ~vHandleScope() {
    if (handle) vHandleRegistry::remove(handle);
  }
  vHandleScope(const vHandleScope&) = delete;
  vHandleScope& operator=(const vHandleScope&) = delete;

  uint32_t get() const { return handle; }

 private:
  uint32_t handle;
};
