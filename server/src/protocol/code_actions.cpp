// JSON forms of the code-action request and its quick fixes.
#include "protocol/code_actions.hpp"

#include <utility>

namespace korvel {
namespace {

// The editor's values come as the sorted-key type and go back as the ordered one; the two share
// no conversion, so the value is copied member by member.
OrderedJson to_ordered(const Json& json) {
  // Each JSON type gets its own case, so numbers keep their kind: a value above the int64 range
  // stays unsigned, and 1.0 stays a float.
  switch (json.type()) {
    case Json::value_t::object: {
      OrderedJson object = OrderedJson::object();
      // Keys go in as the source iterates them, so the copy lists them in the order the sorted-key
      // value held them.
      for (const auto& [key, value] : json.items()) object[key] = to_ordered(value);
      return object;
    }
    case Json::value_t::array: {
      OrderedJson array = OrderedJson::array();
      for (const Json& value : json) array.push_back(to_ordered(value));
      return array;
    }
    case Json::value_t::string:
      return json.get_ref<const std::string&>();
    case Json::value_t::boolean:
      return json.get<bool>();
    case Json::value_t::number_integer:
      return json.get<std::int64_t>();
    case Json::value_t::number_unsigned:
      return json.get<std::uint64_t>();
    case Json::value_t::number_float:
      return json.get<double>();
    // Null, and any type not listed above, comes back as null.
    default:
      return nullptr;
  }
}

}  // namespace

void from_json(const Json& json, ContextDiagnostic& diagnostic) {
  diagnostic.range = json_member(json, "range").get<Range>();
  const Json& message = json_member(json, "message");
  // A message that is not a string raises the JSON reader's own kind of type error, so read_params
  // turns it into a -32602 answer carrying this text.
  if (!message.is_string()) {
    throw Json::type_error::create(
        302, "type must be string, but is " + std::string(message.type_name()), &message);
  }
  diagnostic.message = message.get<std::string>();
  // The code is kept only when it is a string; a numeric code such as 1001 leaves it absent.
  const auto code = json.find("code");
  diagnostic.code = code != json.end() && code->is_string()
                        ? std::optional<std::string>(code->get<std::string>())
                        : std::nullopt;
  // The whole object is kept so that a quick fix can hand back the diagnostic exactly as the
  // editor sent it, including fields not read here.
  diagnostic.sent = json;
}

void from_json(const Json& json, CodeActionParams& params) {
  params.text_document = json_member(json, "textDocument").get<TextDocumentIdentifier>();
  params.diagnostics = json_member(json_member(json, "context"), "diagnostics")
                           .get<std::vector<ContextDiagnostic>>();
}

// Written from the kept copy, not from the parsed fields.
void to_json(OrderedJson& json, const ContextDiagnostic& diagnostic) {
  json = to_ordered(diagnostic.sent);
}

// Every action is announced as a preferred quick fix, whatever it fixes.
void to_json(OrderedJson& json, const CodeAction& action) {
  json = OrderedJson::object();
  json["title"] = action.title;
  json["kind"] = "quickfix";
  json["diagnostics"] = action.diagnostics;
  json["edit"] = action.edit;
  json["isPreferred"] = true;
}

}  // namespace korvel
