/* A library preloaded into a tool by the tests (LD_PRELOAD): it fails the
 * n-th fsync or fdatasync of the process with EIO, as a failing disk does,
 * or the n-th open of a file of a given name with EIO, and can write the
 * number of syncs and of those opens the process made to a file at its end.
 *   VLAW_FAIL_SYNC_AT=n        the sync to fail (counted from 1; unset: none)
 *   VLAW_OPEN_NAME=name        the file name (last part of the path) whose
 *                              opens are counted
 *   VLAW_FAIL_OPEN_AT=n        the open of that name to fail (from 1)
 *   VLAW_SYNC_COUNT_FILE=path  where the counts go at exit: "syncs opens"
 * Built without sanitizers, so that it needs no runtime of its own. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failAt = 0;
static int calls = 0;
static const char* openName = 0;
static int failOpenAt = 0;
static int opens = 0;

__attribute__((constructor)) static void start(void) {
  const char* at = getenv("VLAW_FAIL_SYNC_AT");
  failAt = at ? atoi(at) : 0;
  openName = getenv("VLAW_OPEN_NAME");
  if (openName && !*openName) openName = 0;
  at = getenv("VLAW_FAIL_OPEN_AT");
  failOpenAt = at ? atoi(at) : 0;
}

__attribute__((destructor)) static void end(void) {
  const char* out = getenv("VLAW_SYNC_COUNT_FILE");
  if (!out) return;
  FILE* f = fopen(out, "w");
  if (!f) return;
  fprintf(f, "%d %d\n", __atomic_load_n(&calls, __ATOMIC_SEQ_CST),
          __atomic_load_n(&opens, __ATOMIC_SEQ_CST));
  fclose(f);
}

static int failing(void) {
  return __atomic_add_fetch(&calls, 1, __ATOMIC_SEQ_CST) == failAt;
}

int fsync(int fd) {
  static int (*real)(int) = 0;
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  if (failing()) {
    errno = EIO;
    return -1;
  }
  return real(fd);
}

int fdatasync(int fd) {
  static int (*real)(int) = 0;
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  if (failing()) {
    errno = EIO;
    return -1;
  }
  return real(fd);
}

/* Whether this open of path is the one to fail. */
static int failingOpen(const char* path) {
  if (!openName || !path) return 0;
  const char* slash = strrchr(path, '/');
  if (strcmp(slash ? slash + 1 : path, openName) != 0) return 0;
  return __atomic_add_fetch(&opens, 1, __ATOMIC_SEQ_CST) == failOpenAt;
}

typedef int (*OpenFn)(const char*, int, ...);
typedef int (*OpenAtFn)(int, const char*, int, ...);

/* The mode argument is there only when a file may be made. */
static mode_t modeOf(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

#define VLAW_OPEN(name)                                            \
  int name(const char* path, int flags, ...) {                     \
    static OpenFn real = 0;                                        \
    if (!real) real = (OpenFn)dlsym(RTLD_NEXT, #name);             \
    va_list args;                                                  \
    va_start(args, flags);                                         \
    const mode_t mode = modeOf(flags, args);                       \
    va_end(args);                                                  \
    if (failingOpen(path)) {                                       \
      errno = EIO;                                                 \
      return -1;                                                   \
    }                                                              \
    return real(path, flags, mode);                                \
  }
#define VLAW_OPENAT(name)                                          \
  int name(int dir, const char* path, int flags, ...) {            \
    static OpenAtFn real = 0;                                      \
    if (!real) real = (OpenAtFn)dlsym(RTLD_NEXT, #name);           \
    va_list args;                                                  \
    va_start(args, flags);                                         \
    const mode_t mode = modeOf(flags, args);                       \
    va_end(args);                                                  \
    if (failingOpen(path)) {                                       \
      errno = EIO;                                                 \
      return -1;                                                   \
    }                                                              \
    return real(dir, path, flags, mode);                           \
  }

VLAW_OPEN(open)
VLAW_OPEN(open64)
VLAW_OPENAT(openat)
VLAW_OPENAT(openat64)
