#include "common/strict_json.hpp"

#include <algorithm>
#include <boost/json/basic_parser_impl.hpp>
#include <charconv>
#include <functional>
#include <limits>

namespace pairsweep::strict_json {
namespace {

namespace json = boost::json;

// Longest piece of an offending string or number echoed in a description;
// bodies can be large and the rest tells nothing about the fault.
constexpr std::size_t max_echo = 40;

std::string_view clip(std::string_view s, bool& clipped) {
  clipped = s.size() > max_echo;
  if (!clipped) return s;
  std::size_t end = max_echo;
  // Back off to a UTF-8 lead byte so the echo stays valid text.
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

std::string quoted(std::string_view s) {
  bool clipped = false;
  std::string out = "\"";
  for (char c : clip(s, clipped)) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char hex[3];
          auto end = std::to_chars(hex, hex + 2, static_cast<unsigned char>(c), 16).ptr;
          out += "\\u{" + std::string(hex, end) + "}";
        } else {
          out += c;
        }
    }
  }
  out += clipped ? "\"..." : "\"";
  return out;
}

std::string ticked(std::string_view s) {
  bool clipped = false;
  std::string out = "`" + std::string(clip(s, clipped));
  out += clipped ? "...`" : "`";
  return out;
}

std::string expected_of(const FieldSchema& field) {
  switch (field.kind) {
    case FieldKind::text:
    case FieldKind::text_view: return "a string";
    case FieldKind::u32: return "u32";
    case FieldKind::u64: return "u64";
    case FieldKind::record: return "struct " + std::string(field.nested->name);
    case FieldKind::record_list: return "a sequence";
  }
  return {};
}

// A container being filled: a record, or the list of a record_list member.
struct Frame {
  const RecordSchema* schema;       // the record, or the list's element record
  void* target;                     // the record object, or the std::vector
  const FieldSchema* list;          // set for a list frame
  std::uint64_t seen = 0;           // record frame: fields whose key occurred
  const FieldSchema* member = nullptr;  // record frame: field of the current member;
                                        // null while an unnamed member's value passes
};

// basic_parser's handler. Every refusal stores its description and reports a
// failure to the parser, which then stops at the offending token.
class Handler {
 public:
  static constexpr std::size_t max_array_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_object_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_string_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_key_size = std::numeric_limits<std::size_t>::max();

  Handler(std::string_view body, const RecordSchema& schema, void* record, EscapedTexts* escaped)
      : body_(body), root_schema_(schema), root_(record), escaped_(escaped) {}

