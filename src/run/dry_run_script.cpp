#include "run/dry_run_script.h"

#include <cerrno>
#include <string_view>
#include <vector>

#include "run/docker_command.h"
#include "run/dockerfile.h"
#include "run/shell_quote.h"
#include "platform/c_string.h"
#include "platform/reason_text.h"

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

void appendTag(std::string& script, const Config& config, const Image& image,
               std::string_view source, const Tag& tag) {
  std::string path = dockerfilePath(image.Name, tag.Tag);
  std::string platforms = joinPlatforms(tag.Platforms);
  std::string reference = publishedReference(config.Target, image.Name, tag.Tag);
  std::string content = dockerfileContent(source, tag.Tag);
  script += "# Tag " + shellQuote(tag.Tag) + ", platforms " + shellQuote(platforms) + "\n";

  // The same checks, with the same texts, that stop a run before it writes or starts anything.
  if (holdsNul(path)) {
    std::string error = "Error generating Dockerfile for " + image.Name + ":" + tag.Tag + ": " +
                        fileErrorText("open", path, EINVAL);
    script += "# A run fails this tag, whose Dockerfile's path holds a NUL byte:\n# " +
              shellQuote(error) + "\nstatus=1\n";
    return;
  }
  std::string write = "printf " + printfQuote(content) + " > " + shellQuote(path);
  std::vector<std::string> arguments = buildArguments(platforms, reference, path);
  bool argumentHoldsNul = false;
  for (const std::string& argument : arguments) argumentHoldsNul |= holdsNul(argument);
  if (argumentHoldsNul) {
    // A run writes the Dockerfile and only then finds it cannot start docker; the path of docker
    // in its message is wherever PATH leads, which a dry run does not look up.
    std::string error = "Error building image " + image.Name + ":" + tag.Tag + " for platforms " +
                        platforms + ": fork/exec <docker on PATH>: " + reasonText(EINVAL);
    script += write +
              "\n# A run cannot start docker for this tag, an argument holds a NUL byte:\n# " +
              shellQuote(error) + "\nstatus=1\n";
    return;
  }

  std::string command;
  for (const std::string& argument : arguments) {
    if (!command.empty()) command += " ";
    command += shellQuote(argument);
  }
  script += write + " &&\n  " + command + " </dev/null &&\n  remove " + shellQuote(path) +
            " || status=1\n";
}

}  // namespace

std::string dryRunScript(const Config& config) {
  std::string script(kPreamble);
  script += "\n# Target " + shellQuote(config.Target) + "\n";
  for (const Image& image : config.Images) {
    const std::string& source = image.From.empty() ? image.Name : image.From;
    script += "\n# Image " + shellQuote(image.Name);
    if (!image.From.empty()) script += ", from " + shellQuote(image.From);
    if (image.Tags.empty()) script += ", no tags";
    script += "\n";
    for (const Tag& tag : image.Tags) appendTag(script, config, image, source, tag);
  }
  script += "\nexit \"$status\"\n";
  return script;
}

}  // namespace republish
