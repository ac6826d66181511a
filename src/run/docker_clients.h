// The run's own clients: docker, found on PATH, started with the tool's environment.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "process/child_process.h"
#include "process/collected_streams.h"
#include "process/running_clients.h"
#include "run/build_clients.h"

namespace republish {

// The most of a lookup's output that is read: an answer is one line (a digest's is 72 bytes), and
// output longer than this is no answer, whatever it holds, so that a client printing megabytes
// where a line was expected costs the tool no memory.
inline constexpr size_t kLookupAnswerLimit = 4096;

class DockerClients final : public BuildClients {
 public:
  // With `outputSync` (-O), each build's output and error are collected while it runs and
  // copied whole to the tool's own when it ends, so that clients running at once never
  // interleave their lines; otherwise clients write to them directly.
  explicit DockerClients(bool outputSync = false) : outputSync_(outputSync) {}

  // Finds `docker` again for every start, so that a client installed or moved during a long run
  // is used. The client's environment, the tool's own with each variable once, is made at the
  // first start: memory running out while making it fails that build with the build's own record.
  Status start(const std::vector<std::string>& arguments, size_t tag,
               ClockReading startTime) override;

  // The answer is collected in an unlinked temporary file, kept with the client and read once it
  // has ended (at most kLookupAnswerLimit bytes of it), so that the run keeps waiting for
  // whichever client ends first with no pipe to drain. When no such file can be made the lookup is
  // not started, which the run takes as no answer.
  Status startLookup(const std::vector<std::string>& arguments, size_t tag,
                     ClockReading startTime) override;

  // From now on the lookups' answers are collected in `directory`, the run's own, rather than in
  // TMPDIR: a TMPDIR that cannot take a file would otherwise leave every lookup unstarted and
  // every tag rebuilt, without a word.
  void collectAnswersIn(std::string directory) { answersDirectory_ = std::move(directory); }

  std::optional<Ended> waitForNext(std::optional<int64_t> deadline) override;

 private:
  Status startClient(const std::vector<std::string>& arguments, size_t tag, ClockReading startTime,
                     CollectedStreams collected);

  bool outputSync_;
  std::string answersDirectory_;  // empty: TMPDIR
  // The environment does not change during the run; the client gets it as the tool found it.
  std::vector<char*> environment_;
  NullInput input_;
  RunningClients clients_;  // last, so that it waits for any client still running first
};

}  // namespace republish