  const std::string& failure() const { return failure_; }
  // The parser stops on a rejected token, except after a number: then it has
  // already passed the number's last digit.
  bool stopped_past_token() const { return stopped_past_token_; }

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }

  bool on_object_begin(json::error_code& ec) {
    if (skipping()) {
      ++skip_depth_;
      return true;
    }
    if (const FieldSchema* f = member_field()) {
      if (f->kind != FieldKind::record) return refuse_type(ec, "map", expected_of(*f));
      push_record(*f->nested, f->engage(stack_.back().target));
      return true;
    }
    const RecordSchema& schema = expected_record();
    push_record(schema, stack_.empty() ? root_ : next_element());
    return true;
  }

  bool on_object_end(std::size_t, json::error_code& ec) {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    const Frame& frame = stack_.back();
    const auto fields = frame.schema->fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].presence == Presence::required && !(frame.seen & bit(i))) {
        return refuse(ec, "missing field `" + std::string(fields[i].key) + "`");
      }
    }
    stack_.pop_back();
    return true;
  }

  bool on_array_begin(json::error_code& ec) {
    if (skipping()) {
      ++skip_depth_;
      return true;
    }
    if (const FieldSchema* f = member_field()) {
      if (f->kind != FieldKind::record_list) return refuse_type(ec, "sequence", expected_of(*f));
      stack_.push_back(Frame{f->nested, f->engage(stack_.back().target), f});
      return true;
    }
    return refuse_type(ec, "sequence", struct_name(expected_record()));
  }

  bool on_array_end(std::size_t, json::error_code&) {
    if (skip_depth_ > 0) {
      --skip_depth_;
    } else {
      stack_.pop_back();
    }
    return true;
  }

  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    if (skip_depth_ == 0) key_.append(s.data(), s.size());
    return true;
  }

  bool on_key(json::string_view s, std::size_t, json::error_code& ec) {
    if (skip_depth_ > 0) return true;
    // A key that came in one piece is compared where it lies.
    std::string_view key(s.data(), s.size());
    if (!key_.empty()) {
      key_.append(s.data(), s.size());
      key = key_;
    }
    Frame& frame = stack_.back();
    const auto fields = frame.schema->fields;
    // Length and first byte rule out most fields before the bytes are compared.
    const auto found = std::find_if(fields.begin(), fields.end(), [&](const FieldSchema& f) {
      return f.key.size() == key.size() && (key.empty() || f.key.front() == key.front()) && f.key == key;
    });
    key_.clear();
    if (found == fields.end()) {
      frame.member = nullptr;
      return true;
    }
    const std::uint64_t mask = bit(static_cast<std::size_t>(found - fields.begin()));
    if (frame.seen & mask) return refuse(ec, "duplicate field `" + std::string(found->key) + "`");
    frame.seen |= mask;
    frame.member = &*found;
    return true;
  }

  bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
    if (!skipping()) text_.append(s.data(), s.size());
    return true;
  }

  bool on_string(json::string_view s, std::size_t, json::error_code& ec) {
    if (skipping()) return true;
    const FieldSchema* f = member_field();
    if (f && f->kind == FieldKind::text) {
      std::string& slot = *static_cast<std::string*>(f->engage(stack_.back().target));
      if (text_.empty()) {
        slot.assign(s.data(), s.size());
      } else {
        text_.append(s.data(), s.size());
        slot = text_;
        text_.clear();
      }
      return true;
    }
    if (f && f->kind == FieldKind::text_view && escaped_) {
      *static_cast<std::string_view*>(f->engage(stack_.back().target)) = kept(s);
      return true;
    }
    text_.append(s.data(), s.size());
    return refuse_type(ec, "string " + quoted(text_), expected_here());
  }

  bool on_number_part(json::string_view s, json::error_code&) {
    if (!skipping()) number_.append(s.data(), s.size());
    return true;
  }

  bool on_int64(std::int64_t, json::string_view s, json::error_code& ec) {
    return on_integer(s, ec);
  }

  bool on_uint64(std::uint64_t, json::string_view s, json::error_code& ec) {
    return on_integer(s, ec);
  }

  bool on_double(double, json::string_view s, json::error_code& ec) {
    // Fractions, exponents and integers beyond 64 bits all arrive here.
    if (skipping()) return true;
    number_.append(s.data(), s.size());
    stopped_past_token_ = true;
    return refuse_type(ec, "floating point " + ticked(number_), expected_here());
  }

  bool on_bool(bool b, json::error_code& ec) {
    if (skipping()) return true;
    return refuse_type(ec, b ? "boolean `true`" : "boolean `false`", expected_here());
  }

  bool on_null(json::error_code& ec) {
    if (skipping()) return true;
    const FieldSchema* f = member_field();
    // A null member stays absent, which a required one may not be.
    if (f && f->presence == Presence::optional) return true;
    return refuse_type(ec, "null", expected_here());
  }

  // Comments are refused by the parser options and never reach the handler.
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

 private:
  static std::uint64_t bit(std::size_t index) { return std::uint64_t{1} << index; }

  static std::string struct_name(const RecordSchema& schema) {
    return "struct " + std::string(schema.name);
  }

  // True while the value passing belongs to nothing the schema names.
  bool skipping() const {
    return skip_depth_ > 0 ||
           (!stack_.empty() && !stack_.back().list && stack_.back().member == nullptr);
  }

  // The member field the value starting now fills, or null when a whole
  // record is expected there: at the top level or as a list element.
  const FieldSchema* member_field() const {
    return !stack_.empty() && !stack_.back().list ? stack_.back().member : nullptr;
  }

  const RecordSchema& expected_record() const {
    return stack_.empty() ? root_schema_ : *stack_.back().schema;
  }

  std::string expected_here() const {
    const FieldSchema* f = member_field();
    return f ? expected_of(*f) : struct_name(expected_record());
  }

  void* next_element() const {
    const Frame& list = stack_.back();
    return list.list->append(list.target);
  }

  // A text that came in one piece lies in the body as it is; one with escapes
  // (or split) was unescaped by the parser and is kept in the store.
  std::string_view kept(json::string_view s) {
    const std::less_equal<const char*> at_or_before;
    if (text_.empty() && at_or_before(body_.data(), s.data()) &&
        at_or_before(s.data() + s.size(), body_.data() + body_.size()))
      return {s.data(), s.size()};
    text_.append(s.data(), s.size());
    const std::string& stored = escaped_->emplace_back(text_);
    text_.clear();
    return stored;
  }

  void push_record(const RecordSchema& schema, void* target) {
    stack_.push_back(Frame{&schema, target, nullptr});
  }

  bool on_integer(json::string_view s, json::error_code& ec) {
    if (skipping()) return true;
    number_.append(s.data(), s.size());
    stopped_past_token_ = true;
    const FieldSchema* f = member_field();
    const bool is_unsigned = f && (f->kind == FieldKind::u32 || f->kind == FieldKind::u64);
    if (!is_unsigned) return refuse_type(ec, "integer " + ticked(number_), expected_here());
    // The text is all digits after an optional '-'; "-0" is refused with
    // every other signed number.
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(number_.data(), number_.data() + number_.size(), value);
    const std::uint64_t limit = f->kind == FieldKind::u32 ? std::numeric_limits<std::uint32_t>::max()
                                                          : std::numeric_limits<std::uint64_t>::max();
    if (error != std::errc{} || end != number_.data() + number_.size() || value > limit) {
      return refuse(ec, "invalid value: integer " + ticked(number_) + ", expected " + expected_of(*f));
    }
    void* slot = f->engage(stack_.back().target);
    if (f->kind == FieldKind::u32) {
      *static_cast<std::uint32_t*>(slot) = static_cast<std::uint32_t>(value);
    } else {
      *static_cast<std::uint64_t*>(slot) = value;
    }
    number_.clear();
    stopped_past_token_ = false;
    return true;
  }

  bool refuse_type(json::error_code& ec, const std::string& unexpected, const std::string& expected) {
    return refuse(ec, "invalid type: " + unexpected + ", expected " + expected);
  }

  bool refuse(json::error_code& ec, std::string description) {
    failure_ = std::move(description);
    // The code only tells the parser to stop; the description is ours.
    ec = json::error::syntax;
    return false;
  }

  std::string_view body_;
  const RecordSchema& root_schema_;
  void* root_;
  EscapedTexts* escaped_;
  std::vector<Frame> stack_;
  std::size_t skip_depth_ = 0;  // containers open inside a skipped value
  std::string key_;
  std::string text_;
  std::string number_;
  std::string failure_;
  bool stopped_past_token_ = false;
};

