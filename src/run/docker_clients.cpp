#include "run/docker_clients.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "platform/reason_text.h"
#include "process/environment.h"
#include "process/executable_search.h"
#include "run/docker_command.h"

namespace republish {

Status DockerClients::start(const std::vector<std::string>& arguments, size_t tag,
                            ClockReading startTime) try {
  Result<std::string> docker = lookPath(kDockerName);
  if (!docker) return docker.error();
  if (environment_.empty()) environment_ = uniqueEnvironment(environ);
  OutputCapture capture;
  if (outputSync_) {
    captures_.reserve(captures_.size() + 1);
    capture = OutputCapture::collect();
  }
  Result<pid_t> started = clients_.start(docker.value(), arguments, environment_.data(), input_,
                                         tag, startTime, capture.clientStreams());
  if (!started) return started.error();
  if (outputSync_) captures_.emplace_back(tag, std::move(capture));
  return {};
} catch (const std::bad_alloc&) {
  // Thrown before the client was started: RunningClients and the captures make room for it first.
  return Error{reasonText(ENOMEM)};
}

std::optional<BuildClients::Ended> DockerClients::waitForNext(std::optional<int64_t> deadline) {
  std::optional<RunningClients::Ended> ended = clients_.waitForNext(deadline);
  if (!ended) return std::nullopt;
  showOutput(ended->token);
  return Ended{ended->token, ended->start, std::move(ended->status)};
}

void DockerClients::showOutput(size_t tag) {
  auto capture = std::find_if(captures_.begin(), captures_.end(),
                              [tag](const auto& entry) { return entry.first == tag; });
  if (capture == captures_.end()) return;
  // The build stands as it ended: output a full disk or a closed pipe cannot take is lost, as it
  // would be had the client written there itself.
  (void)capture->second.copyOut();
  captures_.erase(capture);
}

}  // namespace republish
