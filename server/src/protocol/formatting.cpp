/*
 * Reads the formatting request's parameters, with a strict unsigned 32-bit reader for the tab
 * size, and writes text edits and the configuration request as JSON. A text edit has two writers:
 * to_json builds an OrderedJson value, while written_json streams a whole edit list through
 * JsonWriter into pieces of text. Both write range and then newText, so either road gives the same
 * text.
 */
#include "protocol/formatting.hpp"

#include <limits>
#include <string>

#include "protocol/json_writer.hpp"

namespace korvel {
namespace {

// Only a non-negative integer that fits: no fraction, no negative number wrapped around.
std::uint32_t read_uint32(const Json& json) {
  if (!json.is_number_integer()) {
    throw Json::type_error::create(
        302, "type must be an unsigned 32-bit integer, but is " + std::string(json.type_name()),
        &json);
  }
  // A negative number is a signed integer in the library and fails here instead of wrapping: -1
  // and 4294967296 both throw out_of_range 406, while 4.0 throws type_error 302 above.
  if (!json.is_number_unsigned() ||
      json.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    throw Json::out_of_range::create(406, "number out of range for an unsigned 32-bit integer",
                                     &json);
  }
  return static_cast<std::uint32_t>(json.get<std::uint64_t>());
}

}  // namespace

void from_json(const Json& json, FormattingOptions& options) {
  options.tab_size = read_uint32(json_member(json, "tabSize"));
  options.insert_spaces = read_bool(json_member(json, "insertSpaces"));
}

void from_json(const Json& json, DocumentFormattingParams& params) {
  params.text_document = json_member(json, "textDocument").get<TextDocumentIdentifier>();
  params.options = json_member(json, "options").get<FormattingOptions>();
}

void to_json(OrderedJson& json, const TextEdit& edit) {
  json = OrderedJson::object();
  json["range"] = edit.range;
  json["newText"] = edit.new_text;
}

// Keys are written in the same order as in to_json above, so the two writers must be changed
// together to keep giving the same text.
JsonText written_json(const std::vector<TextEdit>& edits) {
  JsonWriter writer;
  writer.begin_array();
  for (const TextEdit& edit : edits) {
    writer.begin_object();
    writer.key("range");
    writer.value(edit.range);
    writer.key("newText");
    writer.value(edit.new_text);
    writer.end_object();
  }
  writer.end_array();
  return writer.take();
}

void to_json(OrderedJson& json, const ConfigurationItem& item) {
  json = OrderedJson::object();
  // Both members are always written, even when empty.
  json["scopeUri"] = item.scope_uri;
  json["section"] = item.section;
}

void to_json(OrderedJson& json, const ConfigurationParams& params) {
  json = OrderedJson::object();
  json["items"] = params.items;
}

}  // namespace korvel
