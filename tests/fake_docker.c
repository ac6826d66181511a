/* A stand-in for the Docker client in the end-to-end tests. It records what it was handed and
 * then ends the way the tag in its published reference (argument 7, after the last ':') asks.
 * The tag is one or more words joined with '+', acted on in order ("t1+sleep-200+exit-3"):
 *
 *   exit-N         exit with status N
 *   kill-N         kill itself with signal N
 *   dirify         succeed, but first turn the Dockerfile into a directory with a file inside
 *   uninstall      succeed, but first remove bin/docker from the working directory
 *   block          write "waiting" (its process id) into its record directory once every other
 *                  record is written, then wait until $FAKE_DOCKER_RECORDS/release exists and
 *                  succeed: the test can act while a build is under way
 *   sleep-MS       sleep MS milliseconds
 *   gate-N         wait until N calls have started (30 seconds at most; then exit with status 97):
 *                  N clients must run at once for any of them to get past it
 *   fail-until-N   exit with status 1 unless this is at least the N-th call with this published
 *                  reference
 *   chatter-N      write N lines to standard output and N to standard error, in turns, pausing
 *                  a millisecond after each pair: "chatter <call> out <i>", "chatter <call> err <i>"
 *   overpushed     succeed, but someone else pushes sha256:eee... to the same reference right
 *                  after this build's push, before it ends
 *   print-N        write N KiB to standard output at once, in lines of 63 'p's
 *   quota          exit with status 1 after Docker Hub's refusal for a spent pull quota, in the
 *                  words it gives a client that is signed in, on standard error as buildx passes
 *                  it on
 *   quota-anon     the same in the words it gives a client that is not signed in
 *   429            the same with a bare 429 that says nothing of a quota
 *   anything else  nothing; a tag with nothing that ends it succeeds
 *
 * FAKE_DOCKER_EXIT=N in the environment makes every call exit with status N instead, whatever
 * the tag.
 *
 * A registry of sorts, for --skip-unchanged: $FAKE_DOCKER_RECORDS/digests holds one line
 * "<reference> <digest>" per reference it knows. "buildx imagetools inspect --format
 * {{.Manifest.Digest}} <reference>" prints that reference's digest on its standard output and
 * nothing else there (the last line for the reference wins), or exits with status 1 when there is
 * none; with the digest "fail" it prints it and exits with status 1, with "flood-N" it prints
 * N MiB of lines of 'f' instead and succeeds: an answer far longer than any, and with "quota",
 * "quota-anon" or "429" it refuses as a build with that word in its tag does. A build that succeeds
 * appends "<its published reference> sha256:<its call number, 64 hex digits>": what it pushed.
 * Given "--metadata-file <path>" (just before its last argument, "."), it then writes a JSON object
 * there with that digest under "containerimage.digest", as buildx does: whole in a temporary file
 * beside it, renamed over the path.
 *
 * Records go to $FAKE_DOCKER_RECORDS/<call number>/: argv and environ (each entry followed by a
 * NUL byte, so any byte but NUL survives), stdin (what could be read from it), stdin-link,
 * stdout-link and stderr-link (where descriptors 0, 1 and 2 lead), fds (the open descriptors, one
 * per line), dockerfile (argument 9's content
 * as the client would read it), ignored-signals (the SigIgn mask of /proc/self/status),
 * process-group ("<its process group> <its parent>"), and times ("<start>" at once, "<start> <end>"
 * as it exits: readings of the monotonic clock in nanoseconds; no end when a signal ends it). It
 * also writes one line to its standard output and one to its standard error, which must come out
 * of the tool unchanged. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static void fail(const char* what) {
  perror(what);
  exit(99);
}

static FILE* record(const char* dir, const char* name) {
  char path[2 * PATH_MAX];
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

static long long startTime;

static long long monotonicNanoseconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

static void pauseMilliseconds(long milliseconds) {
  const struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  nanosleep(&pause, NULL);
}

static char callDir[PATH_MAX];

static const char* recordsBase;
static int callNumber;

/* The digests file, locked: builds run at once may push at once. */
static FILE* openDigests(const char* mode) {
  char path[PATH_MAX];
  snprintf(path, sizeof path, "%s/digests", recordsBase);
  FILE* file = fopen(path, mode);
  if (file != NULL) flock(fileno(file), LOCK_EX);
  return file;
}

/* The registry refusing a pull with a 429 as `word` (quota, quota-anon or 429) says, on standard
 * error as buildx passes it on. Returns whether `word` is one of those. */
