// Whether a client's output says that a registry refused it because its pull quota is spent: a
// refusal that no retry within the hour can outlast, and that every retry spends more of. A short
// refusal that says nothing of a limit (a bare 429) is an ordinary failure, retried as any other.
#pragma once

#include <cstddef>
#include <string_view>

namespace republish {

// How much of each of a client's streams is searched: the registry's words come early, in the
// client's first error, and a build printing megabytes costs no more than this to search.
inline constexpr size_t kQuotaRefusalWindow = 64 * 1024;

// Whether a line of `text` holds every word of one of the known refusals, in any case. `text` is
// what a client printed on one stream, at most kQuotaRefusalWindow bytes of it; a last line cut
// off there is searched as far as it goes.
bool holdsQuotaRefusal(std::string_view text);

}  // namespace republish
