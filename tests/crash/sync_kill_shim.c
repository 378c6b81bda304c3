// LD_PRELOAD shim for crash-point tests: counts the fsync and fdatasync calls made on
// files whose path contains TARVION_SYNC_MATCH (all files when unset) and, when
// TARVION_KILL_AT_SYNC=k (k >= 1), kills the process with SIGKILL at the k-th of them,
// before it runs. What was written before that point is in the page cache, as after a
// real crash of the process. TARVION_SYNC_COUNT=path writes the final count there at
// a normal exit (k = 0 or k beyond the last call), so a driver learns every k to try.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static long g_count;

static int Matches(int fd) {
  const char* match = getenv("TARVION_SYNC_MATCH");
  if (!match || !*match) return 1;
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return 0;
  target[n] = '\0';
  return strstr(target, match) != NULL;
}

static void Count(int fd) {
  if (!Matches(fd)) return;
  ++g_count;
  const char* at = getenv("TARVION_KILL_AT_SYNC");
  if (at && g_count == atol(at)) raise(SIGKILL);
}

int fsync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  Count(fd);
  return real(fd);
}

int fdatasync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  Count(fd);
  return real(fd);
}

__attribute__((destructor)) static void WriteCount(void) {
  const char* path = getenv("TARVION_SYNC_COUNT");
  if (!path || !*path) return;
  FILE* f = fopen(path, "w");
  if (!f) return;
  fprintf(f, "%ld\n", g_count);
  fclose(f);
}
