// The temporary file the state file is rewritten through: a name of its own beside the file, so
// that one left by a run killed during the rewrite can be told from anything else there and
// removed by a later run.
#pragma once

#include <string>
#include <string_view>

namespace republish {

// The mkstemp template for rewriting `filePath`: "<filePath>.republish-rewrite-XXXXXX".
std::string rewriteTemplate(std::string_view filePath);

// Whether `candidate`, a name in the state file's directory, is a temporary of the state file
// named `fileName` there: that name, ".republish-rewrite-" and the six letters or digits mkstemp
// puts in place of the X's.
bool isRewriteTemporary(std::string_view fileName, std::string_view candidate);

// Removes the regular files beside `filePath` that are its temporaries. Only a run that holds the
// state file's lock may call it: the lock is held through every rewrite, so no temporary it finds
// is one being written. Failures are passed over: a temporary left is only clutter.
void removeStaleRewriteTemporaries(const std::string& filePath);

}  // namespace republish
