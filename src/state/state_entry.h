// One line of the state file: what a published reference was last built from and what was pushed
// there. Every field keeps every byte: names, tags and platforms may hold anything the list
// allows, spaces and line feeds included.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace republish {

struct StateEntry {
  std::string reference;     // where the build was pushed: "<target>/<name>:<tag>"
  std::string source;        // the source reference the Dockerfile named, without tag or digest
  std::string platforms;     // the tag's platforms as joined for --platform
  std::string sourceDigest;  // the source's manifest digest the build was pinned to
  std::string pushedDigest;  // the manifest digest the target held after the push

  bool operator==(const StateEntry&) const = default;
};

// The line, without its line feed: the five fields in the order above, separated by one space,
// each with every byte outside [A-Za-z0-9] and "-._~/:@+,=" written as "%" and two uppercase
// hexadecimal digits. The usual references and digests therefore read as they are.
std::string encodeStateEntry(const StateEntry& entry);

// One field as encodeStateEntry writes it: a reference so written is always one line of text.
std::string encodeStateField(std::string_view field);

// The entry of a line written by encodeStateEntry (without its line feed). The error says what is
// wrong: the number of fields, a byte that is never written unescaped, a "%" not followed by two
// hexadecimal digits, or a digest field that holds no manifest digest.
Result<StateEntry> decodeStateEntry(std::string_view line);

}  // namespace republish
