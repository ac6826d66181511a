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
                            ClockReading startTime) try {
  Result<std::string> docker = lookPath(kDockerName);
  if (!docker) return docker.error();
  if (environment_.empty()) environment_ = uniqueEnvironment(environ);
  Result<pid_t> started =
      clients_.start(docker.value(), arguments, environment_.data(), input_, tag, startTime);
  if (!started) return started.error();
  return {};
} catch (const std::bad_alloc&) {
  // Thrown before the client was started: RunningClients makes room for it first.
  return Error{reasonText(ENOMEM)};
}

std::optional<BuildClients::Ended> DockerClients::waitForNext(std::optional<int64_t> deadline) {
  std::optional<RunningClients::Ended> ended = clients_.waitForNext(deadline);
  if (!ended) return std::nullopt;
  return Ended{ended->token, ended->start, std::move(ended->status)};
}

}  // namespace republish
