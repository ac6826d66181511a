#include "run/dry_run_script.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "platform/c_string.h"
#include "platform/reason_text.h"
#include "run/shell_quote.h"
#include "run/tag_build.h"

namespace republish {

namespace {

// What every tag's commands rely on, so that the script does what a run does:
// - write_dockerfile creates a Dockerfile with the mode a run gives a new one, 0644 before the
//   umask, where a plain redirection would give 0666 before it;
// - find_docker looks docker up as a run does, for every tag: the first candidate on PATH that
//   exists, is no directory and may be run, refused (with a run's words after the text given)
//   when it came through a relative or empty entry, since which program that is would depend on
//   the directory the script runs in; the tag's command then runs it by the path found;
// - remove does what a run does with a built tag's Dockerfile: unlink it, or failing that remove
//   it as an empty directory; rm reads the null device so that it never stops to ask about a
//   read-only file.
constexpr std::string_view kHeader =
    "#!/bin/sh\n"
    "# What 'republish' would do with images.yaml, tag by tag in list order, apart from the\n"
    "# build log: write the tag's Dockerfile, build and push it with docker, and remove the\n"
    "# Dockerfile once that build has succeeded. A failed tag keeps its Dockerfile and the\n"
    "# script goes on with the next; it exits with status 1 if any tag failed.\n";

// A plan's script is no run: what it builds is not recorded, so a run after it still finds those
// tags changed, and builds them again.
constexpr std::string_view kPlanNote =
    "# Planned with --skip-unchanged: each tag's source, and its target when the state\n"
    "# says what it should hold, was looked up now. This script builds nothing a run\n"
    "# would skip and updates no state.\n";

constexpr std::string_view kPreamble =
    "\n"
    "status=0\n"
    "dockerfile_umask=$(printf '%o' $(( 0$(umask) | 022 )))\n"
    "write_dockerfile() {\n"
    "  (umask \"$dockerfile_umask\" && printf \"$2\" > \"$1\")\n"
    "}\n"
    "find_docker() {\n"
    "  rest=${PATH:+$PATH:}\n"
    "  while [ -n \"$rest\" ]; do\n"
    "    entry=${rest%%:*}\n"
    "    rest=${rest#*:}\n"
    "    docker=${entry:-.}/docker\n"
    "    if [ -e \"$docker\" ] && [ ! -d \"$docker\" ] && [ -x \"$docker\" ]; then\n"
    "      case $docker in /*) return 0 ;; esac\n"
    "      printf '%s%s\\n' \"$1\" 'exec: \"docker\": cannot run executable found relative to "
    "current directory' >&2\n"
    "      return 1\n"
    "    fi\n"
    "  done\n"
    "  printf '%s%s\\n' \"$1\" 'exec: \"docker\": executable file not found in $PATH' >&2\n"
    "  return 1\n"
    "}\n"
    "remove() {\n"
    "  if [ -d \"$1\" ] && [ ! -L \"$1\" ]; then rmdir -- \"$1\"; else rm -- \"$1\" </dev/null; "
    "fi\n"
    "}\n";

// Why a run fails the tag before it writes or starts anything, as the run's error record says.
std::optional<std::string> failureBeforeWriting(const TagBuild& build, const KeptFiles& kept) {
  if (std::optional<std::string> refusal = build.pinRefusal()) return build.generateError(*refusal);
  if (holdsNul(build.dockerfilePath))
    return build.generateError(fileErrorText("open", build.dockerfilePath, EINVAL));
  if (std::optional<std::string> refusal = overwriteRefusal(build.dockerfilePath, kept))
    return build.generateError(*refusal);
  return std::nullopt;
}

// What a plan says of one tag, when the script is a plan's.
struct TagInPlan {
  const PlannedTag& planned;
  const std::string& dockerfileContent;
};

void appendTag(std::string& script, ShellWords& words, const TagBuild& build, const KeptFiles& kept,
               const std::optional<TagInPlan>& inPlan) {
  script +=
      "# Tag " + words.quote(build.tag) + ", platforms " + words.quote(build.platforms) + "\n";
  const std::string* content = &build.dockerfileContent;
  if (inPlan) {
    const PlannedTag& planned = inPlan->planned;
    if (planned.upToDate) {
      script +=
          "# Up to date: " + words.quote(build.reference) + " holds " +
          words.quote(planned.pushedDigest.value_or("")) + ", built from " +
          words.quote(build.source + ":" + build.tag + "@" + planned.sourceDigest.value_or("")) +
          "\n";
      return;
    }
    if (planned.reason) script += "# Build: " + words.quote(*planned.reason) + "\n";
    content = &inPlan->dockerfileContent;
  }

  if (std::optional<std::string> error = failureBeforeWriting(build, kept)) {
    script += "# A run fails this tag before writing its Dockerfile:\n# " + words.quote(*error) +
              "\nstatus=1\n";
    return;
  }
  std::string write =
      "write_dockerfile " + words.quote(build.dockerfilePath) + " " + printfQuote(*content);
  if (std::any_of(build.arguments.begin(), build.arguments.end(), holdsNul)) {
    // A run writes the Dockerfile and only then finds it cannot start docker; the path of docker
    // in its message is wherever PATH leads, which a dry run does not look up.
    std::string error = build.buildError("fork/exec <docker on PATH>: " + reasonText(EINVAL));
    script += write +
              "\n# A run cannot start docker for this tag, an argument holds a NUL byte:\n# " +
              words.quote(error) + "\nstatus=1\n";
    return;
  }

  // The client's own name is what find_docker found.
  std::string command = "\"$docker\"";
  for (size_t i = 1; i < build.arguments.size(); ++i)
    command.append(" ").append(words.quote(build.arguments[i]));
  script += write + " &&\n  find_docker " + words.quote(build.buildError("")) + " &&\n  " +
            command + " </dev/null &&\n  remove " + words.quote(build.dockerfilePath) +
            " || status=1\n";
}

// The script, with what `plan` says of each tag when there is a plan.
std::string script(const Config& config, const KeptFiles& kept, const Plan* plan) {
  ShellWords words;
  std::string body = "\n# Target " + words.quote(config.Target) + "\n";
  size_t number = 0;
  for (const Image& image : config.Images) {
    body += "\n# Image " + words.quote(image.Name);
    if (!image.From.empty()) body += ", from " + words.quote(image.From);
    if (image.Tags.empty()) body += ", no tags";
    body += "\n";
    for (const Tag& tag : image.Tags) {
      std::optional<TagInPlan> inPlan;
      if (plan != nullptr)
        inPlan.emplace(TagInPlan{plan->tags.at(number), plan->dockerfileContents.at(number)});
      appendTag(body, words, describeTag(config, image, tag), kept, inPlan);
      ++number;
    }
  }
  body += "\nexit \"$status\"\n";
  std::string header(kHeader);
  if (plan != nullptr) header += kPlanNote;
  return header + std::string(kPreamble) + words.definitions() + body;
}

}  // namespace

std::string dryRunScript(const Config& config, const KeptFiles& kept) {
  return script(config, kept, nullptr);
}

std::string dryRunScript(const Config& config, const KeptFiles& kept, const Plan& plan) {
  return script(config, kept, &plan);
}

}  // namespace republish
