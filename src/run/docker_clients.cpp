#include "run/docker_clients.h"

#include <unistd.h>

#include <cerrno>
#include <new>
#include <utility>

#include "platform/reason_text.h"
#include "process/environment.h"
#include "process/executable_search.h"
#include "run/docker_command.h"
#include "run/quota_refusal.h"

namespace republish {

Status DockerClients::start(const std::vector<std::string>& arguments, size_t tag,
                            ClockReading startTime) try {
  CollectedStreams collected;
  if (outputSync_) collected.shown = OutputCapture::collect();
  return startClient(arguments, tag, startTime, std::move(collected));
} catch (const std::bad_alloc&) {
  // Thrown before the client was started: what was to collect its output goes with it.
  return Error{reasonText(ENOMEM)};
}

Status DockerClients::startLookup(const std::vector<std::string>& arguments, size_t tag,
                                  ClockReading startTime) try {
  Result<CollectedOutput> answer = answersDirectory_.empty()
                                       ? CollectedOutput::create()
                                       : CollectedOutput::createIn(answersDirectory_);
  if (!answer) return answer.error();
  CollectedStreams collected;
  collected.out = std::move(answer).value();
  // Its error is read for a quota refusal; when no file can take it, it goes to the tool's own
  // as it is written, and only the answer is read.
  Result<CollectedOutput> error = answersDirectory_.empty()
                                      ? CollectedOutput::create()
                                      : CollectedOutput::createIn(answersDirectory_);
  if (error) collected.err = std::move(error).value();
  return startClient(arguments, tag, startTime, std::move(collected));
} catch (const std::bad_alloc&) {
  return Error{reasonText(ENOMEM)};
}

Status DockerClients::startClient(const std::vector<std::string>& arguments, size_t tag,
                                  ClockReading startTime, CollectedStreams collected) try {
  Result<std::string> docker = lookPath(kDockerName);
  if (!docker) return docker.error();
  if (environment_.empty()) environment_ = uniqueEnvironment(environ);
  Result<pid_t> started = clients_.start(docker.value(), arguments, environment_.data(), input_,
                                         tag, startTime, std::move(collected));
  if (!started) return started.error();
  return {};
} catch (const std::bad_alloc&) {
  // Thrown before the client was started: RunningClients makes room for it first.
  return Error{reasonText(ENOMEM)};
}

std::optional<BuildClients::Ended> DockerClients::waitForNext(std::optional<int64_t> deadline) {
  std::optional<RunningClients::Ended> ended = clients_.waitForNext(deadline);
  if (!ended) return std::nullopt;
  const CollectedStreams& collected = ended->collected;
  Ended client{ended->token, ended->start, std::move(ended->status), {}};
  for (const std::string& head : collected.shown.heads(kQuotaRefusalWindow))
    client.quotaRefused = client.quotaRefused || holdsQuotaRefusal(head);
  if (collected.err) {
    client.quotaRefused =
        client.quotaRefused || holdsQuotaRefusal(collected.err->head(kQuotaRefusalWindow));
  }
  // The build stands as it ended: output a full disk or a closed pipe cannot take is lost, as it
  // would be had the client written there itself.
  (void)collected.shown.copyOut();
  if (collected.err) (void)collected.err->copyTo(STDERR_FILENO);
  if (const std::optional<CollectedOutput>& answer = collected.out) {
    client.quotaRefused =
        client.quotaRefused || holdsQuotaRefusal(answer->head(kQuotaRefusalWindow));
    // An answer that cannot be read, or is too long to be one, is no answer: the run then builds,
    // as without one.
    if (Result<std::string> text = answer->text(kLookupAnswerLimit))
      client.output = std::move(text).value();
  }
  return client;
}

}  // namespace republish
