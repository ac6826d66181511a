#include "test_support/directory_tree.h"

#include <filesystem>
#include <system_error>

#include "test_support/files.h"

namespace republish::test_support {

namespace {

namespace fs = std::filesystem;

// Adds the entries below root/relative (empty, or ending in "/") to `tree`; contents are read
// only when asked for. A directory that cannot be read adds nothing.
void addEntries(const std::string& root, const std::string& relative,
                const std::set<std::string>& skipped, bool withContents,
                std::map<std::string, std::string>& tree) {
  std::error_code error;
  for (fs::directory_iterator it(root + "/" + relative, error), end; !error && it != end;
       it.increment(error)) {
    std::string child = relative + it->path().filename().string();
    if (skipped.count(child) != 0) continue;
    std::error_code statusError;  // an entry gone meanwhile is listed as a plain one
    fs::file_type type = it->symlink_status(statusError).type();
    if (type == fs::file_type::directory) {
      tree[child + "/"] = "";
      addEntries(root, child + "/", skipped, withContents, tree);
    } else {
      tree[child] = withContents && type == fs::file_type::regular ? readFile(it->path()) : "";
    }
  }
}

}  // namespace

std::map<std::string, std::string> directoryTree(const std::string& root,
                                                 const std::set<std::string>& skipped) {
  std::map<std::string, std::string> tree;
  addEntries(root, "", skipped, /*withContents=*/true, tree);
  return tree;
}

std::set<std::string> treeEntries(const std::string& root, const std::set<std::string>& skipped) {
  std::map<std::string, std::string> tree;
  addEntries(root, "", skipped, /*withContents=*/false, tree);
  std::set<std::string> entries;
  for (const auto& [entry, content] : tree) entries.insert(entry);
  return entries;
}

}  // namespace republish::test_support
