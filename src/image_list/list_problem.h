// A problem of the list as --check reports it: where it stands and what it is.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "image_list/yaml_document.h"

namespace republish {

struct ListProblem {
  // Of the offending key or value, of the record that lacks a key, or where the reader found a
  // syntax problem; line 0 when no place is known.
  YamlPosition at;
  std::string text;  // "unknown key 'form' in image; did you mean 'from'?"
};

// A decoding's problems, placed as --check shows them.
struct DecodeProblems {
  // The problem that ended the decoding, if one did: a syntax problem, or one that leaves
  // nothing after it to be judged (a recursive alias, a bad merge, a tag that does not fit).
  std::optional<ListProblem> stop;
  // Each value of the wrong kind, in the order the decoding met them (a value that aliases
  // reach twice is met twice). The decoding left each out and went on.
  std::vector<ListProblem> typeErrors;
};

}  // namespace republish