static int refuse(const char* word) {
  const char* message;
  if (strcmp(word, "quota") == 0)
    message =
        " - Server message: toomanyrequests: You have reached your pull rate limit. You may "
        "increase the limit by authenticating and upgrading: "
        "https://www.docker.com/increase-rate-limit";
  else if (strcmp(word, "quota-anon") == 0)
    message =
        " - Server message: toomanyrequests: You have reached your unauthenticated pull rate "
        "limit. https://www.docker.com/increase-rate-limit";
  else if (strcmp(word, "429") == 0)
    message = "";
  else
    return 0;
  fprintf(stderr,
          "ERROR: failed to resolve source metadata: unexpected status code "
          "https://registry-1.docker.io/v2/library/alpine/manifests/3.20: 429 Too Many "
          "Requests%s\n",
          message);
  return 1;
}

/* Answers an inspect of `reference` from the digests file. */
static int inspect(const char* reference) {
  char answer[256] = "";
  FILE* file = openDigests("re");
  if (file != NULL) {
    char line[PATH_MAX + 256];
    size_t length = strlen(reference);
    while (fgets(line, sizeof line, file) != NULL)
      if (strncmp(line, reference, length) == 0 && line[length] == ' ')
        snprintf(answer, sizeof answer, "%s", line + length + 1);
    fclose(file);
  }
  if (answer[0] == '\0') {
    fprintf(stderr, "ERROR: %s: not found\n", reference);
    return 1;
  }
  /* Compared without its line feed, and printed with it. */
  size_t end = strcspn(answer, "\n");
  answer[end] = '\0';
  if (refuse(answer)) return 1;
  if (end + 1 < sizeof answer) strcpy(answer + end, "\n");
  if (strncmp(answer, "flood-", 6) == 0) {
    static char block[65536];
    memset(block, 'f', sizeof block);
    for (size_t i = 63; i < sizeof block; i += 64) block[i] = '\n';
    for (long i = 0; i < atol(answer + 6) * 16; ++i)
      if (fwrite(block, 1, sizeof block, stdout) != sizeof block) fail("flood");
    return 0;
  }
  fputs(answer, stdout);
  return strcmp(answer, "fail\n") == 0 ? 1 : 0;
}

/* What a successful build pushed, as a digest of its own. */
static void push(const char* reference) {
  FILE* file = openDigests("ae");
  if (file == NULL) fail("digests");
  fprintf(file, "%s sha256:%064x\n", reference, callNumber);
  fclose(file);
}

static int isBuild;
static const char* pushedReference;
static const char* metadataPath;
static int overpushed;

/* What buildx reports after a push, written the way it writes it. */
static void writeMetadata(const char* path) {
  char partial[PATH_MAX];
  snprintf(partial, sizeof partial, "%s.tmp-%d", path, (int)getpid());
  FILE* file = fopen(partial, "we");
  if (file == NULL) fail(partial);
  fprintf(file,
          "{\n  \"buildx.build.ref\": \"default/default/stand-in%d\",\n"
          "  \"containerimage.digest\": \"sha256:%064x\"\n}",
          callNumber, callNumber);
  if (fclose(file) != 0) fail(partial);
  if (rename(partial, path) != 0) fail(path);
}

/* Records the start and end times, and ends with `status`. */
static int finish(int status) {
  if (status == 0 && isBuild) {
    push(pushedReference);
    if (overpushed) {
      FILE* file = openDigests("ae");
      if (file == NULL) fail("digests");
      fprintf(file, "%s sha256:%s\n", pushedReference,
              "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee");
      fclose(file);
    }
    if (metadataPath != NULL) writeMetadata(metadataPath);
  }
  FILE* file = record(callDir, "times");
  fprintf(file, "%lld %lld\n", startTime, monotonicNanoseconds());
  fclose(file);
  return status;
}

/* How many calls have been made with `reference`, this one included: a count kept in a file of
 * the record directory named after the reference, '/' turned into '_'. Calls with one reference
 * never run at once, so a plain read and write will do. */
static int countCall(const char* base, const char* reference) {
  char name[PATH_MAX], path[2 * PATH_MAX];
  snprintf(name, sizeof name, "calls-%s", reference);
  for (char* c = name; *c != '\0'; ++c)
    if (*c == '/') *c = '_';
  snprintf(path, sizeof path, "%s/%s", base, name);
  int count = 0;
  FILE* file = fopen(path, "re");
  if (file != NULL) {
    if (fscanf(file, "%d", &count) != 1) count = 0;
    fclose(file);
  }
  file = fopen(path, "we");
  if (file == NULL) fail(path);
  fprintf(file, "%d\n", ++count);
  fclose(file);
  return count;
}

