#include "image_list/config_decoder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "image_list/aliasing_counter.h"
#include "image_list/decode_errors.h"
#include "image_list/mapping_walk.h"
#include "image_list/scalar_kind.h"
#include "image_list/scalar_text.h"

namespace republish {
namespace {

enum class Outcome : uint8_t {
  kDecoded,  // the value was stored
  kRefused,  // a type error was recorded and the value left out
  kFatal,    // decoding stops; fatal_ says why
};

class Decoder {
 public:
  Decoder(YamlDocument& document, size_t inputSize, DecodeProblems& placed)
      : doc_(document), counter_(inputSize), walk_(document), placed_(placed) {}

  Status decode(Config& config) {
    if (!doc_.hasRoot()) return {};
    counter_.count(false, 0);  // the document itself
    if (decodeRecord(doc_.root(), config, kExpectedConfig) == Outcome::kFatal) {
      return Error{std::move(fatal_)};
    }
    if (!typeErrors_.empty()) return Error{std::string(kUnmarshalErrorsHeading) + typeErrors_};
    return {};
  }

 private:
  // Fills `out` from the entries of a mapping, as the walk gives them.
  template <typename Record>
  struct Filler {
    Decoder& decoder;
    Record& out;
    bool entry(NodeIndex key, NodeIndex value) { return decoder.applyEntry(key, value, out); }
    bool enterMerged(NodeIndex merged) { return decoder.enterMerged(merged); }
    void leaveMerged(NodeIndex merged) { decoder.leaveMerged(merged); }
  };

  // Stops the decoding with `text`, found at the node `at`.
  Outcome fail(NodeIndex at, std::string text) {
    placed_.stop = ListProblem{doc_.position(at), std::string(withoutYamlPlace(text))};
    fatal_ = std::move(text);
    return Outcome::kFatal;
  }
  // The same, for the steps that answer whether the decoding may go on: always false.
  bool stopAt(NodeIndex at, std::string text) {
    fail(at, std::move(text));
    return false;
  }

  // Counts a node as decoded; false once the document's aliasing is out of proportion.
  bool enter(NodeIndex index) {
    size_t bytes = 0;
    if (aliasDepth_ > 0) {
      // What a type error or a copy of this node costs: its text and its tag's name.
      const YamlNode& n = doc_.node(index);
      if (n.kind == NodeKind::kScalar) bytes += n.b;
      if (n.flags & kTaggedFlag) bytes += doc_.tag(index).name.size();
    }
    if (counter_.count(aliasDepth_ > 0, bytes)) return true;
    return stopAt(index, std::string(kExcessiveAliasingError));
  }

  // Marks `alias` as being expanded until endAlias; false, and decoding stopped, when it is
  // already: the alias is met again while its own target is being decoded.
  bool beginAlias(NodeIndex alias) {
    YamlNode& n = doc_.node(alias);
    if (n.flags & kExpandingFlag) return stopAt(alias, recursiveAliasError(doc_.aliasName(alias)));
    n.flags |= kExpandingFlag;
    ++aliasDepth_;
    return true;
  }

  void endAlias(NodeIndex alias) {
    --aliasDepth_;
    doc_.node(alias).flags &= static_cast<uint8_t>(~kExpandingFlag);
  }

  // Decodes the target of `alias` with `decodeTarget`.
  template <typename DecodeTarget>
  Outcome throughAlias(NodeIndex alias, DecodeTarget decodeTarget) {
    if (!beginAlias(alias)) return Outcome::kFatal;
    Outcome outcome = decodeTarget(doc_.node(alias).a);
    endAlias(alias);
    return outcome;
  }

  // How the scalar at `index` decodes; a "!!binary" scalar's bytes are left in binary_.
  Outcome resolveScalar(NodeIndex index, ScalarMeaning& meaning) {
    Result<ScalarMeaning> resolved = scalarMeaning(doc_, index, binary_);
    if (!resolved) return fail(index, resolved.error().text);
    meaning = resolved.value();
    return Outcome::kDecoded;
  }

