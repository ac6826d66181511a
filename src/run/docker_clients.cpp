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
  OutputCapture capture;
  if (outputSync_) {
    captures_.reserve(captures_.size() + 1);
    capture = OutputCapture::collect();
  }
  Status started = startClient(arguments, tag, startTime, capture.clientStreams());
  if (started && outputSync_) captures_.emplace_back(tag, std::move(capture));
  return started;
} catch (const std::bad_alloc&) {
  // Thrown before the client was started: the captures make room for it first.
  return Error{reasonText(ENOMEM)};
}

Status DockerClients::startLookup(const std::vector<std::string>& arguments, size_t tag,
                                  ClockReading startTime) try {
  Result<CollectedOutput> answer = CollectedOutput::create();
  if (!answer) return answer.error();
  // Kept before the client starts, so that a client never runs without its answer's file.
  auto [kept, fresh] = answers_.insert_or_assign(tag, std::move(answer).value());
  (void)fresh;
  Status started = startClient(arguments, tag, startTime, ClientStreams{.out = kept->second.fd()});
  if (!started) answers_.erase(kept);
  return started;
} catch (const std::bad_alloc&) {
  return Error{reasonText(ENOMEM)};
}

Status DockerClients::startClient(const std::vector<std::string>& arguments, size_t tag,
                                  ClockReading startTime, ClientStreams streams) try {
  Result<std::string> docker = lookPath(kDockerName);
  if (!docker) return docker.error();
  if (environment_.empty()) environment_ = uniqueEnvironment(environ);
  Result<pid_t> started = clients_.start(docker.value(), arguments, environment_.data(), input_,
                                         tag, startTime, streams);
  if (!started) return started.error();
  return {};
} catch (const std::bad_alloc&) {
  // Thrown before the client was started: RunningClients makes room for it first.
  return Error{reasonText(ENOMEM)};
}

std::optional<BuildClients::Ended> DockerClients::waitForNext(std::optional<int64_t> deadline) {
  std::optional<RunningClients::Ended> ended = clients_.waitForNext(deadline);
  if (!ended) return std::nullopt;
  showOutput(ended->token);
  Ended client{ended->token, ended->start, std::move(ended->status), {}};
  if (auto answer = answers_.find(ended->token); answer != answers_.end()) {
    // An answer that cannot be read is no answer: the run then builds, as without one.
    if (Result<std::string> text = answer->second.text()) client.output = std::move(text).value();
    answers_.erase(answer);
  }
  return client;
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
