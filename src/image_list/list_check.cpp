#include "image_list/list_check.h"

#include <algorithm>
#include <array>
#include <span>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "image_list/edit_distance.h"
#include "image_list/image_reference.h"
#include "image_list/mapping_walk.h"
#include "image_list/platform_names.h"
#include "image_list/quoted_text.h"
#include "image_list/scalar_text.h"
#include "platform/ascii.h"
#include "platform/manifest_digest.h"

namespace republish {
namespace {

constexpr NodeIndex kNoNode = YamlDocument::kNoNode;

// Keys that start so are the author's own, and the check passes them by as the decoding does: a
// place to anchor a shared value ("x-platforms: &all [...]"), as Compose files have it.
constexpr std::string_view kExtensionKeyPrefix = "x-";

constexpr size_t kMostFields = 3;

class Checker;

// A check of one key's value, made once the record's entries are known. `value` is the node as
// written, perhaps an alias.
using ValueRule = void (Checker::*)(NodeIndex value);

struct FieldRule {
  std::string_view key;
  bool required;  // a record without it is a problem
  ValueRule check;
};

struct RecordRule {
  std::string_view where;             // how problems place the record: "in image"
  std::span<const FieldRule> fields;  // at most kMostFields
};

// os/arch or os/arch/variant, each part of lowercase letters, digits, '.', '_' and '-', as in
// "linux/arm/v7".
std::optional<std::string> platformProblem(std::string_view platform) {
  for (char c : platform) {
    if (c >= 'A' && c <= 'Z') return "uppercase letter " + quotedText(std::string_view(&c, 1));
    bool allowed =
        (c >= 'a' && c <= 'z') || isAsciiDigit(c) || c == '.' || c == '_' || c == '-' || c == '/';
    if (!allowed) return "character " + quotedText(std::string_view(&c, 1)) + " is not allowed";
  }
  size_t parts = 1 + static_cast<size_t>(std::count(platform.begin(), platform.end(), '/'));
  bool emptyPart = platform.front() == '/' || platform.back() == '/' ||
                   platform.find("//") != std::string_view::npos;
  if (parts < 2 || parts > 3 || emptyPart) return "not os/arch or os/arch/variant";
  return {};
}

std::string invalid(std::string_view field, std::string_view text, const std::string& reason) {
  return "invalid " + std::string(field) + " " + quotedText(text) + ": " + reason;
}

class Checker {
 public:
  Checker(const YamlDocument& document, MissingDockerfileDirectory missingDirectory)
      : doc_(document), missingDirectory_(missingDirectory), walk_(document) {}

  std::vector<ListProblem> run();

  void checkTarget(NodeIndex value);
  void checkImages(NodeIndex value);
  void checkName(NodeIndex value);
  void checkFrom(NodeIndex value);
  void checkTags(NodeIndex value);
  void checkTag(NodeIndex value);
  void checkPlatforms(NodeIndex value);
  void checkDigest(NodeIndex value);

 private:
  using FieldValues = std::array<NodeIndex, kMostFields>;

  // Finds the values of a record's fields as the decoding's walk gives them, the later of two
  // winning, and reports keys the record does not have and keys given twice in one mapping.
  struct FieldFinder {
    Checker& checker;
    const RecordRule& rule;
    FieldValues values;
    bool entry(NodeIndex key, NodeIndex value) {
      checker.applyEntry(key, value, rule, values);
      return true;
    }
    bool enterMerged(NodeIndex) {
      checker.firstKeys_.push_back(noFields());
      return true;
    }
    void leaveMerged(NodeIndex) { checker.firstKeys_.pop_back(); }
  };

  static FieldValues noFields() {
    FieldValues none;
    none.fill(kNoNode);
    return none;
  }

  // The image whose fields are being checked: its entry in the list and its name, if it has one.
  struct ImageState {
    NodeIndex entry = kNoNode;
    std::string name;
  };