  // Records that the value at `index` cannot be decoded into `expected`.
  Outcome refuse(NodeIndex index, const ExpectedValue& expected) {
    const YamlNode& n = doc_.node(index);
    std::string_view kind;
    if (n.flags & kTaggedFlag) {
      kind = doc_.tag(index).name;
    } else if (n.kind == NodeKind::kSequence) {
      kind = "!!seq";
    } else if (n.kind == NodeKind::kMapping) {
      kind = "!!map";
    } else if (n.flags & kPlainFlag) {
      kind = scalarKindName(resolveScalarKind(doc_.text(index)));
    } else {
      kind = "!!str";
    }
    typeErrors_ += typeErrorEntry(n.line, kind, doc_.text(index), expected.runWords);
    placed_.typeErrors.push_back(
        ListProblem{doc_.position(index), std::string(expected.checkWords)});
    return Outcome::kRefused;
  }

  size_t countChildren(NodeIndex collection) const {
    size_t count = 0;
    for (NodeIndex i = collection + 1, end = doc_.node(collection).a; i < end; i = doc_.after(i)) {
      ++count;
    }
    return count;
  }

  Outcome decodeText(NodeIndex index, std::string& out, const ExpectedValue& expected) {
    if (!enter(index)) return Outcome::kFatal;
    switch (doc_.node(index).kind) {
      case NodeKind::kAlias:
        return throughAlias(index,
                            [&](NodeIndex target) { return decodeText(target, out, expected); });
      case NodeKind::kScalar: {
        ScalarMeaning meaning;
        if (resolveScalar(index, meaning) == Outcome::kFatal) return Outcome::kFatal;
        if (meaning == ScalarMeaning::kNull) {
          out.clear();
        } else if (meaning == ScalarMeaning::kBinary) {
          out.swap(binary_);
        } else if (std::string_view text = doc_.text(index); text.size() > out.capacity()) {
          // Growing by assign would round the capacity up to twice the old one, so a 16 to
          // 30 byte name would take a 31-byte block; a list holds one or two such texts per
          // image.
          out = std::string(text);
        } else {
          out.assign(text);
        }
        return Outcome::kDecoded;
      }
      default:
        return refuse(index, expected);
    }
  }

  Outcome decodeTextList(NodeIndex index, std::vector<std::string>& out,
                         const ExpectedValue& expected, const ExpectedValue& expectedElement) {
    if (!enter(index)) return Outcome::kFatal;
    switch (doc_.node(index).kind) {
      case NodeKind::kAlias:
        return throughAlias(index, [&](NodeIndex target) {
          return decodeTextList(target, out, expected, expectedElement);
        });
      case NodeKind::kScalar:
        return decodeNonListScalar(index, out, expected);
      case NodeKind::kMapping:
        return refuse(index, expected);
      case NodeKind::kSequence:
        break;
    }
    out.clear();
    out.reserve(countChildren(index));
    for (NodeIndex i = index + 1, end = doc_.node(index).a; i < end; i = doc_.after(i)) {
      Outcome outcome = decodeText(i, out.emplace_back(), expectedElement);
      if (outcome == Outcome::kFatal) return outcome;
      if (outcome == Outcome::kRefused) out.pop_back();
    }
    return Outcome::kDecoded;
  }

  // A scalar where a list is expected: null empties the list, anything else is a type error.
  template <typename List>
  Outcome decodeNonListScalar(NodeIndex index, List& out, const ExpectedValue& expected) {
    ScalarMeaning meaning;
    if (resolveScalar(index, meaning) == Outcome::kFatal) return Outcome::kFatal;
    if (meaning != ScalarMeaning::kNull) return refuse(index, expected);
    out.clear();
    return Outcome::kDecoded;
  }

  template <typename Record>
  Outcome decodeRecordList(NodeIndex index, std::vector<Record>& out, const ExpectedValue& expected,
                           const ExpectedValue& expectedElement) {
    if (!enter(index)) return Outcome::kFatal;
    switch (doc_.node(index).kind) {
      case NodeKind::kAlias:
        return throughAlias(index, [&](NodeIndex target) {
          return decodeRecordList(target, out, expected, expectedElement);
        });
      case NodeKind::kScalar:
        return decodeNonListScalar(index, out, expected);
      case NodeKind::kMapping:
        return refuse(index, expected);
      case NodeKind::kSequence:
        break;
    }
    out.clear();
    out.reserve(countChildren(index));
    for (NodeIndex i = index + 1, end = doc_.node(index).a; i < end; i = doc_.after(i)) {
      Outcome outcome = decodeRecord(i, out.emplace_back(), expectedElement);
      if (outcome == Outcome::kFatal) return outcome;
      if (outcome == Outcome::kRefused) out.pop_back();
    }
    return Outcome::kDecoded;
  }

