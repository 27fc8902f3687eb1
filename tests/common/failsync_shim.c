/* A library preloaded into a tool by the tests (LD_PRELOAD): it fails the
 * n-th fsync or fdatasync of the process, or the n-th write to a regular
 * file (write, pwrite, writev, pwritev), with EIO or the error asked for, as
 * a failing or read-only disk does; or the n-th open of a file of a given
 * name with EIO. It can write the counts of those calls the process made,
 * and the file of the failed call, to a file at its end.
 *   VLAW_FAIL_SYNC_AT=n        the sync to fail (counted from 1; unset: none)
 *   VLAW_FAIL_WRITE_AT=n       the write to a regular file to fail (from 1)
 *   VLAW_WRITE_NAME=name       only writes to files of that name (last part
 *                              of the path) are counted
 *   VLAW_FAIL_ERRNO=e          the error of a failed sync or write: EIO (the
 *                              default), EROFS, ENOSPC or a number
 *   VLAW_OPEN_NAME=name        the file name (last part of the path) whose
 *                              opens are counted
 *   VLAW_FAIL_OPEN_AT=n        the open of that name to fail (from 1)
 *   VLAW_SYNC_COUNT_FILE=path  where the counts go at exit: a line
 *                              "syncs opens writes", then a line naming the
 *                              failed call and its file ("write /path"),
 *                              when one failed
 * Built without sanitizers, so that it needs no runtime of its own. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

static int failAt = 0;
static int calls = 0;
static int failWriteAt = 0;
static int writes = 0;
static int failError = EIO;
static const char* writeName = 0;
static const char* openName = 0;
static int failOpenAt = 0;
static int opens = 0;
/* The failed call and its file, kept for the count file. */
static char failedCall[PATH_MAX + 16];

__attribute__((constructor)) static void start(void) {
  const char* at = getenv("VLAW_FAIL_SYNC_AT");
  failAt = at ? atoi(at) : 0;
  at = getenv("VLAW_FAIL_WRITE_AT");
  failWriteAt = at ? atoi(at) : 0;
  const char* error = getenv("VLAW_FAIL_ERRNO");
  if (error && strcmp(error, "EROFS") == 0)
    failError = EROFS;
  else if (error && strcmp(error, "ENOSPC") == 0)
    failError = ENOSPC;
  else if (error && strcmp(error, "EIO") == 0)
    failError = EIO;
  else if (error && atoi(error) > 0)
    failError = atoi(error);
  writeName = getenv("VLAW_WRITE_NAME");
  if (writeName && !*writeName) writeName = 0;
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
  fprintf(f, "%d %d %d\n", __atomic_load_n(&calls, __ATOMIC_SEQ_CST),
          __atomic_load_n(&opens, __ATOMIC_SEQ_CST), __atomic_load_n(&writes, __ATOMIC_SEQ_CST));
  if (failedCall[0]) fprintf(f, "%s\n", failedCall);
  fclose(f);
}

/* The name of the descriptor's file. */
static void pathOf(int fd, char* path, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, size - 1);
  path[n > 0 ? n : 0] = 0;
}

/* Notes the failed call with the name of the descriptor's file. */
static void noteFailed(const char* call, int fd) {
  char path[PATH_MAX];
  pathOf(fd, path, sizeof path);
  snprintf(failedCall, sizeof failedCall, "%s %s", call, path);
}

static int failing(const char* call, int fd) {
  if (__atomic_add_fetch(&calls, 1, __ATOMIC_SEQ_CST) != failAt) return 0;
  noteFailed(call, fd);
  return 1;
}

int fsync(int fd) {
  static int (*real)(int) = 0;
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  if (failing("fsync", fd)) {
    errno = failError;
    return -1;
  }
  return real(fd);
}

int fdatasync(int fd) {
  static int (*real)(int) = 0;
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  if (failing("fdatasync", fd)) {
    errno = failError;
    return -1;
  }
  return real(fd);
}

/* Whether this write is the one to fail; only writes to regular files are
 * counted (not those to pipes, terminals or sockets). */
static int failingWrite(const char* call, int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  if (writeName) {
    char path[PATH_MAX];
    pathOf(fd, path, sizeof path);
    const char* slash = strrchr(path, '/');
    if (strcmp(slash ? slash + 1 : path, writeName) != 0) return 0;
  }
  if (__atomic_add_fetch(&writes, 1, __ATOMIC_SEQ_CST) != failWriteAt) return 0;
  noteFailed(call, fd);
  return 1;
}

#define VLAW_WRITE(name, params, args, first)             \
  ssize_t name params {                                   \
    typedef ssize_t(*Fn) params;                          \
    static Fn real = 0;                                   \
    if (!real) real = (Fn)dlsym(RTLD_NEXT, #name);        \
    if (failingWrite(#name, first)) {                     \
      errno = failError;                                  \
      return -1;                                          \
    }                                                     \
    return real args;                                     \
  }

VLAW_WRITE(write, (int fd, const void* buf, size_t n), (fd, buf, n), fd)
VLAW_WRITE(pwrite, (int fd, const void* buf, size_t n, off_t at), (fd, buf, n, at), fd)
VLAW_WRITE(pwrite64, (int fd, const void* buf, size_t n, off64_t at), (fd, buf, n, at), fd)
VLAW_WRITE(writev, (int fd, const struct iovec* v, int n), (fd, v, n), fd)
VLAW_WRITE(pwritev, (int fd, const struct iovec* v, int n, off_t at), (fd, v, n, at), fd)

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
