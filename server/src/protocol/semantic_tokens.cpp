// JSON forms of the semantic-token request and answer.
#include "protocol/semantic_tokens.hpp"

namespace korvel {

void from_json(const Json& json, SemanticTokensParams& params) {
  params.text_document = json_member(json, "textDocument").get<TextDocumentIdentifier>();
}

void to_json(OrderedJson& json, const SemanticTokens& tokens) {
  json = OrderedJson::object();
  json["data"] = tokens.data;
}

}  // namespace korvel
