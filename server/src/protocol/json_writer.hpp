// A writer of compact JSON text straight into the pieces of a JsonText, for the answers written
// that way. Its text is byte for byte what the JSON library writes for the same value (members in
// the order written, the same string escapes), so either road gives the editor the same answer.
// The caller writes a well-formed sequence: a key before every member value of an object.
//
// A piece is filled up to the room it was given and then a new one is begun, each twice the size
// of what was written before it up to kLargestPiece: a small answer takes one small piece, a large
// one a few dozen of a megabyte, and nothing written is ever moved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

  // The text written so far; the writer starts again empty.
  JsonText take();

  // Below the allocator's largest heap block (see main.cpp), so that pieces are reused.
  static constexpr std::size_t kFirstPiece = 4 * 1024;
  static constexpr std::size_t kLargestPiece = 1024 * 1024;

 private:
  // The piece being filled, with room for `bytes` more.
  std::string& room(std::size_t bytes) {
    if (piece_ == nullptr || piece_->capacity() - piece_->size() < bytes) begin_piece(bytes);
    return *piece_;
  }
  void begin_piece(std::size_t bytes);
  // Text of any length: the pieces are filled up and new ones begun as it needs.
  void append(std::string_view text);
  void open(char bracket);
  void close(char bracket);
  // A comma before every element of a container but its first.
  void separate();
  void write_string(std::string_view text);

  std::vector<std::string> pieces_;
  std::string* piece_ = nullptr;  // the last of `pieces_`
  std::size_t written_ = 0;       // bytes in the pieces before it
  bool comma_ = false;
};

}  // namespace korvel
