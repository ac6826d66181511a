// The stricter reading of an image list that --check gives. Decoding takes every list it can
// map onto the records, so a typo in a key, a missing name or a platform docker will not take
// reaches the registry, or fails halfway through a run. The check looks at the composed
// document the decoding read and reports each such mistake with the place it stands.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image_list/list_problem.h"
#include "image_list/yaml_document.h"

namespace republish {

// The directory that the Dockerfiles of the image named `name` go into, when it does not
// exist; nothing when it does. Only asked about names that hold '/'.
using MissingDockerfileDirectory = std::optional<std::string> (*)(std::string_view name);

// Every problem of `document`, which must have decoded, perhaps with type errors, in file order:
// by line, then column, problems at one place in the order they were found. A problem inside a
// value that aliases reach more than once is given once. A value of the wrong type is left to the
// decoding's type error: nothing more is said of it or of what it lacks.
std::vector<ListProblem> checkList(const YamlDocument& document,
                                   MissingDockerfileDirectory missingDirectory);

// "images.yaml:4:5: unknown key 'form' in image; did you mean 'from'?", without a line feed;
// "images.yaml: <text>" for a problem without a place.
std::string describeProblem(std::string_view path, const ListProblem& problem);

}  // namespace republish
