// The one error record of the schema compiler, its constructors and its text form.
// Plain values: safe to copy and read from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "korvel/span.hpp"

namespace korvel {

// A secondary label of an error, such as "first declaration is here".
struct ErrorNote {
  std::string message;
  std::string file;
  std::uint64_t line = 0;
  std::uint64_t column = 0;

  bool operator==(const ErrorNote&) const = default;
};

struct SchemaError {
  std::string message;
  std::vector<ErrorNote> notes;
  std::optional<std::string> file;  // absent for errors of the tree walk that callers place
  std::uint64_t line = 0;
  std::uint64_t column = 0;

  bool operator==(const SchemaError&) const = default;
};

SchemaError new_schema_error(std::string_view message, const Span& span);
SchemaError schema_error_from_message(std::string message, const Span& span);
SchemaError with_note(SchemaError error, std::string_view message, const Span& span);

// The display form: the message, then " --> file:line:column" on its own line (or
// " at line:column" on the message's line when there is no file), then two lines per note.
std::string format_schema_error(const SchemaError& error);

// The value of an operation that stops at its first SchemaError.
template <class T>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(SchemaError error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  SchemaError& error() & { return std::get<1>(state_); }
  const SchemaError& error() const& { return std::get<1>(state_); }
  SchemaError&& error() && { return std::get<1>(std::move(state_)); }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, SchemaError> state_;
};

// For operations that produce nothing but may fail.
struct Unit {
  bool operator==(const Unit&) const = default;
};
using Status = Result<Unit>;
inline Status ok_status() {
  return Status(Unit{});
}

}  // namespace korvel
