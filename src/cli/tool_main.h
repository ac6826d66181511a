// The tool's entry point: the command line decides between a run, a dry run, a check, help and
// version.
#pragma once

namespace republish {

// Does what the command line asks and returns the process's exit status. Without arguments that
// is a run (see run()); a command line it does not understand does nothing but say so, with
// status 2, since a run pushes to a registry and must never start on a guess.
int toolMain(int argc, char** argv);

}  // namespace republish