  template <typename Record>
  Outcome decodeRecord(NodeIndex index, Record& out, const ExpectedValue& expected) {
    if (!enter(index)) return Outcome::kFatal;
    switch (doc_.node(index).kind) {
      case NodeKind::kAlias:
        return throughAlias(index,
                            [&](NodeIndex target) { return decodeRecord(target, out, expected); });
      case NodeKind::kScalar: {
        ScalarMeaning meaning;
        if (resolveScalar(index, meaning) == Outcome::kFatal) return Outcome::kFatal;
        if (meaning != ScalarMeaning::kNull) return refuse(index, expected);
        out = Record{};
        return Outcome::kDecoded;
      }
      case NodeKind::kSequence:
        return refuse(index, expected);
      case NodeKind::kMapping:
        break;
    }
    return applyMapping(index, out) ? Outcome::kDecoded : Outcome::kFatal;
  }

  // `key` views key_, which the records nested in the value reuse: it is compared before the
  // value is decoded and not looked at after.
  Outcome decodeField(Config& config, std::string_view key, NodeIndex value) {
    if (key == "target") return decodeText(value, config.Target, kExpectedTarget);
    if (key == "images") {
      return decodeRecordList(value, config.Images, kExpectedImages, kExpectedImage);
    }
    return Outcome::kDecoded;
  }
  Outcome decodeField(Image& image, std::string_view key, NodeIndex value) {
    if (key == "name") return decodeText(value, image.Name, kExpectedName);
    if (key == "from") return decodeText(value, image.From, kExpectedFrom);
    if (key == "tags") return decodeRecordList(value, image.Tags, kExpectedTags, kExpectedTag);
    return Outcome::kDecoded;
  }
  Outcome decodeField(Tag& tag, std::string_view key, NodeIndex value) {
    if (key == "tag") return decodeText(value, tag.Tag, kExpectedTagText);
    if (key == "platforms") {
      return decodeTextList(value, tag.Platforms, kExpectedPlatforms, kExpectedPlatform);
    }
    if (key == "digest") return decodeText(value, tag.Digest, kExpectedDigest);
    return Outcome::kDecoded;
  }

  // Applies the entries of `mapping` to `out` in order, merges included.
  template <typename Record>
  bool applyMapping(NodeIndex mapping, Record& out) {
    Filler<Record> filler{*this, out};
    switch (walk_.walk(mapping, filler)) {
      case WalkEnd::kDone:
        return true;
      case WalkEnd::kBadMerge:
        return stopAt(walk_.badMerge(), std::string(kMergeValueError));
      case WalkEnd::kStopped:
        break;
    }
    return false;
  }

  template <typename Record>
  bool applyEntry(NodeIndex key, NodeIndex value, Record& out) {
    Outcome outcome = decodeText(key, key_, kExpectedKey);
    if (outcome == Outcome::kFatal) return false;
    if (outcome == Outcome::kRefused) return true;
    return decodeField(out, key_, value) != Outcome::kFatal;
  }

  // Counts a merged mapping as decoded; one reached through an alias counts as the alias and
  // its target, and is being expanded until leaveMerged.
  bool enterMerged(NodeIndex merged) {
    if (!enter(merged)) return false;
    if (doc_.node(merged).kind != NodeKind::kAlias) return true;
    return beginAlias(merged) && enter(doc_.node(merged).a);
  }

  void leaveMerged(NodeIndex merged) {
    if (doc_.node(merged).kind == NodeKind::kAlias) endAlias(merged);
  }

  YamlDocument& doc_;
  AliasingCounter counter_;
  uint32_t aliasDepth_ = 0;  // aliases being expanded
  MappingWalk walk_;
  std::string key_;
  std::string binary_;
  std::string typeErrors_;
  std::string fatal_;
  DecodeProblems& placed_;
};

}  // namespace

Status decodeConfig(YamlDocument& document, size_t inputSize, Config& config) {
  DecodeProblems placed;
  return decodeConfig(document, inputSize, config, placed);
}

Status decodeConfig(YamlDocument& document, size_t inputSize, Config& config,
                    DecodeProblems& placed) {
  return Decoder(document, inputSize, placed).decode(config);
}

}  // namespace republish
