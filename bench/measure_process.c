/* Runs a command and prints the CPU time of that process alone (user plus system, without its
 * children) and its wall time, in nanoseconds: "<cpu> <precise cpu> <wall> <exit status>".
 *
 * The CPU time is read from /proc/<pid>/stat while the process is a zombie (waitid with WNOWAIT):
 * utime and stime there count the process itself, never the children it waited for, unlike
 * getrusage(RUSAGE_CHILDREN), which would add every build client the run started. */
#define _GNU_SOURCE
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static long long nowNanoseconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: measure_process <command> [arguments...]\n");
    return 2;
  }
  long long start = nowNanoseconds();
  pid_t pid;
  if (posix_spawn(&pid, argv[1], NULL, NULL, argv + 1, environ) != 0) {
    perror(argv[1]);
    return 1;
  }
  siginfo_t info;
  if (waitid(P_PID, (id_t)pid, &info, WEXITED | WNOWAIT) != 0) return 1;
  long long wall = nowNanoseconds() - start;

  char path[64], stat[4096];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  FILE* file = fopen(path, "re");
  if (file == NULL || fgets(stat, sizeof stat, file) == NULL) return 1;
  fclose(file);
  /* Fields after the command name, which is in parentheses and may hold spaces: the state is
   * field 3, utime field 14, stime field 15. */
  char* rest = strrchr(stat, ')');
  unsigned long long utime = 0, stime = 0;
  if (rest == NULL || sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu",
                             &utime, &stime) != 2)
    return 1;
  long ticks = sysconf(_SC_CLK_TCK);
  long long cpu = (long long)(utime + stime) * (1000000000LL / ticks);

  /* The same time to the nanosecond, where the kernel keeps scheduler statistics: stat counts in
   * clock ticks (10 ms), coarse for runs of a second or two. 0 when unavailable. */
  long long preciseCpu = 0;
  snprintf(path, sizeof path, "/proc/%d/schedstat", (int)pid);
  file = fopen(path, "re");
  if (file != NULL) {
    if (fscanf(file, "%lld", &preciseCpu) != 1) preciseCpu = 0;
    fclose(file);
  }

  int status;
  waitpid(pid, &status, 0);
  printf("%lld %lld %lld %d\n", cpu, preciseCpu, wall,
         WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return 0;
}
