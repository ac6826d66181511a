#include "run/entry_selection.h"

#include <algorithm>
#include <unordered_map>

#include "image_list/image_list_file.h"

namespace republish {

EntryOperand parseEntryOperand(std::string_view operand) {
  size_t lastSlash = operand.rfind('/');
  size_t colon = operand.find(':', lastSlash == std::string_view::npos ? 0 : lastSlash + 1);
  if (colon == std::string_view::npos) return EntryOperand{std::string(operand), std::nullopt};
  return EntryOperand{std::string(operand.substr(0, colon)),
                      std::string(operand.substr(colon + 1))};
}

EntrySelection selectEntries(Config list, const std::vector<std::string>& operands) {
  EntrySelection selection;
  if (operands.empty()) {
    selection.list = std::move(list);
    return selection;
  }

  std::vector<EntryOperand> parsed;
  parsed.reserve(operands.size());
  // The operands by name, so that a long list is walked once whatever the number of operands.
  std::unordered_map<std::string_view, std::vector<size_t>> byName;
  for (const std::string& operand : operands) parsed.push_back(parseEntryOperand(operand));
  for (size_t i = 0; i < parsed.size(); ++i) byName[parsed[i].name].push_back(i);

  std::vector<bool> matched(parsed.size(), false);
  for (Image& image : list.Images) {
    auto named = byName.find(image.Name);
    if (named == byName.end()) {
      image.Tags.clear();
      continue;
    }
    std::erase_if(image.Tags, [&](const Tag& tag) {
      bool selected = false;
      for (size_t i : named->second) {
        if (parsed[i].tag && *parsed[i].tag != tag.Tag) continue;
        matched[i] = true;
        selected = true;
      }
      return !selected;
    });
  }
  std::erase_if(list.Images, [](const Image& image) { return image.Tags.empty(); });

  for (size_t i = 0; i < operands.size(); ++i) {
    if (matched[i]) continue;
    selection.errors.push_back("Error selecting images: no entry of " +
                               std::string(kImageListPath) + " matches '" + operands[i] + "'");
  }
  selection.list = std::move(list);
  return selection;
}

}  // namespace republish
