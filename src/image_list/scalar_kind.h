// The kind of a YAML 1.1 plain scalar, read from its text alone. Kinds name values in error texts
// and decide whether an explicitly tagged scalar is what its tag claims; the decoded records keep
// every text as written, so no value is ever converted.
#pragma once

#include <string_view>

namespace republish {

enum class ScalarKind : unsigned char { kNull, kBool, kInt, kFloat, kTimestamp, kStr };

// The kind a plain (unquoted, untagged) scalar with this text has.
ScalarKind resolveScalarKind(std::string_view text);

// True for the texts that make a plain scalar null: "", "~", "null", "Null", "NULL".
bool isNullText(std::string_view text);

// The kind's name as error texts show it: "!!null", "!!bool", "!!int", "!!float",
// "!!timestamp" or "!!str".
std::string_view scalarKindName(ScalarKind kind);

}  // namespace republish
