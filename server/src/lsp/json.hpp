// The two JSON value types of the server.
//
// Messages read from the editor are `Json` (objects keyed by a sorted map, so a
// message with many keys parses in n log n). Everything the server writes is
// `OrderedJson`, which keeps keys in insertion order: the editor sees them in
// the order the code builds them.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace korvel {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A value already written as compact JSON text, for answers so large (a whole document's outline
// or semantic tokens) that building a value tree and then writing it would cost many times the
// work that computed them. The pieces, one after the other, hold exactly one well-formed JSON
// value; they are joined only on the wire. A large answer in one buffer would come as fresh
// memory from the system every time (beyond the allocator's largest heap block), every page of
// it faulted in, and be copied whenever it grew or took its frame; pieces of at most a megabyte
// are reused from the heap and never copied.
struct JsonText {
  std::vector<std::string> pieces;

  // The text as one piece.
  static JsonText of(std::string text) {
    JsonText written;
    written.pieces.push_back(std::move(text));
    return written;
  }

  std::size_t size() const {
    std::size_t bytes = 0;
    for (const std::string& piece : pieces) bytes += piece.size();
    return bytes;
  }

  std::string joined() const {
    std::string text;
    text.reserve(size());
    for (const std::string& piece : pieces) text += piece;
    return text;
  }
};

// What a request handler answers with: a value, or a value already written.
using RequestResult = std::variant<OrderedJson, JsonText>;

// Reading the editor's parameters: a value that is not an object is a type error worded like the
// JSON library's own, which the connection answers as parameters that do not fit.
inline void expect_object(const Json& json) {
  if (!json.is_object()) {
    throw Json::type_error::create(
        302, "type must be object, but is " + std::string(json.type_name()), &json);
  }
}

// The member `key` of an object; a missing member is the library's out-of-range error.
inline const Json& json_member(const Json& json, const char* key) {
  expect_object(json);
  return json.at(key);
}

// A boolean member's value; any other value is a type error worded like the library's own.
inline bool read_bool(const Json& json) {
  if (!json.is_boolean()) {
    throw Json::type_error::create(
        302, "type must be boolean, but is " + std::string(json.type_name()), &json);
  }
  return json.get<bool>();
}

}  // namespace korvel
