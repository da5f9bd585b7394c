#include "net/form_encoding.hpp"

namespace pairsweep {

void append_percent_encoded(std::string& out, unsigned char byte) {
  static constexpr char hex[] = "0123456789ABCDEF";
  out += '%';
  out += hex[byte >> 4];
  out += hex[byte & 0x0f];
}

std::string form_encode(std::string_view text) {
  std::string encoded;
  encoded.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool copied = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
                        c == '-' || c == '.' || c == '_';
    if (copied) {
      encoded += c;
    } else if (c == ' ') {
      encoded += '+';
    } else {
      append_percent_encoded(encoded, byte);
    }
  }
  return encoded;
}

std::string form_body(std::initializer_list<FormField> fields) {
  std::string body;
  for (const FormField& field : fields) {
    if (!body.empty()) body += '&';
    body += form_encode(field.name);
    body += '=';
    body += form_encode(field.value);
  }
  return body;
}

}  // namespace pairsweep
