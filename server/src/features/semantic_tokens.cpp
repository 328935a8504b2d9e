// Collection, ordering and relative encoding of a document's semantic tokens.
#include "features/semantic_tokens.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace korvel {
namespace {

// Built-in scalars are left to the editor's grammar colouring; every other field type is coloured
// as a type, whether or not anything of its name exists.
constexpr std::array<std::string_view, 7> kScalarTypes = {"String",   "Boolean", "Integer", "Float",
                                                          "DateTime", "Date",    "Json"};

bool is_scalar_type(std::string_view name) {
  return std::find(kScalarTypes.begin(), kScalarTypes.end(), name) != kScalarTypes.end();
}

void add_attributes(std::vector<SemanticToken>& tokens, IndexSpan<IndexAttribute> attributes) {
  for (const IndexAttribute& attribute : attributes) {
    tokens.push_back({attribute.name_range, SemanticTokenType::Decorator, 0});
  }
}

void add_entries(std::vector<SemanticToken>& tokens, IndexSpan<IndexEntry> entries,
                 SemanticTokenType type) {
  for (const IndexEntry& entry : entries) tokens.push_back({entry.range, type, 0});
}

// An upper bound of the tokens of the index: a large document's list is then allocated once,
// not regrown through ever larger fresh blocks.
std::size_t token_bound(const DocumentIndex& index) {
  std::size_t bound = 0;
  for (const IndexDeclaration& declaration : index.declarations) {
    bound += 1 + declaration.block_attributes.size() + declaration.config_entries.size() +
             declaration.enum_values.size();
    for (const IndexField& field : declaration.fields) bound += 2 + field.attributes.size();
  }
  return bound;
}

}  // namespace

std::vector<SemanticToken> collect_semantic_tokens(const DocumentIndex& index,
                                                   const CancelToken& cancel) {
  std::vector<SemanticToken> tokens;
  tokens.reserve(token_bound(index));
  for (const IndexDeclaration& declaration : index.declarations) {
    cancel.throw_if_cancelled();
    if (declaration.name && declaration.kind != DeclarationKind::Config) {
      tokens.push_back({declaration.name_range, SemanticTokenType::Type, kDeclarationModifier});
    }
    for (const IndexField& field : declaration.fields) {
      tokens.push_back({field.name_range, SemanticTokenType::Property, 0});
      if (!is_scalar_type(field.type_name)) {
        tokens.push_back({field.type_range, SemanticTokenType::Type, 0});
      }
      add_attributes(tokens, field.attributes);
    }
    add_attributes(tokens, declaration.block_attributes);
    add_entries(tokens, declaration.config_entries, SemanticTokenType::Property);
    add_entries(tokens, declaration.enum_values, SemanticTokenType::EnumMember);
  }
  // Block attributes are collected after the fields they may stand between, so the list is not
  // always in order; an index is mostly sorted, which the check spares the sort.
  const auto by_start = [](const SemanticToken& a, const SemanticToken& b) {
    return a.range.start < b.range.start;
  };
  if (!std::is_sorted(tokens.begin(), tokens.end(), by_start)) {
    std::stable_sort(tokens.begin(), tokens.end(), by_start);
  }
  return tokens;
}

SemanticTokens encode_semantic_tokens(const std::vector<SemanticToken>& tokens) {
  SemanticTokens encoded;
  encoded.data.reserve(tokens.size() * 5);
  Position previous;
  for (const SemanticToken& token : tokens) {
    const Range& range = token.range;
    if (range.start.line != range.end.line || range.start.character >= range.end.character) {
      continue;
    }
    // Sorted tokens never go back, but an unsorted list must not wrap the deltas around.
    if (range.start < previous) continue;
    const std::uint32_t line_delta = range.start.line - previous.line;
    const std::uint32_t character_delta =
        line_delta == 0 ? range.start.character - previous.character : range.start.character;
    encoded.data.insert(encoded.data.end(),
                        {line_delta, character_delta, range.end.character - range.start.character,
                         static_cast<std::uint32_t>(token.token_type), token.token_modifiers});
    previous = range.start;
  }
  return encoded;
}

SemanticTokens semantic_tokens_full(const DocumentIndex& index, const CancelToken& cancel) {
  return encode_semantic_tokens(collect_semantic_tokens(index, cancel));
}

}  // namespace korvel
