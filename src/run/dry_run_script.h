// The dry run: a run of the tool written out as a POSIX shell script instead of made.
#pragma once

#include <string>

#include "image_list/config.h"
#include "run/kept_files.h"
#include "run/plan.h"

namespace republish {

// A script that, run with sh in the working directory, does for every tag in list order what a
// run does, apart from the log: writes the Dockerfile with the same bytes and, when new, the same
// mode, finds docker on PATH as a run does and runs it by the path found with the same ten
// arguments and the null device as input, and removes the Dockerfile when docker exits 0. A failed
// tag does not stop it; it exits 1 when any tag failed. Comments name the target, each image and
// each tag; a tag a run could not even start (a digest no build can be pinned to, a NUL byte in
// its Dockerfile's path or in an argument, a Dockerfile path that is one of the `kept` files) is a
// comment with the error a run logs for it.
std::string dryRunScript(const Config& config, const KeptFiles& kept);

// The script of a dry run that skips unchanged tags, from `plan`, its plan of `config`: as above,
// except that a tag up to date is one comment naming what its target holds and what that was
// built from, with no commands, and a tag to build says why in a comment before its commands,
// which write the Dockerfile the plan names and give docker no metadata file. A comment at the
// top says that it builds nothing a run would skip and updates no state.
std::string dryRunScript(const Config& config, const KeptFiles& kept, const Plan& plan);

}  // namespace republish
