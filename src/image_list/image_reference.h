// The parts of a registry reference that the list gives, against the grammar docker uses for
// references: a run pushes <target>/<name>:<tag> and builds FROM <from or name>:<tag>, and docker
// refuses either when a part is malformed, but only once the build has started. Each check returns
// why the text cannot stand in its place, or nothing when it can; the text is not empty.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace republish {

// A repository path, as `name` is: components of lowercase letters and digits joined by '.', '_',
// '__' or dashes, separated by '/', at most 255 characters ("library/nginx").
std::optional<std::string> repositoryPathProblem(std::string_view path);

// A repository path that may begin with a registry host and port, as `from` is
// ("registry.example.com:5000/library/nginx"). The first component is a host when it holds a '.'
// or a ':', is "localhost", or holds an uppercase letter, as docker decides it.
std::optional<std::string> repositoryNameProblem(std::string_view name);

// What repository paths are pushed under, as `target` is: a registry host, a repository path, or
// a host and a path ("registry.example.com/mirror", "localhost:5000", "myorg").
std::optional<std::string> repositoryPrefixProblem(std::string_view prefix);

// A tag: 1 to 128 letters, digits, '_', '.' and '-', the first a letter, digit or '_'.
std::optional<std::string> tagProblem(std::string_view tag);

}  // namespace republish
