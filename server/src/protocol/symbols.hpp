// The protocol structures of a document's shape, with their JSON forms: the outline
// (`DocumentSymbol`), folding ranges and selection ranges, and the parameters of their requests.
// Optional members that are absent are left out of the JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lsp/json.hpp"
#include "protocol/document_events.hpp"
#include "protocol/json_writer.hpp"
#include "protocol/lsp_types.hpp"

namespace korvel {

// The protocol's numbers of the symbol kinds the outline uses.
enum class SymbolKind : std::uint8_t {
  Class = 5,
  Field = 8,
  Enum = 10,
  Object = 19,
  Key = 20,
  EnumMember = 22,
};

struct DocumentSymbol {
  std::string name;
  std::optional<std::string> detail;
  SymbolKind kind = SymbolKind::Object;
  Range range;
  Range selection_range;
  // Absent for leaves; an empty list for a declaration with an empty body.
  std::optional<std::vector<DocumentSymbol>> children;

  bool operator==(const DocumentSymbol&) const = default;
};

// Always with both characters; the server gives no folding kind.
struct FoldingRange {
  std::uint32_t start_line = 0;
  std::uint32_t start_character = 0;
  std::uint32_t end_line = 0;
  std::uint32_t end_character = 0;
  std::optional<std::string> collapsed_text;

  bool operator==(const FoldingRange&) const = default;
};

// One position's chain, kept flat: `ranges` runs from the innermost range outwards, each the
// parent of the one before it. The JSON form nests them through `parent`.
struct SelectionRange {
  std::vector<Range> ranges;

  bool operator==(const SelectionRange&) const = default;
};

struct DocumentSymbolParams {
  TextDocumentIdentifier text_document;
};

struct FoldingRangeParams {
  TextDocumentIdentifier text_document;
};

struct SelectionRangeParams {
  TextDocumentIdentifier text_document;
  std::vector<Position> positions;
};

void to_json(OrderedJson& json, const DocumentSymbol& symbol);
// The same JSON form written directly as text: a whole document's outline.
JsonText written_json(const std::vector<DocumentSymbol>& symbols);

// The JSON text of a list of symbols, written one symbol at a time as they are made: a whole
// document's outline is then never held as a list of symbols, each is written and let go.
class DocumentSymbolListWriter {
 public:
  DocumentSymbolListWriter() { writer_.begin_array(); }
  void add(const DocumentSymbol& symbol);
  JsonText take() {
    writer_.end_array();
    return writer_.take();
  }

 private:
  JsonWriter writer_;
};
void to_json(OrderedJson& json, const FoldingRange& range);
void to_json(OrderedJson& json, const SelectionRange& selection);
void from_json(const Json& json, DocumentSymbolParams& params);
void from_json(const Json& json, FoldingRangeParams& params);
void from_json(const Json& json, SelectionRangeParams& params);

}  // namespace korvel
