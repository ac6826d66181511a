// Reads the first YAML document of an input into a YamlDocument, pulling libyaml's events and
// keeping the open collections on a heap stack, so nesting depth costs no C++ stack.
#pragma once

#include <string_view>

#include "image_list/list_problem.h"
#include "image_list/yaml_document.h"
#include "platform/result.h"

namespace republish {

// Composes the first document of `input` into the empty `document` and reads nothing after that
// document's end. Fails with "yaml: ..." texts on a syntax problem, a %YAML directive naming
// another version than 1.1, and an alias whose anchor does not come before it.
Status composeFirstDocument(std::string_view input, YamlDocument& document);

// The same, the problem that failed it left in `placed` as --check shows it.
Status composeFirstDocument(std::string_view input, YamlDocument& document, ListProblem& placed);

}  // namespace republish
