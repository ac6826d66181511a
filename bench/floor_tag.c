#define _GNU_SOURCE
#include "floor_tag.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

extern char** environ;

int openFloorRun(struct FloorRun* run, const char* client, long tagsPerImage) {
  run->client = client;
  run->tagsPerImage = tagsPerImage;
  run->log = open("floor.log", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  run->devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (run->log < 0 || run->devNull < 0) return -1;
  posix_spawn_file_actions_init(&run->actions);
  posix_spawn_file_actions_adddup2(&run->actions, run->devNull, 0);
  return 0;
}

/* Tag `i`'s Dockerfile path and published reference. */
static void nameTag(const struct FloorRun* run, long i, char path[64], char reference[96]) {
  snprintf(path, 64, "Dockerfile.image%ld:tag%ld", i / run->tagsPerImage, i);
  snprintf(reference, 96, "bench.example/ns/image%ld:tag%ld", i / run->tagsPerImage, i);
}

int startFloorTag(const struct FloorRun* run, long i, pid_t* pid) {
  char path[64], reference[96], content[64];
  nameTag(run, i, path, reference);
  int contentLength =
      snprintf(content, sizeof content, "FROM image%ld:tag%ld\n", i / run->tagsPerImage, i);
  int file = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0 || write(file, content, (size_t)contentLength) != contentLength) return -1;
  close(file);

  char* childArgv[] = {
      "docker", "buildx",  "build", "--push", "--platform", "linux/amd64,linux/arm64",
      "-t",     reference, "-f",    path,     ".",          NULL};
  return posix_spawn(pid, run->client, &run->actions, NULL, childArgv, environ) == 0 ? 0 : -1;
}

int endFloorTag(const struct FloorRun* run, long i) {
  char path[64], reference[96], line[160];
  nameTag(run, i, path, reference);
  int lineLength = snprintf(line, sizeof line, "built %s for linux/amd64,linux/arm64\n", reference);
  if (write(run->log, line, (size_t)lineLength) != lineLength) return -1;
  return unlink(path) == 0 ? 0 : -1;
}
