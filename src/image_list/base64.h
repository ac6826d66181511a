// Base64 with the standard alphabet and "=" padding, as "!!binary" scalars carry it.
#pragma once

#include <string>
#include <string_view>

namespace republish {

// Appends the bytes `text` encodes to `out`. Carriage returns and line feeds anywhere in the text
// are skipped, since block scalars break long encodings into lines. Returns false when the text
// is not valid base64; `out` then holds a partial result.
bool decodeBase64(std::string_view text, std::string& out);

}  // namespace republish
