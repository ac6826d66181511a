/* The least a run with N clients at once has to do, as a plain loop: keep N clients running,
 * and for each tag write a one-line file, start the client with ten arguments and /dev/null as
 * its input, and once it has ended append a line to a log and remove the file. The parallel-run
 * benchmark sets the tool against this under the same load.
 *
 *   parallel_floor <tags> <jobs> <client path>     (in the working directory of the run) */
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include "floor_tag.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: parallel_floor <tags> <jobs> <client path>\n");
    return 2;
  }
  long tags = strtol(argv[1], NULL, 10);
  long jobs = strtol(argv[2], NULL, 10);
  struct FloorRun run;
  if (openFloorRun(&run, argv[3], 8) != 0 || jobs < 1) return 1;

  pid_t* running = calloc((size_t)tags, sizeof(pid_t));
  if (running == NULL) return 1;
  long started = 0, ended = 0;
  while (ended < tags) {
    for (; started < tags && started - ended < jobs; ++started)
      if (startFloorTag(&run, started, &running[started]) != 0) return 1;
    int status;
    pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0 || status != 0) return 1;
    for (long i = 0; i < started; ++i) {
      if (running[i] != pid) continue;
      if (endFloorTag(&run, i) != 0) return 1;
      running[i] = 0;
    }
    ++ended;
  }
  free(running);
  return 0;
}
