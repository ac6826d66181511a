#include "run/dry_run_script.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/c_string.h"
#include "platform/reason_text.h"
#include "run/shell_quote.h"
#include "run/tag_build.h"

namespace republish {

namespace {

// Every word in the script comes through shellQuote, which needs "$nl"; remove() does what a run
// does with a built tag's Dockerfile: unlink it, or failing that remove it as an empty directory.
// rm reads the null device so that it never stops to ask about a read-only file.
constexpr std::string_view kPreamble =
    "#!/bin/sh\n"
    "# What 'republish' would do with images.yaml, tag by tag in list order, apart from the\n"
    "# build log: write the tag's Dockerfile, build and push it with docker, and remove the\n"
    "# Dockerfile once that build has succeeded. A failed tag keeps its Dockerfile and the\n"
    "# script goes on with the next; it exits with status 1 if any tag failed.\n"
    "\n"
    "nl='\n"
    "'\n"
    "status=0\n"
    "remove() {\n"
    "  if [ -d \"$1\" ] && [ ! -L \"$1\" ]; then rmdir -- \"$1\"; else rm -- \"$1\" </dev/null; "
    "fi\n"
    "}\n";

void appendTag(std::string& script, const TagBuild& build) {
  script += "# Tag " + shellQuote(build.tag) + ", platforms " + shellQuote(build.platforms) + "\n";

  // The same checks, with the same texts, that stop a run before it writes or starts anything.
  if (holdsNul(build.dockerfilePath)) {
    std::string error = build.generateError(fileErrorText("open", build.dockerfilePath, EINVAL));
    script += "# A run fails this tag, whose Dockerfile's path holds a NUL byte:\n# " +
              shellQuote(error) + "\nstatus=1\n";
    return;
  }
  std::string write =
      "printf " + printfQuote(build.dockerfileContent) + " > " + shellQuote(build.dockerfilePath);
  if (std::any_of(build.arguments.begin(), build.arguments.end(), holdsNul)) {
    // A run writes the Dockerfile and only then finds it cannot start docker; the path of docker
    // in its message is wherever PATH leads, which a dry run does not look up.
    std::string error = build.buildError("fork/exec <docker on PATH>: " + reasonText(EINVAL));
    script += write +
              "\n# A run cannot start docker for this tag, an argument holds a NUL byte:\n# " +
              shellQuote(error) + "\nstatus=1\n";
    return;
  }

  std::string command;
  for (const std::string& argument : build.arguments) {
    if (!command.empty()) command += " ";
    command += shellQuote(argument);
  }
  script += write + " &&\n  " + command + " </dev/null &&\n  remove " +
            shellQuote(build.dockerfilePath) + " || status=1\n";
}

}  // namespace

std::string dryRunScript(const Config& config) {
  std::string script(kPreamble);
  script += "\n# Target " + shellQuote(config.Target) + "\n";
  for (const Image& image : config.Images) {
    script += "\n# Image " + shellQuote(image.Name);
    if (!image.From.empty()) script += ", from " + shellQuote(image.From);
    if (image.Tags.empty()) script += ", no tags";
    script += "\n";
    for (const Tag& tag : image.Tags) appendTag(script, describeTag(config, image, tag));
  }
  script += "\nexit \"$status\"\n";
  return script;
}

}  // namespace republish
