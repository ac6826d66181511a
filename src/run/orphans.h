// --orphans: what this tool published that the list no longer names. Only the state file knows
// it, and a registry tool removes it: the tool itself deletes nothing, since a tag left out of the
// list by mistake must not cost its published image.
#pragma once

#include <string>
#include <vector>

#include "image_list/config.h"
#include "state/state_entry.h"

namespace republish {

// The published references of `entries` that no tag of `list` publishes any more, each once, in
// the order of its first entry.
std::vector<std::string> orphanedReferences(const Config& list,
                                            const std::vector<StateEntry>& entries);

// Reads the list and the state file at `statePath` and prints each orphaned reference on a line
// of its own on standard output, written as the state file writes it, so that a name holding a
// line feed is still one line. Messages go to standard error in a run's words; returns the exit
// status: 1 when the list or the state file cannot be used, when a line of the state file could
// not be read (the others still listed), or when the list has no tags at all, which would make
// everything published an orphan. Takes no lock, writes no log and starts nothing.
int listOrphans(const std::string& statePath);

}  // namespace republish
