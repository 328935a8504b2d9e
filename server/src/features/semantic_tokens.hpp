// The colours of a document's names, from its index alone so that a text that does not parse is
// still coloured: declared type names, field names and types, attribute names, config keys and
// enum values, as indexes into the legend announced at start-up. Pure functions; safe from any
// thread. A cancelled request stops between declarations by throwing RequestCancelled.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/document_index.hpp"
#include "lsp/cancellation.hpp"
#include "protocol/semantic_tokens.hpp"

namespace korvel {

// Indexes of the token types in the announced legend, and the bit of its one modifier.
enum class SemanticTokenType : std::uint32_t {
  Type = 0,
  Property = 1,
  EnumMember = 2,
  Decorator = 3
};
inline constexpr std::uint32_t kDeclarationModifier = 1;

struct SemanticToken {
  Range range;
  SemanticTokenType token_type = SemanticTokenType::Type;
  std::uint32_t token_modifiers = 0;

  bool operator==(const SemanticToken&) const = default;
};

// The coloured names of every declaration, sorted by start; tokens of equal start keep the order
// in which they were collected.
std::vector<SemanticToken> collect_semantic_tokens(const DocumentIndex& index,
                                                   const CancelToken& cancel = {});

// The relative encoding of sorted tokens; a token that spans lines or is empty is left out.
SemanticTokens encode_semantic_tokens(const std::vector<SemanticToken>& tokens);

// Both of the above: the answer to a full request.
SemanticTokens semantic_tokens_full(const DocumentIndex& index, const CancelToken& cancel = {});

}  // namespace korvel