int main(int argc, char** argv) {
  (void)argc;
  startTime = monotonicNanoseconds();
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
  char links[3][PATH_MAX];
  for (int fd = 0; fd < 3; ++fd) {
    char link[32];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t linkLength = readlink(link, links[fd], sizeof links[fd] - 1);
    links[fd][linkLength > 0 ? linkLength : 0] = '\0';
  }

  const char* base = getenv("FAKE_DOCKER_RECORDS");
  if (base == NULL) fail("FAKE_DOCKER_RECORDS");
  char* dir = callDir;
  for (int call = 1;; ++call) {
    snprintf(dir, sizeof callDir, "%s/%d", base, call);
    callNumber = call;
    if (mkdir(dir, 0755) == 0) break;
    if (errno != EEXIST) fail(dir);
  }
  recordsBase = base;
  /* The start at once, so that a call a signal ends has it too. */
  FILE* times = record(dir, "times");
  fprintf(times, "%lld\n", startTime);
  fclose(times);

  writeList(dir, "argv", argv);
  writeList(dir, "environ", environ);
  FILE* file = record(dir, "fds");
  fputs(fds, file);
  fclose(file);
  const char* linkNames[3] = {"stdin-link", "stdout-link", "stderr-link"};
  for (int fd = 0; fd < 3; ++fd) {
    file = record(dir, linkNames[fd]);
    fprintf(file, "%s\n", links[fd]);
    fclose(file);
  }
  file = record(dir, "stdin");
  copyFile("/proc/self/fd/0", file);
  fclose(file);
  file = record(dir, "ignored-signals");
  copyLine("/proc/self/status", "SigIgn:", file);
  fclose(file);
  file = record(dir, "process-group");
  fprintf(file, "%d %d\n", (int)getpgrp(), (int)getppid());
  fclose(file);
  if (argc == 7 && strcmp(argv[1], "buildx") == 0 && strcmp(argv[2], "imagetools") == 0 &&
      strcmp(argv[3], "inspect") == 0) {
    const char* inspectTime = getenv("FAKE_DOCKER_INSPECT_MS");
    if (inspectTime != NULL) pauseMilliseconds(atol(inspectTime));
    return finish(inspect(argv[6]));
  }
  isBuild = 1;
  pushedReference = argc > 7 ? argv[7] : "";
  if (argc == 13 && strcmp(argv[10], "--metadata-file") == 0) metadataPath = argv[11];
  const char* dockerfile = argc > 9 ? argv[9] : "";
  file = record(dir, "dockerfile");
  copyFile(dockerfile, file);
  fclose(file);

  const char* callNumber = dir + strlen(base) + 1;
  printf("docker out %s\n", callNumber);
  fflush(stdout);
  fprintf(stderr, "docker err %s\n", callNumber);

  const char* forcedExit = getenv("FAKE_DOCKER_EXIT");
  if (forcedExit != NULL) return finish(atoi(forcedExit));
  const char* reference = argc > 7 ? argv[7] : "";
  const char* tag = strrchr(reference, ':') != NULL ? strrchr(reference, ':') + 1 : "";
  char words[PATH_MAX];
  snprintf(words, sizeof words, "%s", tag);
  char* rest = words;
  for (char* word; (word = strsep(&rest, "+")) != NULL;) {
    if (strncmp(word, "exit-", 5) == 0) return finish(atoi(word + 5));
    if (strncmp(word, "kill-", 5) == 0) {
      kill(getpid(), atoi(word + 5));
      return finish(98);
    }
    if (strcmp(word, "dirify") == 0) {
      char inside[PATH_MAX];
      snprintf(inside, sizeof inside, "%s/inside", dockerfile);
      if (unlink(dockerfile) != 0 || mkdir(dockerfile, 0755) != 0) fail(dockerfile);
      fclose(fopen(inside, "we"));
    }
    if (strcmp(word, "block") == 0) {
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
      while (access(release, F_OK) != 0) pauseMilliseconds(5);
    }
    if (refuse(word)) return finish(1);
    if (strcmp(word, "overpushed") == 0) overpushed = 1;
    if (strcmp(word, "uninstall") == 0 && unlink("bin/docker") != 0) fail("bin/docker");
    if (strncmp(word, "sleep-", 6) == 0) pauseMilliseconds(atol(word + 6));
    if (strncmp(word, "gate-", 5) == 0) {
      char last[PATH_MAX + 32];
      snprintf(last, sizeof last, "%s/%d", base, atoi(word + 5));
      int waited = 0;
      for (; access(last, F_OK) != 0 && waited < 30000; waited += 5) pauseMilliseconds(5);
      if (waited >= 30000) return finish(97);
    }
    if (strncmp(word, "fail-until-", 11) == 0 && countCall(base, reference) < atoi(word + 11))
      return finish(1);
    if (strncmp(word, "print-", 6) == 0) {
      char line[64];
      memset(line, 'p', sizeof line - 1);
      line[sizeof line - 1] = '\n';
      for (long i = 0; i < atol(word + 6) * 16; ++i)
        if (fwrite(line, 1, sizeof line, stdout) != sizeof line) fail("print");
      fflush(stdout);
    }
    if (strncmp(word, "chatter-", 8) == 0) {
      for (int i = 1; i <= atoi(word + 8); ++i) {
        printf("chatter %s out %d\n", callNumber, i);
        fflush(stdout);
        fprintf(stderr, "chatter %s err %d\n", callNumber, i);
        pauseMilliseconds(1);
      }
    }
  }
  return finish(0);
}
