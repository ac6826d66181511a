// A client's output collected while it runs and handed on once it has ended: in unlinked
// temporary files, never in memory, so that a client printing gigabytes costs the tool nothing
// but disk. For -O, which shows each build's output whole, and for any caller that wants to read
// what a client printed.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/fd.h"
#include "platform/result.h"
#include "process/child_process.h"

namespace republish {

// One stream of a client, collected in a file of its own.
class CollectedOutput {
 public:
  // An empty file in $TMPDIR (in /tmp when that is unset or empty), unlinked at once so that
  // nothing is left behind whatever becomes of the tool, and open close-on-exec so that no other
  // client inherits it. "open <directory>: <reason>" when none can be made there.
  static Result<CollectedOutput> create();
  // The same in `directory`.
  static Result<CollectedOutput> createIn(const std::string& directory);

  // The descriptor to hand to the client (as ClientStreams::out or ::err).
  int fd() const { return file_.get(); }

  // Copies everything collected, from its first byte, to `destination`, through the kernel where
  // it can and otherwise through a small buffer. Returns 0, or the errno value of the failure; a
  // destination that is a pipe without a reader gives EPIPE and does not end the tool.
  int copyTo(int destination) const;

  // Everything collected, for output the tool means to read; "read <what>: <reason>" on failure.
  // Output longer than `limit` bytes is not read past its first `limit` + 1 and fails with
  // "read collected output: file too large", so that a client printing gigabytes where a line was
  // expected costs no memory.
  Result<std::string> text(size_t limit = std::numeric_limits<size_t>::max() - 1) const;

  // The first `limit` bytes collected, or all of them when fewer: for a look at how the output
  // begins, whatever follows. Empty when they cannot be read.
  std::string head(size_t limit) const;

 private:
  explicit CollectedOutput(Fd file) : file_(std::move(file)) {}

  Fd file_;
};

// A client's standard output and error collected for as long as it runs, and copied whole to the
// streams it would have written to once it has ended, standard output first.
class OutputCapture {
 public:
  // Collects nothing: the client writes to the tool's own streams directly.
  OutputCapture() = default;

  // Collects for a client whose output and error would go to `destination`. A stream whose file
  // cannot be made is not collected: the client writes to it directly, as without capture. When
  // both destinations are one file (a terminal, "2>&1"), one collected file takes both, so that
  // the client's lines keep their order.
  static OutputCapture collect(ClientStreams destination = {});

  // Where the client writes: the collected files, or the destinations themselves.
  ClientStreams clientStreams() const;

  // After the client has ended: copies what was collected to the destinations. Returns 0, or the
  // errno value of the first copy that failed.
  int copyOut() const;

  // The first `limit` bytes of each file collected: one when both streams share a file, none when
  // nothing is collected.
  std::vector<std::string> heads(size_t limit) const;

 private:
  ClientStreams destination_;
  std::optional<CollectedOutput> out_;
  std::optional<CollectedOutput> err_;
  bool shared_ = false;  // out_ collects both streams
};

}  // namespace republish
