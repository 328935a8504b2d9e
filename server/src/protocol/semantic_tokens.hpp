// The protocol structures of full semantic tokens, with their JSON forms: the request's
// parameters and the encoded answer (five numbers per token, relative to the token before).
#pragma once

#include <cstdint>
#include <vector>

#include "lsp/json.hpp"
#include "protocol/document_events.hpp"

namespace korvel {

struct SemanticTokensParams {
  TextDocumentIdentifier text_document;
};

// Written without a result identifier: the server answers only full requests.
struct SemanticTokens {
  std::vector<std::uint32_t> data;

  bool operator==(const SemanticTokens&) const = default;
};

void from_json(const Json& json, SemanticTokensParams& params);
void to_json(OrderedJson& json, const SemanticTokens& tokens);
// The same JSON form written directly as text.
JsonText written_json(const SemanticTokens& tokens);

}  // namespace korvel
