/* One tag as the floor loops handle it, doing the least a run must do for a tag: write its
 * one-line Dockerfile, start the client with ten arguments and /dev/null as its input, and once
 * the client has ended, append a line to a log and remove the Dockerfile. Tag i is tag<i> of
 * image<i / tags per image>, as the benchmarks' lists name them. */
#pragma once

#include <spawn.h>
#include <sys/types.h>

/* What every tag of one floor run shares. */
struct FloorRun {
  const char* client; /* the client's path */
  long tagsPerImage;
  int log;     /* floor.log in the working directory, for appending */
  int devNull; /* the client's input */
  posix_spawn_file_actions_t actions;
};

/* Opens floor.log and the null device; 0, or -1 when either cannot be opened. */
int openFloorRun(struct FloorRun* run, const char* client, long tagsPerImage);

/* Writes tag `i`'s Dockerfile and starts the client on it; 0, or -1 on any failure. */
int startFloorTag(const struct FloorRun* run, long i, pid_t* pid);

/* After tag `i`'s client has ended: appends its line to the log and removes its Dockerfile; 0, or
 * -1 on any failure. */
int endFloorTag(const struct FloorRun* run, long i);