std::string at(std::string_view body, std::size_t consumed) {
  const std::string_view read = body.substr(0, consumed);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
  const std::size_t last_break = read.rfind('\n');
  const std::size_t column = last_break == std::string_view::npos ? consumed : consumed - last_break - 1;
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string parse_failure(const json::error_code& ec) {
  if (ec == json::error::incomplete) return "EOF while parsing a value";
  if (ec == json::error::too_deep) return "recursion limit exceeded";
  return ec.message();
}

}  // namespace

std::optional<std::string> read_into(std::string_view body, const RecordSchema& schema,
                                     void* record, EscapedTexts* escaped) {
  json::parse_options options;
  options.max_depth = max_depth;
  json::basic_parser<Handler> parser(options, body, schema, record, escaped);
  json::error_code ec;
  const std::size_t stop = parser.write_some(false, body.data(), body.size(), ec);
  if (ec) {
    const Handler& handler = parser.handler();
    // Count the byte the parser stopped on as read, as serde_json does.
    const std::size_t consumed =
        handler.stopped_past_token() ? stop : std::min(stop + 1, body.size());
    const std::string what = handler.failure().empty() ? parse_failure(ec) : handler.failure();
    return what + at(body, consumed);
  }
  if (stop < body.size()) return "trailing characters" + at(body, stop + 1);
  return std::nullopt;
}

}  // namespace pairsweep::strict_json
