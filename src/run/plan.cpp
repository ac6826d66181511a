#include "run/plan.h"

#include <cstddef>
#include <map>
#include <optional>
#include <utility>
#include <variant>

#include "run/docker_command.h"
#include "run/tag_build.h"
#include "run/tag_steps.h"
#include "state/digest_answer.h"

namespace republish {

namespace {

// The plan under way: the tags looking up, each with its steps, and what is known of each tag.
class Planner {
 public:
  Planner(const Config& config, const StateEntries& recorded, BuildClients& clients, Clock& clock)
      : config_(config), recorded_(recorded), clients_(clients), clock_(clock) {
    size_t count = 0;
    for (const Image& image : config.Images) count += image.Tags.size();
    plan_.tags.resize(count);
    plan_.dockerfileContents.resize(count);
  }

  Plan run(size_t jobs) {
    size_t number = 0;
    for (const Image& image : config_.Images) {
      for (const Tag& tag : image.Tags) {
        while (active_.size() >= jobs) waitForAnswer();
        start(number++, image, tag);
      }
    }
    while (!active_.empty()) waitForAnswer();
    return std::move(plan_);
  }

 private:
  // A tag is described when it starts, as in a run, so that memory follows the tags looking up.
  void start(size_t number, const Image& image, const Tag& tag) {
    TagBuild build = describeTag(config_, image, tag);
    // A run fails a tag pinned to no digest before anything else, so it looks nothing up: the
    // script says why, and the tag counts as one to build.
    if (build.pinRefusal()) return;
    std::optional<StateEntry> entry;
    if (auto found = recorded_.find(build.reference); found != recorded_.end())
      entry = found->second;
    auto placed =
        active_.insert_or_assign(number, TagSteps::skipUnchanged(std::move(build), entry)).first;
    carryOut(number, placed->second.first());
  }

  void waitForAnswer() {
    // A lookup runs for every tag in active_, so that one of them always ends.
    std::optional<BuildClients::Ended> ended = clients_.waitForNext(std::nullopt);
    if (!ended) return;
    // Answers other than a digest are unknown, as in a run.
    carryOut(ended->tag,
             active_.at(ended->tag).afterLookup(digestAnswer(ended->status, ended->output)));
  }

  // Starts the lookup asked for, or settles the tag with the first step that is no lookup.
  void carryOut(size_t number, NextStep step) {
    TagSteps& steps = active_.at(number);
    while (const LookUp* lookUp = std::get_if<LookUp>(&step)) {
      if (clients_.startLookup(digestLookupArguments(lookUp->reference), number, clock_.read()))
        return;
      step = steps.afterLookup(std::nullopt);
    }
    PlannedTag& planned = plan_.tags[number];
    if (Build* build = std::get_if<Build>(&step)) {
      planned.reason = std::move(build->reason);
      planned.sourceDigest = steps.sourceDigest();
      plan_.dockerfileContents[number] = std::move(build->dockerfileContent);
    } else if (Skip* skip = std::get_if<Skip>(&step)) {
      planned.upToDate = true;
      planned.sourceDigest = std::move(skip->sourceDigest);
      planned.pushedDigest = std::move(skip->pushedDigest);
    }
    // Done comes only after a build, which a plan never starts.
    active_.erase(number);
  }

  const Config& config_;
  const StateEntries& recorded_;
  BuildClients& clients_;
  Clock& clock_;
  std::map<size_t, TagSteps> active_;  // the tags looking up: at most one per job
  Plan plan_;
};

}  // namespace

Plan planTags(const Config& config, const StateEntries& recorded, int jobs, BuildClients& clients,
              Clock& clock) {
  return Planner(config, recorded, clients, clock).run(jobs < 1 ? 1 : static_cast<size_t>(jobs));
}

}  // namespace republish
