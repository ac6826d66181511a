#include "image_list/yaml_composer.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "image_list/decode_errors.h"
#include "image_list/written_tags.h"
#include "image_list/yaml_parser.h"

namespace republish {
namespace {

// libyaml's scanner looks at every open flow collection for each token it reads, so the time a
// document takes grows with its length times its flow nesting: 100 000 nested brackets (200 KB)
// take most of a minute. Image lists nest a handful of levels; this bound keeps the worst case
// within a few times the usual speed.
constexpr size_t kMaxFlowDepth = 100;

std::string_view bytesOf(const yaml_char_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

std::string_view textOf(const yaml_char_t* text) {
  return text == nullptr ? std::string_view()
                         : std::string_view(reinterpret_cast<const char*>(text));
}

class Composer {
 public:
  Composer(std::string_view input, YamlDocument& document, ListProblem& placed)
      : input_(input), parser_(input), document_(document), writtenTags_(input), placed_(placed) {}

  Status run() {
    // Indices, lengths, lines and columns are 32-bit; this also keeps every line and column in
    // range.
    if (input_.size() >= UINT32_MAX) return tooLarge();
    document_.reserveFor(input_.size());
    YamlEvent event;
    for (;;) {
      if (!parser_.next(event)) {
        placed_ = parser_.placedError();
        return Error{parser_.errorText()};
      }
      bool done = false;
      if (Status status = handle(event, done); !status) return status;
      if (done) return {};
    }
  }

 private:
  Status handle(const YamlEvent& event, bool& done) {
    const yaml_event_t& e = event.get();
    YamlPosition at{static_cast<uint32_t>(event.line()), static_cast<uint32_t>(event.column())};
    NodeIndex index = 0;
    switch (e.type) {
      case YAML_STREAM_END_EVENT:
      case YAML_DOCUMENT_END_EVENT:
        // Only the first document counts: whatever follows it is never parsed.
        done = true;
        return {};
      case YAML_DOCUMENT_START_EVENT: {
        // libyaml also takes %YAML 1.2, whose rules differ from the 1.1 ones decoded here.
        const yaml_version_directive_t* version = e.data.document_start.version_directive;
        if (version != nullptr && (version->major != 1 || version->minor != 1)) {
          return fail(
              at, "yaml: line " + std::to_string(at.line) + ": found incompatible YAML document");
        }
        writtenTags_.declare(e.data.document_start.tag_directives.start,
                             e.data.document_start.tag_directives.end);
        return {};
      }
      case YAML_SCALAR_EVENT:
        if (!document_.addScalar(at, bytesOf(e.data.scalar.value, e.data.scalar.length),
                                 e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE, index)) {
          return tooLarge();
        }
        finishNode(e.data.scalar.anchor, e.data.scalar.tag, e.start_mark, index);
        return {};
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        bool sequence = e.type == YAML_SEQUENCE_START_EVENT;
        bool flow = sequence ? e.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE
                             : e.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE;
        // Everything inside a flow collection is flow too.
        if (flow && flowStart_ == kNoFlow) flowStart_ = open_.size();
        if (flowStart_ != kNoFlow && open_.size() - flowStart_ >= kMaxFlowDepth) {
          return fail(at, "yaml: line " + std::to_string(at.line) +
                              ": flow collections nested more than " +
                              std::to_string(kMaxFlowDepth) + " levels deep");
        }
        if (!document_.addCollection(sequence ? NodeKind::kSequence : NodeKind::kMapping, at,
                                     index)) {
          return tooLarge();
        }
        // The anchor is known before the collection's contents, so an alias inside may name
        // the collection itself; decoding such an alias fails as a value containing itself.
        finishNode(sequence ? e.data.sequence_start.anchor : e.data.mapping_start.anchor,
                   sequence ? e.data.sequence_start.tag : e.data.mapping_start.tag, e.start_mark,
                   index);
        open_.push_back(index);
        return {};
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        document_.closeCollection(open_.back());
        open_.pop_back();
        if (open_.size() == flowStart_) flowStart_ = kNoFlow;
        return {};
      case YAML_ALIAS_EVENT: {
        std::string_view name = textOf(e.data.alias.anchor);
        auto target = anchors_.find(std::string(name));
        if (target == anchors_.end()) {
          return fail(at, "yaml: unknown anchor '" + std::string(name) + "' referenced");
        }
        if (!document_.addAlias(at, target->second, name, index)) return tooLarge();
        return {};
      }
      default:
        return {};
    }
  }

  // Fails with `text`, placed at `at` for --check.
  Error fail(YamlPosition at, std::string text) {
    placed_ = ListProblem{at, std::string(withoutYamlPlace(text))};
    return Error{std::move(text)};
  }

  Error tooLarge() { return fail(YamlPosition{0, 0}, std::string(kDocumentTooLargeError)); }

  // `start` is where the node's properties (anchor and tag) begin.
  void finishNode(const yaml_char_t* anchor, const yaml_char_t* tag, const yaml_mark_t& start,
                  NodeIndex index) {
    // A later anchor of the same name replaces the earlier one for the aliases after it.
    if (anchor != nullptr) anchors_.insert_or_assign(std::string(textOf(anchor)), index);
    if (tag != nullptr) {
      // Only a tag outside the standard space is shown as written, so only it is read back.
      std::string_view fullTag = textOf(tag);
      document_.tagLastNode(fullTag, YamlDocument::isStandardTag(fullTag)
                                         ? std::string_view()
                                         : writtenTags_.spell(start.index, fullTag));
    }
  }

  std::string_view input_;
  YamlParser parser_;
  YamlDocument& document_;
  WrittenTags writtenTags_;
  ListProblem& placed_;
  static constexpr size_t kNoFlow = SIZE_MAX;

  std::vector<NodeIndex> open_;  // the collections not closed yet, outermost first
  size_t flowStart_ = kNoFlow;   // how many of them are block collections, once one is flow
  std::unordered_map<std::string, NodeIndex> anchors_;
};

}  // namespace

Status composeFirstDocument(std::string_view input, YamlDocument& document) {
  ListProblem placed{};
  return composeFirstDocument(input, document, placed);
}

Status composeFirstDocument(std::string_view input, YamlDocument& document, ListProblem& placed) {
  return Composer(input, document, placed).run();
}

}  // namespace republish
