#include "run/docker_clients.h"

#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/reason_text.h"
#include "process/environment.h"
#include "process/executable_search.h"
#include "run/docker_command.h"

namespace republish {

Status DockerClients::start(const std::vector<std::string>& arguments, size_t tag,
                            ClockReading startTime) {
  return startClient(arguments, tag, startTime, ClientStreams{});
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
  Ended client{ended->token, ended->start, std::move(ended->status), {}};
  if (auto answer = answers_.find(ended->token); answer != answers_.end()) {
    // An answer that cannot be read is no answer: the run then builds, as without one.
    if (Result<std::string> text = answer->second.text()) client.output = std::move(text).value();
    answers_.erase(answer);
  }
  return client;
}

}  // namespace republish
