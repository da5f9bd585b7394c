#pragma once

// Strict, schema-driven JSON reading into plain records whose members are all
// std::optional. A schema names the record and lists its members by exact
// JSON key; anything the schema does not name is validated and discarded.
//
// Reading rules:
// - the body holds exactly one JSON object, with only JSON whitespace around it;
// - null leaves an optional member absent; it is refused for a required
//   member and where a record itself is expected (the top level, a list
//   element); a required member must occur;
// - a schema key given twice in one object is refused, even after a null;
// - unsigned members take plain JSON integers only: no sign, fraction or
//   exponent, and within the member's width;
// - strings must be valid UTF-8 with well-formed escapes;
// - containers nest at most `max_depth` levels, skipped members included.
//
// A text member is either owning (std::string) or a view (std::string_view):
// a view points into the body, or, when the text held escapes, into a store of
// unescaped texts that the caller keeps beside the body.
//
// Failures are described in serde_json's words, with the line and column
// (1-based; column 0 before the first byte of a line) where reading stopped.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace pairsweep::strict_json {

// Deep enough for any Graph or identity platform answer, shallow enough that a
// hostile body cannot make the reader's stack grow without bound.
inline constexpr std::size_t max_depth = 64;

enum class FieldKind : std::uint8_t { text, text_view, u32, u64, record, record_list };
enum class Presence : std::uint8_t { optional, required };

struct RecordSchema;

// One member of a record. The accessors work on type-erased pointers; the
// `field` factories below derive them from a pointer to member, so the kind
// and the member's type always agree.
struct FieldSchema {
  std::string_view key;
  FieldKind kind;
  Presence presence;
  const RecordSchema* nested;       // record, record_list: the (element) record
  void* (*engage)(void* record);    // engages the optional member, returns its value
  void* (*append)(void* list);      // record_list: appends a record, returns it
};

struct RecordSchema {
  std::string_view name;  // "GraphDriveItem" is reported as "struct GraphDriveItem"
  std::span<const FieldSchema> fields;
};

// A schema tied to the record type it fills.
template <class R>
struct Schema {
  RecordSchema erased;
};

// The record's fields are tracked in one 64-bit mask while it is read.
inline constexpr std::size_t max_fields = 64;

template <class R, std::size_t N>
constexpr Schema<R> record_schema(std::string_view name, const FieldSchema (&fields)[N]) {
  static_assert(N <= max_fields, "a record may have at most 64 fields");
  return Schema<R>{RecordSchema{name, fields}};
}

namespace detail {

template <class M>
struct Member;

template <class R, class V>
struct Member<std::optional<V> R::*> {
  using Record = R;
  using Value = V;
};

template <class T>
inline constexpr bool always_false = false;

template <auto member>
void* engage(void* record) {
  using R = typename Member<decltype(member)>::Record;
  return &(static_cast<R*>(record)->*member).emplace();
}

template <class E>
void* append(void* list) {
  return &static_cast<std::vector<E>*>(list)->emplace_back();
}

}  // namespace detail

// Unescaped texts of view members that could not point into the body.
using EscapedTexts = std::deque<std::string>;

// A text or unsigned member: std::optional<std::string>, <std::string_view>,
// <std::uint32_t> or <std::uint64_t>.
template <auto member>
constexpr FieldSchema field(std::string_view key, Presence presence = Presence::optional) {
  using V = typename detail::Member<decltype(member)>::Value;
  FieldKind kind{};
  if constexpr (std::is_same_v<V, std::string>) {
    kind = FieldKind::text;
  } else if constexpr (std::is_same_v<V, std::string_view>) {
    kind = FieldKind::text_view;
  } else if constexpr (std::is_same_v<V, std::uint32_t>) {
    kind = FieldKind::u32;
  } else if constexpr (std::is_same_v<V, std::uint64_t>) {
    kind = FieldKind::u64;
  } else {
    static_assert(detail::always_false<V>, "member needs a nested schema or has no JSON kind");
  }
  return FieldSchema{key, kind, presence, nullptr, &detail::engage<member>, nullptr};
}

// A nested record member, std::optional<E>, or a list of records,
// std::optional<std::vector<E>>, read with `nested`.
template <auto member, class E>
constexpr FieldSchema field(std::string_view key, const Schema<E>& nested,
                            Presence presence = Presence::optional) {
  using V = typename detail::Member<decltype(member)>::Value;
  if constexpr (std::is_same_v<V, E>) {
    return FieldSchema{key, FieldKind::record, presence, &nested.erased, &detail::engage<member>,
                       nullptr};
  } else if constexpr (std::is_same_v<V, std::vector<E>>) {
    return FieldSchema{key,         FieldKind::record_list,  presence, &nested.erased,
                       &detail::engage<member>, &detail::append<E>};
  } else {
    static_assert(detail::always_false<V>, "nested schema does not match the member's type");
  }
}

// Reads `body` as one record of `schema` into `record`, which must be a
// value-initialised object of the schema's type. Returns the failure
// description, or nothing on success; after a failure `record` holds a partial
// read and must be discarded. A schema with view members needs `escaped`.
std::optional<std::string> read_into(std::string_view body, const RecordSchema& schema,
                                     void* record, EscapedTexts* escaped = nullptr);

// Reads `body` as one R; on failure the description, and no part of the record.
template <class R>
Result<R, std::string> read(std::string_view body, const Schema<R>& schema,
                            EscapedTexts* escaped = nullptr) {
  R record{};
  if (auto failure = read_into(body, schema.erased, &record, escaped)) {
    return std::move(*failure);
  }
  return record;
}

}  // namespace pairsweep::strict_json
