// A writer of compact JSON text straight into a string, for the answers written as JsonText.
// Its text is byte for byte what the JSON library writes for the same value (members in the
// order written, the same string escapes), so either road gives the editor the same answer.
// The caller writes a well-formed sequence: a key before every member value of an object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lsp/json.hpp"
#include "protocol/lsp_types.hpp"

namespace korvel {

class JsonWriter {
 public:
  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  // A member's key, written as given: keys are the protocol's plain ASCII member names, which
  // need no escape. Its value follows.
  void key(std::string_view name);

  void value(std::uint32_t number);
  void value(std::string_view text);
  // Spelt out so that a literal is not taken for a flag.
  void value(const char* text) { value(std::string_view(text)); }
  void value(bool flag);
  void value(const Position& position);
  void value(const Range& range);

  // Room for the text to come: a large answer written into fresh memory grows without copies.
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

  JsonText take() { return JsonText{std::move(out_)}; }

 private:
  void open(char bracket);
  void close(char bracket);
  // A comma before every element of a container but its first.
  void separate();
  void write_string(std::string_view text);

  std::string out_;
  bool comma_ = false;
};

}  // namespace korvel
