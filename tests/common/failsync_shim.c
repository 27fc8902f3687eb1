/* A library preloaded into a tool by the tests (LD_PRELOAD): it fails the
 * n-th fsync or fdatasync of the process with EIO, as a failing disk does,
 * and can write the number of syncs the process made to a file at its end.
 *   VLAW_FAIL_SYNC_AT=n        the sync to fail (counted from 1; unset: none)
 *   VLAW_SYNC_COUNT_FILE=path  where the count goes at exit
 * Built without sanitizers, so that it needs no runtime of its own. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

static int failAt = 0;
static int calls = 0;

__attribute__((constructor)) static void start(void) {
  const char* at = getenv("VLAW_FAIL_SYNC_AT");
  failAt = at ? atoi(at) : 0;
}

__attribute__((destructor)) static void end(void) {
  const char* out = getenv("VLAW_SYNC_COUNT_FILE");
  if (!out) return;
  FILE* f = fopen(out, "w");
  if (!f) return;
  fprintf(f, "%d\n", __atomic_load_n(&calls, __ATOMIC_SEQ_CST));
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
