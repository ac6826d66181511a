#include "process/collected_streams.h"

namespace republish {

ClientStreams CollectedStreams::clientStreams() const {
  ClientStreams streams = shown.clientStreams();
  if (out) streams.out = out->fd();
  if (err) streams.err = err->fd();
  return streams;
}

}  // namespace republish
