/* A Docker client for the --skip-unchanged benchmark, with the times of a real one's lookups and
 * builds (DIGEST_DOCKER_INSPECT_MS, 100 when unset; DIGEST_DOCKER_BUILD_MS, 1000 when unset) and a
 * registry in the directory DIGEST_DOCKER_DIR: a build writes its pushed reference's digest into a
 * file named after the reference; a lookup answers from that file, or, for a reference never built
 * (a source), with a fixed digest; given "--metadata-file <path>", it reports the digest there as
 * buildx does. Every call appends "inspect" or "build" to DIR/calls, in one write, so that the
 * benchmark counts them. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static void pauseMilliseconds(const char* variable, long fallback) {
  const char* setting = getenv(variable);
  long milliseconds = setting != NULL ? strtol(setting, NULL, 10) : fallback;
  struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0) {
  }
}

static void digestPath(char* path, size_t size, const char* dir, const char* reference) {
  snprintf(path, size, "%s/pushed-%s", dir, reference);
  for (char* c = path + strlen(dir) + 1; *c != '\0'; ++c)
    if (*c == '/') *c = '_';
}

static void count(const char* dir, const char* what) {
  char path[PATH_MAX];
  snprintf(path, sizeof path, "%s/calls", dir);
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) exit(99);
  char line[16];
  int length = snprintf(line, sizeof line, "%s\n", what);
  if (write(fd, line, (size_t)length) != length) exit(99);
  close(fd);
}

int main(int argc, char** argv) {
  const char* dir = getenv("DIGEST_DOCKER_DIR");
  if (dir == NULL) return 99;
  char path[PATH_MAX];
  if (argc == 7 && strcmp(argv[2], "imagetools") == 0) {
    count(dir, "inspect");
    pauseMilliseconds("DIGEST_DOCKER_INSPECT_MS", 100);
    digestPath(path, sizeof path, dir, argv[6]);
    char digest[128] = "sha256:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n";
    FILE* pushed = fopen(path, "re");
    if (pushed != NULL) {
      if (fgets(digest, sizeof digest, pushed) == NULL) return 1;
      fclose(pushed);
    }
    fputs(digest, stdout);
    return 0;
  }
  count(dir, "build");
  pauseMilliseconds("DIGEST_DOCKER_BUILD_MS", 1000);
  if (argc < 8) return 1;
  digestPath(path, sizeof path, dir, argv[7]);
  static const char kPushed[] =
      "sha256:bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
  FILE* pushed = fopen(path, "we");
  if (pushed == NULL) return 99;
  fprintf(pushed, "%s\n", kPushed);
  fclose(pushed);
  if (argc == 13 && strcmp(argv[10], "--metadata-file") == 0) {
    char partial[PATH_MAX];
    snprintf(partial, sizeof partial, "%s.partial", argv[11]);
    FILE* metadata = fopen(partial, "we");
    if (metadata == NULL) return 99;
    fprintf(metadata, "{\"containerimage.digest\": \"%s\"}", kPushed);
    if (fclose(metadata) != 0 || rename(partial, argv[11]) != 0) return 99;
  }
  return 0;
}
