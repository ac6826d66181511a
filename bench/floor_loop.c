/* The least any run over N tags has to do, as a plain loop: per tag, write a one-line file, start
 * the client with ten arguments and /dev/null as its input, wait for it, append a line to a log
 * and remove the file. The run's own cost is measured against this.
 *
 *   floor_loop <tags> <client path>     (in the working directory of the run) */
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include "floor_tag.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: floor_loop <tags> <client path>\n");
    return 2;
  }
  long tags = strtol(argv[1], NULL, 10);
  struct FloorRun run;
  if (openFloorRun(&run, argv[2], 10) != 0) return 1;

  for (long i = 0; i < tags; ++i) {
    pid_t pid;
    int status;
    if (startFloorTag(&run, i, &pid) != 0) return 1;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (status != 0 || endFloorTag(&run, i) != 0) return 1;
  }
  return 0;
}
