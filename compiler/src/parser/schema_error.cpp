/*
 * Builds schema errors from a message and a span's location, adds notes that each carry their own
 * location, and renders an error as text: the message, its location, then the notes in the order
 * they were added.
 */
#include "korvel/schema_error.hpp"

#include <string>

namespace korvel {

SchemaError new_schema_error(std::string_view message, const Span& span) {
  return schema_error_from_message(std::string(message), span);
}

SchemaError schema_error_from_message(std::string message, const Span& span) {
  SchemaError error;
  error.message = std::move(message);
  error.file = std::string(span.file);
  error.line = span.line;
  error.column = span.column;
  return error;
}

// Takes the error by value and returns it, so notes can be chained onto a freshly built error.
SchemaError with_note(SchemaError error, std::string_view message, const Span& span) {
  error.notes.push_back(
      ErrorNote{std::string(message), std::string(span.file), span.line, span.column});
  return error;
}

namespace {

void append_location(std::string& out, std::string_view file, std::uint64_t line,
                     std::uint64_t column) {
  out += "\n --> ";
  out += file;
  out += ':';
  out += std::to_string(line);
  out += ':';
  out += std::to_string(column);
}

}  // namespace

// With a file, the location goes on its own line, so "bad" at main.k:3:5 reads "bad\n -->
// main.k:3:5"; without one it stays inline as "bad at 3:5".
std::string format_schema_error(const SchemaError& error) {
  std::string out = error.message;
  if (error.file) {
    append_location(out, *error.file, error.line, error.column);
  } else {
    out += " at ";
    out += std::to_string(error.line);
    out += ':';
    out += std::to_string(error.column);
  }
  for (const ErrorNote& note : error.notes) {
    out += "\n  = ";
    out += note.message;
    append_location(out, note.file, note.line, note.column);
  }
  return out;
}

}  // namespace korvel
