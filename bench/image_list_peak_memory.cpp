// Measures one thing per process, so that each peak resident size stands alone:
//
//   image_list_peak_memory generate <MB> <file>   write a generated image list
//   image_list_peak_memory read <file>            read the file whole, nothing else
//   image_list_peak_memory events <file>          read it and pull every libyaml event
//   image_list_peak_memory decode <file>          read it and decode it
//   image_list_peak_memory bomb <levels>          decode a generated alias bomb
//
// Prints one line: mode, input bytes, peak resident bytes, CPU seconds of the measured step, and
// the outcome (last, as it may hold spaces).
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "image_list_generator.h"
#include "platform/fd.h"
#include "platform/write_all.h"
#include "image_list/image_list.h"
#include "image_list/yaml_parser.h"

namespace republish {
namespace {

bool readFile(const char* path, std::string& out) {
  Fd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  off_t size = ::lseek(fd.get(), 0, SEEK_END);
  if (size < 0 || ::lseek(fd.get(), 0, SEEK_SET) < 0) return false;
  out.resize(static_cast<size_t>(size));
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::read(fd.get(), out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// CPU time of the process, page faults included.
double cpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

long peakResidentBytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss * 1024L;
}

int usage() {
  std::fputs(
      "usage: image_list_peak_memory generate <MB> <file> | read|events|decode <file> | "
      "bomb <levels>\n",
      stderr);
  return 2;
}

int run(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string_view mode = argv[1];
  if (mode == "generate") {
    if (argc < 4) return usage();
    std::string list = generateImageList(std::strtoull(argv[2], nullptr, 10) << 20);
    Fd fd(::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    return fd.valid() && writeAll(fd.get(), list) == 0 ? 0 : 1;
  }
  std::string input;
  if (mode == "bomb") {
    input = generateAliasBomb(std::atoi(argv[2]));
  } else if (!readFile(argv[2], input)) {
    std::perror(argv[2]);
    return 1;
  }
  double start = cpuSeconds();
  std::string outcome = "ok";
  if (mode == "events") {
    YamlParser parser(input);
    YamlEvent event;
    while (parser.next(event) && event.type() != YAML_STREAM_END_EVENT) {
    }
  } else if (mode == "decode" || mode == "bomb") {
    Config config;
    Status status = decodeImageList(input, config);
    if (!status) outcome = status.error().text.substr(0, status.error().text.find('\n'));
  } else if (mode != "read") {
    return usage();
  }
  double seconds = cpuSeconds() - start;
  std::printf("%s input_bytes=%zu peak_bytes=%ld seconds=%.4f outcome=%s\n", argv[1], input.size(),
              peakResidentBytes(), seconds, outcome.c_str());
  return 0;
}

}  // namespace
}  // namespace republish

int main(int argc, char** argv) {
  return republish::run(argc, argv);
}