  // Where a published reference stood, from the tag's text out to its image's entry: a
  // reference listed twice is shown at the first of these that is not shared with the first
  // listing (the two may be one node reached through two aliases).
  using Listing = std::array<NodeIndex, 4>;

  void report(NodeIndex at, std::string text) { report(doc_.position(at), std::move(text)); }
  void report(YamlPosition at, std::string text) {
    std::string key = std::to_string(at.line) + ":" + std::to_string(at.column) + ":" + text;
    if (reported_.insert(std::move(key)).second) problems_.push_back({at, std::move(text)});
  }

  NodeIndex resolved(NodeIndex index) const {
    const YamlNode& n = doc_.node(index);
    return n.kind == NodeKind::kAlias ? n.a : index;
  }

  // The text a run decodes from the value at `index`, empty for null. The document decoded, so
  // every value read as a text is a scalar or an alias of one.
  std::string textOf(NodeIndex index) const {
    index = resolved(index);
    if (doc_.node(index).kind != NodeKind::kScalar) return {};
    return scalarText(doc_, index);
  }

  // Whether the value at `index` is of the kind its field takes; the decoding refused one that is
  // not, with a type error of its own, and the check says nothing more of it.
  bool isText(NodeIndex index) const {
    return doc_.node(resolved(index)).kind == NodeKind::kScalar;
  }
  bool isListOrNull(NodeIndex index) const {
    return doc_.node(resolved(index)).kind == NodeKind::kSequence || isNull(index);
  }
  bool isRecordOrNull(NodeIndex index) const {
    return doc_.node(resolved(index)).kind == NodeKind::kMapping || isNull(index);
  }

  // True for a null scalar, or an alias of one.
  bool isNull(NodeIndex index) const {
    index = resolved(index);
    if (doc_.node(index).kind != NodeKind::kScalar) return false;
    std::string bytes;
    Result<ScalarMeaning> meaning = scalarMeaning(doc_, index, bytes);
    return meaning && meaning.value() == ScalarMeaning::kNull;
  }

  // False, and the problem reported, when `text` is empty.
  bool filled(NodeIndex value, const std::string& text, std::string_view field) {
    if (!text.empty()) return true;
    report(resolved(value), "empty '" + std::string(field) + "'");
    return false;
  }

  std::string missing(const FieldRule& field, const RecordRule& record) const {
    return "missing '" + std::string(field.key) + "' " + std::string(record.where);
  }

  // `key` is nullopt for a null key, shown as the "~" it may have been written as.
  std::string unknownKey(const std::optional<std::string>& key, const RecordRule& record) const {
    std::string text = "unknown key " + (key ? quotedText(*key) : std::string("~")) + " " +
                       std::string(record.where);
    if (!key) return text;
    TypoSuggestion suggestion(*key);
    for (const FieldRule& field : record.fields) suggestion.consider(field.key);
    if (std::optional<std::string> meant = suggestion.only())
      text += "; did you mean '" + *meant + "'?";
    return text;
  }

  std::string firstAt(NodeIndex first) const {
    return "; first at line " + std::to_string(doc_.node(first).line);
  }

  void checkRecord(NodeIndex entry, const RecordRule& record);
  FieldValues fieldsOf(NodeIndex record, const RecordRule& rule);
  void applyEntry(NodeIndex key, NodeIndex value, const RecordRule& rule, FieldValues& values);

