/* A stand-in for the Docker client in the end-to-end tests. It records what it was handed and
 * then ends the way the tag in its published reference (argument 7, after the last ':') asks:
 *
 *   exit-N      exit with status N
 *   kill-N      kill itself with signal N
 *   dirify      succeed, but first turn the Dockerfile into a directory with a file inside
 *   uninstall   succeed, but first remove bin/docker from the working directory
 *   block       write "waiting" (its process id) into its record directory once every other
 *               record is written, then wait until $FAKE_DOCKER_RECORDS/release exists and
 *               succeed: the test can act while a build is under way
 *   anything    succeed
 *
 * FAKE_DOCKER_EXIT=N in the environment makes every call exit with status N instead, whatever
 * the tag.
 *
 * Records go to $FAKE_DOCKER_RECORDS/<call number>/: argv and environ (each entry followed by a
 * NUL byte, so any byte but NUL survives), stdin (what could be read from it), stdin-link (where
 * descriptor 0 leads), fds (the open descriptors, one per line), dockerfile (argument 9's content
 * as the client would read it), ignored-signals (the SigIgn mask of /proc/self/status),
 * process-group ("<its process group> <its parent>"). It also writes one line to its standard
 * output and one to its standard error, which must come out of the tool unchanged. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static void fail(const char* what) {
  perror(what);
  exit(99);
}

static FILE* record(const char* dir, const char* name) {
  char path[PATH_MAX];
  snprintf(path, sizeof path, "%s/%s", dir, name);
  FILE* file = fopen(path, "we");
  if (file == NULL) fail(path);
  return file;
}

static void writeList(const char* dir, const char* name, char** list) {
  FILE* file = record(dir, name);
  for (; *list != NULL; ++list) fwrite(*list, 1, strlen(*list) + 1, file);
  fclose(file);
}

static void copyFile(const char* from, FILE* to) {
  int fd = open(from, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) fwrite(buffer, 1, (size_t)n, to);
  close(fd);
}

/* The rest of the line of `from` that begins with `label`, without the white space after it. */
static void copyLine(const char* from, const char* label, FILE* to) {
  FILE* in = fopen(from, "re");
  if (in == NULL) fail(from);
  char line[512];
  while (fgets(line, sizeof line, in) != NULL) {
    if (strncmp(line, label, strlen(label)) != 0) continue;
    const char* value = line + strlen(label);
    while (*value == ' ' || *value == '\t') ++value;
    fputs(value, to);
  }
  fclose(in);
}

int main(int argc, char** argv) {
  (void)argc;
  /* Before anything here opens a file of its own. */
  char fds[1024] = "";
  DIR* fdDir = opendir("/proc/self/fd");
  if (fdDir == NULL) fail("/proc/self/fd");
  struct dirent* entry;
  while ((entry = readdir(fdDir)) != NULL) {
    if (entry->d_name[0] == '.' || atoi(entry->d_name) == dirfd(fdDir)) continue;
    strncat(fds, entry->d_name, sizeof fds - strlen(fds) - 2);
    strcat(fds, "\n");
  }
  closedir(fdDir);
  char stdinLink[PATH_MAX] = "";
  ssize_t linkLength = readlink("/proc/self/fd/0", stdinLink, sizeof stdinLink - 1);
  stdinLink[linkLength > 0 ? linkLength : 0] = '\0';

  const char* base = getenv("FAKE_DOCKER_RECORDS");
  if (base == NULL) fail("FAKE_DOCKER_RECORDS");
  char dir[PATH_MAX];
  for (int call = 1;; ++call) {
    snprintf(dir, sizeof dir, "%s/%d", base, call);
    if (mkdir(dir, 0755) == 0) break;
    if (errno != EEXIST) fail(dir);
  }

  writeList(dir, "argv", argv);
  writeList(dir, "environ", environ);
  FILE* file = record(dir, "fds");
  fputs(fds, file);
  fclose(file);
  file = record(dir, "stdin-link");
  fprintf(file, "%s\n", stdinLink);
  fclose(file);
  file = record(dir, "stdin");
  copyFile("/proc/self/fd/0", file);
  fclose(file);
  file = record(dir, "ignored-signals");
  copyLine("/proc/self/status", "SigIgn:", file);
  fclose(file);
  file = record(dir, "process-group");
  fprintf(file, "%d %d\n", (int)getpgrp(), (int)getppid());
  fclose(file);
  const char* dockerfile = argc > 9 ? argv[9] : "";
  file = record(dir, "dockerfile");
  copyFile(dockerfile, file);
  fclose(file);

  printf("docker out %s\n", dir + strlen(base) + 1);
  fflush(stdout);
  fprintf(stderr, "docker err %s\n", dir + strlen(base) + 1);

  const char* forcedExit = getenv("FAKE_DOCKER_EXIT");
  if (forcedExit != NULL) return atoi(forcedExit);
  const char* reference = argc > 7 ? argv[7] : "";
  const char* tag = strrchr(reference, ':') != NULL ? strrchr(reference, ':') + 1 : "";
  if (strncmp(tag, "exit-", 5) == 0) return atoi(tag + 5);
  if (strncmp(tag, "kill-", 5) == 0) {
    kill(getpid(), atoi(tag + 5));
    return 98;
  }
  if (strcmp(tag, "dirify") == 0) {
    char inside[PATH_MAX];
    snprintf(inside, sizeof inside, "%s/inside", dockerfile);
    if (unlink(dockerfile) != 0 || mkdir(dockerfile, 0755) != 0) fail(dockerfile);
    fclose(fopen(inside, "we"));
  }
  if (strcmp(tag, "block") == 0) {
    char waiting[PATH_MAX + 32], release[PATH_MAX + 32];
    snprintf(waiting, sizeof waiting, "%s/waiting", dir);
    snprintf(release, sizeof release, "%s/release", base);
    char pid[32];
    snprintf(pid, sizeof pid, "%d\n", (int)getpid());
    /* Written whole under another name first, so the test never reads half a number. */
    char partial[PATH_MAX + 32];
    snprintf(partial, sizeof partial, "%s/waiting.partial", dir);
    file = record(dir, "waiting.partial");
    fputs(pid, file);
    fclose(file);
    if (rename(partial, waiting) != 0) fail(waiting);
    const struct timespec pause = {0, 5 * 1000 * 1000};
    while (access(release, F_OK) != 0) nanosleep(&pause, NULL);
  }
  if (strcmp(tag, "uninstall") == 0 && unlink("bin/docker") != 0) fail("bin/docker");
  return 0;
}
