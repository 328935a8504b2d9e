/*
 * Reads the parameters of the editor's document notifications from JSON into plain structs. Strict
 * readers for strings, document URLs and 32-bit integers throw the JSON library's own exception
 * types, so a bad message fails the same way as a library conversion. Nested members are read
 * through get<>, which dispatches back to the from_json overloads here. The take_from_json
 * variants first swap each document text out of the message, then run the matching from_json on
 * what is left, then move the texts into the result, so a whole-document text is never copied.
 */
#include "protocol/document_events.hpp"

#include <limits>

#include "analysis/file_url.hpp"

namespace korvel {
namespace {

// Absent and null members both read as missing, so an editor that sends "range": null is treated
// like one that leaves it out.
const Json* optional_member(const Json& json, const char* key) {
  expect_object(json);
  const auto found = json.find(key);
  return found == json.end() || found->is_null() ? nullptr : &*found;
}

std::string read_string(const Json& json) {
  // No conversion is tried: a number where a string is required throws type_error 302, the same id
  // the library uses for a wrong type.
  if (!json.is_string()) {
    throw Json::type_error::create(
        302, "type must be string, but is " + std::string(json.type_name()), &json);
  }
  return json.get_ref<const std::string&>();
}

std::string read_uri(const Json& json) {
  std::string uri = read_string(json);
  // Any string that is_url rejects throws other_error 501 carrying the rejected text.
  if (!is_url(uri)) throw Json::other_error::create(501, "invalid document URL: " + uri, &json);
  return uri;
}

std::int32_t read_int32(const Json& json) {
  // The library stores non-negative integers as unsigned and negative ones as signed, so each
  // branch checks only the bound it can break: 3000000000 arrives unsigned and fails, -5 arrives
  // signed and passes.
  if (json.is_number_integer()) {
    if (json.is_number_unsigned()) {
      if (json.get<std::uint64_t>() <= std::numeric_limits<std::int32_t>::max()) {
        return static_cast<std::int32_t>(json.get<std::uint64_t>());
      }
    } else {
      const std::int64_t value = json.get<std::int64_t>();
      if (value >= std::numeric_limits<std::int32_t>::min() &&
          value <= std::numeric_limits<std::int32_t>::max()) {
        return static_cast<std::int32_t>(value);
      }
    }
    // Reached by any integer outside the int32 range; a fraction such as 1.5 is not an integer and
    // falls to the type error below instead.
    throw Json::out_of_range::create(406, "number out of range for a 32-bit integer", &json);
  }
  throw Json::type_error::create(
      302, "type must be a 32-bit integer, but is " + std::string(json.type_name()), &json);
}

}  // namespace

void from_json(const Json& json, TextDocumentItem& item) {
  // The URI is read first, so a bad URL throws before the other members are looked at.
  item.uri = read_uri(json_member(json, "uri"));
  item.language_id = read_string(json_member(json, "languageId"));
  item.version = read_int32(json_member(json, "version"));
  item.text = read_string(json_member(json, "text"));
}

void from_json(const Json& json, TextDocumentIdentifier& identifier) {
  identifier.uri = read_uri(json_member(json, "uri"));
}

void from_json(const Json& json, VersionedTextDocumentIdentifier& identifier) {
  identifier.uri = read_uri(json_member(json, "uri"));
  identifier.version = read_int32(json_member(json, "version"));
}

void from_json(const Json& json, TextDocumentContentChangeEvent& change) {
  if (const Json* range = optional_member(json, "range")) change.range = range->get<Range>();
  if (const Json* length = optional_member(json, "rangeLength")) {
    change.range_length = length->get<std::uint32_t>();
  }
  // Range and rangeLength may be missing, but the text is always required.
  change.text = read_string(json_member(json, "text"));
}

void from_json(const Json& json, DidOpenTextDocumentParams& params) {
  params.text_document = json_member(json, "textDocument").get<TextDocumentItem>();
}

namespace {

template <class Element>
void read_array(const Json& array, std::vector<Element>& elements) {
  if (!array.is_array()) {
    throw Json::type_error::create(
        302, "type must be array, but is " + std::string(array.type_name()), &array);
  }
  // Clearing first means params reused from an earlier message keep none of its old elements.
  elements.clear();
  elements.reserve(array.size());
  // A failing element throws at once and leaves `elements` holding only the elements before it.
  for (const Json& element : array) elements.push_back(element.get<Element>());
}

}  // namespace

void from_json(const Json& json, DidChangeTextDocumentParams& params) {
  params.text_document = json_member(json, "textDocument").get<VersionedTextDocumentIdentifier>();
  read_array(json_member(json, "contentChanges"), params.content_changes);
}

namespace {

// The string member `key` of an object, or null.
std::string* string_member(Json& json, const char* key) {
  // A non-object change or a non-string text gives null, which leaves that member in place for
  // from_json to read or reject.
  if (!json.is_object()) return nullptr;
  const auto found = json.find(key);
  return found != json.end() && found->is_string() ? &found->get_ref<std::string&>() : nullptr;
}

}  // namespace

// The texts are swapped out of the message for empty strings, which read the same way (a text
// is only required to be a string), then the message is read and the texts put in their places.
void take_from_json(Json&& json, DidOpenTextDocumentParams& params) {
  std::string text;
  std::string* member = nullptr;
  if (json.is_object()) {
    const auto item = json.find("textDocument");
    if (item != json.end()) member = string_member(*item, "text");
  }
  // The message keeps an empty string in its place, which from_json reads cheaply, and the real
  // text is put back after it.
  if (member != nullptr) text.swap(*member);
  from_json(json, params);
  // Set only when a text was swapped out; otherwise the value that from_json read stands.
  if (member != nullptr) params.text_document.text = std::move(text);
}

void take_from_json(Json&& json, DidChangeTextDocumentParams& params) {
  std::vector<std::string> texts;
  // Marks which indexes were swapped, because an empty text is also a valid text and cannot serve
  // as the marker.
  std::vector<bool> taken;
  if (json.is_object()) {
    const auto changes = json.find("contentChanges");
    if (changes != json.end() && changes->is_array()) {
      texts.resize(changes->size());
      taken.resize(changes->size());
      for (std::size_t i = 0; i < changes->size(); ++i) {
        if (std::string* member = string_member((*changes)[i], "text")) {
          texts[i].swap(*member);
          taken[i] = true;
        }
      }
    }
  }
  from_json(json, params);
  // After a successful read both sizes equal the array's length; the second bound only stops an
  // index beyond the parsed changes.
  for (std::size_t i = 0; i < taken.size() && i < params.content_changes.size(); ++i) {
    if (taken[i]) params.content_changes[i].text = std::move(texts[i]);
  }
}

void from_json(const Json& json, DidSaveTextDocumentParams& params) {
  params.text_document = json_member(json, "textDocument").get<TextDocumentIdentifier>();
  // Reset first so a reused params drops an old text; an absent or null text reads as none.
  params.text.reset();
  if (const Json* text = optional_member(json, "text")) params.text = read_string(*text);
}

void from_json(const Json& json, DidCloseTextDocumentParams& params) {
  params.text_document = json_member(json, "textDocument").get<TextDocumentIdentifier>();
}

void from_json(const Json& json, FileEvent& event) {
  event.uri = read_uri(json_member(json, "uri"));
  // Any int32 is accepted here; the value is not checked against the three event kinds.
  event.type = read_int32(json_member(json, "type"));
}

void from_json(const Json& json, DidChangeWatchedFilesParams& params) {
  read_array(json_member(json, "changes"), params.changes);
}

}  // namespace korvel
