// What a directory holds, all the way down: for tests that check a run left nothing behind, or
// wrote exactly where it should.
#pragma once

#include <map>
#include <set>
#include <string>

namespace republish::test_support {

// Every entry below `root` by its path relative to `root`, a directory's with a trailing "/",
// leaving out the subtrees at the relative paths in `skipped` (written without the "/"). A
// regular file maps to its content, anything else to "". A symbolic link is an entry of its own
// and never followed, so that a link to a device or out of the tree is safe to list.
std::map<std::string, std::string> directoryTree(const std::string& root,
                                                 const std::set<std::string>& skipped = {});

// The entries of directoryTree without their contents.
std::set<std::string> treeEntries(const std::string& root,
                                  const std::set<std::string>& skipped = {});

}  // namespace republish::test_support
