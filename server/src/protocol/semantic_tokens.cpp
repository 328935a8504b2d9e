// JSON forms of the semantic-token request and answer.
#include "protocol/semantic_tokens.hpp"

#include "protocol/json_writer.hpp"

namespace korvel {

void from_json(const Json& json, SemanticTokensParams& params) {
  params.text_document = json_member(json, "textDocument").get<TextDocumentIdentifier>();
}

void to_json(OrderedJson& json, const SemanticTokens& tokens) {
  json = OrderedJson::object();
  json["data"] = tokens.data;
}

// Produces the same text as `to_json` without building a JSON tree. For data {0, 2, 5, 1, 0}, it
// writes `{"data":[0,2,5,1,0]}`.
JsonText written_json(const SemanticTokens& tokens) {
  JsonWriter writer;
  writer.begin_object();
  writer.key("data");
  writer.begin_array();
  for (const std::uint32_t number : tokens.data) writer.value(number);
  writer.end_array();
  writer.end_object();
  return writer.take();
}

}  // namespace korvel
