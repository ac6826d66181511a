#include "run/kept_files.h"

namespace republish {

std::optional<std::string> overwriteRefusal(std::string_view dockerfilePath,
                                            const KeptFiles& kept) {
  const char* what = nullptr;
  if (dockerfilePath == kept.buildLog)
    what = "the build log";
  else if (dockerfilePath == kept.imageList)
    what = "the image list";
  else if (!kept.stateFile.empty() && dockerfilePath == kept.stateFile)
    what = "the state file";
  else
    return std::nullopt;
  std::string reason = "open ";
  return reason.append(dockerfilePath).append(": refusing to overwrite ").append(what);
}

}  // namespace republish
