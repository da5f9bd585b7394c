#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace pairsweep {

// A failure that crosses a command boundary: one message for the page.
struct Error {
  std::string message;
};

// A value or an error; errors are values here, never exceptions.
template <class T, class E = Error>
class Result {
 public:
  // An empty error: what an async framework holds before an answer arrives.
  Result() : state_(std::in_place_index<1>) {}
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}
  // Anything that makes a T (and no E), e.g. one alternative of a variant T.
  template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, T> && !std::is_same_v<std::remove_cvref_t<U>, Result> &&
             std::is_constructible_v<T, U &&> && !std::is_constructible_v<E, U &&>)
  Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(state_); }
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

}  // namespace pairsweep
