// Read-only lookups over one document's index: what stands under a position, where a declared
// thing is defined and used inside the document, and finders by name. Names compare exactly;
// lookups by name search the local declarations first, then the imported ones. Pure reads of
// immutable data, safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "analysis/document_index.hpp"
#include "protocol/lsp_types.hpp"

namespace korvel {

// The declared thing a position refers to.
struct IndexSymbol {
  struct Type {  // an enum or model name
    std::string name;
    bool operator==(const Type&) const = default;
  };
  struct Field {  // a field of a model
    std::string model;
    std::string field;
    bool operator==(const Field&) const = default;
  };
  struct EnumValue {  // a value of an enum
    std::string enum_name;
    std::string value;
    bool operator==(const EnumValue&) const = default;
  };

  std::variant<Type, Field, EnumValue> kind;

  bool operator==(const IndexSymbol&) const = default;
};

// A document's own index with the declarations that its imports make visible kept beside it: what
// a request at a position looks things up in. The index is shared with its analysed document, not
// copied, so that a request costs no copy of a large document; lookups through it answer as they
// would on the copy that with_imported_declarations makes. `declarations`, `tokens` and `end` are
// the shared index's own, read as on a DocumentIndex; they stay valid in copies, since each copy
// holds the shared index too.
struct ContextIndex {
  explicit ContextIndex(std::shared_ptr<const DocumentIndex> shared,
                        DeclarationCopies imported = {})
      : own(std::move(shared)),
        imported_declarations(std::move(imported.declarations)),
        imported_records(std::move(imported.records)),
        declarations(own->declarations),
        tokens(own->tokens) {}

  std::shared_ptr<const DocumentIndex> own;  // never null
  std::vector<IndexDeclaration> imported_declarations;
  HeldRecords imported_records;  // what the imported declarations view
  const std::vector<IndexDeclaration>& declarations;
  const std::vector<IndexToken>& tokens;

  Position end() const { return own->end(); }

  // The document's index without the imported declarations.
  const DocumentIndex& local() const { return *own; }
};

// A context index that owns its document's index: for a text analysed on its own, such as in tests
// and benchmarks.
inline ContextIndex owning_context_index(DocumentIndex index, DeclarationCopies imported = {}) {
  return ContextIndex(std::make_shared<const DocumentIndex>(std::move(index)), std::move(imported));
}

// A declaration of the index and one of its fields.
struct IndexFieldLocation {
  const IndexDeclaration* declaration = nullptr;
  const IndexField* field = nullptr;
};

// A token's text in the indexed text, with its range.
struct TextAt {
  std::string_view text;
  Range range;

  bool operator==(const TextAt&) const = default;
};

// The first identifier or string token whose range holds the position (end excluded); a string's
// text comes without its surrounding quotes.
std::optional<TextAt> token_at_position(const DocumentIndex& index, Position position);

std::optional<IndexSymbol> symbol_at_position(const DocumentIndex& index, Position position);

// Where the symbol is defined in this index.
std::optional<Range> find_definition_range(const DocumentIndex& index, const IndexSymbol& symbol);

// Every range of this document where the symbol occurs, its definition included, ordered by
// start and without repeats.
std::vector<Range> find_references(const DocumentIndex& index, const IndexSymbol& symbol);

// A copy of the index whose imported declarations are the given ones.
DocumentIndex with_imported_declarations(const DocumentIndex& index, DeclarationCopies imported);

// The first named enum or model with the name, local, then imported; null when none.
const IndexDeclaration* find_enum(const DocumentIndex& index, std::string_view name);
const IndexDeclaration* find_model(const DocumentIndex& index, std::string_view name);

// The same lookups over a request's index.
std::optional<TextAt> token_at_position(const ContextIndex& index, Position position);
std::optional<IndexSymbol> symbol_at_position(const ContextIndex& index, Position position);
std::optional<Range> find_definition_range(const ContextIndex& index, const IndexSymbol& symbol);
std::vector<Range> find_references(const ContextIndex& index, const IndexSymbol& symbol);
const IndexDeclaration* find_enum(const ContextIndex& index, std::string_view name);
const IndexDeclaration* find_model(const ContextIndex& index, std::string_view name);
std::optional<IndexFieldLocation> field_at_position(const ContextIndex& index, Position position);

// The model and field that hold the position; none when the position is in no field of a model.
std::optional<IndexFieldLocation> field_at_position(const DocumentIndex& index, Position position);

// The field of a model that field_at_position picks for a position inside the model: on a
// field's first line from its start on (even past its end), on later lines up to its end; of
// several, the one starting last. Null for an enum or config.
const IndexField* declaration_field_at(const IndexDeclaration& declaration, Position position);

// First by name, null when none. The attribute name is written without `@`; the empty name finds
// the positional argument.
const IndexField* find_field(const IndexDeclaration& declaration, std::string_view name);
const IndexAttribute* find_attribute(const IndexField& field, std::string_view name);
const IndexArgument* find_argument(const IndexAttribute& attribute, std::string_view name);

// The text of the given line before the given UTF-16 character; empty past the last line.
std::string line_prefix(std::string_view text, std::uint32_t line, std::uint32_t character);

}  // namespace korvel
