/* The least a run with N clients at once has to do, as a plain loop: keep N clients running,
 * and for each tag write a one-line file, start the client with ten arguments and /dev/null as
 * its input, and once it has ended append a line to a log and remove the file. The parallel-run
 * benchmark sets the tool against this under the same load.
 *
 *   parallel_floor <tags> <jobs> <client path>     (in the working directory of the run) */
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
  if (argc != 4) {
    fprintf(stderr, "usage: parallel_floor <tags> <jobs> <client path>\n");
    return 2;
  }
  long tags = strtol(argv[1], NULL, 10);
  long jobs = strtol(argv[2], NULL, 10);
  const char* client = argv[3];

  int log = open("floor.log", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (log < 0 || devNull < 0 || jobs < 1) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, devNull, 0);

  pid_t* running = calloc((size_t)tags, sizeof(pid_t));
  if (running == NULL) return 1;
  long started = 0, ended = 0;
  while (ended < tags) {
    while (started < tags && started - ended < jobs) {
      long i = started;
      char path[64], content[64], reference[96];
      snprintf(path, sizeof path, "Dockerfile.image%ld:tag%ld", i / 8, i);
      int contentLength = snprintf(content, sizeof content, "FROM image%ld:tag%ld\n", i / 8, i);
      snprintf(reference, sizeof reference, "bench.example/ns/image%ld:tag%ld", i / 8, i);
      int file = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (file < 0 || write(file, content, (size_t)contentLength) != contentLength) return 1;
      close(file);
      char* childArgv[] = {
          "docker", "buildx",  "build", "--push", "--platform", "linux/amd64,linux/arm64",
          "-t",     reference, "-f",    path,     ".",          NULL};
      if (posix_spawn(&running[i], client, &actions, NULL, childArgv, environ) != 0) return 1;
      ++started;
    }
    int status;
    pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0 || status != 0) return 1;
    for (long i = 0; i < started; ++i) {
      if (running[i] != pid) continue;
      char path[64], line[160];
      snprintf(path, sizeof path, "Dockerfile.image%ld:tag%ld", i / 8, i);
      int lineLength = snprintf(line, sizeof line, "built image%ld:tag%ld\n", i / 8, i);
      if (write(log, line, (size_t)lineLength) != lineLength || unlink(path) != 0) return 1;
      running[i] = 0;
    }
    ++ended;
  }
  free(running);
  return 0;
}
