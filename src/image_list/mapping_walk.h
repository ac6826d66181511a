// The entries of a mapping in the order a record receives them. A "<<" key merges in the entries
// of the mappings its value names, where it stands: keys after it override them and keys before
// it are overridden by them. Of a sequence of mappings the last is applied first, so that the
// first one listed wins. The decoding fills records by this walk and the check judges them by
// it, so that the check judges the values a run uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image_list/yaml_document.h"

namespace republish {

enum class WalkEnd : uint8_t {
  kDone,      // every entry was visited
  kStopped,   // the visitor stopped the walk
  kBadMerge,  // a "<<" value that is not a mapping, an alias of one, or a sequence of those
};

class MappingWalk {
 public:
  explicit MappingWalk(const YamlDocument& document) : doc_(document) {}

  // Walks the mapping at `mapping`, calling on `visitor`:
  //   bool entry(NodeIndex key, NodeIndex value)   for each entry whose key is not a merge key;
  //   bool enterMerged(NodeIndex merged)           before the entries of each merged mapping,
  //                                                `merged` as written: a mapping or an alias;
  //   void leaveMerged(NodeIndex merged)           after them, once enterMerged agreed.
  // A false answer stops the walk there, with no leaveMerged for the mappings entered. The
  // visitor may walk another mapping from inside entry, as the record in a value is filled, with
  // this same walk.
  // Merges nest without bound, so the mappings being walked are kept here, not on the C++ stack.
  template <typename Visitor>
  WalkEnd walk(NodeIndex mapping, Visitor& visitor);

  // The "<<" value, or element of one, that ended the last walk with kBadMerge.
  NodeIndex badMerge() const { return badMerge_; }

 private:
  // A mapping whose entries are being visited, or the elements of a merge sequence waiting to be
  // merged, last first.
  struct Frame {
    NodeIndex next;    // mapping: next key; sequence: index past the next element to merge
    NodeIndex end;     // mapping: index past its last descendant; sequence: first element
    NodeIndex merged;  // mapping: the node it was merged through, or kNoNode for the one walked
    bool sequence;
  };

  // The mapping `merged` stands for, or kNoNode when it is none.
  NodeIndex mergedMapping(NodeIndex merged) const;
  // Schedules the elements of the merge sequence at `sequence`.
  void pushSequence(NodeIndex sequence);
  template <typename Visitor>
  WalkEnd merge(NodeIndex merged, Visitor& visitor);
  WalkEnd stop(size_t frames, size_t elements, WalkEnd end) {
    frames_.resize(frames);
    mergeElements_.resize(elements);
    return end;
  }

  const YamlDocument& doc_;
  std::vector<Frame> frames_;
  std::vector<NodeIndex> mergeElements_;  // of every sequence being merged, in document order
  NodeIndex badMerge_ = YamlDocument::kNoNode;
};

template <typename Visitor>
WalkEnd MappingWalk::walk(NodeIndex mapping, Visitor& visitor) {
  size_t frames = frames_.size(), elements = mergeElements_.size();
  frames_.push_back(Frame{mapping + 1, doc_.node(mapping).a, YamlDocument::kNoNode, false});
  while (frames_.size() > frames) {
    Frame& frame = frames_.back();
    if (frame.sequence) {
      if (frame.next == frame.end) {
        mergeElements_.resize(frame.end);
        frames_.pop_back();
      } else if (WalkEnd end = merge(mergeElements_[--frame.next], visitor);
                 end != WalkEnd::kDone) {
        return stop(frames, elements, end);
      }
      continue;
    }
    if (frame.next == frame.end) {
      NodeIndex merged = frame.merged;
      frames_.pop_back();
      if (merged != YamlDocument::kNoNode) visitor.leaveMerged(merged);
      continue;
    }
    NodeIndex key = frame.next;
    NodeIndex value = doc_.after(key);
    // `frame` is not looked at after this: the visitor may push frames, which moves them.
    frame.next = doc_.after(value);
    if (!doc_.isMergeKey(key)) {
      if (!visitor.entry(key, value)) return stop(frames, elements, WalkEnd::kStopped);
    } else if (doc_.node(value).kind == NodeKind::kSequence) {
      // The sequence itself is no value of the record: only the mappings in it are merged.
      pushSequence(value);
    } else if (WalkEnd end = merge(value, visitor); end != WalkEnd::kDone) {
      return stop(frames, elements, end);
    }
  }
  return WalkEnd::kDone;
}

template <typename Visitor>
WalkEnd MappingWalk::merge(NodeIndex merged, Visitor& visitor) {
  NodeIndex mapping = mergedMapping(merged);
  if (mapping == YamlDocument::kNoNode) {
    badMerge_ = merged;
    return WalkEnd::kBadMerge;
  }
  if (!visitor.enterMerged(merged)) return WalkEnd::kStopped;
  frames_.push_back(Frame{mapping + 1, doc_.node(mapping).a, merged, false});
  return WalkEnd::kDone;
}

}  // namespace republish
