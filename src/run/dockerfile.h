// The one-line Dockerfile written for each tag: its path, its content, and writing it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace republish {

// "Dockerfile.<name>:<tag>" joined to "." and cleaned lexically: the bare file name in the
// working directory for ordinary names, a path below a directory when the name holds "/".
std::string dockerfilePath(std::string_view name, std::string_view tag);

// The directory below the working directory that the Dockerfiles of image `name` go into, when
// there is no such directory; nothing when there is, or when they go into the working directory
// itself. A run cannot build a tag whose Dockerfile has no directory to go into.
std::optional<std::string> missingDockerfileDirectory(std::string_view name);

// "FROM <fromImage>:<tag>\n", and nothing else.
std::string dockerfileContent(std::string_view fromImage, std::string_view tag);

// Creates or truncates `filePath` (0644 when new; a FIFO or a socket there is refused, see
// openForWriting), writes `content` whole and closes it. On a failure, whatever was written stays
// behind; a failed write is reported over a failed close. Memory running out gives the error
// "cannot allocate memory".
Status writeDockerfile(const std::string& filePath, std::string_view content);

}  // namespace republish
