#pragma once

#include <string>
#include <string_view>

namespace pairsweep {

// A body as UTF-8 text, by the WHATWG Encoding Standard's decode: a byte order
// mark wins over the charset that `content_type` names; a missing charset, or
// one whose label the standard does not define or the decoder lacks, means
// UTF-8; malformed bytes become U+FFFD. Never fails.
std::string decode_body_text(std::string_view bytes, std::string_view content_type);

}  // namespace pairsweep
