#include "run/entry_selection.h"

#include <algorithm>
#include <unordered_map>

#include "image_list/edit_distance.h"
#include "image_list/image_list_file.h"
#include "image_list/quoted_text.h"

namespace republish {

EntryOperand parseEntryOperand(std::string_view operand) {
  size_t lastSlash = operand.rfind('/');
  size_t colon = operand.find(':', lastSlash == std::string_view::npos ? 0 : lastSlash + 1);
  if (colon == std::string_view::npos) return EntryOperand{std::string(operand), std::nullopt};
  return EntryOperand{std::string(operand.substr(0, colon)),
                      std::string(operand.substr(colon + 1))};
}

namespace {

// The one name or name:tag of `list` that `operand` is a typo of, if there is one. Only what
// selects an entry is offered: the name of an image without tags would miss again.
std::optional<std::string> nearestEntry(const Config& list, const std::string& operand) {
  TypoSuggestion suggestion(operand);
  std::string reference;
  for (const Image& image : list.Images) {
    if (image.Tags.empty()) continue;
    suggestion.consider(image.Name);
    for (const Tag& tag : image.Tags) {
      reference.assign(image.Name).append(":").append(tag.Tag);
      suggestion.consider(reference);
    }
  }
  return suggestion.only();
}

}  // namespace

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

  auto selects = [&parsed](size_t operand, const Tag& tag) {
    return !parsed[operand].tag || *parsed[operand].tag == tag.Tag;
  };
  std::vector<bool> matched(parsed.size(), false);
  for (const Image& image : list.Images) {
    auto named = byName.find(image.Name);
    if (named == byName.end()) continue;
    for (const Tag& tag : image.Tags) {
      for (size_t i : named->second) matched[i] = matched[i] || selects(i, tag);
    }
  }

  // Only an operand that selects nothing is weighed against the list, before it is narrowed.
  for (size_t i = 0; i < operands.size(); ++i) {
    if (matched[i]) continue;
    std::string error = "Error selecting images: no entry of " + std::string(kImageListPath) +
                        " matches " + quotedText(operands[i]);
    if (std::optional<std::string> meant = nearestEntry(list, operands[i])) {
      error += "; did you mean " + quotedText(*meant) + "?";
    }
    selection.errors.push_back(std::move(error));
  }

  for (Image& image : list.Images) {
    auto named = byName.find(image.Name);
    if (named == byName.end()) {
      image.Tags.clear();
      continue;
    }
    std::erase_if(image.Tags, [&](const Tag& tag) {
      return std::none_of(named->second.begin(), named->second.end(),
                          [&](size_t i) { return selects(i, tag); });
    });
  }
  std::erase_if(list.Images, [](const Image& image) { return image.Tags.empty(); });

  selection.list = std::move(list);
  return selection;
}

}  // namespace republish