  const YamlDocument& doc_;
  MissingDockerfileDirectory missingDirectory_;
  std::vector<ListProblem> problems_;
  std::unordered_set<std::string> reported_;  // "line:column:text" of each problem
  MappingWalk walk_;
  // For each mapping being walked, where each field's key first stood in it.
  std::vector<FieldValues> firstKeys_;
  ImageState image_;
  NodeIndex tagEntry_ = kNoNode;
  std::unordered_map<std::string, Listing> published_;  // "<name>:<tag>" to its first listing
};

// The rule table. An image's name comes first: its tags' rules need it.
constexpr FieldRule kListFields[] = {
    {"target", true, &Checker::checkTarget},
    {"images", false, &Checker::checkImages},
};
constexpr FieldRule kImageFields[] = {
    {"name", true, &Checker::checkName},
    {"from", false, &Checker::checkFrom},
    {"tags", false, &Checker::checkTags},
};
constexpr FieldRule kTagFields[] = {
    {"tag", true, &Checker::checkTag},
    {"platforms", true, &Checker::checkPlatforms},
    {"digest", false, &Checker::checkDigest},
};
constexpr RecordRule kListRecord{"at top level", kListFields};
constexpr RecordRule kImageRecord{"in image", kImageFields};
constexpr RecordRule kTagRecord{"in tag", kTagFields};

std::vector<ListProblem> Checker::run() {
  if (doc_.hasRoot()) {
    checkRecord(doc_.root(), kListRecord);
  } else {
    report(YamlPosition{1, 1}, missing(kListFields[0], kListRecord));
  }
  std::stable_sort(problems_.begin(), problems_.end(), [](const auto& a, const auto& b) {
    return std::tie(a.at.line, a.at.column) < std::tie(b.at.line, b.at.column);
  });
  return std::move(problems_);
}

void Checker::checkRecord(NodeIndex entry, const RecordRule& record) {
  if (!isRecordOrNull(entry)) return;
  NodeIndex node = resolved(entry);
  FieldValues values = fieldsOf(node, record);
  for (size_t i = 0; i < record.fields.size(); ++i) {
    const FieldRule& field = record.fields[i];
    if (values[i] != kNoNode) {
      (this->*field.check)(values[i]);
    } else if (field.required) {
      report(node, missing(field, record));
    }
  }
}

Checker::FieldValues Checker::fieldsOf(NodeIndex record, const RecordRule& rule) {
  FieldFinder finder{*this, rule, noFields()};
  // A null record (a lone "-") is one with no entries.
  if (doc_.node(record).kind != NodeKind::kMapping) return finder.values;
  firstKeys_.push_back(noFields());
  // The list decoded, so its merges are all mappings.
  walk_.walk(record, finder);
  firstKeys_.pop_back();
  return finder.values;
}

void Checker::applyEntry(NodeIndex key, NodeIndex value, const RecordRule& rule,
                         FieldValues& values) {
  if (!isText(key)) return;
  std::string text = textOf(key);
  if (text.starts_with(kExtensionKeyPrefix)) return;
  for (size_t i = 0; i < rule.fields.size(); ++i) {
    if (text != rule.fields[i].key) continue;
    // Merged values are meant to be overridden; a key twice in one mapping is a slip.
    NodeIndex& firstKey = firstKeys_.back()[i];
    if (firstKey != kNoNode) {
      report(key, "duplicate key " + quotedText(text) + " " + std::string(rule.where) +
                      firstAt(firstKey));
    } else {
      firstKey = key;
    }
    values[i] = value;
    return;
  }
  report(key, unknownKey(isNull(key) ? std::nullopt : std::optional<std::string>(text), rule));
}

void Checker::checkTarget(NodeIndex value) {
  if (!isText(value)) return;
  std::string target = textOf(value);
  if (!filled(value, target, "target")) return;
  if (std::optional<std::string> problem = repositoryPrefixProblem(target)) {
    report(resolved(value), invalid("target", target, *problem));
  }
}

void Checker::checkImages(NodeIndex value) {
  NodeIndex list = resolved(value);
  // Null is a list without images, which is no mistake.
  if (doc_.node(list).kind != NodeKind::kSequence) return;
  for (NodeIndex i = list + 1, end = doc_.node(list).a; i < end; i = doc_.after(i)) {
    image_ = ImageState{i, ""};
    checkRecord(i, kImageRecord);
  }
}

void Checker::checkName(NodeIndex value) {
  if (!isText(value)) return;
  std::string name = textOf(value);
  if (!filled(value, name, "name")) return;
  image_.name = name;
  NodeIndex at = resolved(value);
  if (std::optional<std::string> problem = repositoryPathProblem(name)) {
    report(at, invalid("name", name, *problem));
  }
  if (name.find('/') == std::string::npos) return;
  if (std::optional<std::string> directory = missingDirectory_(name)) {
    report(at, "name " + quotedText(name) + " needs directory " + quotedText(*directory) +
                   ", which does not exist; publish under a plain name with the full source in "
                   "'from'");
  }
}

void Checker::checkFrom(NodeIndex value) {
  // Optional: without it, or empty, the name is the source.
  if (!isText(value)) return;
  std::string from = textOf(value);
  if (from.empty()) return;
  if (std::optional<std::string> problem = repositoryNameProblem(from)) {
    report(resolved(value), invalid("from", from, *problem));
  }
}

void Checker::checkTags(NodeIndex value) {
  NodeIndex list = resolved(value);
  if (doc_.node(list).kind != NodeKind::kSequence) return;
  for (NodeIndex i = list + 1, end = doc_.node(list).a; i < end; i = doc_.after(i)) {
    tagEntry_ = i;
    checkRecord(i, kTagRecord);
  }
}

void Checker::checkTag(NodeIndex value) {
  if (!isText(value)) return;
  std::string tag = textOf(value);
  if (!filled(value, tag, "tag")) return;
  NodeIndex at = resolved(value);
  if (std::optional<std::string> problem = tagProblem(tag)) {
    report(at, invalid("tag", tag, *problem));
  }
  if (image_.name.empty()) return;
  std::string reference = image_.name + ":" + tag;
  Listing listing{at, value, tagEntry_, image_.entry};
  auto [first, added] = published_.try_emplace(reference, listing);
  if (added) return;
  size_t shown = 0;
  while (shown + 1 < listing.size() && listing[shown] == first->second[shown]) ++shown;
  report(listing[shown],
         "duplicate reference " + quotedText(reference) + firstAt(first->second[0]));
}

void Checker::checkPlatforms(NodeIndex value) {
  if (!isListOrNull(value)) return;
  NodeIndex list = resolved(value);
  if (doc_.node(list).kind != NodeKind::kSequence || doc_.node(list).a == list + 1) {
    report(list, "empty 'platforms'");
    return;
  }
  std::unordered_map<std::string, NodeIndex> seen;  // each platform to where it was first
  for (NodeIndex i = list + 1, end = doc_.node(list).a; i < end; i = doc_.after(i)) {
    if (!isText(i)) continue;
    NodeIndex at = resolved(i);
    std::string platform = textOf(i);
    if (platform.empty()) {
      report(at, "empty platform");
      continue;
    }
    std::optional<std::string> problem = platformProblem(platform);
    if (!problem) problem = unknownPlatformNames(platform);
    if (problem) report(at, invalid("platform", platform, *problem));
    auto [first, added] = seen.try_emplace(platform, at);
    if (!added) {
      // One aliased node listed twice is shown at the second alias.
      report(first->second != at ? at : i,
             "duplicate platform " + quotedText(platform) + " in tag" + firstAt(first->second));
    }
  }
}

// Optional, but once written it is what the tag is built from: an empty one is more likely a pin
// the update bot has not filled in yet than one meant to be left out.
void Checker::checkDigest(NodeIndex value) {
  if (!isText(value)) return;
  std::string digest = textOf(value);
  if (!filled(value, digest, "digest")) return;
  if (!isManifestDigest(digest)) {
    report(resolved(value),
           invalid("digest", digest, "not sha256: and 64 lowercase hexadecimal digits"));
  }
}

}  // namespace

std::vector<ListProblem> checkList(const YamlDocument& document,
                                   MissingDockerfileDirectory missingDirectory) {
  return Checker(document, missingDirectory).run();
}

std::string describeProblem(std::string_view path, const ListProblem& problem) {
  if (problem.at.line == 0) return std::string(path) + ": " + problem.text;
  return std::string(path) + ":" + std::to_string(problem.at.line) + ":" +
         std::to_string(problem.at.column) + ": " + problem.text;
}

}  // namespace republish
