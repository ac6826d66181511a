/* A Docker client whose every build takes the same time: it sleeps FIXED_TIME_MS milliseconds
 * (200 when unset) and succeeds. With it, a run's wall time is the builds' own time plus the
 * tool's share, which the parallel-run benchmark measures. */
#include <stdlib.h>
#include <time.h>

int main(void) {
  const char* setting = getenv("FIXED_TIME_MS");
  long milliseconds = setting != NULL ? strtol(setting, NULL, 10) : 200;
  struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0) {
  }
  return 0;
}
