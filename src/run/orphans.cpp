#include "run/orphans.h"

#include <cerrno>
#include <new>
#include <unordered_set>

#include "image_list/image_list_file.h"
#include "platform/reason_text.h"
#include "run/docker_command.h"
#include "run/exit_status.h"
#include "run/tool_output.h"
#include "state/state_file.h"

namespace republish {

namespace {

constexpr std::string_view kNoTagsRefusal =
    "Error listing orphans: images.yaml has no tags; refusing to call every published reference "
    "an orphan\n";

bool hasTags(const Config& list) {
  for (const Image& image : list.Images)
    if (!image.Tags.empty()) return true;
  return false;
}

}  // namespace

std::vector<std::string> orphanedReferences(const Config& list,
                                            const std::vector<StateEntry>& entries) {
  std::unordered_set<std::string> published;
  for (const Image& image : list.Images)
    for (const Tag& tag : image.Tags)
      published.insert(publishedReference(list.Target, image.Name, tag.Tag));
  std::vector<std::string> orphans;
  std::unordered_set<std::string> listed;
  for (const StateEntry& entry : entries) {
    if (published.contains(entry.reference) || !listed.insert(entry.reference).second) continue;
    orphans.push_back(entry.reference);
  }
  return orphans;
}

int listOrphans(const std::string& statePath) {
  try {
    Result<Config> list = loadImageList();
    if (!list) {
      printError(list.error().text + "\n");
      return kExitFailure;
    }
    if (!hasTags(list.value())) {
      printError(kNoTagsRefusal);
      return kExitFailure;
    }
    bool unreadable = false;
    Result<std::vector<StateEntry>> entries =
        readStateEntries(statePath, [&](const std::string& message) {
          unreadable = true;
          printError(message + "\n");
        });
    if (!entries) {
      printError("Error reading state file: " + entries.error().text + "\n");
      return kExitFailure;
    }
    std::string lines;
    for (const std::string& reference : orphanedReferences(list.value(), entries.value()))
      lines.append(encodeStateField(reference)).push_back('\n');
    int printed = printOut(lines);
    return unreadable ? kExitFailure : printed;
  } catch (const std::bad_alloc&) {
    printError(std::string(kProgramName) + ": " + reasonText(ENOMEM) + "\n");
    return kExitFailure;
  }
}

}  // namespace republish
