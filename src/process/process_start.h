// What the tool sets right for itself before a run, whatever state its parent left it in.
#pragma once

namespace republish {

// First thing in main, before anything else is opened:
// - The null device goes onto any of descriptors 0, 1 and 2 that is closed (a parent's ">&-",
//   some service managers). Otherwise the log would become standard output or error, and the
//   client would start with one missing, so that the first file it opens became its output.
// - SIGCHLD goes back to its default action. An ignored SIGCHLD survives exec, and with it the
//   kernel reaps the client by itself, so that waiting for it fails and a pushed image is logged
//   as a failure. No handler is installed; hang-up and interrupt are left as they were.
// - SIGXFSZ is ignored, so that a write past a file-size limit (ulimit -f) fails with "file too
//   large" and the log's handling of a record cut short applies, rather than the signal ending the
//   tool in the middle of a record. Clients get it back as the tool found it.
void prepareProcess();

// Whether prepareProcess found SIGXFSZ at its default action. Clients then start with it at its
// default again: an ignored signal stays ignored across exec, and a client should meet a file-size
// limit as it would had the tool not been between it and its parent.
bool fileSizeSignalWasAtDefault();

}  // namespace republish
