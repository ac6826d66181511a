// What is collected of one client's streams while it runs. It is kept with the client from the
// moment it starts (see RunningClients) and handed back with its end, so that whatever belongs to
// a client has one owner and cannot outlive it or go to another.
#pragma once

#include <optional>

#include "process/child_process.h"
#include "process/output_capture.h"

namespace republish {

// Move-only: it owns the files the client writes into. A default one collects nothing, and the
// client writes to the tool's own streams.
struct CollectedStreams {
  // Standard output and error held back and copied whole to the tool's own once the client has
  // ended (-O).
  OutputCapture shown;
  // Standard output kept for the tool to read once the client has ended (a lookup's answer), in
  // place of where `shown` would take it.
  std::optional<CollectedOutput> out;
  // Standard error kept for the tool to read once the client has ended (a lookup's, which may say
  // why it gave no answer), and then passed on to the tool's own, in place of where `shown` would
  // take it.
  std::optional<CollectedOutput> err;

  // Where the client writes.
  ClientStreams clientStreams() const;
};

}  // namespace republish
