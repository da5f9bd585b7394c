#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace pairsweep {

// Appends "%XX", upper-case hexadecimal.
void append_percent_encoded(std::string& out, unsigned char byte);

// The WHATWG URL Standard's application/x-www-form-urlencoded byte serializer
// over the text's UTF-8 bytes: A-Z a-z 0-9 * - . _ stay, a blank becomes "+",
// every other byte "%XX" in upper-case hexadecimal.
std::string form_encode(std::string_view text);

struct FormField {
  std::string_view name;
  std::string_view value;
};

// The fields in the given order, each "name=value" form-encoded, joined by "&".
std::string form_body(std::initializer_list<FormField> fields);

}  // namespace pairsweep
