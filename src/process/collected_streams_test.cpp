#include "process/collected_streams.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

namespace republish {
namespace {

TEST(CollectedStreams, StreamsKeptForReadingTakeThePlaceOfTheirOwnAlone) {
  Fd out(memfd_create("out", MFD_CLOEXEC));
  Fd err(memfd_create("err", MFD_CLOEXEC));

  CollectedStreams nothing;
  EXPECT_EQ(nothing.clientStreams().out, STDOUT_FILENO);
  EXPECT_EQ(nothing.clientStreams().err, STDERR_FILENO);

  // A lookup's: its answer is kept, its error goes to the tool's own.
  CollectedStreams answer;
  answer.out = std::move(CollectedOutput::create()).value();
  EXPECT_EQ(answer.clientStreams().out, answer.out->fd());
  EXPECT_EQ(answer.clientStreams().err, STDERR_FILENO);

  // Its error kept too, to be read before it is passed on.
  answer.err = std::move(CollectedOutput::create()).value();
  EXPECT_EQ(answer.clientStreams().out, answer.out->fd());
  EXPECT_EQ(answer.clientStreams().err, answer.err->fd());

  // Kept and shown at once: the error is still shown.
  CollectedStreams both;
  both.shown = OutputCapture::collect({out.get(), err.get()});
  both.out = std::move(CollectedOutput::create()).value();
  ClientStreams streams = both.clientStreams();
  EXPECT_EQ(streams.out, both.out->fd());
  EXPECT_EQ(streams.err, both.shown.clientStreams().err);
  EXPECT_NE(streams.err, err.get());
}

}  // namespace
}  // namespace republish
