/* The least any run over N tags has to do, as a plain loop: per tag, write a one-line file, start
 * the client with ten arguments and /dev/null as its input, wait for it, append a line to a log
 * and remove the file. The run's own cost is measured against this.
 *
 *   floor_loop <tags> <client path>     (in the working directory of the run) */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: floor_loop <tags> <client path>\n");
    return 2;
  }
  long tags = strtol(argv[1], NULL, 10);
  const char* client = argv[2];

  int log = open("floor.log", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (log < 0 || devNull < 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, devNull, 0);

  for (long i = 0; i < tags; ++i) {
    char path[64], content[64], reference[96], line[160];
    snprintf(path, sizeof path, "Dockerfile.image%ld:tag%ld", i / 10, i);
    int contentLength = snprintf(content, sizeof content, "FROM image%ld:tag%ld\n", i / 10, i);
    snprintf(reference, sizeof reference, "bench.example/ns/image%ld:tag%ld", i / 10, i);

    int file = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0 || write(file, content, (size_t)contentLength) != contentLength) return 1;
    close(file);

    char* childArgv[] = {
        "docker", "buildx",  "build", "--push", "--platform", "linux/amd64,linux/arm64",
        "-t",     reference, "-f",    path,     ".",          NULL};
    pid_t pid;
    int status;
    if (posix_spawn(&pid, client, &actions, NULL, childArgv, environ) != 0) return 1;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (status != 0) return 1;

    int lineLength =
        snprintf(line, sizeof line, "built %s for linux/amd64,linux/arm64\n", reference);
    if (write(log, line, (size_t)lineLength) != lineLength) return 1;
    if (unlink(path) != 0) return 1;
  }
  return 0;
}
